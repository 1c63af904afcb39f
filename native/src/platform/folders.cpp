// Folder lookups: XDG folders for the running user, and fixed folders for tests.
#include <glib.h>

#include <stdexcept>
#include <utility>

#include "platform/platform.h"

namespace zantor {
namespace {

// Part of the path on disk: another value would make the program look in a different, at first
// empty, data folder.
constexpr const char* kBundleIdentifier = "com.zantor.desktop";

// Holds no state, so one object can be shared by several callers; appDataDir passes on the
// exception of userDataDir.
class XdgFolders : public PlatformFolders {
 public:
  std::filesystem::path userDataDir() const override {
    const char* dir = g_get_user_data_dir();  // XDG_DATA_HOME, else ~/.local/share
    if (!dir || !*dir) throw std::runtime_error("Benutzer-Datenordner ist unbekannt");
    return dir;
  }
  std::filesystem::path appDataDir() const override { return userDataDir() / kBundleIdentifier; }
  std::filesystem::path downloadsDir() const override {
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    // GLib returns null when no download folder is configured; the fallback is only a path and may
    // not exist.
    if (dir && *dir) return dir;
    return homeDir() / "Downloads";
  }
  std::filesystem::path homeDir() const override {
    const char* dir = g_get_home_dir();
    if (!dir || !*dir) throw std::runtime_error("Benutzerordner ist unbekannt");
    return dir;
  }
};

// Hands back the given paths unchecked: appData need not lie below userData, and none of them has
// to exist.
class FixedFolders : public PlatformFolders {
 public:
  FixedFolders(std::filesystem::path userData, std::filesystem::path appData, std::filesystem::path downloads,
               std::filesystem::path home)
      : userData_(std::move(userData)),
        appData_(std::move(appData)),
        downloads_(std::move(downloads)),
        home_(std::move(home)) {}
  std::filesystem::path userDataDir() const override { return userData_; }
  std::filesystem::path appDataDir() const override { return appData_; }
  std::filesystem::path downloadsDir() const override { return downloads_; }
  std::filesystem::path homeDir() const override { return home_; }

 private:
  std::filesystem::path userData_, appData_, downloads_, home_;
};

}  // namespace

std::shared_ptr<PlatformFolders> makeXdgFolders() { return std::make_shared<XdgFolders>(); }

std::shared_ptr<PlatformFolders> makeFixedFolders(std::filesystem::path userData, std::filesystem::path appData,
                                                  std::filesystem::path downloads, std::filesystem::path home) {
  return std::make_shared<FixedFolders>(std::move(userData), std::move(appData), std::move(downloads), std::move(home));
}

// Walks up from the wanted folder. With only "/home/a" present, "/home/a/x/y" is tried, then
// "/home/a/x", and "/home/a" is returned. The fallback is returned without being checked.
std::filesystem::path startFolder(const std::filesystem::path& wanted, const std::filesystem::path& fallback) {
  std::error_code ec;
  // A relative path would name a folder of wherever the program was started: not a suggestion.
  if (wanted.empty() || !wanted.is_absolute()) return fallback;
  // Normalising first resolves ".." in the text, so that each parent_path step really goes up one
  // level.
  for (auto folder = wanted.lexically_normal(); !folder.empty(); folder = folder.parent_path()) {
    // With the error code overload, a folder that cannot be examined counts as absent instead of
    // throwing.
    if (std::filesystem::is_directory(folder, ec)) return folder;
    // The parent of "/" is "/" again, so without this stop the loop would not end when the root
    // fails the test.
    if (folder == folder.root_path()) break;
  }
  return fallback;
}

Platform defaultPlatform() { return Platform{makeXdgFolders(), makeDesktopOpener()}; }

}  // namespace zantor
