/*
 * Runs the moves of indexed files between the inbox, processed and error folders, and the opening
 * of the inbox in the system's file tool. A move finds the entry by id, builds the target from the
 * destination, the context and the name "id-filename", renames the file and then has the index
 * name the new place. The tests check disk and index together, because an entry must lead to its
 * file after a success, a refusal or a failed write. Several of them plant index entries or links
 * by hand to reach states that saving and claiming would not produce.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "commands/handlers.h"
#include "test_support.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::kMarch;
using testing::read_text;
using testing::write_text;

// Leads to the same business folder as kMarch and differs in the month, so a move with it changes
// just the last folder.
const ReceiptFolderContext kApril{"business-default", "Café Nord", 2026, 4, "April"};

class ReceiptMoveTest : public testing::StoreRootTest {
 protected:
  // Takes the folder words "eingang", "verarbeitet" and "fehler", not the destinations "processed"
  // and "error" that a move expects.
  fs::path branch(const std::string& state, const std::string& month = "03-maerz") const {
    return root() / ("betriebe/caf-nord/belege/" + state + "/2026/" + month);
  }
  // The context describes the target, not where the file lies now; with nullopt the target is
  // under belege directly below the root.
  Json move(const std::string& id, const std::string& destination, const OptContext& context = kMarch) {
    return move_local_vault_file(p, rootArg(), context, id, destination);
  }
  // Passes empty lists of known fingerprints, so a test may claim content that the index already
  // holds.
  void claimInto(const std::string& id, const std::string& name, const std::string& content) {
    list_receipt_inbox_files(p, rootArg(), kMarch, std::vector<std::string>{});
    write_text(branch("eingang") / name, content);
    claim_receipt_inbox_file(p, rootArg(), kMarch, std::vector<std::string>{}, id, (branch("eingang") / name).string(),
                             name, "application/pdf", "t");
  }
  Json indexJson() const { return testing::index_entries(root()); }
  // Lets a test write entries with a rel_path of its own choosing, to see how a move treats an
  // index it cannot rely on.
  void setIndex(const Json& entries) { testing::set_index(root(), entries); }
};

// The claimed entry sits between two others, so a move that removed and appended it would change
// the order. The target name joins the id and a simplified file name: "Scan 1.PDF" becomes
// "scan-1.pdf".
TEST_F(ReceiptMoveTest, MoveToProcessedKeepsTheEntryPosition) {
  save_local_vault_file(p, rootArg(), std::nullopt, "first", "document", "f.pdf", "application/pdf", "t",
                        bytes_of("f"));
  claimInto("receipt-9-scan-1", "Scan 1.PDF", "scan");
  save_local_vault_file(p, rootArg(), std::nullopt, "last", "document", "l.pdf", "application/pdf", "t", bytes_of("l"));
  const Json before = indexJson()[1];

  const Json moved = move("receipt-9-scan-1", "processed");
  const fs::path target = branch("verarbeitet") / "receipt-9-scan-1-scan-1.pdf";
  EXPECT_EQ(read_text(target), "scan");
  EXPECT_FALSE(fs::exists(branch("eingang") / "Scan 1.PDF"));
  // Only the two paths may change; the entry's file_name keeps the spelling "Scan 1.PDF" although
  // the file on disk is now named differently.
  Json expected = before;
  expected["rel_path"] = "betriebe/caf-nord/belege/verarbeitet/2026/03-maerz/receipt-9-scan-1-scan-1.pdf";
  expected["absolute_path"] = target.string();
  EXPECT_EQ(moved, expected);
  const Json index = indexJson();
  ASSERT_EQ(index.size(), 3u);
  EXPECT_EQ(index[0]["id"], "first");
  EXPECT_EQ(index[1], expected);
  EXPECT_EQ(index[2]["id"], "last");

  // After the move the content counts as known for an inbox scan from the index.
  write_text(branch("eingang") / "again.pdf", "scan");
  EXPECT_TRUE(list_receipt_inbox_files(p, rootArg(), kMarch, std::nullopt).empty());
}

// Saving a receipt with a context already puts it into the processed folder, so source and target
// are equal from the first move on. Clearing the target before the rename would destroy the only
// copy here.
TEST_F(ReceiptMoveTest, MovingWhereTheFileAlreadyIsMovesNothing) {
  save_local_vault_file(p, rootArg(), kMarch, "r-1", "receipt", "a.pdf", "application/pdf", "t", bytes_of("a"));
  const Json first = move("r-1", "processed");
  const Json second = move("r-1", "processed");
  EXPECT_EQ(first, second);
  EXPECT_EQ(read_text(branch("verarbeitet") / "r-1-a.pdf"), "a");
}

// Two different paths can be one file, which comparing the path texts would miss. Treating the
// target as an old file in the way must not cost the content.
TEST_F(ReceiptMoveTest, SameFileReachedByAnotherPathIsNotDeleted) {
  save_local_vault_file(p, rootArg(), kMarch, "r-1", "receipt", "a.pdf", "application/pdf", "t", bytes_of("keep me"));
  Json index = indexJson();
  // The entry names the target through a hard link of the same file.
  fs::create_hard_link(branch("verarbeitet") / "r-1-a.pdf", root() / "office/r-1-a.pdf");
  index[0]["rel_path"] = "office/r-1-a.pdf";
  setIndex(index);
  move("r-1", "processed");
  EXPECT_EQ(read_text(branch("verarbeitet") / "r-1-a.pdf"), "keep me");
}

// Walks one file through both states, another month and the folder without context. The name stays
// r-1-a.pdf throughout; the id is not put in front again with each move.
TEST_F(ReceiptMoveTest, ProcessedToErrorAndIntoAnotherContext) {
  save_local_vault_file(p, rootArg(), kMarch, "r-1", "receipt", "a.pdf", "application/pdf", "t", bytes_of("a"));
  EXPECT_EQ(move("r-1", "error")["rel_path"], "betriebe/caf-nord/belege/fehler/2026/03-maerz/r-1-a.pdf");
  EXPECT_FALSE(fs::exists(branch("verarbeitet") / "r-1-a.pdf"));
  EXPECT_EQ(move("r-1", "processed", kApril)["rel_path"],
            "betriebe/caf-nord/belege/verarbeitet/2026/04-april/r-1-a.pdf");
  EXPECT_EQ(move("r-1", "error", std::nullopt)["rel_path"], "belege/fehler/r-1-a.pdf");
}

// The destination folders are not reserved for receipts, and a moved logo does not become one.
TEST_F(ReceiptMoveTest, AnyKindMovesAndKeepsItsKind) {
  save_local_vault_file(p, rootArg(), std::nullopt, "logo-1", "logo", "Logo.png", "image/png", "t", bytes_of("l"));
  const Json moved = move("logo-1", "error");
  EXPECT_EQ(moved["kind"], "logo");
  EXPECT_TRUE(fs::exists(branch("fehler") / "logo-1-logo.png"));
}

// The file in the way belongs to no index entry, which is why it may be replaced; the next test
// shows the opposite case.
TEST_F(ReceiptMoveTest, AnExistingRegularFileAtTheTargetIsReplaced) {
  save_local_vault_file(p, rootArg(), std::nullopt, "r-1", "receipt", "a.pdf", "application/pdf", "t", bytes_of("new"));
  write_text(branch("fehler") / "r-1-a.pdf", "old");
  move("r-1", "error");
  EXPECT_EQ(read_text(branch("fehler") / "r-1-a.pdf"), "new");
}

// Different ids can give the same target name: "a" with "b-c.pdf" and "a-b" with "c.pdf" both make
// "a-b-c.pdf". The second file gets " (2)" so that the first entry keeps its own content.
TEST_F(ReceiptMoveTest, AMoveNeverReplacesTheFileOfAnotherEntry) {
  claimInto("a", "b-c.pdf", "first");
  move("a", "processed");
  claimInto("a-b", "c.pdf", "second");
  EXPECT_EQ(move("a-b", "processed")["rel_path"], "betriebe/caf-nord/belege/verarbeitet/2026/03-maerz/a-b-c (2).pdf");
  EXPECT_EQ(read_text(branch("verarbeitet") / "a-b-c.pdf"), "first");
  EXPECT_EQ(read_text(branch("verarbeitet") / "a-b-c (2).pdf"), "second");
  // Repeating the move keeps the numbered name. The file's own place must not count as taken, or
  // the number would rise with every repeat.
  EXPECT_EQ(move("a-b", "processed")["rel_path"], "betriebe/caf-nord/belege/verarbeitet/2026/03-maerz/a-b-c (2).pdf");
}

// The rename must put the file in place of the link itself; copying into the existing name would
// follow the link and overwrite the file outside.
TEST_F(ReceiptMoveTest, ALinkPlantedAtTheTargetIsReplacedNotWrittenThrough) {
  claimInto("r-1", "a.pdf", "moved");
  write_text(dir.path() / "outside.pdf", "keep");
  fs::create_directories(branch("verarbeitet"));
  fs::create_symlink(dir.path() / "outside.pdf", branch("verarbeitet") / "r-1-a.pdf");
  move("r-1", "processed");
  EXPECT_FALSE(fs::is_symlink(branch("verarbeitet") / "r-1-a.pdf"));
  EXPECT_EQ(read_text(branch("verarbeitet") / "r-1-a.pdf"), "moved");
  EXPECT_EQ(read_text(dir.path() / "outside.pdf"), "keep");
}

TEST_F(ReceiptMoveTest, Failures) {
  save_local_vault_file(p, rootArg(), std::nullopt, "r-1", "receipt", "a.pdf", "application/pdf", "t", bytes_of("a"));
  // Taken before the refusals and compared after them, to show that none of them touched the
  // index.
  const std::string index = testing::index_files(root());
  // Both arguments are wrong, and the message about the index shows that the entry is looked up
  // before the destination is checked.
  EXPECT_COMMAND_ERROR(move("nope", "nowhere"), "Datei wurde im ZANTOR-Dateiindex nicht gefunden.");
  // Destinations are matched exactly: a capital letter or the German folder name is not accepted.
  for (const std::string destination : {"Processed", "", "fehler"}) {
    EXPECT_COMMAND_ERROR(move("r-1", destination), "Unbekannter Zielordner.");
  }
  // A folder at the target cannot be replaced the way a regular file can.
  fs::create_directories(branch("fehler") / "r-1-a.pdf");
  EXPECT_COMMAND_ERROR_PREFIX(move("r-1", "error"), "Vorhandene Zieldatei konnte nicht ersetzt werden: ");
  write_text(branch("verarbeitet", "04-april"), "file in the way");
  EXPECT_COMMAND_ERROR_PREFIX(move("r-1", "processed", kApril), "Zielordner konnte nicht vorbereitet werden: ");
  // The receipt was saved without a context, so it lies under belege; removing it there leaves an
  // entry without a file.
  fs::remove(root() / "belege/verarbeitet/r-1-a.pdf");
  EXPECT_COMMAND_ERROR(move("r-1", "processed"), "Zu verschiebende Datei wurde nicht gefunden.");
  EXPECT_EQ(testing::index_files(root()), index);
  // Badly formed ids get their own message instead of "not found", unlike the well-formed but
  // unknown "nope" above.
  for (const std::string id : {"", ".", "..", "../x"})
    EXPECT_COMMAND_ERROR(move(id, "error"), "Die Datei-ID ist ungültig.");
}

// The planted source exists, so the move gets as far as the rename, which the system refuses
// because the target lies below "betriebe" itself. The index must still hold the old entry then.
TEST_F(ReceiptMoveTest, ARenameThatFailsLeavesSourceAndIndex) {
  save_local_vault_file(p, rootArg(), kMarch, "r-1", "receipt", "a.pdf", "application/pdf", "t", bytes_of("a"));
  Json index = indexJson();
  index[0]["rel_path"] = "betriebe";  // a folder cannot move into itself
  setIndex(index);
  const std::string before = testing::index_files(root());
  EXPECT_COMMAND_ERROR_PREFIX(move("r-1", "error"), "Beleg-Datei konnte nicht verschoben werden: ");
  EXPECT_EQ(testing::index_files(root()), before);
  EXPECT_EQ(read_text(branch("verarbeitet") / "r-1-a.pdf"), "a");
}

// The disk full while a batch moves its claimed files: whether a move is recorded or refused,
// every entry still names the place where its file lies, with its bytes whole.
TEST_F(ReceiptMoveTest, AFullDiskDuringMovesLosesNoFile) {
  // The fixed seed and plain remainders, in place of library distributions, give the same numbers
  // on every platform, so a failing trial can be repeated from the values in its message.
  const std::uint32_t seed = 20261217;
  std::mt19937 random(seed);
  int done = 0, refused = 0;
  for (int trial = 0; trial < 30; ++trial) {
    std::map<std::string, std::string> contentById;
    for (int i = 0; i < 4; ++i) {
      const std::string id = "receipt-" + std::to_string(trial) + "-" + std::to_string(i);
      contentById[id] = "%PDF-1.4 Beleg " + id + std::string(random() % 400, 'x');
      claimInto(id, "Scan " + std::to_string(trial) + "-" + std::to_string(i) + ".pdf", contentById[id]);
    }
    // Adds up the index and its journal where they exist. The store is kept between trials, so
    // this grows and has to be measured anew.
    std::size_t indexSize = 0;
    for (const char* name : {".zantor-files.json", ".zantor-files.json.journal"}) {
      if (fs::exists(root() / name)) indexSize += fs::file_size(root() / name);
    }
    // Lies between 1 and the index size plus 1999 bytes, so some trials stop the index writes at
    // once, some part way and others not at all.
    const rlim_t limit = 1 + random() % (indexSize + 2000);
    const std::string what =
        "seed " + std::to_string(seed) + ", trial " + std::to_string(trial) + ", limit " + std::to_string(limit);
    // The claims come before the limit and the checks after it, so just the moves run short of
    // space.
    testing::with_file_size_limit(limit, [&] {
      for (const auto& [id, content] : contentById) {
        // A refusal as CommandError is an accepted outcome; any other exception ends the test as a
        // failure.
        try {
          move(id, random() % 2 ? "processed" : "error");
          ++done;
        } catch (const CommandError&) {
          ++refused;
        }
      }
    });
    std::map<std::string, std::string> listed;
    for (const Json& entry : list_local_vault_files(p, rootArg())) {
      listed[entry["id"]] = read_text(entry["absolute_path"].get<std::string>());
    }
    for (const auto& [id, content] : contentById) {
      // Must stop here if the id is missing, since listed[id] would add an empty text and hide the
      // loss behind a mere difference in content.
      ASSERT_TRUE(listed.contains(id)) << what << ": " << id << " lost";
      EXPECT_EQ(listed[id], content) << what << ": " << id;
    }
  }
  // Both outcomes have to occur, or the run would have tested just one side.
  EXPECT_GT(done, 0) << "seed " << seed;
  EXPECT_GT(refused, 0) << "seed " << seed;
}

// One inbox file claimed twice (a second window read it too, or a claim before a restart never
// got its receipt): whichever entry moves it, and however often, every entry finds the file.
TEST_F(ReceiptMoveTest, AFileClaimedTwiceIsFoundByEveryEntryAfterItsMoves) {
  claimInto("receipt-window-a", "Scan 7.pdf", "%PDF-1.4 Beleg");
  claim_receipt_inbox_file(p, rootArg(), kMarch, std::vector<std::string>{}, "receipt-window-b",
                           (branch("eingang") / "Scan 7.pdf").string(), "Scan 7.pdf", "application/pdf", "t");
  // A failed ASSERT leaves this lambda and not the test, so the later steps still run; the step
  // text tells which call it was.
  const auto everyEntryFindsIt = [&](const std::string& step) {
    const Json listed = list_local_vault_files(p, rootArg());
    ASSERT_EQ(listed.size(), 2u) << step;
    for (const Json& entry : listed) EXPECT_EQ(read_text(entry["absolute_path"].get<std::string>()), "%PDF-1.4 Beleg");
  };
  move("receipt-window-a", "processed");
  everyEntryFindsIt("after the first window's move");
  // The file now lies in the processed folder under the first window's name, so this works only if
  // the first move also updated the second entry.
  move("receipt-window-b", "error");
  everyEntryFindsIt("after the second window's move");
  EXPECT_TRUE(fs::is_empty(branch("eingang")));
  EXPECT_FALSE(fs::exists(branch("verarbeitet") / "receipt-window-a-scan-7.pdf"));
  EXPECT_EQ(read_text(branch("fehler") / "receipt-window-b-scan-7.pdf"), "%PDF-1.4 Beleg");
}

// Covers three ways out of the store: a parent step, an absolute path, and a folder link inside it
// that looks like an ordinary relative path. The exact message is left open; what counts is the
// refusal and the untouched file.
TEST_F(ReceiptMoveTest, AnIndexEntryPointingOutsideIsNeitherMovedNorRemoved) {
  save_local_vault_file(p, rootArg(), std::nullopt, "r-1", "receipt", "a.pdf", "application/pdf", "t", bytes_of("a"));
  write_text(dir.path() / "precious.pdf", "outside");
  fs::create_directory_symlink(dir.path(), root() / "office/out");
  for (const std::string& rel :
       std::vector<std::string>{"../precious.pdf", (dir.path() / "precious.pdf").string(), "office/out/precious.pdf"}) {
    Json index = indexJson();
    index[0]["rel_path"] = rel;
    setIndex(index);
    SCOPED_TRACE(rel);
    EXPECT_THROW(move("r-1", "error"), CommandError);
    EXPECT_EQ(read_text(dir.path() / "precious.pdf"), "outside");
  }
}

// The source is a proper file in the store and the target alone leads outside through the link.
// The refusal must come before any folder is created there.
TEST_F(ReceiptMoveTest, ATargetLeadingOutOfTheStoreIsRefused) {
  save_local_vault_file(p, rootArg(), std::nullopt, "r-1", "receipt", "a.pdf", "application/pdf", "t", bytes_of("a"));
  fs::create_directories(dir.path() / "elsewhere");
  fs::create_directory_symlink(dir.path() / "elsewhere", root() / "betriebe");
  EXPECT_COMMAND_ERROR(move("r-1", "processed"), "Zieldatei liegt nicht im ZANTOR-Datenordner.");
  EXPECT_TRUE(fs::exists(root() / "belege/verarbeitet/r-1-a.pdf"));
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
}

TEST_F(ReceiptMoveTest, OpenInboxFolderCreatesAndOpensIt) {
  EXPECT_EQ(open_receipt_inbox_folder(p, rootArg(), kMarch), branch("eingang").string());
  EXPECT_TRUE(fs::is_directory(branch("eingang")));
  EXPECT_EQ(open_receipt_inbox_folder(p, rootArg(), std::nullopt), (root() / "belege/eingang").string());
  EXPECT_EQ(test.opener->opened,
            (std::vector<std::string>{branch("eingang").string(), (root() / "belege/eingang").string()}));

  // The first case is a tool that started and ended with code 1; the second one did not start, and
  // its system text is passed on in the message.
  test.opener->next = {true, 1, ""};
  EXPECT_COMMAND_ERROR(open_receipt_inbox_folder(p, rootArg(), kMarch),
                       "System-Oeffnen wurde vom Betriebssystem abgelehnt.");
  test.opener->next = {false, -1, "No such file or directory"};
  EXPECT_COMMAND_ERROR(open_receipt_inbox_folder(p, rootArg(), kMarch),
                       "System-Oeffnen fehlgeschlagen: No such file or directory");
  // Uses a year of its own, because the folders for 2026 already exist by now and would not be
  // blocked.
  write_text(root() / "betriebe/caf-nord/belege/eingang/2027", "in the way");
  EXPECT_COMMAND_ERROR_PREFIX(
      open_receipt_inbox_folder(p, rootArg(), ReceiptFolderContext{"b", "Café Nord", 2027, 1, ""}),
      "Beleg-Eingangsordner konnte nicht vorbereitet werden: ");
}

}  // namespace
// Handed on as it is, "-store/..." could be read as an option by the tool that opens folders; an
// absolute path starts with a slash and cannot.
TEST_F(ReceiptMoveTest, ARelativeStoreFolderReachesTheOpenToolAsAnAbsolutePath) {
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const Json opened = open_receipt_inbox_folder(p, std::string("-store"), std::nullopt);
  // Put back before the first ASSERT, because the working directory belongs to the whole process
  // and a failed ASSERT would leave the test with it changed for those that follow.
  fs::current_path(before);
  ASSERT_EQ(test.opener->opened.size(), 1u);
  EXPECT_EQ(test.opener->opened[0], (dir.path() / "-store/belege/eingang").string());
  EXPECT_EQ(opened, test.opener->opened[0]);
  EXPECT_TRUE(fs::is_directory(dir.path() / "-store/belege/eingang"));
}

}  // namespace zantor
