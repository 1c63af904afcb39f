#pragma once
// Answers asset addresses (asset://localhost/<absolute path percent-encoded>) from disk,
// inside the asset-protocol scope only, with byte ranges.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/path_scope.h"

namespace zantor {

struct AssetResponse {
  int status = 200;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// uriPath: the address's path as sent (still percent-encoded); range: the Range header, if any.
AssetResponse answerAsset(const PathScope& scope, const std::string& uriPath, const std::optional<std::string>& range);

}  // namespace zantor
