// Receipt inbox: listing new receipt files and claiming one into the file index.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>

#include "commands/handlers.h"
#include "storage/clock.h"
#include "storage/file_index.h"
#include "storage/fingerprint.h"
#include "storage/receipt_folders.h"
#include "storage/store_paths.h"

namespace zantor {
namespace {

// MIME type by the name's ending; empty when the ending is not a receipt's or the name is
// hidden (the system's litter, such as "._Scan.pdf" beside a copied scan, is never a receipt).
std::string receipt_mime_type(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || name.starts_with('.')) return {};
  std::string ending = name.substr(dot + 1);
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ending == "pdf") return "application/pdf";
  if (ending == "png") return "image/png";
  if (ending == "jpg" || ending == "jpeg") return "image/jpeg";
  if (ending == "webp") return "image/webp";
  if (ending == "heic") return "image/heic";
  return {};
}

bool lies_in_an_inbox(const std::string& relPath) {
  return relPath.starts_with("belege/eingang/") || relPath.find("/belege/eingang/") != std::string::npos;
}

std::set<std::string> known_fingerprints(const OptTextList& given, const FileIndex* index) {
  if (given) return {given->begin(), given->end()};
  std::set<std::string> known;
  if (!index) return known;
  for (const auto& entry : index->entries) {
    if (entry.fingerprint && !lies_in_an_inbox(entry.rel_path)) known.insert(*entry.fingerprint);
  }
  return known;
}

}  // namespace

Json list_receipt_inbox_files(const Platform& p, const OptText& rootPath, const OptContext& receiptContext,
                              const OptTextList& activeReceiptFingerprints) {
  const fs::path root = resolve_vault_root(p, rootPath);
  prepare_vault_folders(p, root);
  std::optional<FileIndex> index;
  if (!activeReceiptFingerprints) index = read_file_index(root);
  const auto known = known_fingerprints(activeReceiptFingerprints, index ? &*index : nullptr);
  const fs::path inbox = prepare_receipt_inbox(root, receiptContext);

  // The inbox is read from the root without following links; each entry is opened without
  // following one and without waiting (a FIFO or device is skipped), then checked on the
  // opened descriptor.
  Descriptor folder;
  try {
    folder = open_store_folder(root, receipt_state_rel_folder(receiptContext, kInboxState));
  } catch (const std::system_error& e) {
    throw CommandError("Beleg-Eingangsordner konnte nicht gelesen werden: " + system_text(e.code()));
  }
  std::vector<std::string> names;
  {
    const int listingFd = ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
    DIR* listing = listingFd < 0 ? nullptr : ::fdopendir(listingFd);
    if (!listing) {
      const int error = errno;
      if (listingFd >= 0) ::close(listingFd);
      throw CommandError("Beleg-Eingangsordner konnte nicht gelesen werden: " +
                         system_text(std::error_code(error, std::generic_category())));
    }
    while (const dirent* e = ::readdir(listing)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
  }
  std::vector<Json> rows;
  for (const auto& name : names) {
    const fs::path path = inbox / name;
    const std::string mimeType = receipt_mime_type(name);
    if (mimeType.empty()) continue;
    FileFingerprint fingerprint;
    struct stat info {};
    try {
      const Descriptor file = open_regular_file_at(folder.get(), name);
      if (::fstat(file.get(), &info) != 0) continue;
      fingerprint = fingerprint_descriptor(file.get());
    } catch (const std::system_error&) {
      continue;
    }
    // An empty file is one a scanner has created but not written yet: it is listed once it has bytes.
    if (fingerprint.size == 0 || known.contains(fingerprint.text)) continue;
    Json row = Json::object();
    row["file_name"] = path_to_string(path.filename());
    row["mime_type"] = mimeType;
    row["size"] = static_cast<std::uint64_t>(info.st_size);
    row["modified_at"] = std::to_string(unix_millis(info.st_mtim));
    row["absolute_path"] = path_to_string(path);
    row["fingerprint"] = fingerprint.text;
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Json& a, const Json& b) {
    return a["file_name"].get_ref<const std::string&>() < b["file_name"].get_ref<const std::string&>();
  });
  Json out = Json::array();
  for (auto& row : rows) out.push_back(std::move(row));
  return out;
}

Json claim_receipt_inbox_file(const Platform& p, const OptText& rootPath, const OptContext& receiptContext,
                              const OptTextList& activeReceiptFingerprints, const std::string& id,
                              const std::string& absolutePath, const std::string& fileName, const std::string& mimeType,
                              const std::string& createdAt) {
  require_plain_file_id(id);
  require_utf8_file_name(fileName);
  const fs::path root = resolve_vault_root(p, rootPath);
  prepare_vault_folders(p, root);
  const fs::path inbox = receipt_inbox_folder(root, receiptContext);
  const fs::path given(absolutePath);

  std::error_code ec;
  const fs::path canonicalFile = absolutePath.empty() ? fs::path() : fs::canonical(given, ec);
  if (absolutePath.empty()) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  if ((ec == std::errc::no_such_file_or_directory || ec == std::errc::filename_too_long) &&
      absolutePath.find("\xEF\xBF\xBD") != std::string::npos) {
    // The listed text of an ill-formed name (replacement characters) names no file.
    throw CommandError(
        "Dateipfad konnte nicht geprüft werden: Der Dateiname ist kein gültiger UTF-8-Text; bitte die Datei "
        "umbenennen.");
  }
  if (ec) throw CommandError("Dateipfad konnte nicht geprüft werden: " + system_text(ec));
  const fs::path canonicalInbox = fs::canonical(inbox, ec);
  if (ec) throw CommandError("Eingangsordner konnte nicht geprüft werden: " + system_text(ec));
  if (!starts_with_parts(canonicalFile, canonicalInbox)) {
    throw CommandError("Datei liegt nicht im Beleg-Eingangsordner.");
  }
  if (!fs::is_regular_file(given, ec)) throw CommandError("Beleg-Datei wurde im Eingangsordner nicht gefunden.");
  // The entry's path is the given one relative to the root as written: a path
  // that reaches the inbox another way (a link to the root, "..") is refused.
  const bool climbs = std::any_of(given.begin(), given.end(), [](const fs::path& part) { return part == ".."; });
  const auto relPath = climbs ? std::nullopt : relative_text(given, root);
  if (!relPath || relPath->empty()) throw CommandError("Beleg-Datei liegt nicht im ZANTOR-Datenordner.");
  FileFingerprint fingerprint;
  try {
    // Read from the root without following links, whatever was swapped since the checks.
    const StoreEntry place = open_store_entry(root, *relPath, /*createFolders=*/false);
    const Descriptor file = open_regular_file_at(place.folder.get(), place.name);
    fingerprint = fingerprint_descriptor(file.get());
  } catch (const std::system_error& e) {
    throw CommandError("Beleg-Datei konnte nicht gelesen werden: " + system_text(e.code()));
  }
  if (fingerprint.size == 0) {
    throw CommandError("Beleg-Datei ist leer; sie wird vermutlich noch geschrieben. Bitte später erneut prüfen.");
  }
  FileIndex index = read_file_index(root);
  if (known_fingerprints(activeReceiptFingerprints, &index).contains(fingerprint.text)) {
    throw CommandError("Diese Beleg-Datei wurde bereits verarbeitet.");
  }

  LocalVaultFile entry;
  entry.id = id;
  entry.kind = "receipt";
  entry.file_name = fileName;
  entry.mime_type = mimeType;
  entry.size = fingerprint.size;
  entry.created_at = createdAt;
  entry.rel_path = path_to_string(fs::path(*relPath));
  entry.absolute_path = path_to_string(given);
  entry.fingerprint = fingerprint.text;
  record_index_entry(root, index, entry, IndexChange::Stored);
  return to_json(entry);
}

}  // namespace zantor
