/*
 * Checks how an embedded table maps request paths to keys, how percent escapes are decoded and how
 * a content type is chosen. The helper compresses literal files with Brotli and builds a real
 * table over those buffers, so a served body has to come back decompressed. Resolving is tested
 * with a list of path and key pairs, serving with one page and one miss. Decoding and type
 * detection are called directly, without a table.
 */
#include "embedded/embedded_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>

namespace zantor {
namespace {

// A small table built the way the generator builds it.
class Table {
 public:
  explicit Table(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<EmbeddedEntry> entries;
    for (const auto& [key, content] : files) {
      keys_.push_back(key);
      std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
      // The size goes in as the capacity of the buffer and comes back as the compressed length, so
      // the buffer is cut to it before the entry takes its pointer and size.
      std::size_t size = out.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                            reinterpret_cast<const uint8_t*>(content.data()), &size,
                            reinterpret_cast<uint8_t*>(out.data()));
      out.resize(size);
      blobs_.push_back(out);
      entries.push_back({keys_.back(), reinterpret_cast<const uint8_t*>(blobs_.back().data()), size, content.size()});
    }
    table_ = std::make_unique<EmbeddedTable>(entries);
  }
  const EmbeddedTable& operator*() const { return *table_; }

 private:
  // The entries point into these strings, so they must not move while more files are added. A
  // deque keeps its elements in place on push_back; a vector could move them and leave the earlier
  // pointers dangling.
  std::deque<std::string> keys_, blobs_;
  std::unique_ptr<EmbeddedTable> table_;
};

TEST(EmbeddedTable, LookupRule) {
  Table t({{"/index.html", "<html>start"},
           {"/konto.html", "konto"},
           {"/quorvel/kunden.html", "kunden"},
           {"/quorvel/index.html", "quorvel"},
           {"/404.html", "404"},
           {"/assets/app.js", "js"},
           {"/fonts/inter/ä b.woff", "wOFFfont"}});
  // Escapes are decoded before the lookup: "/quorvel%2Fkunden" becomes "/quorvel/kunden" and is
  // then found with ".html" added. "/assets/%FF.js" decodes to a name without a key and ends at
  // the start page.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/konto", "/konto.html"},
      {"/konto/", "/konto.html"},
      {"/konto.html", "/konto.html"},
      {"/quorvel/kunden", "/quorvel/kunden.html"},
      {"/quorvel%2Fkunden", "/quorvel/kunden.html"},
      {"/quorvel", "/quorvel/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/fonts/inter/%C3%A4%20b.woff", "/fonts/inter/ä b.woff"},
      {"/unbekannt", "/index.html"},  // not the 404 page
      {"/404", "/404.html"},
      {"/konto//", "/index.html"},  // only one "/" is dropped
      {"/Konto", "/index.html"},    // exact keys
      {"/assets/%FF.js", "/index.html"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ((*t).resolve(path).value_or("<none>"), key) << path;

  auto asset = (*t).serve("/konto/");
  ASSERT_TRUE(asset);
  EXPECT_EQ(std::string(asset->body.begin(), asset->body.end()), "konto");
  EXPECT_EQ(asset->mimeType, "text/html");

  Table empty(std::vector<std::pair<std::string, std::string>>{{"/app.js", "x"}});
  // Without "/index.html" in the table there is no fallback, so an unknown path gives no result at
  // all.
  EXPECT_FALSE((*empty).resolve("/other"));
  EXPECT_FALSE((*empty).serve("/"));
}

TEST(EmbeddedTable, PercentDecodingReplacesInvalidUtf8) {
  EXPECT_EQ(percentDecodePath("/a%20b%2Fc"), "/a b/c");
  EXPECT_EQ(percentDecodePath("/%FF"), "/\xEF\xBF\xBD");
  // A lead byte without its continuation is replaced by U+FFFD, whose UTF-8 form is EF BF BD. A
  // "%" without two hex digits after it stays as it is.
  EXPECT_EQ(percentDecodePath("/%C3"), "/\xEF\xBF\xBD");
  EXPECT_EQ(percentDecodePath("/%C3%A4"), "/ä");
  EXPECT_EQ(percentDecodePath("/100%"), "/100%");
  EXPECT_EQ(percentDecodePath("/%zz"), "/%zz");
}

TEST(EmbeddedTable, ContentTypesBySignatureThenExtension) {
  struct Case {
    const char* key;
    // A string with an explicit length, since the wasm signature starts with a zero byte and a C
    // string would end there.
    std::string bytes;
    const char* type;
  };
  const std::vector<Case> cases = {
      {"/logo.png", "\x89PNG\r\n\x1A\nrest", "image/png"},
      {"/logo.bin", "\x89PNG\r\n\x1A\nrest", "image/png"},  // signature wins
      {"/photo.jpg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"/f.woff", "wOFF....", "font/woff"},
      {"/f.woff2", "wOF2....", "font/woff2"},
      {"/doc.pdf", "%PDF-1.7", "application/pdf"},
      {"/tesseract-core.wasm", std::string("\0asm\1\0\0\0", 8), "application/wasm"},
      {"/x.wasm", "not wasm bytes", "application/wasm"},
      {"/assets/index-abc.js", "export{}", "text/javascript"},
      {"/assets/pdf.worker.min-abc.mjs", "export{}", "text/javascript"},
      {"/assets/index.css", "body{}", "text/css"},
      {"/index.html", "<!doctype html>", "text/html"},
      {"/data.json", "{}", "application/json"},
      {"/a.csv", "a;b", "text/csv"},
      {"/icon.svg", "<svg/>", "image/svg+xml"},
      {"/LICENSE.txt", "text", "text/plain"},
      {"/favicon.ico", "xx", "image/vnd.microsoft.icon"},
      {"/color/sRGB2014.icc", "profile", "text/html"},  // unknown: served as HTML
      {"/noext", "abc", "text/html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contentTypeFor(c.key, reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()), c.type)
        << c.key;
  }
}

}  // namespace
}  // namespace zantor
