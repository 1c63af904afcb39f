// The real window under Xvfb with the shipped handlers, its data folder a small tmpfs drive: a
// full drive shows the cause, saving resumes on the next retry once there is room, and a drive
// taken away is told as such while nothing is written into the empty mount point.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "host_runner.h"
#include "storage/snapshot.h"

#ifdef ZANTOR_TEST_HOST_REAL
namespace zantor {
namespace {
namespace fs = std::filesystem;
using host_runner::HostRun;
using host_runner::Started;

// The page tells the test where it is by a file "schritt-<name>.txt" it saves into Downloads
// (the console reaches the test only when the window has closed).
const std::string kScript = host_runner::pageUntil(60000) + R"js(
const notices = () => [...document.querySelectorAll('[role="alert"]')].map((e) => e.innerText).join(" ");
const saveAnswer = () => window.__ZANTOR_BEFORE_CLOSE__();
const step = (name) =>
  window.__ZANTOR_INTERNALS__.invoke("write_download_text_file", { fileName: "schritt-" + name + ".txt", contents: name });
// When each save failed, by the failure the mirror logs.
const failedAt = [];
const logError = console.error.bind(console);
console.error = (...parts) => {
  if (String(parts[0]).includes("nicht aktualisiert")) failedAt.push(Date.now());
  logError(...parts);
};
await until(() => typeof window.__ZANTOR_BEFORE_CLOSE__ === "function", "Spiegel");
localStorage.setItem("melkar-probe-v1", "vor dem Füllen");
if ((await saveAnswer()) !== true) throw new Error("erstes Speichern misslang");
await step("gespeichert");

// The test fills the drive: edits larger than a page go on until one is refused.
const big = "ü".repeat(12000);
let i = 0;
const refused = await until(async () => {
  localStorage.setItem("melkar-probe-v1", "voll " + ++i + big);
  const answer = await saveAnswer();
  return answer !== true && answer;
}, "abgelehntes Speichern");
const fullNotice = await until(() => notices().includes("Kein Speicherplatz") && notices(), "Hinweis volle Platte");
localStorage.setItem("melkar-probe-v1", "nach dem Freigeben");
await step("voll");

// The test frees space: the retry saves the pending edit with no further action of the page.
await until(() => !notices().includes("Kein Speicherplatz"), "Hinweis weg");
const resumedAt = Date.now();
await step("frei");

// The test takes the drive away.
const goneAnswer = await until(async () => {
  localStorage.setItem("melkar-probe-v1", "ohne Laufwerk " + ++i);
  const answer = await saveAnswer();
  return answer !== true && answer;
}, "abgelehntes Speichern ohne Laufwerk");
const goneNotice = await until(() => notices().includes("nicht mehr erreichbar") && notices(), "Hinweis Laufwerk weg");
return { refused, fullNotice, goneAnswer, goneNotice, failedAt, resumedAt };
)js";

// The base class supplies a fresh home folder, and this fixture mounts a 2 MB tmpfs over the data
// folder inside it. The drive is small enough to fill at once, and it can be taken away without
// touching the machine's own disks.
class DiskWindowTest : public host_runner::HostRunner {
 protected:
  // True while the tmpfs is mounted. The test sets it back after its own unmount, so that TearDown
  // does not try a second one.
  bool mounted = false;
  fs::path share() const { return home / ".local" / "share"; }
  fs::path folder() const { return share() / "ZANTOR"; }
  fs::path snapshot() const { return folder() / "desktop-storage-v1.json"; }

  void SetUp() override {
    // The base class must run first, since folder() is built from the home path it sets.
    HostRunner::SetUp();
    fs::create_directories(folder());
    if (::mount("tmpfs", folder().c_str(), "tmpfs", 0, "size=2m,mode=0700") != 0)
      GTEST_SKIP() << "kein tmpfs einhängbar (" << std::strerror(errno) << "): dieser Test braucht root";
    mounted = true;
  }
  void TearDown() override {
    // The drive goes before the base class removes the tree, because a mount point that is in use
    // cannot be deleted. MNT_DETACH takes it out of the tree even while a process still holds
    // files on it.
    if (mounted) ::umount2(folder().c_str(), MNT_DETACH);
    HostRunner::TearDown();
  }
  static std::string text(const fs::path& file) {
    std::stringstream s;
    s << std::ifstream(file).rdbuf();
    return s.str();
  }
  // Polls a condition for at most 90 s.
  template <typename Check>
  static bool waitFor(Check check) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < end) {
      if (check()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look, for a condition that came true during the final sleep.
    return check();
  }
  // Fills the drive to the last byte.
  void fill() {
    const int fd = ::open((folder() / "platzhalter").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string chunk(64 << 10, 'x');
    // A chunk that fits only in part gives a short count and the loop goes on; it ends at the
    // first refused write. Single bytes then take what is left, so that even a small save finds no
    // room.
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    while (::write(fd, "x", 1) == 1) {
    }
    ::close(fd);
  }
  // Reads the saved value from the snapshot file itself, not through the window. A snapshot that
  // cannot be read and a missing key both give an empty string.
  std::string probe() const {
    const auto read = read_desktop_storage_snapshot(snapshot());
    return read.snapshot && read.snapshot->values.contains("melkar-probe-v1")
               ? read.snapshot->values.at("melkar-probe-v1")
               : std::string();
  }
};

// Test and page take turns. The page saves once and writes a marker file, the test fills the
// drive, the page reports the refusal, the test frees space, the page reports that the notice is
// gone, and the test unmounts the drive. Each side waits for the other's sign, so no step depends
// on guessed times.
TEST_F(DiskWindowTest, AFullDriveIsNamedSavingResumesOnTheNextRetryAndAVanishedDriveIsNeverWrittenAgain) {
  const Started run = start(kScript, {"--confirm", "no"}, true, ZANTOR_TEST_HOST_REAL, "disk");
  // The markers go to Downloads, which lies outside the small drive, so they can be written while
  // that drive is full.
  const auto step = [&](const std::string& name) {
    return waitFor([&] { return fs::exists(home / "Downloads" / ("schritt-" + name + ".txt")); });
  };
  ASSERT_TRUE(step("gespeichert")) << text(run.out) << text(run.err);
  fill();
  ASSERT_TRUE(step("voll")) << text(run.out) << text(run.err);

  fs::remove(folder() / "platzhalter");
  // Taken from the system clock because it is compared with Date.now() of the page, which counts
  // milliseconds from the same epoch.
  const auto freedAt =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  ASSERT_TRUE(waitFor([&] { return probe() == "nach dem Freigeben"; })) << "the edit pending while the drive was full";
  ASSERT_TRUE(step("frei")) << text(run.out) << text(run.err);

  // The drive taken away; the empty mount point stays.
  ASSERT_EQ(::umount2(folder().c_str(), MNT_DETACH), 0) << std::strerror(errno);
  mounted = false;
  const HostRun r = finish(run);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(r.result.is_object()) << r.out << r.err;
  EXPECT_FALSE(r.result["refused"].get<std::string>().empty()) << r.result.dump();
  const std::string fullNotice = r.result["fullNotice"];
  EXPECT_NE(fullNotice.find("Ursache: "), std::string::npos) << fullNotice;
  EXPECT_NE(fullNotice.find("Bitte schaffen Sie auf dem Laufwerk Platz"), std::string::npos) << fullNotice;
  // Saving resumed on the next retry: at most one attempt already under way failed after the freeing.
  int failedAfter = 0;
  const double resumedAt = r.result["resumedAt"];
  // Counts failures strictly between the two times: with space freed at 1000 and saving resumed at
  // 1400, a failure at 1050 counts, one at 900 does not.
  for (const auto& at : r.result["failedAt"])
    failedAfter += at.get<double>() > static_cast<double>(freedAt) && at.get<double>() < resumedAt;
  EXPECT_LE(failedAfter, 1) << r.result.dump();
  std::printf("saving resumed %lld ms after space was freed\n",
              static_cast<long long>(resumedAt) - static_cast<long long>(freedAt));
  const std::string goneNotice = r.result["goneNotice"];
  EXPECT_NE(goneNotice.find("ist nicht mehr erreichbar"), std::string::npos) << goneNotice;
  // Said once: the window keeps the changes.
  const auto kept = goneNotice.find("in diesem Fenster erhalten");
  EXPECT_EQ(goneNotice.find("in diesem Fenster erhalten", kept + 1), std::string::npos) << goneNotice;
  // With the tmpfs gone, folder() is the bare directory beneath it, so a file found here would
  // have been written after the unmount.
  EXPECT_TRUE(fs::is_empty(folder())) << "nothing written into the empty mount point";
}

}  // namespace
}  // namespace zantor
#endif
