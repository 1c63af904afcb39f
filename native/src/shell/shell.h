#pragma once
// Window "main" with its web view: the zantor:// and asset:// protocols, the command bridge,
// the plug-in commands and the page's native dialogs.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <span>
#include <string>

#include "bridge/command_message.h"
#include "bridge/dispatcher.h"
#include "config/app_config.h"
#include "host/host.h"

namespace zantor {

class Shell {
 public:
  // Builds and shows the window; nothing and an error text when the web view cannot be made.
  static std::unique_ptr<Shell> create(const AppContext& context, const HostOptions& options, std::string& error);
  ~Shell();

  const AppContext& context() const { return context_; }
  const Platform& platform() const { return platform_; }
  Dialogs& dialogs() const { return *dialogs_; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  // True when the view shows one of the app's own pages.
  bool showsAppPage() const;

 private:
  Shell(const AppContext& context, const HostOptions& options);
  // The steps of build(), in their order.
  bool build(std::string& error);
  bool makeWebContext(std::string& error);
  void registerSchemes();
  bool makeContentManager(std::string& error);
  bool makeWebView(std::string& error);
  void connectViewSignals();
  void makeWindow();
  void loadPage();

  gboolean onPolicyDecision(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void onPageProcessEnded(WebKitWebProcessTerminationReason reason);
  void onLoadChanged(WebKitLoadEvent event);
  void onMessage(JSCValue* value, WebKitScriptMessageReply* reply);
  void onBridgeRequest(WebKitURISchemeRequest* request);
  gboolean onChannelCall(WebKitUserMessage* message);
  // Runs a command the page sent (or answers its refusal).
  void runCall(MessageReading reading, const CommandReply& answer);
  // Runs the command of a bridge request's body (held alive by keep while it is read).
  void runFramedCall(std::shared_ptr<const void> keep, std::span<const std::uint8_t> body, const CommandReply& answer);
  void onAppRequest(WebKitURISchemeRequest* request);
  void onAssetRequest(WebKitURISchemeRequest* request);
  gboolean onScriptDialog(WebKitScriptDialog* dialog);
  void openOutside(const std::string& uri);
  void downloadStoredFile(const std::string& uri);
  void onDownload(WebKitDownload* download);
  gboolean onCloseRequest();
  void askBeforeDropping(const std::string& unsaved);
  void destroyWindow();

  const AppContext& context_;
  Platform platform_;
  std::shared_ptr<Dialogs> dialogs_;
  Dispatcher dispatcher_;
  std::function<void(GtkWindow*, WebKitWebView*)> onFirstLoad_;
  bool byteChannel_ = true;
  bool loaded_ = false;
  bool closing_ = false;
  guint closeTimer_ = 0;
  gint64 lastRestart_ = 0;
  std::string token_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* webContext_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
};

// Plug-in commands ("plugin:<plugin>|<cmd>") that passed the capability check.
void runPluginCommand(Shell& shell, const std::string& key, const Json& args, const CommandReply& reply);

}  // namespace zantor
