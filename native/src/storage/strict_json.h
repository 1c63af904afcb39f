#pragma once
// Strict JSON reading for the store's own files.
#include <optional>
#include <string>

#include "commands/command_types.h"

namespace zantor {

// Parses text as exactly one JSON value (only blanks around it). Empty when
// the text is no JSON, or when an object at container depth keyDepth or above
// (1: the outermost value, 2: also a value directly inside it) holds a key twice.
std::optional<Json> parse_strict_json(const std::string& text, int keyDepth);

}  // namespace zantor
