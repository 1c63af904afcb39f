/*
 * Checks which paths a PathScope admits and how the wildcard matchers read a pattern. The fixture
 * builds a small home with hidden folders, a volume beside it and a link from one to the other on
 * the real disk, so that links are judged against existing entries. The tests expand the $
 * variables into path patterns, build a scope from them and ask it about single paths.
 */
#include "config/path_scope.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace zantor {
namespace {
namespace fs = std::filesystem;

class ScopeTest : public ::testing::Test {
 protected:
  fs::path root;
  fs::path home, appData, downloads;
  void SetUp() override {
    root = fs::temp_directory_path() / ("zantor-scope-" + std::to_string(::getpid()));
    // create_symlink throws if its link already exists, so a tree left by an aborted run with the
    // same process id has to go first.
    fs::remove_all(root);
    home = root / "home" / "anna";
    appData = home / ".local" / "share" / "com.zantor.desktop";
    downloads = home / "Downloads";
    for (auto d : {appData / "ZANTOR" / "belege", appData / "company-files", home / "Belege", home / ".ssh",
                   home / "Dokumente" / ".versteckt", root / "volume" / "store", downloads})
      fs::create_directories(d);
    fs::create_symlink(root / "volume", home / "link-nach-aussen");
  }
  void TearDown() override { fs::remove_all(root); }
  PathScope asset() {
    std::vector<fs::path> p;
    for (const char* s : {"$APPDATA/**", "$APPDATA/company-files/**", "$HOME/**"})
      p.push_back(expandScopeVariables(s, appData, home, downloads));
    return PathScope(p);
  }
};

TEST_F(ScopeTest, AssetScope) {
  PathScope scope = asset();
  const std::vector<std::pair<fs::path, bool>> cases = {
      {appData / "ZANTOR" / "belege" / "r.pdf", true},  // default store: ".local" is spelled out by $APPDATA
      {appData / "company-files" / "logo.png", true},
      {home / "Belege" / "rechnung.pdf", true},
      {home / "Belege" / "neu" / "nicht-da.pdf", true},  // absence is the protocol's 404, not the scope's
      {home / ".ssh" / "id_ed25519", false},
      {home / "Dokumente" / ".versteckt" / "a.pdf", false},
      {home / "Belege" / ".hidden.pdf", false},
      {appData / "ZANTOR" / ".zantor-files.json", false},
      {home / ".local" / "share" / "other-app" / "x", false},
      {root / "volume" / "store" / "a.pdf", false},            // other volume
      {home / "link-nach-aussen" / "store" / "a.pdf", false},  // link out of the scope
      {home / "Belege" / ".." / ".." / ".." / "volume" / "store" / "a.pdf", false},
      {home / "Belege" / ".." / ".ssh" / "id", false},
      {home / "Belege" / ".." / "Belege" / "a.pdf", true},
      {"Belege/a.pdf", false},  // relative
      {"/etc/passwd", false},
  };
  for (const auto& [path, allowed] : cases) EXPECT_EQ(scope.allows(path), allowed) << path;
}

TEST_F(ScopeTest, FileSystemScopeAndPatterns) {
  std::vector<fs::path> p;
  for (const char* s : {"$APPDATA", "$APPDATA/**", "$DOWNLOAD", "$DOWNLOAD/**"})
    p.push_back(expandScopeVariables(s, appData, home, downloads));
  PathScope scope(p);
  EXPECT_TRUE(scope.allows(downloads / "rechnung.pdf"));
  EXPECT_TRUE(scope.allows(downloads));
  EXPECT_TRUE(scope.allows(appData));
  EXPECT_FALSE(scope.allows(home / "Dokumente" / "rechnung.pdf"));
  EXPECT_FALSE(scope.allows(downloads / ".." / "x.pdf"));
  // The system reads a path only up to a NUL: what stands after it never brings a path into scope.
  const std::string nul(1, '\0');
  // Folding ".." as text turns the first path into Downloads/x.pdf, while the system would open
  // neu.sh in home. The third path is refused for its NUL alone, as both readings stay in
  // Downloads.
  for (const fs::path& given :
       {fs::path(home.string() + "/neu.sh" + nul + "/../Downloads/x.pdf"),
        fs::path(home.string() + "/.config/autostart/z.desktop" + nul + "/../../../Downloads/x.pdf"),
        fs::path(downloads.string() + "/x.pdf" + nul)}) {
    EXPECT_FALSE(scope.allows(given)) << given.c_str();
  }

  // In a path, * stops at a slash and leaves out names with a leading dot unless the pattern
  // writes that dot.
  EXPECT_TRUE(matchPathPattern("/a/*.pdf", "/a/b.pdf"));
  EXPECT_FALSE(matchPathPattern("/a/*.pdf", "/a/.b.pdf"));
  EXPECT_TRUE(matchPathPattern("/a/.b*", "/a/.bc"));
  EXPECT_FALSE(matchPathPattern("/a/*", "/a/b/c"));
  // In a URL, * also runs across slashes and the query, and the scheme is compared with its case.
  EXPECT_TRUE(matchUrlPattern("https://*", "https://example.org/a?b"));
  EXPECT_FALSE(matchUrlPattern("https://*", "file:///etc/passwd"));
  EXPECT_FALSE(matchUrlPattern("mailto:*", "MAILTO:x"));
}

}  // namespace
}  // namespace zantor
