#include "storage/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <random>
#include <map>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <mutex>
#include <vector>
#include <system_error>

#include "commands/handlers.h"
#include "storage/clock.h"
#include "storage/disk_io.h"
#include "storage/file_identity.h"
#include "storage/fingerprint.h"
#include "storage/safe_names.h"
#include "storage/store_paths.h"
#include "storage/strict_json.h"
#include "storage/utf8.h"

namespace zantor {
namespace {

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
  std::filesystem::path out = path;
  out += suffix;
  return out;
}

bool entry_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::status(path, ec));
}

std::optional<DesktopStorageSnapshot> read_one(const std::filesystem::path& path) {
  try {
    return parse_desktop_storage_snapshot(read_file_text(path));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

std::string hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

// The commands run off the window's thread; one at a time.
std::mutex& snapshot_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The file this process last wrote or read intact, by identity, with its values and the
// journal appended since: a save applies its changes to these values and appends them to the
// journal without reading or parsing the snapshot again.
struct KnownFile {
  std::filesystem::path path;
  std::optional<FileIdentity> identity;
  std::string installationId;
  std::string updatedAt;
  std::string generation;
  std::string previous;          // the generation of the snapshot it replaced (now the backup)
  std::uint64_t baseSerial = 0;  // the snapshot's serial; the journal's records follow it
  std::uint64_t serial = 0;      // the serial of the values: the snapshot's and the journal's records
  int journalFormat = 2;         // 1: a journal of an earlier version, appended to no more
  TextMap values;
  std::optional<FileIdentity> journal;  // absent: no journal yet
  // Of each long value spliced: (byte, UTF-16 unit) pairs about every 64 KiB, so a splice
  // finds its byte offset without walking the whole value.
  std::map<std::string, std::vector<std::pair<std::size_t, std::size_t>>> unitMarks;
};
KnownFile known;

void forget_known() { known = {}; }

void remember_written(const std::filesystem::path& path, DesktopStorageSnapshot&& snapshot) {
  known.path = path;
  known.identity = FileIdentity::of(path);
  known.installationId = snapshot.installationId;
  known.updatedAt = snapshot.updatedAt;
  known.generation = snapshot.generation;
  known.previous = snapshot.previous;
  known.baseSerial = snapshot.serial;
  known.serial = snapshot.serial;
  known.journalFormat = 2;
  known.journal.reset();
  known.unitMarks.clear();
  known.values = std::move(snapshot.values);
}

void remember_written(const std::filesystem::path& path, const DesktopStorageSnapshot& snapshot) {
  remember_written(path, DesktopStorageSnapshot(snapshot));
}

bool known_good(const std::filesystem::path& path, std::string& installationId) {
  if (known.path != path || !known.identity || FileIdentity::of(path) != known.identity) return false;
  if (FileIdentity::of(desktop_storage_journal_path(path)) != known.journal) return false;
  installationId = known.installationId;
  return true;
}

// Compact JSON text as the library writes it (UTF-8 as it is, short escapes, \u00xx for the
// other control characters), in one pass over each text: a snapshot of many megabytes is
// written in about the time it takes to copy it. Ill-formed UTF-8 throws std::invalid_argument.
void append_json_text(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t pos = i;
      if (!next_utf8_char(text, pos)) throw std::invalid_argument("ungültiges UTF-8 an Stelle " + std::to_string(i));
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
  std::size_t size = 128 + snapshot.installationId.size() + snapshot.updatedAt.size();
  for (const auto& [key, value] : snapshot.values) size += key.size() + value.size() + 8;
  std::string out;
  out.reserve(size + size / 64);
  out += "{\"version\":" + std::to_string(snapshot.version) + ",\"installationId\":";
  append_json_text(out, snapshot.installationId);
  out += ",\"updatedAt\":";
  append_json_text(out, snapshot.updatedAt);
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
  out += "}}";
  return out;
}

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
    const auto byte = static_cast<unsigned char>(value[i]);
    if (byte < 0x80) {
      out.push_back(byte);
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(windows1252_byte(*next_utf8_char(value, i))));
  }
}

// The load's answer as bytes: a JSON head (the snapshot's fields, the notice if any, and under
// "lengths" each key with the length of its value in bytes, in order, and a 1 after the length
// for a value in windows-1252), a NUL byte, then the values one after another, each in
// windows-1252 where it can be, else in UTF-8. The page decodes each value once; no long value is
// escaped here and unescaped there. Ill-formed UTF-8 throws std::invalid_argument.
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

// 64 random bits as 16 hex digits: the id of one written snapshot.
std::string new_generation_id() {
  std::random_device device;
  const std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ unix_millis_now();
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

DesktopStorageSnapshot fresh_snapshot() {
  DesktopStorageSnapshot snapshot;
  snapshot.version = 1;
  snapshot.installationId = new_installation_id();
  snapshot.updatedAt = std::to_string(unix_millis_now());
  return snapshot;
}

// A save whose journal would grow beyond this writes the whole snapshot instead.
constexpr std::size_t kJournalCompactBytes = 4u << 20;
// And one that would hold more records than this: a start replays at most this many.
constexpr std::uint64_t kJournalCompactRecords = 500;

// Journal records: {"set":{key:value},"remove":[key],"splice":[{"key","at","remove","insert"}]}.
// A splice replaces `remove` UTF-16 code units at `at` of a stored value with `insert`.
struct Splice {
  std::string key;
  std::size_t at = 0;
  std::size_t remove = 0;
  std::string insert;
};

struct Changes {
  std::vector<std::pair<std::string, std::string>> set;
  std::vector<std::string> remove;
  std::vector<Splice> splices;
  bool empty() const { return set.empty() && remove.empty() && splices.empty(); }
};

std::size_t unsigned_field(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number_integer() || (!it->is_number_unsigned() && it->get<std::int64_t>() < 0)) {
    throw std::invalid_argument(std::string("„") + name + "“ ist keine Stelle im Text");
  }
  return it->get<std::size_t>();
}

std::string text_field(const Json& value, const char* what) {
  if (!value.is_string()) throw std::invalid_argument(std::string(what) + " ist kein Text");
  return value.get<std::string>();
}

Changes parse_changes(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument("die Änderungen sind kein Objekt");
  Changes changes;
  if (const auto set = json.find("set"); set != json.end()) {
    if (!set->is_object()) throw std::invalid_argument("„set“ ist kein Objekt");
    for (const auto& [key, value] : set->items()) changes.set.emplace_back(key, text_field(value, "ein Wert"));
  }
  if (const auto remove = json.find("remove"); remove != json.end()) {
    if (!remove->is_array()) throw std::invalid_argument("„remove“ ist keine Liste");
    for (const auto& key : *remove) changes.remove.push_back(text_field(key, "ein Schlüssel"));
  }
  if (const auto splices = json.find("splice"); splices != json.end()) {
    if (!splices->is_array()) throw std::invalid_argument("„splice“ ist keine Liste");
    for (const auto& item : *splices) {
      if (!item.is_object() || !item.contains("key") || !item.contains("insert")) {
        throw std::invalid_argument("eine Textänderung ist unvollständig");
      }
      changes.splices.push_back(Splice{text_field(item["key"], "ein Schlüssel"), unsigned_field(item, "at"),
                                       unsigned_field(item, "remove"), text_field(item["insert"], "ein Einschub")});
    }
  }
  return changes;
}

// The byte offset in UTF-8 text of a position counted in UTF-16 code units from byte `from`
// (itself `fromUnits` units in); npos beyond the end or inside a character.
std::size_t utf8_offset(std::string_view text, std::size_t units, std::size_t from = 0, std::size_t fromUnits = 0) {
  std::size_t byte = from;
  std::size_t count = fromUnits;
  while (count < units) {
    // Eight ASCII bytes at a time.
    while (units - count >= 8 && text.size() - byte >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + byte, 8);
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
  return count == units ? byte : std::string::npos;
}

using UnitMarks = std::vector<std::pair<std::size_t, std::size_t>>;
constexpr std::size_t kUnitMarkBytes = 64u << 10;

// Marks (byte, units) every 64 KiB from the start, extended until one lies past `units` or the
// text ends: an edit near the start of a long value never counts the whole of it.
void extend_marks(std::string_view text, UnitMarks& marks, std::size_t units) {
  if (marks.empty()) marks.emplace_back(0, 0);
  while (marks.back().second <= units && marks.back().first < text.size()) {
    std::size_t byte = marks.back().first;
    std::size_t count = marks.back().second;
    const std::size_t next = std::min(text.size(), byte + kUnitMarkBytes);
    while (byte < next) {
      if (static_cast<unsigned char>(text[byte]) < 0x80) {
        ++byte;
        ++count;
        continue;
      }
      std::size_t pos = byte;
      const auto c = next_utf8_char(text, pos);
      count += c && *c >= 0x10000 ? 2 : 1;
      byte = pos;
    }
    marks.emplace_back(byte, count);
  }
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

// utf8_offset from the nearest mark before the position.
std::size_t marked_offset(std::string_view text, const UnitMarks& marks, std::size_t units) {
  auto it = std::upper_bound(marks.begin(), marks.end(), units,
                             [](std::size_t value, const auto& mark) { return value < mark.second; });
  --it;  // marks start with (0, 0)
  return utf8_offset(text, units, it->first, it->second);
}

// Applies changes (set, then splices, then removals) or, when one does not fit the values,
// throws std::invalid_argument and leaves them as they were. With marks, long values keep
// theirs up to date.
void apply_changes(TextMap& values, const Changes& changes, std::map<std::string, UnitMarks>* marksOf = nullptr) {
  struct Cut {
    std::string* value;
    std::size_t begin;
    std::size_t end;
    const std::string* insert;
    UnitMarks* marks;
    std::size_t removedUnits;
  };
  std::vector<Cut> cuts;
  for (const auto& splice : changes.splices) {
    const auto it = values.find(splice.key);
    if (it == values.end()) throw std::invalid_argument("der geänderte Wert „" + splice.key + "“ fehlt");
    for (const auto& cut : cuts) {
      if (&it->second == cut.value) throw std::invalid_argument("ein Wert wird zweimal geändert");
    }
    for (const auto& [key, value] : changes.set) {
      if (key == splice.key) throw std::invalid_argument("ein Wert wird zweimal geändert");
    }
    UnitMarks* marks = nullptr;
    if (marksOf && it->second.size() >= 4 * kUnitMarkBytes) {
      marks = &(*marksOf)[splice.key];
      extend_marks(it->second, *marks, splice.at);
    }
    const std::size_t begin = marks ? marked_offset(it->second, *marks, splice.at) : utf8_offset(it->second, splice.at);
    const std::size_t end =
        begin == std::string::npos ? begin : utf8_offset(it->second, splice.at + splice.remove, begin, splice.at);
    if (end == std::string::npos) throw std::invalid_argument("eine Textänderung passt nicht zu „" + splice.key + "“");
    cuts.push_back(Cut{&it->second, begin, end, &splice.insert, marks, splice.remove});
  }
  for (const auto& [key, value] : changes.set) {
    values[key] = value;
    if (marksOf) marksOf->erase(key);
  }
  for (const auto& cut : cuts) {
    cut.value->replace(cut.begin, cut.end - cut.begin, *cut.insert);
    if (!cut.marks) continue;
    // Marks inside the replaced stretch go, those after it move with the text behind it.
    const auto bytes =
        static_cast<std::ptrdiff_t>(cut.insert->size()) - static_cast<std::ptrdiff_t>(cut.end - cut.begin);
    const auto units =
        static_cast<std::ptrdiff_t>(utf16_length(*cut.insert)) - static_cast<std::ptrdiff_t>(cut.removedUnits);
    UnitMarks kept;
    kept.reserve(cut.marks->size());
    for (const auto& [byte, unit] : *cut.marks) {
      if (byte <= cut.begin)
        kept.emplace_back(byte, unit);
      else if (byte >= cut.end)
        kept.emplace_back(byte + bytes, unit + units);
    }
    *cut.marks = std::move(kept);
  }
  for (const auto& key : changes.remove) {
    values.erase(key);
    if (marksOf) marksOf->erase(key);
  }
}

// A journal line of this version: the JSON text, a tab (JSON text written here holds none) and
// the 64-bit FNV-1a checksum of the text as 16 hex digits. One changed byte changes the checksum.
std::string checksum_of(std::string_view text) {
  Fnv1a64 hash;
  hash.update(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash.hash()));
  return out;
}

std::string framed(std::string json) {
  const std::string sum = checksum_of(json);
  json.push_back('\t');
  json += sum;
  json.push_back('\n');
  return json;
}

// The JSON text of a framed line (without its end of line), or nothing when the checksum does
// not match.
std::optional<std::string_view> unframed(std::string_view line) {
  if (line.size() < 17 || line[line.size() - 17] != '\t') return std::nullopt;
  const auto json = line.substr(0, line.size() - 17);
  if (checksum_of(json) != line.substr(line.size() - 16)) return std::nullopt;
  return json;
}

// A record: {"seq":serial,"set":{key:value},"remove":[key],"splice":[...]}, framed.
std::string serialise_changes(const Changes& changes, std::uint64_t seq) {
  std::size_t size = 64;
  for (const auto& [key, value] : changes.set) size += key.size() + value.size() + 8;
  for (const auto& splice : changes.splices) size += splice.key.size() + splice.insert.size() + 64;
  std::string out;
  out.reserve(size);
  out += "{\"seq\":" + std::to_string(seq) + ",\"set\":{";
  bool first = true;
  for (const auto& [key, value] : changes.set) {
    if (!first) out.push_back(',');
    first = false;
    append_json_text(out, key);
    out.push_back(':');
    append_json_text(out, value);
  }
  out += "},\"remove\":[";
  first = true;
  for (const auto& key : changes.remove) {
    if (!first) out.push_back(',');
    first = false;
    append_json_text(out, key);
  }
  out += "],\"splice\":[";
  first = true;
  for (const auto& splice : changes.splices) {
    if (!first) out.push_back(',');
    first = false;
    out += "{\"key\":";
    append_json_text(out, splice.key);
    out += ",\"at\":" + std::to_string(splice.at) + ",\"remove\":" + std::to_string(splice.remove) + ",\"insert\":";
    append_json_text(out, splice.insert);
    out.push_back('}');
  }
  out += "]}";
  return framed(std::move(out));
}

// The journal's first line: the snapshot it continues (generation and serial), and the
// generation that snapshot replaced, so the backup's journal and this one can be chained.
std::string journal_header() {
  std::string out = "{\"journal\":2,\"installationId\":";
  append_json_text(out, known.installationId);
  out += ",\"base\":";
  append_json_text(out, known.updatedAt);
  out += ",\"generation\":";
  append_json_text(out, known.generation);
  out += ",\"previous\":";
  append_json_text(out, known.previous);
  out += ",\"serial\":" + std::to_string(known.baseSerial) + "}";
  return framed(std::move(out));
}

struct JournalHeader {
  int format = 0;  // 1: lines without checksum, bound by "base" only
  std::string base, generation, previous;
  std::uint64_t serial = 0;
};

enum class JournalEnd { absent, complete, damaged, foreign };

struct JournalReplay {
  JournalEnd end = JournalEnd::absent;
  std::size_t records = 0;
  std::optional<JournalHeader> header;
};

std::optional<JournalHeader> parse_journal_header(std::string_view line) {
  JournalHeader header;
  std::string_view json = line;
  if (const auto inner = unframed(line)) {
    json = *inner;
    header.format = 2;
  } else {
    header.format = 1;
  }
  const auto parsed = parse_strict_json(std::string(json), 1);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto version = parsed->find("journal");
  const auto base = parsed->find("base");
  if (version == parsed->end() || base == parsed->end() || !base->is_string()) return std::nullopt;
  if (*version != header.format) return std::nullopt;
  header.base = base->get<std::string>();
  if (header.format == 1) return header;
  const auto generation = parsed->find("generation");
  const auto previous = parsed->find("previous");
  const auto serial = parsed->find("serial");
  if (generation == parsed->end() || !generation->is_string() || previous == parsed->end() || !previous->is_string() ||
      serial == parsed->end() || !serial->is_number_unsigned()) {
    return std::nullopt;
  }
  header.generation = generation->get<std::string>();
  header.previous = previous->get<std::string>();
  header.serial = serial->get<std::uint64_t>();
  return header;
}

// Does the journal with this header continue the state? Journals of earlier versions name the
// snapshot by its updatedAt, those of this one by generation and serial.
bool continues(const JournalHeader& header, const DesktopStorageSnapshot& state) {
  if (header.format == 1) return state.generation.empty() && header.base == state.updatedAt;
  return !header.generation.empty() && header.generation == state.generation && header.serial == state.serial;
}

// The UTF-16 length of well-formed UTF-8 (every stored value is): each byte that starts a
// character counts one unit, a start of four bytes one more. A loop the compiler vectorises.
std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    units += static_cast<std::size_t>((b & 0xC0) != 0x80) + static_cast<std::size_t>(b >= 0xF0);
  }
  return units;
}

// A long value while a journal is replayed: pieces of about 64 KiB with their lengths in UTF-16
// code units, so a splice moves the bytes of its piece, not the rest of a value of many megabytes.
class PieceText {
 public:
  struct Place {
    std::size_t piece, begin, end;
  };

  explicit PieceText(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = std::min(text.size(), at + kUnitMarkBytes);
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
      pieces_.push_back(text.substr(at, end - at));
      units_.push_back(utf16_units(pieces_.back()));
      at = end;
    }
    if (pieces_.empty()) {
      pieces_.emplace_back();
      units_.push_back(0);
    }
  }

  // The bytes of `remove` code units at `at`, within one piece (the pieces it spans are joined
  // first, which leaves the text as it is); nothing beyond the end or inside a character.
  std::optional<Place> locate(std::size_t at, std::size_t remove) {
    std::size_t first = 0, before = 0;
    while (first + 1 < pieces_.size() && before + units_[first] <= at) before += units_[first++];
    std::size_t last = first, lastBefore = before;
    while (last + 1 < pieces_.size() && lastBefore + units_[last] < at + remove) lastBefore += units_[last++];
    for (std::size_t i = first + 1; i <= last; ++i) {
      pieces_[first] += pieces_[i];
      units_[first] += units_[i];
    }
    if (last > first) {
      pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                    pieces_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
      units_.erase(units_.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                   units_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    }
    const std::string& piece = pieces_[first];
    const std::size_t begin = utf8_offset(piece, at - before);
    if (begin == std::string::npos) return std::nullopt;
    const std::size_t end = utf8_offset(piece, at - before + remove, begin, at - before);
    if (end == std::string::npos) return std::nullopt;
    return Place{first, begin, end};
  }

  void replace(const Place& place, std::size_t removedUnits, const std::string& insert) {
    pieces_[place.piece].replace(place.begin, place.end - place.begin, insert);
    units_[place.piece] = units_[place.piece] - removedUnits + utf16_units(insert);
  }

  std::string joined() const {
    std::size_t size = 0;
    for (const auto& piece : pieces_) size += piece.size();
    std::string out;
    out.reserve(size);
    for (const auto& piece : pieces_) out += piece;
    return out;
  }

 private:
  std::vector<std::string> pieces_;
  std::vector<std::size_t> units_;
};

// apply_changes for a replay: the same checks and order, long values kept in pieces (their entry
// in values is stale until the replay joins them).
void apply_replayed(TextMap& values, std::map<std::string, PieceText>& pieces, const Changes& changes) {
  struct Cut {
    PieceText* piece;
    PieceText::Place place;
    std::string* value;
    std::size_t begin, end;
    const Splice* splice;
  };
  std::vector<Cut> cuts;
  for (const auto& splice : changes.splices) {
    const auto it = values.find(splice.key);
    if (it == values.end()) throw std::invalid_argument("der geänderte Wert „" + splice.key + "“ fehlt");
    for (const auto& cut : cuts)
      if (cut.splice->key == splice.key) throw std::invalid_argument("ein Wert wird zweimal geändert");
    for (const auto& [key, value] : changes.set)
      if (key == splice.key) throw std::invalid_argument("ein Wert wird zweimal geändert");
    auto piece = pieces.find(splice.key);
    if (piece == pieces.end() && it->second.size() >= 4 * kUnitMarkBytes) {
      piece = pieces.emplace(splice.key, PieceText(it->second)).first;
      it->second.clear();
    }
    if (piece != pieces.end()) {
      const auto place = piece->second.locate(splice.at, splice.remove);
      if (!place) throw std::invalid_argument("eine Textänderung passt nicht zu „" + splice.key + "“");
      cuts.push_back(Cut{&piece->second, *place, nullptr, 0, 0, &splice});
      continue;
    }
    const std::size_t begin = utf8_offset(it->second, splice.at);
    const std::size_t end =
        begin == std::string::npos ? begin : utf8_offset(it->second, splice.at + splice.remove, begin, splice.at);
    if (end == std::string::npos) throw std::invalid_argument("eine Textänderung passt nicht zu „" + splice.key + "“");
    cuts.push_back(Cut{nullptr, {}, &it->second, begin, end, &splice});
  }
  for (const auto& [key, value] : changes.set) {
    pieces.erase(key);
    values[key] = value;
  }
  for (const auto& cut : cuts) {
    if (cut.piece)
      cut.piece->replace(cut.place, cut.splice->remove, cut.splice->insert);
    else
      cut.value->replace(cut.begin, cut.end - cut.begin, cut.splice->insert);
  }
  for (const auto& key : changes.remove) {
    pieces.erase(key);
    values.erase(key);
  }
}

// Replays a journal onto state when its header passes accept: each record in order, checksum
// and serial checked; the first record that does not read, fit or follow stops the replay (the
// records before it stay applied, none after it is) and marks the journal damaged.
JournalReplay replay_journal_file(const std::filesystem::path& journal, DesktopStorageSnapshot& state,
                                  const std::function<bool(const JournalHeader&)>& accept) {
  JournalReplay out;
  if (!entry_exists(journal)) return out;
  std::string text;
  try {
    text = read_file_text(journal);
  } catch (const std::system_error&) {
    out.end = JournalEnd::damaged;
    return out;
  }
  // An empty journal: created, its first line not yet written.
  out.end = JournalEnd::complete;
  if (text.empty()) return out;
  std::size_t start = text.find('\n');
  if (start == std::string::npos || !(out.header = parse_journal_header(std::string_view(text).substr(0, start)))) {
    out.end = JournalEnd::damaged;
    return out;
  }
  if (!accept(*out.header)) {
    out.end = JournalEnd::foreign;
    return out;
  }
  ++start;
  std::map<std::string, PieceText> pieces;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      out.end = JournalEnd::damaged;  // the last record was cut off while it was written
      break;
    }
    const std::string_view line = std::string_view(text).substr(start, end - start);
    start = end + 1;
    std::optional<std::string_view> json = line;
    if (out.header->format == 2) json = unframed(line);
    const auto parsed = json ? parse_strict_json(std::string(*json), 1) : std::nullopt;
    if (!parsed || !parsed->is_object()) {
      out.end = JournalEnd::damaged;
      break;
    }
    if (out.header->format == 2) {
      const auto seq = parsed->find("seq");
      if (seq == parsed->end() || !seq->is_number_unsigned() || seq->get<std::uint64_t>() != state.serial + 1) {
        out.end = JournalEnd::damaged;
        break;
      }
    }
    try {
      apply_replayed(state.values, pieces, parse_changes(*parsed));
    } catch (const std::invalid_argument&) {
      out.end = JournalEnd::damaged;
      break;
    }
    ++state.serial;
    ++out.records;
  }
  for (auto& [key, piece] : pieces) state.values[key] = piece.joined();
  return out;
}

// Appends one record to the journal of the known snapshot and flushes it; the first record
// creates the journal with its header and flushes the folder. A failed append is cut off
// again, so no partial record stays in front of the next one.
void append_journal(const std::filesystem::path& path, const std::string& record) {
  const auto journal = desktop_storage_journal_path(path);
  const bool fresh = !known.journal;
  const int fd =
      ::open(journal.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (fresh ? O_CREAT | O_EXCL : 0), 0600);
  if (fd < 0) {
    const std::error_code ec(errno, std::generic_category());
    forget_known();
    throw CommandError("Änderungsprotokoll des ZANTOR-Datenstands konnte nicht geöffnet werden: " + system_text(ec));
  }
  if (fresh) {
    try {
      write_new_file(desktop_storage_journal_started_path(path), known.generation, 0600);
    } catch (const std::system_error&) {
      // Without it a journal lost later goes unnoticed; the save itself goes on.
    }
  }
  const off_t before = fresh ? 0 : known.journal->size;
  bool cut = true;
  try {
    append_record(fd, fresh ? journal_header() + record : record, before, &cut);
  } catch (const std::system_error& e) {
    ::close(fd);
    if (fresh) ::unlink(journal.c_str());
    if (!cut || fresh)
      forget_known();
    else
      known.journal = FileIdentity::of(journal);
    throw CommandError("Änderungen konnten nicht in den ZANTOR-Datenstand geschrieben werden: " +
                       system_text(e.code()));
  }
  ::close(fd);
  if (fresh) sync_folder(path.parent_path());
  known.journal = FileIdentity::of(journal);
}

}  // namespace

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
         serial = false;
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
      if (!ok) return std::nullopt;
      blank();
      if (take(',')) continue;
      if (take('}')) break;
      return std::nullopt;
    }
    blank();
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
        if (!hex4(c) || (c >= 0xDC00 && c <= 0xDFFF)) return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
          std::uint32_t low = 0;
          if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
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
      out.emplace_hint(out.end(), std::move(key), std::move(value));
      if (out.size() == before) return false;
      blank();
      if (take(',')) continue;
      return take('}');
    }
  }
};

}  // namespace

std::optional<DesktopStorageSnapshot> parse_desktop_storage_snapshot(const std::string& text) {
  if (auto plain = PlainSnapshotReader(text).read()) return plain;
  const auto parsed = parse_strict_json(text, 1);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& json = *parsed;
  const auto version = json.find("version");
  const auto installationId = json.find("installationId");
  const auto updatedAt = json.find("updatedAt");
  const auto values = json.find("values");
  if (version == json.end() || installationId == json.end() || updatedAt == json.end() || values == json.end()) {
    return std::nullopt;
  }
  if (!version->is_number_integer() || version->get<std::int64_t>() < 0 || version->get<std::int64_t>() > 255) {
    return std::nullopt;
  }
  if (!installationId->is_string() || !updatedAt->is_string() || !values->is_object()) return std::nullopt;
  DesktopStorageSnapshot snapshot;
  snapshot.version = static_cast<std::uint8_t>(version->get<std::int64_t>());
  snapshot.installationId = installationId->get<std::string>();
  snapshot.updatedAt = updatedAt->get<std::string>();
  for (const char* name : {"generation", "previous"}) {
    const auto it = json.find(name);
    if (it == json.end()) continue;
    if (!it->is_string()) return std::nullopt;
    (std::string(name) == "generation" ? snapshot.generation : snapshot.previous) = it->get<std::string>();
  }
  if (const auto serial = json.find("serial"); serial != json.end()) {
    if (!serial->is_number_unsigned()) return std::nullopt;
    snapshot.serial = serial->get<std::uint64_t>();
  }
  for (const auto& [key, value] : values->items()) {
    if (!value.is_string()) return std::nullopt;
    snapshot.values[key] = value.get<std::string>();
  }
  return snapshot;
}

std::filesystem::path desktop_storage_snapshot_path(const Platform& p) {
  try {
    if (!p.folders) throw std::runtime_error("keine Plattformordner");
    return p.folders->userDataDir() / "ZANTOR" / "desktop-storage-v1.json";
  } catch (const std::exception& e) {
    throw CommandError(std::string("Lokaler ZANTOR-Speicherort konnte nicht ermittelt werden: ") + e.what());
  }
}

namespace {

// The header of a journal file, when one reads.
std::optional<JournalHeader> peek_journal_header(const std::filesystem::path& journal) {
  if (!entry_exists(journal)) return std::nullopt;
  try {
    const std::string text = read_file_text(journal);
    const std::size_t end = text.find('\n');
    if (end == std::string::npos) return std::nullopt;
    return parse_journal_header(std::string_view(text).substr(0, end));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

void note_journal(SnapshotRead& read, const JournalReplay& replay) {
  read.journalRecords = replay.records;
  read.journalDamaged = replay.end == JournalEnd::damaged;
  read.journalStale = replay.end == JournalEnd::foreign;
  read.journalFormat = replay.header ? replay.header->format : 0;
}

// The name, or the name with "-2", "-3", ... when it is taken: a file set aside never replaces
// one set aside before in the same millisecond.
std::filesystem::path unused_name(const std::filesystem::path& name) {
  std::filesystem::path out = name;
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(out, ec)); ++n) {
    out = with_suffix(name, ("-" + std::to_string(n)).c_str());
  }
  return out;
}

// A time stamp of milliseconds as the user reads it: "16.12.2026, 14:05 Uhr".
std::string local_time_text(const std::string& millis) {
  char* end = nullptr;
  const unsigned long long ms = std::strtoull(millis.c_str(), &end, 10);
  if (millis.empty() || *end != '\0') return "unbekannt";
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  if (!::localtime_r(&seconds, &local)) return "unbekannt";
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y, %H:%M Uhr", &local);
  return text;
}

}  // namespace

SnapshotRead read_desktop_storage_snapshot(const std::filesystem::path& path) {
  SnapshotRead read;
  const auto backup = with_suffix(path, ".backup");
  const auto journal = desktop_storage_journal_path(path);
  if (entry_exists(path)) {
    read.snapshot = read_one(path);
    if (read.snapshot) {
      auto& state = *read.snapshot;
      const JournalReplay replay =
          replay_journal_file(journal, state, [&](const JournalHeader& h) { return continues(h, state); });
      note_journal(read, replay);
      if (!replay.header && replay.end != JournalEnd::damaged && !state.generation.empty()) {
        try {
          read.journalMissing = read_file_text(desktop_storage_journal_started_path(path)) == state.generation;
        } catch (const std::system_error&) {
          // No records were appended to this snapshot.
        }
      }
      return read;
    }
    read.snapshotDamaged = true;
  }
  if (entry_exists(backup)) {
    read.snapshot = read_one(backup);
    read.fromBackup = read.snapshot.has_value();
    read.backupDamaged = !read.snapshot;
  }
  if (!read.snapshot) {
    if (entry_exists(journal)) read.journalStale = true;
    return read;
  }
  auto& state = *read.snapshot;
  read.backupUpdatedAt = state.updatedAt;
  const auto accept = [&](const JournalHeader& h) { return continues(h, state); };
  const auto header = peek_journal_header(journal);
  if (header && continues(*header, state)) {
    // A write stopped between moving the snapshot aside and its journal: the journal continues
    // the backup.
    note_journal(read, replay_journal_file(journal, state, accept));
    read.restored = !read.journalDamaged;
    return read;
  }
  // The backup with the journal it had, then the lost snapshot's journal when that one names
  // the backup as the snapshot before it and starts where the backup's journal ended.
  const std::string backupGeneration = state.generation;
  const JournalReplay backupJournal = replay_journal_file(desktop_storage_backup_journal_path(path), state, accept);
  read.backupJournalDamaged = backupJournal.end == JournalEnd::damaged || backupJournal.end == JournalEnd::foreign;
  if (header && header->format == 2 && !read.backupJournalDamaged && !backupGeneration.empty() &&
      header->previous == backupGeneration && header->serial == state.serial) {
    state.generation = header->generation;
    state.previous = header->previous;
    state.updatedAt = header->base;
    note_journal(read, replay_journal_file(journal, state, accept));
    read.restored = !read.journalDamaged;
    return read;
  }
  // Nothing shows that the backup with its journal is the lost snapshot: the page's copies may
  // be newer.
  read.journalStale = entry_exists(journal);
  return read;
}

std::filesystem::path desktop_storage_journal_path(const std::filesystem::path& snapshotPath) {
  return with_suffix(snapshotPath, ".journal");
}

std::filesystem::path desktop_storage_journal_started_path(const std::filesystem::path& snapshotPath) {
  return with_suffix(snapshotPath, ".journal-started");
}

std::filesystem::path desktop_storage_backup_journal_path(const std::filesystem::path& snapshotPath) {
  return with_suffix(snapshotPath, ".backup.journal");
}

std::string set_aside_damaged_snapshot(const std::filesystem::path& path, const SnapshotRead& read) {
  std::string journalNotice;
  const auto keep_journal = [&](const std::filesystem::path& journal, const char* why) {
    // Kept beside the snapshot, never replayed onto another one.
    const auto to = unused_name(with_suffix(journal, (std::string(why) + std::to_string(unix_millis_now())).c_str()));
    std::error_code ec;
    std::filesystem::rename(journal, to, ec);
    if (ec)
      throw CommandError("Änderungsprotokoll des ZANTOR-Datenstands konnte nicht beiseitegelegt werden: " +
                         system_text(ec));
    sync_folder(path.parent_path());
    return "„" + path_to_string(to) + "“";
  };
  if (read.journalDamaged) {
    const auto to = keep_journal(desktop_storage_journal_path(path), ".damaged-");
    journalNotice =
        "Ein Eintrag im Änderungsprotokoll des ZANTOR-Datenstands war beschädigt oder unvollständig; er und "
        "alle späteren Einträge wurden nicht übernommen (" +
        std::to_string(read.journalRecords) +
        " frühere Einträge wurden übernommen). Das Protokoll wurde unverändert als " + to + " beiseitegelegt.";
  } else if (read.journalStale) {
    const auto to = keep_journal(desktop_storage_journal_path(path), ".stale-");
    journalNotice =
        "Das Änderungsprotokoll des ZANTOR-Datenstands gehörte nicht zum gelesenen Datenstand und wurde nicht "
        "übernommen; es wurde unverändert als " +
        to + " beiseitegelegt.";
  }
  if (read.journalMissing) {
    journalNotice =
        "Das Änderungsprotokoll des ZANTOR-Datenstands fehlt oder ist leer, obwohl nach dem Speicherstand vom " +
        local_time_text(read.snapshot ? read.snapshot->updatedAt : "") +
        " noch Änderungen gespeichert wurden. Angezeigt wird dieser Stand; spätere Änderungen fehlen, soweit sie "
        "nicht aus dem Speicher dieses Fensters übernommen wurden.";
  }
  if (read.fromBackup && !read.journalDamaged && !read.journalStale &&
      entry_exists(desktop_storage_journal_path(path))) {
    // Replayed onto the backup; kept as it was beside the new snapshot.
    keep_journal(desktop_storage_journal_path(path), ".replayed-");
  }
  if (read.backupJournalDamaged && entry_exists(desktop_storage_backup_journal_path(path))) {
    const auto to = keep_journal(desktop_storage_backup_journal_path(path), ".damaged-");
    if (!journalNotice.empty()) journalNotice += " ";
    journalNotice +=
        "Das Änderungsprotokoll der Sicherungskopie war beschädigt oder gehörte nicht zu ihr; es wurde "
        "unverändert als " +
        to + " beiseitegelegt.";
  }
  if (!read.snapshotDamaged && !read.backupDamaged) return journalNotice;
  const std::string stamp = ".damaged-" + std::to_string(unix_millis_now());
  std::vector<std::string> kept;
  const auto move_aside = [&](const std::filesystem::path& from) {
    const auto to = unused_name(with_suffix(from, stamp.c_str()));
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec) throw CommandError("Beschädigter ZANTOR-Datenstand konnte nicht beiseitegelegt werden: " + system_text(ec));
    kept.push_back("„" + path_to_string(to) + "“");
  };
  if (read.snapshotDamaged) move_aside(path);
  if (read.backupDamaged) move_aside(with_suffix(path, ".backup"));
  sync_folder(path.parent_path());
  std::string where = kept.front();
  if (kept.size() > 1) where += " und " + kept.back();
  if (!journalNotice.empty()) journalNotice = " " + journalNotice;
  if (read.snapshotDamaged && read.restored) {
    return "Der native ZANTOR-Datenstand war beschädigt und wurde unverändert als " + where +
           " beiseitegelegt. Er wurde aus der Sicherungskopie und den Änderungsprotokollen vollständig "
           "wiederhergestellt." +
           journalNotice;
  }
  if (read.snapshotDamaged && read.fromBackup) {
    return "Der native ZANTOR-Datenstand war beschädigt und wurde unverändert als " + where +
           " beiseitegelegt. Angezeigt wird der Stand der Sicherungskopie vom " +
           local_time_text(read.backupUpdatedAt) +
           " mit den Änderungen aus ihrem Protokoll; spätere Änderungen standen nur im beschädigten Datenstand." +
           journalNotice;
  }
  if (read.snapshotDamaged) {
    return "Der native ZANTOR-Datenstand und seine Sicherungskopie waren beschädigt oder fehlten; beschädigte Dateien "
           "wurden unverändert als " +
           where + " beiseitegelegt. Ein neuer Datenstand wurde aus den Daten dieser Seite angelegt." + journalNotice;
  }
  return "Die Sicherungskopie des nativen ZANTOR-Datenstands war beschädigt und wurde unverändert als " + where +
         " beiseitegelegt." + journalNotice;
}

void write_desktop_storage_snapshot(const std::filesystem::path& path, DesktopStorageSnapshot& snapshot) {
  const auto folder = path.parent_path();
  if (folder.empty()) throw CommandError("Nativer ZANTOR-Speicherort ist ungültig.");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw CommandError("Nativer ZANTOR-Speicherort konnte nicht angelegt werden: " + system_text(ec));
  // The snapshot read (or kept) so far is the one this replaces.
  const std::string readGeneration = snapshot.generation;
  const std::string readPrevious = snapshot.previous;
  snapshot.previous = snapshot.generation;
  snapshot.generation = new_generation_id();
  const auto restore_ids = [&] {
    snapshot.generation = readGeneration;
    snapshot.previous = readPrevious;
  };
  std::string text;
  try {
    text = serialise_snapshot(snapshot);
  } catch (const std::invalid_argument& e) {
    restore_ids();
    throw CommandError(std::string("Nativer ZANTOR-Datenstand konnte nicht erstellt werden: ") + e.what());
  }
  const auto temp = with_suffix(path, ".tmp");
  const auto backup = with_suffix(path, ".backup");
  const auto journal = desktop_storage_journal_path(path);
  const auto backupJournal = desktop_storage_backup_journal_path(path);
  try {
    write_new_file(temp, text, 0600);
  } catch (const std::system_error& e) {
    restore_ids();
    throw CommandError("Nativer ZANTOR-Datenstand konnte nicht vorbereitet werden: " + system_text(e.code()));
  }
  const auto fail = [&](const char* what, const std::error_code& error) {
    ::unlink(temp.c_str());
    restore_ids();
    return CommandError(std::string(what) + system_text(error));
  };
  if (entry_exists(path)) {
    // The snapshot and its journal become the backup and its journal: together they give the
    // new snapshot again.
    std::filesystem::remove(backupJournal, ec);
    std::filesystem::remove(backup, ec);
    std::filesystem::rename(path, backup, ec);
    if (ec) throw fail("Nativer ZANTOR-Datenstand konnte nicht gesichert werden: ", ec);
    const bool hadJournal = entry_exists(journal);
    if (hadJournal) {
      std::filesystem::rename(journal, backupJournal, ec);
      if (ec) {
        std::error_code ignored;
        std::filesystem::rename(backup, path, ignored);
        throw fail("Änderungsprotokoll des ZANTOR-Datenstands konnte nicht gesichert werden: ", ec);
      }
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) {
      std::error_code ignored;
      if (hadJournal) std::filesystem::rename(backupJournal, journal, ignored);
      std::filesystem::rename(backup, path, ignored);
      throw fail("Nativer ZANTOR-Datenstand konnte nicht gespeichert werden: ", ec);
    }
    sync_folder(folder);
  } else {
    std::filesystem::rename(temp, path, ec);
    if (ec) throw fail("Nativer ZANTOR-Datenstand konnte nicht gespeichert werden: ", ec);
    sync_folder(folder);
    // The snapshot now holds what the journal added (every writer starts from a read that
    // replayed it, or set it aside).
    ::unlink(journal.c_str());
  }
  // Names the replaced snapshot's generation: no journal of the new one was started yet.
  ::unlink(desktop_storage_journal_started_path(path).c_str());
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ec);
  if (ec) throw CommandError("Nativer ZANTOR-Datenstand konnte nicht geschützt werden: " + system_text(ec));
}

std::string new_installation_id() {
  return "zantor-" + hex(unix_millis_now()) + "-" + hex(static_cast<std::uint32_t>(::getpid()));
}

std::uint64_t desktop_storage_known_serial() {
  const std::lock_guard<std::mutex> lock(snapshot_mutex());
  return known.serial;
}

namespace {

// The files a read saw: the snapshot, its backup and the journals.
struct ReadFiles {
  std::optional<FileIdentity> snapshot, backup, journal, backupJournal, started;

  static ReadFiles of(const std::filesystem::path& path) {
    return {FileIdentity::of(path), FileIdentity::of(with_suffix(path, ".backup")),
            FileIdentity::of(desktop_storage_journal_path(path)),
            FileIdentity::of(desktop_storage_backup_journal_path(path)),
            FileIdentity::of(desktop_storage_journal_started_path(path))};
  }
  bool operator==(const ReadFiles& other) const {
    return snapshot == other.snapshot && backup == other.backup && journal == other.journal &&
           backupJournal == other.backupJournal && started == other.started;
  }
};

// The read ahead of the load, with the answer of the snapshot as read (empty when the read found
// no intact snapshot); the load takes it once, while the files are the ones it read.
struct ReadAhead {
  std::filesystem::path path;
  ReadFiles files;
  SnapshotRead read;
  Bytes answer;
};
std::optional<ReadAhead> readAhead;

// The read of the load: the one made ahead while its files are unchanged, else a new one.
SnapshotRead take_read(const std::filesystem::path& path, Bytes& answer) {
  std::optional<ReadAhead> ahead = std::move(readAhead);
  readAhead.reset();
  if (ahead && ahead->path == path && ahead->files == ReadFiles::of(path)) {
    answer = std::move(ahead->answer);
    return std::move(ahead->read);
  }
  answer.clear();
  return read_desktop_storage_snapshot(path);
}

std::optional<std::uint64_t> serial_of(const OptText& text) {
  if (!text || text->empty() || text->size() > 15) return std::nullopt;
  for (const char c : *text)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stoull(*text);
}

// The load: the stored values (with the page's copies filled in) and the notice for the page,
// empty when nothing was damaged. asRead receives the answer made ahead when the values are the
// snapshot's as read, else it is left empty.
std::pair<DesktopStorageSnapshot, std::string> load_snapshot(const Platform& p, const TextMap& legacyValues,
                                                             const OptText& webViewSerial, Bytes* asRead = nullptr) {
  const std::lock_guard<std::mutex> lock(snapshot_mutex());
  const auto path = desktop_storage_snapshot_path(p);
  Bytes aheadAnswer;
  SnapshotRead read = take_read(path, aheadAnswer);
  std::string notice = set_aside_damaged_snapshot(path, read);
  DesktopStorageSnapshot snapshot;
  bool changed;
  if (read.snapshot) {
    snapshot = std::move(*read.snapshot);
    changed = snapshot.values.empty();
  } else {
    snapshot = fresh_snapshot();
    changed = true;
  }
  if (legacyValues.empty()) changed = false;
  // The page's copies were written after each save with the serial it reached: copies of a
  // later save than the state read win (a journal lost or cut, an older snapshot put back).
  // Pages that keep no serial: copies win over a backup that is all that was left.
  const auto pageSerial = serial_of(webViewSerial);
  const bool pageNewer = pageSerial && read.snapshot && *pageSerial > snapshot.serial;
  const bool pageWins = pageSerial ? pageNewer : read.fromBackup && !read.restored;
  bool pageUsed = false;
  for (const auto& [key, value] : legacyValues) {
    auto [at, added] = snapshot.values.emplace(key, value);
    if (added) {
      changed = true;
    } else if (pageWins && at->second != value) {
      at->second = value;
      changed = true;
      pageUsed = true;
    }
  }
  if (pageNewer) {
    const std::string sentence =
        "Der Speicher dieses Fensters hielt neuere Änderungen (Speicherstand " + std::to_string(*pageSerial) +
        ") als der native ZANTOR-Datenstand (Speicherstand " + std::to_string(snapshot.serial) +
        "; sein Änderungsprotokoll fehlte, war unvollständig oder älter). Übernommen wurden die Werte dieses Fensters; "
        "Werte, die es nicht hält (sehr große Dokumente), stammen aus dem älteren Datenstand, der als Sicherungskopie "
        "erhalten bleibt.";
    notice = notice.empty() ? sentence : notice + " " + sentence;
    changed = true;
  } else if (pageUsed && read.fromBackup && !notice.empty()) {
    notice += " Neuere Werte aus dem Speicher dieses Fensters wurden übernommen.";
  }
  if (pageSerial && *pageSerial > snapshot.serial) snapshot.serial = *pageSerial;
  if (!changed && !read.fromBackup && notice.empty() && entry_exists(path)) {
    const std::uint64_t replayed = read.journalRecords;
    const int format = read.journalFormat;
    // The answer is the one made ahead, if any: then the values go to the known state uncopied.
    const bool answered = asRead && !aheadAnswer.empty();
    if (answered)
      remember_written(path, std::move(snapshot));
    else
      remember_written(path, snapshot);
    // Saves go on appending to the journal the read replayed.
    known.journal = FileIdentity::of(desktop_storage_journal_path(path));
    known.baseSerial = known.serial - replayed;
    if (format == 1) known.journalFormat = 1;
    if (!answered) return {std::move(snapshot), notice};
    *asRead = std::move(aheadAnswer);
    return {DesktopStorageSnapshot{}, notice};
  }
  snapshot.updatedAt = std::to_string(unix_millis_now());
  ++snapshot.serial;
  write_desktop_storage_snapshot(path, snapshot);
  remember_written(path, snapshot);
  return {std::move(snapshot), notice};
}

// Writes the known values as the snapshot when its journal holds records (or is of an earlier
// version, or the snapshot has no generation yet).
bool compact_known(const std::filesystem::path& path) {
  std::string installationId;
  if (!known_good(path, installationId)) return false;
  if (known.serial == known.baseSerial && known.journalFormat == 2 && !known.generation.empty()) return false;
  DesktopStorageSnapshot snapshot;
  snapshot.version = 1;
  snapshot.installationId = known.installationId;
  snapshot.updatedAt = std::to_string(unix_millis_now());
  snapshot.generation = known.generation;
  snapshot.previous = known.previous;
  snapshot.serial = known.serial;
  snapshot.values = std::move(known.values);
  try {
    write_desktop_storage_snapshot(path, snapshot);
  } catch (...) {
    known.values = std::move(snapshot.values);
    throw;
  }
  remember_written(path, std::move(snapshot));
  return true;
}

}  // namespace

Json load_desktop_storage_snapshot(const Platform& p, const TextMap& legacyValues, const OptText& webViewSerial) {
  auto [snapshot, notice] = load_snapshot(p, legacyValues, webViewSerial);
  Json answer = to_json(snapshot);
  if (!notice.empty()) answer["notice"] = notice;
  return answer;
}

void prepare_desktop_storage_snapshot(const Platform& p) {
  const std::lock_guard<std::mutex> lock(snapshot_mutex());
  const auto path = desktop_storage_snapshot_path(p);
  ReadAhead ahead{path, ReadFiles::of(path), {}, {}};
  ahead.read = read_desktop_storage_snapshot(path);
  if (ahead.read.snapshot) {
    try {
      ahead.answer = snapshot_answer(*ahead.read.snapshot, "");
    } catch (const std::invalid_argument&) {
      // The load reports it.
    }
  }
  readAhead = std::move(ahead);
}

Bytes load_desktop_storage_snapshot_answer(const Platform& p, const TextMap& legacyValues,
                                           const OptText& webViewSerial) {
  Bytes asRead;
  auto [snapshot, notice] = load_snapshot(p, legacyValues, webViewSerial, &asRead);
  if (!asRead.empty()) return asRead;
  try {
    return snapshot_answer(snapshot, notice);
  } catch (const std::invalid_argument& e) {
    throw CommandError(std::string("Nativer ZANTOR-Datenstand konnte nicht übergeben werden: ") + e.what());
  }
}

bool compact_desktop_storage_snapshot(const Platform& p) {
  const std::lock_guard<std::mutex> lock(snapshot_mutex());
  return compact_known(desktop_storage_snapshot_path(p));
}

namespace {

Json save_head(const std::string& notice) {
  Json answer = Json::object();
  answer["version"] = 1;
  answer["installationId"] = known.installationId;
  answer["updatedAt"] = known.updatedAt;
  answer["serial"] = known.serial;
  if (!notice.empty()) answer["notice"] = notice;
  return answer;
}

}  // namespace

Json save_desktop_storage_snapshot(const Platform& p, const TextMap& values) {
  const std::lock_guard<std::mutex> lock(snapshot_mutex());
  const auto path = desktop_storage_snapshot_path(p);
  std::string installationId;
  std::string notice;
  DesktopStorageSnapshot snapshot;
  if (known_good(path, installationId)) {
    snapshot.generation = known.generation;
    snapshot.previous = known.previous;
    snapshot.serial = known.serial;
  } else {
    const SnapshotRead read = read_desktop_storage_snapshot(path);
    // Moved aside first, so the write below never rotates a damaged file into the backup.
    notice = set_aside_damaged_snapshot(path, read);
    if (read.snapshot) {
      installationId = read.snapshot->installationId;
      snapshot.generation = read.snapshot->generation;
      snapshot.previous = read.snapshot->previous;
      snapshot.serial = read.snapshot->serial;
    }
  }
  snapshot.version = 1;
  snapshot.installationId = !trim_unicode_space(installationId).empty() ? installationId : new_installation_id();
  snapshot.updatedAt = std::to_string(unix_millis_now());
  ++snapshot.serial;
  snapshot.values = values;
  write_desktop_storage_snapshot(path, snapshot);
  remember_written(path, std::move(snapshot));
  // The page ignores the values: the head only, not every value once more.
  return save_head(notice);
}

Json save_desktop_storage_changes(const Platform& p, const Json& json) {
  Changes changes;
  try {
    changes = parse_changes(json);
  } catch (const std::invalid_argument& e) {
    throw CommandError(std::string("Die Änderungen am ZANTOR-Datenstand sind ungültig: ") + e.what());
  }
  const std::lock_guard<std::mutex> lock(snapshot_mutex());
  const auto path = desktop_storage_snapshot_path(p);
  std::string installationId;
  std::string notice;
  const auto invalid = [](const std::invalid_argument& e) {
    return CommandError(std::string("Die Änderungen passen nicht zum ZANTOR-Datenstand: ") + e.what());
  };
  if (known_good(path, installationId) && !known.generation.empty() && known.journalFormat == 2) {
    if (changes.empty()) return save_head(notice);
    std::string record;
    try {
      record = serialise_changes(changes, known.serial + 1);
    } catch (const std::invalid_argument& e) {
      throw invalid(e);
    }
    // Checked against the values first: a record that does not fit is never written.
    try {
      apply_changes(known.values, changes, &known.unitMarks);
    } catch (const std::invalid_argument& e) {
      throw invalid(e);
    }
    try {
      append_journal(path, record);
    } catch (...) {
      // The values in memory went ahead of the disk: read them again at the next save.
      forget_known();
      throw;
    }
    ++known.serial;
    const std::size_t journalSize = known.journal ? static_cast<std::size_t>(known.journal->size) : 0;
    if (journalSize > kJournalCompactBytes || known.serial - known.baseSerial >= kJournalCompactRecords) {
      // The record is in the journal: a compaction that fails loses nothing, the next save or
      // start tries again.
      try {
        compact_known(path);
      } catch (const CommandError&) {
        forget_known();
      }
    }
    return save_head(notice);
  }
  // No known state (or one that is not appended to): the whole snapshot with the changes.
  DesktopStorageSnapshot snapshot;
  if (known_good(path, installationId)) {
    snapshot.values = std::move(known.values);
    snapshot.generation = known.generation;
    snapshot.previous = known.previous;
    snapshot.serial = known.serial;
  } else {
    const SnapshotRead read = read_desktop_storage_snapshot(path);
    notice = set_aside_damaged_snapshot(path, read);
    if (read.snapshot) {
      installationId = read.snapshot->installationId;
      snapshot.values = std::move(read.snapshot->values);
      snapshot.generation = read.snapshot->generation;
      snapshot.previous = read.snapshot->previous;
      snapshot.serial = read.snapshot->serial;
    }
  }
  forget_known();
  try {
    apply_changes(snapshot.values, changes);
  } catch (const std::invalid_argument& e) {
    throw invalid(e);
  }
  snapshot.version = 1;
  snapshot.installationId = !trim_unicode_space(installationId).empty() ? installationId : new_installation_id();
  snapshot.updatedAt = std::to_string(unix_millis_now());
  ++snapshot.serial;
  write_desktop_storage_snapshot(path, snapshot);
  remember_written(path, std::move(snapshot));
  return save_head(notice);
}

namespace {

// Kept files: "desktop-storage-v1.json" with ".backup", ".backup.journal" or a part naming why it
// was set aside.
bool is_kept_name(const std::string& name) {
  const std::string base = "desktop-storage-v1.json.";
  if (name.rfind(base, 0) != 0 || name.find('/') != std::string::npos) return false;
  const std::string rest = name.substr(base.size());
  if (rest == "backup" || rest == "backup.journal") return true;
  for (const char* why : {"damaged-", "stale-", "replayed-"})
    if (rest.find(why) != std::string::npos) return true;
  return false;
}

}  // namespace

Json list_kept_storage_files(const Platform& p) {
  const std::lock_guard<std::mutex> lock(snapshot_mutex());
  const auto folder = desktop_storage_snapshot_path(p).parent_path();
  std::vector<std::pair<std::int64_t, Json>> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    struct stat info {};
    if (!is_kept_name(name) || ::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const std::int64_t modified =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    found.emplace_back(
        modified, Json{{"name", name}, {"size", static_cast<std::uint64_t>(info.st_size)}, {"modifiedAt", modified}});
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  Json out = Json::array();
  for (auto& [modified, entry] : found) out.push_back(std::move(entry));
  return out;
}

Bytes read_kept_storage_file(const Platform& p, const std::string& name) {
  if (!is_kept_name(name)) throw CommandError("„" + name + "“ ist keine beiseitegelegte Datei des ZANTOR-Datenstands.");
  const std::lock_guard<std::mutex> lock(snapshot_mutex());
  const auto file = desktop_storage_snapshot_path(p).parent_path() / name;
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw CommandError("Die beiseitegelegte Datei „" + name + "“ ist nicht mehr vorhanden.");
  }
  try {
    const std::string text = read_file_text(file);
    return Bytes(text.begin(), text.end());
  } catch (const std::system_error& e) {
    throw CommandError("Die beiseitegelegte Datei „" + name +
                       "“ konnte nicht gelesen werden: " + system_text(e.code()));
  }
}

}  // namespace zantor
