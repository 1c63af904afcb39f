#include "storage/load_answer.h"

#include <stdexcept>
#include <vector>

#include "storage/snapshot_format.h"
#include "storage/utf8.h"

namespace zantor {
namespace {

// The byte of a character in windows-1252 as the web's TextDecoder reads it, or -1 where it has
// none. German text (umlauts, ß, €, „“, –) has one for each of its characters.
int windows1252_byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  switch (c) {
    case 0x20AC: return 0x80;
    case 0x0081: return 0x81;
    case 0x201A: return 0x82;
    case 0x0192: return 0x83;
    case 0x201E: return 0x84;
    case 0x2026: return 0x85;
    case 0x2020: return 0x86;
    case 0x2021: return 0x87;
    case 0x02C6: return 0x88;
    case 0x2030: return 0x89;
    case 0x0160: return 0x8A;
    case 0x2039: return 0x8B;
    case 0x0152: return 0x8C;
    case 0x008D: return 0x8D;
    case 0x017D: return 0x8E;
    case 0x008F: return 0x8F;
    case 0x0090: return 0x90;
    case 0x2018: return 0x91;
    case 0x2019: return 0x92;
    case 0x201C: return 0x93;
    case 0x201D: return 0x94;
    case 0x2022: return 0x95;
    case 0x2013: return 0x96;
    case 0x2014: return 0x97;
    case 0x02DC: return 0x98;
    case 0x2122: return 0x99;
    case 0x0161: return 0x9A;
    case 0x203A: return 0x9B;
    case 0x0153: return 0x9C;
    case 0x009D: return 0x9D;
    case 0x017E: return 0x9E;
    case 0x0178: return 0x9F;
    default: return -1;
  }
}

// A value's bytes in the answer: windows-1252 where every character has a byte there (one byte
// per character, and the page's decoder makes that a string at copying speed), else its UTF-8.
// Ill-formed UTF-8 throws std::invalid_argument.
struct AnswerValue {
  bool windows1252 = true;
  std::size_t size = 0;
};

AnswerValue answer_value(const std::string& value) {
  AnswerValue out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < value.size(); ++chars) {
    if (static_cast<unsigned char>(value[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t at = i;
    const auto c = next_utf8_char(value, i);
    if (!c) throw std::invalid_argument("ungültiges UTF-8 an Stelle " + std::to_string(at));
    if (out.windows1252 && windows1252_byte(*c) < 0) out.windows1252 = false;
  }
  out.size = out.windows1252 ? chars : value.size();
  return out;
}

void append_windows1252(Bytes& out, const std::string& value) {
  for (std::size_t i = 0; i < value.size();) {
    // A run of ASCII goes as it is, in one copy.
    std::size_t run = i;
    while (run < value.size() && static_cast<unsigned char>(value[run]) < 0x80) ++run;
    out.insert(out.end(), value.begin() + static_cast<std::ptrdiff_t>(i),
               value.begin() + static_cast<std::ptrdiff_t>(run));
    i = run;
    if (i < value.size()) out.push_back(static_cast<std::uint8_t>(windows1252_byte(*next_utf8_char(value, i))));
  }
}

}  // namespace

Bytes snapshot_answer(const DesktopStorageSnapshot& snapshot, const std::string& notice) {
  std::string head = "{\"version\":" + std::to_string(snapshot.version) + ",\"installationId\":";
  append_json_text(head, snapshot.installationId);
  head += ",\"updatedAt\":";
  append_json_text(head, snapshot.updatedAt);
  if (!snapshot.generation.empty()) {
    head += ",\"generation\":";
    append_json_text(head, snapshot.generation);
    head += ",\"previous\":";
    append_json_text(head, snapshot.previous);
    head += ",\"serial\":" + std::to_string(snapshot.serial);
  }
  if (!notice.empty()) {
    head += ",\"notice\":";
    append_json_text(head, notice);
  }
  head += ",\"lengths\":[";
  std::vector<AnswerValue> encoded;
  encoded.reserve(snapshot.values.size());
  std::size_t size = 0;
  for (const auto& [key, value] : snapshot.values) {
    const AnswerValue v = answer_value(value);
    if (!encoded.empty()) head.push_back(',');
    head.push_back('[');
    append_json_text(head, key);
    head += "," + std::to_string(v.size) + (v.windows1252 ? ",1]" : "]");
    size += v.size;
    encoded.push_back(v);
  }
  head += "]}";
  head.push_back('\0');
  Bytes out;
  out.reserve(head.size() + size);
  out.insert(out.end(), head.begin(), head.end());
  std::size_t index = 0;
  for (const auto& [key, value] : snapshot.values) {
    if (encoded[index++].windows1252)
      append_windows1252(out, value);
    else
      out.insert(out.end(), value.begin(), value.end());
  }
  return out;
}

}  // namespace zantor
