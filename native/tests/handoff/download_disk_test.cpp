// Downloads on a small tmpfs drive filled to the last byte: a download that does not fit fails
// with its German cause and leaves no part of itself behind; once there is room it is saved whole.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "handoff_support.h"

namespace zantor {
namespace {

using testing::failureText;
using testing::read_text;
namespace fs = std::filesystem;

class DownloadDiskTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path downloads = dir.path() / "Downloads";
  Platform platform;
  bool mounted = false;

  void SetUp() override {
    fs::create_directories(downloads);
    if (::mount("tmpfs", downloads.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
      GTEST_SKIP() << "kein tmpfs einhängbar (" << std::strerror(errno) << "): dieser Test braucht root";
    mounted = true;
    platform.folders = makeFixedFolders(dir.path() / "data", dir.path() / "data" / "app", downloads, dir.path());
  }
  void TearDown() override {
    if (mounted) ::umount2(downloads.c_str(), MNT_DETACH);
  }
  // Fills the drive, leaving `spare` bytes free.
  void fill(off_t spare) {
    const int fd = ::open((downloads / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string chunk(64 << 10, 'x');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    while (::write(fd, "x", 1) == 1) {
    }
    ASSERT_EQ(errno, ENOSPC);
    ASSERT_EQ(::ftruncate(fd, ::lseek(fd, 0, SEEK_END) - spare), 0);
    ::close(fd);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(downloads)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }
};

TEST_F(DownloadDiskTest, ADownloadThatDoesNotFitFailsWithItsCauseAndLeavesNoPartialFile) {
  write_download_text_file(platform, "export.csv", "gute Fassung");
  // Room for a few pages, not for the whole export: the write stops half-way.
  fill(16 << 10);
  const std::string csv(256 << 10, 'x');
  for (bool binary : {false, true}) {
    const std::string text = failureText([&] {
      return binary ? write_download_binary_file(platform, "export.csv", Bytes(csv.begin(), csv.end()))
                    : write_download_text_file(platform, "export.csv", csv);
    });
    EXPECT_EQ(text,
              "Datei konnte nicht im Download-Ordner gespeichert werden: Kein Speicherplatz mehr frei. Bitte "
              "schaffen Sie auf dem Laufwerk Platz (Dateien löschen oder verschieben).")
        << binary;
    EXPECT_EQ(names(), (std::vector<std::string>{"export.csv", "filler"}));
  }
  EXPECT_EQ(read_text(downloads / "export.csv"), "gute Fassung");

  fs::remove(downloads / "filler");
  EXPECT_EQ(write_download_text_file(platform, "export.csv", csv), (downloads / "export (2).csv").string());
  EXPECT_EQ(read_text(downloads / "export (2).csv"), csv);
}

}  // namespace
}  // namespace zantor
