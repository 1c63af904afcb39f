/*
 * Keeps one process-wide record of the current snapshot, refilled by remember_written and compared
 * by known_good with the snapshot and journal on disk.
 */
#include "storage/known_snapshot.h"

namespace zantor {

std::mutex& snapshot_mutex() {
  static std::mutex mutex;
  return mutex;
}

KnownFile known;

void forget_known() { known = {}; }

void remember_written(const std::filesystem::path& path, DesktopStorageSnapshot&& snapshot) {
  known.path = path;
  known.identity = FileIdentity::of(path);
  known.installationId = snapshot.installationId;
  known.updatedAt = snapshot.updatedAt;
  known.generation = snapshot.generation;
  known.previous = snapshot.previous;
  // Both serials start equal: with 7 here, replay expects the first journal record to carry 8.
  known.baseSerial = snapshot.serial;
  known.serial = snapshot.serial;
  known.journalFormat = 2;
  known.journal.reset();
  known.compactRetrySerial = 0;
  // The marks are offsets into the old values and would misplace splices in the new ones.
  known.unitMarks.clear();
  known.values = std::move(snapshot.values);
}

void remember_written(const std::filesystem::path& path, const DesktopStorageSnapshot& snapshot) {
  // The temporary copy selects the moving overload, so the caller's snapshot keeps its values.
  remember_written(path, DesktopStorageSnapshot(snapshot));
}

bool known_good(const std::filesystem::path& path, std::string& installationId) {
  if (known.path != path || !known.identity || FileIdentity::of(path) != known.identity) return false;
  if (FileIdentity::of(desktop_storage_journal_path(path)) != known.journal) return false;
  installationId = known.installationId;
  return true;
}

}  // namespace zantor
