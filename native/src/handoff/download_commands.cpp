// Saving files for the user into the Downloads folder under the safe file name,
// replacing an earlier file of that name.
#include <cstring>
#include <filesystem>
#include <system_error>

#include "commands/handlers.h"
#include "storage/disk_io.h"
#include "storage/safe_names.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void saveFailed(int error) {
  throw CommandError("Datei konnte nicht gespeichert werden: " + std::string(std::strerror(error)));
}

// write_download_file: the common body of both download commands.
Json writeDownloadFile(const Platform& p, const std::string& fileName, const void* data, std::size_t size) {
  fs::path folder;
  try {
    if (!p.folders) throw std::runtime_error("keine Ordnerauskunft");
    folder = p.folders->downloadsDir();
  } catch (const std::exception& ex) {
    throw CommandError("Download-Ordner konnte nicht ermittelt werden: " + std::string(ex.what()));
  }
  try {
    create_folders(folder);
  } catch (const std::system_error& e) {
    throw CommandError("Download-Ordner konnte nicht vorbereitet werden: " + e.code().message());
  }
  remove_orphan_temporary_files_once(folder);

  // Written beside the name and renamed over it: a link or hard link of that name is
  // replaced, never written through, and a failed write leaves the earlier file whole.
  const std::string name = safe_file_name(fileName);
  const fs::path target = folder / name;
  try {
    const Descriptor dir = open_folder(folder);
    replace_file_at(dir.get(), name, std::string_view(static_cast<const char*>(data), size));
  } catch (const std::system_error& e) {
    saveFailed(e.code().value());
  }

  std::error_code ec;
  fs::path absolute = fs::absolute(target, ec);
  return path_to_string(ec ? target : absolute);
}

}  // namespace

Json write_download_text_file(const Platform& p, const std::string& fileName, const std::string& contents) {
  return writeDownloadFile(p, fileName, contents.data(), contents.size());
}

Json write_download_binary_file(const Platform& p, const std::string& fileName, const Bytes& bytes) {
  return writeDownloadFile(p, fileName, bytes.data(), bytes.size());
}

}  // namespace zantor
