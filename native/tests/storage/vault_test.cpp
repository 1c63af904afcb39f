/*
 * Runs the store commands against a real temporary folder and checks the returned JSON, the exact
 * German messages and what lies on disk afterwards. The store root does not exist when a test
 * begins, so tests that need a prepared store call prepare_local_vault first, and the others rely
 * on its absence. Failures come from real obstacles: a file where a folder belongs, a folder where
 * a file belongs, missing write permission, the immutable flag, or a removed parent folder. Root
 * passes permission checks, so two tests take a different path when the effective user is root.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "commands/handlers.h"
#include "storage/store_paths.h"
#include "test_support.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::kMarch;
using testing::read_text;
using testing::write_text;

// The order matters: the status JSON and the marker text list the folders in this sequence, and
// the tests for partial failures rely on which folder comes before which.
const char* const kFolders[] = {"belege",        "belege/eingang", "belege/verarbeitet",
                                "belege/fehler", "kontoauszuege",  "office",
                                "logos",         "exporte",        "backups"};

class VaultTest : public testing::StoreRootTest {};

// Sets or clears the immutable flag of a folder; false when the file system refuses.
bool set_immutable(const fs::path& folder, bool on) {
  // The flags are changed through a descriptor, and O_DIRECTORY makes the open fail for anything
  // but a folder.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    // Starts from the flags just read, so the folder's other attributes survive the change.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

TEST_F(VaultTest, PrepareCreatesTheTreeAndAByteExactMarker) {
  const Json status = prepare_local_vault(p, rootArg());
  // Compares the dumped text rather than parsed JSON, so the order of the keys is checked as well.
  EXPECT_EQ(
      status.dump(),
      R"({"configured":true,"root_path":")" + root().string() +
          R"(","folders":["belege","belege/eingang","belege/verarbeitet","belege/fehler","kontoauszuege","office","logos","exporte","backups"],"message":"ZANTOR-Datenordner wurde vorbereitet."})");
  for (const char* folder : kFolders) EXPECT_TRUE(fs::is_directory(root() / folder)) << folder;
  // Two-space indentation and no newline after the closing brace are part of the expected bytes.
  EXPECT_EQ(read_text(root() / ".zantor-vault.json"),
            "{\n  \"app\": \"ZANTOR\",\n  \"version\": \"1.0.1\",\n  \"folders\": [\n    \"belege\",\n"
            "    \"belege/eingang\",\n    \"belege/verarbeitet\",\n    \"belege/fehler\",\n"
            "    \"kontoauszuege\",\n    \"office\",\n    \"logos\",\n    \"exporte\",\n    \"backups\"\n  ]\n}");
  EXPECT_FALSE(fs::exists(root() / ".zantor-files.json"));
  EXPECT_FALSE(fs::exists(root() / "betriebe"));
  // The iterator does not descend: six top-level folders plus the marker make 7, and the three
  // folders below belege do not count. A leftover temporary file would make it 8.
  EXPECT_EQ(std::distance(fs::directory_iterator(root()), fs::directory_iterator()), 7) << "no temporary file left";
}

TEST_F(VaultTest, RootPathIsTrimmedAndBlankMeansTheAppDataFolder) {
  const fs::path defaultRoot = dir.path() / "data" / "de.zantor.app" / "ZANTOR";
  // The last value mixes a space, a tab and U+3000, the ideographic space, so trimming that knows
  // only ASCII blanks would fail here.
  for (const OptText& given : {OptText(), OptText(""), OptText(" \t\u3000")}) {
    EXPECT_EQ(get_local_vault_status(p, given)["root_path"], defaultRoot.string());
  }
  EXPECT_EQ(get_local_vault_status(p, "  " + root().string() + "  ")["root_path"], root().string());
  // With failing set, appDataDir() throws. Passing no root forces the lookup of the default
  // folder, and the exception's text must appear after the colon.
  testing::TestPlatform failing(dir.path(), true);
  EXPECT_COMMAND_ERROR(get_local_vault_status(failing.platform, std::nullopt),
                       "Lokaler App-Datenordner konnte nicht ermittelt werden: Datenordner unbekannt");
}

TEST_F(VaultTest, StatusNeedsMarkerAndAllFoldersAndCreatesNothing) {
  Json status = get_local_vault_status(p, rootArg());
  EXPECT_EQ(status["configured"], false);
  EXPECT_EQ(status["message"], "ZANTOR-Datenordner ist noch nicht vorbereitet.");
  // Asking for the status must not create the root as a side effect.
  EXPECT_FALSE(fs::exists(root()));

  prepare_local_vault(p, rootArg());
  status = get_local_vault_status(p, rootArg());
  EXPECT_EQ(status["configured"], true);
  EXPECT_EQ(status["message"], "ZANTOR-Datenordner ist vorbereitet.");

  // fs::remove deletes a folder only when it is empty, which backups still is. The marker stays,
  // so the missing folder alone turns configured to false.
  fs::remove(root() / "backups");
  EXPECT_EQ(get_local_vault_status(p, rootArg())["configured"], false);
  // Saving, even a file without content, brings the missing folder back, so the status becomes
  // true without another prepare.
  save_local_vault_file(p, rootArg(), std::nullopt, "doc-1", "document", "a.pdf", "application/pdf", "t", {});
  EXPECT_EQ(get_local_vault_status(p, rootArg())["configured"], true);

  // The reverse case: all folders exist and only the marker is missing.
  fs::remove(root() / ".zantor-vault.json");
  EXPECT_EQ(get_local_vault_status(p, rootArg())["configured"], false);
}

TEST_F(VaultTest, PrepareStopsAtAFolderThatCannotBeCreated) {
  // A plain file takes the place of logos, the seventh folder. The sixth, office, is already made
  // by then, the eighth, exporte, is not reached, and the marker is written only after all folders
  // exist.
  write_text(root() / "logos", "not a folder");
  EXPECT_COMMAND_ERROR_PREFIX(prepare_local_vault(p, rootArg()), "Unterordner 'logos' konnte nicht angelegt werden: ");
  EXPECT_TRUE(fs::is_directory(root() / "office"));
  EXPECT_FALSE(fs::exists(root() / "exporte"));
  EXPECT_FALSE(fs::exists(root() / ".zantor-vault.json"));
  // Here the root itself is a file, which is reported with a different message than a subfolder.
  write_text(dir.path() / "file-root", "x");
  EXPECT_COMMAND_ERROR_PREFIX(prepare_local_vault(p, (dir.path() / "file-root").string()),
                              "Datenordner konnte nicht angelegt werden: ");
}

TEST_F(VaultTest, ClearEmptiesTheNineFoldersKeepsMarkerAndBusinessTrees) {
  prepare_local_vault(p, rootArg());
  const ReceiptFolderContext context{"b", "Nord", 2026, 3, "März"};
  // With a context the receipt goes below betriebe, outside the nine folders. The logo saved next
  // has no context and lies inside them.
  save_local_vault_file(p, rootArg(), context, "r-1", "receipt", "a.pdf", "application/pdf", "t", {1});
  save_local_vault_file(p, rootArg(), std::nullopt, "l-1", "logo", "logo.png", "image/png", "t", {2});
  // This file has no index entry, so clearing must go by what is in the folders, not by the index.
  write_text(root() / "belege/eingang/dropped.pdf", "x");
  EXPECT_EQ(clear_local_vault_files(p, rootArg()), nullptr);
  for (const char* folder : kFolders) {
    EXPECT_TRUE(fs::is_directory(root() / folder)) << folder;
    for (const auto& entry : fs::recursive_directory_iterator(root() / folder)) {
      EXPECT_TRUE(entry.is_directory()) << entry.path();
    }
  }
  EXPECT_TRUE(fs::exists(root() / ".zantor-vault.json"));
  EXPECT_FALSE(fs::exists(root() / ".zantor-files.json"));
  // The path comes from the context: Nord becomes nord, month 3 with März becomes 03-maerz, and
  // the id r-1 is put before a.pdf. The file survives, yet the listing below is empty because the
  // index is gone.
  EXPECT_TRUE(fs::exists(root() / "betriebe/nord/belege/verarbeitet/2026/03-maerz/r-1-a.pdf"));
  EXPECT_TRUE(list_local_vault_files(p, rootArg()).empty());
}

TEST_F(VaultTest, ClearRefusesAFolderWithoutMarker) {
  // Creates the root and an office folder but no marker, so a matching folder name alone must not
  // permit clearing.
  write_text(root() / "office/mine.txt", "not the store's");
  EXPECT_COMMAND_ERROR(clear_local_vault_files(p, rootArg()),
                       "Der Ordner ist kein vorbereiteter ZANTOR-Datenordner und wird nicht geleert.");
  EXPECT_TRUE(fs::exists(root() / "office/mine.txt"));
  EXPECT_COMMAND_ERROR(clear_local_vault_files(p, (dir.path() / "missing").string()),
                       "Der Ordner ist kein vorbereiteter ZANTOR-Datenordner und wird nicht geleert.");
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

// A root with a NUL would reach the system as the folder named before it: every store command
// refuses it, so a clear never empties (or removes) that folder.
TEST_F(VaultTest, ARootWithANulIsRefusedByEveryStoreCommand) {
  prepare_local_vault(p, rootArg());
  write_text(root() / "kunden.txt", "bleibt");
  write_text(root() / "office/angebot.pdf", "bleibt");
  const std::string nul = "Der Pfad des Datenordners enthält ein Nullzeichen und wird nicht verwendet.";
  // The explicit lengths keep the NUL: a std::string built from the bare literal would end before
  // it. They count every character, for example 7 for the NUL, the slash and kunde.
  for (const std::string& suffix : {std::string("\0", 1), std::string("\0/kunde", 7), std::string("/\0x", 3)}) {
    const std::string given = root().string() + suffix;
    EXPECT_COMMAND_ERROR(clear_local_vault_files(p, given), nul);
    EXPECT_COMMAND_ERROR(prepare_local_vault(p, given), nul);
    EXPECT_COMMAND_ERROR(list_local_vault_files(p, given), nul);
    EXPECT_COMMAND_ERROR(save_local_vault_file(p, given, std::nullopt, "l-1", "logo", "a.png", "image/png", "t", {1}),
                         nul);
  }
  // One file lies outside the nine folders and one inside, so both a removed root and an emptied
  // folder would show.
  EXPECT_EQ(read_text(root() / "kunden.txt"), "bleibt");
  EXPECT_EQ(read_text(root() / "office/angebot.pdf"), "bleibt");
}

TEST_F(VaultTest, ClearRemovesLinksAsLinks) {
  prepare_local_vault(p, rootArg());
  const fs::path elsewhere = dir.path() / "elsewhere";
  write_text(elsewhere / "keep.pdf", "precious");
  write_text(dir.path() / "outside.pdf", "precious too");
  // The empty folder has to go first so that a link can take its name. The links then cover three
  // cases: a store folder that is itself a link, a linked folder inside one, and a linked file.
  fs::remove(root() / "office");
  fs::create_directory_symlink(elsewhere, root() / "office");
  fs::create_directory_symlink(elsewhere, root() / "logos" / "linked-folder");
  fs::create_symlink(dir.path() / "outside.pdf", root() / "exporte" / "linked.pdf");
  clear_local_vault_files(p, rootArg());
  EXPECT_EQ(read_text(elsewhere / "keep.pdf"), "precious");
  EXPECT_EQ(read_text(dir.path() / "outside.pdf"), "precious too");
  // symlink_status does not follow links, so this holds only if a real folder has replaced the
  // link.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(root() / "office")));
  EXPECT_TRUE(fs::is_empty(root() / "logos"));
}

TEST_F(VaultTest, MarkerAndIndexFailures) {
  // The inner folder makes the obstacle non-empty, so it can be neither replaced by a file nor
  // removed by a plain delete. The same trick blocks the index below.
  fs::create_directories(root() / ".zantor-vault.json/in-the-way");
  EXPECT_COMMAND_ERROR_PREFIX(prepare_local_vault(p, rootArg()),
                              "Datenordner-Marker konnte nicht gespeichert werden: ");
  fs::remove_all(root() / ".zantor-vault.json");
  prepare_local_vault(p, rootArg());
  fs::create_directories(root() / ".zantor-files.json/in-the-way");
  EXPECT_COMMAND_ERROR_PREFIX(clear_local_vault_files(p, rootArg()), "Dateiindex konnte nicht geloescht werden: ");
}

TEST_F(VaultTest, ClearReportsAFolderThatCannotBeRemoved) {
  prepare_local_vault(p, rootArg());
  write_text(root() / "office/locked/a.pdf", "x");
  // Root ignores folder permissions but not the immutable attribute.
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    ASSERT_TRUE(set_immutable(root() / "office/locked", true)) << "immutable attribute not supported here";
  } else {
    // Without write permission the folder can still be listed, but a.pdf cannot be unlinked from
    // it.
    fs::permissions(root() / "office/locked", fs::perms::owner_read | fs::perms::owner_exec);
  }
  EXPECT_COMMAND_ERROR_PREFIX(clear_local_vault_files(p, rootArg()),
                              "Dateiordner 'office' konnte nicht geleert werden: ");
  // Must be undone before the fixture is destroyed: TempDir restores permissions on its top folder
  // only and ignores errors, so a locked folder further down would be left behind.
  if (asRoot) set_immutable(root() / "office/locked", false);
  fs::permissions(root() / "office/locked", fs::perms::owner_all);
  // belege comes before office in the clearing order and is already gone; logos comes after it and
  // is untouched.
  EXPECT_FALSE(fs::exists(root() / "belege")) << "folders before the failure stay removed";
  EXPECT_TRUE(fs::exists(root() / "logos"));
}

// Store folders a user may choose: blanks, umlauts and other scripts in their names, reached
// through a link; a drive taken away afterwards leaves no empty store in its place.
TEST_F(VaultTest, AChosenFolderIsUsedAsNamedAndNeverMadeAgainOnceItsDriveIsGone) {
  // The blank in " x" is inside the full path, not at its start, so trimming the root must not
  // remove it.
  const std::vector<std::string> names = {"Büro Ablage", "Steuer 2026 – Belege", "Ärzte & Co. (GbR)", "書類", " x"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const fs::path drive = dir.path() / ("laufwerk-" + std::to_string(i));
    fs::create_directories(drive / "echt");
    fs::create_directory_symlink(drive / "echt", drive / "verknüpft");
    const fs::path chosen = drive / "verknüpft" / names[i];
    const std::string given = chosen.string();
    // The root is reported as given, with the link not resolved.
    EXPECT_EQ(prepare_local_vault(p, given)["root_path"], given);
    const Json saved =
        save_local_vault_file(p, given, kMarch, "r-1", "receipt", "beleg.pdf", "application/pdf", "t", bytes_of("1"));
    // Reads through the real folder instead of the link, which proves where the bytes went;
    // rel_path is relative to the store root.
    EXPECT_EQ(read_text(drive / "echt" / names[i] / std::string(saved["rel_path"])), "1");

    // The drive is taken away: every command that would make folders refuses, nothing is made.
    fs::remove_all(drive);
    // The message names two paths: the chosen root and its parent, the link that vanished with the
    // drive.
    const std::string gone = "Der Datenordner „" + given + "“ ist nicht erreichbar: Der Ordner „" +
                             (drive / "verknüpft").string() +
                             "“ fehlt. Bitte das Laufwerk oder den Netzwerkordner verbinden; bis dahin wird dort "
                             "nichts angelegt oder gespeichert.";
    EXPECT_COMMAND_ERROR(
        save_local_vault_file(p, given, kMarch, "r-2", "receipt", "b.pdf", "application/pdf", "t", bytes_of("2")),
        gone);
    EXPECT_COMMAND_ERROR(list_receipt_inbox_files(p, given, kMarch, std::vector<std::string>{}), gone);
    EXPECT_COMMAND_ERROR(open_receipt_inbox_folder(p, given, kMarch), gone);
    EXPECT_COMMAND_ERROR(move_local_vault_file(p, given, kMarch, "r-1", "error"), gone);
    EXPECT_COMMAND_ERROR(claim_receipt_inbox_file(p, given, kMarch, std::nullopt, "r-3", given + "/x.pdf", "x.pdf",
                                                  "application/pdf", "t"),
                         gone);
    // With a trailing slash, parent_path() yields the chosen folder itself rather than the link
    // above it; the command must still refuse, quoting the path with its slash.
    EXPECT_COMMAND_ERROR_PREFIX(prepare_local_vault(p, given + "/"),
                                "Der Datenordner „" + given + "/“ ist nicht erreichbar");
    // Listing makes no folders, so it answers with an empty list instead of an error.
    EXPECT_TRUE(list_local_vault_files(p, given).empty());
    EXPECT_FALSE(fs::exists(drive));
  }
}

TEST_F(VaultTest, AReadOnlyFullOrNetworkFolderIsNamedInGerman) {
  // The three codes use both the generic and the system category, and the German text must come
  // out for either.
  EXPECT_EQ(system_text(std::make_error_code(std::errc::read_only_file_system)), "Der Ordner ist schreibgeschützt");
  EXPECT_EQ(system_text(std::error_code(ESTALE, std::generic_category())), "Der Netzwerkordner ist nicht erreichbar");
  EXPECT_EQ(system_text(std::error_code(ENOSPC, std::system_category())), "Kein Speicherplatz mehr frei");
  const std::string refused = "Unterordner 'belege' konnte nicht angelegt werden: Keine Berechtigung";
  fs::create_directories(root());
  // Read and execute permission let the root be inspected, but no entry can be created in it, so
  // the first folder, belege, already fails.
  fs::permissions(root(), fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() != 0) {
    EXPECT_COMMAND_ERROR(prepare_local_vault(p, rootArg()), refused);
  } else {
    // Root writes into read-only folders: a child that has dropped to an unprivileged user
    // (nobody) meets the refusal, in a tree that user owns, and writes what it was told.
    const uid_t nobody = 65534;
    // Hands over the store root and the test folder above it, then stops, so the system's
    // temporary folder keeps its owner.
    for (fs::path at = root();; at = at.parent_path()) {
      ASSERT_EQ(::chown(at.c_str(), nobody, nobody), 0) << at;
      if (at == dir.path()) break;
    }
    // The exit code cannot carry the error text, so the child sends it through a pipe and the
    // parent does the comparing.
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(answer[0]);
      // Stays in place if prepare succeeds, so the comparison in the parent then fails with a
      // readable text.
      std::string told = "kein Fehler";
      // The groups must be dropped while the process is still root; after setuid it would lack the
      // right to do so.
      if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0 || ::geteuid() == 0) {
        told = "konnte nicht zu nobody wechseln";
      } else {
        try {
          prepare_local_vault(p, rootArg());
        } catch (const CommandError& error) {
          told = error.what();
        }
      }
      // The child leaves with _exit so that no destructors run: a normal return would delete the
      // temporary folder the parent still uses.
      const ssize_t written = ::write(answer[1], told.data(), told.size());
      ::_exit(written == static_cast<ssize_t>(told.size()) ? 0 : 1);
    }
    ::close(answer[1]);
    std::string told;
    char buffer[512];
    // Reading ends when every write end is closed, which is why the parent closes its own first.
    for (ssize_t n; (n = ::read(answer[0], buffer, sizeof buffer)) > 0;) told.append(buffer, static_cast<size_t>(n));
    ::close(answer[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Code 0 means the child wrote its whole message; whether it was the right one is checked
    // separately.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(told, refused);
  }
  fs::permissions(root(), fs::perms::owner_all);
}

}  // namespace
}  // namespace zantor
