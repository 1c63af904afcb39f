#pragma once
// Answers asset addresses (asset://localhost/<absolute path percent-encoded>) from disk,
// inside the asset-protocol scope only, with byte ranges. Stored files are inert: they are
// answered with a sandbox policy, without type sniffing, and never with a type a browser
// runs as a page.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/path_scope.h"
#include "storage/disk_io.h"

namespace zantor {

struct AssetResponse {
  int status = 200;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;
  // Small answers come whole; a large one is the open file, placed at its first byte,
  // of which `length` bytes are sent.
  std::vector<std::uint8_t> body;
  Descriptor file;
  std::uint64_t length = 0;
};

// Answers up to this size are read into memory; larger ones are streamed from the file.
inline constexpr std::uint64_t kAssetMemoryLimit = 1 << 20;
// A bounded range larger than this is answered with its first part only.
inline constexpr std::uint64_t kAssetRangeLimit = 16 << 20;

// Adds the headers that keep a stored file inert (a sandbox policy, no type sniffing).
void addInertHeaders(std::vector<std::pair<std::string, std::string>>& headers);

// uriPath: the address's path as sent (still percent-encoded); range: the Range header, if any.
AssetResponse answerAsset(const PathScope& scope, const std::string& uriPath, const std::optional<std::string>& range);

}  // namespace zantor
