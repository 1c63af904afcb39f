#include "pdf/text_normalize.h"

namespace zantor {
namespace {

// Length of the White_Space character starting at i, or 0. Line breaks (LF, CR,
// FF) are handled by the caller before this is asked.
std::size_t spaceLength(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b == ' ' || b == '\t' || b == 0x0B) return 1;
  if (b < 0xC2 || i + 1 >= s.size()) return 0;
  auto b1 = static_cast<unsigned char>(s[i + 1]);
  if (b == 0xC2) return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;  // U+0085, U+00A0
  if (i + 2 >= s.size()) return 0;
  auto b2 = static_cast<unsigned char>(s[i + 2]);
  if (b == 0xE1) return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;  // U+1680
  if (b == 0xE2) {
    if (b1 == 0x80) return (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) && b2 >= 0x80 ? 3 : 0;
    return (b1 == 0x81 && b2 == 0x9F) ? 3 : 0;  // U+205F
  }
  if (b == 0xE3) return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;  // U+3000
  return 0;
}

}  // namespace

std::string normalize_pdf_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t blanks = 0;  // white space seen after the line's last character
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\n' || c == '\r' || c == '\f') {
      out.push_back('\n');
      blanks = 0;
      ++i;
      continue;
    }
    if (std::size_t n = spaceLength(s, i)) {
      ++blanks;
      i += n;
      continue;
    }
    // Each white space character is one blank, so the line keeps its columns; white space at
    // the line's end is dropped.
    out.append(blanks, ' ');
    blanks = 0;
    // Copy the run up to the next byte that may start white space or a line break.
    std::size_t j = i + 1;
    while (j < s.size()) {
      auto b = static_cast<unsigned char>(s[j]);
      if (b <= ' ' || b == 0xC2 || b == 0xE1 || b == 0xE2 || b == 0xE3) break;
      ++j;
    }
    out.append(s.data() + i, j - i);
    i = j;
  }
  // Empty lines at the ends go; the first line keeps its indent, as it is a column too.
  std::size_t end = out.find_last_not_of('\n');
  if (end == std::string::npos) return {};
  std::size_t begin = out.rfind('\n', out.find_first_not_of("\n "));
  begin = begin == std::string::npos ? 0 : begin + 1;
  return out.substr(begin, end - begin + 1);
}

}  // namespace zantor
