// The byte channel's sealed memory files: what is made reads back, and a descriptor that is no
// fully sealed memory file (or is larger than allowed) is refused before anything is read.
#include "shell/sealed_memory.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zantor {
namespace {

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(SealedMemory, PartsReadBackInOrderAndTheFileCannotChange) {
  const std::string head = "{\"cmd\":\"x\"}";
  const std::vector<std::uint8_t> tail = {0, 1, 2, 255};
  const int fd = sealed_memory_from({bytesOf(head), tail, {}});
  ASSERT_GE(fd, 0);
  SealedMapping mapping;
  ASSERT_EQ(mapping.map(fd, 1 << 20), SealedCheck::ok);
  EXPECT_EQ(std::string(mapping.bytes().begin(), mapping.bytes().end()), head + std::string("\x00\x01\x02\xff", 4));
  std::vector<std::uint8_t> read(head.size() + tail.size());
  EXPECT_TRUE(read_sealed_memory(fd, read));
  EXPECT_EQ(std::vector<std::uint8_t>(read.end() - 4, read.end()), tail);
  // The sender can neither write, grow nor cut it any more.
  EXPECT_LT(::pwrite(fd, "y", 1, 0), 0);
  EXPECT_NE(::ftruncate(fd, 1), 0);
  EXPECT_NE(::ftruncate(fd, 1 << 20), 0);
  ::close(fd);

  const int none = sealed_memory_from({});
  ASSERT_GE(none, 0);
  ASSERT_EQ(mapping.map(none, 0), SealedCheck::ok);
  EXPECT_TRUE(mapping.bytes().empty());
  ::close(none);
}

TEST(SealedMemory, OtherDescriptorsAndTooLargeFilesAreRefused) {
  std::size_t size = 0;
  // A memory file without seals, and one that may still be written.
  const int open = ::memfd_create("t", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_EQ(::write(open, "abc", 3), 3);
  EXPECT_EQ(check_sealed_memory(open, 100, size), SealedCheck::unsealed);
  ASSERT_EQ(::fcntl(open, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW), 0);
  EXPECT_EQ(check_sealed_memory(open, 100, size), SealedCheck::unsealed);
  ::close(open);
  // A file on disk and a pipe carry no seals.
  char name[] = "/tmp/zantor-sealed-XXXXXX";
  const int file = ::mkstemp(name);
  ASSERT_GE(file, 0);
  ::unlink(name);
  EXPECT_EQ(check_sealed_memory(file, 100, size), SealedCheck::unsealed);
  ::close(file);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  EXPECT_EQ(check_sealed_memory(pipe[0], 100, size), SealedCheck::unsealed);
  ::close(pipe[0]);
  ::close(pipe[1]);
  EXPECT_EQ(check_sealed_memory(-1, 100, size), SealedCheck::unsealed);
  // Sealed, but over the limit: refused by its size, nothing mapped.
  const std::vector<std::uint8_t> bytes(101, 7);
  const int large = sealed_memory_from({bytes});
  SealedMapping mapping;
  EXPECT_EQ(mapping.map(large, 100), SealedCheck::too_large);
  EXPECT_TRUE(mapping.bytes().empty());
  EXPECT_EQ(check_sealed_memory(large, 101, size), SealedCheck::ok);
  EXPECT_EQ(size, 101u);
  ::close(large);
}

}  // namespace
}  // namespace zantor
