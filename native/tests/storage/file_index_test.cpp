// The file index's journal: stores append to it, the whole index is written now and then, a
// record torn by a crash is ignored, nothing that could not be read is deleted, and a store
// reported as done survives the process being killed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "commands/handlers.h"
#include "storage/clock.h"
#include "storage/file_index.h"
#include "test_support.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::read_text;
using testing::write_text;

class FileIndexTest : public testing::StoreRootTest {
 protected:
  fs::path index() const { return root() / ".zantor-files.json"; }
  fs::path journal() const { return root() / ".zantor-files.json.journal"; }
  Json save(const std::string& id) {
    return save_local_vault_file(p, rootArg(), std::nullopt, id, "document", id + ".pdf", "application/pdf", "t",
                                 bytes_of(id));
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& entry : read_file_index(root()).entries) out.push_back(entry.id);
    return out;
  }
  std::vector<fs::path> setAside(const std::string& prefix) const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(root())) {
      if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
    }
    return out;
  }
};

TEST_F(FileIndexTest, StoresAppendToTheJournalUntilTheWholeIndexIsWrittenAgain) {
  // An index of an earlier version (no journal) loads, and a store leaves it as it is.
  save("old-1");
  save("old-2");
  write_file_index(root(), read_file_index(root()));
  const std::string earlier = read_text(index());
  save("d-0");
  EXPECT_EQ(read_text(index()), earlier);
  EXPECT_EQ(ids(), (std::vector<std::string>{"old-1", "old-2", "d-0"}));

  // Up to the bound (256 records for a small index) each store is one line; the next one
  // writes the whole index and starts without a journal.
  std::vector<std::string> expected = ids();
  for (int i = 1; i < 256; ++i) {
    save("d-" + std::to_string(i));
    expected.push_back("d-" + std::to_string(i));
  }
  EXPECT_EQ(read_text(index()), earlier);
  EXPECT_EQ(read_file_index(root()).journal_records, 256u);
  save("d-256");
  expected.push_back("d-256");
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_EQ(ids(), expected);
  EXPECT_EQ(list_local_vault_files(p, rootArg()).size(), expected.size());

  // A crash after the whole index was written but before the journal went: its records
  // are read again onto the same entries.
  save("d-257");
  const std::string records = read_text(journal());
  expected.push_back("d-257");
  write_file_index(root(), read_file_index(root()));
  write_text(journal(), records);
  EXPECT_EQ(ids(), expected);
}

TEST_F(FileIndexTest, AStoreGoesToTheEndAndAMoveKeepsItsPlace) {
  save("a");
  save("b");
  save("c");
  save("a");
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "c", "a"}));
  FileIndex index = read_file_index(root());
  LocalVaultFile moved = index.entries[0];
  moved.rel_path = "office/elsewhere.pdf";
  record_index_entry(root(), index, moved, IndexChange::Moved);
  const FileIndex read = read_file_index(root());
  ASSERT_EQ(read.entries.size(), 3u);
  EXPECT_EQ(read.entries[0].rel_path, "office/elsewhere.pdf");
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "c", "a"}));
}

TEST_F(FileIndexTest, ATornRecordIsIgnoredAndNothingUnreadableIsDeleted) {
  save("a");
  save("b");
  const std::string good = read_text(journal());
  // Torn while it was written: the last record without its line feed.
  write_text(journal(), good + "+{\"id\":\"c\",\"ki");
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(read_file_index(root()).journal_unreadable);
  // The next store writes the whole index and keeps the journal aside, byte for byte.
  save("d");
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_FALSE(fs::exists(journal()));
  auto aside = setAside(".zantor-files.json.journal.broken-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_text(aside[0]), good + "+{\"id\":\"c\",\"ki");
  fs::remove(aside[0]);

  // A damaged record between good ones: the others still count.
  save("e");
  save("f");
  std::string text = read_text(journal());
  text.insert(text.find('\n') + 1, "+{kaputt}\n=[]\n\n");
  write_text(journal(), text);
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "d", "e", "f"}));
  save("g");
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "d", "e", "f", "g"}));
  aside = setAside(".zantor-files.json.journal.broken-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_text(aside[0]), text);

  // A journal beside an unreadable index: its records read, the index is kept aside at the next store.
  write_text(index(), "[{");
  save("h");
  EXPECT_EQ(ids(), (std::vector<std::string>{"h"}));
  EXPECT_EQ(setAside(".zantor-files.json.broken-").size(), 1u);
}

// The index damaged anywhere (cut, a bit flipped, bytes that are no UTF-8, emptied): every entry
// block that still reads is listed, with the journal's records on top; the next store keeps the
// damaged index aside byte for byte and writes the entries that read, never fewer.
TEST_F(FileIndexTest, ADamagedIndexKeepsEveryEntryThatStillReads) {
  for (int i = 0; i < 12; ++i) save("f" + std::to_string(i));
  write_file_index(root(), read_file_index(root()));
  save("j1");
  const std::string whole = read_text(index());
  const std::string journalText = read_text(journal());
  const auto entries = read_file_index(root()).entries;
  const std::uint32_t seed = 1217;
  std::mt19937 random(seed);
  for (int trial = 0; trial < 80; ++trial) {
    std::string damaged = whole;
    const std::size_t at = random() % whole.size();
    const int kind = trial % 4;
    if (kind == 0)
      damaged.resize(at);
    else if (kind == 1)
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8)));
    else if (kind == 2)
      damaged.insert(at, "\xC3\x28");
    else
      damaged.clear();
    const std::string what = "seed " + std::to_string(seed) + ", trial " + std::to_string(trial) + ", at " +
                             std::to_string(at) + ", kind " + std::to_string(kind);
    for (const auto& entry : fs::directory_iterator(root()))
      if (entry.path().filename().string().find(".broken-") != std::string::npos) fs::remove(entry.path());
    write_text(index(), damaged);
    write_text(journal(), journalText);
    const FileIndex read = read_file_index(root());
    // Each entry whose block the damage did not touch is there, in its place.
    std::size_t untouched = 0;
    for (const auto& entry : entries) {
      const bool found = std::any_of(read.entries.begin(), read.entries.end(),
                                     [&](const LocalVaultFile& e) { return to_json(e) == to_json(entry); });
      if (found) ++untouched;
    }
    // Blocks wholly before a cut, or all but the one a changed byte is in, and the journal's record.
    std::size_t whole_blocks = 0;
    for (std::size_t end = whole.find("\n  }"); end != std::string::npos; end = whole.find("\n  }", end + 1))
      if (kind == 0 ? end + 4 <= at : kind != 3) ++whole_blocks;
    const std::size_t expected = 1 + (kind == 0 || kind == 3 ? whole_blocks : whole_blocks - 1);
    EXPECT_GE(untouched, expected) << what;
    if (damaged != whole && read.unreadable) {  // a flipped byte may leave a text that still reads
      const std::size_t before = read.entries.size();
      save("neu");
      EXPECT_EQ(read_file_index(root()).entries.size(), before + 1) << what;
      const auto aside = setAside(".zantor-files.json.broken-");
      ASSERT_EQ(aside.size(), 1u) << what;
      EXPECT_EQ(read_text(aside[0]), damaged) << what;
    }
    fs::remove(journal());
    write_text(index(), whole);
  }
}

// A clock set back (or two set aside in one millisecond) never lets one kept file replace another.
TEST_F(FileIndexTest, KeptFilesNeverReplaceEachOther) {
  save("a");
  write_file_index(root(), read_file_index(root()));
  const std::uint64_t now = unix_millis_now();
  for (std::uint64_t ms = now; ms < now + 3000; ++ms)
    write_text(root() / (".zantor-files.json.broken-" + std::to_string(ms)), "früher " + std::to_string(ms));
  write_text(index(), "[{kaputt");
  save("b");
  for (std::uint64_t ms = now; ms < now + 3000; ++ms)
    ASSERT_EQ(read_text(root() / (".zantor-files.json.broken-" + std::to_string(ms))), "früher " + std::to_string(ms));
  const auto aside = setAside(".zantor-files.json.broken-");
  EXPECT_EQ(std::count_if(aside.begin(), aside.end(), [](const fs::path& p) { return read_text(p) == "[{kaputt"; }), 1);
}

// A child process stores files and reports each one done through a pipe; it is killed at
// once after some reports. Every file reported is in the index afterwards.
TEST_F(FileIndexTest, AStoreReportedDoneSurvivesAKill) {
  save("start");
  int reports[2];
  ASSERT_EQ(::pipe(reports), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(reports[0]);
    for (int i = 0;; ++i) {
      try {
        save("k-" + std::to_string(i));
      } catch (...) {
        ::_exit(2);
      }
      const char done = 'x';
      if (::write(reports[1], &done, 1) != 1) ::_exit(3);
    }
  }
  ::close(reports[1]);
  int reported = 0;
  char done;
  while (reported < 40 && ::read(reports[0], &done, 1) == 1) ++reported;
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(reports[0]);
  ASSERT_EQ(reported, 40);
  const std::vector<std::string> stored = ids();
  for (int i = 0; i < reported; ++i) {
    EXPECT_NE(std::find(stored.begin(), stored.end(), "k-" + std::to_string(i)), stored.end()) << i;
  }
  save("after");
  EXPECT_EQ(ids().back(), "after");
}

}  // namespace
}  // namespace zantor

namespace zantor {
namespace {

// Years of use: an index of 50,000 files damaged near its end still lists all but the entry hit.
TEST_F(FileIndexTest, ALongUsedIndexDamagedNearItsEndKeepsTheOthers) {
  FileIndex index;
  for (int i = 0; i < 50000; ++i) {
    LocalVaultFile entry;
    entry.id = "receipt-" + std::to_string(i);
    entry.kind = "receipt";
    entry.file_name = "Beleg " + std::to_string(i) + ".pdf";
    entry.mime_type = "application/pdf";
    entry.size = 1000 + static_cast<std::uint64_t>(i);
    entry.created_at = "2026-01-01T00:00:00.000Z";
    entry.rel_path = "belege/verarbeitet/" + entry.id + "-beleg.pdf";
    entry.absolute_path = (root() / entry.rel_path).string();
    entry.fingerprint = std::to_string(i) + "-00000000000000ff";
    index.entries.push_back(std::move(entry));
  }
  fs::create_directories(root());
  write_file_index(root(), index);
  std::string text = read_text(this->index());
  const std::size_t at = text.rfind("\"size\": ");
  text[at + 8] = 'x';  // the last entry's size no number
  write_text(this->index(), text);
  const FileIndex read = read_file_index(root());
  EXPECT_TRUE(read.unreadable);
  ASSERT_EQ(read.entries.size(), 49999u);
  EXPECT_EQ(read.entries.front().id, "receipt-0");
  EXPECT_EQ(read.entries.back().id, "receipt-49998");
}

}  // namespace
}  // namespace zantor

namespace zantor {
namespace {

// An index and a journal written by a later version, with fields this one does not know: the
// entries are listed, and the texts that hold those fields are kept before a write replaces them.
TEST_F(FileIndexTest, FieldsOfALaterVersionAreKeptBeforeAWriteDropsThem) {
  save("a");
  save("b");
  write_file_index(root(), read_file_index(root()));
  Json entries = Json::parse(read_text(index()));
  entries[0]["tags"] = Json::array({"Steuerberater"});
  testing::set_index(root(), entries);
  const std::string later = read_text(index());
  save("c");
  if (!fs::exists(journal())) save("c2");
  Json line = Json::parse(read_text(journal()).substr(1));
  line["tags"] = Json::array({"Bewirtung"});
  const std::string laterLine = "+" + line.dump() + "\n";
  write_text(journal(), laterLine);
  const auto listed = ids();
  ASSERT_GE(listed.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.begin() + 3), (std::vector<std::string>{"a", "b", "c"}));
  // Stores until the whole index is written again.
  for (int i = 0; i < 300 && fs::exists(journal()); ++i) save("d" + std::to_string(i));
  ASSERT_FALSE(fs::exists(journal()));
  EXPECT_EQ(ids().front(), "a");
  for (const std::string& text : {later, laterLine}) {
    bool kept = false;
    for (const auto& e : fs::directory_iterator(root()))
      kept = kept || (e.is_regular_file() && read_text(e.path()).starts_with(text));
    EXPECT_TRUE(kept) << text.substr(0, 120);
  }
}

}  // namespace
}  // namespace zantor
