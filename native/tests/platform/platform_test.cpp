/*
 * Exercises the desktop platform layer against a throwaway home folder: the XDG folder lookup, the
 * tool that opens files and links, the choice of a start folder and the fixed folder set. The
 * fixture makes one folder per process under the temp directory. Cases that change environment
 * variables do so in a forked child, which sends its findings back through a pipe as one string,
 * so the parent's environment stays as it was. The parent then compares that string, and the files
 * left in the folder, with what it expects.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace zantor {
namespace {
namespace fs = std::filesystem;

// GLib caches the user folders per process, so each case runs in a child of its own.
std::string inChild(const std::function<std::string()>& body) {
  // Only the returned string reaches the parent. An EXPECT that fails inside body is counted in
  // the child's copy of gtest and lost, so assertions belong after the call.
  int pipefd[2];
  EXPECT_EQ(pipe(pipefd), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(pipefd[0]);
    std::string out = body();
    (void)!write(pipefd[1], out.data(), out.size());
    // _exit skips exit handlers and stdio buffers copied from the parent, which would otherwise
    // run or be written twice.
    _exit(0);
  }
  // The parent must drop its own write end first, or read would never see end of file and the loop
  // would hang.
  close(pipefd[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(pipefd[0]);
  // Waiting comes after the pipe is drained: a child with more output than the pipe holds would
  // otherwise block in write while the parent blocks here.
  waitpid(pid, nullptr, 0);
  return out;
}

class PlatformTest : public ::testing::Test {
 protected:
  fs::path home;
  void SetUp() override {
    home = fs::temp_directory_path() / ("zantor-platform-" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "bin");
  }
  void TearDown() override { fs::remove_all(home); }
  // Call this only inside inChild, as it changes the process environment. A null dataHome leaves
  // XDG_DATA_HOME unset and a null userDirs writes no user-dirs.dirs, which leaves the defaults
  // under HOME to apply.
  void env(const char* dataHome, const char* userDirs) {
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    if (dataHome) setenv("XDG_DATA_HOME", dataHome, 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    if (userDirs) {
      fs::create_directories(home / ".config");
      std::ofstream(home / ".config" / "user-dirs.dirs") << userDirs;
    }
  }
};

TEST_F(PlatformTest, XdgFolders) {
  std::string out = inChild([&] {
    env(nullptr, nullptr);
    auto f = makeXdgFolders();
    return f->userDataDir().string() + "|" + f->appDataDir().string() + "|" + f->downloadsDir().string() + "|" +
           f->homeDir().string();
  });
  EXPECT_EQ(out, (home / ".local/share").string() + "|" + (home / ".local/share/com.zantor.desktop").string() + "|" +
                     (home / "Downloads").string() + "|" + home.string());

  out = inChild([&] {
    env("/srv/daten", "XDG_DOWNLOAD_DIR=\"$HOME/Ladungen\"\n");
    auto f = makeXdgFolders();
    return f->appDataDir().string() + "|" + f->downloadsDir().string();
  });
  EXPECT_EQ(out, "/srv/daten/com.zantor.desktop|" + (home / "Ladungen").string());
}

// The open tool gets the target as its single argument, never through a shell; its exit
// status is reported; reveal falls back to opening the folder when no file manager answers.
TEST_F(PlatformTest, OpenToolRunsWithAnArgumentVector) {
  fs::path log = home / "args.txt";
  std::ofstream(home / "bin" / "xdg-open") << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> " << log.string()
                                           << "\ncase \"$1\" in *fail*) exit 4;; esac\nexit 0\n";
  fs::permissions(home / "bin" / "xdg-open", fs::perms::owner_all);
  // The file a shell would make of the hostile path: in the test's own folder, not a shared one.
  const fs::path pwned = home / "zantor-pwned";
  const std::string hostile = (home / "a b").string() + "; touch " + pwned.string();
  std::string out = inChild([&] {
    setenv("PATH", ((home / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    // No bus listens at this address, which forces reveal onto its fallback.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    unsetenv("DISPLAY");
    auto opener = makeDesktopOpener();
    std::ostringstream s;
    for (const std::string& t :
         {hostile, std::string("https://example.org/?a=1&b=$(id)"), std::string("/x/fail.pdf")}) {
      ToolRun r = opener->open(t);
      s << r.started << r.exitStatus << ",";
    }
    ToolRun r = opener->reveal("/home/anna/Downloads/rechnung.pdf");
    s << r.started << r.exitStatus;
    setenv("PATH", "/nonexistent", 1);
    r = opener->open("/x");
    s << "," << r.started << (r.error.empty() ? "" : "E");
    return s.str();
  });
  // Each entry is the started flag followed by the exit status: 14 means started with status 4, 0E
  // means not started and an error text given.
  EXPECT_EQ(out, "10,10,14,10,0E");
  std::stringstream args;
  args << std::ifstream(log).rdbuf();
  EXPECT_EQ(args.str(),
            "1|" + hostile + "\n1|https://example.org/?a=1&b=$(id)\n1|/x/fail.pdf\n" + "1|/home/anna/Downloads\n");
  EXPECT_FALSE(fs::exists(pwned));
}

TEST(StartFolder, IsTheNearestExistingFolderElseTheFallback) {
  const fs::path base = fs::temp_directory_path() / ("zantor-start-" + std::to_string(getpid()));
  fs::create_directories(base / "Buchhaltung");
  std::ofstream(base / "Buchhaltung" / "liste.csv") << "x";
  // The paths are compared as text, so Buchhaltung/../fehlt has to come back as the bare base,
  // without the detour. Two missing levels climb to Buchhaltung, and a file gives the folder it
  // lies in.
  const struct {
    fs::path wanted;
    fs::path expected;
  } cases[] = {
      {base / "Buchhaltung", base / "Buchhaltung"},
      {base / "Buchhaltung" / "2026" / "ZANTOR", base / "Buchhaltung"},
      {base / "Buchhaltung" / "liste.csv", base / "Buchhaltung"},
      {base / "Buchhaltung" / ".." / "fehlt", base},
      {"", "/home/anna"},
      {"relativ/ordner", "/home/anna"},
  };
  for (const auto& c : cases) EXPECT_EQ(startFolder(c.wanted, "/home/anna"), c.expected) << c.wanted;
  fs::remove_all(base);
}

TEST(FixedFolders, AnswerWhatTheyWereGiven) {
  // Four different values, so that two swapped arguments would show.
  auto f = makeFixedFolders("/d", "/d/app", "/dl", "/h");
  EXPECT_EQ(f->userDataDir(), "/d");
  EXPECT_EQ(f->appDataDir(), "/d/app");
  EXPECT_EQ(f->downloadsDir(), "/dl");
  EXPECT_EQ(f->homeDir(), "/h");
}

}  // namespace
}  // namespace zantor
