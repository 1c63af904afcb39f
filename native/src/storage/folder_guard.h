#pragma once
// The folders a run writes into stay the ones it found: a folder, or the folder holding it, that
// named one folder when first seen and names another or none later (a drive or network home that
// was disconnected, its empty mount point left behind) is never made anew or written into.
#include <filesystem>

namespace zantor {

// Notes folder and its parent (device and inode) when first seen; throws CommandError ("Der
// Datenordner … ist nicht mehr erreichbar …") when the parent is gone or names another folder,
// or the folder lies on another drive than then. A folder gone from an unchanged parent may be
// made again there.
void require_same_folder(const std::filesystem::path& folder);

}  // namespace zantor
