#include "host/host.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstring>
#include <iostream>
#include <optional>

#include "config/app_config.h"
#include "shell/shell.h"

namespace zantor {
namespace {

constexpr int kStartFailure = 101;
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  const EmbeddedTable* assets;
  const PlatformFolders* folders;
  std::optional<AppContext> context;
  std::string error;
};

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
  gtk_main();
  return 0;
}

}  // namespace zantor
