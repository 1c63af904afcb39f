#include "host/data_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace zantor {

const char* const kAlreadyRunningMessage =
    "ZANTOR ist mit diesem Datenordner bereits geöffnet; bitte arbeiten Sie im vorhandenen Fenster weiter. Ein zweites "
    "Fenster würde dessen Speicherungen überschreiben.";

namespace {

namespace fs = std::filesystem;

bool tightened(const fs::path& folder) {
  struct stat info {};
  return ::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || (info.st_mode & 077) == 0;
}

void tighten(const fs::path& path, bool folder) {
  // A link is left alone: its target may lie anywhere.
  ::fchmodat(AT_FDCWD, path.c_str(), folder ? 0700 : 0600, 0);
}

}  // namespace

void protectDataFolders(const std::vector<fs::path>& folders) {
  ::umask(077);
  for (const auto& folder : folders) {
    if (tightened(folder)) continue;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const auto status = it->symlink_status(ec);
      if (ec) break;
      if (fs::is_directory(status))
        tighten(it->path(), true);
      else if (fs::is_regular_file(status))
        tighten(it->path(), false);
    }
    tighten(folder, true);
  }
}

std::optional<InstanceLock> InstanceLock::acquire(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path file = folder / ".zantor-instance.lock";
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // A folder in the lock file's place is locked itself, a link there (never followed) gives way
  // to the data folder: every start finds the same, nothing there is moved or removed.
  if (fd < 0 && errno == EISDIR) fd = ::open(file.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ELOOP) fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category());
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error != EWOULDBLOCK) throw std::system_error(error, std::generic_category());
    return std::nullopt;
  }
  return InstanceLock(fd);
}

int listenForFrontRequests(const fs::path& folder) {
  const fs::path fifo = folder / ".zantor-instance.front";
  struct stat info {};
  if (::lstat(fifo.c_str(), &info) == 0 && !S_ISFIFO(info.st_mode)) ::unlink(fifo.c_str());
  if (::mkfifo(fifo.c_str(), 0600) != 0 && errno != EEXIST) return -1;
  // Opened for reading and writing, so the descriptor never sees an end of input.
  return ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
}

bool requestFront(const fs::path& folder) {
  const int fd = ::open((folder / ".zantor-instance.front").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool sent = ::write(fd, "1", 1) == 1;
  ::close(fd);
  return sent;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace zantor
