/*
 * Brings the program up in a fixed order: missing options are filled in, the context is built on a
 * large-stack thread, the data folder is locked, and only then does the window open and the GTK
 * loop run. A start that finds the folder locked asks the running one to show itself and returns 0
 * or 1, while start-up failures return 101. The Front struct joins the FIFO watch to the shell,
 * which exists only later.
 */
#include "host/host.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <optional>

#include "config/app_config.h"
#include "host/data_folder.h"
#include "shell/shell.h"
#include "storage/disk_io.h"

namespace zantor {
namespace {

constexpr int kStartFailure = 101;
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Lives on runHost's stack and only borrows the two inputs. The join orders the thread's writes
// before the main thread's reads, so no mutex is needed.
struct ContextJob {
  const EmbeddedTable* assets;
  const PlatformFolders* folders;
  std::optional<AppContext> context;
  std::string error;
};

// An exception leaving a thread's start function would end the process, so it is turned into text
// here. An empty context is what tells runHost about the failure.
void* buildContext(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = buildAppContext(*job->assets, *job->folders);
  } catch (const std::exception& ex) {
    job->error = ex.what();
    if (job->error.empty()) job->error = "unknown failure";
  }
  return nullptr;
}

}  // namespace

int runHost(HostOptions options) {
  if (!options.assets) options.assets = &webAssets();
  if (!options.platform.folders) options.platform.folders = makeXdgFolders();
  if (!options.platform.opener) options.platform.opener = makeDesktopOpener();

  // The context is built on a thread of its own with an 8 MiB stack; the main thread waits.
  ContextJob job{options.assets, options.platform.folders.get(), std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  // pthread functions return the error number instead of setting errno, hence strerror(rc) below.
  int rc = pthread_create(&thread, &attr, buildContext, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::cerr << "unable to create thread with 8MiB stack: " << std::strerror(rc) << std::endl;
    return kStartFailure;
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::cerr << job.error << "\n"
              << "the generated application context failed while being created" << std::endl;
    return kStartFailure;
  }

  // One writer per data folder: a second start brings the running window to the front (or, when
  // it cannot reach it, says so) and ends.
  struct Front {
    // Null until Shell::create has returned and again after gtk_main; a request arriving meanwhile
    // is read and dropped.
    Shell* shell = nullptr;
    std::function<void(GtkWindow*, WebKitWebView*)> then;
    int fd = -1;
  } front{nullptr, options.onSecondStart, -1};
  guint frontSource = 0;
  // Declared outside the try block and before the shell, so the lock is held until runHost returns
  // and is released after the shell is destroyed.
  std::optional<InstanceLock> lock;
  try {
    const auto appData = options.platform.folders->appDataDir();
    // Comes before the lock so that the lock file is already created with owner-only modes.
    protectDataFolders({appData, options.platform.folders->userDataDir() / "ZANTOR"});
    lock = InstanceLock::acquire(appData);
    if (!lock) {
      const bool presented = requestFront(appData);
      std::cerr << kAlreadyRunningMessage << std::endl;
      // GTK is not initialised yet on this path. Without a display, the line on standard error is
      // the only notice.
      if (!presented && gtk_init_check(nullptr, nullptr)) {
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                                   kAlreadyRunningMessage);
        gtk_window_set_title(GTK_WINDOW(dialog), job.context->productName.c_str());
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
      }
      return presented ? 0 : 1;
    }
    // The mark that tells this installation's temporary files from anyone else's.
    try {
      adopt_installation_mark(appData);
    } catch (const std::exception& ex) {
      std::cerr << "ZANTOR: Installationskennung konnte nicht gelesen werden; temporäre Dateien früherer Läufe "
                   "bleiben liegen: "
                << ex.what() << std::endl;
    }
    if (options.onDataFolderHeld) options.onDataFolderHeld(options.platform);
    front.fd = listenForFrontRequests(appData);
    if (front.fd >= 0)
      frontSource = g_unix_fd_add(
          front.fd, G_IO_IN,
          [](gint fd, GIOCondition, gpointer data) -> gboolean {
            char drained[64];
            // Empties the FIFO, as leftover bytes would trigger the watch again; several waiting
            // requests become one. The descriptor must be non-blocking, or the last read would
            // stall the loop.
            while (::read(fd, drained, sizeof drained) > 0) {
            }
            auto* f = static_cast<Front*>(data);
            if (!f->shell || !f->shell->window()) return G_SOURCE_CONTINUE;
            gtk_window_present(f->shell->window());
            if (f->then) f->then(f->shell->window(), f->shell->view());
            return G_SOURCE_CONTINUE;
          },
          &front);
  } catch (const std::exception& ex) {
    std::cerr << "error while running the application: data folder not usable: " << ex.what() << std::endl;
    return kStartFailure;
  }

  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "error while running the application: cannot open display" << std::endl;
    return kStartFailure;
  }
  if (!options.dialogs) options.dialogs = makeGtkDialogs();
  std::string error;
  auto shell = Shell::create(*job.context, options, error);
  if (!shell) {
    std::cerr << "error while running the application: " << error << std::endl;
    return kStartFailure;
  }
  front.shell = shell.get();
  gtk_main();
  front.shell = nullptr;
  // The watch goes before its descriptor is closed, so it never polls a closed or reused number.
  if (frontSource) g_source_remove(frontSource);
  if (front.fd >= 0) ::close(front.fd);
  return 0;
}

}  // namespace zantor
