// The storage commands of the snapshot: the load (with the read made ahead), the saves, the
// journal's folding into a new snapshot and the kept files.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "commands/handlers.h"
#include "storage/clock.h"
#include "storage/disk_io.h"
#include "storage/file_identity.h"
#include "storage/folder_guard.h"
#include "storage/journal.h"
#include "storage/known_snapshot.h"
#include "storage/load_answer.h"
#include "storage/safe_names.h"
#include "storage/snapshot.h"
#include "storage/snapshot_changes.h"
#include "storage/snapshot_files.h"
#include "storage/store_paths.h"
#include "storage/utf8.h"

namespace zantor {
namespace {

// A save whose journal would grow beyond this writes the whole snapshot instead.
constexpr std::size_t kJournalCompactBytes = 4u << 20;
// And one that would hold more records than this: a start replays at most this many.
constexpr std::uint64_t kJournalCompactRecords = 500;
// After a compaction that did not fit, the saves that go to the journal before the next try.
constexpr std::uint64_t kCompactRetryRecords = 32;

}  // namespace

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

// A snapshot read intact with the journal it replayed becomes the known state: saves go on
// appending to that journal.
void adopt_read(const std::filesystem::path& path, DesktopStorageSnapshot&& snapshot, std::size_t replayed,
                int format) {
  remember_written(path, std::move(snapshot));
  known.journal = FileIdentity::of(desktop_storage_journal_path(path));
  known.baseSerial = known.serial - replayed;
  if (format == 1) known.journalFormat = 1;
}

void adopt_read(const std::filesystem::path& path, SnapshotRead&& read) {
  adopt_read(path, std::move(*read.snapshot), read.journalRecords, read.journalFormat);
}

// Changes put onto a read: as a journal record over a snapshot read intact with a generation
// (the snapshot, its backup and the backup's journal stay as they are, so a part damaged in the
// snapshot can still be taken back from the backup), else as a new snapshot. The read then holds
// the changed values.
void put_on_read(const std::filesystem::path& path, SnapshotRead& read, const Changes& changes) {
  if (changes.empty()) return;
  if (read.snapshot && !read.fromBackup && !read.snapshot->generation.empty() && read.journalFormat != 1 &&
      entry_exists(path)) {
    adopt_read(path, DesktopStorageSnapshot(*read.snapshot), read.journalRecords, read.journalFormat);
    apply_changes(known.values, changes, &known.unitMarks);
    std::string record;
    try {
      record = serialise_changes(journalled_changes(changes, known.values), known.serial + 1);
    } catch (...) {
      forget_known();
      throw;
    }
    try {
      append_journal(path, record);
    } catch (...) {
      forget_known();
      throw;
    }
    ++known.serial;
    apply_changes(read.snapshot->values, changes);
    ++read.snapshot->serial;
    ++read.journalRecords;
    read.journalFormat = 2;
    return;
  }
  DesktopStorageSnapshot snapshot = read.snapshot ? *read.snapshot : fresh_snapshot();
  apply_changes(snapshot.values, changes);
  snapshot.updatedAt = std::to_string(unix_millis_now());
  ++snapshot.serial;
  write_desktop_storage_snapshot(path, snapshot);
  read = read_desktop_storage_snapshot(path);
}

// The changes the start makes before the page loads, asked of the snapshot at the storage's
// first read of it.
struct StartChanges {
  std::filesystem::path path;
  std::function<Changes(const SnapshotRead&)> of;
};
std::optional<StartChanges> startChanges;

void take_start_changes(const std::filesystem::path& path, SnapshotRead& read) {
  if (!startChanges || startChanges->path != path) return;
  const auto of = std::move(startChanges->of);
  startChanges.reset();
  try {
    put_on_read(path, read, of(read));
  } catch (const std::exception& e) {
    // The files are as they were; the next start asks again.
    std::cerr << "ZANTOR: Änderungen beim Start nicht gespeichert: " << e.what() << std::endl;
  }
}

SnapshotRead read_at_start(const std::filesystem::path& path) {
  SnapshotRead read = read_desktop_storage_snapshot(path);
  take_start_changes(path, read);
  return read;
}

// The read of the load: the one made ahead while its files are unchanged, else a new one.
SnapshotRead take_read(const std::filesystem::path& path, Bytes& answer) {
  std::optional<ReadAhead> ahead = std::move(readAhead);
  readAhead.reset();
  if (ahead && ahead->path == path && ahead->files == ReadFiles::of(path)) {
    answer = std::move(ahead->answer);
    // Changes asked after the read ahead: the answer is made again from the changed read.
    if (startChanges) {
      take_start_changes(path, ahead->read);
      answer.clear();
    }
    return std::move(ahead->read);
  }
  answer.clear();
  return read_at_start(path);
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
  require_same_folder(path.parent_path());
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
  const bool emptyRead = changed;
  bool pageUsed = false;
  Changes fromPage;
  for (const auto& [key, value] : legacyValues) {
    const auto at = snapshot.values.find(key);
    if (at == snapshot.values.end()) {
      fromPage.set.emplace_back(key, value);
    } else if (pageWins && at->second != value) {
      fromPage.set.emplace_back(key, value);
      pageUsed = true;
    }
  }
  if (!fromPage.empty()) changed = true;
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
  // Values only the page holds, over a snapshot read intact, go to its journal: the snapshot and
  // its backup stay as they are.
  if (changed && !emptyRead && !pageNewer && !read.fromBackup && notice.empty() && !snapshot.generation.empty() &&
      read.journalFormat != 1 && entry_exists(path)) {
    read.snapshot = std::move(snapshot);
    put_on_read(path, read, fromPage);
    return {std::move(*read.snapshot), notice};
  }
  for (auto& [key, value] : fromPage.set) snapshot.values[key] = std::move(value);
  if (pageSerial && *pageSerial > snapshot.serial) snapshot.serial = *pageSerial;
  if (!changed && !read.fromBackup && notice.empty() && entry_exists(path)) {
    const std::uint64_t replayed = read.journalRecords;
    const int format = read.journalFormat;
    // The answer is the one made ahead, if any: then the values go to the known state uncopied.
    const bool answered = asRead && !aheadAnswer.empty();
    adopt_read(path, answered ? std::move(snapshot) : DesktopStorageSnapshot(snapshot), replayed, format);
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

// Room on the snapshot's drive for a new snapshot about as large as the known one with its
// journal; a compaction without it would only fill the drive and fail.
bool room_to_compact(const std::filesystem::path& path) {
  struct statvfs info {};
  if (::statvfs(path.parent_path().c_str(), &info) != 0) return true;
  const std::uint64_t needed = static_cast<std::uint64_t>(known.identity ? known.identity->size : 0) +
                               static_cast<std::uint64_t>(known.journal ? known.journal->size : 0) + (64u << 10);
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize >= needed;
}

// Folds a journal grown too long into a new snapshot. Its records are on disk already: one that
// does not fit is skipped (its temporary file gone) and tried again some saves later.
void compact_when_due(const std::filesystem::path& path) {
  const std::size_t journalSize = known.journal ? static_cast<std::size_t>(known.journal->size) : 0;
  if (journalSize <= kJournalCompactBytes && known.serial - known.baseSerial < kJournalCompactRecords) return;
  if (known.serial < known.compactRetrySerial) return;
  try {
    if (room_to_compact(path) && compact_known(path)) return;
  } catch (const CommandError&) {
    // The snapshot, its journal and the known values are as they were.
  }
  known.compactRetrySerial = known.serial + kCompactRetryRecords;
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
  require_same_folder(path.parent_path());
  ReadAhead ahead{path, ReadFiles::of(path), {}, {}};
  ahead.read = read_desktop_storage_snapshot(path);
  if (startChanges) {
    take_start_changes(path, ahead.read);
    ahead.files = ReadFiles::of(path);
  }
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
  const auto path = desktop_storage_snapshot_path(p);
  require_same_folder(path.parent_path());
  std::string installationId;
  if (known_good(path, installationId) && !room_to_compact(path)) return false;
  return compact_known(path);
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
  require_same_folder(path.parent_path());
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
  std::optional<std::uint64_t> base;
  try {
    changes = parse_changes(json);
    // The serial of the state the page took the changes from: a native state that is not the
    // one asks for all values instead of taking changes made to another.
    if (const auto at = json.find("base"); at != json.end()) {
      if (!at->is_number_unsigned()) throw std::invalid_argument("„base“ ist kein Speicherstand");
      base = at->get<std::uint64_t>();
    }
  } catch (const std::invalid_argument& e) {
    throw CommandError(std::string("Die Änderungen am ZANTOR-Datenstand sind ungültig: ") + e.what());
  }
  const std::lock_guard<std::mutex> lock(snapshot_mutex());
  const auto path = desktop_storage_snapshot_path(p);
  require_same_folder(path.parent_path());
  std::string installationId;
  std::string notice;
  const auto invalid = [](const std::invalid_argument& e) {
    return CommandError(std::string("Die Änderungen passen nicht zum ZANTOR-Datenstand: ") + e.what());
  };
  const auto needs_all = [] {
    Json answer = Json::object();
    answer["needsAll"] = true;
    return answer;
  };
  const auto appendable = [&] {
    return known_good(path, installationId) && !known.generation.empty() && known.journalFormat == 2;
  };
  // No known state: the files as they are, taken as the known state when they read intact.
  std::optional<SnapshotRead> read;
  if (!known_good(path, installationId)) {
    read = read_desktop_storage_snapshot(path);
    if (base && (!read->snapshot || read->snapshot->serial != *base)) return needs_all();
    notice = set_aside_damaged_snapshot(path, *read);
    if (notice.empty() && read->snapshot && !read->fromBackup && entry_exists(path)) {
      adopt_read(path, std::move(*read));
      read.reset();
    }
  }
  if (!read && base && *base != known.serial) return needs_all();
  if (!read && appendable()) {
    if (changes.empty()) return save_head(notice);
    // Checked against the values first: a record that does not fit is never written.
    Undo undo;
    try {
      apply_changes(known.values, changes, &known.unitMarks, &undo);
    } catch (const std::invalid_argument& e) {
      throw invalid(e);
    }
    std::string record;
    try {
      record = serialise_changes(journalled_changes(changes, known.values), known.serial + 1);
    } catch (const std::invalid_argument& e) {
      undo_changes(known.values, undo, &known.unitMarks);
      throw invalid(e);
    }
    try {
      append_journal(path, record);
    } catch (...) {
      // The journal is as it was: so are the values, and the page sends these changes again.
      if (known.path == path) undo_changes(known.values, undo, &known.unitMarks);
      throw;
    }
    ++known.serial;
    compact_when_due(path);
    return save_head(notice);
  }
  // A state that is not appended to (or none): the whole snapshot with the changes.
  DesktopStorageSnapshot snapshot;
  if (!read) {
    snapshot.values = std::move(known.values);
    snapshot.generation = known.generation;
    snapshot.previous = known.previous;
    snapshot.serial = known.serial;
  } else if (read->snapshot) {
    installationId = read->snapshot->installationId;
    snapshot.values = std::move(read->snapshot->values);
    snapshot.generation = read->snapshot->generation;
    snapshot.previous = read->snapshot->previous;
    snapshot.serial = read->snapshot->serial;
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
// was set aside or kept.
bool is_kept_name(const std::string& name) {
  const std::string base = "desktop-storage-v1.json.";
  // A NUL would cut the name the system opens to the live files' names.
  if (name.rfind(base, 0) != 0 || name.find_first_of(std::string("/\0", 2)) != std::string::npos) return false;
  const std::string rest = name.substr(base.size());
  if (rest == "backup" || rest == "backup.journal") return true;
  for (const char* why : {"damaged-", "stale-", "replayed-", "newer-"})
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

void set_desktop_storage_start_changes(const std::filesystem::path& path,
                                       std::function<Changes(const SnapshotRead&)> changes) {
  const std::lock_guard<std::mutex> lock(snapshot_mutex());
  startChanges = StartChanges{path, std::move(changes)};
}

void put_desktop_storage_start_changes(const std::filesystem::path& path,
                                       const std::function<Changes(const SnapshotRead&)>& changes) {
  const std::lock_guard<std::mutex> lock(snapshot_mutex());
  require_same_folder(path.parent_path());
  SnapshotRead read = read_desktop_storage_snapshot(path);
  put_on_read(path, read, changes(read));
}

}  // namespace zantor
