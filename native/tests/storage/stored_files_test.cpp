/*
 * Runs the store commands against a temporary folder and checks the files, the index and the error
 * texts they leave behind. A save writes the file first and then records its entry as a line in
 * the journal; reading the index combines the whole index file with that journal, and writing it
 * folds both into one file and drops the journal. Listing and reading then work from the current
 * root and refuse whatever leads out of it. Further cases damage the index, limit file sizes or
 * plant links and left-over temporary files, to show that earlier data and files of others
 * survive.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <system_error>

#include "commands/handlers.h"
#include "storage/disk_io.h"
#include "storage/file_index.h"
#include "test_support.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::read_text;
using testing::write_text;

// The root does not exist until a test or a command makes it, which the tests for a missing root
// and for save failures rely on.
class StoredFilesTest : public testing::StoreRootTest {
 protected:
  fs::path index() const { return root() / ".zantor-files.json"; }
  fs::path journal() const { return root() / ".zantor-files.json.journal"; }
  // MIME type and time are fixed, so an entry depends only on the arguments and can be compared
  // byte for byte. Without a context the file goes to the general folders, not to those of a
  // business.
  Json save(const std::string& id, const std::string& kind, const std::string& name, const std::string& content,
            const OptContext& context = std::nullopt) {
    return save_local_vault_file(p, rootArg(), context, id, kind, name, "application/pdf", "2026-03-01T10:00:00.000Z",
                                 bytes_of(content));
  }
};

TEST_F(StoredFilesTest, SaveWritesTheFileAndAByteExactIndex) {
  // The name on disk is the id, a "-" and the lowered file name, in which the space and the "ä"
  // each become "-": "Rechnung März.PDF" turns into "rechnung-m-rz.pdf". The entry keeps the name
  // as given.
  const Json entry = save("receipt-1", "receipt", "Rechnung März.PDF", "abc");
  const std::string abs = (root() / "belege/verarbeitet/receipt-1-rechnung-m-rz.pdf").string();
  EXPECT_EQ(
      entry.dump(),
      R"({"id":"receipt-1","kind":"receipt","file_name":"Rechnung März.PDF","mime_type":"application/pdf","size":3,"created_at":"2026-03-01T10:00:00.000Z","rel_path":"belege/verarbeitet/receipt-1-rechnung-m-rz.pdf","absolute_path":")" +
          abs + R"(","fingerprint":"3-e71fa2190541574b"})");
  EXPECT_EQ(read_text(abs), "abc");
  // One line appended to the journal; the index file is written whole only now and then.
  EXPECT_FALSE(fs::exists(index()));
  // A journal line is "+", the entry as compact JSON and a newline, with the same key order as the
  // returned entry.
  EXPECT_EQ(read_text(journal()), "+" + entry.dump() + "\n");
  // Reading picks up the journal's entry and writing puts it into the whole index, after which the
  // journal is gone. Other tests use this same pair of calls to get an index file on disk.
  write_file_index(root(), read_file_index(root()));
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_EQ(
      read_text(index()),
      "[\n  {\n    \"id\": \"receipt-1\",\n    \"kind\": \"receipt\",\n    \"file_name\": \"Rechnung März.PDF\",\n"
      "    \"mime_type\": \"application/pdf\",\n    \"size\": 3,\n"
      "    \"created_at\": \"2026-03-01T10:00:00.000Z\",\n"
      "    \"rel_path\": \"belege/verarbeitet/receipt-1-rechnung-m-rz.pdf\",\n"
      "    \"absolute_path\": \"" +
          abs + "\",\n    \"fingerprint\": \"3-e71fa2190541574b\"\n  }\n]");
  EXPECT_FALSE(fs::exists(root() / ".zantor-vault.json")) << "saving writes no marker";
}

TEST_F(StoredFilesTest, KindChoosesTheFolder) {
  // The kind is compared with case, so "Logo" is as unknown as "anything" and both land in
  // "office".
  const std::pair<std::string, std::string> cases[] = {
      {"logo", "logos"},  {"export", "exporte"},  {"statement", "kontoauszuege"},    {"document", "office"},
      {"Logo", "office"}, {"anything", "office"}, {"receipt", "belege/verarbeitet"},
  };
  int n = 0;
  for (const auto& [kind, folder] : cases) {
    const std::string id = "f-" + std::to_string(n++);
    EXPECT_EQ(save(id, kind, "a.pdf", "x")["rel_path"], folder + "/" + id + "-a.pdf") << kind;
  }
  const ReceiptFolderContext context{"business-default", "Café Schöne Aussicht & Co. KG", 2026, 3, "März"};
  // The folder name is formed by other rules than the file name: "ö" becomes "oe" and "März"
  // becomes "maerz", while "é" with the space after it, and " & ", each shrink to one "-". Month 3
  // is padded to "03".
  EXPECT_EQ(save("r-ctx", "receipt", "a.pdf", "x", context)["rel_path"],
            "betriebe/caf-schoene-aussicht-co-kg/belege/verarbeitet/2026/03-maerz/r-ctx-a.pdf");
}

TEST_F(StoredFilesTest, EmptyFileAndResavingMovesTheEntryToTheEnd) {
  EXPECT_EQ(save("a", "document", "a.pdf", "")["fingerprint"], "0-cbf29ce484222325");
  save("b", "document", "b.pdf", "b");
  // The second save of "a" replaces its entry instead of adding one, and puts it last: a, b, a
  // leaves b, a. The size is then that of "again", 5.
  save("a", "document", "a.pdf", "again");
  const Json list = list_local_vault_files(p, rootArg());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "b");
  EXPECT_EQ(list[1]["id"], "a");
  EXPECT_EQ(list[1]["size"], 5);
  EXPECT_EQ(read_text(root() / "office/a-a.pdf"), "again");
}

// Id and safe name are joined by "-", so distinct ids can meet in one name ("a" + "b-c.pdf",
// "a-b" + "c.pdf", and "A" beside "a" where case is not told apart).
TEST_F(StoredFilesTest, AnotherIdNeverTakesTheFileOfAnEntry) {
  save("a", "receipt", "b-c.pdf", "first");
  // "a-b" and "c.pdf" would also give a-b-c.pdf, which belongs to entry "a", so a number is added
  // before the extension.
  EXPECT_EQ(save("a-b", "receipt", "c.pdf", "second")["rel_path"], "belege/verarbeitet/a-b-c (2).pdf");
  // An id that already has an entry keeps its own file name, so saving again overwrites "(2)" and
  // does not move on to "(3)".
  EXPECT_EQ(save("a-b", "receipt", "c.pdf", "again")["rel_path"], "belege/verarbeitet/a-b-c (2).pdf");
  // The id keeps its capital while the file name is lowered. "A-b-c.pdf" and "A-b-c (2).pdf"
  // differ from the taken names only in case, which counts as taken, so the number becomes 3.
  EXPECT_EQ(save("A", "receipt", "B-C.pdf", "third")["rel_path"], "belege/verarbeitet/A-b-c (3).pdf");
  EXPECT_EQ(read_text(root() / "belege/verarbeitet/a-b-c.pdf"), "first");
  EXPECT_EQ(read_text(root() / "belege/verarbeitet/a-b-c (2).pdf"), "again");
  const Json list = list_local_vault_files(p, rootArg());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["rel_path"], "belege/verarbeitet/a-b-c.pdf");
}

TEST_F(StoredFilesTest, RefusesIdsThatAreNotAPlainName) {
  // The last id contains a NUL byte and needs its length given; built from the literal alone it
  // would be just "a", a valid id.
  for (const std::string& id : std::vector<std::string>{"", ".", "..", "../x", "a/b", "a\\b", std::string("a\0b", 3)}) {
    EXPECT_COMMAND_ERROR(save(id, "document", "a.pdf", "x"), "Die Datei-ID ist ungültig.");
  }
  EXPECT_FALSE(fs::exists(index()));
  EXPECT_FALSE(fs::exists(dir.path() / "x-a.pdf"));
}

TEST_F(StoredFilesTest, ListKeepsExistingFilesInIndexOrderUnderTheCurrentRoot) {
  save("a", "document", "a.pdf", "1");
  save("b", "document", "b.pdf", "2");
  save("c", "document", "c.pdf", "3");
  // Removes the file behind the index's back; its entry stays recorded and is only left out of the
  // list.
  fs::remove(root() / "office/b-b.pdf");
  const std::string before = testing::index_files(root());
  Json list = list_local_vault_files(p, rootArg());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "a");
  EXPECT_EQ(list[1]["id"], "c");
  EXPECT_EQ(testing::index_files(root()), before) << "listing rewrites nothing";

  const fs::path moved = dir.path() / "moved-store";
  fs::rename(root(), moved);
  // The absolute path is formed from the root given now, not taken from the stored entry, so a
  // store that was moved as a whole still lists correctly. Spaces around the root are trimmed.
  list = list_local_vault_files(p, "  " + moved.string() + " ");
  EXPECT_EQ(list[0]["absolute_path"], (moved / "office/a-a.pdf").string());
}

TEST_F(StoredFilesTest, ListOfAMissingRootIsEmptyAndCreatesNothing) {
  EXPECT_EQ(list_local_vault_files(p, rootArg()), Json::array());
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(StoredFilesTest, OneBadEntryLeavesTheOthersListed) {
  // The nested "id" inside "extra" is no repetition of the entry's own, so this entry must pass,
  // while the one below with two "id" keys side by side must not.
  const std::string good =
      R"({"id":"a","kind":"document","file_name":"a","mime_type":"m","size":1,"created_at":"t","rel_path":"office/a-a","absolute_path":"x","extra":{"n":[1,{"id":2}]}})";
  write_text(root() / "office/a-a", "1");
  // Each object departs from the good entry in one respect: no rel_path, a negative, fractional or
  // textual size, a repeated key, or a fingerprint or id of the wrong type. The last two are not
  // objects at all.
  const std::string bad[] = {
      R"({"id":"b","kind":"document","file_name":"a","mime_type":"m","size":1,"created_at":"t","absolute_path":"x"})",
      R"({"id":"b","kind":"document","file_name":"a","mime_type":"m","size":-1,"created_at":"t","rel_path":"office/a-a","absolute_path":"x"})",
      R"({"id":"b","kind":"document","file_name":"a","mime_type":"m","size":1.5,"created_at":"t","rel_path":"office/a-a","absolute_path":"x"})",
      R"({"id":"b","id":"c","kind":"document","file_name":"a","mime_type":"m","size":1,"created_at":"t","rel_path":"office/a-a","absolute_path":"x"})",
      R"({"id":"b","kind":"document","file_name":"a","mime_type":"m","size":1,"created_at":"t","rel_path":"office/a-a","absolute_path":"x","fingerprint":5})",
      R"({"id":{},"kind":"document","file_name":"a","mime_type":"m","size":1,"created_at":"t","rel_path":"office/a-a","absolute_path":"x"})",
      R"({"id":"b","kind":"document","file_name":"a","mime_type":"m","size":"1","created_at":"t","rel_path":"office/a-a","absolute_path":"x"})",
      "1",
      "[]",
  };
  write_text(index(), "[" + good + "]");
  ASSERT_EQ(list_local_vault_files(p, rootArg()).size(), 1u) << "absent fingerprint and unknown keys are fine";
  EXPECT_EQ(list_local_vault_files(p, rootArg())[0]["fingerprint"], nullptr);
  for (const auto& entry : bad) {
    write_text(index(), "[" + good + "," + entry + "]");
    const Json list = list_local_vault_files(p, rootArg());
    ASSERT_EQ(list.size(), 1u) << entry;
    EXPECT_EQ(list[0]["id"], "a") << entry;
    // The flag is set although the good entry was read: one bad entry is enough to have the old
    // file kept.
    EXPECT_TRUE(read_file_index(root()).unreadable) << "kept aside at the next write: " << entry;
  }
  // Here the text as a whole is no JSON array: an object, nothing, an unclosed array, text after
  // the end, and a byte that is not UTF-8. The list is empty then, without an error.
  for (const std::string text : {"{}", "", "[", "[] x", "\xFF"}) {
    write_text(index(), text);
    EXPECT_EQ(list_local_vault_files(p, rootArg()), Json::array()) << text;
  }
}

TEST_F(StoredFilesTest, UnreadableIndexIsMovedAsideBeforeANewOneIsWritten) {
  save("a", "document", "a.pdf", "1");
  // A save alone only adds to the journal, so the index file has to be written before it can be
  // damaged. Dropping its last byte removes the closing "]".
  write_file_index(root(), read_file_index(root()));
  std::string damaged = read_text(index());
  damaged.pop_back();  // a truncated index
  write_text(index(), damaged);
  save("b", "document", "b.pdf", "2");
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(root())) {
    if (entry.path().filename().string().starts_with(".zantor-files.json.broken-")) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  // The copy set aside holds the damaged bytes unchanged, so nothing that could not be read is
  // lost.
  EXPECT_EQ(read_text(aside[0]), damaged);
  const Json list = list_local_vault_files(p, rootArg());
  ASSERT_EQ(list.size(), 2u) << "the entry that still read stays";
  EXPECT_EQ(list[0]["id"], "a");
  EXPECT_EQ(list[1]["id"], "b");
}

TEST_F(StoredFilesTest, AWriteThatFailsHalfWayLeavesThePreviousIndex) {
  save("a", "document", "a.pdf", "1");
  const std::string before = testing::index_files(root());
  // The journal's line breaks off after 40 bytes and is cut off again.
  testing::with_file_size_limit(read_text(journal()).size() + 40, [&] {
    // The limit applies to each file separately: the stored file of one byte fits, and only the
    // longer journal runs into it.
    EXPECT_COMMAND_ERROR_PREFIX(save("b", "document", "b.pdf", "2"), "Dateiindex konnte nicht gespeichert werden: ");
  });
  EXPECT_EQ(testing::index_files(root()), before);
  // The same for the whole index, written when the journal is full.
  write_file_index(root(), read_file_index(root()));
  const std::string whole = testing::index_files(root());
  testing::with_file_size_limit(read_text(index()).size() + 40, [&] {
    FileIndex full = read_file_index(root());
    // So high a record count makes the journal count as full, so the next record rewrites the
    // whole index instead of adding a line.
    full.journal_records = 100000;
    // A copy of entry "a" under a new id makes the new index larger than the old by a full entry,
    // well over the 40 bytes allowed.
    LocalVaultFile b = full.entries.front();
    b.id = "b";
    EXPECT_COMMAND_ERROR_PREFIX(record_index_entry(root(), full, b, IndexChange::Stored),
                                "Dateiindex konnte nicht gespeichert werden: ");
  });
  EXPECT_EQ(testing::index_files(root()), whole);
  EXPECT_EQ(read_text(root() / "office/b-b.pdf"), "2") << "the stored file stays";
  // A failed write must also clear away its temporary file, whichever way that file is named.
  for (const auto& entry : fs::directory_iterator(root())) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(is_temporary_file_name(name) || name.find(".tmp") != std::string::npos) << entry.path();
  }
}

// Temporary names stay short, so names up to the system's limit save.
TEST_F(StoredFilesTest, LongNamesSave) {
  // 240 letters and "-beleg.pdf" make 250 bytes, just under the 255 that common Linux file systems
  // allow. A temporary name made by adding a longer ending to this one would not fit.
  const std::string id(240, 'a');
  save(id, "document", "beleg.pdf", "lang");
  EXPECT_EQ(read_text(root() / "office" / (id + "-beleg.pdf")), "lang");
}

// The clean-up removes only temporary files this installation wrote, only in its own store
// folder and never in the inbox: files of the user or of other programs stay wherever they lie.
TEST_F(StoredFilesTest, CleanUpRemovesOnlyOwnTemporaryFilesInOwnFolders) {
  // The default store folder, the only place where the clean-up may delete; root() is a store the
  // user chose elsewhere.
  const fs::path own = test.platform.folders->appDataDir() / "ZANTOR";
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // The time is set after writing, since writing would make the file new again. An hour back makes
  // it look like a left-over of an earlier run.
  const auto plant = [&](const fs::path& path, const std::string& text) {
    write_text(path, text);
    fs::last_write_time(path, old);
  };
  const std::string ours = temporary_file_name();
  ASSERT_TRUE(is_temporary_file_name(ours));
  // Has the same shape as this installation's names and differs in the 16-character mark, which
  // alone decides whose file it is.
  const std::string otherInstallation = ".zantor-bbbbbbbbbbbbbbbb-abcdefgh.tmp";
  ASSERT_FALSE(is_temporary_file_name(otherInstallation));
  // Files the user (or another program) made, in every folder.
  std::vector<fs::path> kept;
  for (const fs::path& folder :
       {root(), root() / "office", root() / "belege/eingang", own, own / "office", own / "belege/eingang"}) {
    // These come close to the temporary names without matching: ".zt-kurz", for one, has four
    // characters after the dash where the removed ones have eight.
    for (const char* name : {"bericht.csv", "bericht.csv.tmp-2", ".zantor-files.json.tmp-4242", ".zt-kurz"}) {
      plant(folder / name, "behalten");
      kept.push_back(folder / name);
    }
    plant(folder / otherInstallation, "fremd");
    kept.push_back(folder / otherInstallation);
  }
  // Named as this program names them, but outside its own folders or in the inbox.
  for (const fs::path& folder : {root(), root() / "office", root() / "belege/eingang", own / "belege/eingang"}) {
    plant(folder / ours, "halb");
    plant(folder / ".zt-abcdefgh", "halb");
    kept.push_back(folder / ours);
    kept.push_back(folder / ".zt-abcdefgh");
  }
  // In the own store: this installation's and the earlier naming's left-overs go, but not one
  // written in this run, a link, or a file with a second name.
  const std::vector<fs::path> removed = {own / ours, own / "office" / ours, own / "office/.zt-abcdefgh",
                                         own / "exporte/.zt-234567ab"};
  for (const auto& path : removed) plant(path, "halb");
  // Written without setting the time back, so it counts as belonging to this run although its name
  // matches.
  write_text(own / "logos" / ours, "jetzt");
  kept.push_back(own / "logos" / ours);
  plant(dir.path() / "ziel.txt", "Ziel");
  fs::create_directories(own / "backups");
  fs::create_symlink(dir.path() / "ziel.txt", own / "backups" / ours);
  plant(own / "kontoauszuege/auszug.pdf", "Auszug");
  // A hard link shares the old time of auszug.pdf, so age and name both fit; only the second name
  // of the file keeps it.
  fs::create_hard_link(own / "kontoauszuege/auszug.pdf", own / "kontoauszuege" / ours);
  kept.push_back(own / "kontoauszuege" / ours);

  get_local_vault_status(p, std::nullopt);
  EXPECT_TRUE(fs::exists(removed[0])) << "a status query changes nothing";
  prepare_local_vault(p, rootArg());
  prepare_local_vault(p, std::nullopt);
  save("d-1", "document", "brief.pdf", "Brief");
  for (const auto& path : removed) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  // Asked of the link itself, because exists() follows a link and would tell about its target
  // instead.
  EXPECT_TRUE(fs::is_symlink(own / "backups" / ours));
  EXPECT_EQ(read_text(dir.path() / "ziel.txt"), "Ziel");
}

// The installation's mark is made once, kept, and a non-regular file in its place is refused
// at once (never waited on).
TEST(InstallationMark, IsMadeOnceAndNeverWaitedOn) {
  testing::TempDir dir;
  adopt_installation_mark(dir.path());
  const std::string first = temporary_file_name();
  const std::string stored = read_text(dir.path() / ".zantor-installation");
  // The mark takes the first 16 bytes of the file, and one more byte follows it.
  ASSERT_EQ(stored.size(), 17u);
  // ".zantor-" is eight characters long, so the mark starts at position 8 of a temporary name.
  EXPECT_EQ(first.substr(8, 16), stored.substr(0, 16));
  // Puts another mark in memory first, so the next check can only hold if the stored one is really
  // read back.
  set_temporary_file_mark("cccccccccccccccc");
  adopt_installation_mark(dir.path());
  EXPECT_EQ(temporary_file_name().substr(8, 16), stored.substr(0, 16)) << "the stored mark is kept";

  testing::TempDir fifo;
  ASSERT_EQ(::mkfifo((fifo.path() / ".zantor-installation").c_str(), 0600), 0);
  EXPECT_THROW(adopt_installation_mark(fifo.path()), std::system_error);
}

TEST_F(StoredFilesTest, SaveFailures) {
  // A folder under the target's name cannot be replaced by a file, which makes the save itself
  // fail.
  fs::create_directories(root() / "office/a-a.pdf");
  EXPECT_COMMAND_ERROR_PREFIX(save("a", "document", "a.pdf", "x"), "Datei konnte nicht gespeichert werden: ");
  EXPECT_FALSE(fs::exists(index()));
  // A plain file where the folder of all businesses belongs makes creating the folders below it
  // fail, before a receipt can be written.
  write_text(root() / "betriebe", "a file");
  EXPECT_COMMAND_ERROR_PREFIX(save("r", "receipt", "a.pdf", "x", ReceiptFolderContext{"b", "B", 2026, 1, ""}),
                              "Dateiordner konnte nicht angelegt werden: ");
}

TEST_F(StoredFilesTest, AnEntryThatCannotBeSerialisedLeavesTheIndex) {
  save("a", "document", "a.pdf", "1");
  const std::string before = testing::index_files(root());
  // The lone byte 0xFF is not valid UTF-8 and here stands in the MIME type, so it is noticed only
  // when the entry is turned into JSON.
  EXPECT_COMMAND_ERROR_PREFIX(
      save_local_vault_file(p, rootArg(), std::nullopt, "b", "document", "b.pdf", "\xFF", "t", bytes_of("2")),
      "Dateiindex konnte nicht erstellt werden: ");
  EXPECT_EQ(testing::index_files(root()), before);
  // An ill-formed file name is refused before the file is written.
  EXPECT_COMMAND_ERROR(save("c", "document", "\xFF.pdf", "3"), "Der Dateiname ist kein gültiger UTF-8-Text.");
  EXPECT_FALSE(fs::exists(root() / "office/c-.pdf"));
  EXPECT_EQ(testing::index_files(root()), before);
}

TEST_F(StoredFilesTest, SaveReplacesALinkAtTheTargetInsteadOfWritingThroughIt) {
  write_text(dir.path() / "outside.txt", "keep");
  fs::create_directories(root() / "office");
  fs::create_symlink(dir.path() / "outside.txt", root() / "office/a-a.pdf");
  // Opening the target for writing would follow the link and overwrite outside.txt; the link
  // itself has to give way to the new file.
  save("a", "document", "a.pdf", "new");
  EXPECT_EQ(read_text(dir.path() / "outside.txt"), "keep");
  EXPECT_FALSE(fs::is_symlink(root() / "office/a-a.pdf"));
}

TEST_F(StoredFilesTest, SaveRefusesAFolderThatLeadsOutOfTheStore) {
  fs::create_directories(dir.path() / "outside");
  fs::create_directories(root());
  fs::create_directory_symlink(dir.path() / "outside", root() / "betriebe");
  EXPECT_COMMAND_ERROR(save("r", "receipt", "a.pdf", "x", ReceiptFolderContext{"b", "B", 2026, 1, ""}),
                       "Zieldatei liegt nicht im ZANTOR-Datenordner.");
  // Refusing the file alone would not be enough: the year and month folders must not have been
  // made through the link either.
  EXPECT_TRUE(fs::is_empty(dir.path() / "outside"));
}

TEST_F(StoredFilesTest, ListLeavesOutEntriesThatPointOutOfTheStore) {
  write_text(dir.path() / "secret.txt", "s");
  fs::create_directories(root());
  // One path climbs out at once, one is absolute and would replace the root when joined to it, and
  // one climbs out after a valid folder. The file exists, so the entries are not left out merely
  // as missing.
  for (const std::string& rel :
       std::vector<std::string>{"../secret.txt", (dir.path() / "secret.txt").string(), "office/../../secret.txt"}) {
    write_text(
        index(),
        R"([{"id":"x","kind":"document","file_name":"a","mime_type":"m","size":1,"created_at":"t","rel_path":")" + rel +
            R"(","absolute_path":"x"}])");
    EXPECT_EQ(list_local_vault_files(p, rootArg()), Json::array()) << rel;
  }
}

TEST_F(StoredFilesTest, ReadLocalBinaryFileReadsOnlyRegularFilesInsideTheStore) {
  // A NUL and a 0xFF byte show that content passes as raw bytes, neither cut at the NUL nor
  // checked as text.
  save("a", "document", "a.pdf", std::string("\0\xFF", 2));
  EXPECT_EQ(read_local_binary_file(p, rootArg(), (root() / "office/a-a.pdf").string()), (Bytes{0, 255}));
  write_text(dir.path() / "outside.pdf", "secret");
  // Lies beside the root, not in it. Comparing paths as mere text could let in a neighbour whose
  // name begins like the root's, so whole path parts have to match.
  write_text(dir.path() / "store-other/x.pdf", "sibling");
  fs::create_symlink(dir.path() / "outside.pdf", root() / "office/link.pdf");
  // All cases give the same message, whether the path is outside, a link, a folder, missing or
  // empty, so the answer does not tell whether an outside file exists.
  const std::string refused[] = {
      (dir.path() / "outside.pdf").string(),
      (root() / "office/../../outside.pdf").string(),
      (root() / "office/link.pdf").string(),
      (dir.path() / "store-other/x.pdf").string(),
      (root() / "office").string(),
      (root() / "office/missing.pdf").string(),
      "",
  };
  for (const auto& path : refused) {
    SCOPED_TRACE(path);
    EXPECT_COMMAND_ERROR(read_local_binary_file(p, rootArg(), path), "Lokale Datei wurde nicht gefunden.");
  }
}

TEST_F(StoredFilesTest, ReadLocalBinaryFileUsesTheDefaultRootWhenNoneIsGiven) {
  const fs::path file = dir.path() / "data/de.zantor.app/ZANTOR/office/x.pdf";
  write_text(file, "x");
  EXPECT_EQ(read_local_binary_file(p, std::nullopt, file.string()), bytes_of("x"));
  // A given root takes the place of the default one and does not add to it: the file just read is
  // refused under another root.
  EXPECT_COMMAND_ERROR(read_local_binary_file(p, rootArg(), file.string()), "Lokale Datei wurde nicht gefunden.");
}

}  // namespace
}  // namespace zantor
