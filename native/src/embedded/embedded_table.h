#pragma once
// The front-end build compiled into the program: Brotli-compressed files looked up by
// request path (trailing "/", percent-decoding, ".html", "/index.html", fall-back "index.html").
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zantor {

struct EmbeddedEntry {
  std::string_view key;      // "/index.html"
  const std::uint8_t* data;  // Brotli stream
  std::size_t compressedSize;
  std::size_t size;  // decompressed size
};

struct EmbeddedAsset {
  std::string key;
  std::string mimeType;
  std::vector<std::uint8_t> body;
};

class EmbeddedTable {
 public:
  explicit EmbeddedTable(std::vector<EmbeddedEntry> entries);

  const EmbeddedEntry* find(std::string_view key) const;
  // The key the lookup rule picks for a request path, or nothing when even "/index.html" is absent.
  std::optional<std::string> resolve(std::string_view requestPath) const;
  // Resolves, decompresses and types one request; nothing when no file answers.
  std::optional<EmbeddedAsset> serve(std::string_view requestPath) const;
  std::size_t size() const { return entries_.size(); }
  const std::vector<EmbeddedEntry>& entries() const { return entries_; }

 private:
  std::vector<EmbeddedEntry> entries_;
  std::unordered_map<std::string_view, std::size_t> index_;
};

// Percent-decodes a path; byte sequences that are not valid UTF-8 become U+FFFD.
std::string percentDecodePath(std::string_view path);
// Content type by signature (images, fonts, PDF, archives, wasm), else by extension.
std::string contentTypeFor(std::string_view key, const std::uint8_t* data, std::size_t size);
// Decompresses one entry; throws std::runtime_error when the stream is damaged.
std::vector<std::uint8_t> decompressEntry(const EmbeddedEntry& entry);

// The table generated from the front-end build (linked from zantor_web_assets).
const EmbeddedTable& webAssets();

}  // namespace zantor
