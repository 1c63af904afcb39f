#pragma once
// Native dialogs the page reaches (alert, confirm, folder picker, messages, print), behind
// one interface so tests can answer them.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zantor {

struct PickOptions {
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::string defaultPath;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows a message; done runs when it closes (callers may pass an empty function).
  virtual void message(GtkWindow* parent, const std::string& title, const std::string& text, const std::string& kind,
                       std::function<void()> done) = 0;
  // Asks a yes/no question; answer gets true for confirming.
  virtual void confirm(GtkWindow* parent, const std::string& text, std::function<void(bool)> answer) = 0;
  // Asks with two named buttons (the first the default); answer gets 1 for the first, 0 for the
  // second, -1 when the dialog was closed without either.
  virtual void ask(GtkWindow* parent, const std::string& text, const std::string& first, const std::string& second,
                   std::function<void(int)> answer) {
    (void)first;
    (void)second;
    confirm(parent, text, [answer = std::move(answer)](bool ok) { answer(ok ? 1 : 0); });
  }
  // Picks files or a folder; nothing when cancelled.
  virtual void pick(GtkWindow* parent, const PickOptions& options,
                    std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
  // Prints the whole view (the page's print command).
  virtual void print(GtkWindow* parent, WebKitWebView* view) = 0;
  // A print the page itself asked for (window.print, also inside a frame). True: handled here;
  // false: the engine shows its own print dialog for the frame that asked.
  virtual bool printPage(GtkWindow* parent, WebKitPrintOperation* operation) = 0;
};

std::shared_ptr<Dialogs> makeGtkDialogs();

}  // namespace zantor
