// The store folder: prepare, status and clearing.
#include <system_error>

#include "commands/handlers.h"
#include "storage/disk_io.h"
#include "storage/store_paths.h"

namespace zantor {
namespace {

// Reports configured as the caller found it; nothing on disk is checked here.
Json vault_status(const fs::path& root, bool configured, const char* message) {
  Json out = Json::object();
  out["configured"] = configured;
  out["root_path"] = path_to_string(root);
  out["folders"] = store_folder_list();
  out["message"] = message;
  return out;
}

std::string marker_text() {
  Json marker = Json::object();
  marker["app"] = "ZANTOR";
  marker["version"] = "1.0.1";
  marker["folders"] = store_folder_list();
  return marker.dump(2, ' ', /*ensure_ascii=*/false);
}

}  // namespace

// The marker is written last, so when creating the folders throws, this call leaves no new marker
// that would present the store as prepared.
Json prepare_local_vault(const Platform& p, const OptText& rootPath) {
  const fs::path root = resolve_vault_root(p, rootPath);
  prepare_vault_folders(p, root);
  std::string text;
  try {
    text = marker_text();
  } catch (const Json::exception& e) {
    throw CommandError(std::string("Datenordner-Marker konnte nicht erstellt werden: ") + e.what());
  }
  try {
    replace_file_atomically(root / kMarkerFileName, text);
  } catch (const std::system_error& e) {
    throw CommandError("Datenordner-Marker konnte nicht gespeichert werden: " + system_text(e.code()));
  }
  return vault_status(root, true, "ZANTOR-Datenordner wurde vorbereitet.");
}

// Creates nothing. The store counts as prepared only with the marker and all the folders present;
// a file system error counts as absent, since the checks return false then.
Json get_local_vault_status(const Platform& p, const OptText& rootPath) {
  const fs::path root = resolve_vault_root(p, rootPath);
  std::error_code ec;
  bool configured = fs::exists(root / kMarkerFileName, ec);
  for (const auto folder : kStoreFolders) {
    if (!configured) break;
    configured = fs::is_directory(root / fs::path(std::string(folder)), ec);
  }
  return vault_status(
      root, configured,
      configured ? "ZANTOR-Datenordner ist vorbereitet." : "ZANTOR-Datenordner ist noch nicht vorbereitet.");
}

Json clear_local_vault_files(const Platform& p, const OptText& rootPath) {
  const fs::path root = resolve_vault_root(p, rootPath);
  std::error_code ec;
  // The root can be a path the caller chose, so the marker must show that it is a store before
  // anything is deleted. The marker itself is kept.
  if (!fs::exists(root / kMarkerFileName, ec)) {
    throw CommandError("Der Ordner ist kein vorbereiteter ZANTOR-Datenordner und wird nicht geleert.");
  }
  for (const auto folder : kStoreFolders) {
    const fs::path path = root / fs::path(std::string(folder));
    // Looks at the link itself, so a link whose target is gone is still found and removed. The
    // subfolders of "belege" went with their parent earlier in the loop and are skipped here.
    const auto status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) continue;
    // remove_all takes a link away as a link and never follows one below it.
    if (!lies_inside_store(root, path, /*lastAsIs=*/true)) {
      throw CommandError("Dateiordner '" + std::string(folder) +
                         "' konnte nicht geleert werden: Er liegt nicht im ZANTOR-Datenordner.");
    }
    fs::remove_all(path, ec);
    // Stops at the first failure, with earlier folders already emptied and the index still in
    // place; list_local_vault_files leaves out entries whose files are gone.
    if (ec) {
      throw CommandError("Dateiordner '" + std::string(folder) + "' konnte nicht geleert werden: " + system_text(ec));
    }
  }
  // The journal goes first: never a journal left without the index it continues.
  for (const auto name : {kIndexJournalFileName, kIndexFileName}) {
    const fs::path index = root / fs::path(std::string(name));
    const auto indexStatus = fs::symlink_status(index, ec);
    if (!ec && fs::exists(indexStatus)) {
      fs::remove(index, ec);
      if (ec) throw CommandError("Dateiindex konnte nicht geloescht werden: " + system_text(ec));
    }
  }
  // Makes the folders again, now empty; with the marker still there, get_local_vault_status goes
  // on reporting the store as prepared.
  prepare_vault_folders(p, root);
  return nullptr;
}

}  // namespace zantor
