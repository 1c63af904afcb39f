// A second program swapping store folders for links to a folder outside while the store
// commands run: nothing outside is read, written, moved or deleted, and odd entries in the
// inbox (a FIFO, links) are skipped without blocking.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <map>
#include <thread>

#include "commands/handlers.h"
#include "storage/receipt_folders.h"
#include "test_support.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::kMarch;
using testing::read_text;
using testing::write_text;

// Both races are judged by what lies in an outside folder before and after, so single commands may
// fail as long as they neither reach nor change anything there.
class StoreRaceTest : public testing::StoreRootTest {
 protected:
  // Maps each relative path below the folder to the file's text, or to "(folder)". Comparing two
  // such maps shows an added, removed, moved or rewritten entry, and an empty folder counts too.
  // The iterator does not descend into linked folders by default.
  std::map<std::string, std::string> listing(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      out[fs::relative(e.path(), folder).string()] = e.is_regular_file() ? read_text(e.path()) : "(folder)";
    }
    return out;
  }
};

TEST_F(StoreRaceTest, SwappingFoldersForLinksNeverReachesOutside) {
  prepare_local_vault(p, rootArg());
  const fs::path outside = dir.path() / "outside";
  // The outside folder holds files of the names the commands use, with secret contents.
  for (const char* name : {"scan.pdf", "r-1-a.pdf", "r-1-scan.pdf", "d-1-brief.pdf"})
    write_text(outside / name, "GEHEIM");
  const auto outsideBefore = listing(outside);
  // "GEHEIM" is six bytes long and "Beleg" five, so a prefix match at position 0 is enough to tell
  // the two apart.
  const std::string secret = "6-";  // fingerprints of "GEHEIM" begin with its length; the store's files differ
  save_local_vault_file(p, rootArg(), std::nullopt, "d-1", "document", "brief.pdf", "application/pdf", "t",
                        bytes_of("Brief"));
  write_text(root() / "belege/eingang/scan.pdf", "Beleg");

  // During each round's commands, each swapped folder trades places with a link to outside
  // and back, atomically, over and over; between rounds everything is in its place.
  const std::vector<fs::path> swapped = {root() / "belege/eingang", root() / "belege/verarbeitet", root() / "office"};
  // The links are made before the race because an exchange needs both names to exist.
  for (const auto& folder : swapped) fs::create_directory_symlink(outside, fs::path(folder.string() + ".link"));
  // RENAME_EXCHANGE trades the two names in one step, so a command finds either the real folder or
  // the link, never a missing name. A second call restores the first state.
  auto exchange = [](const fs::path& folder) {
    return ::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, (folder.string() + ".link").c_str(), RENAME_EXCHANGE) == 0;
  };
  std::atomic<int> swaps{0};
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  int rounds = 0;
  while (std::chrono::steady_clock::now() < until) {
    ++rounds;
    std::atomic<bool> roundDone{false};
    // The flag is read only between full passes over the folders, and each successful exchange is
    // followed by the one back. Once the thread is joined, the real folders are therefore in place
    // again.
    std::thread swapper([&] {
      while (!roundDone) {
        for (const auto& folder : swapped) {
          if (!exchange(folder)) continue;
          ++swaps;
          std::this_thread::yield();
          ASSERT_TRUE(exchange(folder));
        }
      }
    });
    // Each command has its own try block: meeting a link may make it fail with a CommandError, and
    // the later commands of the round must still run.
    try {
      for (const auto& row : list_receipt_inbox_files(p, rootArg(), std::nullopt, std::vector<std::string>{})) {
        EXPECT_NE(row["fingerprint"].get<std::string>().rfind(secret, 0), 0u) << "listed outside";
      }
    } catch (const CommandError&) {
    }
    try {
      const Json entry =
          claim_receipt_inbox_file(p, rootArg(), std::nullopt, std::vector<std::string>{}, "r-1",
                                   (root() / "belege/eingang/scan.pdf").string(), "scan.pdf", "application/pdf", "t");
      // The real scan.pdf holds "Beleg", five bytes; the outside file of the same name has six, so
      // the size shows which one was claimed.
      EXPECT_EQ(entry["size"], 5) << "claimed a file outside";
    } catch (const CommandError&) {
    }
    try {
      move_local_vault_file(p, rootArg(), std::nullopt, "r-1", "processed");
    } catch (const CommandError&) {
    }
    try {
      // The outside folder has its own d-1-brief.pdf. The read may fail, but if it returns
      // anything, it must be the bytes saved from the store.
      EXPECT_EQ(read_local_binary_file(p, rootArg(), (root() / "office/d-1-brief.pdf").string()), bytes_of("Brief"));
    } catch (const CommandError&) {
    }
    try {
      save_local_vault_file(p, rootArg(), std::nullopt, "d-1", "document", "brief.pdf", "application/pdf", "t",
                            bytes_of("Brief"));
    } catch (const CommandError&) {
    }
    roundDone = true;
    swapper.join();
    // The moved receipt goes back to the inbox for the next round.
    std::error_code ec;
    // The claim or the move may have failed this round, leaving no file to bring back; the error
    // code keeps that from throwing.
    fs::rename(root() / "belege/verarbeitet/r-1-scan.pdf", root() / "belege/eingang/scan.pdf", ec);
    ASSERT_FALSE(fs::is_symlink(root() / "office"));
  }
  // Without a single successful swap the test would pass without having raced at all, for instance
  // on a file system that does not support the exchange.
  EXPECT_GT(swaps.load(), 0);
  EXPECT_GT(rounds, 0);
  EXPECT_EQ(listing(outside), outsideBefore);
}

// The same with the folders that hold other folders ("belege", a business's folder): the
// commands that make folders make none outside either.
TEST_F(StoreRaceTest, SwappingParentFoldersMakesNoFolderOutside) {
  prepare_local_vault(p, rootArg());
  const std::string inboxRel = receipt_state_rel_folder(kMarch, "eingang");
  // Takes the first two parts of the inbox path, so "betriebe/x/belege/..." would give
  // "betriebe/x", the folder that holds everything of one business.
  const fs::path business =
      root() / fs::path(inboxRel).begin()->string() / std::next(fs::path(inboxRel).begin())->string();
  fs::create_directories(root() / inboxRel);
  write_text(root() / inboxRel / "scan.pdf", "Beleg");
  const fs::path outside = dir.path() / "outside";
  write_text(outside / "notiz.txt", "GEHEIM");
  const auto outsideBefore = listing(outside);

  const std::vector<fs::path> swapped = {root() / "belege", business};
  for (const auto& folder : swapped) fs::create_directory_symlink(outside, fs::path(folder.string() + ".link"));
  auto exchange = [](const fs::path& folder) {
    return ::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, (folder.string() + ".link").c_str(), RENAME_EXCHANGE) == 0;
  };
  std::atomic<int> swaps{0};
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < until) {
    // Folders the commands make afresh each round.
    std::error_code ec;
    // This must happen before the swapper starts: with the business folder traded for a link, the
    // same paths would lead outside and the deletion would go there. Folders that are not there
    // are ignored through the error code.
    fs::remove_all(root() / "belege/fehler", ec);
    fs::remove_all(business / "belege/verarbeitet", ec);
    fs::remove_all(business / "belege/fehler", ec);
    std::atomic<bool> roundDone{false};
    std::thread swapper([&] {
      while (!roundDone) {
        for (const auto& folder : swapped) {
          if (!exchange(folder)) continue;
          ++swaps;
          std::this_thread::yield();
          ASSERT_TRUE(exchange(folder));
        }
      }
    });
    // Runs one command and swallows only its CommandError, so each of the five gets its turn
    // whatever became of those before it.
    const auto attempt = [](auto&& command) {
      try {
        command();
      } catch (const CommandError&) {
      }
    };
    attempt([&] { prepare_local_vault(p, rootArg()); });
    attempt([&] { list_receipt_inbox_files(p, rootArg(), kMarch, std::vector<std::string>{}); });
    attempt([&] { open_receipt_inbox_folder(p, rootArg(), kMarch); });
    attempt([&] {
      save_local_vault_file(p, rootArg(), kMarch, "r-1", "receipt", "beleg.pdf", "application/pdf", "t",
                            bytes_of("Beleg"));
    });
    attempt([&] { move_local_vault_file(p, rootArg(), kMarch, "r-1", "error"); });
    roundDone = true;
    swapper.join();
    ASSERT_FALSE(fs::is_symlink(root() / "belege"));
    ASSERT_FALSE(fs::is_symlink(business));
  }
  EXPECT_GT(swaps.load(), 0);
  // Folders are listed as well as files, so even one empty folder made through a link makes the
  // maps differ.
  EXPECT_EQ(listing(outside), outsideBefore);
}

// Opening a FIFO for reading normally waits for a writer, and there is none here, so code that
// simply opened each entry would hang.
TEST_F(StoreRaceTest, OddInboxEntriesAreSkippedWithoutBlocking) {
  prepare_local_vault(p, rootArg());
  const fs::path inbox = root() / "belege/eingang";
  write_text(inbox / "echt.pdf", "Beleg");
  ASSERT_EQ(::mkfifo((inbox / "rohr.pdf").c_str(), 0600), 0);
  write_text(dir.path() / "draussen.pdf", "GEHEIM");
  fs::create_symlink(dir.path() / "draussen.pdf", inbox / "link-raus.pdf");
  // This link stays inside the inbox and leads to a good file, yet it is left out too: being a
  // link is what counts, not where it points.
  fs::create_symlink(inbox / "echt.pdf", inbox / "link-rein.pdf");
  const Json rows = list_receipt_inbox_files(p, rootArg(), std::nullopt, std::vector<std::string>{});
  ASSERT_EQ(rows.size(), 1u) << rows.dump();
  EXPECT_EQ(rows[0]["file_name"], "echt.pdf");
  // Names the FIFO directly, without going through the listing, so the claim has to refuse it by
  // itself.
  EXPECT_THROW(claim_receipt_inbox_file(p, rootArg(), std::nullopt, std::vector<std::string>{}, "r-2",
                                        (inbox / "rohr.pdf").string(), "rohr.pdf", "application/pdf", "t"),
               CommandError);
}

}  // namespace
}  // namespace zantor
