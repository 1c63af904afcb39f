#pragma once
// What this process knows of the snapshot it last wrote or read intact: the storage commands
// take the lock and keep the values here between saves.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "storage/file_identity.h"
#include "storage/snapshot.h"

namespace zantor {

// The commands run off the window's thread; one at a time.
std::mutex& snapshot_mutex();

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
  std::optional<FileIdentity> journal;   // absent: no journal yet
  std::uint64_t compactRetrySerial = 0;  // after a compaction that did not fit: the serial to try again at
  // Of each long value spliced: (byte, UTF-16 unit) pairs about every 64 KiB, so a splice
  // finds its byte offset without walking the whole value.
  std::map<std::string, std::vector<std::pair<std::size_t, std::size_t>>> unitMarks;
};
extern KnownFile known;
void forget_known();
// The snapshot just written (or read intact) becomes the known one, with no journal yet.
void remember_written(const std::filesystem::path& path, DesktopStorageSnapshot&& snapshot);
void remember_written(const std::filesystem::path& path, const DesktopStorageSnapshot& snapshot);
// True (with the snapshot's installation id) while the snapshot and its journal are the files known.
bool known_good(const std::filesystem::path& path, std::string& installationId);

}  // namespace zantor
