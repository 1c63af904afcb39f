#pragma once
// Nesting depth of JSON text, measured without parsing and without recursion, so text
// from outside can be refused before anything recursive (copying, writing it back out)
// meets it.
#include <cstddef>
#include <string_view>

namespace zantor {

// Deepest nesting our JSON may have; outside input deeper than this is refused.
inline constexpr std::size_t kMaxJsonDepth = 256;

// True when the text's arrays and objects nest deeper than limit (brackets inside
// strings do not count).
inline bool json_nests_deeper_than(std::string_view text, std::size_t limit = kMaxJsonDepth) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace zantor
