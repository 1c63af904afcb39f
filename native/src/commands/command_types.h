#pragma once
// Value types shared by the command dispatcher and the command handlers.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zantor {

// Results keep their field order as written.
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;
using TextMap = std::map<std::string, std::string>;

// A handler failure: one German sentence that the page shows or logs unchanged.
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& message) : std::runtime_error(message) {}
};

// Business and month of a receipt; selects the per-business receipt folders.
struct ReceiptFolderContext {
  std::string businessId;
  std::string businessName;
  std::int32_t year = 0;
  std::uint8_t month = 0;
  std::string monthLabel;
};

}  // namespace zantor
