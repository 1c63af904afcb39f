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

// An open descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and reports a failed close.
  void close_checked();

 private:
  int fd_;
};

using ChunkSink = std::function<void(const std::uint8_t*, std::size_t)>;

// Feeds the whole file (links followed) to sink in chunks. These reads never wait on a FIFO or
// device: anything but a regular file fails with EINVAL.
void read_file_chunks(const std::filesystem::path& path, const ChunkSink& sink);
// Feeds what is left of an open file to sink in chunks.
void read_descriptor_chunks(int fd, const ChunkSink& sink);
Bytes read_file_bytes(const std::filesystem::path& path);
std::string read_file_text(const std::filesystem::path& path);
Bytes read_descriptor_bytes(int fd);
std::string read_descriptor_text(int fd);

// Opens a folder given by its path (links in it followed: the caller chose it).
Descriptor open_folder(const std::filesystem::path& folder);
// Opens the folder rel (plain names, no "..") below the open folder dir, one part at a
// time and never through a link; with create, missing parts are made (and flushed).
// A part that is a link or no folder fails with ENOTDIR or ELOOP.
Descriptor open_folder_at(int dir, const std::filesystem::path& rel, bool create);
// Opens the regular file name in the open folder dir for reading: never through a link,
// never waiting on a FIFO or device; anything but a regular file fails with EINVAL.
Descriptor open_regular_file_at(int dir, const std::string& name);

// Creates folder and its missing parents like create_directories, flushing the folder
// that receives each new one.
void create_folders(const std::filesystem::path& folder);

// Creates path anew with mode (an earlier entry of that name, link or file, is
// unlinked first; a link is never followed), writes all bytes and flushes them
// to disk. On failure the partial file is removed.
void write_new_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// Replaces name in the open folder dir with a complete new file: written to a temporary
// file with a short random name in the same folder (created exclusively, never through a
// link), flushed, renamed over name, and the folder flushed. A failure leaves name as it
// was and no temporary file behind. A link or hard link at name is replaced, never written
// through.
void replace_file_at(int dir, const std::string& name, std::string_view bytes, mode_t mode = 0666);
// The same with the contents written by write into the temporary file's descriptor.
void replace_file_with(int dir, const std::string& name, const std::function<void(int fd)>& write, mode_t mode = 0666);
// Writes all bytes to fd.
void write_descriptor(int fd, std::string_view bytes);
// Appends a journal record to fd (opened with O_APPEND; size is its length before) and flushes
// it. On failure the file is cut back to size, so no torn record stays in front of the next one,
// and the write's error is thrown; *cutBack (when given) tells whether the cut held.
void append_record(int fd, std::string_view record, off_t size, bool* cutBack = nullptr);
// The same for a path: its folder is opened by path.
void replace_file_atomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode = 0666);

// A fresh short random name of the kind replace_file_at gives its temporary files:
// ".zantor-<installation mark>-<random>.tmp".
std::string temporary_file_name();
// True for the names replace_file_at gives its temporary files in this installation.
bool is_temporary_file_name(std::string_view name);
// True for the temporary names of earlier versions (".zt-" and 8 random letters).
bool is_earlier_temporary_file_name(std::string_view name);
// Sets this installation's mark (16 letters of a-z, 2-7) for temporary file names.
void set_temporary_file_mark(const std::string& mark);
// Reads the mark from "<folder>/.zantor-installation" (made with a fresh one when missing)
// and sets it. Throws std::system_error when the folder or file cannot be used.
void adopt_installation_mark(const std::filesystem::path& folder);
// Removes temporary files of this installation that earlier runs left in folder: plain files
// of this user with one name, older than this process; with earlierNames also those named as
// earlier versions did. Only for the program's own folders. Failures are ignored.
void remove_orphan_temporary_files(const std::filesystem::path& folder, bool earlierNames);
// The same, at most once per folder in a run.
void remove_orphan_temporary_files_once(const std::filesystem::path& folder, bool earlierNames);

// Flushes a folder's entries (after a rename). Failures are ignored.
void sync_folder(const std::filesystem::path& folder);
void sync_folder_at(int dir);

}  // namespace zantor
