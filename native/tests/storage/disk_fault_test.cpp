// Real disk faults on a small tmpfs drive bound as the user's data folder: a save that answered is
// on that drive, one that failed names its cause, and saving resumes once there is room or the
// drive is back.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "commands/handlers.h"
#include "storage/snapshot.h"
#include "storage/store_paths.h"
#include "test_support.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;

class DiskFaultTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::TestPlatform test{dir.path()};
  const Platform& p = test.platform;
  bool mounted = false, bound = false;

  fs::path drive() const { return dir.path() / "drive"; }
  fs::path data() const { return dir.path() / "data"; }
  fs::path folder() const { return data() / "ZANTOR"; }
  fs::path file() const { return folder() / "desktop-storage-v1.json"; }

  void SetUp() override {
    fs::create_directories(drive());
    fs::create_directories(data());
    if (::mount("tmpfs", drive().c_str(), "tmpfs", 0, "size=2m,mode=0700") != 0)
      GTEST_SKIP() << "kein tmpfs einhängbar (" << std::strerror(errno) << "): diese Tests brauchen root";
    mounted = true;
    fs::create_directories(drive() / "home");
    bind();
  }
  void TearDown() override {
    if (bound) ::umount2(data().c_str(), MNT_DETACH);
    if (mounted) ::umount2(drive().c_str(), MNT_DETACH);
  }
  // The drive's folder as the data folder, as a mounted home or external drive.
  void bind() {
    ASSERT_EQ(::mount((drive() / "home").c_str(), data().c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    bound = true;
  }
  // The drive taken away; the empty mount point stays.
  void unbind() {
    ASSERT_EQ(::umount2(data().c_str(), MNT_DETACH), 0) << std::strerror(errno);
    bound = false;
  }
  // Fills the drive to the last byte, leaving `spare` bytes free.
  void fill(std::size_t spare = 0) {
    const int fd = ::open((drive() / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string chunk(64 << 10, 'x');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    while (::write(fd, "x", 1) == 1) {
    }
    ASSERT_EQ(errno, ENOSPC);
    if (spare) ASSERT_EQ(::ftruncate(fd, ::lseek(fd, 0, SEEK_END) - static_cast<off_t>(spare)), 0);
    ::close(fd);
  }
  void free_space() { fs::remove(drive() / "filler"); }

  Json changes(const std::string& key, const std::string& value, std::uint64_t base) {
    return Json{{"set", {{key, value}}}, {"base", base}};
  }
  // The state a start would read from the drive.
  TextMap on_disk() {
    const SnapshotRead read = read_desktop_storage_snapshot(drive() / "home" / "ZANTOR" / "desktop-storage-v1.json");
    EXPECT_TRUE(read.snapshot.has_value());
    EXPECT_FALSE(read.journalDamaged || read.snapshotDamaged);
    return read.snapshot ? read.snapshot->values : TextMap{};
  }
  bool temporary_left() const {
    for (const auto& entry : fs::directory_iterator(drive() / "home" / "ZANTOR"))
      if (entry.path().filename().string().ends_with(".tmp")) return true;
    return false;
  }
};

std::string command_error(const std::function<void()>& body) {
  try {
    body();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "";
}

TEST_F(DiskFaultTest, AFullDriveFailsSavesWithItsCauseAndTheyResumeAsJournalRecordsOnceThereIsRoom) {
  const std::string doc(600 << 10, 'a');
  std::uint64_t serial = load_desktop_storage_snapshot(p, {{"doc", doc}, {"n", "0"}})["serial"];
  serial = save_desktop_storage_changes(p, changes("n", "1", serial))["serial"];
  fill();
  // Larger than a page: no slack in the journal's last page takes it.
  const std::string note(16 << 10, 'b');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::string error = command_error([&] { save_desktop_storage_changes(p, changes("n", note, serial)); });
    EXPECT_NE(error.find("Kein Speicherplatz mehr frei"), std::string::npos) << error;
    EXPECT_NE(error.find("Bitte schaffen Sie auf dem Laufwerk Platz"), std::string::npos) << error;
    EXPECT_FALSE(temporary_left());
  }
  EXPECT_EQ(on_disk().at("n"), "1");
  free_space();
  // The same changes on the same state, as the page retries them.
  const Json answer = save_desktop_storage_changes(p, changes("n", note, serial));
  EXPECT_FALSE(answer.contains("needsAll"));
  EXPECT_EQ(answer["serial"], serial + 1);
  const TextMap values = on_disk();
  EXPECT_EQ(values.at("n"), note);
  EXPECT_EQ(values.at("doc"), doc);
}

TEST_F(DiskFaultTest, ACompactionThatDoesNotFitIsSkippedWhileSavesGoOnAndIsDoneOnceThereIsRoom) {
  const std::string doc(700 << 10, 'a');
  std::uint64_t serial = load_desktop_storage_snapshot(p, {{"doc", doc}})["serial"];
  const auto backup = drive() / "home" / "ZANTOR" / "desktop-storage-v1.json.backup";
  ASSERT_FALSE(fs::exists(backup));
  // Room for the journal's records, not for a second snapshot beside the first.
  fill(300 << 10);
  for (int i = 1; i <= 510; ++i) {
    serial = save_desktop_storage_changes(p, changes("n", std::to_string(i), serial))["serial"];
    ASSERT_FALSE(temporary_left()) << i;
  }
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_EQ(on_disk().at("n"), "510");
  free_space();
  for (int i = 511; i <= 560; ++i)
    serial = save_desktop_storage_changes(p, changes("n", std::to_string(i), serial))["serial"];
  // The journal was folded into a new snapshot; the old one is its backup.
  EXPECT_TRUE(fs::exists(backup));
  EXPECT_LT(fs::file_size(desktop_storage_journal_path(drive() / "home" / "ZANTOR" / "desktop-storage-v1.json")),
            64u << 10);
  EXPECT_EQ(on_disk().at("n"), "560");
}

TEST_F(DiskFaultTest, ADataFolderWhoseDriveIsGoneIsNeverMadeAgainAndSavingResumesWhenItIsBack) {
  std::uint64_t serial = load_desktop_storage_snapshot(p, {{"n", "0"}})["serial"];
  serial = save_desktop_storage_changes(p, changes("n", "1", serial))["serial"];
  const fs::path store = resolve_vault_root(p, std::nullopt);
  prepare_vault_folders(p, store);
  unbind();
  for (const auto& save :
       std::vector<std::function<void()>>{[&] { save_desktop_storage_changes(p, changes("n", "2", serial)); },
                                          [&] {
                                            save_desktop_storage_snapshot(p, {{"n", "2"}});
                                          },
                                          [&] { prepare_vault_folders(p, store); }}) {
    const std::string error = command_error(save);
    EXPECT_NE(error.find("ist nicht mehr erreichbar"), std::string::npos) << error;
  }
  EXPECT_TRUE(fs::is_empty(data()));
  bind();
  const Json answer = save_desktop_storage_changes(p, changes("n", "2", serial));
  EXPECT_EQ(answer["serial"], serial + 1);
  EXPECT_EQ(on_disk().at("n"), "2");
}

}  // namespace
}  // namespace zantor
