/*
 * Turns a snapshot into JSON text and back. Writing appends straight to one string and, for a
 * snapshot with a generation, ends in a checksum of the bytes before it. Reading checks that
 * ending on the raw text first, then tries a one-pass reader for the usual shape, and hands
 * whatever that reader declines to the strict JSON parser. An empty result from the one-pass
 * reader therefore does not yet mean damage. A change to the written shape has to be matched in
 * the checksum test and in both readers.
 */
#include "storage/snapshot_format.h"

#include <cstdio>
#include <set>
#include <stdexcept>

#include "storage/fingerprint.h"
#include "storage/strict_json.h"
#include "storage/utf8.h"

namespace zantor {
namespace {

// A snapshot of this version ends in ,"checksum":"<16 hex digits>"} : the 64-bit FNV-1a hash of
// the text before the comma.
constexpr char kChecksumHead[] = ",\"checksum\":\"";
// std::size counts the literal's closing NUL, hence the minus one: 13 + 16 + 2 = 31 bytes, the
// last two being the quote and the brace.
constexpr std::size_t kChecksumTail = std::size(kChecksumHead) - 1 + 16 + 2;

// Padded with zeros to a fixed 16 digits, because checksum_holds finds the parts by their distance
// from the end.
std::string checksum_hex(const char* data, std::size_t size) {
  Fnv1a64 hash;
  hash.update(reinterpret_cast<const std::uint8_t*>(data), size);
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash.hash()));
  return out;
}

// False when the text ends in a member of the checksum's shape ("checksum", or a name of its
// length, and 16 characters) that is not a checksum matching the text before it; texts of earlier
// versions end in their values and carry none.
bool checksum_holds(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t'))
    text.remove_suffix(1);
  if (text.size() < kChecksumTail) return true;
  const std::string_view tail = text.substr(text.size() - kChecksumTail);
  // Within the 31 bytes the name stands at 2 to 9, the digits at 13 to 28 and the closing quote
  // and brace at 29 and 30. A text that ends in its values closes with two braces, so the last
  // test fails and it passes as one without a checksum.
  if (tail[0] != ',' || tail[1] != '"' || tail.substr(10, 3) != "\":\"" || tail.substr(29) != "\"}") return true;
  // A byte changed inside the name itself, such as "chacksum", must not make the text pass for one
  // that carries no checksum.
  if (tail.substr(2, 8) != "checksum") return false;
  return checksum_hex(text.data(), text.size() - kChecksumTail) == tail.substr(13, 16);
}

}  // namespace

// Copies runs of unchanged bytes at once; plain is where the run not yet copied starts. For a"b
// the quote at 1 first sends out the a, then its escape, and the b follows after the loop.
// Ill-formed UTF-8 throws and leaves a part of the text in out.
void append_json_text(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t pos = i;
      if (!next_utf8_char(text, pos)) throw std::invalid_argument("ungültiges UTF-8 an Stelle " + std::to_string(i));
      // One less than the next character's place, as the loop adds one.
      i = pos - 1;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        out += escape;
      }
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out.push_back('"');
}

std::string serialise_snapshot(const DesktopStorageSnapshot& snapshot) {
  // Only an estimate to spare reallocations: a pair needs six bytes for quotes, colon and comma,
  // and the extra 64th leaves room for escapes.
  std::size_t size = 128 + snapshot.installationId.size() + snapshot.updatedAt.size();
  for (const auto& [key, value] : snapshot.values) size += key.size() + value.size() + 8;
  std::string out;
  out.reserve(size + size / 64);
  out += "{\"version\":" + std::to_string(snapshot.version) + ",\"installationId\":";
  append_json_text(out, snapshot.installationId);
  out += ",\"updatedAt\":";
  append_json_text(out, snapshot.updatedAt);
  // The generation decides for the ids and the checksum together; previous is written even when it
  // is empty.
  if (!snapshot.generation.empty()) {
    out += ",\"generation\":";
    append_json_text(out, snapshot.generation);
    out += ",\"previous\":";
    append_json_text(out, snapshot.previous);
    out += ",\"serial\":" + std::to_string(snapshot.serial);
  }
  out += ",\"values\":{";
  bool first = true;
  for (const auto& [key, value] : snapshot.values) {
    if (!first) out.push_back(',');
    first = false;
    append_json_text(out, key);
    out.push_back(':');
    append_json_text(out, value);
  }
  out += "}";
  if (!snapshot.generation.empty()) {
    // The checksum of every byte before it: a byte changed anywhere, also inside a value, is noticed.
    out += kChecksumHead;
    // Takes the 13 bytes of the head just added off again: with 200 bytes before it, size() is 213
    // and 200 are hashed. The checksum has to stay the last member, where checksum_holds looks for
    // it.
    out += checksum_hex(out.data(), out.size() - std::size(kChecksumHead) + 1);
    out += "\"";
  }
  out += "}";
  return out;
}

// Holds the same members as the written text except the checksum, which belongs to the exact bytes
// of a text.
Json to_json(const DesktopStorageSnapshot& snapshot) {
  Json out = Json::object();
  out["version"] = snapshot.version;
  out["installationId"] = snapshot.installationId;
  out["updatedAt"] = snapshot.updatedAt;
  if (!snapshot.generation.empty()) {
    out["generation"] = snapshot.generation;
    out["previous"] = snapshot.previous;
    out["serial"] = snapshot.serial;
  }
  Json values = Json::object();
  for (const auto& [key, value] : snapshot.values) values[key] = value;
  out["values"] = std::move(values);
  return out;
}

namespace {

// The snapshot in the shape this program writes it, read in one pass without a JSON value in
// between: one object of "version" (an integer), "installationId", "updatedAt" (texts) and
// "values" (an object of texts), each key once. Anything else (another key, a key twice, a
// number in another form, ill-formed text) is left to the strict reader: read() is empty then.
class PlainSnapshotReader {
 public:
  explicit PlainSnapshotReader(std::string_view text) : t_(text) {}

  std::optional<DesktopStorageSnapshot> read() {
    DesktopStorageSnapshot s;
    bool version = false, id = false, updated = false, values = false, generation = false, previous = false,
         serial = false, checksum = false;
    std::string ignored;
    blank();
    if (!take('{')) return std::nullopt;
    for (;;) {
      blank();
      std::string key;
      if (!text(key)) return std::nullopt;
      blank();
      if (!take(':')) return std::nullopt;
      blank();
      bool ok = false;
      // Each flag is set together with ok. A key seen before matches no branch, just like an
      // unknown one, so ok stays false and the strict reader decides.
      if (key == "version" && !version)
        ok = version = small_integer(s.version);
      else if (key == "installationId" && !id)
        ok = id = text(s.installationId);
      else if (key == "updatedAt" && !updated)
        ok = updated = text(s.updatedAt);
      else if (key == "values" && !values)
        ok = values = text_map(s.values);
      else if (key == "generation" && !generation)
        ok = generation = text(s.generation);
      else if (key == "previous" && !previous)
        ok = previous = text(s.previous);
      else if (key == "serial" && !serial)
        ok = serial = counter(s.serial);
      else if (key == "checksum" && !checksum)
        ok = checksum = text(ignored);
      if (!ok) return std::nullopt;
      blank();
      if (take(',')) continue;
      if (take('}')) break;
      return std::nullopt;
    }
    blank();
    // Text after the closing brace also ends the quick way. Generation, previous, serial and
    // checksum may be absent.
    if (at_ != t_.size() || !version || !id || !updated || !values) return std::nullopt;
    return s;
  }

 private:
  std::string_view t_;
  std::size_t at_ = 0;

  void blank() {
    while (at_ < t_.size() && (t_[at_] == ' ' || t_[at_] == '\n' || t_[at_] == '\r' || t_[at_] == '\t')) ++at_;
  }
  bool take(char c) {
    if (at_ >= t_.size() || t_[at_] != c) return false;
    ++at_;
    return true;
  }
  // At most three digits, so stoi cannot overflow: "255" is taken, "256", "01" and "1.0" are not.
  // The place moves only on success.
  bool small_integer(std::uint8_t& out) {
    std::size_t end = at_;
    while (end < t_.size() && t_[end] >= '0' && t_[end] <= '9') ++end;
    const std::size_t digits = end - at_;
    if (digits == 0 || digits > 3 || (digits > 1 && t_[at_] == '0')) return false;
    if (end < t_.size() && (t_[end] == '.' || t_[end] == 'e' || t_[end] == 'E')) return false;
    const int value = std::stoi(std::string(t_.substr(at_, digits)));
    if (value > 255) return false;
    out = static_cast<std::uint8_t>(value);
    at_ = end;
    return true;
  }
  // Fifteen digits fit into 64 bits without an overflow check; a longer serial is left to the
  // strict reader.
  bool counter(std::uint64_t& out) {
    std::size_t end = at_;
    while (end < t_.size() && t_[end] >= '0' && t_[end] <= '9') ++end;
    const std::size_t digits = end - at_;
    if (digits == 0 || digits > 15 || (digits > 1 && t_[at_] == '0')) return false;
    if (end < t_.size() && (t_[end] == '.' || t_[end] == 'e' || t_[end] == 'E')) return false;
    out = std::stoull(std::string(t_.substr(at_, digits)));
    at_ = end;
    return true;
  }
  bool hex4(std::uint32_t& out) {
    if (t_.size() - at_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = t_[at_++];
      out <<= 4;
      if (c >= '0' && c <= '9')
        out |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        out |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        out |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }
  // Expects a valid code point, which escape() sees to. 0xE9 becomes C3 A9: 0xC0 with the upper
  // bits 3, then 0x80 with the lower six bits 0x29.
  static void put_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  bool escape(std::string& out) {
    if (at_ >= t_.size()) return false;
    switch (t_[at_++]) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': {
        std::uint32_t c = 0;
        // A low surrogate without a high one before it is no character.
        if (!hex4(c) || (c >= 0xDC00 && c <= 0xDFFF)) return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
          std::uint32_t low = 0;
          if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
          // Joins the two halves: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
        put_utf8(out, c);
        return true;
      }
      default: return false;
    }
  }
  bool text(std::string& out) {
    if (!take('"')) return false;
    out.clear();
    // Made in one buffer: at most as long as its text up to the closing quote.
    std::size_t end = at_;
    while (end < t_.size() && t_[end] != '"') end += t_[end] == '\\' ? 2 : 1;
    out.reserve(end - at_);
    std::size_t plain = at_;
    while (at_ < t_.size()) {
      const auto c = static_cast<unsigned char>(t_[at_]);
      if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
        ++at_;
        continue;
      }
      if (c >= 0x80) {
        if (!next_utf8_char(t_, at_)) return false;
        continue;
      }
      // Sends out the run before a quote or an escape. UTF-8 characters stay in the run, since
      // they are copied unchanged.
      out.append(t_.data() + plain, at_ - plain);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      ++at_;
      if (!escape(out)) return false;
      plain = at_;
    }
    return false;
  }
  bool text_map(TextMap& out) {
    if (!take('{')) return false;
    blank();
    if (take('}')) return true;
    for (;;) {
      blank();
      std::string key, value;
      if (!text(key)) return false;
      blank();
      if (!take(':')) return false;
      blank();
      if (!text(value)) return false;
      const std::size_t before = out.size();
      // The writer walks the map in its own order, so the end is the fitting hint. A key already
      // there leaves the size as it was, which is how a duplicate is noticed.
      out.emplace_hint(out.end(), std::move(key), std::move(value));
      if (out.size() == before) return false;
      blank();
      if (take(',')) continue;
      return take('}');
    }
  }
};

}  // namespace

// The checksum comes first because a changed byte can still leave well-formed JSON. Empty means
// that the text cannot be used; no partly filled snapshot is returned.
std::optional<DesktopStorageSnapshot> parse_desktop_storage_snapshot(const std::string& text) {
  if (!checksum_holds(text)) return std::nullopt;
  if (auto plain = PlainSnapshotReader(text).read()) return plain;
  // A key twice, also among the values, leaves no telling which one was saved last.
  const auto parsed = parse_strict_json(text, 2);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& json = *parsed;
  const auto version = json.find("version");
  const auto installationId = json.find("installationId");
  const auto updatedAt = json.find("updatedAt");
  const auto values = json.find("values");
  if (version == json.end() || installationId == json.end() || updatedAt == json.end() || values == json.end()) {
    return std::nullopt;
  }
  // Checked before the cast to eight bits, which would turn 256 into 0.
  if (!version->is_number_integer() || version->get<std::int64_t>() < 0 || version->get<std::int64_t>() > 255) {
    return std::nullopt;
  }
  if (!installationId->is_string() || !updatedAt->is_string() || !values->is_object()) return std::nullopt;
  DesktopStorageSnapshot snapshot;
  snapshot.version = static_cast<std::uint8_t>(version->get<std::int64_t>());
  snapshot.installationId = installationId->get<std::string>();
  snapshot.updatedAt = updatedAt->get<std::string>();
  for (const auto& [key, value] : json.items()) {
    static const std::set<std::string> known = {"version",    "installationId", "updatedAt", "values",
                                                "generation", "previous",       "serial",    "checksum"};
    // An unknown key is noted, not refused. The flag is set only here, as the one-pass reader
    // declines such a text.
    if (!known.count(key)) snapshot.unknownFields = true;
  }
  for (const char* name : {"generation", "previous"}) {
    const auto it = json.find(name);
    if (it == json.end()) continue;
    if (!it->is_string()) return std::nullopt;
    (std::string(name) == "generation" ? snapshot.generation : snapshot.previous) = it->get<std::string>();
  }
  if (const auto serial = json.find("serial"); serial != json.end()) {
    // A negative or fractional serial refuses the whole snapshot; an absent one is accepted.
    if (!serial->is_number_unsigned()) return std::nullopt;
    snapshot.serial = serial->get<std::uint64_t>();
  }
  for (const auto& [key, value] : values->items()) {
    if (!value.is_string()) return std::nullopt;
    snapshot.values[key] = value.get<std::string>();
  }
  return snapshot;
}

}  // namespace zantor
