/*
 * Writes small trees of files to the temporary directory and asks answerAsset for them under a
 * PathScope that covers only that tree. The tests check status, body, headers and type of the
 * answers: byte ranges and refusals first, then the types given to stored markup, then odd
 * directory entries and files above kAssetMemoryLimit. Each test names its directory after the
 * process id, so runs side by side do not meet, and removes it at its end.
 */
#include "shell/asset_protocol.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace zantor {
namespace {
namespace fs = std::filesystem;

TEST(AssetProtocol, RangesTypesAndRefusals) {
  fs::path dir = fs::temp_directory_path() / ("zantor-asset-" + std::to_string(getpid()));
  fs::create_directories(dir / "Belege");
  std::ofstream(dir / "Belege" / "a.pdf") << "%PDF-1.7 0123456789";
  std::ofstream(dir / "Belege" / "seite.html") << "<script>alert(1)</script>";
  PathScope scope({dir / "**"});
  // Percent-encodes the slashes, so "/tmp/x" is asked for as "/%2Ftmp%2Fx". The other tests send
  // plain slashes; both forms have to work.
  auto encoded = [&](const fs::path& p) {
    std::string s = p.string(), out = "/";
    for (char c : s) out += c == '/' ? std::string("%2F") : std::string(1, c);
    return out;
  };
  struct Case {
    fs::path path;
    std::optional<std::string> range;
    int status;
    std::string body, contentRange;
  };
  // The file has 19 bytes and its digits start at offset 9, so "bytes=9-12" gives "0123". An end
  // past the file is cut to offset 18, and "-3" means the last three bytes. A start at 19 or a
  // unit other than bytes gives 416. A missing file inside the scope is 404, a path outside it
  // 403.
  const std::vector<Case> cases = {
      {dir / "Belege" / "a.pdf", std::nullopt, 200, "%PDF-1.7 0123456789", ""},
      {dir / "Belege" / "a.pdf", "bytes=9-12", 206, "0123", "bytes 9-12/19"},
      {dir / "Belege" / "a.pdf", "bytes=15-", 206, "6789", "bytes 15-18/19"},
      {dir / "Belege" / "a.pdf", "bytes=-3", 206, "789", "bytes 16-18/19"},
      {dir / "Belege" / "a.pdf", "bytes=10-999", 206, "123456789", "bytes 10-18/19"},
      {dir / "Belege" / "a.pdf", "bytes=19-", 416, "", "bytes */19"},
      {dir / "Belege" / "a.pdf", "lines=1-2", 416, "", "bytes */19"},
      {dir / "Belege" / "fehlt.pdf", std::nullopt, 404, "", ""},
      {"/etc/hostname", std::nullopt, 403, "", ""},
  };
  for (const auto& c : cases) {
    AssetResponse r = answerAsset(scope, encoded(c.path), c.range);
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.range.value_or("");
    EXPECT_EQ(std::string(r.body.begin(), r.body.end()), c.body) << c.path;
    // Stays empty when the header is absent, which is what the cases without a range expect.
    std::string contentRange;
    for (const auto& [k, v] : r.headers)
      if (k == "Content-Range") contentRange = v;
    EXPECT_EQ(contentRange, c.contentRange) << c.path << " " << c.range.value_or("");
  }
  EXPECT_EQ(answerAsset(scope, encoded(dir / "Belege" / "a.pdf"), std::nullopt).contentType, "application/pdf");
  fs::remove_all(dir);
}

std::string header(const AssetResponse& r, const std::string& name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  // A text of its own, so an absent header does not look like an empty one.
  return "(none)";
}

// Stored markup never renders as a page: every answer carries a sandbox policy and no
// sniffing, and HTML, XHTML, SVG and XML come as plain text or bytes.
TEST(AssetProtocol, StoredFilesAreInert) {
  fs::path dir = fs::temp_directory_path() / ("zantor-asset-inert-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // Every file gets this same markup, so the differing types can come only from the names.
  const std::string script =
      "<html xmlns=\"http://www.w3.org/1999/xhtml\"><script>fetch('/etc/passwd')</script></html>";
  const std::pair<const char*, const char*> cases[] = {
      {"seite.html", "application/octet-stream"},
      {"rechnung.xml", "text/plain"},
      {"seite.xhtml", "text/plain"},
      {"bild.svg", "text/plain"},
      {"ohne-endung", "application/octet-stream"},
      {"skript.js", "application/octet-stream"},
      {"notiz.txt", "text/plain"},
  };
  PathScope scope({dir / "**"});
  for (const auto& [name, type] : cases) {
    std::ofstream(dir / name) << script;
    AssetResponse r = answerAsset(scope, "/" + (dir / name).string(), std::nullopt);
    EXPECT_EQ(r.status, 200) << name;
    EXPECT_EQ(r.contentType, type) << name;
    EXPECT_EQ(header(r, "Content-Security-Policy"), "sandbox") << name;
    EXPECT_EQ(header(r, "X-Content-Type-Options"), "nosniff") << name;
  }
  // A refusal must carry the sandbox policy too, not just a delivered file.
  AssetResponse refused = answerAsset(scope, "/etc/hostname", std::nullopt);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(header(refused, "Content-Security-Policy"), "sandbox");
  fs::remove_all(dir);
}

// A NUL in the address, a FIFO or a link at the name are refused without waiting; a large
// file comes as its open descriptor, not read into memory.
TEST(AssetProtocol, OddEntriesAndLargeFiles) {
  fs::path dir = fs::temp_directory_path() / ("zantor-asset-odd-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "a.pdf") << "%PDF-1.7";
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here; an answer
  // that waited would hang the test.
  ASSERT_EQ(::mkfifo((dir / "fifo.pdf").c_str(), 0600), 0);
  // Lies beside the directory, not in it, so the link made next points out of the scope.
  std::ofstream(dir.parent_path() / ("zantor-asset-odd-outside-" + std::to_string(getpid()))) << "outside";
  fs::create_symlink(dir.parent_path() / ("zantor-asset-odd-outside-" + std::to_string(getpid())), dir / "link.pdf");
  {
    std::ofstream big(dir / "gross.pdf", std::ios::binary);
    big << "%PDF-1.7";
    // Seeking past the end leaves a hole, so the file is large in length but takes little disk
    // space. The four bytes of "ende" explain the + 4 in the lengths below.
    big.seekp(3 * kAssetMemoryLimit);
    big << "ende";
  }
  PathScope scope({dir / "**"});
  // The part before the encoded NUL names a file that exists, and a C string would end right
  // there.
  EXPECT_EQ(answerAsset(scope, "/" + (dir / "a.pdf").string() + "%00.txt", std::nullopt).status, 403);
  EXPECT_EQ(answerAsset(scope, "/" + (dir / "fifo.pdf").string(), std::nullopt).status, 404);
  EXPECT_EQ(answerAsset(scope, "/" + (dir / "link.pdf").string(), std::nullopt).status, 403);

  AssetResponse whole = answerAsset(scope, "/" + (dir / "gross.pdf").string(), std::nullopt);
  EXPECT_EQ(whole.status, 200);
  EXPECT_TRUE(whole.body.empty());
  ASSERT_GE(whole.file.get(), 0);
  EXPECT_EQ(whole.length, 3 * kAssetMemoryLimit + 4);
  EXPECT_EQ(header(whole, "Content-Length"), std::to_string(3 * kAssetMemoryLimit + 4));
  EXPECT_EQ(whole.contentType, "application/pdf");

  // Even without its first two bytes the rest is above the memory limit, so this too comes as a
  // descriptor.
  AssetResponse tail = answerAsset(scope, "/" + (dir / "gross.pdf").string(), "bytes=2-");
  EXPECT_EQ(tail.status, 206);
  ASSERT_GE(tail.file.get(), 0);
  char first[6] = {};
  // Reads without seeking first: the descriptor must already stand at offset 2 of "%PDF-1.7".
  ASSERT_EQ(::read(tail.file.get(), first, 6), 6);
  EXPECT_EQ(std::string(first, 6), "DF-1.7");
  fs::remove_all(dir);
  // remove_all deleted the link but not its target, which has to go separately.
  fs::remove(dir.parent_path() / ("zantor-asset-odd-outside-" + std::to_string(getpid())));
}

}  // namespace
}  // namespace zantor
