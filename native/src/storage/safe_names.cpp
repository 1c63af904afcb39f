/*
 * Reduces free text to ASCII names that fit into one path part, and turns paths into valid UTF-8
 * for answers. Both cleaners decode character by character, where an ill-formed byte yields no
 * value and falls through to the dash case. Neither lets a slash through, so a cleaned name cannot
 * add a folder level. Both trim dashes first and cut to the limit afterwards.
 */
#include "storage/safe_names.h"

#include <string_view>
#include <vector>

#include "storage/utf8.h"

namespace zantor {
namespace {

constexpr std::size_t kFileNameLimit = 80;
constexpr std::size_t kSegmentLimit = 60;

bool is_ascii_lower(char32_t c) { return c >= U'a' && c <= U'z'; }
bool is_ascii_upper(char32_t c) { return c >= U'A' && c <= U'Z'; }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

void trim_dashes(std::string& text) {
  const auto first = text.find_first_not_of('-');
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  text.erase(0, first);
  // The index found is the last character kept, so the erase starts one behind it: "--a-b-" ends
  // as "a-b".
  text.erase(text.find_last_not_of('-') + 1);
}

}  // namespace

std::string safe_file_name(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  std::size_t pos = 0;
  while (pos < name.size()) {
    // The call also moves pos forward, which is what ends the loop. "Scan 1ä.PDF" becomes
    // "scan-1-.pdf".
    const auto c = next_utf8_char(name, pos);
    if (c && is_ascii_upper(*c)) {
      out.push_back(static_cast<char>(*c - U'A' + U'a'));
    } else if (c && (is_ascii_lower(*c) || is_ascii_digit(*c) || *c == U'-' || *c == U'.' || *c == U'_')) {
      out.push_back(static_cast<char>(*c));
    } else {
      out.push_back('-');
    }
  }
  trim_dashes(out);
  // The text is pure ASCII by now, so cutting at a byte count cannot split a character.
  if (out.size() > kFileNameLimit) out.resize(kFileNameLimit);
  if (out.empty() || out == "." || out == "..") return "datei";
  return out;
}

std::string safe_path_segment(const std::string& text) {
  // Decoded in full first, so that white space can be trimmed from the end by whole characters.
  std::vector<std::optional<char32_t>> chars;
  std::size_t pos = 0;
  while (pos < text.size()) chars.push_back(next_utf8_char(text, pos));
  std::size_t begin = 0;
  std::size_t end = chars.size();
  while (begin < end && chars[begin] && is_unicode_space(*chars[begin])) ++begin;
  while (end > begin && chars[end - 1] && is_unicode_space(*chars[end - 1])) --end;

  std::string out;
  bool last_was_separator = false;
  const auto append = [&](std::string_view part) {
    out.append(part);
    last_was_separator = false;
  };
  for (std::size_t i = begin; i < end; ++i) {
    // Umlauts match as single code points only; "a" followed by a combining mark gives "a" and a
    // separator.
    const auto& c = chars[i];
    if (c && (is_ascii_lower(*c) || is_ascii_digit(*c))) {
      append(std::string(1, static_cast<char>(*c)));
    } else if (c && is_ascii_upper(*c)) {
      append(std::string(1, static_cast<char>(*c - U'A' + U'a')));
    } else if (c && (*c == 0xC4 || *c == 0xE4)) {
      append("ae");
    } else if (c && (*c == 0xD6 || *c == 0xF6)) {
      append("oe");
    } else if (c && (*c == 0xDC || *c == 0xFC)) {
      append("ue");
    } else if (c && *c == 0xDF) {
      append("ss");
    } else if (!out.empty() && !last_was_separator) {
      // A dash is written only after kept text and once per run: "A & B" gives "a-b".
      out.push_back('-');
      last_was_separator = true;
    }
  }
  trim_dashes(out);
  if (out.size() > kSegmentLimit) out.resize(kSegmentLimit);
  return out;
}

// Where bytes were replaced, the text no longer names the file on disk.
std::string path_to_string(const std::filesystem::path& path) { return valid_utf8(path.native()); }

}  // namespace zantor
