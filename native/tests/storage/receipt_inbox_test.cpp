/*
 * Runs the listing and claiming of receipt files against a store in a temporary folder, with real
 * files, links and timestamps. A listing prepares the month's inbox and returns a row for a
 * visible, non-empty file with a receipt ending; a claim checks one such path again and records it
 * in the index without moving it. Both leave out or refuse content whose fingerprint is known,
 * either from the list passed in or, without one, from the index. Claiming does not create the
 * inbox, so most tests here call list() first.
 */
#include <sys/time.h>

#include <gtest/gtest.h>

#include "commands/handlers.h"
#include "test_support.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::kMarch;
using testing::read_text;
using testing::write_text;

class ReceiptInboxTest : public testing::StoreRootTest {
 protected:
  // Written out by hand instead of asking the store for it, so a change in how the folder names
  // are built makes these tests fail.
  fs::path inbox() const { return root() / "betriebe/caf-nord/belege/eingang/2026/03-maerz"; }
  // No list and an empty list differ: nullopt takes the known fingerprints from the index, while
  // an empty list means that nothing is known.
  Json list(const OptTextList& known = std::nullopt) { return list_receipt_inbox_files(p, rootArg(), kMarch, known); }
  // Keeps the order of the rows, so comparing the result checks the sorting too.
  std::vector<std::string> names(const Json& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row["file_name"]);
    return out;
  }
  Json claim(const fs::path& path, const std::string& id = "receipt-1", const OptTextList& known = std::nullopt,
             const OptText& root = std::nullopt) {
    // The type and the creation time are fixed, so a test can compare the whole returned entry as
    // text.
    return claim_receipt_inbox_file(p, root ? root : rootArg(), kMarch, known, id, path.string(),
                                    path.filename().string(), "application/pdf", "2026-03-02T08:00:00.000Z");
  }
};

// Endings match in any case, but the order is by plain bytes: capitals come before small letters,
// "scan.pdf" before "scan1.pdf" because the dot is lower than the digit, and "Übersicht.pdf" last
// because its first UTF-8 byte is above ASCII.
TEST_F(ReceiptInboxTest, ListTakesReceiptEndingsOnlySortedByBytes) {
  list();  // creates the inbox
  for (const std::string name :
       {"SCAN.PDF", "Foto.JPEG", "b.png", "c.jpg", "d.webp", "e.heic", "notes.txt", "noending", "trailing.", ".pdf",
        "..pdf", ".scan.pdf", "._scan.pdf", "a.pdf", "B.pdf", "Übersicht.pdf", "scan1.pdf", "scan.pdf"}) {
    write_text(inbox() / name, "content of " + name);
  }
  // Neither of these may show up: the listing does not descend into sub-folders, and a folder does
  // not count as a receipt because its name ends in .pdf.
  write_text(inbox() / "sub/inner.pdf", "in a sub-folder");
  fs::create_directories(inbox() / "folder.pdf");
  const Json rows = list();
  EXPECT_EQ(names(rows), (std::vector<std::string>{"B.pdf", "Foto.JPEG", "SCAN.PDF", "a.pdf", "b.png", "c.jpg",
                                                   "d.webp", "e.heic", "scan.pdf", "scan1.pdf", "Übersicht.pdf"}))
      << "hidden names are never listed";
  std::map<std::string, std::string> mime;
  for (const auto& row : rows) mime[row["file_name"]] = row["mime_type"];
  EXPECT_EQ(mime["SCAN.PDF"], "application/pdf");
  EXPECT_EQ(mime["Foto.JPEG"], "image/jpeg");
  EXPECT_EQ(mime["c.jpg"], "image/jpeg");
  EXPECT_EQ(mime["b.png"], "image/png");
  EXPECT_EQ(mime["d.webp"], "image/webp");
  EXPECT_EQ(mime["e.heic"], "image/heic");
}

TEST_F(ReceiptInboxTest, ListRowCarriesSizeTimePathAndFingerprint) {
  list();
  write_text(inbox() / "a.pdf", "abc");
  // utimes takes the access time first and the modification time second. The two differ in their
  // microseconds, so using the wrong one would show: 987654 is cut, not rounded, to 987
  // milliseconds, giving 1772000000987.
  struct timeval times[2] = {{1772000000, 123456}, {1772000000, 987654}};
  ::utimes((inbox() / "a.pdf").c_str(), times);
  write_text(inbox() / "old.pdf", "old");
  // Five seconds before the epoch; the row must report "0" and no negative number.
  struct timeval before1970[2] = {{-5, 0}, {-5, 0}};
  ::utimes((inbox() / "old.pdf").c_str(), before1970);
  const Json rows = list();
  ASSERT_EQ(rows.size(), 2u);
  // Comparing the dumped text pins the order of the fields as well as their values. The
  // fingerprint begins with the size in bytes, here 3 for "abc".
  EXPECT_EQ(
      rows[0].dump(),
      R"({"file_name":"a.pdf","mime_type":"application/pdf","size":3,"modified_at":"1772000000987","absolute_path":")" +
          (inbox() / "a.pdf").string() + R"(","fingerprint":"3-e71fa2190541574b"})");
  EXPECT_EQ(rows[1]["modified_at"], "0");
  EXPECT_FALSE(fs::exists(root() / ".zantor-files.json")) << "listing writes no index";
}

// Known content is matched by fingerprint, not by name: the saved logo hides an inbox file with
// the same bytes. Two equal files in the inbox do not hide each other.
TEST_F(ReceiptInboxTest, KnownFingerprintsComeFromTheArgumentOrTheIndex) {
  save_local_vault_file(p, rootArg(), std::nullopt, "logo-1", "logo", "l.png", "image/png", "t",
                        bytes_of("logo bytes"));
  list();
  write_text(inbox() / "same-as-logo.pdf", "logo bytes");
  write_text(inbox() / "twin-1.pdf", "twin");
  write_text(inbox() / "twin-2.pdf", "twin");
  EXPECT_EQ(names(list()), (std::vector<std::string>{"twin-1.pdf", "twin-2.pdf"}));
  EXPECT_EQ(names(list(std::vector<std::string>{})),
            (std::vector<std::string>{"same-as-logo.pdf", "twin-1.pdf", "twin-2.pdf"}));
  // The inner list() still uses the index, so its first row is twin-1.pdf. That one fingerprint
  // hides both twins, the invented one matches nothing, and same-as-logo.pdf returns because the
  // passed list replaces the index.
  EXPECT_EQ(names(list(std::vector<std::string>{"4-" + std::string("x"), list()[0]["fingerprint"].get<std::string>()})),
            (std::vector<std::string>{"same-as-logo.pdf"}));

  // The claim puts the twins' fingerprint into the index, yet both stay listed: an entry whose
  // file still lies in the inbox does not count as processed.
  claim(inbox() / "twin-1.pdf");
  EXPECT_EQ(names(list()), (std::vector<std::string>{"twin-1.pdf", "twin-2.pdf"}))
      << "a claimed file in the inbox is not known yet";
}

// What a scanner, a copy or a sync leaves while a file is on its way: only a file with
// bytes under a visible receipt name is listed, and an empty one only once it has bytes.
TEST_F(ReceiptInboxTest, FilesOnTheirWayAreListedOnceComplete) {
  list();
  // Some of these fail by their ending, such as .part and .tmp; others, such as "._Rechnung.pdf",
  // have a receipt ending and are held back by the leading dot alone.
  for (const std::string name : {"Scan 0001.pdf.part", "Scan 0002.tmp", "~$Scan 0003.pdf.tmp", ".DS_Store", "Thumbs.db",
                                 "desktop.ini", "._Rechnung.pdf", ".Scan 0004.pdf", ".~lock.Beleg.pdf#"}) {
    write_text(inbox() / name, "not yet a receipt");
  }
  write_text(inbox() / "Scan 0005.pdf", "");
  EXPECT_EQ(names(list()), std::vector<std::string>{});

  write_text(inbox() / "Scan 0005.pdf", "%PDF-1.4 filled");
  fs::rename(inbox() / "Scan 0001.pdf.part", inbox() / "Scan 0001.pdf");
  fs::rename(inbox() / ".Scan 0004.pdf", inbox() / "Scan 0004.pdf");
  EXPECT_EQ(names(list()), (std::vector<std::string>{"Scan 0001.pdf", "Scan 0004.pdf", "Scan 0005.pdf"}));
}

// A claim looks at the file as it is now and does not rely on an earlier listing.
TEST_F(ReceiptInboxTest, ClaimRefusesAFileEmptiedSinceItWasListed) {
  list();
  write_text(inbox() / "scan.pdf", "%PDF-1.4 first pass");
  ASSERT_EQ(list().size(), 1u);
  write_text(inbox() / "scan.pdf", "");  // the scanner starts over
  EXPECT_COMMAND_ERROR(claim(inbox() / "scan.pdf"),
                       "Beleg-Datei ist leer; sie wird vermutlich noch geschrieben. Bitte später erneut prüfen.");
  EXPECT_FALSE(fs::exists(root() / ".zantor-files.json")) << "the refusal writes no index";
  write_text(inbox() / "scan.pdf", "%PDF-1.4 second pass");
  // 20 is the length of the second content; the first one had 19 bytes, so the size comes from
  // this claim's own look at the file.
  EXPECT_EQ(claim(inbox() / "scan.pdf")["size"], 20);
}

// Without a context there is no business, year or month in the path, and the inbox is
// belege/eingang directly under the root.
TEST_F(ReceiptInboxTest, ListWithoutContextUsesTheFixedInbox) {
  write_text(root() / "belege/eingang/x.pdf", "x");
  const Json rows = list_receipt_inbox_files(p, rootArg(), std::nullopt, std::nullopt);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["absolute_path"], (root() / "belege/eingang/x.pdf").string());
}

// A regular file where the first folder of the path belongs makes creating the inbox impossible.
TEST_F(ReceiptInboxTest, ListFailsWhenTheInboxCannotBePrepared) {
  write_text(root() / "betriebe", "a file");
  EXPECT_COMMAND_ERROR_PREFIX(list(), "Beleg-Eingangsordner konnte nicht vorbereitet werden: ");
}

// The link must be noticed before any folder is created, or the year and month folders would
// appear outside the store; the empty target folder proves that none was.
TEST_F(ReceiptInboxTest, ListRefusesAnInboxReachedThroughALinkOutOfTheStore) {
  fs::create_directories(dir.path() / "outside");
  fs::create_directories(root());
  fs::create_directory_symlink(dir.path() / "outside", root() / "betriebe");
  EXPECT_COMMAND_ERROR(list(),
                       "Beleg-Eingangsordner konnte nicht vorbereitet werden: Er liegt nicht im ZANTOR-Datenordner.");
  EXPECT_TRUE(fs::is_empty(dir.path() / "outside"));
}

TEST_F(ReceiptInboxTest, ClaimRecordsTheFileWhereItLies) {
  list();
  write_text(inbox() / "Scan 1.pdf", "abc");
  const Json entry = claim(inbox() / "Scan 1.pdf");
  EXPECT_EQ(
      entry.dump(),
      R"({"id":"receipt-1","kind":"receipt","file_name":"Scan 1.pdf","mime_type":"application/pdf","size":3,"created_at":"2026-03-02T08:00:00.000Z","rel_path":"betriebe/caf-nord/belege/eingang/2026/03-maerz/Scan 1.pdf","absolute_path":")" +
          (inbox() / "Scan 1.pdf").string() + R"(","fingerprint":"3-e71fa2190541574b"})");
  EXPECT_TRUE(fs::exists(inbox() / "Scan 1.pdf"));
  // Claiming again under the same id is accepted, since the file is still in the inbox and so not
  // yet known.
  claim(inbox() / "Scan 1.pdf");
  const Json listed = list_local_vault_files(p, rootArg());
  ASSERT_EQ(listed.size(), 1u) << "the same id replaces its entry";
}

TEST_F(ReceiptInboxTest, ClaimRefusals) {
  list();
  write_text(inbox() / "a.pdf", "a");
  // This folder's name starts with the inbox's own name, so comparing the paths as plain text
  // prefixes would wrongly accept it.
  write_text(root() / "betriebe/caf-nord/belege/eingang/2026/03-maerz-alt/b.pdf", "b");
  write_text(dir.path() / "outside.pdf", "outside");
  fs::create_symlink(dir.path() / "outside.pdf", inbox() / "link.pdf");
  fs::create_directories(inbox() / "sub.pdf");
  fs::create_directory_symlink(root(), dir.path() / "root-link");

  EXPECT_COMMAND_ERROR_PREFIX(claim(inbox() / "gone.pdf"), "Dateipfad konnte nicht geprüft werden: ");
  EXPECT_COMMAND_ERROR(claim(root() / "betriebe/caf-nord/belege/eingang/2026/03-maerz-alt/b.pdf"),
                       "Datei liegt nicht im Beleg-Eingangsordner.");
  EXPECT_COMMAND_ERROR(claim(inbox() / "link.pdf"), "Datei liegt nicht im Beleg-Eingangsordner.");
  EXPECT_COMMAND_ERROR(claim(dir.path() / "outside.pdf"), "Datei liegt nicht im Beleg-Eingangsordner.");
  EXPECT_COMMAND_ERROR(claim(inbox() / "sub.pdf"), "Beleg-Datei wurde im Eingangsordner nicht gefunden.");
  // This path and the one with ".." below lead to the real a.pdf in the inbox. They are refused
  // all the same, with the message about the data folder, because the path as given does not run
  // straight down from the root.
  EXPECT_COMMAND_ERROR(claim(dir.path() / "root-link/betriebe/caf-nord/belege/eingang/2026/03-maerz/a.pdf"),
                       "Beleg-Datei liegt nicht im ZANTOR-Datenordner.");
  EXPECT_COMMAND_ERROR(claim(inbox() / "../03-maerz/a.pdf"), "Beleg-Datei liegt nicht im ZANTOR-Datenordner.");
  // This is the fingerprint of the single byte "a", the content of a.pdf.
  EXPECT_COMMAND_ERROR(claim(inbox() / "a.pdf", "receipt-1", std::vector<std::string>{"1-af63dc4c8601ec8c"}),
                       "Diese Beleg-Datei wurde bereits verarbeitet.");
  // The id later becomes part of a file name when the receipt is moved, so empty ids, parent steps
  // and separators are refused.
  for (const std::string id : {"", "..", "../x", "a/b"}) {
    EXPECT_COMMAND_ERROR(claim(inbox() / "a.pdf", id), "Die Datei-ID ist ungültig.");
  }
  EXPECT_FALSE(fs::exists(root() / ".zantor-files.json")) << "no refusal writes the index";
}

// The file itself exists, so the error can only be about the inbox, and the failed claim must not
// create it.
TEST_F(ReceiptInboxTest, ClaimOfAnInboxNeverCreatedFails) {
  write_text(dir.path() / "x.pdf", "x");
  EXPECT_COMMAND_ERROR_PREFIX(claim(dir.path() / "x.pdf"), "Eingangsordner konnte nicht geprüft werden: ");
  EXPECT_FALSE(fs::exists(inbox()));
}

// The copy matches a saved statement, so the kind of the known entry does not matter. Passing an
// empty list sets the index aside and lets the same file through.
TEST_F(ReceiptInboxTest, ClaimRefusesContentKnownFromTheIndex) {
  save_local_vault_file(p, rootArg(), std::nullopt, "s-1", "statement", "s.pdf", "application/pdf", "t",
                        bytes_of("stmt"));
  list();
  write_text(inbox() / "copy.pdf", "stmt");
  EXPECT_COMMAND_ERROR(claim(inbox() / "copy.pdf"), "Diese Beleg-Datei wurde bereits verarbeitet.");
  EXPECT_NO_THROW(claim(inbox() / "copy.pdf", "receipt-2", std::vector<std::string>{}));
}

}  // namespace
}  // namespace zantor
