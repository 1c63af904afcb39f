#pragma once
// Which file a path names right now (device, inode, size, modification time): a cache of a
// file's parsed content stays valid while the identity is the same, so a rename over it, an
// edit or a truncation from outside is noticed.
#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace zantor {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};

  static std::optional<FileIdentity> of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
  }

  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

}  // namespace zantor
