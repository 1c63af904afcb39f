/*
 * Answers request paths from a table of Brotli-compressed files. A path is percent-decoded and
 * repaired to valid UTF-8, tried against the index in three spellings, then replaced by the root
 * index page if none exists. The chosen entry is decompressed first, because its type is judged
 * from the plain bytes before the extension is consulted. Entries hold only views and pointers, so
 * the key text and compressed data must outlive the table.
 */
#include "embedded/embedded_table.h"

#include <brotli/decode.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

namespace zantor {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string sanitizeUtf8(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t n = in.size(), i = 0;
  while (i < n) {
    unsigned char c = s[i];
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07;
    }
    // A stray continuation byte or a lead byte from 0xF8 up leaves len at 0 and fails here, as
    // does a sequence cut off by the end of the input.
    bool ok = len > 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (ok) {
      // Indexed by len: the smallest code point that needs that many bytes. C0 AF decodes to 0x2F,
      // below 0x80, so this overlong form is rejected, as are surrogates.
      static const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= minimum[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(in, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;  // skip the maximal invalid prefix one byte at a time, continuation bytes included
      // len caps the skip at the bytes the lead announced: F0 9F 41 yields one U+FFFD for F0 9F,
      // and 41 is read again as "A".
      while (i < n && (s[i] & 0xC0) == 0x80 && len > 1) {
        ++i;
        --len;
      }
    }
  }
  return out;
}

bool startsWith(const std::uint8_t* data, std::size_t size, std::size_t offset, std::string_view magic) {
  return size >= offset + magic.size() && std::memcmp(data + offset, magic.data(), magic.size()) == 0;
}

std::string_view extensionOf(std::string_view key) {
  std::size_t slash = key.rfind('/');
  std::size_t dot = key.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return key.substr(dot + 1);
}

}  // namespace

std::string percentDecodePath(std::string_view path) {
  std::string bytes;
  bytes.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Both digits must exist and be hexadecimal, otherwise the "%" stays as literal text. Bytes
    // are collected before the UTF-8 check because one character may span several escapes, as in
    // "%C3%A4".
    if (path[i] == '%' && i + 2 < path.size()) {
      int hi = hexValue(path[i + 1]), lo = hexValue(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(path[i]);
  }
  return sanitizeUtf8(bytes);
}

std::string contentTypeFor(std::string_view key, const std::uint8_t* data, std::size_t size) {
  struct Signature {
    std::size_t offset;
    std::string_view magic;
    const char* type;
  };
  // Magics containing NUL bytes carry an explicit length, since a view built from a plain literal
  // would end at the first NUL.
  static const Signature signatures[] = {
      {0, "\x89PNG\r\n\x1A\n", "image/png"},
      {0, "\xFF\xD8\xFF", "image/jpeg"},
      {0, "GIF87a", "image/gif"},
      {0, "GIF89a", "image/gif"},
      {8, "WEBP", "image/webp"},
      {0, "BM", "image/bmp"},
      {0, std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
      {0, "wOFF", "font/woff"},
      {0, "wOF2", "font/woff2"},
      {0, "OTTO", "font/otf"},
      {0, std::string_view("\x00\x01\x00\x00\x00", 5), "font/ttf"},
      {0, "%PDF-", "application/pdf"},
      {0,
       std::string_view("\x00"
                        "asm",
                        4),
       "application/wasm"},
      {0, "\x1F\x8B", "application/gzip"},
      {0, "PK\x03\x04", "application/zip"},
  };
  for (const auto& sig : signatures) {
    if (startsWith(data, size, sig.offset, sig.magic)) {
      // "WEBP" at offset 8 counts only inside a RIFF container.
      if (sig.offset == 8 && !startsWith(data, size, 0, "RIFF")) continue;
      return sig.type;
    }
  }
  std::string ext(extensionOf(key));
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "csv") return "text/csv";
  if (ext == "html") return "text/html";
  if (ext == "json") return "application/json";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "txt") return "text/plain";
  if (ext == "wasm") return "application/wasm";
  return "text/html";
}

std::vector<std::uint8_t> decompressEntry(const EmbeddedEntry& entry) {
  std::vector<std::uint8_t> out(entry.size);
  // Goes in as the buffer's capacity and comes back as the bytes written, so a stream that ends
  // short of the recorded size is refused too.
  std::size_t outSize = entry.size;
  if (BrotliDecoderDecompress(entry.compressedSize, entry.data, &outSize, out.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      outSize != entry.size) {
    throw std::runtime_error("damaged embedded file " + std::string(entry.key));
  }
  return out;
}

EmbeddedTable::EmbeddedTable(std::vector<EmbeddedEntry> entries) : entries_(std::move(entries)) {
  index_.reserve(entries_.size());
  // The index stores positions in entries_, not pointers, and emplace keeps the first entry when a
  // key occurs twice.
  for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].key, i);
}

const EmbeddedEntry* EmbeddedTable::find(std::string_view key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

std::optional<std::string> EmbeddedTable::resolve(std::string_view requestPath) const {
  std::string_view raw = requestPath;
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percentDecodePath(raw);
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);
  // The exact name wins over the guesses: "/help/" becomes "help" and tries "/help", "/help.html",
  // then "/help/index.html".
  for (const std::string& key : {"/" + path, "/" + path + ".html", "/" + path + "/index.html"}) {
    if (find(key)) return key;
  }
  if (find("/index.html")) return std::string("/index.html");
  return std::nullopt;
}

std::optional<EmbeddedAsset> EmbeddedTable::serve(std::string_view requestPath) const {
  auto key = resolve(requestPath);
  if (!key) return std::nullopt;
  // Cannot be null, because resolve returns only keys that find has already located.
  const EmbeddedEntry* entry = find(*key);
  EmbeddedAsset asset;
  asset.key = *key;
  asset.body = decompressEntry(*entry);
  asset.mimeType = contentTypeFor(asset.key, asset.body.data(), asset.body.size());
  return asset;
}

}  // namespace zantor
