// One running instance per data folder: whatever lies at the lock file's name (nothing, an empty
// or written file, a folder with content, a link to a file or to nothing), the first start holds
// the lock, a second is refused while it does, and nothing there is changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "host/data_folder.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(InstanceLock, AnyEntryAtTheLockNameLocksOnceAndStaysAsItWas) {
  const fs::path base = fs::temp_directory_path() / ("zantor-lock-" + std::to_string(::getpid()));
  for (const std::string kind : {"nothing", "empty file", "file", "folder", "link", "dangling link"}) {
    fs::remove_all(base);
    const fs::path folder = base / "data";
    fs::create_directories(folder);
    const fs::path lock = folder / ".zantor-instance.lock";
    put(base / "elsewhere.txt", "fremd");
    if (kind == "empty file") put(lock, "");
    if (kind == "file") put(lock, "1234");
    if (kind == "folder") {
      fs::create_directories(lock);
      put(lock / "Notiz.txt", "nicht löschen");
    }
    if (kind == "link") fs::create_symlink(base / "elsewhere.txt", lock);
    if (kind == "dangling link") fs::create_symlink(base / "nowhere", lock);
    std::optional<InstanceLock> first;
    ASSERT_NO_THROW(first = InstanceLock::acquire(folder)) << kind;
    EXPECT_TRUE(first.has_value()) << kind;
    EXPECT_FALSE(InstanceLock::acquire(folder).has_value()) << kind << ": a second start while the first runs";
    first.reset();
    EXPECT_TRUE(InstanceLock::acquire(folder).has_value()) << kind << ": free again once the first ended";
    EXPECT_EQ(text_of(base / "elsewhere.txt"), "fremd") << kind;
    if (kind == "file") EXPECT_EQ(text_of(lock), "1234");
    if (kind == "folder") EXPECT_EQ(text_of(lock / "Notiz.txt"), "nicht löschen");
    if (kind == "link" || kind == "dangling link") EXPECT_TRUE(fs::is_symlink(lock)) << kind;
  }
  fs::remove_all(base);
}

}  // namespace
}  // namespace zantor
