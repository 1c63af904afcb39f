#include "shell/asset_protocol.h"

#include <fstream>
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

// Types of stored documents; anything unknown is not rendered as a page.
std::string assetType(const fs::path& path, const std::vector<std::uint8_t>& head) {
  std::string t = contentTypeFor(path.filename().string(), head.data(), head.size());
  if (t != "text/html") return t;
  std::string ext = path.extension().string();
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".xml") return "application/xml";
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
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoull(s);
    return true;
  };
  if (a.empty()) {
    std::uintmax_t n;
    if (!number(b, n) || n == 0) return false;
    first = n >= size ? 0 : size - n;
    last = size - 1;
    return true;
  }
  if (!number(a, first) || first >= size) return false;
  if (b.empty()) last = size - 1;
  else if (!number(b, last) || last < first) return false;
  if (last >= size) last = size - 1;
  return true;
}

}  // namespace

AssetResponse answerAsset(const PathScope& scope, const std::string& uriPath, const std::optional<std::string>& range) {
  std::string raw = uriPath;
  if (!raw.empty() && raw.front() == '/') raw.erase(0, 1);
  fs::path path = percentDecodePath(raw);
  if (!scope.allows(path)) return status(403);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return status(404);
  std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return status(404);
  std::ifstream in(path, std::ios::binary);
  if (!in) return status(404);

  AssetResponse r;
  std::uintmax_t first = 0, last = size ? size - 1 : 0;
  if (range) {
    if (!parseRange(*range, size, first, last)) {
      r = status(416);
      r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return r;
    }
    r.status = 206;
    r.headers.emplace_back("Content-Range",
                           "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
  }
  std::uintmax_t length = size ? last - first + 1 : 0;
  std::vector<std::uint8_t> head(16);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  in.clear();
  in.seekg(static_cast<std::streamoff>(first));
  r.body.resize(length);
  in.read(reinterpret_cast<char*>(r.body.data()), static_cast<std::streamsize>(length));
  r.body.resize(static_cast<std::size_t>(in.gcount()));
  r.contentType = assetType(path, head);
  r.headers.emplace_back("Accept-Ranges", "bytes");
  r.headers.emplace_back("Content-Length", std::to_string(r.body.size()));
  return r;
}

}  // namespace zantor
