// Moving an indexed file into a receipt state folder, and opening an inbox folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "commands/handlers.h"
#include "storage/file_index.h"
#include "storage/receipt_folders.h"
#include "storage/safe_names.h"
#include "storage/store_paths.h"

namespace zantor {
namespace {

// Same file: one entry reached twice (same device and inode).
bool same_entry(const StoreEntry& a, const StoreEntry& b) {
  struct stat first {};
  struct stat second {};
  if (::fstatat(a.folder.get(), a.name.c_str(), &first, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fstatat(b.folder.get(), b.name.c_str(), &second, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string system_text_of(int error) { return system_text(std::error_code(error, std::generic_category())); }

}  // namespace

Json move_local_vault_file(const Platform& p, const OptText& rootPath, const OptContext& receiptContext,
                           const std::string& id, const std::string& destination) {
  require_plain_file_id(id);
  const fs::path root = resolve_vault_root(p, rootPath);
  prepare_vault_folders(p, root);
  FileIndex index = read_file_index(root);
  auto entry =
      std::find_if(index.entries.begin(), index.entries.end(), [&](const LocalVaultFile& e) { return e.id == id; });
  if (entry == index.entries.end()) throw CommandError("Datei wurde im ZANTOR-Dateiindex nicht gefunden.");

  const char* state = nullptr;
  if (destination == "processed") state = kProcessedState;
  if (destination == "error") state = kErrorState;
  if (!state) throw CommandError("Unbekannter Zielordner.");
  const std::string targetFolderRel = receipt_state_rel_folder(receiptContext, state);
  const fs::path targetFolder = root / targetFolderRel;
  const std::string targetName =
      name_free_of_other_entries(index, id, targetFolderRel, id + "-" + safe_file_name(entry->file_name));
  const fs::path target = targetFolder / targetName;
  if (!lies_inside_store(root, target, /*lastAsIs=*/true)) {
    throw CommandError("Zieldatei liegt nicht im ZANTOR-Datenordner.");
  }
  std::error_code ec;
  const auto sourceRel = plain_relative_path(entry->rel_path);
  const fs::path source = sourceRel ? root / *sourceRel : fs::path();
  if (!sourceRel || !fs::exists(source, ec)) {
    throw CommandError("Zu verschiebende Datei wurde nicht gefunden.");
  }
  if (!lies_inside_store(root, source, /*lastAsIs=*/true)) {
    throw CommandError("Zu verschiebende Datei liegt nicht im ZANTOR-Datenordner.");
  }

  // Both ends reached again from the root without following links, so a folder swapped
  // for a link since the checks above is refused rather than moved through.
  StoreEntry from, to;
  try {
    from = open_store_entry(root, *sourceRel, /*createFolders=*/false);
  } catch (const std::system_error& e) {
    throw CommandError("Beleg-Datei konnte nicht verschoben werden: " + system_text(e.code()));
  }
  try {
    // The target's folders are made here, from the root and never through a link.
    to = open_store_entry(root, fs::path(targetFolderRel) / targetName, /*createFolders=*/true);
  } catch (const std::system_error& e) {
    throw CommandError("Zielordner konnte nicht vorbereitet werden: " + system_text(e.code()));
  }
  const bool renamed = !same_entry(from, to);
  if (renamed) {
    struct stat existing {};
    if (::fstatat(to.folder.get(), to.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(existing.st_mode)) {
      throw CommandError("Vorhandene Zieldatei konnte nicht ersetzt werden: " + system_text_of(EISDIR));
    }
    // The rename replaces a file of the target's name in one step.
    if (::renameat(from.folder.get(), from.name.c_str(), to.folder.get(), to.name.c_str()) != 0) {
      throw CommandError("Beleg-Datei konnte nicht verschoben werden: " + system_text_of(errno));
    }
    sync_folder_at(to.folder.get());
    sync_folder_at(from.folder.get());
  }
  // Entries of other ids naming the same place (the same inbox file claimed again in a second
  // window, or before a restart) follow the file, so none is left naming a place now empty.
  std::vector<std::string> followers;
  if (renamed) {
    for (const auto& other : index.entries) {
      if (other.id != id && other.rel_path == entry->rel_path) followers.push_back(other.id);
    }
  }
  entry->rel_path = path_to_string(fs::path(targetFolderRel + "/" + targetName));
  entry->absolute_path = path_to_string(target);
  const LocalVaultFile moved = *entry;
  try {
    record_index_entry(root, index, moved, IndexChange::Moved);
  } catch (const CommandError&) {
    // The index still names the old place (a full disk, say): the file goes back there, so its
    // entry keeps finding it.
    if (renamed && ::renameat(to.folder.get(), to.name.c_str(), from.folder.get(), from.name.c_str()) == 0) {
      sync_folder_at(from.folder.get());
      sync_folder_at(to.folder.get());
    }
    throw;
  }
  for (const auto& followerId : followers) {
    auto follower = std::find_if(index.entries.begin(), index.entries.end(),
                                 [&](const LocalVaultFile& e) { return e.id == followerId; });
    if (follower == index.entries.end()) continue;
    LocalVaultFile followed = *follower;
    followed.rel_path = moved.rel_path;
    followed.absolute_path = moved.absolute_path;
    try {
      record_index_entry(root, index, followed, IndexChange::Moved);
    } catch (const CommandError&) {
      // The move itself is recorded; the entry keeps its old place, as before the move.
    }
  }
  return to_json(moved);
}

Json open_receipt_inbox_folder(const Platform& p, const OptText& rootPath, const OptContext& receiptContext) {
  const fs::path root = resolve_vault_root(p, rootPath);
  prepare_vault_folders(p, root);
  // Absolute, so a store folder given as a relative name ("-x") never reaches the tool as an option.
  std::error_code ec;
  const fs::path folder = prepare_receipt_inbox(root, receiptContext);
  const fs::path absolute = fs::absolute(folder, ec);
  if (ec) throw CommandError("Beleg-Eingangsordner konnte nicht vorbereitet werden: " + system_text(ec));
  const std::string inbox = path_to_string(absolute);
  if (!p.opener) throw CommandError("System-Oeffnen fehlgeschlagen: kein Öffnen-Programm verfügbar");
  const ToolRun run = p.opener->open(inbox);
  if (!run.started) throw CommandError("System-Oeffnen fehlgeschlagen: " + run.error);
  if (run.exitStatus != 0) throw CommandError("System-Oeffnen wurde vom Betriebssystem abgelehnt.");
  return inbox;
}

}  // namespace zantor
