// The system open tool (xdg-open) and the file manager's reveal over D-Bus.
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/platform.h"

// POSIX leaves this declaration to the program; passing it on gives the tool this process's
// environment.
extern char** environ;

namespace zantor {
namespace {

// Runs `tool target` from PATH with an argument vector (no shell) and waits for it.
ToolRun runTool(const char* tool, const std::string& target) {
  ToolRun run;
  std::string toolName = tool;
  std::string arg = target;
  // The argument vector needs writable strings and a closing null, hence the local copies.
  char* argv[] = {toolName.data(), arg.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, tool, nullptr, nullptr, argv, environ);
  // The error number is the return value; errno is not used here.
  if (rc != 0) {
    run.error = std::strerror(rc);
    return run;
  }
  run.started = true;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      run.exitStatus = -1;
      return run;
    }
  }
  // An exit with 3 gives 3; a tool ended by a signal has no exit code and gives -1, with started
  // still true.
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class DesktopOpener : public SystemOpener {
 public:
  ToolRun open(const std::string& target) override { return runTool("xdg-open", target); }

  // A D-Bus reply is reported as a successful run. Otherwise the parent is opened: "/home/a/b.pdf"
  // opens "/home/a", while a bare "b.pdf" has no parent and is opened itself.
  ToolRun reveal(const std::string& path) override {
    if (showItems(path)) {
      ToolRun ok;
      ok.started = true;
      ok.exitStatus = 0;
      return ok;
    }
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return open(parent.empty() ? path : parent.string());
  }

 private:
  // org.freedesktop.FileManager1.ShowItems with the file's URI; false when no file manager answers.
  static bool showItems(const std::string& path) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
      g_clear_error(&error);
      return false;
    }
    // Fails for a path that is not absolute, which sends reveal to its fallback.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) {
      g_object_unref(bus);
      return false;
    }
    const gchar* uris[] = {uri, nullptr};
    // Blocks the caller for up to 5000 ms. "^as" copies the strings, so the URI can be freed
    // afterwards, and the call takes over the floating parameter variant.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_free(uri);
    g_object_unref(bus);
    if (!reply) {
      g_clear_error(&error);
      return false;
    }
    g_variant_unref(reply);
    return true;
  }
};

}  // namespace

std::shared_ptr<SystemOpener> makeDesktopOpener() { return std::make_shared<DesktopOpener>(); }

}  // namespace zantor
