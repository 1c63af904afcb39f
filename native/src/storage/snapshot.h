#pragma once
// The storage snapshot "desktop-storage-v1.json" in the folder "ZANTOR" of the
// user's data folder, with its ".tmp" and ".backup" companions and its ".journal": the
// changes saved since the snapshot was written, one line per save, appended and flushed.
// The journal's first line names the snapshot it continues (its updatedAt); reading the
// snapshot replays it, writing a snapshot retires it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/command_types.h"
#include "platform/platform.h"

namespace zantor {

struct DesktopStorageSnapshot {
  std::uint8_t version = 1;
  std::string installationId;
  std::string updatedAt;
  TextMap values;
};

Json to_json(const DesktopStorageSnapshot& snapshot);
std::optional<DesktopStorageSnapshot> parse_desktop_storage_snapshot(const std::string& text);

std::filesystem::path desktop_storage_snapshot_path(const Platform& p);

// What a read found. A copy that exists but does not parse is damaged; damaged copies are
// moved aside by the commands (set_aside_damaged_snapshot), never rotated into the backup
// and never deleted.
struct SnapshotRead {
  std::optional<DesktopStorageSnapshot> snapshot;
  bool fromBackup = false;     // the snapshot file is missing or damaged, the backup read
  bool snapshotDamaged = false;
  bool backupDamaged = false;
  std::size_t journalRecords = 0;  // saves replayed from the journal
  bool journalDamaged = false;     // a record did not read: replay stopped before it
  bool journalStale = false;       // the journal continues another snapshot: not replayed
};

std::filesystem::path desktop_storage_journal_path(const std::filesystem::path& snapshotPath);

SnapshotRead read_desktop_storage_snapshot(const std::filesystem::path& path);

// Renames the damaged copies (and a damaged or stale journal) of a read to "<name>.damaged-<ms>" beside them and gives the
// German notice for the page; empty when nothing was damaged.
std::string set_aside_damaged_snapshot(const std::filesystem::path& path, const SnapshotRead& read);

void write_desktop_storage_snapshot(const std::filesystem::path& path, const DesktopStorageSnapshot& snapshot);

std::string new_installation_id();

}  // namespace zantor
