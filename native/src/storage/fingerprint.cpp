/*
 * Turns bytes from memory, a path or an open descriptor into a length-and-hash text, passing files
 * through the hash in chunks.
 */
#include "storage/fingerprint.h"

#include <cstdio>

#include "storage/disk_io.h"

namespace zantor {

std::string Fnv1a64::text() const {
  // Sixteen zero-padded hex digits and the terminator: length 3 with hash 0xab gives
  // "3-00000000000000ab".
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash_));
  return std::to_string(length_) + "-" + hex;
}

std::string fingerprint_of(const Bytes& bytes) {
  Fnv1a64 f;
  f.update(bytes.data(), bytes.size());
  return f.text();
}

FileFingerprint fingerprint_file(const std::filesystem::path& path) {
  Fnv1a64 f;
  read_file_chunks(path, [&](const std::uint8_t* data, std::size_t size) { f.update(data, size); });
  return {f.length(), f.text()};
}

FileFingerprint fingerprint_descriptor(int fd) {
  Fnv1a64 f;
  // Starts at the descriptor's current position, so bytes already read are left out.
  read_descriptor_chunks(fd, [&](const std::uint8_t* data, std::size_t size) { f.update(data, size); });
  return {f.length(), f.text()};
}

}  // namespace zantor
