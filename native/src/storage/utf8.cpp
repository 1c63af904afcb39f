/*
 * Decodes UTF-8 one character at a time and builds cleaning, trimming and UTF-16 counting on that
 * step. The decoder moves pos forward even over a bad byte, so the loops over it end; it reads the
 * byte at pos unchecked, so callers test pos against the size first. Only the last counter skips
 * decoding and looks at single bytes.
 */
#include "storage/utf8.h"

#include <cstdint>
#include <cstring>

namespace zantor {

std::optional<char32_t> next_utf8_char(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  // C0 and C1 could only start overlong forms, and F5 upwards would exceed U+10FFFF; they are
  // refused below together with stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return std::nullopt;
  }
  if (pos + length > text.size()) {
    ++pos;
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return std::nullopt;
    }
    value = (value << 6) | (next & 0x3F);
  }
  // The lead byte alone does not rule out overlong forms: E0 80 80 decodes to 0, below the minimum
  // 0x800. Surrogates such as ED A0 80 (0xD800) are refused too.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++pos;
    return std::nullopt;
  }
  pos += length;
  return value;
}

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (next_utf8_char(text, pos)) {
      out.append(text.substr(start, pos - start));
    } else {
      // One U+FFFD per refused byte: a cut-off E2 82 at the end becomes two of them.
      out.append("\xEF\xBF\xBD");
    }
  }
  return out;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string trim_unicode_space(std::string_view text) {
  std::size_t begin = std::string_view::npos;
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto c = next_utf8_char(text, pos);
    // An ill-formed byte is no white space, so it is kept and can mark either end.
    if (c && is_unicode_space(*c)) continue;
    if (begin == std::string_view::npos) begin = start;
    end = pos;
  }
  if (begin == std::string_view::npos) return {};
  return std::string(text.substr(begin, end - begin));
}

std::size_t utf8_offset(std::string_view text, std::size_t units, std::size_t from, std::size_t fromUnits) {
  std::size_t byte = from;
  std::size_t count = fromUnits;
  while (count < units) {
    // Eight ASCII bytes at a time.
    while (units - count >= 8 && text.size() - byte >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + byte, 8);
      // A high bit in any of the eight bytes means a non-ASCII character; the steps below then
      // take one character before the fast loop is tried again.
      if (word & 0x8080808080808080ull) break;
      byte += 8;
      count += 8;
    }
    if (count >= units) break;
    if (byte >= text.size()) return std::string::npos;
    if (static_cast<unsigned char>(text[byte]) < 0x80) {
      ++byte;
      ++count;
      continue;
    }
    std::size_t pos = byte;
    const auto c = next_utf8_char(text, pos);
    if (!c) return std::string::npos;
    count += *c >= 0x10000 ? 2 : 1;
    byte = pos;
  }
  // A surrogate pair can step over the position: asking for unit 1 in a text that starts with
  // U+1F600 leaves count at 2, hence npos.
  return count == units ? byte : std::string::npos;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t pos = 0;
  std::size_t units = 0;
  while (pos < text.size()) {
    const auto c = next_utf8_char(text, pos);
    units += c && *c >= 0x10000 ? 2 : 1;
  }
  return units;
}

std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // F0 9F 98 80 gives 1 + 1 for its first byte and 0 for the other three: two units, a surrogate
    // pair.
    units += static_cast<std::size_t>((b & 0xC0) != 0x80) + static_cast<std::size_t>(b >= 0xF0);
  }
  return units;
}

}  // namespace zantor
