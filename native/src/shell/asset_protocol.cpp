/*
 * Answers requests for stored files, whole or by byte range, within the limits of a PathScope. The
 * path is decoded, checked against the scope, resolved and checked again; from then on the opened
 * descriptor is used, not the name. Small answers are read into memory and the file is closed,
 * while larger ones leave the descriptor open at the first byte for the caller to stream.
 * answerAsset wraps all of this, so refusals carry the same restricting headers as files.
 */
#include "shell/asset_protocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "embedded/embedded_table.h"

namespace zantor {
namespace fs = std::filesystem;
namespace {

AssetResponse status(int code) {
  AssetResponse r;
  r.status = code;
  r.contentType = "text/plain";
  return r;
}

}  // namespace

// Every answer: nothing in it runs or is sniffed into a type that would.
void addInertHeaders(std::vector<std::pair<std::string, std::string>>& headers) {
  headers.emplace_back("Content-Security-Policy", "sandbox");
  headers.emplace_back("X-Content-Type-Options", "nosniff");
}

namespace {

// Types of stored documents: only types a browser shows without running anything keep
// theirs; markup (HTML, XHTML, SVG, XML) and anything unknown never renders as a page.
std::string assetType(const fs::path& path, const std::vector<std::uint8_t>& head) {
  std::string ext = path.extension().string();
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Markup is settled by the extension alone, before contentTypeFor is asked about the name and
  // the first bytes.
  if (ext == ".xml" || ext == ".xhtml" || ext == ".svg" || ext == ".xsl" || ext == ".xslt") return "text/plain";
  const std::string t = contentTypeFor(path.filename().string(), head.data(), head.size());
  static const char* const inert[] = {
      "application/pdf",  "image/png",  "image/jpeg", "image/gif", "image/webp",       "image/avif",
      "image/bmp",        "image/heic", "text/plain", "text/csv",  "application/json", "application/zip",
      "application/gzip", "font/woff2", "font/woff",  "font/otf",  "font/ttf"};
  for (const char* type : inert) {
    if (t == type) return t;
  }
  return "application/octet-stream";
}

// "bytes=a-b", "bytes=a-", "bytes=-n" for a file of the given size; false when unsatisfiable.
bool parseRange(const std::string& header, std::uintmax_t size, std::uintmax_t& first, std::uintmax_t& last) {
  const std::string prefix = "bytes=";
  if (header.compare(0, prefix.size(), prefix) != 0) return false;
  std::string spec = header.substr(prefix.size());
  if (spec.find(',') != std::string::npos) spec = spec.substr(0, spec.find(','));  // first range only
  auto dash = spec.find('-');
  if (dash == std::string::npos || size == 0) return false;
  std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
  auto number = [](const std::string& s, std::uintmax_t& out) {
    // At most 18 digits stay below 10^18 and fit into 64 bits, so stoull can't throw for overflow;
    // a longer number makes the range invalid.
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoull(s);
    return true;
  };
  if (a.empty()) {
    std::uintmax_t n;
    if (!number(b, n) || n == 0) return false;
    // The last n bytes: "bytes=-500" of a 2000-byte file gives 1500 to 1999, and of a 300-byte
    // file the whole of it, 0 to 299.
    first = n >= size ? 0 : size - n;
    last = size - 1;
    return true;
  }
  if (!number(a, first) || first >= size) return false;
  if (b.empty())
    last = size - 1;
  else if (!number(b, last) || last < first)
    return false;
  // An end past the file is cut, not refused: "bytes=100-9999" of 2000 bytes gives 100 to 1999.
  if (last >= size) last = size - 1;
  return true;
}

}  // namespace

namespace {

AssetResponse answerStoredFile(const PathScope& scope, const std::string& uriPath,
                               const std::optional<std::string>& range) {
  std::string raw = uriPath;
  if (!raw.empty() && raw.front() == '/') raw.erase(0, 1);
  const std::string decoded = percentDecodePath(raw);
  // System calls take a path only up to its first NUL, so the name opened could differ from the
  // one the scope was asked about.
  if (decoded.find('\0') != std::string::npos) return status(403);
  fs::path path = decoded;
  if (!scope.allows(path)) return status(403);
  // The file the scope allowed, opened without following a link at its name and without
  // waiting on a FIFO; checked on the opened descriptor.
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  // The second scope check sees the path with its links resolved, so a link inside the scope that
  // leads out of it gets 403.
  if (ec || !scope.allows(real)) return status(ec ? 404 : 403);
  AssetResponse r;
  r.file = Descriptor(::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (r.file.get() < 0 || ::fstat(r.file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return status(404);
  const auto size = static_cast<std::uint64_t>(info.st_size);

  // For an empty file last is 0 as well, which would look like one byte; the length below
  // therefore tests size again.
  std::uint64_t first = 0, last = size ? size - 1 : 0;
  if (range) {
    if (!parseRange(*range, size, first, last)) {
      AssetResponse refused = status(416);
      refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return refused;
    }
    // Only a range that ends before the file's end is shortened to kAssetRangeLimit bytes; one
    // that reaches the end stays whole. Content-Range is written afterwards and so names the range
    // as cut.
    if (last + 1 < size && last - first + 1 > kAssetRangeLimit) last = first + kAssetRangeLimit - 1;
    r.status = 206;
    r.headers.emplace_back("Content-Range",
                           "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
  }
  std::vector<std::uint8_t> head(16);
  // pread leaves the file offset alone, so looking at the type does not disturb the reading that
  // follows.
  const ssize_t headRead = ::pread(r.file.get(), head.data(), head.size(), 0);
  head.resize(headRead > 0 ? static_cast<std::size_t>(headRead) : 0);
  r.contentType = assetType(real, head);
  r.length = size ? last - first + 1 : 0;
  if (r.length <= kAssetMemoryLimit) {
    r.body.resize(r.length);
    std::size_t done = 0;
    while (done < r.body.size()) {
      const ssize_t n =
          ::pread(r.file.get(), r.body.data() + done, r.body.size() - done, static_cast<off_t>(first + done));
      if (n < 0 && errno == EINTR) continue;
      // The file may have shrunk since fstat; the body is then cut to what was read, and
      // Content-Length, added last, follows r.length.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    r.body.resize(done);
    r.length = done;
    r.file = Descriptor();
  } else {
    const int flags = ::fcntl(r.file.get(), F_GETFL);
    // Non-blocking mode was only wanted for the open; the reader of the stream gets an ordinary
    // blocking descriptor, placed at first by the lseek.
    if (flags >= 0) ::fcntl(r.file.get(), F_SETFL, flags & ~O_NONBLOCK);
    if (::lseek(r.file.get(), static_cast<off_t>(first), SEEK_SET) < 0) return status(404);
  }
  r.headers.emplace_back("Accept-Ranges", "bytes");
  r.headers.emplace_back("Content-Length", std::to_string(r.length));
  return r;
}

}  // namespace

AssetResponse answerAsset(const PathScope& scope, const std::string& uriPath, const std::optional<std::string>& range) {
  AssetResponse r = answerStoredFile(scope, uriPath, range);
  addInertHeaders(r.headers);
  return r;
}

}  // namespace zantor
