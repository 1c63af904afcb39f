#pragma once
// Temporary folders, fixed platform folders and a recording opener for the native tests.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/command_types.h"
#include "platform/platform.h"
#include "storage/file_index.h"

namespace zantor::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() / ("zantor-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class TestFolders : public PlatformFolders {
 public:
  explicit TestFolders(fs::path base, bool failing = false) : base_(std::move(base)), failing_(failing) {}
  fs::path userDataDir() const override {
    if (failing_) throw std::runtime_error("Datenordner unbekannt");
    return base_ / "data";
  }
  fs::path appDataDir() const override {
    if (failing_) throw std::runtime_error("Datenordner unbekannt");
    return base_ / "data" / "de.zantor.app";
  }
  fs::path downloadsDir() const override { return base_ / "Downloads"; }
  fs::path homeDir() const override { return base_; }

 private:
  fs::path base_;
  bool failing_;
};

class RecordingOpener : public SystemOpener {
 public:
  ToolRun next{true, 0, ""};
  std::vector<std::string> opened;
  ToolRun open(const std::string& target) override {
    opened.push_back(target);
    return next;
  }
  ToolRun reveal(const std::string& path) override { return open(path); }
};

struct TestPlatform {
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  Platform platform;
  explicit TestPlatform(const fs::path& base, bool failing = false) {
    platform.folders = std::make_shared<TestFolders>(base, failing);
    platform.opener = opener;
  }
};

// A test platform over a temporary folder, with the storage root at <dir>/store.
class StoreRootTest : public ::testing::Test {
 protected:
  TempDir dir;
  TestPlatform test{dir.path()};
  const Platform& p = test.platform;
  fs::path root() const { return dir.path() / "store"; }
  std::optional<std::string> rootArg() const { return root().string(); }
};

inline const ReceiptFolderContext kMarch{"business-default", "Café Nord", 2026, 3, "März"};

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The store's change list that sets one record.
inline Json set_record(const std::string& key, const std::string& value) {
  Json changes = Json::object();
  changes["set"][key] = value;
  return changes;
}

inline Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The store's index as it reads (index file, then journal), as JSON entries.
inline Json index_entries(const fs::path& root) {
  Json out = Json::array();
  for (const auto& entry : read_file_index(root).entries) out.push_back(to_json(entry));
  return out;
}
// Makes entries the whole index: the index file written, the journal removed.
inline void set_index(const fs::path& root, const Json& entries) {
  write_text(root / ".zantor-files.json", entries.dump(2));
  fs::remove(root / ".zantor-files.json.journal");
}
// The index's files as they lie on disk, to compare before and after a command.
inline std::string index_files(const fs::path& root) {
  return read_text(root / ".zantor-files.json") + '\0' + read_text(root / ".zantor-files.json.journal");
}

inline unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

// Runs body with the process's file size limit lowered to limit bytes: writes
// beyond it fail with EFBIG, as on a full disk.
template <typename Body>
void with_file_size_limit(rlim_t limit, Body body) {
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  rlimit lowered = previous;
  lowered.rlim_cur = limit;
  ::setrlimit(RLIMIT_FSIZE, &lowered);
  try {
    body();
  } catch (...) {
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    throw;
  }
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);
}

// Expects statement to throw CommandError with exactly message.
#define EXPECT_COMMAND_ERROR(statement, message)                    \
  do {                                                              \
    try {                                                           \
      statement;                                                    \
      ADD_FAILURE() << "no CommandError, expected: " << (message);  \
    } catch (const ::zantor::CommandError& error__) {               \
      EXPECT_EQ(std::string(error__.what()), std::string(message)); \
    }                                                               \
  } while (0)

// Expects a CommandError whose text starts with prefix.
#define EXPECT_COMMAND_ERROR_PREFIX(statement, prefix)                                \
  do {                                                                                \
    try {                                                                             \
      statement;                                                                      \
      ADD_FAILURE() << "no CommandError, expected: " << (prefix);                     \
    } catch (const ::zantor::CommandError& error__) {                                 \
      EXPECT_TRUE(std::string(error__.what()).starts_with(prefix)) << error__.what(); \
    }                                                                                 \
  } while (0)

}  // namespace zantor::testing
