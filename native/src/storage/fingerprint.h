#pragma once
// Content fingerprint of stored files: "<byte length>-<64-bit FNV-1a as 16 hex digits>".
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "commands/command_types.h"

namespace zantor {

class Fnv1a64 {
 public:
  void update(const std::uint8_t* data, std::size_t size) {
    std::uint64_t h = hash_;
    for (std::size_t i = 0; i < size; ++i) {
      h ^= data[i];
      h *= 0x100000001b3ULL;
    }
    hash_ = h;
    length_ += size;
  }
  std::uint64_t hash() const { return hash_; }
  std::uint64_t length() const { return length_; }
  std::string text() const;

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
  std::uint64_t length_ = 0;
};

std::string fingerprint_of(const Bytes& bytes);

struct FileFingerprint {
  std::uint64_t size = 0;  // bytes read
  std::string text;
};

// Reads the whole file (links followed). Throws std::system_error.
FileFingerprint fingerprint_file(const std::filesystem::path& path);
// Reads what is left of an open file.
FileFingerprint fingerprint_descriptor(int fd);

}  // namespace zantor
