// Generated damage to every file of the snapshot (cut, emptied, bits flipped, a tail of zeros,
// bytes that are no UTF-8, records doubled or swapped, a journal of another snapshot, a folder,
// link or FIFO in a file's place) and writes that fail midway: a load answers the last saved
// state or a German notice, keeps every file it could not use, and the next save and start are
// clean again.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "commands/handlers.h"
#include "storage/snapshot.h"
#include "test_support.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::set_record;
using testing::write_text;

class SnapshotDamageTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::TestPlatform test{dir.path()};
  const Platform& p = test.platform;
  fs::path folder() const { return dir.path() / "data" / "ZANTOR"; }
  fs::path file() const { return folder() / "desktop-storage-v1.json"; }

  // The regular files of the folder by name, with their bytes.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(folder())) {
      if (entry.is_regular_file() && !entry.is_symlink())
        out[entry.path().filename().string()] = read_text(entry.path());
    }
    return out;
  }
  void put_back(const std::map<std::string, std::string>& saved) {
    fs::remove_all(folder());
    fs::create_directories(folder());
    for (const auto& [name, text] : saved) write_text(folder() / name, text);
  }
};

TextMap values_of(const Json& answer) {
  TextMap out;
  for (const auto& [key, value] : answer["values"].items()) out[key] = value.get<std::string>();
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line;
  return out;
}

TEST_F(SnapshotDamageTest, AnyDamageToAnyFileGivesTheLastStateOrANoticeAndKeepsEveryFile) {
  // A snapshot, its backup and both journals, as after a while of use.
  const std::string doc = "Grüße " + std::string(300, 'a');
  load_desktop_storage_snapshot(p, {{"doc", doc}, {"n", "0"}});
  for (int i = 1; i <= 3; ++i) save_desktop_storage_changes(p, set_record("n", std::to_string(i)));
  ASSERT_TRUE(compact_desktop_storage_snapshot(p));
  for (int i = 4; i <= 7; ++i) save_desktop_storage_changes(p, set_record("n", std::to_string(i)));
  const TextMap want = read_desktop_storage_snapshot(file()).snapshot->values;
  const std::string serial = std::to_string(desktop_storage_known_serial());
  const auto saved = files();
  const std::vector<std::string> names = {"desktop-storage-v1.json", "desktop-storage-v1.json.journal",
                                          "desktop-storage-v1.json.backup", "desktop-storage-v1.json.backup.journal"};
  for (const auto& name : names) ASSERT_TRUE(saved.count(name)) << name;

  testing::TempDir otherDir;
  testing::TestPlatform other{otherDir.path()};
  load_desktop_storage_snapshot(other.platform, {{"n", "fremd"}});
  save_desktop_storage_changes(other.platform, set_record("n", "fremd 2"));
  const std::string foreignJournal =
      read_text(desktop_storage_journal_path(desktop_storage_snapshot_path(other.platform)));

  const std::uint32_t seed = 20261217;
  std::mt19937 random(seed);
  const std::vector<std::string> kinds = {"cut",     "empty",  "flip", "not utf-8",     "doubled", "swapped",
                                          "foreign", "folder", "link", "dangling link", "fifo",    "zero tail"};
  for (int trial = 0; trial < 220; ++trial) {
    const std::size_t which = random() % names.size();
    const std::string name = names[which];
    const std::string kind = kinds[random() % kinds.size()];
    const bool pageCopies = random() % 2 == 0;
    put_back(saved);
    const fs::path target = folder() / name;
    std::string text = saved.at(name);
    std::string what = "seed " + std::to_string(seed) + ", trial " + std::to_string(trial) + ": " + kind + " " + name;
    if (kind == "cut") {
      const std::size_t at = random() % text.size();
      text.resize(at);
      what += " at " + std::to_string(at);
    } else if (kind == "empty") {
      text.clear();
    } else if (kind == "flip") {
      const std::size_t at = random() % text.size();
      text[at] = static_cast<char>(text[at] ^ (1 << (random() % 8)));
      what += " at " + std::to_string(at);
    } else if (kind == "zero tail") {
      // A power loss after the file grew, before its last bytes reached the disk.
      const std::size_t at = random() % text.size();
      std::fill(text.begin() + static_cast<long>(at), text.end(), '\0');
      what += " from " + std::to_string(at);
    } else if (kind == "not utf-8") {
      const std::size_t at = random() % text.size();
      text.insert(at, "\xC3\x28\xFF");
      what += " at " + std::to_string(at);
    } else if (kind == "doubled" || kind == "swapped") {
      auto lines = lines_of(text);
      if (lines.size() < 3) continue;  // the snapshots are one line
      const std::size_t at = 1 + random() % (lines.size() - 2);
      if (kind == "doubled")
        lines.insert(lines.begin() + static_cast<long>(at), lines[at]);
      else
        std::swap(lines[at], lines[at + 1]);
      text = joined(lines);
      what += " at record " + std::to_string(at);
    } else if (kind == "foreign") {
      text = foreignJournal;
    }
    if (kind == "folder" || kind == "link" || kind == "dangling link" || kind == "fifo") {
      fs::remove(target);
      if (kind == "folder") {
        fs::create_directories(target / "inside");
      } else if (kind == "link") {
        write_text(dir.path() / "elsewhere.json", saved.at(names[(which + 1 + random() % 3) % 4]));
        fs::create_symlink(dir.path() / "elsewhere.json", target);
      } else if (kind == "dangling link") {
        fs::create_symlink(dir.path() / "nowhere", target);
      } else {
        ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
      }
    } else {
      write_text(target, text);
    }
    const auto before = files();
    const TextMap page = pageCopies ? want : TextMap{};
    Json answer;
    try {
      answer = load_desktop_storage_snapshot(p, page, pageCopies ? OptText(serial) : OptText());
    } catch (const CommandError& e) {
      ADD_FAILURE() << what << ": " << e.what();
      continue;
    }
    const std::string notice = answer.value("notice", "");
    const TextMap values = values_of(answer);
    if (pageCopies) {
      EXPECT_EQ(values, want) << what << " " << notice;
    } else if (values != want) {
      EXPECT_FALSE(notice.empty()) << what << ": an older state without a word";
    }
    // Every file the load found is still there, under its name or set aside; only a backup that a
    // write replaced by the snapshot goes (the snapshot it held was older than the one replacing it).
    const auto after = files();
    for (const auto& [old, bytes] : before) {
      if (old.ends_with(".journal-started")) continue;
      bool found = false;
      for (const auto& [now, other] : after) found = found || other == bytes;
      // A journal whose last line was cut: its whole records in one file, that line in its ".torn-" file.
      for (const auto& [torn, tail] : after) {
        if (torn.find(".journal.torn-") == std::string::npos || !bytes.ends_with(tail)) continue;
        for (const auto& [now, other] : after) found = found || other == bytes.substr(0, bytes.size() - tail.size());
      }
      const bool rotated = old.find(".backup") != std::string::npos && !notice.empty() && fs::exists(file());
      EXPECT_TRUE(found || rotated) << what << ": " << old << " is gone";
    }
    if (kind == "folder") EXPECT_TRUE(fs::exists(target / "inside") || !notice.empty()) << what;
    // The next save and start are clean.
    EXPECT_NO_THROW(save_desktop_storage_changes(p, set_record("n", "danach"))) << what;
    TextMap next = pageCopies || values == want ? want : values;
    next["n"] = "danach";
    const Json again = load_desktop_storage_snapshot(p, {});
    EXPECT_EQ(values_of(again), next) << what;
    EXPECT_FALSE(again.contains("notice")) << what << ": " << again.value("notice", "");
  }
}

// A write that fails midway (the disk full at any byte) keeps the state of the last save that was
// reported done, or the one that failed once its record is on disk; never a third one, never a
// notice of damage at the next start.
TEST_F(SnapshotDamageTest, WritesFailingAtAnyByteLeaveTheLastSavedState) {
  load_desktop_storage_snapshot(p, {{"doc", std::string(2000, 'd')}, {"n", "0"}});
  const auto start = files();
  std::size_t total = 0;
  for (const auto& [name, text] : start) total += text.size();
  const std::uint32_t seed = 4711;
  std::mt19937 random(seed);
  for (int trial = 0; trial < 40; ++trial) {
    put_back(start);
    load_desktop_storage_snapshot(p, {});
    const rlim_t limit = 1 + random() % (total + 6000);
    const std::string what =
        "seed " + std::to_string(seed) + ", trial " + std::to_string(trial) + ", limit " + std::to_string(limit);
    std::string done = "0", failed;
    testing::with_file_size_limit(limit, [&] {
      for (int i = 1; i <= 12; ++i) {
        const std::string value = std::to_string(i) + std::string(random() % 900, 'v');
        try {
          if (i % 5 == 0)
            save_desktop_storage_snapshot(p, {{"doc", std::string(2000, 'd')}, {"n", value}});
          else
            save_desktop_storage_changes(p, set_record("n", value));
          done = value;
        } catch (const CommandError&) {
          failed = value;
          break;
        }
      }
    });
    const Json answer = load_desktop_storage_snapshot(p, {});
    const std::string n = answer["values"].value("n", "");
    EXPECT_TRUE(n == done || (!failed.empty() && n == failed)) << what << ": " << n.substr(0, 8);
    EXPECT_FALSE(answer.contains("notice")) << what << ": " << answer.value("notice", "");
  }
}

// A crash at any step of folding the journal into a new snapshot (each rename done, its folder not
// yet flushed, the new snapshot left as the temporary file) loses no save.
TEST_F(SnapshotDamageTest, ACrashBetweenTheRenamesOfAWriteLosesNoSave) {
  load_desktop_storage_snapshot(p, {{"doc", "Grüße"}, {"n", "0"}});
  for (int i = 1; i <= 3; ++i) save_desktop_storage_changes(p, set_record("n", std::to_string(i)));
  ASSERT_TRUE(compact_desktop_storage_snapshot(p));
  for (int i = 4; i <= 6; ++i) save_desktop_storage_changes(p, set_record("n", std::to_string(i)));
  const TextMap want = read_desktop_storage_snapshot(file()).snapshot->values;
  const auto before = files();
  ASSERT_TRUE(compact_desktop_storage_snapshot(p));
  const auto after = files();
  const std::string s = "desktop-storage-v1.json", b = s + ".backup", j = s + ".journal", bj = s + ".backup.journal",
                    t = s + ".tmp";
  const std::vector<std::pair<std::string, std::map<std::string, std::string>>> states = {
      {"old backup gone", {{s, before.at(s)}, {j, before.at(j)}, {t, after.at(s)}}},
      {"snapshot moved aside", {{b, before.at(s)}, {j, before.at(j)}, {t, after.at(s)}}},
      {"journal moved aside", {{b, before.at(s)}, {bj, before.at(j)}, {t, after.at(s)}}},
      {"new snapshot in place", {{s, after.at(s)}, {b, before.at(s)}, {bj, before.at(j)}}},
  };
  for (const auto& [what, state] : states) {
    put_back(state);
    const Json answer = load_desktop_storage_snapshot(p, {});
    EXPECT_EQ(values_of(answer), want) << what << ": " << answer.value("notice", "");
    save_desktop_storage_changes(p, set_record("n", "7"));
    EXPECT_EQ(values_of(load_desktop_storage_snapshot(p, {}))["n"], "7") << what;
  }
}

// A written snapshot carries a checksum over all its bytes: a byte changed anywhere, also in a
// value where the text still reads as JSON, makes it damaged. Texts without one (earlier
// versions) still read.
TEST(SnapshotChecksum, EveryChangedByteIsNoticedAndTextsWithoutOneStillRead) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "desktop-storage-v1.json";
  DesktopStorageSnapshot snapshot;
  snapshot.installationId = "zantor-a-1";
  snapshot.updatedAt = "5";
  snapshot.serial = 3;
  snapshot.values = {{"doc", "Grüße 😀 " + std::string(200, 'x')}, {"n", "7"}};
  write_desktop_storage_snapshot(path, snapshot);
  const std::string text = read_text(path);
  ASSERT_TRUE(parse_desktop_storage_snapshot(text).has_value());
  const std::uint32_t seed = 99;
  std::mt19937 random(seed);
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::string flipped = text;
    flipped[at] = static_cast<char>(flipped[at] ^ (1 << (random() % 8)));
    EXPECT_FALSE(parse_desktop_storage_snapshot(flipped).has_value())
        << "seed " << seed << ", byte " << at << " of " << text.size();
  }
  for (const std::string& earlier :
       {std::string(R"({"version":1,"installationId":"i","updatedAt":"5","values":{"a":"1"}})"),
        std::string(R"({"version":1,"installationId":"i","updatedAt":"5","generation":"00000000000000ab",)"
                    R"("previous":"","serial":4,"values":{"a":"1","checksum":"x"}})")}) {
    const auto read = parse_desktop_storage_snapshot(earlier);
    ASSERT_TRUE(read.has_value()) << earlier;
    EXPECT_EQ(read->values.at("a"), "1");
  }
}

}  // namespace
}  // namespace zantor

namespace zantor {
namespace {

// A folder (with a file in it) in place of a companion file the writes replace: every save and
// compaction still goes through, and the folder's content is kept.
TEST_F(SnapshotDamageTest, AFolderInPlaceOfACompanionFileBlocksNoWrite) {
  load_desktop_storage_snapshot(p, {{"n", "0"}});
  save_desktop_storage_changes(p, set_record("n", "1"));
  ASSERT_TRUE(compact_desktop_storage_snapshot(p));
  save_desktop_storage_changes(p, set_record("n", "2"));
  const auto saved = files();
  for (const std::string name : {"desktop-storage-v1.json.backup", "desktop-storage-v1.json.backup.journal",
                                 "desktop-storage-v1.json.tmp", "desktop-storage-v1.json.journal-started"}) {
    put_back(saved);
    fs::remove(folder() / name);
    write_text(folder() / name / "Notiz.txt", "nicht löschen");
    load_desktop_storage_snapshot(p, {});
    for (int i = 3; i <= 5; ++i) {
      EXPECT_NO_THROW(save_desktop_storage_changes(p, set_record("n", std::to_string(i)))) << name;
      try {
        compact_desktop_storage_snapshot(p);
      } catch (const CommandError& e) {
        ADD_FAILURE() << name << ": " << e.what();
      }
    }
    EXPECT_EQ(values_of(load_desktop_storage_snapshot(p, {}))["n"], "5") << name;
    bool kept = false;
    for (const auto& entry : fs::recursive_directory_iterator(folder()))
      kept = kept || (entry.path().filename() == "Notiz.txt" && read_text(entry.path()) == "nicht löschen");
    EXPECT_TRUE(kept) << name;
  }
}

}  // namespace
}  // namespace zantor

namespace zantor {
namespace {

// A journal that is there but empty (made, its first line never written, as after a crash
// right after it was created): the saves after the next start are appended to a journal that
// reads again.
TEST_F(SnapshotDamageTest, SavesAfterAnEmptyJournalReadBack) {
  load_desktop_storage_snapshot(p, {{"n", "0"}});
  write_text(desktop_storage_journal_path(file()), "");
  EXPECT_FALSE(load_desktop_storage_snapshot(p, {}).contains("notice"));
  for (int i = 1; i <= 3; ++i) save_desktop_storage_changes(p, set_record("n", std::to_string(i)));
  const Json answer = load_desktop_storage_snapshot(p, {});
  EXPECT_EQ(values_of(answer)["n"], "3") << answer.value("notice", "");
  EXPECT_FALSE(answer.contains("notice")) << answer.value("notice", "");
}

}  // namespace
}  // namespace zantor
