#include <gtest/gtest.h>

#include <regex>

#include "commands/handlers.h"
#include "storage/snapshot.h"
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

TEST_F(SnapshotTest, FirstLoadWritesTheGivenEntriesCompactly) {
  const Json answer = load_desktop_storage_snapshot(p, {{"zantor-x", "Grüße \"1\""}});
  const std::string text = read_text(file());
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
  EXPECT_TRUE(answer["values"].empty());
}

TEST_F(SnapshotTest, SaveReplacesValuesKeepsIdAndDropsUnknownKeys) {
  store(R"({"extra":1,"version":1,"installationId":"zantor-a-b","updatedAt":"1","values":{"old":"x"}})");
  const Json answer = save_desktop_storage_snapshot(p, {{"new", "y"}});
  EXPECT_EQ(answer["installationId"], "zantor-a-b");
  EXPECT_EQ(answer["values"], Json::parse(R"({"new":"y"})"));
  EXPECT_EQ(read_text(file()), answer.dump());
  EXPECT_EQ(testing::mode_of(file()), 0600u);
}

TEST_F(SnapshotTest, DamagedFileFallsBackToTheBackup) {
  store("{broken");
  write_text(backup(), stored("zantor-b-1", "7", "\"a\":\"from backup\""));
  Json answer = load_desktop_storage_snapshot(p, {{"a", "page"}});
  EXPECT_EQ(answer["values"]["a"], "from backup");
  EXPECT_EQ(read_text(file()), "{broken") << "no key added, nothing written";

  answer = save_desktop_storage_snapshot(p, {{"a", "saved"}});
  EXPECT_EQ(answer["installationId"], "zantor-b-1");
  EXPECT_EQ(read_text(backup()), "{broken");
  EXPECT_EQ(Json::parse(read_text(file()))["values"]["a"], "saved");
}

TEST_F(SnapshotTest, MissingFileWithBackupReadsTheBackup) {
  write_text(backup(), stored("zantor-b-2", "7", "\"a\":\"kept\""));
  const Json answer = load_desktop_storage_snapshot(p, {{"a", "page"}});
  EXPECT_EQ(answer["installationId"], "zantor-b-2");
  EXPECT_EQ(answer["values"]["a"], "kept");
  EXPECT_EQ(Json::parse(read_text(file())), answer) << "the snapshot is put back in place";
  EXPECT_TRUE(fs::exists(backup()));
}

TEST_F(SnapshotTest, BothDamagedFailsAndTouchesNothing) {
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
    store(text);
    write_text(backup(), "nope");
    EXPECT_COMMAND_ERROR(load_desktop_storage_snapshot(p, {{"a", "b"}}),
                         "Nativer ZANTOR-Datenstand und Sicherungskopie sind beschädigt.");
    EXPECT_COMMAND_ERROR(save_desktop_storage_snapshot(p, {{"a", "b"}}),
                         "Nativer ZANTOR-Datenstand und Sicherungskopie sind beschädigt.");
    EXPECT_EQ(read_text(file()), text);
    EXPECT_EQ(read_text(backup()), "nope");
  }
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

TEST_F(SnapshotTest, FailedMoveToBackupKeepsTheSnapshot) {
  save_desktop_storage_snapshot(p, {{"a", "first"}});
  const std::string before = read_text(file());
  fs::create_directories(backup() / "blocker");
  EXPECT_COMMAND_ERROR_PREFIX(save_desktop_storage_snapshot(p, {{"a", "second"}}),
                              "Nativer ZANTOR-Datenstand konnte nicht gesichert werden: ");
  EXPECT_EQ(read_text(file()), before);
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

}  // namespace
}  // namespace zantor
