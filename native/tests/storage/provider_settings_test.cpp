#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "commands/handlers.h"
#include "storage/provider_settings.h"
#include "storage/snapshot.h"
#include "test_support.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;
using testing::write_text;

class ProviderSettingsTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::TestPlatform test{dir.path()};
  fs::path settings() const { return dir.path() / "config" / "zantor" / "provider.json"; }
  fs::path snapshot() const { return desktop_storage_snapshot_path(test.platform); }
  void write(const std::string& text, fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
    std::error_code ec;
    fs::permissions(settings(), fs::perms::owner_write, fs::perm_options::add, ec);
    write_text(settings(), text);
    fs::permissions(settings(), mode, fs::perm_options::replace);
  }
  std::string apply() { return apply_provider_settings_file(settings(), snapshot()).message; }
  TextMap values() const {
    const auto stored = read_desktop_storage_snapshot(snapshot());
    return stored.snapshot ? stored.snapshot->values : TextMap{};
  }
};

TEST_F(ProviderSettingsTest, PutsBothSettingsIntoTheSnapshotTheWindowLoads) {
  write(R"({"url": "  https://provider.example/extract ", "token": "geheim-123"})");
  EXPECT_EQ(apply(), "");
  EXPECT_EQ(values(),
            (TextMap{{kProviderUrlKey, "https://provider.example/extract"}, {kProviderTokenKey, "geheim-123"}}));
  struct stat info {};
  ASSERT_EQ(::stat(snapshot().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the token lands only in the owner's snapshot";

  // What the page stored keeps; the file's values win over older ones; a value it drops is removed.
  const Json loaded = load_desktop_storage_snapshot(test.platform, {{"melkar-data-v1:u", "{}"}});
  EXPECT_EQ(loaded["values"][kProviderTokenKey], "geheim-123");
  write(R"({"url": "http://127.0.0.1:8765/extract"})",
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(apply(), "") << "a file without token may be readable by others";
  EXPECT_EQ(values(), (TextMap{{"melkar-data-v1:u", "{}"}, {kProviderUrlKey, "http://127.0.0.1:8765/extract"}}));
}

// Without a file nothing is connected: a first start writes nothing, a later one removes
// address and token (as does an empty "url").
TEST_F(ProviderSettingsTest, MissingFileOrEmptyUrlDisconnects) {
  EXPECT_EQ(apply(), "");
  EXPECT_FALSE(fs::exists(snapshot()));

  write(R"({"url": "https://p.example", "token": "geheim", "timeoutSeconds": 90})");
  const auto taken = apply_provider_settings_file(settings(), snapshot());
  EXPECT_EQ(taken.message, "");
  EXPECT_EQ(taken.timeoutSeconds, 90u);
  ASSERT_EQ(values().count(kProviderTokenKey), 1u);
  write(R"({"url": ""})");
  EXPECT_EQ(apply(), "");
  EXPECT_EQ(values(), TextMap{});

  write(R"({"url": "https://p.example", "token": "geheim"})");
  EXPECT_EQ(apply(), "");
  fs::remove(settings());
  const auto removed = apply_provider_settings_file(settings(), snapshot());
  EXPECT_EQ(removed.message, "");
  EXPECT_EQ(removed.timeoutSeconds, std::nullopt);
  EXPECT_EQ(values(), TextMap{});
}

// Names the file holds beyond the known three (misspelt, or of a later version) are named in
// the notice and on stderr; what the file does say is taken, the rest keeps its default.
TEST_F(ProviderSettingsTest, UnknownNamesAreToldAndTheKnownOnesTaken) {
  const struct {
    std::string text;
    TextMap taken;
    std::string named;
  } cases[] = {
      {R"({"URL": "https://p.example", "Token": "geheim"})", TextMap{}, "„URL“, „Token“"},
      {R"({"url": "https://p.example", "token": "geheim", "version": 2, "model": {"name": "v2"}})",
       TextMap{{kProviderUrlKey, "https://p.example"}, {kProviderTokenKey, "geheim"}}, "„version“, „model“"},
      {R"({"url": "https://p.example", "timeout": 90})", TextMap{{kProviderUrlKey, "https://p.example"}}, "„timeout“"},
      {R"({"url": "https://p.example", "a": 1, "b": 1, "c": 1, "d": 1, "e": 1, "f": 1, "g": 1})",
       TextMap{{kProviderUrlKey, "https://p.example"}}, "„a“, „b“, „c“, „d“, „e“ und 2 weitere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write(c.text);
    const std::string message = apply();
    EXPECT_NE(message.find("Unbekannte Angaben wurden nicht berücksichtigt: " + c.named + "."), std::string::npos)
        << message;
    EXPECT_EQ(message.find("geheim"), std::string::npos) << "the token is never shown";
    TextMap stored = values();
    const std::string notice = stored[kProviderNoticeKey];
    stored.erase(kProviderNoticeKey);
    EXPECT_EQ(stored, c.taken);
    EXPECT_NE(notice.find(c.named), std::string::npos) << notice;
    EXPECT_NE(notice.find("Bekannt sind „url“, „token“ und „timeoutSeconds“."), std::string::npos) << notice;
  }
  write(R"({"url": "https://p.example"})");
  EXPECT_EQ(apply(), "");
  EXPECT_EQ(values(), (TextMap{{kProviderUrlKey, "https://p.example"}}));
}

// A refused file keeps the stored settings and leaves a notice for the page naming the fault
// and what to do; the next accepted file removes it.
TEST_F(ProviderSettingsTest, RefusesAndKeepsTheStoredSettings) {
  const std::string before =
      R"({"version":1,"installationId":"zantor-1","updatedAt":"1","values":{"zantor.desktopProviderUrl":"https://alt.example"}})";
  write_text(snapshot(), before);
  const struct {
    std::string text;
    fs::perms mode;
    std::string reason;
  } cases[] = {
      {R"({"url": "https://p.example", "token": "geheim"})",
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read,
       "Die Datei enthält einen Token und ist für andere Benutzer lesbar. Bitte mit „chmod 600 " + settings().string() +
           "“ schützen."},
      {R"({"url": "https://p.example", "token": "geheim"})", fs::perms::owner_read | fs::perms::group_read,
       "Die Datei enthält einen Token und ist für andere Benutzer lesbar."},
      // Writable by others, with or without a token: the address alone decides where receipts go.
      {R"({"url": "https://p.example"})", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write,
       "Die Datei kann von anderen Benutzern geändert werden. Bitte mit „chmod 600 " + settings().string() +
           "“ schützen"},
      {R"({"url": "https://p.example"})", fs::perms::owner_read | fs::perms::group_write,
       "Die Datei kann von anderen Benutzern geändert werden."},
      {R"({"url": "file:///etc/passwd"})", fs::perms::owner_read, "„url“ muss mit https:// oder http:// beginnen."},
      {R"({"url": 42})", fs::perms::owner_read, "„url“ muss ein Text sein."},
      {R"({"url": "https://p.example",)", fs::perms::owner_read, "Die Datei ist kein JSON-Objekt"},
      {R"(["https://p.example"])", fs::perms::owner_read, "Die Datei ist kein JSON-Objekt"},
      {R"({"url": "https://p.example", "token": "geheim-ä"})", fs::perms::owner_read, "nur druckbare ASCII-Zeichen"},
      {R"({"url": "https://p.example", "token": "geheim\u0007"})", fs::perms::owner_read,
       "nur druckbare ASCII-Zeichen"},
      {R"({"url": "https://p.example", "timeoutSeconds": 0})", fs::perms::owner_read,
       "„timeoutSeconds“ muss eine ganze Zahl von 5 bis 300"},
      {R"({"url": "https://p.example", "timeoutSeconds": 30.5})", fs::perms::owner_read,
       "„timeoutSeconds“ muss eine ganze Zahl"},
      {R"({"url": "https://p.example", "timeoutSeconds": "30"})", fs::perms::owner_read,
       "„timeoutSeconds“ muss eine ganze Zahl"},
  };
  for (const auto& c : cases) {
    write(c.text, c.mode);
    const auto outcome = apply_provider_settings_file(settings(), snapshot());
    const std::string& message = outcome.message;
    EXPECT_EQ(message.rfind("ZANTOR: Provider-Einstellungen aus " + settings().string() + " nicht übernommen: ", 0), 0u)
        << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(message.find("geheim"), std::string::npos) << "the token is never shown";
    EXPECT_EQ(outcome.timeoutSeconds, std::nullopt);
    TextMap stored = values();
    EXPECT_EQ(stored[kProviderUrlKey], "https://alt.example");
    EXPECT_EQ(stored.count(kProviderTokenKey), 0u);
    const std::string notice = stored[kProviderNoticeKey];
    EXPECT_NE(notice.find(c.reason), std::string::npos) << notice;
    EXPECT_NE(notice.find("Bitte die Datei korrigieren und ZANTOR neu starten."), std::string::npos) << notice;
    EXPECT_EQ(notice.find("geheim"), std::string::npos);
  }
  // A file of another user, whatever its mode (only root can hand one over here).
  if (::geteuid() == 0) {
    write(R"({"url": "https://fremd.example"})");
    ASSERT_EQ(::chown(settings().c_str(), 65534, 65534), 0);
    EXPECT_NE(apply().find("sie muss dem eigenen Benutzer gehören."), std::string::npos);
    EXPECT_EQ(values()[kProviderUrlKey], "https://alt.example");
    ASSERT_EQ(::chown(settings().c_str(), 0, 0), 0);
  }
  write(R"({"url": "https://neu.example"})");
  EXPECT_EQ(apply(), "");
  EXPECT_EQ(values(), (TextMap{{kProviderUrlKey, "https://neu.example"}}));
}

// A FIFO (or any other non-regular file) at the path is refused at once, never waited on.
TEST_F(ProviderSettingsTest, NonRegularFileIsRefusedWithoutWaiting) {
  fs::create_directories(settings().parent_path());
  ASSERT_EQ(::mkfifo(settings().c_str(), 0600), 0);
  const auto started = std::chrono::steady_clock::now();
  const std::string message = apply();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_NE(message.find("Das ist keine gewöhnliche Datei."), std::string::npos) << message;
  fs::remove(settings());
  fs::create_directory(settings());
  EXPECT_NE(apply().find("nicht übernommen: "), std::string::npos);

  // Nor does a FIFO in the snapshot's place hold up the step that writes the settings.
  fs::remove(settings());
  write(R"({"url": "https://p.example"})");
  fs::remove(snapshot());
  ASSERT_EQ(::mkfifo(snapshot().c_str(), 0600), 0);
  const auto again = std::chrono::steady_clock::now();
  apply();
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(5));
}

// A link to a settings file on a folder that is not there now (a drive not mounted, a dotfile
// folder moved) keeps the stored address and token and says why; it is no removed file.
TEST_F(ProviderSettingsTest, ALinkToAMissingFileKeepsTheStoredSettings) {
  write(R"({"url": "https://p.example", "token": "geheim-123"})");
  ASSERT_EQ(apply(), "");
  const fs::path elsewhere = dir.path() / "dotfiles" / "provider.json";
  fs::create_directories(elsewhere.parent_path());
  fs::rename(settings(), elsewhere);
  fs::create_symlink(elsewhere, settings());
  EXPECT_EQ(apply(), "");
  EXPECT_EQ(values()[kProviderTokenKey], "geheim-123");

  fs::remove_all(elsewhere.parent_path());
  const std::string message = apply();
  EXPECT_NE(message.find("Die Verknüpfung an dieser Stelle zeigt auf keine vorhandene Datei."), std::string::npos)
      << message;
  TextMap stored = values();
  EXPECT_EQ(stored[kProviderUrlKey], "https://p.example");
  EXPECT_EQ(stored[kProviderTokenKey], "geheim-123");
  EXPECT_NE(stored[kProviderNoticeKey].find("zeigt auf keine vorhandene Datei"), std::string::npos);
}

// A damaged snapshot is left for the window's load to set aside and report; nothing overwrites it.
TEST_F(ProviderSettingsTest, LeavesADamagedSnapshotAlone) {
  write(R"({"url": "https://provider.example/extract", "token": "geheim-123"})");
  fs::create_directories(snapshot().parent_path());
  write_text(snapshot(), "{\"version\":1,\"values\":{\"melkar-data");
  EXPECT_NE(apply().find("beim n\u00e4chsten Start"), std::string::npos);
  EXPECT_EQ(testing::read_text(snapshot()), "{\"version\":1,\"values\":{\"melkar-data");
}

}  // namespace
}  // namespace zantor
