#pragma once
// The native host: builds the application context on a thread with an 8 MiB stack, opens
// window "main" on the embedded front end and runs the event loop.
#include <functional>
#include <memory>

#include "bridge/handler_table.h"
#include "embedded/embedded_table.h"
#include "platform/platform.h"
#include "shell/dialogs.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace zantor {

// What the host is built from. The shipped program uses run(); tests and tools pass their
// own parts (fake handlers, dialogs that answer by themselves, other folders).
struct HostOptions {
  HandlerTable handlers;
  Platform platform;                 // folders and open tool for handlers and plug-ins
  std::shared_ptr<Dialogs> dialogs;  // default: GTK dialogs
  const EmbeddedTable* assets = nullptr;
  // Called once the first page has finished loading.
  std::function<void(GtkWindow*, WebKitWebView*)> onFirstLoad;
  // Called after a second start on the same data folder brought this window to the front.
  std::function<void(GtkWindow*, WebKitWebView*)> onSecondStart;
  // Byte commands through the page's process extension when it is found; off: through the
  // engine's requests only.
  bool byteChannel = true;
  // Called once this run holds the data folder, before the window opens (the only writer then).
  std::function<void(const Platform&)> onDataFolderHeld;
};

// The program: takes nothing, returns the exit status (101 for every start-up failure).
int run();

int runHost(HostOptions options);

}  // namespace zantor
