// Rights problems as a normal user meets them: the storage commands run in a child that has
// dropped from root to an unprivileged user, so an intact snapshot of another owner and a
// read-only data folder really refuse it. Either is told as a rights problem, nothing is set
// aside as damaged, and no file changes.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "commands/handlers.h"
#include "storage/snapshot.h"
#include "test_support.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kUser = 65534;
constexpr gid_t kGroup = 65534;

// The text the body answered in a child running as kUser, or nullopt (with the reason) when the
// child could not become that user.
std::optional<std::string> as_unprivileged(const std::function<std::string()>& body, std::string& reason) {
  int channel[2];
  if (::pipe(channel) != 0) {
    reason = std::strerror(errno);
    return std::nullopt;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    std::string out;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kGroup) != 0 || ::setuid(kUser) != 0) {
      out = std::string("!") + std::strerror(errno);
    } else {
      try {
        out = body();
      } catch (const std::exception& e) {
        out = std::string("unexpected: ") + e.what();
      }
    }
    for (std::size_t at = 0; at < out.size();) {
      const ssize_t n = ::write(channel[1], out.data() + at, out.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::_exit(0);  // no test teardown in the child
  }
  ::close(channel[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) {
    reason = "Kindprozess endete nicht regulär";
    return std::nullopt;
  }
  if (out.starts_with("!")) {
    reason = "Benutzerwechsel nicht möglich: " + out.substr(1);
    return std::nullopt;
  }
  return out;
}

std::string failure_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "gelungen";
}

class RightsTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::TestPlatform test{dir.path()};
  const Platform& p = test.platform;

  fs::path folder() const { return dir.path() / "data" / "ZANTOR"; }

  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "läuft nicht als root: ohne Benutzerwechsel gibt es keinen fremden Eigentümer";
    // The path down to the data folder is open to the unprivileged user.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  }

  // Every file of the data folder with its bytes.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(folder()))
      out[entry.path().filename().string()] = testing::read_text(entry.path());
    return out;
  }
  void hand_to_user(const fs::path& path) { ASSERT_EQ(::chown(path.c_str(), kUser, kGroup), 0) << path; }
};

TEST_F(RightsTest, AnIntactSnapshotOfAnotherOwnerIsToldAsARightsProblemAndStaysAsItIs) {
  load_desktop_storage_snapshot(p, {{"umsatz", "119,00"}});
  ASSERT_TRUE(fs::exists(folder() / "desktop-storage-v1.json"));
  // The folder is the user's, the snapshot in it root's own.
  hand_to_user(dir.path() / "data");
  hand_to_user(folder());
  const auto before = files();

  std::string reason;
  const auto answer =
      as_unprivileged([&] { return failure_of([&] { load_desktop_storage_snapshot(p, {}); }); }, reason);
  if (!answer) GTEST_SKIP() << reason;
  EXPECT_NE(answer->find("kann nicht gelesen werden: Sie gehört einem anderen Benutzer."), std::string::npos)
      << *answer;
  EXPECT_NE(answer->find("nicht als beschädigt behandelt"), std::string::npos) << *answer;
  EXPECT_EQ(answer->find("war beschädigt"), std::string::npos) << *answer;
  EXPECT_EQ(files(), before);
}

TEST_F(RightsTest, ASaveIntoAReadOnlyFolderNamesTheRightsAndResumesOnceTheyAreMended) {
  load_desktop_storage_snapshot(p, {{"umsatz", "119,00"}});
  for (const fs::path& path : {dir.path() / "data", folder()}) hand_to_user(path);
  for (const auto& entry : fs::directory_iterator(folder())) hand_to_user(entry.path());
  fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec);
  const auto before = files();

  std::string reason;
  const auto answer = as_unprivileged(
      [&] {
        const std::uint64_t serial = load_desktop_storage_snapshot(p, {})["serial"];
        const Json change{{"set", {{"umsatz", "238,00"}}}, {"base", serial}};
        std::string out = failure_of([&] { save_desktop_storage_changes(p, change); });
        // The user mends the folder's rights; the same change, as the page retries it, is saved.
        fs::permissions(folder(), fs::perms::owner_all);
        out += "\n" + failure_of([&] { save_desktop_storage_changes(p, change); });
        return out;
      },
      reason);
  if (!answer) GTEST_SKIP() << reason;
  const std::string refused = answer->substr(0, answer->find('\n'));
  EXPECT_NE(refused.find("Keine Berechtigung"), std::string::npos) << refused;
  EXPECT_NE(refused.find("Bitte prüfen Sie die Rechte des Ordners"), std::string::npos) << refused;
  EXPECT_EQ(answer->substr(answer->find('\n') + 1), "gelungen");

  const SnapshotRead read = read_desktop_storage_snapshot(folder() / "desktop-storage-v1.json");
  ASSERT_TRUE(read.snapshot.has_value());
  EXPECT_FALSE(read.snapshotDamaged || read.journalDamaged);
  EXPECT_EQ(read.snapshot->values.at("umsatz"), "238,00");
  // The refused save left no file behind; the one after it only added its journal.
  for (const auto& [name, bytes] : before) EXPECT_EQ(files().at(name), bytes) << name;
}

}  // namespace
}  // namespace zantor
