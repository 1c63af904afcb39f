#pragma once
// The store root, its nine fixed folders and the path rules every store command shares.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_types.h"
#include "platform/platform.h"
#include "storage/disk_io.h"
#include "storage/safe_names.h"

namespace zantor {

namespace fs = std::filesystem;

inline constexpr std::array<std::string_view, 9> kStoreFolders = {
    "belege",  "belege/eingang", "belege/verarbeitet", "belege/fehler", "kontoauszuege", "office", "logos",
    "exporte", "backups"};

inline constexpr std::string_view kMarkerFileName = ".zantor-vault.json";
inline constexpr std::string_view kIndexFileName = ".zantor-files.json";
inline constexpr std::string_view kIndexJournalFileName = ".zantor-files.json.journal";

Json store_folder_list();

// rootPath trimmed, or "ZANTOR" in the application's data folder when it is
// absent or blank.
fs::path resolve_vault_root(const Platform& p, const std::optional<std::string>& rootPath);

// True when root is the default store folder in the application's data folder.
bool is_own_vault_root(const Platform& p, const fs::path& root);

// Creates the root and the nine folders (with parents); in the default store folder also
// clears the temporary files an earlier run left.
void prepare_vault_folders(const Platform& p, const fs::path& root);

// Refuses an id that could name anything but one file: empty, ".", "..", holding
// "/", "\" or NUL, or not UTF-8 (the index could not record it).
void require_plain_file_id(const std::string& id);

// Refuses a file name the index could not record (not UTF-8), before anything is written.
void require_utf8_file_name(const std::string& name);

// A stored relative path ("a/b/c") as a path, when it is relative and each part
// is a plain name (no "", "." or ".."); otherwise empty.
std::optional<fs::path> plain_relative_path(const std::string& relPath);

// The names of a path, without empty and "." parts.
std::vector<std::string> path_parts(const fs::path& path);

// True when base's parts are the leading parts of path's (as written, no links
// resolved; both lexically normalised first).
bool starts_with_parts(const fs::path& path, const fs::path& base);

// The parts of path after base's leading parts, joined by "/". Empty when base
// does not lead path.
std::optional<std::string> relative_text(const fs::path& path, const fs::path& base);

// True when path lies strictly inside root once both are made canonical where
// their parts exist (links resolved). When lastAsIs is set, path's last part is
// taken as a name in its canonical folder and not resolved (a link there is what
// gets replaced or removed, not its target).
bool lies_inside_store(const fs::path& root, const fs::path& path, bool lastAsIs);

// One entry of the store reached from the root folder without following any link below
// it: the open folder that holds it and its name there.
struct StoreEntry {
  Descriptor folder;
  std::string name;
};
// path: relative to root, or absolute and written as lying inside root (as given or once
// both are canonical). createFolders makes missing folders on the way. Throws
// std::system_error (ENOENT when path is not below root, ELOOP or ENOTDIR for a link).
StoreEntry open_store_entry(const fs::path& root, const fs::path& path, bool createFolders);
// The store folder rel (plain names) opened the same way.
Descriptor open_store_folder(const fs::path& root, const std::string& rel);

// The system text of an error code.
std::string system_text(const std::error_code& ec);

// The system text with what the user can do about it, for failed writes: "Kein Speicherplatz
// mehr frei. Bitte schaffen Sie auf dem Laufwerk Platz …".
std::string fault_text(const std::error_code& ec);

}  // namespace zantor
