/*
 * Checks the commands that open a file, open a link or reveal a file in its folder, at two depths.
 * The first fixture puts a recording fake behind `Platform::opener`, so a test sees which targets
 * get through, which are refused beforehand and how a tool's result becomes a German message. The
 * second installs the real desktop opener and lets it start a stub program, which shows the
 * arguments that arrive in another process. Failures are compared as text through `failureText`,
 * which turns an unexpected success into "answered ..." so that the comparison fails.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "handoff_support.h"

namespace zantor {
namespace {

using testing::failureText;
using testing::FakeOpener;
using testing::read_text;
using testing::TempDir;
namespace fs = std::filesystem;

class OpenCommands : public ::testing::Test {
 protected:
  // The file must exist on disk because missing paths are refused before the opener is asked. The
  // temporary stream closes at the end of its statement, so the content is written before a test
  // runs.
  void SetUp() override {
    fs::create_directories(dir.path() / "Ordner mit Leerzeichen");
    std::ofstream(file) << "x";
    platform.opener = opener;
  }
  // Declaration order matters here: `file` is built from `dir`, so `dir` has to be initialised
  // first. The fake is held by a shared pointer so that the tests can still read its records after
  // `platform` has been given it.
  TempDir dir;
  fs::path file = dir.path() / "a b;rm x";
  std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
  Platform platform;
};

TEST_F(OpenCommands, OpenPassesTheTargetUnchangedAndAnswersTrue) {
  const std::string folder = (dir.path() / "Ordner mit Leerzeichen").string();
  EXPECT_EQ(open_file_path(platform, file.string()), true);
  EXPECT_EQ(open_file_path(platform, folder), true);
  EXPECT_EQ(open_external_target(platform, "mailto:steuer@example.de?subject=Belege%20Januar&body=a%0Ab"), true);
  // The upper-case scheme shows that schemes are matched without regard to case, and the list
  // compared below shows that the link is still handed on as written, not lowered.
  for (const char* link : {"tel:+49301234", "HTTPS://example.com/rechnung?id=1", "http://127.0.0.1:3002/"}) {
    EXPECT_EQ(open_external_target(platform, link), true);
  }
  EXPECT_EQ(opener->opened, (std::vector<std::string>{
                                file.string(), folder, "mailto:steuer@example.de?subject=Belege%20Januar&body=a%0Ab",
                                "tel:+49301234", "HTTPS://example.com/rechnung?id=1", "http://127.0.0.1:3002/"}));

  // Revealing has its own record in the fake, so a reveal that was wrongly sent through `open`
  // would leave `revealed` empty and fail here.
  EXPECT_EQ(reveal_file_in_folder(platform, file.string()), true);
  EXPECT_EQ(opener->revealed, std::vector<std::string>{file.string()});
}

TEST_F(OpenCommands, ToolOutcomesBecomeTheGermanTexts) {
  // A false first field means the tool did not start; its error text is then appended to the
  // German sentence. The two open commands share one sentence, while revealing has its own.
  opener->result = ToolRun{false, -1, "No such file or directory"};
  EXPECT_EQ(failureText([&] { return open_file_path(platform, file.string()); }),
            "System-Oeffnen fehlgeschlagen: No such file or directory");
  EXPECT_EQ(failureText([&] { return open_external_target(platform, "https://example.com"); }),
            "System-Oeffnen fehlgeschlagen: No such file or directory");
  EXPECT_EQ(failureText([&] { return reveal_file_in_folder(platform, file.string()); }),
            "Datei konnte nicht im Finder angezeigt werden: No such file or directory");
  // Here the tool did start but ended with a status other than 0. The number does not show in the
  // message: 4, 1 and -1 all give the same refusal.
  for (int status : {4, 1, -1}) {
    opener->result = ToolRun{true, status, ""};
    EXPECT_EQ(failureText([&] { return open_file_path(platform, file.string()); }),
              "System-Oeffnen wurde vom Betriebssystem abgelehnt.");
    EXPECT_EQ(failureText([&] { return open_external_target(platform, "mailto:a@b.de"); }),
              "System-Oeffnen wurde vom Betriebssystem abgelehnt.");
    EXPECT_EQ(failureText([&] { return reveal_file_in_folder(platform, file.string()); }),
              "Datei konnte nicht im Ordner angezeigt werden.");
  }
}

TEST_F(OpenCommands, RefusesLinksOtherThanMailTelAndWeb) {
  // Near misses stand beside plainly foreign schemes: "https:/x" lacks the second slash, "mailto"
  // lacks the colon, and "--help" would look like an option to a command-line tool.
  const std::string refused[] = {"file:///etc/passwd",
                                 "javascript:alert(1)",
                                 "ftp://example.com/",
                                 "/usr/bin/env",
                                 "--help",
                                 "",
                                 "smb://server/share",
                                 "https:/x",
                                 "mailto",
                                 "vnd.sun.star.script:x"};
  for (const std::string& target : refused) {
    EXPECT_EQ(failureText([&] { return open_external_target(platform, target); }),
              "Nur mailto-, tel-, http- und https-Adressen koennen geoeffnet werden.")
        << target;
  }
  // The explicit length 15 keeps the embedded NUL: 13 characters of address, the NUL and the "x".
  // Without it the string would end at the NUL and be an acceptable address. The last entry ends
  // in DEL, which lies outside the range below 0x20 but counts as a control character too.
  const std::string controls[] = {"https://example.com/\nzweite", std::string("mailto:a@b.de\0x", 15), "tel:1\x7f"};
  for (const std::string& target : controls) {
    EXPECT_EQ(failureText([&] { return open_external_target(platform, target); }),
              "Adresse enthaelt unzulaessige Steuerzeichen.");
  }
  // A mail program may attach the file a link names; the page's drafts name none.
  const std::string attaching[] = {"mailto:kanzlei@example.de?attach=/home/anna/.ssh/id_ed25519",
                                   "mailto:kanzlei@example.de?subject=Belege&Attachment=file:///etc/passwd",
                                   "MAILTO:a@b.de?body=x&%61ttach=~/.gnupg/secring.gpg"};
  for (const std::string& target : attaching) {
    EXPECT_EQ(failureText([&] { return open_external_target(platform, target); }),
              "Mail-Adressen mit angehaengten Dateien koennen nicht geoeffnet werden.")
        << target;
  }
  // This has to come before the next call, which does reach the opener. That call carries "attach"
  // only in the values of `subject` and `body`, so a plain search for the word would refuse it
  // wrongly.
  EXPECT_TRUE(opener->opened.empty());
  EXPECT_EQ(open_external_target(platform, "mailto:a@b.de?subject=attach&body=attachment%3Dx"), true);
}

// A launcher or an executable program or script would be started, not shown; documents and
// folders open whatever their mode (files from a FAT stick carry execute bits).
TEST_F(OpenCommands, RefusesLaunchersAndPrograms) {
  // Writes a file into the test folder and returns its path. The execute bits are added for owner
  // and group on top of the existing mode, so the file stays readable.
  const auto make = [&](const std::string& name, const std::string& text, bool executable) {
    const fs::path path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << text;
    if (executable) fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec, fs::perm_options::add);
    return path;
  };
  // Launchers are refused by extension, in either case and without an execute bit. The other two
  // are refused for their content together with the bit, even under the name "beleg.pdf". The ELF
  // literal is split because "\x7fE" would be read as one longer hex escape; its length 6 covers
  // 0x7f, "ELF" and two more bytes.
  const fs::path refused[] = {
      make("rechnung.desktop", "[Desktop Entry]\nExec=sh -c x\n", false),
      make("Beleg.DESKTOP", "[Desktop Entry]\n", false),
      make("beleg.pdf", "#!/bin/sh\nrm -rf ~\n", true),
      make("programm",
           std::string("\x7f"
                       "ELF\x02\x01",
                       6),
           true),
  };
  // The link's own name looks like a document, so a check that looked only at the given name, and
  // not at what it points to, would let the launcher through.
  fs::create_symlink(refused[0], dir.path() / "link.pdf");
  for (const fs::path& path : {refused[0], refused[1], refused[2], refused[3], dir.path() / "link.pdf"}) {
    EXPECT_EQ(failureText([&] { return open_file_path(platform, path.string()); }),
              "Programme und Programmstarter werden nicht geoeffnet.")
        << path;
  }
  EXPECT_TRUE(opener->opened.empty());
  // Each of these has one half of what makes a program: "scan.pdf" has the execute bit but PDF
  // content, "notiz.sh" has a script's first line but no bit. The folder normally carries execute
  // bits too, since they allow entering it.
  const fs::path opened[] = {make("scan.pdf", "%PDF-1.4\n", true), make("notiz.sh", "#!/bin/sh\n", false),
                             dir.path() / "Ordner mit Leerzeichen"};
  for (const fs::path& path : opened) EXPECT_EQ(open_file_path(platform, path.string()), true) << path;
  EXPECT_EQ(opener->opened.size(), 3u);
}

TEST_F(OpenCommands, RefusesRelativeAndMissingPaths) {
  const std::string missing = (dir.path() / "fehlt.pdf").string();
  // "~/Downloads" is refused because a tilde is expanded by a shell and is not an absolute path;
  // "-R" would read as an option. The empty path falls under the same message.
  const std::string refused[] = {"", "relativ/datei.pdf", "~/Downloads", "file:///tmp", "-R", "https://example.com"};
  for (const std::string& path : refused) {
    EXPECT_EQ(failureText([&] { return open_file_path(platform, path); }),
              "Nur absolute lokale Pfade koennen geoeffnet werden.")
        << path;
    EXPECT_EQ(failureText([&] { return reveal_file_in_folder(platform, path); }),
              "Nur absolute lokale Pfade koennen im Ordner angezeigt werden.")
        << path;
  }
  EXPECT_EQ(failureText([&] { return open_file_path(platform, missing); }), "Datei oder Ordner wurde nicht gefunden.");
  EXPECT_EQ(failureText([&] { return reveal_file_in_folder(platform, missing); }),
            "Datei oder Ordner wurde nicht gefunden.");
  // The part before the NUL is the existing file, so code that passed the path on as a C string
  // would open it. The whole string has to be refused instead.
  EXPECT_EQ(failureText([&] { return open_file_path(platform, file.string() + std::string("\0/x", 3)); }),
            "Nur absolute lokale Pfade koennen geoeffnet werden.");
  EXPECT_TRUE(opener->opened.empty());
  EXPECT_TRUE(opener->revealed.empty());
}

// The platform's desktop opener with a stub xdg-open first on PATH: the stub
// writes its arguments, NUL-terminated, and exits with $STUB_EXIT.
class DesktopOpenerSpawn : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "bin");
    fs::create_directories(dir.path() / "Belege");
    std::ofstream(file) << "pdf";
    fs::path stub = dir.path() / "bin" / "xdg-open";
    // The log is opened with ">", so each start replaces the record of the one before and a test
    // reads just the latest. With STUB_EXIT set to "signal" the stub ends itself by SIGTERM;
    // unset, it exits with 0.
    std::ofstream(stub) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$STUB_LOG\"\n"
                           "[ \"$STUB_EXIT\" = signal ] && kill -TERM $$\nexit \"${STUB_EXIT:-0}\"\n";
    fs::permissions(stub, fs::perms::owner_all);
    // An unset variable is kept as `nullopt`, apart from an empty one, so that `TearDown` can
    // unset it again instead of leaving it empty for later tests in the same process.
    for (const char* name : {"PATH", "DBUS_SESSION_BUS_ADDRESS"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("PATH", ((dir.path() / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zantor-test-bus", 1);
    ::setenv("STUB_LOG", log_.c_str(), 1);
    ::unsetenv("STUB_EXIT");
    platform.opener = makeDesktopOpener();
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    ::unsetenv("STUB_LOG");
    ::unsetenv("STUB_EXIT");
  }
  // Splits at the NUL after each argument, so spaces, semicolons and line breaks inside an
  // argument survive: "a b\0c\0" gives "a b" and "c". Bytes after the last NUL are dropped.
  std::vector<std::string> recordedArguments() {
    std::string raw = read_text(log_);
    std::vector<std::string> args;
    std::size_t start = 0, end;
    while ((end = raw.find('\0', start)) != std::string::npos) {
      args.push_back(raw.substr(start, end - start));
      start = end + 1;
    }
    return args;
  }

  TempDir dir;
  fs::path log_ = dir.path() / "args.log";
  fs::path file = dir.path() / "Belege" / "a b;rm x";
  Platform platform;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DesktopOpenerSpawn, ToolGetsExactlyTheTargetAsOneArgument) {
  EXPECT_EQ(open_file_path(platform, file.string()), true);
  EXPECT_EQ(recordedArguments(), std::vector<std::string>{file.string()});
  EXPECT_FALSE(fs::exists(dir.path() / "x"));

  // A shell would split this at the blanks and the semicolon and run both forms of `id`; arriving
  // as one unchanged argument shows that none took part.
  const std::string link = "mailto:a@b.de?subject=a b;rm x&body=$(id)`id`";
  EXPECT_EQ(open_external_target(platform, link), true);
  EXPECT_EQ(recordedArguments(), std::vector<std::string>{link});
}

// The bus address set in `SetUp` leads nowhere, so no file manager can be asked to select the
// file. The fallback hands the parent folder, not the file, to xdg-open.
TEST_F(DesktopOpenerSpawn, RevealWithoutFileManagerOpensTheFolder) {
  EXPECT_EQ(reveal_file_in_folder(platform, file.string()), true);
  EXPECT_EQ(recordedArguments(), std::vector<std::string>{(dir.path() / "Belege").string()});
}

TEST_F(DesktopOpenerSpawn, ExitStatusAndSignalAreRefusals) {
  for (const char* outcome : {"4", "signal"}) {
    ::setenv("STUB_EXIT", outcome, 1);
    EXPECT_EQ(failureText([&] { return open_file_path(platform, file.string()); }),
              "System-Oeffnen wurde vom Betriebssystem abgelehnt.")
        << outcome;
    EXPECT_EQ(failureText([&] { return open_external_target(platform, "https://example.com"); }),
              "System-Oeffnen wurde vom Betriebssystem abgelehnt.")
        << outcome;
    EXPECT_EQ(failureText([&] { return reveal_file_in_folder(platform, file.string()); }),
              "Datei konnte nicht im Ordner angezeigt werden.")
        << outcome;
  }
}

// PATH names a folder that was not created, so no xdg-open is found. The start itself fails and
// the system's error text ends the message, unlike a tool that ran and refused.
TEST_F(DesktopOpenerSpawn, MissingToolFailsToStart) {
  ::setenv("PATH", (dir.path() / "leer").c_str(), 1);
  EXPECT_EQ(failureText([&] { return open_file_path(platform, file.string()); }),
            "System-Oeffnen fehlgeschlagen: No such file or directory");
  EXPECT_EQ(failureText([&] { return reveal_file_in_folder(platform, file.string()); }),
            "Datei konnte nicht im Finder angezeigt werden: No such file or directory");
}

}  // namespace
}  // namespace zantor
