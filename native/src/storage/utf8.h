#pragma once
// Walking UTF-8 text by Unicode characters.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zantor {

// Decodes the character at pos and advances pos past it. A byte that does not
// start a well-formed sequence counts as one character of its own: pos moves by
// one byte and the result is empty.
std::optional<char32_t> next_utf8_char(std::string_view text, std::size_t& pos);

// The text with every ill-formed byte sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

// Unicode White_Space property.
bool is_unicode_space(char32_t c);

// The text without white space (Unicode White_Space) at both ends.
std::string trim_unicode_space(std::string_view text);

}  // namespace zantor
