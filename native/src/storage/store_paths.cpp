/*
 * Settles where the store lies, creates its folders, and turns paths and names from callers into
 * places inside it. A root goes through resolve_vault_root and then prepare_vault_folders, which
 * makes the store folders from one open root descriptor. Later accesses reduce a path to plain
 * parts below the root and open the folder from the root's descriptor, so a path that leaves the
 * store ends as ENOENT. Containment is judged part by part, never by raw text prefix. The error
 * texts at the end turn errno values into German messages, with or without advice for the user.
 */
#include "storage/store_paths.h"

#include <cerrno>
#include <system_error>
#include <vector>

#include "storage/folder_guard.h"
#include "storage/utf8.h"

namespace zantor {

// Keeps the order of kStoreFolders, the same list prepare_vault_folders creates from.
Json store_folder_list() {
  Json folders = Json::array();
  for (const auto folder : kStoreFolders) folders.push_back(std::string(folder));
  return folders;
}

// A missing path and one of nothing but white space both fall through to the platform's app data
// folder.
fs::path resolve_vault_root(const Platform& p, const std::optional<std::string>& rootPath) {
  if (rootPath) {
    const std::string trimmed = trim_unicode_space(*rootPath);
    // The system would take the path only up to a NUL: a folder above the one named.
    if (trimmed.find('\0') != std::string::npos)
      throw CommandError("Der Pfad des Datenordners enthält ein Nullzeichen und wird nicht verwendet.");
    if (!trimmed.empty()) return fs::path(trimmed);
  }
  try {
    // Thrown only to reach the catch below, so a missing folder provider and a failing
    // appDataDir() give the same kind of CommandError.
    if (!p.folders) throw std::runtime_error("keine Plattformordner");
    return p.folders->appDataDir() / "ZANTOR";
  } catch (const std::exception& e) {
    throw CommandError(std::string("Lokaler App-Datenordner konnte nicht ermittelt werden: ") + e.what());
  }
}

// Both sides are made canonical, so a root reached through a link or written with ".." still
// counts as the own one. weakly_canonical also accepts a folder that does not exist yet. Any
// failure answers false, which makes prepare_vault_folders treat the root as a chosen one: it
// demands the parent folder and deletes no temporary files.
bool is_own_vault_root(const Platform& p, const fs::path& root) {
  try {
    if (!p.folders) return false;
    std::error_code ec;
    const fs::path own = fs::weakly_canonical(p.folders->appDataDir() / "ZANTOR", ec);
    if (ec) return false;
    const fs::path given = fs::weakly_canonical(fs::absolute(root, ec), ec);
    return !ec && given == own;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

// A chosen store folder is made only below a folder that is there: a drive or network folder
// that is not connected must never get a new, empty store in its place.
void require_reachable_root(const fs::path& root) {
  fs::path folder = root.lexically_normal();
  // A trailing slash leaves an empty last part: for "/mnt/usb/ZANTOR/" parent_path() would give
  // "/mnt/usb/ZANTOR", and the check would demand the store itself. Dropping it first makes the
  // parent "/mnt/usb".
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  const fs::path parent = folder.parent_path();
  std::error_code ec;
  // With the error code overload, a parent that cannot be examined counts as missing. A relative
  // root is not checked.
  if (root.is_absolute() && !fs::is_directory(parent, ec)) {
    throw CommandError("Der Datenordner „" + path_to_string(root) + "“ ist nicht erreichbar: Der Ordner „" +
                       path_to_string(parent) +
                       "“ fehlt. Bitte das Laufwerk oder den Netzwerkordner verbinden; bis dahin wird "
                       "dort nichts angelegt oder gespeichert.");
  }
}

}  // namespace

void prepare_vault_folders(const Platform& p, const fs::path& root) {
  // The own root is exempt because its parent folders may be missing too, and create_folders has
  // to make them.
  if (!is_own_vault_root(p, root)) require_reachable_root(root);
  // Runs before anything is created, and outside the try, so its error leaves with its own text
  // instead of the one about creating the folder.
  require_same_folder(root);
  // The root itself is the user's choice (links in its path followed); the folders in it are
  // made one part at a time from the open root, never through a link.
  Descriptor rootFolder;
  try {
    create_folders(root);
    require_same_folder(root);  // notes the folders just made
    rootFolder = open_folder(root);
  } catch (const std::system_error& e) {
    throw CommandError("Datenordner konnte nicht angelegt werden: " + fault_text(e.code()));
  }
  for (const auto folder : kStoreFolders) {
    try {
      open_folder_at(rootFolder.get(), fs::path(std::string(folder)), /*create=*/true);
    } catch (const std::system_error& e) {
      throw CommandError("Unterordner '" + std::string(folder) +
                         "' konnte nicht angelegt werden: " + system_text(e.code()));
    }
  }
  // Temporary files of an earlier run that ended mid-write, only in the program's own store
  // and never in the inbox, where the user's files arrive.
  if (!is_own_vault_root(p, root)) return;
  remove_orphan_temporary_files_once(root, /*earlierNames=*/true);
  for (const auto folder : kStoreFolders) {
    // Must match the spelling in kStoreFolders exactly; if that entry were renamed alone, the
    // inbox would be cleaned as well.
    if (folder == "belege/eingang") continue;
    remove_orphan_temporary_files_once(root / fs::path(std::string(folder)), /*earlierNames=*/true);
  }
}

void require_plain_file_id(const std::string& id) {
  // The length 3 is needed: without it the string would end at the NUL, and an ID containing one
  // would pass this search.
  if (id.empty() || id == "." || id == ".." || id.find_first_of(std::string("/\\\0", 3)) != std::string::npos ||
      valid_utf8(id) != id) {
    throw CommandError("Die Datei-ID ist ungültig.");
  }
}

void require_utf8_file_name(const std::string& name) {
  if (valid_utf8(name) != name) throw CommandError("Der Dateiname ist kein gültiger UTF-8-Text.");
}

// Refuses instead of tidying up: "/a", "a//b" and "a/" each yield an empty part, and "a/../b"
// fails on "..". For "belege/eingang" the first slash is at 6, so the parts are "belege" and, from
// 7 on, "eingang".
std::optional<fs::path> plain_relative_path(const std::string& relPath) {
  if (relPath.empty() || relPath.find('\0') != std::string::npos) return std::nullopt;
  fs::path out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = relPath.find('/', start);
    const std::string part = relPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    out /= part;
    if (slash == std::string::npos) return out;
    start = slash + 1;
  }
}

// Normalising folds ".." where it can, and the empty part after a trailing slash is dropped:
// "/s/a/../b/" gives "/", "s", "b". The leading "/" stays a part, so an absolute path never
// matches a relative one.
std::vector<std::string> path_parts(const fs::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path.lexically_normal()) {
    const std::string& name = part.native();
    if (name.empty() || name == ".") continue;
    parts.push_back(name);
  }
  return parts;
}

// Whole parts are compared, so "/data/store2" does not lie under "/data/store". Equal paths do
// match.
bool starts_with_parts(const fs::path& path, const fs::path& base) {
  const auto p = path_parts(path);
  const auto b = path_parts(base);
  if (b.size() > p.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (p[i] != b[i]) return false;
  }
  return true;
}

// Gives an empty text when path and base are the same, which plain_relative_path then refuses.
std::optional<std::string> relative_text(const fs::path& path, const fs::path& base) {
  if (!starts_with_parts(path, base)) return std::nullopt;
  const auto p = path_parts(path);
  const auto b = path_parts(base);
  std::string out;
  for (std::size_t i = b.size(); i < p.size(); ++i) {
    if (!out.empty()) out += '/';
    out += p[i];
  }
  return out;
}

// With lastAsIs only the parent folder is resolved, so a link is judged by where it lies;
// otherwise by where it points. A link in the store to a file elsewhere is inside in the first
// case and outside in the second.
bool lies_inside_store(const fs::path& root, const fs::path& path, bool lastAsIs) {
  std::error_code ec;
  const fs::path canonicalRoot = fs::weakly_canonical(fs::absolute(root, ec), ec);
  if (ec) return false;
  fs::path absolutePath = fs::absolute(path, ec).lexically_normal();
  if (ec) return false;
  fs::path canonicalPath;
  if (lastAsIs) {
    const fs::path name = absolutePath.filename();
    if (name.empty() || name == "." || name == "..") return false;
    canonicalPath = fs::weakly_canonical(absolutePath.parent_path(), ec) / name;
  } else {
    canonicalPath = fs::weakly_canonical(absolutePath, ec);
  }
  if (ec) return false;
  const auto r = path_parts(canonicalRoot);
  const auto c = path_parts(canonicalPath);
  // The root itself does not count as inside; at least one part must follow it.
  if (c.size() <= r.size()) return false;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (c[i] != r[i]) return false;
  }
  for (std::size_t i = r.size(); i < c.size(); ++i) {
    if (c[i] == "..") return false;
  }
  return true;
}

StoreEntry open_store_entry(const fs::path& root, const fs::path& path, bool createFolders) {
  std::optional<std::string> rel;
  if (path.is_relative()) {
    // Taken as written, so "a/../b" is refused below, while an absolute path is normalised by
    // relative_text first.
    rel = path.string();
  } else {
    rel = relative_text(path, root);
    if (!rel) {
      std::error_code ec;
      const fs::path canonicalRoot = fs::weakly_canonical(fs::absolute(root, ec), ec);
      // Second try for a root and path that name the same place differently: with root
      // "/home/store" linking to "/mnt/store", "/mnt/store/a.pdf" gives "a.pdf". Only the folder
      // is resolved; the last name stays, so a link there is not swapped for its target.
      const fs::path canonicalFolder = fs::weakly_canonical(path.parent_path(), ec);
      if (!ec) rel = relative_text(canonicalFolder / path.filename(), canonicalRoot);
    }
  }
  const auto plain = rel ? plain_relative_path(*rel) : std::nullopt;
  // Callers see a path outside the store as a file that is not there.
  if (!plain) throw std::system_error(ENOENT, std::generic_category());
  // A store folder is made again only where the drive it was on is still there.
  if (createFolders) require_same_folder(root);
  const Descriptor rootFolder = open_folder(root);
  StoreEntry entry{open_folder_at(rootFolder.get(), plain->parent_path(), createFolders), plain->filename().native()};
  return entry;
}

// Never creates, and an empty rel is refused, so the root itself cannot be opened this way.
Descriptor open_store_folder(const fs::path& root, const std::string& rel) {
  const auto plain = plain_relative_path(rel);
  if (!plain) throw std::system_error(ENOENT, std::generic_category());
  const Descriptor rootFolder = open_folder(root);
  return open_folder_at(rootFolder.get(), *plain, /*create=*/false);
}

std::string system_text(const std::error_code& ec) {
  // The errors a user can act on, in German; any other keeps the system's own text.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    switch (ec.value()) {
      case EACCES:
      case EPERM: return "Keine Berechtigung";
      case EROFS: return "Der Ordner ist schreibgeschützt";
      case ENOSPC: return "Kein Speicherplatz mehr frei";
      case EDQUOT: return "Das Speicherkontingent ist erschöpft";
      case ENOENT: return "Datei oder Ordner nicht gefunden";
      case ENOTDIR: return "Ein Teil des Pfads ist kein Ordner";
      case EISDIR: return "Ist ein Ordner";
      case EEXIST: return "Datei oder Ordner ist bereits vorhanden";
      case ENAMETOOLONG: return "Der Name ist zu lang";
      case ELOOP: return "Zu viele Verknüpfungen im Pfad";
      case EIO: return "Ein- oder Ausgabefehler des Laufwerks";
      case EBUSY: return "Datei oder Ordner wird gerade verwendet";
      case ENOTEMPTY: return "Der Ordner ist nicht leer";
      case EXDEV: return "Ziel liegt auf einem anderen Laufwerk";
      case ESTALE:
      case ENOTCONN:
      case EHOSTDOWN:
      case EHOSTUNREACH:
      case ETIMEDOUT: return "Der Netzwerkordner ist nicht erreichbar";
      default: break;
    }
  }
  return ec.message();
}

// Used where the root itself fails; a single store folder gets the shorter system_text.
std::string fault_text(const std::error_code& ec) {
  const std::string text = system_text(ec);
  if (ec.category() != std::generic_category() && ec.category() != std::system_category()) return text;
  switch (ec.value()) {
    case ENOSPC: return text + ". Bitte schaffen Sie auf dem Laufwerk Platz (Dateien löschen oder verschieben).";
    case EDQUOT:
      return text + ". Bitte schaffen Sie Platz in Ihrem Speicherkontingent (Dateien löschen oder verschieben).";
    case EACCES:
    case EPERM:
      return text +
             ". Bitte prüfen Sie die Rechte des Ordners und seiner Dateien: Sie müssen Ihrem Benutzer gehören und "
             "beschreibbar sein.";
    case EROFS: return text + ". Bitte wählen Sie ein beschreibbares Laufwerk oder heben Sie den Schreibschutz auf.";
    // Missing counts as disconnected here, since a root on an unplugged drive reports ENOENT too.
    case ENOENT:
    case ESTALE:
    case ENOTCONN:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ETIMEDOUT: return text + ". Bitte verbinden Sie das Laufwerk oder den Netzwerkordner wieder.";
    case EIO: return text + ". Bitte prüfen Sie das Laufwerk.";
    default: return text + ".";
  }
}

}  // namespace zantor
