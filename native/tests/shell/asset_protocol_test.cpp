#include "shell/asset_protocol.h"

#include <gtest/gtest.h>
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
    std::string contentRange;
    for (const auto& [k, v] : r.headers)
      if (k == "Content-Range") contentRange = v;
    EXPECT_EQ(contentRange, c.contentRange) << c.path << " " << c.range.value_or("");
  }
  EXPECT_EQ(answerAsset(scope, encoded(dir / "Belege" / "a.pdf"), std::nullopt).contentType, "application/pdf");
  // A stored page is not rendered as a page of the asset origin.
  EXPECT_EQ(answerAsset(scope, encoded(dir / "Belege" / "seite.html"), std::nullopt).contentType,
            "application/octet-stream");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zantor
