#pragma once
// Bytes handed between the window and its page's process as a sealed memory file: written
// once, then sealed against any change of size or content, so that the reader may map it and
// rely on its length. Plain POSIX; the page's process extension builds it too.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zantor {

// A new sealed memory file holding the parts one after another; -1 (errno set) when none could be made.
int sealed_memory_from(const std::vector<std::span<const std::uint8_t>>& parts);

// What a received descriptor turned out to be.
enum class SealedCheck { ok, unsealed, too_large };

// Checks that fd is a memory file sealed against growing, shrinking and writing, of at most
// limit bytes; its size then in size.
SealedCheck check_sealed_memory(int fd, std::size_t limit, std::size_t& size);
// Reads a checked file's bytes into a buffer of its size; false when they could not be read.
bool read_sealed_memory(int fd, std::span<std::uint8_t> into);

// The bytes of a sealed memory file, mapped read-only.
class SealedMapping {
 public:
  SealedMapping() = default;
  SealedMapping(SealedMapping&& other) noexcept;
  SealedMapping& operator=(SealedMapping&& other) noexcept;
  SealedMapping(const SealedMapping&) = delete;
  SealedMapping& operator=(const SealedMapping&) = delete;
  ~SealedMapping();

  // Maps fd (kept open by the caller) when check_sealed_memory passes it.
  SealedCheck map(int fd, std::size_t limit);
  std::span<const std::uint8_t> bytes() const { return {static_cast<const std::uint8_t*>(data_), size_}; }

 private:
  static void unmap(void* data, std::size_t size);
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace zantor
