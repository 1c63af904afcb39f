// Saving, listing and reading stored files.
#include <fcntl.h>
#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <system_error>

#include "commands/handlers.h"
#include "storage/disk_io.h"
#include "storage/file_identity.h"
#include "storage/file_index.h"
#include "storage/fingerprint.h"
#include "storage/receipt_folders.h"
#include "storage/safe_names.h"
#include "storage/store_paths.h"

namespace zantor {
namespace {

std::string folder_for_kind(const std::string& kind, const OptContext& receiptContext) {
  if (kind == "logo") return "logos";
  if (kind == "export") return "exporte";
  if (kind == "receipt") return receipt_state_rel_folder(receiptContext, kProcessedState);
  if (kind == "statement") return "kontoauszuege";
  return "office";
}

// The index the last save wrote, kept while its files (index and journal) are unchanged: a save
// then neither reads nor parses the whole index again. Saves run one after another (the
// dispatcher's storage thread); the lock guards against any other caller.
struct IndexFiles {
  std::optional<FileIdentity> index, journal;
  static IndexFiles of(const fs::path& root) {
    return {FileIdentity::of(root / kIndexFileName), FileIdentity::of(root / kIndexJournalFileName)};
  }
  bool operator==(const IndexFiles&) const = default;
};
struct CachedIndex {
  fs::path root;
  std::optional<IndexFiles> files;
  FileIndex index;
};
std::mutex cacheMutex;
CachedIndex cached;

// The index of root, read from disk only when it is not the cached one; cacheMutex held.
const FileIndex& current_index(const fs::path& root) {
  if (!cached.files || cached.root != root || IndexFiles::of(root) != *cached.files) {
    cached = {root, std::nullopt, read_file_index(root)};
  }
  return cached.index;
}

// Records the stored entry in the index read by current_index; cacheMutex held.
void record_stored_entry(const fs::path& root, const LocalVaultFile& entry) {
  current_index(root);
  try {
    record_index_entry(root, cached.index, entry, IndexChange::Stored);
  } catch (...) {
    cached.files.reset();
    throw;
  }
  cached.files = IndexFiles::of(root);
}

}  // namespace

Json save_local_vault_file(const Platform& p, const OptText& rootPath, const OptContext& receiptContext,
                           const std::string& id, const std::string& kind, const std::string& fileName,
                           const std::string& mimeType, const std::string& createdAt, const Bytes& bytes) {
  require_plain_file_id(id);
  require_utf8_file_name(fileName);
  const fs::path root = resolve_vault_root(p, rootPath);
  prepare_vault_folders(p, root);
  const std::lock_guard<std::mutex> lock(cacheMutex);
  // "a" + "b-c.pdf" and "a-b" + "c.pdf" give one name: the later file never takes the earlier's.
  const std::string folder = folder_for_kind(kind, receiptContext);
  const std::string relPath =
      folder + "/" + name_free_of_other_entries(current_index(root), id, folder, id + "-" + safe_file_name(fileName));
  const fs::path target = root / relPath;
  if (!lies_inside_store(root, target, /*lastAsIs=*/true)) {
    throw CommandError("Zieldatei liegt nicht im ZANTOR-Datenordner.");
  }
  // Folders made and reached from the root without following links: a folder swapped for a
  // link since the check above fails here instead of writing (or making a folder) outside.
  StoreEntry place;
  try {
    place = open_store_entry(root, relPath, /*createFolders=*/true);
  } catch (const std::system_error& e) {
    throw CommandError("Dateiordner konnte nicht angelegt werden: " + system_text(e.code()));
  }
  try {
    replace_file_at(place.folder.get(), place.name,
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const std::system_error& e) {
    throw CommandError("Datei konnte nicht gespeichert werden: " + system_text(e.code()));
  }
  LocalVaultFile entry;
  entry.id = id;
  entry.kind = kind;
  entry.file_name = fileName;
  entry.mime_type = mimeType;
  entry.size = bytes.size();
  entry.created_at = createdAt;
  entry.rel_path = relPath;
  entry.absolute_path = path_to_string(target);
  entry.fingerprint = fingerprint_of(bytes);
  record_stored_entry(root, entry);
  return to_json(entry);
}

Json list_local_vault_files(const Platform& p, const OptText& rootPath) {
  const fs::path root = resolve_vault_root(p, rootPath);
  const FileIndex index = read_file_index(root);
  Json out = Json::array();
  for (const auto& stored : index.entries) {
    // An entry whose path leaves the store is not the store's file.
    const auto rel = plain_relative_path(stored.rel_path);
    if (!rel) continue;
    const fs::path path = root / *rel;
    try {
      const StoreEntry place = open_store_entry(root, *rel, /*createFolders=*/false);
      struct stat info {};
      if (::fstatat(place.folder.get(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    } catch (const std::system_error&) {
      continue;
    }
    LocalVaultFile entry = stored;
    entry.absolute_path = path_to_string(path);
    out.push_back(to_json(entry));
  }
  return out;
}

Bytes read_local_binary_file(const Platform& p, const OptText& rootPath, const std::string& path) {
  const fs::path root = resolve_vault_root(p, rootPath);
  std::error_code ec;
  const fs::path file(path);
  if (path.empty() || path.find('\0') != std::string::npos || !fs::is_regular_file(file, ec) ||
      !lies_inside_store(root, file, /*lastAsIs=*/false)) {
    throw CommandError("Lokale Datei wurde nicht gefunden.");
  }
  try {
    const StoreEntry place = open_store_entry(root, file, /*createFolders=*/false);
    const Descriptor fd = open_regular_file_at(place.folder.get(), place.name);
    return read_descriptor_bytes(fd.get());
  } catch (const std::system_error& e) {
    throw CommandError("Lokale Datei konnte nicht gelesen werden: " + system_text(e.code()));
  }
}

}  // namespace zantor
