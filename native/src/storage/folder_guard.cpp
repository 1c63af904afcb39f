#include "storage/folder_guard.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "commands/command_types.h"
#include "storage/safe_names.h"

namespace zantor {
namespace {

using Identity = std::pair<dev_t, ino_t>;

std::mutex guardMutex;
std::map<std::string, Identity> seen;

[[noreturn]] void unreachable(const std::filesystem::path& folder) {
  throw CommandError("Der Datenordner „" + path_to_string(folder) +
                     "“ ist nicht mehr erreichbar: Das Laufwerk oder der Netzwerkordner, auf dem er liegt, ist "
                     "nicht mehr verbunden. Bitte verbinden Sie es wieder; bis dahin wird dort nichts angelegt "
                     "oder gespeichert.");
}

// False when the folder named another one when first seen (for the folder itself: one on
// another drive; it may have been replaced by a copy), or is gone and must not be.
bool same(const std::filesystem::path& folder, bool itself) {
  const std::string key = folder.lexically_normal().native();
  struct stat info {};
  const bool present = ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  const auto at = seen.find(key);
  if (at == seen.end()) {
    if (present) seen.emplace(key, Identity{info.st_dev, info.st_ino});
    return true;
  }
  if (!present) {
    if (!itself) return false;
    seen.erase(at);
    return true;
  }
  if (itself) return at->second.first == info.st_dev;
  return at->second == Identity{info.st_dev, info.st_ino};
}

}  // namespace

void require_same_folder(const std::filesystem::path& folder) {
  const std::lock_guard<std::mutex> lock(guardMutex);
  const auto normal = folder.lexically_normal();
  const auto parent = normal.has_filename() ? normal.parent_path() : normal.parent_path().parent_path();
  if (!parent.empty() && !same(parent, false)) unreachable(folder);
  if (!same(normal, true)) unreachable(folder);
}

}  // namespace zantor
