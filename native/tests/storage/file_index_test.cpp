// The file index's journal: stores append to it, the whole index is written now and then, a
// record torn by a crash is ignored, nothing that could not be read is deleted, and a store
// reported as done survives the process being killed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "commands/handlers.h"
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
