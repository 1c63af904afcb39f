#pragma once
// Walking UTF-8 text by Unicode characters, and counting it in UTF-16 code units.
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

// Positions as the page counts them, in UTF-16 code units.

// The byte offset in UTF-8 text of a position counted in UTF-16 code units from byte `from`
// (itself `fromUnits` units in); npos beyond the end or inside a character.
std::size_t utf8_offset(std::string_view text, std::size_t units, std::size_t from = 0, std::size_t fromUnits = 0);

// The UTF-16 length of UTF-8 text; each ill-formed byte counts one unit.
std::size_t utf16_length(std::string_view text);

// The UTF-16 length of well-formed UTF-8 (every stored value is): each byte that starts a
// character counts one unit, a start of four bytes one more. A loop the compiler vectorises.
std::size_t utf16_units(std::string_view text);

}  // namespace zantor
