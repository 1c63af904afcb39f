#pragma once
// The application's data folders: owner-only modes and one running instance per folder.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zantor {

// Files and folders this process (and the web view's processes it starts) creates are owner-only
// from here on; folders made by an earlier version are tightened once, with everything in them.
void protectDataFolders(const std::vector<std::filesystem::path>& folders);

// An exclusive lock on "<folder>/.zantor-instance.lock" (on the folder of that name, or on
// <folder> when a link is in its place), held while the object lives.
class InstanceLock {
 public:
  // The lock, or nothing when another process holds it. Throws std::system_error when the
  // folder or the file cannot be made.
  static std::optional<InstanceLock> acquire(const std::filesystem::path& folder);
  InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InstanceLock& operator=(InstanceLock&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  InstanceLock(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

// The channel a second start uses to bring the running window to the front: the FIFO
// "<folder>/.zantor-instance.front". The holder of the lock listens (a descriptor to watch for
// input, or -1); a second start asks, true when someone listens.
int listenForFrontRequests(const std::filesystem::path& folder);
bool requestFront(const std::filesystem::path& folder);

// Shown by a second start that found the data folder in use.
extern const char* const kAlreadyRunningMessage;

}  // namespace zantor
