// The journal's records (checksum, serial, generation) and what a read makes of damaged,
// missing, foreign or older files: the last saved state, or a German notice with every newer
// file kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <vector>

#include "commands/handlers.h"
#include "storage/journal.h"
#include "storage/snapshot.h"
#include "storage/snapshot_files.h"
#include "test_support.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::set_record;
using testing::write_text;

class JournalTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::TestPlatform test{dir.path()};
  const Platform& p = test.platform;
  fs::path folder() const { return dir.path() / "data" / "ZANTOR"; }
  fs::path file() const { return folder() / "desktop-storage-v1.json"; }
  fs::path backup() const { return folder() / "desktop-storage-v1.json.backup"; }
  fs::path journal() const { return desktop_storage_journal_path(file()); }
  fs::path backupJournal() const { return desktop_storage_backup_journal_path(file()); }

  // Every file of the folder by name, with its bytes.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(folder()))
      out[entry.path().filename().string()] = read_text(entry.path());
    return out;
  }
  void put_back(const std::map<std::string, std::string>& saved) {
    fs::remove_all(folder());
    fs::create_directories(folder());
    for (const auto& [name, text] : saved) write_text(folder() / name, text);
  }
  // The bytes of every earlier file are still in some file of the folder.
  void expect_kept(const std::map<std::string, std::string>& before, const std::string& what) {
    const auto now = files();
    for (const auto& [name, text] : before) {
      if (name.ends_with(".journal-started")) continue;  // a marker, no data
      bool found = false;
      for (const auto& [other, bytes] : now) found = found || bytes == text;
      EXPECT_TRUE(found) << name << " is gone: " << what << " " << text.substr(0, 80);
    }
  }
};

fs::path one_named(const fs::path& folder, const std::string& part) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().find(part) != std::string::npos) out.push_back(entry.path());
  EXPECT_EQ(out.size(), 1u) << part;
  return out.empty() ? fs::path() : out.front();
}

Json splice_record(const std::string& key, std::size_t at, const std::string& insert) {
  Json changes = Json::object();
  changes["splice"] = Json::array({{{"key", key}, {"at", at}, {"remove", 1}, {"insert", insert}}});
  return changes;
}

// A journal damaged at any byte (one bit flipped, or cut there) replays the records before the
// damage and none from it on; the read says so, and the journal is kept aside byte for byte. A
// journal whose last line alone is cut (a write stopped by a crash) keeps that line only, names
// it as the save that was interrupted, and goes on with its whole records.
TEST_F(JournalTest, DamageAnywhereStopsTheReplayAtTheDamagedRecord) {
  const std::string doc(6000, 'a');
  load_desktop_storage_snapshot(p, {{"doc", doc}, {"n", "0"}});
  std::vector<TextMap> states{read_desktop_storage_snapshot(file()).snapshot->values};
  std::vector<std::size_t> ends;  // the journal's length after each record
  for (int i = 1; i <= 8; ++i) {
    save_desktop_storage_changes(p, i % 2 ? set_record("n", std::to_string(i)) : splice_record("doc", 100 * i, "Ä€😀"));
    states.push_back(read_desktop_storage_snapshot(file()).snapshot->values);
    ends.push_back(fs::file_size(journal()));
  }
  const auto saved = files();
  const std::string whole = saved.at(journal().filename().string());
  const std::size_t headerEnd = whole.find('\n') + 1;
  std::mt19937 random(20261216);
  for (int trial = 0; trial < 160; ++trial) {
    const bool flip = trial % 2 == 0;
    const std::size_t at = random() % whole.size();
    std::string damaged = whole;
    if (flip)
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8)));
    else
      damaged.resize(at);
    put_back(saved);
    write_text(journal(), damaged);
    // Records wholly before the damage are kept.
    std::size_t intact = 0;
    while (intact < ends.size() && ends[intact] <= at) ++intact;
    if (at < headerEnd) intact = 0;
    const std::string what = "seed 20261216, trial " + std::to_string(trial) +
                             (flip ? ", bit flipped at " : ", cut at ") + std::to_string(at);
    const Json answer = load_desktop_storage_snapshot(p, {});
    TextMap values;
    for (const auto& [key, value] : answer["values"].items()) values[key] = value.get<std::string>();
    EXPECT_EQ(values, states[intact]) << what;
    const bool atRecordEnd = !flip && (at == headerEnd || std::find(ends.begin(), ends.end(), at) != ends.end());
    if (!atRecordEnd && at > 0) EXPECT_TRUE(answer.contains("notice")) << what;
    if (!answer.contains("notice")) continue;
    const std::string notice = answer["notice"].get<std::string>();
    EXPECT_NE(notice.find("beiseitegelegt"), std::string::npos) << what;
    const bool torn = !damaged.empty() && damaged.back() != '\n';
    const std::size_t lastLine = damaged.rfind('\n') == std::string::npos ? 0 : damaged.rfind('\n') + 1;
    std::size_t keptBytes = 0;
    bool kept = false;
    for (const auto& [name, text] : files()) {
      if (name.find(".journal.") == std::string::npos || name.ends_with(".backup.journal")) continue;
      keptBytes += text.size();
      kept = kept || text == (torn ? damaged.substr(lastLine) : damaged);
    }
    EXPECT_TRUE(kept) << what;
    if (torn) {
      EXPECT_NE(notice.find("Das Speichern wurde zuletzt unterbrochen"), std::string::npos) << what << notice;
      EXPECT_EQ(notice.find("beschädigt"), std::string::npos) << what << notice;
      EXPECT_EQ(keptBytes, damaged.size() - lastLine) << what << ": only the torn record is kept aside";
      // The whole records went on: the next start finds them without a notice.
      EXPECT_FALSE(load_desktop_storage_snapshot(p, {}).contains("notice")) << what;
    } else {
      EXPECT_NE(notice.find("beschädigt"), std::string::npos) << what << notice;
    }
  }
}

// A record of the size the page journals (a whole part of tens of KB) is checked over every
// byte: one bit changed anywhere in it stops the replay before it.
TEST_F(JournalTest, EveryByteOfALargeRecordIsChecked) {
  std::mt19937 random(20261217);
  std::string part;
  const std::vector<std::string> letters = {"a", "e", "n", "r", "s", "t", "Ä", "ö", "ß", "€", "7", " ", ",", "\""};
  while (part.size() < 24000) part += letters[random() % letters.size()];
  load_desktop_storage_snapshot(p, {{"n", "0"}});
  save_desktop_storage_changes(p, set_record("n", "1"));
  const std::size_t from = fs::file_size(journal());
  save_desktop_storage_changes(p, set_record("part", part));
  const std::size_t to = fs::file_size(journal());
  save_desktop_storage_changes(p, set_record("n", "3"));
  const DesktopStorageSnapshot base = *read_one(file());
  const std::string whole = read_text(journal());
  ASSERT_GT(to - from, 24000u);
  const auto accept = [&](const JournalHeader& h) { return continues(h, base); };
  std::fstream stream(journal(), std::ios::in | std::ios::out | std::ios::binary);
  for (std::size_t at = from; at < to; ++at) {
    const char bit = static_cast<char>(1 << (at % 8));
    stream.seekp(static_cast<std::streamoff>(at));
    stream.put(static_cast<char>(whole[at] ^ bit));
    stream.flush();
    DesktopStorageSnapshot state = base;
    const JournalReplay replay = replay_journal_file(journal(), state, accept);
    ASSERT_EQ(replay.records, 1u) << "seed 20261217, bit " << int(at % 8) << " of byte " << at - from
                                  << " of the record changed";
    ASSERT_NE(replay.end, JournalEnd::complete) << "byte " << at - from;
    stream.seekp(static_cast<std::streamoff>(at));
    stream.put(whole[at]);
  }
  stream.flush();
  DesktopStorageSnapshot state = base;
  EXPECT_EQ(replay_journal_file(journal(), state, accept).records, 3u);
  EXPECT_EQ(state.values["part"], part);
}

// A journal whose records were swapped, one left out, or taken from another snapshot is never
// applied past what follows on from the snapshot.
TEST_F(JournalTest, RecordsOutOfOrderOrOfAnotherSnapshotAreNotApplied) {
  load_desktop_storage_snapshot(p, {{"n", "0"}});
  for (int i = 1; i <= 3; ++i) save_desktop_storage_changes(p, set_record("n", std::to_string(i)));
  const auto saved = files();
  const std::string whole = saved.at(journal().filename().string());
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < whole.size();) {
    const std::size_t end = whole.find('\n', at) + 1;
    lines.push_back(whole.substr(at, end - at));
    at = end;
  }
  ASSERT_EQ(lines.size(), 4u);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {lines[0] + lines[2] + lines[1] + lines[3], "0"},
      {lines[0] + lines[1] + lines[3], "1"},
      {lines[0] + lines[2], "0"},
  };
  for (const auto& [text, n] : cases) {
    put_back(saved);
    write_text(journal(), text);
    const Json answer = load_desktop_storage_snapshot(p, {});
    EXPECT_EQ(answer["values"]["n"], n);
    EXPECT_TRUE(answer.contains("notice"));
  }
  // The journal of another installation's snapshot, checksums intact.
  testing::TempDir otherDir;
  testing::TestPlatform other{otherDir.path()};
  load_desktop_storage_snapshot(other.platform, {{"n", "fremd"}});
  save_desktop_storage_changes(other.platform, set_record("n", "fremd 2"));
  const std::string foreign = read_text(desktop_storage_journal_path(desktop_storage_snapshot_path(other.platform)));
  put_back(saved);
  write_text(journal(), foreign);
  const Json answer = load_desktop_storage_snapshot(p, {});
  EXPECT_EQ(answer["values"]["n"], "0");
  EXPECT_NE(answer.value("notice", "").find("gehörte nicht"), std::string::npos) << answer.dump();
  EXPECT_EQ(read_text(one_named(folder(), ".journal.stale-")), foreign);
}

// The snapshot damaged in any way (cut, a bit flipped, emptied, deleted, not JSON, the wrong
// shape): the backup, the backup's journal and the journal give every save again.
TEST_F(JournalTest, DamagedSnapshotIsRebuiltFromTheBackupAndBothJournals) {
  const std::string doc(300000, 'x');
  load_desktop_storage_snapshot(p, {{"doc", doc}});
  save_desktop_storage_changes(p, set_record("sale", "A"));
  save_desktop_storage_changes(p, splice_record("doc", 10, "Verkauf A"));
  ASSERT_TRUE(compact_desktop_storage_snapshot(p));
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_TRUE(fs::exists(backupJournal()));
  save_desktop_storage_changes(p, set_record("sale", "B"));
  save_desktop_storage_changes(p, splice_record("doc", 20, "Verkauf B"));
  const TextMap want = read_desktop_storage_snapshot(file()).snapshot->values;
  const auto saved = files();
  const std::string snapshot = saved.at(file().filename().string());
  std::mt19937 random(7);
  std::vector<std::pair<std::string, std::optional<std::string>>> damages = {
      {"gelöscht", std::nullopt}, {"leer", ""}, {"kein JSON", "Zantor"}, {"falsche Form", "[]"}, {"null", "null"}};
  for (int i = 0; i < 6; ++i) damages.emplace_back("gekürzt", snapshot.substr(0, random() % snapshot.size()));
  for (int i = 0; i < 12; ++i) {
    std::string flipped = snapshot;
    flipped[random() % snapshot.size()] ^= static_cast<char>(1 << (random() % 8));  // anywhere, values too
    damages.emplace_back("Bit", flipped);
  }
  for (const auto& [what, text] : damages) {
    put_back(saved);
    if (text)
      write_text(file(), *text);
    else
      fs::remove(file());
    const auto before = files();
    const Json answer = load_desktop_storage_snapshot(p, {});
    TextMap values;
    for (const auto& [key, value] : answer["values"].items()) values[key] = value.get<std::string>();
    EXPECT_EQ(values, want) << what;
    if (text)
      EXPECT_NE(answer.value("notice", "").find("vollständig wiederhergestellt"), std::string::npos)
          << what << answer.dump().substr(0, 300);
    expect_kept(before, what);
  }
}

// Without a chain to the lost snapshot (the backup's journal damaged) the backup's state is
// shown with its date, and every file stays.
TEST_F(JournalTest, BrokenChainShowsTheBackupStateAndSaysSo) {
  load_desktop_storage_snapshot(p, {{"sale", "0"}});
  save_desktop_storage_changes(p, set_record("sale", "A"));
  ASSERT_TRUE(compact_desktop_storage_snapshot(p));
  save_desktop_storage_changes(p, set_record("sale", "B"));
  write_text(file(), "{\"version\":1,");
  write_text(backupJournal(), read_text(backupJournal()) + "{\"seq\":9");
  const auto before = files();
  const Json answer = load_desktop_storage_snapshot(p, {});
  EXPECT_EQ(answer["values"]["sale"], "A") << "the backup with its journal's intact records";
  const std::string notice = answer.value("notice", "");
  EXPECT_NE(notice.find("Stand der Sicherungskopie vom"), std::string::npos) << notice;
  EXPECT_NE(notice.find("gehörte nicht"), std::string::npos) << "the lost snapshot's journal is kept: " << notice;
  expect_kept(before, "broken chain");
}

// The page's copies in the web view's storage carry the serial they were saved at: when the
// journal is gone or cut, or the snapshot was replaced by an older copy, the newer copies win and
// the user is told; older copies never win over the snapshot.
TEST_F(JournalTest, PageCopiesOfALaterSaveWinWhenTheNativeStateIsOlder) {
  load_desktop_storage_snapshot(p, {{"doc", "0"}});
  const auto older = files();
  for (int i = 1; i <= 5; ++i) save_desktop_storage_changes(p, set_record("doc", "Verkauf " + std::to_string(i)));
  const std::string serial = std::to_string(desktop_storage_known_serial());
  const TextMap page{{"doc", "Verkauf 5"}};
  const auto saved = files();
  for (const char* damage : {"journal deleted", "journal cut", "older copy"}) {
    put_back(saved);
    if (std::string(damage) == "journal deleted")
      fs::remove(journal());
    else if (std::string(damage) == "journal cut")
      write_text(journal(), read_text(journal()).substr(0, 400));
    else
      put_back(older);
    const Json answer = load_desktop_storage_snapshot(p, page, serial);
    EXPECT_EQ(answer["values"]["doc"], "Verkauf 5") << damage;
    EXPECT_NE(answer.value("notice", "").find("Speicher dieses Fensters hielt neuere"), std::string::npos) << damage;
    EXPECT_GT(answer["serial"].get<std::uint64_t>(), std::stoull(serial)) << "later saves count on from the page's";
  }
  put_back(saved);
  const Json answer = load_desktop_storage_snapshot(p, {{"doc", "Verkauf 2"}}, "2");
  EXPECT_EQ(answer["values"]["doc"], "Verkauf 5") << "an older page copy never wins";
  EXPECT_FALSE(answer.contains("notice"));
}

// Values only the page holds at the load go to the journal: the snapshot, its backup and the
// backup's journal stay byte for byte (a part damaged in the snapshot can still be taken back from
// the backup), and the next start has the values.
TEST_F(JournalTest, PageOnlyValuesAtTheLoadKeepTheSnapshotAndItsBackup) {
  load_desktop_storage_snapshot(p, {{"doc", "0"}});
  save_desktop_storage_snapshot(p, {{"doc", "1"}});
  save_desktop_storage_changes(p, set_record("doc", "2"));
  const auto before = files();
  ASSERT_TRUE(before.count(backup().filename().string()));
  const Json answer = load_desktop_storage_snapshot(p, {{"doc", "alt"}, {"neu", "nur im Fenster"}});
  EXPECT_EQ(answer["values"], Json::parse(R"({"doc":"2","neu":"nur im Fenster"})"));
  const auto after = files();
  for (const auto& [name, text] : before)
    if (name != journal().filename().string()) EXPECT_EQ(after.at(name), text) << name;
  const Json again = load_desktop_storage_snapshot(p, {});
  EXPECT_EQ(again["values"], answer["values"]);
  EXPECT_EQ(again["serial"], answer["serial"]);
  EXPECT_FALSE(again.contains("notice"));
}

// The changes the start asks for (the provider settings) are put at the storage's first read,
// into the journal, whether they are asked before or after the read ahead; nothing is read or
// written before, and the snapshot and its backup stay byte for byte.
TEST_F(JournalTest, StartChangesGoToTheJournalAtTheStoragesFirstRead) {
  load_desktop_storage_snapshot(p, {{"doc", "0"}});
  save_desktop_storage_snapshot(p, {{"doc", "1"}});
  save_desktop_storage_changes(p, set_record("doc", "2"));
  const auto setting = [](const std::string& value) {
    return [value](const SnapshotRead& read) {
      Changes changes;
      if (read.snapshot && read.snapshot->values.count("url") && read.snapshot->values.at("url") == value)
        return changes;
      changes.set.emplace_back("url", value);
      return changes;
    };
  };
  for (const bool askedFirst : {true, false}) {
    const std::string url = askedFirst ? "https://a.example" : "https://b.example";
    const auto before = files();
    if (askedFirst) set_desktop_storage_start_changes(file(), setting(url));
    EXPECT_EQ(files(), before);
    prepare_desktop_storage_snapshot(p);
    if (!askedFirst) set_desktop_storage_start_changes(file(), setting(url));
    // The bridge's answer (values of ASCII text go as they are).
    const Bytes bytes = load_desktop_storage_snapshot_answer(p, {});
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    ASSERT_NE(end, bytes.end());
    const Json head = Json::parse(std::string(bytes.begin(), end));
    Json answer = Json::object();
    auto at = end + 1;
    for (const auto& entry : head["lengths"]) {
      const auto n = static_cast<std::ptrdiff_t>(entry[1].get<std::size_t>());
      answer["values"][entry[0].get<std::string>()] = std::string(at, at + n);
      at += n;
    }
    EXPECT_EQ(answer["values"], Json::parse(R"({"doc":"2","url":")" + url + "\"}")) << askedFirst;
    const auto after = files();
    for (const auto& [name, text] : before)
      if (name != journal().filename().string()) EXPECT_EQ(after.at(name), text) << name;
    EXPECT_EQ(load_desktop_storage_snapshot(p, {})["values"], answer["values"]) << "the next start has them";
  }
}

// Snapshots and journals of the earlier format still load; the next write gives them a
// generation, and the old journal stays beside the backup.
TEST_F(JournalTest, EarlierFormatLoadsAndIsFoldedIntoTheNewOne) {
  write_text(file(), R"({"version":1,"installationId":"zantor-a-b","updatedAt":"5","values":{"a":"1","doc":"Grüße"}})");
  const std::string old =
      "{\"journal\":1,\"installationId\":\"zantor-a-b\",\"base\":\"5\"}\n"
      "{\"set\":{\"a\":\"2\"},\"remove\":[],\"splice\":[]}\n"
      "{\"splice\":[{\"key\":\"doc\",\"at\":5,\"remove\":0,\"insert\":\" 😀\"}]}\n";
  write_text(journal(), old);
  Json answer = load_desktop_storage_snapshot(p, {});
  EXPECT_EQ(answer["values"], Json::parse(R"({"a":"2","doc":"Grüße 😀"})"));
  EXPECT_FALSE(answer.contains("notice"));
  save_desktop_storage_changes(p, set_record("a", "3"));
  EXPECT_EQ(read_text(backupJournal()), old) << "an old journal is never appended to";
  EXPECT_TRUE(Json::parse(read_text(file())).contains("generation"));
  save_desktop_storage_changes(p, set_record("a", "4"));
  answer = load_desktop_storage_snapshot(p, {});
  EXPECT_EQ(answer["values"]["a"], "4");
  EXPECT_FALSE(answer.contains("notice"));
}

}  // namespace
}  // namespace zantor

namespace zantor {
namespace {

// The files kept beside the snapshot are listed and read back byte for byte for the account
// page; the snapshot itself and any other name are refused.
TEST_F(JournalTest, KeptFilesAreListedAndReadBackOnly) {
  load_desktop_storage_snapshot(p, {{"a", "1"}});
  save_desktop_storage_changes(p, set_record("a", "2"));
  write_text(journal(), read_text(journal()) + "{\"seq\":2}\t0000000000000000\n");
  const std::string damaged = read_text(journal());
  load_desktop_storage_snapshot(p, {});
  const Json kept = list_kept_storage_files(p);
  std::string name;
  for (const auto& entry : kept)
    if (entry["name"].get<std::string>().find(".journal.damaged-") != std::string::npos) name = entry["name"];
  ASSERT_FALSE(name.empty()) << kept.dump();
  const Bytes bytes = read_kept_storage_file(p, name);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), damaged);
  save_desktop_storage_changes(p, set_record("a", "3"));
  ASSERT_TRUE(fs::exists(journal()));
  for (const std::string refused : std::initializer_list<std::string>{
           "desktop-storage-v1.json", "desktop-storage-v1.json.journal", "../x.damaged-1",
           "desktop-storage-v1.json.damaged-1/../../secret", "andere.damaged-1",
           std::string("desktop-storage-v1.json.journal\0damaged-1", 41)}) {
    EXPECT_THROW(read_kept_storage_file(p, refused), CommandError) << refused;
  }
}

}  // namespace
}  // namespace zantor

namespace zantor {
namespace {

// A journal deleted or emptied after records were appended to the snapshot is reported, also
// without the page's copies; a snapshot without records since it was written reads silently.
TEST_F(JournalTest, LostJournalIsReportedWithoutThePagesCopies) {
  load_desktop_storage_snapshot(p, {{"doc", "0"}});
  EXPECT_FALSE(load_desktop_storage_snapshot(p, {}).contains("notice")) << "no records yet";
  save_desktop_storage_changes(p, set_record("doc", "Verkauf 1"));
  const auto saved = files();
  for (const bool emptied : {false, true}) {
    put_back(saved);
    if (emptied)
      write_text(journal(), "");
    else
      fs::remove(journal());
    const Json answer = load_desktop_storage_snapshot(p, {});
    EXPECT_EQ(answer["values"]["doc"], "0");
    EXPECT_NE(answer.value("notice", "").find("fehlt oder ist leer"), std::string::npos) << answer.dump();
    EXPECT_FALSE(load_desktop_storage_snapshot(p, {}).contains("notice")) << "told once";
  }
}

}  // namespace
}  // namespace zantor

namespace zantor {
namespace {

// A snapshot put back from an older copy while its backup holds later saves, or a snapshot
// written by a later version with fields this one does not know: the files are read, the user
// is told, and the later copy survives every write that follows.
TEST_F(JournalTest, LaterCopiesSurviveTheWritesAfterTheLoad) {
  load_desktop_storage_snapshot(p, {{"sale", "0"}});
  const std::string first = read_text(file());
  for (int i = 1; i <= 4; ++i) save_desktop_storage_changes(p, set_record("sale", std::to_string(i)));
  ASSERT_TRUE(compact_desktop_storage_snapshot(p));
  save_desktop_storage_changes(p, set_record("sale", "5"));
  ASSERT_TRUE(compact_desktop_storage_snapshot(p));
  const auto saved = files();
  const std::string laterBackup = saved.at(backup().filename().string());
  const std::string newer =
      R"({"version":2,"installationId":"zantor-a-b","updatedAt":"5","generation":"00000000000000ab",)"
      R"("previous":"","serial":9,"values":{"sale":"9"},"currency":{"code":"EUR"}})";
  struct Case {
    const char* what;
    std::string snapshot, kept, shown, told;
  };
  for (const Case& c :
       {Case{"backup newer than the snapshot", first, laterBackup, "0", "mehr Speicherstände (5)"},
        Case{"snapshot of a later version", newer, newer, "9", "Angaben einer neueren Programmversion"}}) {
    put_back(saved);
    fs::remove(journal());
    write_text(file(), c.snapshot);
    const Json answer = load_desktop_storage_snapshot(p, {});
    EXPECT_EQ(answer["values"]["sale"], c.shown) << c.what;
    const std::string notice = answer.value("notice", "");
    EXPECT_NE(notice.find(c.told), std::string::npos) << c.what << ": " << notice;
    const fs::path keptAs = one_named(folder(), c.kept == newer ? ".json.newer-" : ".backup.newer-");
    EXPECT_EQ(read_text(keptAs), c.kept) << c.what;
    EXPECT_NE(notice.find(keptAs.filename().string()), std::string::npos) << c.what << ": " << notice;
    bool listed = false;
    for (const auto& entry : list_kept_storage_files(p)) listed = listed || entry["name"] == keptAs.filename().string();
    EXPECT_TRUE(listed) << c.what << ": offered on the account page";
    for (int i = 0; i < 3; ++i) {
      save_desktop_storage_changes(p, set_record("sale", "danach " + std::to_string(i)));
      compact_desktop_storage_snapshot(p);
    }
    expect_kept({{c.what, c.kept}}, c.what);
    EXPECT_FALSE(load_desktop_storage_snapshot(p, {}).contains("notice")) << c.what << ": told once";
  }
}

}  // namespace
}  // namespace zantor
