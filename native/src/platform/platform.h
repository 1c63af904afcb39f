#pragma once
// The platform layer: user folders and the system open tool. Handlers receive
// a Platform and resolve their folders from it anew on every call.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zantor {

// Result of running an external tool to its end.
struct ToolRun {
  bool started = false;  // false: the tool could not be started
  int exitStatus = -1;   // valid when started
  std::string error;     // system error text when not started
};

// Hands files, folders and links to the desktop.
class SystemOpener {
 public:
  virtual ~SystemOpener() = default;
  // Starts the open tool with exactly one argument (never through a shell) and waits.
  virtual ToolRun open(const std::string& target) = 0;
  // Shows the file selected in the file manager; falls back to opening its folder.
  virtual ToolRun reveal(const std::string& path) = 0;
};

// Folder lookups. Each may throw std::runtime_error with a system text when the
// folder cannot be determined.
class PlatformFolders {
 public:
  virtual ~PlatformFolders() = default;
  // The user's data folder (XDG data home), the stand-in for Application Support.
  virtual std::filesystem::path userDataDir() const = 0;
  // The application's own data folder: userDataDir() / bundle identifier.
  virtual std::filesystem::path appDataDir() const = 0;
  // The user's Downloads folder (XDG download folder, else ~/Downloads).
  virtual std::filesystem::path downloadsDir() const = 0;
  virtual std::filesystem::path homeDir() const = 0;
};

// What a handler gets in place of the application handle.
struct Platform {
  std::shared_ptr<PlatformFolders> folders;
  std::shared_ptr<SystemOpener> opener;
};

// True for a mailto link with an "attach" or "attachment" field: some mail programs would add
// that local file to the draft, a file the user never chose. Such a link is never handed on.
bool mailLinkAttachesFiles(std::string_view link);
// True for a .desktop launcher and for an executable program or script (after links).
bool launchesProgram(const std::filesystem::path& path);

// The real Linux implementations.
std::shared_ptr<PlatformFolders> makeXdgFolders();
std::shared_ptr<SystemOpener> makeDesktopOpener();
Platform defaultPlatform();

// The folder a folder chooser starts in: `wanted` when it is a folder, else its nearest
// existing parent folder; `fallback` (the home folder) when there is none or nothing is wanted.
std::filesystem::path startFolder(const std::filesystem::path& wanted, const std::filesystem::path& fallback);

// Fixed folders, for tests and tools.
std::shared_ptr<PlatformFolders> makeFixedFolders(std::filesystem::path userData, std::filesystem::path appData,
                                                  std::filesystem::path downloads, std::filesystem::path home);

}  // namespace zantor
