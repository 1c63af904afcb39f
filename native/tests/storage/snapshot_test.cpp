#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <vector>

#include "commands/handlers.h"
#include "storage/snapshot.h"
#include "storage/strict_json.h"
#include "test_support.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

class SnapshotTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::TestPlatform test{dir.path()};
  const Platform& p = test.platform;
  fs::path folder() const { return dir.path() / "data" / "ZANTOR"; }
  fs::path file() const { return folder() / "desktop-storage-v1.json"; }
  fs::path backup() const { return folder() / "desktop-storage-v1.json.backup"; }
  fs::path temp() const { return folder() / "desktop-storage-v1.json.tmp"; }
  void store(const std::string& text) { write_text(file(), text); }
  static std::string stored(const std::string& id, const std::string& updatedAt, const std::string& values,
                            int version = 1) {
    return "{\"version\":" + std::to_string(version) + ",\"installationId\":\"" + id + "\",\"updatedAt\":\"" +
           updatedAt + "\",\"values\":{" + values + "}}";
  }
};

// The bridge's load answer read back into the JSON answer's shape: the head, then each value by
// its length in bytes, the bytes all taken.
// windows-1252 as the web's TextDecoder reads it: bytes 0x80-0x9F by the table, the rest as Latin-1.
std::string from_windows1252(Bytes::const_iterator from, Bytes::const_iterator to) {
  static const char32_t high[32] = {0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021,
                                    0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0x8D,   0x17D,  0x8F,
                                    0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};
  std::string out;
  for (auto at = from; at != to; ++at) {
    const char32_t c = *at >= 0x80 && *at < 0xA0 ? high[*at - 0x80] : *at;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// A written snapshot's text without its checksum, which the tests below check once.
std::string unsummed(const std::string& text) {
  const std::size_t at = text.rfind(",\"checksum\":\"");
  EXPECT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.size(), at + 31) << text;
  return at == std::string::npos ? text : text.substr(0, at) + "}";
}

Json answer_json(const Bytes& answer) {
  const auto end = std::find(answer.begin(), answer.end(), std::uint8_t{0});
  EXPECT_NE(end, answer.end()) << "no end of the head";
  if (end == answer.end()) return nullptr;
  Json head = Json::parse(std::string(answer.begin(), end));
  Json values = Json::object();
  auto at = end + 1;
  for (const auto& entry : head["lengths"]) {
    const auto n = entry[1].get<std::size_t>();
    EXPECT_LE(n, static_cast<std::size_t>(answer.end() - at));
    values[entry[0].get<std::string>()] =
        entry.size() == 3 && entry[2] == 1 ? from_windows1252(at, at + n) : std::string(at, at + n);
    at += static_cast<std::ptrdiff_t>(n);
  }
  EXPECT_EQ(at, answer.end()) << "bytes after the last value";
  head.erase("lengths");
  head["values"] = values;
  return head;
}

// The one-pass reader of the written shape reads exactly what the strict JSON reader reads, and
// takes nothing it refuses: escapes, surrogate pairs, blanks, key order, other keys, keys twice,
// other numbers, ill-formed text.
TEST(SnapshotReading, OnePassReadingMatchesTheStrictReader) {
  const auto reference = [](const std::string& text) -> std::optional<DesktopStorageSnapshot> {
    const auto json = parse_strict_json(text, 2);
    if (!json || !json->is_object()) return std::nullopt;
    for (const char* key : {"version", "installationId", "updatedAt", "values"})
      if (!json->contains(key)) return std::nullopt;
    const Json& v = (*json)["version"];
    if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255) return std::nullopt;
    if (!(*json)["installationId"].is_string() || !(*json)["updatedAt"].is_string() || !(*json)["values"].is_object())
      return std::nullopt;
    DesktopStorageSnapshot out;
    out.version = static_cast<std::uint8_t>(v.get<std::int64_t>());
    out.installationId = (*json)["installationId"];
    out.updatedAt = (*json)["updatedAt"];
    for (const auto& [key, value] : (*json)["values"].items()) {
      if (!value.is_string()) return std::nullopt;
      out.values[key] = value.get<std::string>();
    }
    return out;
  };
  const std::string head = R"({"version":1,"installationId":"zantor-1","updatedAt":"5","values":)";
  const std::vector<std::string> cases = {
      head + R"({"a":"Grüße \"x\" \\ \/ \b\f\n\r\t \u00e4\u20AC \ud83d\ude00 \u2028 \u0000 😀"}})",
      head + "{}}",
      " \r\n\t{ \"values\" : { \"b\" : \"2\" , \"a\" : \"1\" } , \"updatedAt\" : \"u\" ,\n\"installationId\":\"i\", "
      "\"version\" : 255 } \n",
      R"({"version":1,"installationId":"i","updatedAt":"u","values":{},"notice":"x"})",
      R"({"version":1,"version":1,"installationId":"i","updatedAt":"u","values":{}})",
      head + R"({"a":"1","a":"2"}})",
      head + R"({"b":"1","a":"2"}})",
      head + R"({"a":"\ud800"}})",
      head + R"({"a":"\udc00\ud800"}})",
      head + R"({"a":"\ud800\u0041"}})",
      head + R"({"a":"\x"}})",
      head + R"({"a":"\u12G4"}})",
      head + "{\"a\":\"\xff\"}}",
      head + "{\"a\":\"\xed\xa0\x80\"}}",
      head + "{\"a\":\"\xc3\"}}",
      head + "{\"a\":\"tab\there\"}}",
      head + R"({"a":1}})",
      head + R"({"a":"1",}})",
      head + R"({"a":"1"}}x)",
      head + R"({"a":"1"})",
      head + R"({"a":"1"}})" + "}",
      R"({"version":1.0,"installationId":"i","updatedAt":"u","values":{}})",
      R"({"version":256,"installationId":"i","updatedAt":"u","values":{}})",
      R"({"version":-1,"installationId":"i","updatedAt":"u","values":{}})",
      R"({"version":01,"installationId":"i","updatedAt":"u","values":{}})",
      R"({"version":0,"installationId":"i","updatedAt":"u","values":{}})",
      R"({"version":1e0,"installationId":"i","updatedAt":"u","values":{}})",
      R"({"version":1,"installationId":"i","updatedAt":"u"})",
      R"({"version":1,"installationId":2,"updatedAt":"u","values":{}})",
      "\xef\xbb\xbf" + head + "{}}",
      "",
      "[]",
  };
  for (const auto& text : cases) {
    const auto got = parse_desktop_storage_snapshot(text);
    const auto want = reference(text);
    ASSERT_EQ(got.has_value(), want.has_value()) << text;
    if (!got) continue;
    EXPECT_EQ(got->version, want->version) << text;
    EXPECT_EQ(got->installationId, want->installationId) << text;
    EXPECT_EQ(got->updatedAt, want->updatedAt) << text;
    EXPECT_EQ(got->values, want->values) << text;
  }
  // A truncated snapshot at every length reads as nothing, as the strict reader has it.
  const std::string whole = head + R"({"a":"Grüße 😀 \n","b":"\ud83d\ude00"}})";
  for (std::size_t n = 0; n < whole.size(); ++n)
    EXPECT_EQ(parse_desktop_storage_snapshot(whole.substr(0, n)).has_value(), reference(whole.substr(0, n)).has_value())
        << n;
}

TEST_F(SnapshotTest, FirstLoadWritesTheGivenEntriesCompactly) {
  const Json answer = load_desktop_storage_snapshot(p, {{"zantor-x", "Grüße \"1\""}});
  const std::string text = unsummed(read_text(file()));
  EXPECT_EQ(Json::parse(text), answer);
  EXPECT_EQ(answer.dump(), text);
  EXPECT_NE(text.find("Grüße \\\"1\\\""), std::string::npos) << "UTF-8 is written as it is";
  EXPECT_EQ(answer["version"], 1);
  EXPECT_TRUE(std::regex_match(answer["installationId"].get<std::string>(), std::regex("zantor-[0-9a-f]+-[0-9a-f]+")));
  EXPECT_TRUE(std::regex_match(answer["updatedAt"].get<std::string>(), std::regex("[1-9][0-9]*")));
  EXPECT_EQ(answer.begin().key(), "version");
  EXPECT_EQ(testing::mode_of(file()), 0600u);
  EXPECT_FALSE(fs::exists(temp()));
  EXPECT_FALSE(fs::exists(backup()));
  // The bridge's answer: the same, each value's bytes as they are.
  EXPECT_EQ(answer_json(load_desktop_storage_snapshot_answer(p, {})), answer);
}

TEST_F(SnapshotTest, SavedTextIsTheLibrarysCompactJson) {
  const std::string tricky = std::string("a\x01\x1f\t\"\\\n\x7f/ß€😀") + '\0' + "z";
  const Json answer = save_desktop_storage_snapshot(p, {{"k\"ey", tricky}, {"b", ""}});
  const std::string text = unsummed(read_text(file()));
  Json expected = Json::object();
  expected["version"] = 1;
  expected["installationId"] = answer["installationId"];
  expected["updatedAt"] = answer["updatedAt"];
  const Json written = Json::parse(text);
  expected["generation"] = written["generation"];
  expected["previous"] = "";
  expected["serial"] = 1;
  EXPECT_TRUE(std::regex_match(written["generation"].get<std::string>(), std::regex("[0-9a-f]{16}")));
  expected["values"] = Json::object();
  expected["values"]["b"] = "";
  expected["values"]["k\"ey"] = tricky;
  EXPECT_EQ(text, expected.dump(-1, ' ', false));
  EXPECT_EQ(Json::parse(text)["values"]["k\"ey"], tricky);
  // Control characters, quotes and NUL in a value, and a quote in a key, through the bridge's load.
  EXPECT_EQ(answer_json(load_desktop_storage_snapshot_answer(p, {}))["values"], expected["values"]);
}

// A value whose every character windows-1252 holds goes as one byte per character, any other
// as its UTF-8; both read back the same.
TEST_F(SnapshotTest, LoadAnswerSendsWindows1252WhereEveryCharacterFits) {
  std::string every = std::string("a\x01\t\"\\\n") + '\0' + "\x7f";
  for (char32_t c = 0xA0; c <= 0xFF; ++c)
    every += std::string{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  every += "€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ\u0081\u008d\u008f\u0090\u009d";
  const std::string german = "Großhandel Müller & Söhne – 12,50 € „Beleg“";
  const std::string others[] = {"Łukasz", "\u0080", "\u009f", "😀", "Ärger \u2028"};
  TextMap values = {{"every", every}, {"german", german}, {"empty", ""}};
  for (const auto& o : others) values.emplace("other " + o, german + o);
  save_desktop_storage_snapshot(p, values);
  const Bytes answer = load_desktop_storage_snapshot_answer(p, {});
  const Json head = Json::parse(std::string(answer.begin(), std::find(answer.begin(), answer.end(), std::uint8_t{0})));
  for (const auto& entry : head["lengths"]) {
    const std::string key = entry[0];
    const bool windows1252 = entry.size() == 3 && entry[2] == 1;
    EXPECT_EQ(windows1252, key.rfind("other ", 0) != 0) << key;
    if (windows1252) {
      EXPECT_EQ(entry[1].get<std::size_t>(), key == "every" ? 8u + 96 + 32 : key == "german" ? 43u : 0u) << key;
    }
  }
  const Json back = answer_json(answer)["values"];
  EXPECT_EQ(back.size(), values.size());
  for (const auto& [key, value] : values) EXPECT_EQ(back[key], value) << key;
}

TEST_F(SnapshotTest, FirstLoadWithNothingWritesAnEmptySnapshot) {
  const Json answer = load_desktop_storage_snapshot(p, {});
  EXPECT_TRUE(answer["values"].empty());
  EXPECT_TRUE(fs::exists(file()));
}

TEST_F(SnapshotTest, LoadKeepsStoredValuesAndWritesOnlyForNewKeys) {
  store(stored("zantor-1-2", "5", "\"a\":\"file\""));
  Json answer = load_desktop_storage_snapshot(p, {{"a", "page"}});
  EXPECT_EQ(answer["values"]["a"], "file");
  EXPECT_EQ(answer["updatedAt"], "5");
  EXPECT_FALSE(fs::exists(backup())) << "nothing written";

  answer = load_desktop_storage_snapshot(p, {{"a", "page"}, {"b", "new"}});
  EXPECT_EQ(answer["values"], Json::parse(R"({"a":"file","b":"new"})"));
  EXPECT_EQ(answer["installationId"], "zantor-1-2");
  EXPECT_NE(answer["updatedAt"], "5");
  EXPECT_EQ(read_text(backup()), stored("zantor-1-2", "5", "\"a\":\"file\""));
}

TEST_F(SnapshotTest, LoadKeepsVersionAndBlankIdWhichTheNextSaveReplaces) {
  store(stored("   ", "5", "", 2));
  Json answer = load_desktop_storage_snapshot(p, {});
  EXPECT_EQ(answer["version"], 2);
  EXPECT_EQ(answer["installationId"], "   ");
  EXPECT_FALSE(fs::exists(backup())) << "empty values and no legacy values write nothing";
  answer = load_desktop_storage_snapshot(p, {{"k", "v"}});
  EXPECT_EQ(answer["version"], 2);
  EXPECT_EQ(answer["installationId"], "   ");
  answer = save_desktop_storage_snapshot(p, {});
  EXPECT_EQ(answer["version"], 1);
  EXPECT_NE(answer["installationId"], "   ");
  EXPECT_TRUE(Json::parse(read_text(file()))["values"].empty());
}

TEST_F(SnapshotTest, SaveReplacesValuesKeepsIdAndDropsUnknownKeys) {
  store(R"({"extra":1,"version":1,"installationId":"zantor-a-b","updatedAt":"1","values":{"old":"x"}})");
  const Json answer = save_desktop_storage_snapshot(p, {{"new", "y"}});
  EXPECT_EQ(answer["installationId"], "zantor-a-b");
  const Json written = Json::parse(read_text(file()));
  EXPECT_EQ(written["values"], Json::parse(R"({"new":"y"})"));
  EXPECT_EQ(written["updatedAt"], answer["updatedAt"]);
  EXPECT_FALSE(answer.contains("values")) << "the answer carries the head, not every value again";
  EXPECT_FALSE(written.contains("extra"));
  EXPECT_EQ(testing::mode_of(file()), 0600u);
}

std::vector<fs::path> set_aside(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().find(".damaged-") != std::string::npos) out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

// A damaged snapshot is moved aside, never rotated into the backup; the page's values win over
// the older backup, which only fills in what the page lacks.
TEST_F(SnapshotTest, DamagedFileIsSetAsideAndThePageWinsOverTheBackup) {
  const std::string good = stored("zantor-b-1", "7", R"("a":"from backup","b":"only in backup")");
  store("{broken");
  write_text(backup(), good);
  // As the bridge answers it: JSON text with the notice.
  Json answer = answer_json(load_desktop_storage_snapshot_answer(p, {{"a", "page"}}));
  EXPECT_EQ(answer["values"], Json::parse(R"({"a":"page","b":"only in backup"})"));
  EXPECT_EQ(answer["installationId"], "zantor-b-1");
  EXPECT_NE(answer.value("notice", "").find("beschädigt"), std::string::npos) << answer.dump();
  const auto kept = set_aside(folder());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_text(kept[0]), "{broken");
  EXPECT_EQ(read_text(backup()), good) << "the backup is not replaced by the load";
  EXPECT_EQ(Json::parse(read_text(file()))["values"], answer["values"]);

  store("{\"version\":1,\"install");
  answer = save_desktop_storage_snapshot(p, {{"a", "saved"}});
  EXPECT_EQ(answer["installationId"], "zantor-b-1") << "the id of the intact backup";
  EXPECT_TRUE(answer.contains("notice"));
  EXPECT_EQ(read_text(backup()), good) << "a damaged file never becomes the backup";
  EXPECT_EQ(set_aside(folder()).size(), 2u);
  EXPECT_EQ(Json::parse(read_text(file()))["values"]["a"], "saved");
}

// The read made ahead answers the load only while the snapshot, its backup and its journal are
// the files it read; it moves nothing itself, so a damaged file is still set aside by the load.
TEST_F(SnapshotTest, ReadAheadAnswersOnlyWhileItsFilesAreUnchanged) {
  store(stored("zantor-r-1", "5", R"("a":"Grüße","b":"2")"));
  prepare_desktop_storage_snapshot(p);
  EXPECT_EQ(answer_json(load_desktop_storage_snapshot_answer(p, {})), Json::parse(read_text(file())));

  // A journal record appended after the read ahead.
  prepare_desktop_storage_snapshot(p);
  save_desktop_storage_changes(p, Json::parse(R"({"set":{"b":"3"}})"));
  EXPECT_EQ(answer_json(load_desktop_storage_snapshot_answer(p, {}))["values"]["b"], "3");

  // The snapshot replaced after the read ahead, and a page value the snapshot lacks.
  prepare_desktop_storage_snapshot(p);
  save_desktop_storage_snapshot(p, {{"a", "neu"}});
  Json answer = answer_json(load_desktop_storage_snapshot_answer(p, {{"c", "page"}}));
  EXPECT_EQ(answer["values"], Json::parse(R"({"a":"neu","c":"page"})"));
  // On disk with the snapshot's journal, which the next start replays.
  EXPECT_EQ(to_json(*read_desktop_storage_snapshot(file()).snapshot)["values"], answer["values"]);

  store("{broken");
  prepare_desktop_storage_snapshot(p);
  EXPECT_EQ(read_text(file()), "{broken") << "the read ahead moves nothing";
  EXPECT_TRUE(set_aside(folder()).empty());
  answer = answer_json(load_desktop_storage_snapshot_answer(p, {{"a", "page"}}));
  EXPECT_NE(answer.value("notice", "").find("beschädigt"), std::string::npos) << answer.dump();
  const auto kept = set_aside(folder());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_text(kept[0]), "{broken");
  EXPECT_EQ(answer["values"]["a"], "page");
}

// A write stopped between its two renames leaves only the backup: it is put back in place,
// the page's newer values on top.
TEST_F(SnapshotTest, MissingFileWithBackupReadsTheBackup) {
  write_text(backup(), stored("zantor-b-2", "7", R"("a":"kept","b":"backup")"));
  const Json answer = load_desktop_storage_snapshot(p, {{"a", "page"}});
  EXPECT_EQ(answer["installationId"], "zantor-b-2");
  EXPECT_EQ(answer["values"], Json::parse(R"({"a":"page","b":"backup"})"));
  EXPECT_EQ(Json::parse(unsummed(read_text(file()))), answer) << "the snapshot is put back in place";
  EXPECT_TRUE(fs::exists(backup()));
}

// With both copies damaged (or the backup missing) the page's entries start a new snapshot;
// the damaged files are kept aside as they were.
TEST_F(SnapshotTest, BothDamagedStartFreshFromThePageAndKeepTheDamagedFiles) {
  const std::string damaged[] = {
      "{broken",
      stored("x", "1", "") + " x",
      R"({"version":1,"installationId":"x","updatedAt":"1"})",
      R"({"version":256,"installationId":"x","updatedAt":"1","values":{}})",
      R"({"version":1.0,"installationId":"x","updatedAt":"1","values":{}})",
      R"({"version":1,"version":1,"installationId":"x","updatedAt":"1","values":{}})",
      R"({"version":1,"installationId":"x","updatedAt":"1","values":{"a":1}})",
      "[]",
  };
  for (const auto& text : damaged) {
    fs::remove_all(folder());
    store(text);
    write_text(backup(), "nope");
    const Json answer = load_desktop_storage_snapshot(p, {{"a", "b"}});
    EXPECT_EQ(answer["values"], Json::parse(R"({"a":"b"})")) << text;
    EXPECT_NE(answer.value("notice", "").find("neuer Datenstand"), std::string::npos) << answer.dump();
    const auto kept = set_aside(folder());
    ASSERT_EQ(kept.size(), 2u) << text;
    EXPECT_EQ(read_text(kept[0]), "nope") << "the backup's copy sorts first";
    EXPECT_EQ(read_text(kept[1]), text);
    EXPECT_FALSE(fs::exists(backup()));
  }
  fs::remove_all(folder());
  store("{broken");
  const Json saved = save_desktop_storage_snapshot(p, {{"a", "b"}});
  EXPECT_TRUE(saved.contains("notice"));
  EXPECT_FALSE(fs::exists(backup())) << "no backup without an intact snapshot";
  EXPECT_EQ(read_text(set_aside(folder()).at(0)), "{broken");
}

TEST_F(SnapshotTest, StaleTemporaryFileIsReplacedOwnerOnly) {
  write_text(temp(), "stale");
  fs::permissions(temp(), fs::perms::all);
  save_desktop_storage_snapshot(p, {{"a", "b"}});
  EXPECT_FALSE(fs::exists(temp()));
  EXPECT_EQ(testing::mode_of(file()), 0600u);
}

TEST_F(SnapshotTest, FailedWriteLeavesSnapshotAndNoTemporaryFile) {
  save_desktop_storage_snapshot(p, {{"a", "first"}});
  const std::string before = read_text(file());
  testing::with_file_size_limit(16, [&] {
    EXPECT_COMMAND_ERROR_PREFIX(save_desktop_storage_snapshot(p, {{"a", std::string(100, 'x')}}),
                                "Nativer ZANTOR-Datenstand konnte nicht vorbereitet werden: ");
  });
  EXPECT_EQ(read_text(file()), before);
  EXPECT_FALSE(fs::exists(temp()));
}

// A folder in the backup's place is moved aside with what it holds; the save goes through.
TEST_F(SnapshotTest, FolderInTheBackupsPlaceIsMovedAsideNotInTheWay) {
  save_desktop_storage_snapshot(p, {{"a", "first"}});
  const std::string before = read_text(file());
  write_text(backup() / "blocker", "x");
  save_desktop_storage_snapshot(p, {{"a", "second"}});
  EXPECT_EQ(read_desktop_storage_snapshot(file()).snapshot->values.at("a"), "second");
  EXPECT_EQ(read_text(backup()), before);
  const auto aside = set_aside(file().parent_path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_text(aside[0] / "blocker"), "x");
  EXPECT_FALSE(fs::exists(temp()));
}

TEST_F(SnapshotTest, TextThatCannotBeSerialisedWritesNothing) {
  save_desktop_storage_snapshot(p, {{"a", "first"}});
  const std::string before = read_text(file());
  EXPECT_COMMAND_ERROR_PREFIX(save_desktop_storage_snapshot(p, {{"a", "\xFF"}}),
                              "Nativer ZANTOR-Datenstand konnte nicht erstellt werden: ");
  EXPECT_EQ(read_text(file()), before);
}

TEST_F(SnapshotTest, FolderFailures) {
  testing::TestPlatform failing(dir.path(), /*failing=*/true);
  EXPECT_COMMAND_ERROR(load_desktop_storage_snapshot(failing.platform, {}),
                       "Lokaler ZANTOR-Speicherort konnte nicht ermittelt werden: Datenordner unbekannt");
  write_text(dir.path() / "data", "a file where the folder belongs");
  EXPECT_COMMAND_ERROR_PREFIX(save_desktop_storage_snapshot(p, {}),
                              "Nativer ZANTOR-Speicherort konnte nicht angelegt werden: ");
}

namespace journal_cases {

fs::path journal_of(const fs::path& snapshot) { return desktop_storage_journal_path(snapshot); }

std::vector<fs::path> beside(const fs::path& folder, const std::string& part) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().find(part) != std::string::npos) out.push_back(entry.path());
  return out;
}

}  // namespace journal_cases

// A save carries only its changes: they are appended to the journal (owner only), the snapshot
// stays as it was, and every read replays them. Splice offsets count UTF-16 code units.
TEST_F(SnapshotTest, ChangesGoToTheJournalAndEveryReadReplaysThem) {
  using journal_cases::journal_of;
  const std::string big = "😀ä" + std::string(5000, 'x') + "€z";
  load_desktop_storage_snapshot(p, {{"doc", big}, {"gone", "1"}});
  const std::string before = read_text(file());
  Json changes = Json::parse(
      R"({"set":{"new":"Grüße"},"remove":["gone"],"splice":[{"key":"doc","at":3,"remove":2,"insert":"ÜB"}]})");
  Json answer = save_desktop_storage_changes(p, changes);
  EXPECT_FALSE(answer.contains("notice"));
  changes = Json::parse(R"({"splice":[{"key":"doc","at":5003,"remove":1,"insert":"🙂"}]})");
  save_desktop_storage_changes(p, changes);
  EXPECT_EQ(read_text(file()), before) << "the snapshot is not rewritten";
  EXPECT_EQ(testing::mode_of(journal_of(file())), 0600u);
  const std::string expected = "😀äÜB" + std::string(4998, 'x') + "🙂z";
  const SnapshotRead read = read_desktop_storage_snapshot(file());
  ASSERT_TRUE(read.snapshot);
  EXPECT_EQ(read.journalRecords, 2u);
  EXPECT_EQ(read.snapshot->values, (TextMap{{"doc", expected}, {"new", "Grüße"}}));
  // The next start reads the same and keeps appending to the journal.
  answer = load_desktop_storage_snapshot(p, {});
  EXPECT_EQ(answer["values"]["doc"], expected);
  save_desktop_storage_changes(p, Json::parse(R"({"set":{"new":"3"}})"));
  EXPECT_EQ(read_text(file()), before);
  EXPECT_EQ(read_desktop_storage_snapshot(file()).snapshot->values.at("new"), "3");
}

// A part stored anew under another key travels as its change from the old part, which the same
// save removes; the journal record holds the new part whole, as every version of the program
// reads it, and every read has the new part, from the journal as from the values in memory.
TEST_F(SnapshotTest, PartStoredAnewUnderAnotherKeyTravelsAsItsChangeAndIsJournalledWhole) {
  using journal_cases::journal_of;
  std::string part = "[";
  for (int n = 0; n < 400; ++n) part += R"({"id":"b-)" + std::to_string(n) + R"(","text":"Überweisung €😀"},)";
  part.back() = ']';
  load_desktop_storage_snapshot(p, {{"doc:part:bank:1:a", part}, {"doc", "head a"}});
  const std::size_t journalBefore = fs::exists(journal_of(file())) ? read_text(journal_of(file())).size() : 0;
  Json changes = Json::object();
  changes["splice"] = Json::array({{{"key", "doc:part:bank:1:b"},
                                    {"from", "doc:part:bank:1:a"},
                                    {"at", 1},
                                    {"remove", 2},
                                    {"insert", "{\"id\":\"neu 🙂\"},{"}}});
  changes["set"]["doc"] = "head b";
  changes["remove"] = Json::array({"doc:part:bank:1:a"});
  save_desktop_storage_changes(p, changes);
  const std::string made = "[{\"id\":\"neu 🙂\"},{" + part.substr(3);
  const std::string record = read_text(journal_of(file())).substr(journalBefore);
  EXPECT_EQ(record.find("\"from\""), std::string::npos) << "a record an older version replays";
  EXPECT_NE(record.find("b-399"), std::string::npos) << "the new part whole";
  const TextMap expected{{"doc", "head b"}, {"doc:part:bank:1:b", made}};
  EXPECT_EQ(read_desktop_storage_snapshot(file()).snapshot->values, expected);
  // The state in memory took the same: a later change to the new part fits it.
  save_desktop_storage_changes(
      p, Json::parse(R"({"splice":[{"key":"doc:part:bank:1:b","at":0,"remove":1,"insert":"("}]})"));
  EXPECT_EQ(read_desktop_storage_snapshot(file()).snapshot->values.at("doc:part:bank:1:b"), "(" + made.substr(1));
}

// A record cut off by a crash is not replayed; the records before it are, the user is told, and
// the snapshot written from what was read. A last line without its end (a write stopped in it)
// is kept aside alone as the interrupted save; a damaged line keeps the journal byte for byte.
TEST_F(SnapshotTest, TornJournalRecordIsIgnoredAndReportedEarlierRecordsKept) {
  using journal_cases::journal_of;
  for (const std::string& tail : {std::string(R"({"set":{"a":"lo)"), std::string("{\"set\":{\"a\":\"x\"}}garbage\n")}) {
    fs::remove_all(folder());
    load_desktop_storage_snapshot(p, {{"a", "0"}});
    save_desktop_storage_changes(p, Json::parse(R"({"set":{"a":"1"}})"));
    save_desktop_storage_changes(p, Json::parse(R"({"set":{"b":"2"}})"));
    const std::string whole = read_text(journal_of(file()));
    write_text(journal_of(file()), whole + tail);
    const std::string journal = read_text(journal_of(file()));
    const Json answer = load_desktop_storage_snapshot(p, {});
    const bool torn = tail.back() != '\n';
    EXPECT_EQ(answer["values"], Json::parse(R"({"a":"1","b":"2"})")) << tail;
    const std::string notice = answer.value("notice", "");
    if (torn) {
      EXPECT_NE(notice.find("Das Speichern wurde zuletzt unterbrochen, etwa durch einen Absturz: Die letzte Änderung "
                            "vor der Unterbrechung (Speicherstand 4) fehlt möglicherweise, alle 2 Änderungen davor "
                            "wurden übernommen."),
                std::string::npos)
          << notice;
      const auto kept = journal_cases::beside(folder(), ".journal.torn-");
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(read_text(kept[0]), tail);
      EXPECT_TRUE(journal_cases::beside(folder(), ".journal.damaged-").empty());
      EXPECT_EQ(read_text(desktop_storage_backup_journal_path(file())), whole);
    } else {
      EXPECT_NE(notice.find("unvollständig"), std::string::npos) << notice;
      const auto kept = journal_cases::beside(folder(), ".journal.damaged-");
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(read_text(kept[0]), journal);
    }
    EXPECT_EQ(Json::parse(read_text(file()))["values"], answer["values"]);
    EXPECT_FALSE(fs::exists(journal_of(file())));
  }
}

// A journal that continues another snapshot (a compaction stopped before it removed the
// journal) is kept aside, never replayed onto the new one.
TEST_F(SnapshotTest, JournalOfAnotherSnapshotIsKeptAsideNotReplayed) {
  using journal_cases::journal_of;
  store(stored("zantor-a-b", "5", R"("a":"snapshot")"));
  write_text(journal_of(file()),
             "{\"journal\":1,\"installationId\":\"zantor-a-b\",\"base\":\"4\"}\n{\"set\":{\"a\":\"old\"}}\n");
  const Json answer = load_desktop_storage_snapshot(p, {});
  EXPECT_EQ(answer["values"]["a"], "snapshot");
  EXPECT_EQ(journal_cases::beside(folder(), ".journal.stale-").size(), 1u);
  EXPECT_FALSE(fs::exists(journal_of(file())));
}

// Changes that do not fit the stored values are refused and write nothing; a journal that
// would grow too long is folded into a new snapshot (the old one becomes the backup).
TEST_F(SnapshotTest, UnfittingChangesWriteNothingAndALongJournalIsCompacted) {
  using journal_cases::journal_of;
  load_desktop_storage_snapshot(p, {{"a", "😀"}});
  for (
      const char* bad :
      {R"({"splice":[{"key":"a","at":1,"remove":0,"insert":"x"}]})",
       R"({"splice":[{"key":"a","at":0,"remove":3,"insert":"x"}]})",
       R"({"splice":[{"key":"none","at":0,"remove":0,"insert":"x"}]})",
       R"({"set":{"a":"x"},"splice":[{"key":"a","at":0,"remove":0,"insert":"x"}]})", R"({"set":{"a":1}})",
       R"({"splice":[{"key":"a","at":-1,"remove":0,"insert":"x"}]})",
       // A new value from another: that one missing or changed in the same
       // record, the new key already there or the value itself.
       R"({"splice":[{"key":"n","from":"none","at":0,"remove":0,"insert":"x"}]})",
       R"({"splice":[{"key":"a","from":"a","at":0,"remove":0,"insert":"x"}]})",
       R"({"set":{"b":"1"},"splice":[{"key":"b","from":"a","at":0,"remove":0,"insert":"x"}]})",
       R"({"set":{"a":"x"},"splice":[{"key":"n","from":"a","at":0,"remove":0,"insert":"x"}]})",
       R"({"splice":[{"key":"n","from":"a","at":0,"remove":0,"insert":"x"},{"key":"a","at":0,"remove":0,"insert":"x"}]})",
       R"({"splice":[{"key":"n","from":"a","at":1,"remove":0,"insert":"x"}]})",
       R"({"splice":[{"key":"n","from":7,"at":0,"remove":0,"insert":"x"}]})"}) {
    EXPECT_THROW(save_desktop_storage_changes(p, Json::parse(bad)), CommandError) << bad;
    EXPECT_FALSE(fs::exists(journal_of(file()))) << bad;
  }
  const std::string first = read_text(file());
  save_desktop_storage_changes(p, Json::parse(R"({"set":{"b":"1"}})"));
  EXPECT_TRUE(fs::exists(journal_of(file())));
  Json big = Json::object();
  big["set"]["c"] = std::string(5u << 20, 'c');
  save_desktop_storage_changes(p, big);
  EXPECT_FALSE(fs::exists(journal_of(file()))) << "folded into the snapshot";
  EXPECT_EQ(read_text(backup()), first);
  const Json written = Json::parse(read_text(file()));
  EXPECT_EQ(written["values"]["b"], "1");
  EXPECT_EQ(written["values"]["c"].get<std::string>().size(), 5u << 20);
  save_desktop_storage_changes(p, Json::parse(R"({"remove":["c"]})"));
  EXPECT_EQ(read_desktop_storage_snapshot(file()).snapshot->values, (TextMap{{"a", "😀"}, {"b", "1"}}));
}

// Many splices into a long value with characters of every UTF-8 length, beside the same edits
// on UTF-16 text as the page makes them: the snapshot written at the end holds the same text.
TEST_F(SnapshotTest, ManySplicesIntoALongValueMatchTheSameEditsInUtf16) {
  const auto to_utf8 = [](const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char32_t c = text[i];
      if (c >= 0xd800 && c <= 0xdbff) c = 0x10000 + ((c - 0xd800) << 10) + (text[++i] - 0xdc00);
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
      } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
      } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
      }
    }
    return out;
  };
  const std::u16string pieces[] = {u"Müller ", u"€ 12,50 ", u"\U0001F600 ", u"plain ascii text "};
  std::u16string model;
  for (int i = 0; model.size() < 400000; ++i) model += pieces[i % 4];
  load_desktop_storage_snapshot(p, {{"doc", to_utf8(model)}});
  unsigned seed = 7;
  const auto next = [&](std::size_t below) { return (seed = seed * 1103515245u + 12345u) / 65536u % below; };
  for (int round = 0; round < 300; ++round) {
    // Edits near the start first: the offsets past them are counted later, from moved marks.
    std::size_t at = next(round < 30 ? 3000 : model.size());
    if (at > 0 && model[at - 1] >= 0xd800 && model[at - 1] <= 0xdbff) --at;
    std::size_t remove = std::min<std::size_t>(next(40), model.size() - at);
    if (at + remove < model.size() && model[at + remove] >= 0xdc00 && model[at + remove] <= 0xdfff) ++remove;
    const std::u16string insert = pieces[next(4)];
    Json changes = Json::object();
    changes["splice"] = Json::array({{{"key", "doc"}, {"at", at}, {"remove", remove}, {"insert", to_utf8(insert)}}});
    save_desktop_storage_changes(p, changes);
    model.replace(at, remove, insert);
  }
  EXPECT_EQ(read_desktop_storage_snapshot(file()).snapshot->values.at("doc"), to_utf8(model)) << "the journal replayed";
  Json big = Json::object();
  big["set"]["other"] = std::string(5u << 20, 'o');
  save_desktop_storage_changes(p, big);
  EXPECT_FALSE(fs::exists(desktop_storage_journal_path(file())));
  EXPECT_EQ(Json::parse(read_text(file()))["values"]["doc"], to_utf8(model)) << "the values kept in memory";
}

}  // namespace
}  // namespace zantor
