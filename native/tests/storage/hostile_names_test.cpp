// Generated hostile names never change where a stored file lands or what it replaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "commands/handlers.h"
#include "hostile_names.h"
#include "storage/receipt_folders.h"
#include "storage/safe_names.h"
#include "storage/utf8.h"
#include "test_support.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::HostileNames;
using testing::read_text;
using testing::write_text;

// True as well for an empty text, which has no character outside the set; a caller that needs a
// non-empty name has to check that itself.
bool only_of(const std::string& text, const std::string& allowed) {
  return text.find_first_not_of(allowed) == std::string::npos;
}

// The folder a file really lies in, links resolved.
fs::path real_folder(const std::string& file) { return fs::canonical(fs::path(file)).parent_path(); }

// Checks the two cleaners on their own, with no file written. The trace carries the seed and the
// index, so a failure points at the name that caused it.
TEST(HostileNames, SafeNamesAreOnePlainPart) {
  const auto seed = testing::name_seed();
  HostileNames names(seed);
  for (int i = 0; i < 3000; ++i) {
    const std::string name = names.next();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", name " + std::to_string(i));
    const std::string file = safe_file_name(name);
    // The allowed letters below include the dot, so "." and ".." would pass that check and have to
    // be excluded here.
    EXPECT_TRUE(!file.empty() && file.size() <= 80 && file != "." && file != "..");
    EXPECT_TRUE(only_of(file, "abcdefghijklmnopqrstuvwxyz0123456789-._"));
    EXPECT_TRUE(file.front() != '-' && file.back() != '-');
    const std::string segment = safe_path_segment(name);
    // A segment, unlike a file name, may come out empty. Its letters have no dot, so "." and ".."
    // need no check of their own.
    EXPECT_LE(segment.size(), 60u);
    EXPECT_TRUE(only_of(segment, "abcdefghijklmnopqrstuvwxyz0123456789-"));
    // The empty test has to come first: front() on an empty string is undefined.
    EXPECT_TRUE(segment.empty() || segment.front() != '-');
  }
}

// Empty, but needed under its own name: gtest does not let TEST and TEST_F share a suite, and
// HostileNames is already a plain TEST suite.
class HostileStoreNames : public testing::StoreRootTest {};

// A name as the file system can hold it: no "/" or NUL, not "." or "..", at most 255 bytes.
std::optional<std::string> on_disk(std::string name) {
  // Replaced rather than refused, so names with separators still take part. It also keeps a
  // leading "/" from making the name absolute, which would throw away the inbox in `inbox /
  // *name`.
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\0', '_');
  // Checked after the caller has added its ending and counted in bytes: 251 generated bytes and
  // ".pdf" make 255 and pass, 252 make 256 and the round is skipped.
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return std::nullopt;
  return name;
}

// Inbox names from the generator, each dropped, listed, claimed and moved: every file lands in
// its month's folder, and every earlier file keeps its content.
TEST_F(HostileStoreNames, InboxFilesLandInTheirFoldersAndReplaceNothing) {
  const auto seed = testing::name_seed();
  HostileNames names(seed);
  // Holds only receipts that were claimed and moved, so it can be compared with the vault's list
  // at the end.
  std::map<std::string, std::string> contentById;
  prepare_local_vault(p, rootArg());
  for (int i = 0; i < 120; ++i) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(i));
    // Braces evaluate their parts from left to right, so the two generated names are drawn in a
    // fixed order. The month runs 1 to 12 and starts again: i = 11 gives 12, i = 12 gives 1.
    const ReceiptFolderContext context{"b-" + std::to_string(i % 3), names.next(), 2026, i % 12 + 1, names.next()};
    const fs::path inbox = prepare_receipt_inbox(root(), context);
    // Counts the depth: five steps up from the inbox must reach "betriebe". A generated name that
    // added a folder level, or climbed out of one, would end the walk elsewhere.
    EXPECT_TRUE(fs::equivalent(inbox.parent_path().parent_path().parent_path().parent_path().parent_path(),
                               root() / "betriebe"));
    const auto name = on_disk(names.next() + (i % 2 ? ".pdf" : ".PDF"));
    if (!name) continue;
    const std::string id = "r-" + std::to_string(i);
    // Different in each round, so a file replaced by another shows up as wrong content.
    const std::string content = "receipt " + std::to_string(i);
    write_text(inbox / *name, content);
    const Json rows = list_receipt_inbox_files(p, rootArg(), context, std::vector<std::string>{});
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const Json& r) { return r["absolute_path"] == path_to_string(inbox / *name); });
    if (name->starts_with('.')) {
      // A hidden name is never listed; the file stays as it is.
      EXPECT_EQ(row, rows.end());
      EXPECT_EQ(read_text(inbox / *name), content);
      // Cleared by hand, as this file is not claimed and would otherwise stay in the inbox.
      fs::remove(inbox / *name);
      continue;
    }
    // ASSERT, not EXPECT, because the row is dereferenced from here on.
    ASSERT_NE(row, rows.end());
    if (path_to_string(fs::path(*name)) != *name) {
      // An ill-formed name is listed as text that names no file: refused, the file stays.
      EXPECT_COMMAND_ERROR(
          claim_receipt_inbox_file(p, rootArg(), context, std::vector<std::string>{}, id, (*row)["absolute_path"],
                                   (*row)["file_name"], "application/pdf", "t"),
          "Dateipfad konnte nicht geprüft werden: Der Dateiname ist kein gültiger UTF-8-Text; "
          "bitte die Datei umbenennen.");
      EXPECT_EQ(read_text(inbox / *name), content);
      fs::remove(inbox / *name);
      continue;
    }
    const Json claimed = claim_receipt_inbox_file(p, rootArg(), context, std::vector<std::string>{}, id,
                                                  (*row)["absolute_path"], (*row)["file_name"], "application/pdf", "t");
    // Claiming leaves the file in the inbox; only the move below changes its folder. canonical()
    // fails on a path that does not exist, so this also shows that the file is there.
    EXPECT_EQ(real_folder(claimed["absolute_path"]), fs::canonical(inbox));
    // Rounds 0, 4, 8 and so on go to the error folder, the others to the processed one; the
    // expected folder below must use the same condition.
    const Json moved = move_local_vault_file(p, rootArg(), context, id, i % 4 ? "processed" : "error");
    const fs::path folder = i % 4 ? receipt_processed_folder(root(), context) : receipt_error_folder(root(), context);
    EXPECT_EQ(real_folder(moved["absolute_path"]), fs::canonical(folder));
    contentById[id] = content;
  }
  // Keeps the test from passing on skipped rounds: at least 61 of the 120 must have gone the whole
  // way.
  EXPECT_GT(contentById.size(), 60u);
  // at() throws for an id that was not recorded, so an unexpected entry fails too; the count
  // afterwards finds a missing one.
  for (const Json& entry : list_local_vault_files(p, rootArg())) {
    EXPECT_EQ(read_text(entry["absolute_path"].get<std::string>()), contentById.at(entry["id"]));
  }
  EXPECT_EQ(list_local_vault_files(p, rootArg()).size(), contentById.size());
}

// Saved files under generated names and generated plain ids: each in its kind's folder, none
// replacing another's.
TEST_F(HostileStoreNames, SavedFilesLandInTheirFoldersAndReplaceNothing) {
  const auto seed = testing::name_seed();
  HostileNames names(seed);
  std::map<std::string, std::string> contentById;
  for (int i = 0; i < 150; ++i) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(i));
    const std::string id = names.next();
    const std::string fileName = names.next();
    // Saves without a folder context. Odd rounds are receipts, even rounds exports, and the
    // expected folder below follows the same rule.
    const auto save = [&](const std::string& content) {
      return save_local_vault_file(p, rootArg(), std::nullopt, id, i % 2 ? "receipt" : "export", fileName,
                                   "application/pdf", "t", bytes_of(content));
    };
    // The length 3 is needed: without it the literal would end at its NUL, and an id containing
    // NUL would wrongly be expected to save.
    if (id.empty() || id == "." || id == ".." || id.find_first_of(std::string("/\\\0", 3)) != std::string::npos ||
        valid_utf8(id) != id) {
      EXPECT_COMMAND_ERROR(save("x"), "Die Datei-ID ist ungültig.");
      continue;
    }
    // Reached only with a valid id, so when both texts are bad the error about the id is the one
    // expected.
    if (valid_utf8(fileName) != fileName) {
      EXPECT_COMMAND_ERROR(save("x"), "Der Dateiname ist kein gültiger UTF-8-Text.");
      continue;
    }
    // One content per id keeps the final count comparable. An id refused for its length is not in
    // the map and may be tried again.
    if (contentById.contains(id)) continue;
    const std::string content = "file " + std::to_string(i);
    // Either outcome is allowed, but a refusal must be explained by length: an id of 200 bytes,
    // the separator and a safe name of 40 make 241 and may fail; with 199 the sum is 240 and the
    // save has to succeed.
    try {
      const Json saved = save(content);
      EXPECT_EQ(real_folder(saved["absolute_path"]),
                fs::canonical(root() / (i % 2 ? "belege/verarbeitet" : "exporte")));
      contentById[id] = content;
    } catch (const CommandError& e) {
      // Only an id too long for one name is refused, in German.
      EXPECT_GT(id.size() + 1 + safe_file_name(fileName).size(), 240u);
      EXPECT_TRUE(std::string(e.what()).starts_with("Datei konnte nicht gespeichert werden: ")) << e.what();
    }
  }
  EXPECT_GT(contentById.size(), 40u);
  for (const Json& entry : list_local_vault_files(p, rootArg())) {
    EXPECT_EQ(read_text(entry["absolute_path"].get<std::string>()), contentById.at(entry["id"]));
  }
  EXPECT_EQ(list_local_vault_files(p, rootArg()).size(), contentById.size());
}

// Receipts stored under generated file names, as the page names them, and moved back and forth:
// each target a plain, visible name of the receipt's own within the file system's limit, the
// same one every time the receipt comes back to a folder.
TEST_F(HostileStoreNames, MovedReceiptsKeepOnePlainNameOfTheirOwn) {
  const auto seed = testing::name_seed();
  HostileNames names(seed);
  // Takes each receipt's first processed path; a failed insert means two receipts were given the
  // same one.
  std::set<std::string> targets;
  for (int i = 0; i < 80; ++i) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(i));
    // Made well-formed first, since a save refuses an ill-formed file name.
    const std::string fileName = valid_utf8(names.next());
    // The id already contains the safe name, so it can be long: up to 28 bytes before it and 80 in
    // it make 108. With the "-" that follows, 146 bytes are left of the 255.
    const std::string id = "receipt-1767225600000-abc" + std::to_string(i) + "-" + safe_file_name(fileName);
    const ReceiptFolderContext context{"b-" + std::to_string(i % 2), names.next(), 2026, i % 12 + 1, names.next()};
    save_local_vault_file(p, rootArg(), context, id, "receipt", fileName, "application/pdf", "t",
                          bytes_of("beleg " + std::to_string(i)));
    const std::string processed = move_local_vault_file(p, rootArg(), context, id, "processed")["absolute_path"];
    const std::string name = fs::path(processed).filename().string();
    EXPECT_TRUE(name.starts_with(id + "-")) << name;
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(only_of(name, "abcdefghijklmnopqrstuvwxyz0123456789-._ ()")) << name;
    EXPECT_TRUE(targets.insert(processed).second) << processed;
    // Moving to the folder the receipt is already in must give back the same path, not a fresh
    // name beside it.
    EXPECT_EQ(move_local_vault_file(p, rootArg(), context, id, "processed")["absolute_path"], processed);
    const std::string failed = move_local_vault_file(p, rootArg(), context, id, "error")["absolute_path"];
    EXPECT_EQ(fs::path(failed).filename(), name);
    EXPECT_EQ(move_local_vault_file(p, rootArg(), context, id, "processed")["absolute_path"], processed);
    // Read after four moves: processed twice, error, then processed again.
    EXPECT_EQ(read_text(processed), "beleg " + std::to_string(i));
  }
}

// Names that differ only in case or in Unicode form, dropped together, stay two receipts.
TEST_F(HostileStoreNames, LookAlikeInboxNamesStayApart) {
  prepare_local_vault(p, rootArg());
  const fs::path inbox = prepare_receipt_inbox(root(), testing::kMarch);
  // The last two look the same: the first has Ä as one code point, the second an A followed by a
  // combining diaeresis. A \x escape takes in every hex digit after it, so a name going on with a
  // to f would need a split literal.
  const std::vector<std::string> names = {"Scan.pdf", "scan.pdf", "\xC3\x84rger.pdf", "A\xCC\x88rger.pdf"};
  for (std::size_t i = 0; i < names.size(); ++i) write_text(inbox / names[i], "content " + std::to_string(i));
  const Json rows = list_receipt_inbox_files(p, rootArg(), testing::kMarch, std::vector<std::string>{});
  // Needs a file system that keeps the four names apart; where two fall together, one write
  // replaces the other and the test stops here.
  ASSERT_EQ(rows.size(), names.size());
  std::set<std::string> targets;
  // Ids follow the order of the listing, which need not be that of the names, so the contents are
  // compared below as a set and not by index.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string id = "r-" + std::to_string(i);
    claim_receipt_inbox_file(p, rootArg(), testing::kMarch, std::vector<std::string>{}, id, rows[i]["absolute_path"],
                             rows[i]["file_name"], "application/pdf", "t");
    targets.insert(move_local_vault_file(p, rootArg(), testing::kMarch, id, "processed")["absolute_path"]);
  }
  EXPECT_EQ(targets.size(), names.size());
  std::set<std::string> contents;
  for (const auto& target : targets) contents.insert(read_text(target));
  // Four different paths are not enough; four different contents show that no receipt took
  // another's bytes.
  EXPECT_EQ(contents.size(), names.size());
}

}  // namespace
}  // namespace zantor
