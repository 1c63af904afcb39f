/*
 * Writes the storage snapshot to disk and keeps the copy it replaces, with that copy's journal, as
 * a backup beside it. A write gives the snapshot a new generation id, puts the whole text under a
 * temporary name and then renames files into place; a failed rename puts names and ids back.
 * Companion names come from the snapshot's path plus a suffix. Reading a copy tells a damaged
 * file, which gives an empty result, from one the user has no right to read, which throws.
 */
#include "storage/snapshot_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <stdexcept>
#include <system_error>

#include "storage/clock.h"
#include "storage/disk_io.h"
#include "storage/folder_guard.h"
#include "storage/safe_names.h"
#include "storage/snapshot_format.h"
#include "storage/store_paths.h"

namespace zantor {

// The suffix follows the whole file name, extension included: "a.json" with ".tmp" gives
// "a.json.tmp" in the same folder.
std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
  std::filesystem::path out = path;
  out += suffix;
  return out;
}

bool entry_exists(const std::filesystem::path& path) {
  // A link counts by itself: a dangling one is an entry that does not read, never a free name.
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// The number is put on the name first asked for, not on the last try: with "a" and "a-2" taken the
// result is "a-3".
std::filesystem::path unused_name(const std::filesystem::path& name) {
  std::filesystem::path out = name;
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(out, ec)); ++n) {
    out = with_suffix(name, ("-" + std::to_string(n)).c_str());
  }
  return out;
}

void refuse_unreadable(const std::filesystem::path& path, const std::error_code& ec) {
  if (ec != std::errc::permission_denied && ec != std::errc::operation_not_permitted) return;
  struct stat info {};
  const bool foreign = ::stat(path.c_str(), &info) == 0 && info.st_uid != ::geteuid();
  throw CommandError("Die Datei „" + path_to_string(path) + "“ des ZANTOR-Datenstands kann nicht gelesen werden: " +
                     (foreign ? "Sie gehört einem anderen Benutzer. " : "Ihr Benutzer darf sie nicht lesen. ") +
                     "Sie ist deshalb nicht als beschädigt behandelt und nicht verändert worden. Bitte geben Sie "
                     "Ihrem Benutzer die Datei und ihren Ordner zurück (Eigentümer und Leserechte) und starten Sie "
                     "ZANTOR dann neu.");
}

std::optional<DesktopStorageSnapshot> read_one(const std::filesystem::path& path) {
  try {
    return parse_desktop_storage_snapshot(read_file_text(path));
  } catch (const std::system_error& e) {
    refuse_unreadable(path, e.code());
    return std::nullopt;
  }
}

namespace {

// Frees a companion's name for a write: a file or link there is removed (the write replaces it),
// a folder that is not empty is moved aside as "<name>.damaged-<ms>", never deleted.
void free_companion_name(const std::filesystem::path& name) {
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(name, ec))) return;
  // An empty folder is removed here; false without an error means it is already gone. Only a
  // folder that could not be removed goes on to the rename.
  if (std::filesystem::remove(name, ec) || !ec) return;
  std::filesystem::rename(
      name, unused_name(with_suffix(name, (".damaged-" + std::to_string(unix_millis_now())).c_str())), ec);
}

std::string hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

std::string new_generation_id() {
  std::random_device device;
  // The first draw fills the upper 32 bits, the second the lower. The clock is mixed in because
  // the standard lets random_device be a plain generator that repeats its numbers.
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

std::filesystem::path desktop_storage_snapshot_path(const Platform& p) {
  try {
    if (!p.folders) throw std::runtime_error("keine Plattformordner");
    return p.folders->userDataDir() / "ZANTOR" / "desktop-storage-v1.json";
  } catch (const std::exception& e) {
    throw CommandError(std::string("Lokaler ZANTOR-Speicherort konnte nicht ermittelt werden: ") + e.what());
  }
}

std::filesystem::path desktop_storage_journal_path(const std::filesystem::path& snapshotPath) {
  return with_suffix(snapshotPath, ".journal");
}

std::filesystem::path desktop_storage_journal_started_path(const std::filesystem::path& snapshotPath) {
  return with_suffix(snapshotPath, ".journal-started");
}

// The same name desktop_storage_journal_path gives for the backup file, so a backup and its
// journal pair up by the snapshot's own rule.
std::filesystem::path desktop_storage_backup_journal_path(const std::filesystem::path& snapshotPath) {
  return with_suffix(snapshotPath, ".backup.journal");
}

void write_desktop_storage_snapshot(const std::filesystem::path& path, DesktopStorageSnapshot& snapshot) {
  const auto folder = path.parent_path();
  if (folder.empty()) throw CommandError("Nativer ZANTOR-Speicherort ist ungültig.");
  // Never made anew where the drive it was on is gone.
  require_same_folder(folder);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw CommandError("Nativer ZANTOR-Speicherort konnte nicht angelegt werden: " + fault_text(ec));
  require_same_folder(folder);  // notes the folders just made
  // The snapshot read (or kept) so far is the one this replaces.
  const std::string readGeneration = snapshot.generation;
  const std::string readPrevious = snapshot.previous;
  // Chains the files: when generation A was read, the new file says previous A under a fresh
  // generation. Both old ids are kept above because a failed write has to give them back to the
  // caller's object.
  snapshot.previous = snapshot.generation;
  snapshot.generation = new_generation_id();
  const auto restore_ids = [&] {
    snapshot.generation = readGeneration;
    snapshot.previous = readPrevious;
  };
  std::string text;
  try {
    // Done before a snapshot file is touched, so a text that cannot be written, such as ill-formed
    // UTF-8, leaves the stored files as they were.
    text = serialise_snapshot(snapshot);
  } catch (const std::invalid_argument& e) {
    restore_ids();
    throw CommandError(std::string("Nativer ZANTOR-Datenstand konnte nicht erstellt werden: ") + e.what());
  }
  const auto temp = with_suffix(path, ".tmp");
  const auto backup = with_suffix(path, ".backup");
  const auto journal = desktop_storage_journal_path(path);
  const auto backupJournal = desktop_storage_backup_journal_path(path);
  free_companion_name(temp);
  try {
    write_new_file(temp, text, 0600);
  } catch (const std::system_error& e) {
    restore_ids();
    throw CommandError("Nativer ZANTOR-Datenstand konnte nicht vorbereitet werden: " + fault_text(e.code()));
  }
  const auto fail = [&](const char* what, const std::error_code& error) {
    ::unlink(temp.c_str());
    restore_ids();
    return CommandError(std::string(what) + fault_text(error));
  };
  if (entry_exists(path)) {
    // The snapshot and its journal become the backup and its journal: together they give the
    // new snapshot again.
    free_companion_name(backupJournal);
    free_companion_name(backup);
    // The old backup's journal belongs to that backup alone and has no meaning beside the next
    // one.
    std::filesystem::remove(backupJournal, ec);
    std::filesystem::remove(backup, ec);
    std::filesystem::rename(path, backup, ec);
    if (ec) throw fail("Nativer ZANTOR-Datenstand konnte nicht gesichert werden: ", ec);
    // Asked before the journal moves: the undo further down has to know whether there is one to
    // bring back.
    const bool hadJournal = entry_exists(journal);
    if (hadJournal) {
      std::filesystem::rename(journal, backupJournal, ec);
      if (ec) {
        // A code of its own, so that the undo does not overwrite ec, which the message still
        // needs.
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
    // Comes before the journal is unlinked: the other way round, a stop in between could leave
    // neither the new snapshot nor the changes the journal held.
    sync_folder(folder);
    // The snapshot now holds what the journal added (every writer starts from a read that
    // replayed it, or set it aside).
    ::unlink(journal.c_str());
  }
  // Names the replaced snapshot's generation: no journal of the new one was started yet.
  ::unlink(desktop_storage_journal_started_path(path).c_str());
  // Replaces the rights as a whole, so group and others have none. The new file is in place by
  // now, so the snapshot keeps its new ids even when this throws.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ec);
  if (ec) throw CommandError("Nativer ZANTOR-Datenstand konnte nicht geschützt werden: " + system_text(ec));
}

std::string new_installation_id() {
  // The process id tells apart two processes that ask in the same millisecond. hex() writes no
  // leading zeros: process 4660 ends the id in "-1234".
  return "zantor-" + hex(unix_millis_now()) + "-" + hex(static_cast<std::uint32_t>(::getpid()));
}

}  // namespace zantor
