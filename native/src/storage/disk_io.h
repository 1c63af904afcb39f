#pragma once
// File reads and crash-safe writes on POSIX descriptors. Failures throw
// std::system_error whose code().message() is the system's text.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "commands/command_types.h"

namespace zantor {

// Feeds the whole file (links followed) to sink in chunks.
void read_file_chunks(const std::filesystem::path& path,
                      const std::function<void(const std::uint8_t*, std::size_t)>& sink);
Bytes read_file_bytes(const std::filesystem::path& path);
std::string read_file_text(const std::filesystem::path& path);

// Creates path anew with mode (an earlier entry of that name, link or file, is
// unlinked first; a link is never followed), writes all bytes and flushes them
// to disk. On failure the partial file is removed.
void write_new_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// Replaces target with a complete new file: written to a temporary file in the
// same folder, flushed, then renamed over target. A failure leaves target as it
// was and no temporary file behind. A link at target is replaced, not followed.
void replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             mode_t mode = 0666);

// Flushes a folder's entries (after a rename). Failures are ignored.
void sync_folder(const std::filesystem::path& folder);

}  // namespace zantor
