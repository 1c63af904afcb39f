/*
 * Reads, appends and replaces files through POSIX descriptors, turning errno into
 * std::system_error where the caller has to know. A replacement is written under a temporary name
 * in the target's folder, synced and renamed over the target, so a reader sees either the old
 * content or the new. Temporary names carry an installation mark that the whole process shares
 * behind a mutex. The mark has to be adopted before names are made or leftovers swept, because the
 * sweep compares names with the current mark. Folder syncs and the sweep ignore their own
 * failures.
 */
#include "storage/disk_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace zantor {
namespace {

[[noreturn]] void throw_errno(int error) { throw std::system_error(error, std::generic_category()); }

// Temporary files: ".zantor-<installation mark>-<random>.tmp". Earlier versions named them
// ".zt-<random>".
constexpr std::string_view kTempPrefix = ".zantor-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::string_view kEarlierTempPrefix = ".zt-";
constexpr std::size_t kTempRandomLength = 8;
constexpr std::size_t kMarkLength = 16;
constexpr char kTempAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
// As long as a real mark and from the same alphabet, so names made before a mark is set have the
// usual shape.
constexpr std::string_view kUnsetMark = "aaaaaaaaaaaaaaaa";

// Files older than this were left by an earlier run.
const std::time_t kProcessStart = std::time(nullptr);

std::mutex markMutex;
std::string installationMark(kUnsetMark);

// Returns a copy, so the lock is not held while a name is built or compared.
std::string current_mark() {
  std::lock_guard lock(markMutex);
  return installationMark;
}

std::string random_letters(std::size_t count) {
  std::vector<unsigned char> random(count);
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::getrandom(random.data() + got, count - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno);
    }
    got += static_cast<std::size_t>(n);
  }
  std::string out;
  // 256 is a multiple of 32, so each letter is equally likely; byte 37 gives index 5, the letter
  // f.
  for (unsigned char c : random) out.push_back(kTempAlphabet[c % 32]);
  return out;
}

bool is_letters(std::string_view text) {
  // The length 32 leaves out the array's closing NUL. Empty text passes, so callers check the
  // length themselves.
  return text.find_first_not_of(std::string_view(kTempAlphabet, 32)) == std::string_view::npos;
}

std::string random_temporary_name() {
  return std::string(kTempPrefix) + current_mark() + "-" + random_letters(kTempRandomLength) + std::string(kTempSuffix);
}

}  // namespace

// A write may take fewer bytes than asked, so the loop goes on from where the last one stopped; an
// interrupted call is repeated.
void write_descriptor(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno);
    }
    done += static_cast<std::size_t>(n);
  }
}

// The caller passes the file's length before the record as size. When writing or syncing fails,
// the file is cut back to it, so no half record stays at the end if the cut succeeds. cutBack may
// be null and is set only on failure.
void append_record(int fd, std::string_view record, off_t size, bool* cutBack) {
  try {
    write_descriptor(fd, record);
    if (::fdatasync(fd) != 0) throw_errno(errno);
  } catch (const std::system_error&) {
    const bool cut = ::ftruncate(fd, size) == 0 && ::fdatasync(fd) == 0;
    if (cutBack) *cutBack = cut;
    // The caller gets the first error; errno from the cut does not replace it, since the exception
    // already holds its own code.
    throw;
  }
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

// The descriptor is released before it is closed, so the destructor does not close the same number
// again after an error, when another thread may already have it.
void Descriptor::close_checked() {
  const int fd = release();
  if (fd >= 0 && ::close(fd) != 0) throw_errno(errno);
}

// The buffer is reused for each read, so a sink must copy what it wants to keep beyond its call.
void read_descriptor_chunks(int fd, const ChunkSink& sink) {
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno);
    }
    if (n == 0) return;
    sink(buffer.data(), static_cast<std::size_t>(n));
  }
}

namespace {

// Opens path (links followed) for reading without waiting on a FIFO or device; anything but a
// regular file fails with EINVAL.
Descriptor open_regular_file(const std::filesystem::path& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) throw_errno(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw_errno(errno);
  if (!S_ISREG(info.st_mode)) throw_errno(EINVAL);
  // Only the open had to be non-blocking; later reads use the descriptor in its usual mode.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// The size of a regular file behind fd, 0 for any other: a buffer of it takes the bytes at once.
std::size_t regular_size(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

}  // namespace

void read_file_chunks(const std::filesystem::path& path, const ChunkSink& sink) {
  const Descriptor fd = open_regular_file(path);
  read_descriptor_chunks(fd.get(), sink);
}

Bytes read_descriptor_bytes(int fd) {
  // The reserved size is only a hint: reading goes on to the end of the file, so one that grew or
  // shrank meanwhile still comes out as read.
  Bytes out;
  // A file's bytes land in one buffer of its size, not in one that grows as they come.
  out.reserve(regular_size(fd));
  read_descriptor_chunks(fd,
                         [&](const std::uint8_t* data, std::size_t size) { out.insert(out.end(), data, data + size); });
  return out;
}

std::string read_descriptor_text(int fd) {
  std::string out;
  out.reserve(regular_size(fd));
  read_descriptor_chunks(
      fd, [&](const std::uint8_t* data, std::size_t size) { out.append(reinterpret_cast<const char*>(data), size); });
  return out;
}

Bytes read_file_bytes(const std::filesystem::path& path) {
  const Descriptor fd = open_regular_file(path);
  return read_descriptor_bytes(fd.get());
}

std::string read_file_text(const std::filesystem::path& path) {
  const Descriptor fd = open_regular_file(path);
  return read_descriptor_text(fd.get());
}

Descriptor open_folder(const std::filesystem::path& folder) {
  // A bare file name has an empty parent path, which here means the working folder.
  Descriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) throw_errno(errno);
  return fd;
}

// Walks rel one part at a time, each opened relative to the one before without following links, so
// the result stays below dir. An empty rel gives a duplicate of dir.
Descriptor open_folder_at(int dir, const std::filesystem::path& rel, bool create) {
  // The walk closes each folder as it moves on; starting from a duplicate keeps the caller's dir
  // open.
  Descriptor current(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) throw_errno(errno);
  for (const auto& part : rel) {
    const std::string& name = part.native();
    if (name.empty() || name == ".") continue;
    // An absolute path fails here too, because its first part is "/".
    if (name == ".." || name.find('/') != std::string::npos) throw_errno(EINVAL);
    int fd = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      // EEXIST means someone else made the entry in between; the open below then decides whether
      // it is a real folder.
      if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) throw_errno(errno);
      ::fsync(current.get());
      fd = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) throw_errno(errno);
    current = Descriptor(fd);
  }
  return current;
}

// Takes a single name, not a path. A link in its place fails at the open, and the type is checked
// on the open descriptor, so a later swap of the name does not matter.
Descriptor open_regular_file_at(int dir, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) throw_errno(EINVAL);
  Descriptor fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) throw_errno(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw_errno(errno);
  if (!S_ISREG(info.st_mode)) throw_errno(EINVAL);
  // Reads block again, as on any regular file.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// For "a/b/c" this makes "a", "a/b" and "a/b/c" in turn, passing over those that exist.
void create_folders(const std::filesystem::path& folder) {
  std::filesystem::path current;
  for (const auto& part : folder) {
    current /= part;
    if (part.empty() || part == "/" || part == ".") continue;
    if (::mkdir(current.c_str(), 0777) == 0) {
      // Syncing the parent makes the new entry last through a power loss.
      sync_folder(current.parent_path().empty() ? std::filesystem::path(".") : current.parent_path());
      continue;
    }
    const int error = errno;
    struct stat info {};
    // stat follows links, so a link to a folder counts as one; anything else in the way is
    // reported as ENOTDIR.
    if (error == EEXIST && ::stat(current.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    throw_errno(error == EEXIST ? ENOTDIR : error);
  }
}

// The old file is removed before the new one is written, so a failure can leave neither. Where the
// old content must survive, replace_file_atomically is the one to use.
void write_new_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw_errno(errno);
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0) throw_errno(errno);
  try {
    write_descriptor(fd.get(), bytes);
    if (::fsync(fd.get()) != 0) throw_errno(errno);
    fd.close_checked();
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
}

void replace_file_at(int dir, const std::string& name, std::string_view bytes, mode_t mode) {
  replace_file_with(
      dir, name, [&](int fd) { write_descriptor(fd, bytes); }, mode);
}

// The callback writes the content and must leave the descriptor open, as it is synced and closed
// here. If it throws, the temporary file is removed and the target stays as it was.
void replace_file_with(int dir, const std::string& name, const std::function<void(int fd)>& write, mode_t mode) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) throw_errno(EINVAL);
  std::string temp;
  Descriptor fd;
  // O_EXCL refuses a name already taken, so a clash draws a new one, up to 16 times; other errors
  // end the loop at once.
  for (int attempt = 0; attempt < 16 && fd.get() < 0; ++attempt) {
    temp = random_temporary_name();
    fd = Descriptor(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    // errno is still the open's: after a failed open both descriptors are negative, so the
    // assignment closes nothing.
    if (fd.get() < 0 && errno != EEXIST) throw_errno(errno);
  }
  if (fd.get() < 0) throw_errno(EEXIST);
  try {
    write(fd.get());
    if (::fsync(fd.get()) != 0) throw_errno(errno);
    fd.close_checked();
    // The content is synced before this rename; otherwise a crash could leave the new name on a
    // file with missing data.
    if (::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) throw_errno(errno);
  } catch (...) {
    ::unlinkat(dir, temp.c_str(), 0);
    throw;
  }
  // Outside the try block, because after the rename there is no temporary file left to remove.
  sync_folder_at(dir);
}

void replace_file_atomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
  const Descriptor dir = open_folder(target.parent_path());
  replace_file_at(dir.get(), target.filename().native(), bytes, mode);
}

std::string temporary_file_name() { return random_temporary_name(); }

bool is_temporary_file_name(std::string_view name) {
  const std::string mark = current_mark();
  // With a 16-letter mark this is 8 + 16 + 1 + 8 + 4 = 37 characters. Checking the exact length
  // first keeps the later indexing in range.
  const std::size_t size = kTempPrefix.size() + mark.size() + 1 + kTempRandomLength + kTempSuffix.size();
  if (name.size() != size || !name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return false;
  name.remove_prefix(kTempPrefix.size());
  // A name with another installation's mark is refused, so the sweep leaves that installation's
  // files alone in a shared folder.
  if (!name.starts_with(mark) || name[mark.size()] != '-') return false;
  return is_letters(name.substr(mark.size() + 1, kTempRandomLength));
}

bool is_earlier_temporary_file_name(std::string_view name) {
  return name.size() == kEarlierTempPrefix.size() + kTempRandomLength && name.starts_with(kEarlierTempPrefix) &&
         is_letters(name.substr(kEarlierTempPrefix.size()));
}

// A bad mark throws before the lock and leaves the current one in force.
void set_temporary_file_mark(const std::string& mark) {
  if (mark.size() != kMarkLength || !is_letters(mark)) throw std::invalid_argument("installation mark");
  std::lock_guard lock(markMutex);
  installationMark = mark;
}

// The first round reads the mark file and creates it when missing. The second round is reached
// only when another process created it in between, and then reads that one.
void adopt_installation_mark(const std::filesystem::path& folder) {
  static constexpr const char* kMarkFile = ".zantor-installation";
  const Descriptor dir = open_folder(folder);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      const Descriptor file = open_regular_file_at(dir.get(), kMarkFile);
      // Two bytes more than a mark leave room for a line end and expose longer content: 17 letters
      // fail the length test instead of being cut to 16.
      char text[kMarkLength + 2] = {};
      const ssize_t n = ::read(file.get(), text, sizeof text);
      std::string mark(text, n > 0 ? static_cast<std::size_t>(n) : 0);
      while (!mark.empty() && (mark.back() == '\n' || mark.back() == '\r')) mark.pop_back();
      if (mark.size() == kMarkLength && is_letters(mark)) return set_temporary_file_mark(mark);
      // Not a mark of ours: left as it is, this run keeps the unset mark.
      return;
    } catch (const std::system_error& e) {
      // A missing file is expected only in the first round; any other error, such as a link in its
      // place, goes to the caller.
      if (e.code().value() != ENOENT || attempt > 0) throw;
    }
    // Made once, exclusively; a second start racing here reads the winner's mark.
    const std::string fresh = random_letters(kMarkLength);
    Descriptor created(::openat(dir.get(), kMarkFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (created.get() < 0) {
      if (errno == EEXIST) continue;
      throw_errno(errno);
    }
    write_descriptor(created.get(), fresh + "\n");
    ::fsync(created.get());
    created.close_checked();
    sync_folder_at(dir.get());
    return set_temporary_file_mark(fresh);
  }
}

void remove_orphan_temporary_files(const std::filesystem::path& folder, bool earlierNames) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // On success the listing owns fd, so closedir closes it at the end; fd stays usable for the
  // calls in between.
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    ::close(fd);
    return;
  }
  bool removed = false;
  while (const dirent* entry = ::readdir(listing)) {
    if (!is_temporary_file_name(entry->d_name) && !(earlierNames && is_earlier_temporary_file_name(entry->d_name))) {
      continue;
    }
    // Only a plain file of this user, with no other name, that an earlier run left.
    struct stat info {};
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // With a process start of 1000, a file changed at 999 may go and one changed at 1000 stays, as
    // this run may be writing it.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1 || info.st_mtime >= kProcessStart) {
      continue;
    }
    // The unlink stands before "|| removed"; the other way round, the first success would skip all
    // later removals.
    removed = ::unlinkat(fd, entry->d_name, 0) == 0 || removed;
  }
  if (removed) ::fsync(fd);
  ::closedir(listing);
}

// The first call for a folder decides: a later one does nothing, even if it passes a different
// earlierNames.
void remove_orphan_temporary_files_once(const std::filesystem::path& folder, bool earlierNames) {
  static std::mutex mutex;
  static std::set<std::string> cleaned;
  std::error_code ec;
  // Made absolute and normalised, so "data" and "./data" share one key.
  const std::string key = std::filesystem::absolute(folder, ec).lexically_normal().string();
  {
    std::lock_guard lock(mutex);
    // The lock ends before the sweep, so a slow folder does not hold up others; a second caller
    // may return while the first is still sweeping.
    if (!cleaned.insert(key).second) return;
  }
  remove_orphan_temporary_files(folder, earlierNames);
}

void sync_folder_at(int dir) { ::fsync(dir); }

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace zantor
