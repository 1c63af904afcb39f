// Saving files for the user into the Downloads folder under a plain safe name;
// an earlier file of that name is kept and the new one gets " (2)", " (3)", ...
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <system_error>

#include "commands/handlers.h"
#include "storage/disk_io.h"
#include "storage/safe_names.h"
#include "storage/store_paths.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxNameVariants = 999;

[[noreturn]] void saveFailed(int error) {
  throw CommandError("Datei konnte nicht im Download-Ordner gespeichert werden: " +
                     fault_text(std::error_code(error, std::generic_category())));
}

// The safe file name as the download's name: no point or "-" at either end (a name beginning
// with a point is hidden in the folder, one ending in it is cut by other systems), and a
// Windows device name (CON, NUL, COM1, ... with any extension) followed by "-datei", so the
// file can be copied anywhere.
std::string downloadName(const std::string& fileName) {
  std::string name = safe_file_name(fileName);
  const auto first = name.find_first_not_of(".-");
  name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(".-") - first + 1);
  if (name.empty()) return "datei";
  const std::string device = name.substr(0, name.find('.'));
  static const std::regex reserved("con|prn|aux|nul|com[0-9]|lpt[0-9]");
  if (std::regex_match(device, reserved)) name.insert(device.size(), "-datei");
  return name;
}

// "name.ext", then "name (2).ext", "name (3).ext", ...; the extension starts at the last
// point that is not the first character.
std::string nameVariant(const std::string& safeName, int number) {
  if (number == 1) return safeName;
  const auto dot = safeName.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? safeName.substr(0, dot) : safeName;
  const std::string extension = hasExtension ? safeName.substr(dot) : std::string();
  return stem + " (" + std::to_string(number) + ")" + extension;
}

// Creates the first free name variant exclusively, so no earlier file, folder or link
// of that name is touched; answers the open descriptor and sets the path.
int createFreshFile(const fs::path& folder, const std::string& safeName, fs::path& target) {
  for (int number = 1; number <= kMaxNameVariants; ++number) {
    target = folder / nameVariant(safeName, number);
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) saveFailed(errno);
  }
  saveFailed(EEXIST);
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
    throw CommandError("Download-Ordner konnte nicht vorbereitet werden: " + fault_text(e.code()));
  }

  fs::path target;
  int fd = createFreshFile(folder, downloadName(fileName), target);
  // A half-written file of ours is removed, never left looking like a finished download.
  const auto fail = [&](int error) {
    ::unlink(target.c_str());
    saveFailed(error);
  };
  const auto* bytes = static_cast<const char*>(data);
  std::size_t written = 0;
  while (written < size) {
    ssize_t n = ::write(fd, bytes + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      fail(error);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int error = errno;
    ::close(fd);
    fail(error);
  }
  if (::close(fd) != 0) fail(errno);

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
