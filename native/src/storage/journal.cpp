#include "storage/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <system_error>

#include "storage/clock.h"
#include "storage/disk_io.h"
#include "storage/fingerprint.h"
#include "storage/folder_guard.h"
#include "storage/known_snapshot.h"
#include "storage/safe_names.h"
#include "storage/snapshot_changes.h"
#include "storage/snapshot_files.h"
#include "storage/store_paths.h"
#include "storage/snapshot_format.h"
#include "storage/strict_json.h"

namespace zantor {
namespace {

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

}  // namespace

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
    // Every version replays a record: a value made from another goes whole (journalled_changes).
    if (!splice.from.empty())
      throw std::logic_error("Ein neuer Wert aus einem anderen gehört ganz in das Änderungsprotokoll.");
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

namespace {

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

}  // namespace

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

bool continues(const JournalHeader& header, const DesktopStorageSnapshot& state) {
  if (header.format == 1) return state.generation.empty() && header.base == state.updatedAt;
  return !header.generation.empty() && header.generation == state.generation && header.serial == state.serial;
}

JournalReplay replay_journal_file(const std::filesystem::path& journal, DesktopStorageSnapshot& state,
                                  const std::function<bool(const JournalHeader&)>& accept) {
  JournalReplay out;
  if (!entry_exists(journal)) return out;
  std::string text;
  try {
    text = read_file_text(journal);
  } catch (const std::system_error& e) {
    refuse_unreadable(journal, e.code());
    out.end = JournalEnd::damaged;
    return out;
  }
  // An empty journal: created, its first line not yet written.
  out.end = JournalEnd::complete;
  if (text.empty()) return out;
  std::size_t start = text.find('\n');
  if (start == std::string::npos) {
    // The first write (header and record) stopped before the header's end of line; anything
    // else in its place is damage.
    constexpr std::string_view opening = "{\"journal\":";
    const bool header = text.starts_with(opening) || opening.starts_with(text);
    out.end = header ? JournalEnd::torn : JournalEnd::damaged;
    return out;
  }
  if (!(out.header = parse_journal_header(std::string_view(text).substr(0, start)))) {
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
      out.end = JournalEnd::torn;  // the last record was cut off while it was written
      out.tornAt = start;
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

void append_journal(const std::filesystem::path& path, const std::string& record) {
  require_same_folder(path.parent_path());
  const auto journal = desktop_storage_journal_path(path);
  const bool fresh = !known.journal;
  const int fd =
      ::open(journal.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (fresh ? O_CREAT | O_EXCL : 0), 0600);
  if (fd < 0) {
    // Nothing was written: the known state stays as it was (a journal gone or replaced since no
    // longer matches it).
    const std::error_code ec(errno, std::generic_category());
    throw CommandError("Änderungsprotokoll des ZANTOR-Datenstands konnte nicht geöffnet werden: " + fault_text(ec));
  }
  // A journal left empty (made, its first line never written) takes the header as a new one does.
  const bool first = fresh || known.journal->size == 0;
  if (first) {
    try {
      write_new_file(desktop_storage_journal_started_path(path), known.generation, 0600);
    } catch (const std::system_error&) {
      // Without it a journal lost later goes unnoticed; the save itself goes on.
    }
  }
  const off_t before = fresh ? 0 : known.journal->size;
  bool cut = true;
  try {
    append_record(fd, first ? journal_header() + record : record, before, &cut);
  } catch (const std::system_error& e) {
    ::close(fd);
    if (first) {
      // No record of this snapshot is on disk: nothing to miss at the next start.
      ::unlink(journal.c_str());
      ::unlink(desktop_storage_journal_started_path(path).c_str());
    }
    // The journal as it was before: the next save appends its records again. One whose torn
    // record could not be cut off is known no more.
    if (cut || (first && !entry_exists(journal)))
      known.journal = FileIdentity::of(journal);
    else
      forget_known();
    throw CommandError("Änderungen konnten nicht in den ZANTOR-Datenstand geschrieben werden: " + fault_text(e.code()));
  }
  ::close(fd);
  if (fresh) sync_folder(path.parent_path());
  known.journal = FileIdentity::of(journal);
}

std::filesystem::path set_aside_torn_end(const std::filesystem::path& journal, std::size_t tornAt) {
  struct stat info {};
  if (::lstat(journal.c_str(), &info) != 0) throw std::system_error(errno, std::generic_category());
  if (!S_ISREG(info.st_mode)) throw std::system_error(std::make_error_code(std::errc::invalid_argument));
  const std::string text = read_file_text(journal);
  if (tornAt > text.size()) throw std::system_error(std::make_error_code(std::errc::invalid_argument));
  const auto to = unused_name(with_suffix(journal, (".torn-" + std::to_string(unix_millis_now())).c_str()));
  write_new_file(to, std::string_view(text).substr(tornAt), 0600);
  const Descriptor fd(::open(journal.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0 || ::ftruncate(fd.get(), static_cast<off_t>(tornAt)) != 0 || ::fsync(fd.get()) != 0)
    throw std::system_error(errno, std::generic_category());
  sync_folder(journal.parent_path());
  return to;
}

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

}  // namespace zantor
