// Saving files for the user into the Downloads folder under the safe file name,
// replacing an earlier file of that name.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "commands/handlers.h"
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
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec && !fs::is_directory(folder, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) throw CommandError("Download-Ordner konnte nicht vorbereitet werden: " + ec.message());

  fs::path target = folder / safe_file_name(fileName);
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) saveFailed(errno);
  const auto* bytes = static_cast<const char*>(data);
  std::size_t written = 0;
  while (written < size) {
    ssize_t n = ::write(fd, bytes + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      saveFailed(error);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) saveFailed(errno);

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
