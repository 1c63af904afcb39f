#include "shell/sealed_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace zantor {
namespace {

constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

bool writeAll(int fd, const std::uint8_t* data, std::size_t size, off_t at) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
  return true;
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// Makes a large fresh buffer's pages present in one call before it is filled: a copy that
// faults them in one at a time takes longer. Where the kernel lacks it, the copy
// faults them as before.
void prefault(std::span<std::uint8_t> buffer) {
  if (buffer.size() < (1u << 20)) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto from = (reinterpret_cast<std::uintptr_t>(buffer.data()) + page - 1) & ~(page - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(buffer.data()) + buffer.size()) & ~(page - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

}  // namespace

int sealed_memory_from(const std::vector<std::span<const std::uint8_t>>& parts) {
  const int fd = ::memfd_create("zantor-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  std::size_t total = 0;
  for (const auto& part : parts) total += part.size();
  bool ok = ::ftruncate(fd, static_cast<off_t>(total)) == 0;
  off_t at = 0;
  for (const auto& part : parts) {
    if (!ok) break;
    ok = writeAll(fd, part.data(), part.size(), at);
    at += static_cast<off_t>(part.size());
  }
  if (!ok || ::fcntl(fd, F_ADD_SEALS, kSeals) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

SealedMapping::SealedMapping(SealedMapping&& other) noexcept { *this = std::move(other); }

SealedMapping& SealedMapping::operator=(SealedMapping&& other) noexcept {
  if (this != &other) {
    unmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SealedMapping::~SealedMapping() { unmap(data_, size_); }

SealedCheck check_sealed_memory(int fd, std::size_t limit, std::size_t& size) {
  // Only memory files carry seals; without all of them the sender could still change the bytes
  // or cut the file under the reader.
  const int seals = ::fcntl(fd, F_GET_SEALS);
  struct stat st {};
  if (seals < 0 || (seals & kSeals) != kSeals || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
    return SealedCheck::unsealed;
  if (static_cast<std::uint64_t>(st.st_size) > limit) return SealedCheck::too_large;
  size = static_cast<std::size_t>(st.st_size);
  return SealedCheck::ok;
}

bool read_sealed_memory(int fd, std::span<std::uint8_t> into) {
  prefault(into);
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t n = ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

SealedCheck SealedMapping::map(int fd, std::size_t limit) {
  unmap(std::exchange(data_, nullptr), std::exchange(size_, 0));
  std::size_t size = 0;
  const SealedCheck check = check_sealed_memory(fd, limit, size);
  if (check != SealedCheck::ok || size == 0) return check;
  // Populated at once: the reader goes through every byte anyway.
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (data == MAP_FAILED) return SealedCheck::unsealed;
  data_ = data;
  size_ = size;
  return SealedCheck::ok;
}

void SealedMapping::unmap(void* data, std::size_t size) {
  if (data && size > 0) ::munmap(data, size);
}

}  // namespace zantor
