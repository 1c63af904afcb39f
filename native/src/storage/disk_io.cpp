#include "storage/disk_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

namespace zantor {
namespace {

[[noreturn]] void throw_errno(int error) { throw std::system_error(error, std::generic_category()); }

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void close_checked() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw_errno(errno);
  }

 private:
  int fd_;
};

}  // namespace

void read_file_chunks(const std::filesystem::path& path,
                      const std::function<void(const std::uint8_t*, std::size_t)>& sink) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw_errno(errno);
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno);
    }
    if (n == 0) return;
    sink(buffer.data(), static_cast<std::size_t>(n));
  }
}

Bytes read_file_bytes(const std::filesystem::path& path) {
  Bytes out;
  read_file_chunks(path, [&](const std::uint8_t* data, std::size_t size) { out.insert(out.end(), data, data + size); });
  return out;
}

std::string read_file_text(const std::filesystem::path& path) {
  std::string out;
  read_file_chunks(path, [&](const std::uint8_t* data, std::size_t size) {
    out.append(reinterpret_cast<const char*>(data), size);
  });
  return out;
}

void write_new_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw_errno(errno);
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0) throw_errno(errno);
  try {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw_errno(errno);
      }
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) throw_errno(errno);
    fd.close_checked();
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
}

void replace_file_atomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
  std::filesystem::path temp = target;
  temp += ".tmp-" + std::to_string(::getpid());
  write_new_file(temp, bytes, mode);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw_errno(error);
  }
  sync_folder(target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path());
}

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace zantor
