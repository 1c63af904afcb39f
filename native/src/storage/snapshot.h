#pragma once
// The storage snapshot "desktop-storage-v1.json" in the folder "ZANTOR" of the
// user's data folder, with its ".tmp" and ".backup" companions and its ".journal": the
// changes saved since the snapshot was written, one line per save, appended and flushed.
// Each snapshot has a generation id and counts the saves it holds (its serial); the journal's
// first line names the generation it continues and each record carries the next serial and a
// checksum, so a missing, foreign or damaged journal is noticed. Writing a snapshot keeps the
// journal it absorbed beside the backup ("<name>.backup.journal"): the backup and that journal
// together give the snapshot again should it be damaged.
// The code: snapshot_format (the file's text), snapshot_changes (what a save changes),
// journal, snapshot_files (names, writing), snapshot_recovery (reading, setting aside),
// load_answer (the load's bytes) and snapshot_commands (the commands of handlers.h).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "commands/command_types.h"
#include "platform/platform.h"
#include "storage/snapshot_changes.h"

namespace zantor {

struct DesktopStorageSnapshot {
  std::uint8_t version = 1;
  std::string installationId;
  std::string updatedAt;
  std::string generation;    // empty in snapshots of earlier versions
  std::string previous;      // the generation of the snapshot this one replaced
  std::uint64_t serial = 0;  // saves counted up to this state (a read adds its journal's records)
  TextMap values;
  bool unknownFields = false;  // the text held fields of a later version, which a write drops
};

Json to_json(const DesktopStorageSnapshot& snapshot);
std::optional<DesktopStorageSnapshot> parse_desktop_storage_snapshot(const std::string& text);

std::filesystem::path desktop_storage_snapshot_path(const Platform& p);

// What a read found. A copy that exists but does not parse is damaged; damaged copies are
// moved aside by the commands (set_aside_damaged_snapshot), never rotated into the backup
// and never deleted.
struct SnapshotRead {
  std::optional<DesktopStorageSnapshot> snapshot;
  bool fromBackup = false;  // the snapshot file is missing or damaged, the backup read
  bool snapshotDamaged = false;
  bool backupDamaged = false;
  std::size_t journalRecords = 0;     // saves replayed from the journal
  bool journalDamaged = false;        // a record did not read: replay stopped before it
  bool journalTorn = false;           // its last line was cut off by a stopped write: replay stopped before it
  std::size_t journalTornAt = 0;      // where that line starts
  bool journalStale = false;          // the journal continues another snapshot: not replayed
  bool journalMissing = false;        // records were appended to this snapshot, its journal is gone or empty
  bool backupJournalDamaged = false;  // the backup's journal did not read to its end or was foreign
  int journalFormat = 0;              // of the journal replayed: 1 of earlier versions, 2 with checksums
  bool restored = false;              // from the backup: its journal and the journal led up to the lost snapshot
  std::string backupUpdatedAt;        // of the backup read
  bool backupNewer = false;           // the backup counts more saves than the snapshot read (an older copy put back)
  std::uint64_t backupSerial = 0;     // the saves the backup counts, when it is newer
};

std::filesystem::path desktop_storage_journal_path(const std::filesystem::path& snapshotPath);

SnapshotRead read_desktop_storage_snapshot(const std::filesystem::path& path);

// Renames the damaged copies (and a damaged or stale journal) of a read to "<name>.damaged-<ms>" beside them and gives
// the German notice for the page; empty when nothing was damaged.
std::string set_aside_damaged_snapshot(const std::filesystem::path& path, const SnapshotRead& read);

// Written when the first record of a snapshot's journal is appended, holding the snapshot's
// generation: a journal gone or emptied afterwards is noticed.
std::filesystem::path desktop_storage_journal_started_path(const std::filesystem::path& snapshotPath);

// The journal kept beside the backup.
std::filesystem::path desktop_storage_backup_journal_path(const std::filesystem::path& snapshotPath);

// The state after a load: the next save counts from its serial (for tests).
std::uint64_t desktop_storage_known_serial();

// Writes the snapshot under a new generation id (the one it had becomes its "previous"); the
// snapshot it replaces and that one's journal become the backup and the backup's journal.
void write_desktop_storage_snapshot(const std::filesystem::path& path, DesktopStorageSnapshot& snapshot);

// Changes the start makes before the page loads (the provider settings): asked of the snapshot
// as the storage first reads it at this path, once, and put into its journal (a snapshot without
// a generation or none at all is written anew).
void set_desktop_storage_start_changes(const std::filesystem::path& path,
                                       std::function<Changes(const SnapshotRead&)> changes);
// The same at once: the snapshot read and the changes asked of it put.
void put_desktop_storage_start_changes(const std::filesystem::path& path,
                                       const std::function<Changes(const SnapshotRead&)>& changes);

std::string new_installation_id();

}  // namespace zantor
