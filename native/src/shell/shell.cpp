#include "shell/shell.h"

#include <gio/gunixinputstream.h>
#include <glib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>

#include "embedded/embedded_table.h"
#include "shell/app_scheme.h"
#include "shell/asset_protocol.h"
#include "shell/navigation_policy.h"
#include "shell/page_script.h"
#include "storage/disk_io.h"

namespace zantor {
namespace {

std::string randomToken() {
  std::random_device rd;
  static const char digits[] = "0123456789abcdef";
  std::string t;
  for (int i = 0; i < 32; ++i) t.push_back(digits[rd() % 16]);
  return t;
}

// The raw (still encoded) path of a request's address.
std::string rawPath(WebKitURISchemeRequest* request, std::string* host = nullptr) {
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return {};
  std::string path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
  if (host) *host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  g_uri_unref(uri);
  return path;
}

// The directory of the page's process extension: beside the program (the build tree) or in the
// library folder of an installed one; empty without it.
std::string webExtensionsDirectory() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  for (const fs::path& dir : {program.parent_path() / ZANTOR_WEB_EXTENSION_DIR,
                              program.parent_path().parent_path() / "lib" / "zantor" / ZANTOR_WEB_EXTENSION_DIR}) {
    if (fs::is_regular_file(dir / ZANTOR_WEB_EXTENSION_FILE, ec)) return dir.string();
  }
  return {};
}

}  // namespace

Shell::Shell(const AppContext& context, const HostOptions& options)
    : context_(context),
      platform_(options.platform),
      dialogs_(options.dialogs),
      dispatcher_(options.handlers, options.platform),
      onFirstLoad_(options.onFirstLoad),
      byteChannel_(options.byteChannel),
      token_(randomToken()) {
  // The snapshot is read while the engine starts; the page's load takes what was read.
  dispatcher_.prepareStorage();
}

Shell::~Shell() {
  if (webContext_) g_object_unref(webContext_);
}

bool Shell::showsAppPage() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri && isAppAddress(uri);
}

std::unique_ptr<Shell> Shell::create(const AppContext& context, const HostOptions& options, std::string& error) {
  std::unique_ptr<Shell> shell(new Shell(context, options));
  if (!shell->build(error)) return nullptr;
  return shell;
}

bool Shell::build(std::string& error) {
  if (!makeWebContext(error)) return false;
  registerSchemes();
  if (!makeContentManager(error) || !makeWebView(error)) return false;
  connectViewSignals();
  makeWindow();
  loadPage();
  return true;
}

// The engine's context: persistent website data (localStorage, IndexedDB) under $APPDATA, the
// page process extension, the German interface.
bool Shell::makeWebContext(std::string& error) {
  std::string base;
  try {
    base = (platform_.folders->appDataDir() / "webview").string();
  } catch (const std::exception& ex) {
    error = ex.what();
    return false;
  }
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (base + "/data").c_str(), "base-cache-directory", (base + "/cache").c_str(), nullptr);
  webContext_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (!webContext_) {
    error = "web context could not be created";
    return false;
  }
  webkit_web_context_set_cache_model(webContext_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The byte channel's extension, told the app's origin; without it the page uses the requests.
  const std::string extensions = byteChannel_ ? webExtensionsDirectory() : std::string();
  if (!extensions.empty()) {
    webkit_web_context_set_web_extensions_directory(webContext_, extensions.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(webContext_, g_variant_new_string(kAppOrigin));
  }
  // The interface is German: date fields and navigator.language follow it, whatever the system locale.
  const gchar* languages[] = {"de-DE", "de", nullptr};
  webkit_web_context_set_preferred_languages(webContext_, languages);
  return true;
}

// zantor:// (the app's pages and the bridge) and asset:// (stored files), and the engine's downloads.
void Shell::registerSchemes() {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(webContext_);
  for (const char* scheme : {"zantor", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(
      webContext_, "zantor",
      [](WebKitURISchemeRequest* r, gpointer self) { static_cast<Shell*>(self)->onAppRequest(r); }, this, nullptr);
  webkit_web_context_register_uri_scheme(
      webContext_, "asset",
      [](WebKitURISchemeRequest* r, gpointer self) { static_cast<Shell*>(self)->onAssetRequest(r); }, this, nullptr);
  g_signal_connect(webContext_, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer self) {
                     static_cast<Shell*>(self)->onDownload(d);
                   }),
                   this);
}

// The page script with the window's token, and the script messages of the bridge.
bool Shell::makeContentManager(std::string& error) {
  content_ = webkit_user_content_manager_new();
  const char* allow[] = {"zantor://localhost/*",
#ifdef ZANTOR_DEV_SERVER
                         "http://127.0.0.1:3002/*",
#endif
                         nullptr};
  std::string script = pageScript(token_);
  WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content_, us);
  webkit_user_script_unref(us);
  g_signal_connect(content_, "script-message-with-reply-received::zantor",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     static_cast<Shell*>(self)->onMessage(value, reply);
                     return TRUE;
                   }),
                   this);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content_, "zantor", nullptr)) {
    error = "command bridge could not be registered";
    return false;
  }
  return true;
}

bool Shell::makeWebView(std::string& error) {
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-javascript", TRUE, "enable-developer-extras",
#ifdef ZANTOR_DEV_SERVER
      TRUE,
#else
      FALSE,
#endif
      "javascript-can-open-windows-automatically", FALSE, "enable-back-forward-navigation-gestures", FALSE, nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext_, "user-content-manager",
                                       content_, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content_);
  if (!view_) {
    error = "web view could not be created";
    return false;
  }
  return true;
}

void Shell::connectViewSignals() {
  g_signal_connect(view_, "user-message-received",
                   G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer self) -> gboolean {
                     return static_cast<Shell*>(self)->onChannelCall(message);
                   }),
                   this);
  g_signal_connect(view_, "script-dialog",
                   G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* d, gpointer self) -> gboolean {
                     return static_cast<Shell*>(self)->onScriptDialog(d);
                   }),
                   this);
  g_signal_connect(view_, "print",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation* operation, gpointer self) -> gboolean {
                     auto* shell = static_cast<Shell*>(self);
                     return shell->dialogs().printPage(shell->window(), operation) ? TRUE : FALSE;
                   }),
                   this);
  // window.open() after a click; the page gets no window back.
  g_signal_connect(view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer self) -> GtkWidget* {
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     auto* shell = static_cast<Shell*>(self);
                     if (uri && shell->showsAppPage()) shell->openOutside(uri);
                     return nullptr;
                   }),
                   this);
  g_signal_connect(view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self) -> gboolean {
                     return static_cast<Shell*>(self)->onPolicyDecision(decision, type);
                   }),
                   this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                     static_cast<Shell*>(self)->onPageProcessEnded(reason);
                   }),
                   this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     static_cast<Shell*>(self)->onLoadChanged(event);
                   }),
                   this);
}

// Only the app's own pages are shown at the top of the window: a dropped file, a link or a
// redirect to anything else is refused and the page stays (a clicked web or mail link opens in
// the system's handler). A link with target "_blank" opens outside; a stored file the window
// itself would show (a link to it, with "download" or without) goes to Downloads instead.
gboolean Shell::onPolicyDecision(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                         webkit_navigation_action_is_user_gesture(action);
    const NavigationVerdict verdict = decideNavigation(uri ? uri : "", clicked);
    if (verdict == NavigationVerdict::allow) return FALSE;
    if (verdict == NavigationVerdict::openOutside && showsAppPage()) openOutside(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const bool stored = uri && std::strncmp(uri, "asset://", 8) == 0;
    if (!stored && uri && mayShowAtTop(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (!stored) return TRUE;
    // A refused answer (a page that is not the app's own asked) has no side effects.
    WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
    const guint code = answer ? webkit_uri_response_get_status_code(answer) : 0;
    if (code == 200 || code == 206) downloadStoredFile(uri);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && showsAppPage()) openOutside(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A page process that died leaves a frozen picture: the page is loaded anew at its address
// (what it stored is kept). A page that dies again within 10 s is left alone.
void Shell::onPageProcessEnded(WebKitWebProcessTerminationReason reason) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || closing_) return;
  gint64 now = g_get_monotonic_time();
  bool again = lastRestart_ && now - lastRestart_ < 10 * G_USEC_PER_SEC;
  std::cerr << "page process ended unexpectedly" << (again ? "" : "; loading the page anew") << std::endl;
  if (again) return;
  lastRestart_ = now;
  webkit_web_view_reload(view_);
}

void Shell::onLoadChanged(WebKitLoadEvent event) {
  // A document that reached the top without a response to refuse (about:blank): the app's
  // page comes back.
  if (event == WEBKIT_LOAD_COMMITTED && !showsAppPage()) {
    std::cerr << "page replaced by a foreign document; the app's page is loaded again" << std::endl;
    loadPage();
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED || loaded_) return;
  loaded_ = true;
  if (onFirstLoad_) onFirstLoad_(window_, view_);
}

void Shell::makeWindow() {
  const WindowConfig& w = context_.window;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, w.title.c_str());
  gtk_window_set_default_size(window_, w.width, w.height);
  GdkGeometry hints{};
  hints.min_width = w.minWidth;
  hints.min_height = w.minHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  GdkPixbuf* icon =
      gdk_pixbuf_new_from_data(context_.windowIcon, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr);
  gtk_window_set_icon(window_, icon);
  g_object_unref(icon);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     return static_cast<Shell*>(self)->onCloseRequest();
                   }),
                   this);
  g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(GTK_WIDGET(window_));
}

void Shell::loadPage() {
#ifdef ZANTOR_DEV_SERVER
  webkit_web_view_load_uri(view_, context_.devUrl.c_str());
#else
  webkit_web_view_load_uri(view_, (std::string(kAppOrigin) + "/" + context_.window.url).c_str());
#endif
}

void Shell::onAppRequest(WebKitURISchemeRequest* request) {
  std::string host;
  std::string path = rawPath(request, &host);
  if (host == "localhost" && path == kBridgePath) {
    onBridgeRequest(request);
    return;
  }
  std::optional<EmbeddedAsset> asset;
  if (host == "localhost") {
    try {
      asset = context_.assets->serve(path);
    } catch (const std::exception& ex) {
      std::cerr << ex.what() << std::endl;
    }
  }
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  finish(request, 200, asset->mimeType, std::move(asset->body), appPageHeaders(context_.contentSecurityPolicy));
}

void Shell::onAssetRequest(WebKitURISchemeRequest* request) {
  std::string host;
  std::string path = rawPath(request, &host);
  // Only the app's own pages may read files.
  WebKitWebView* from = webkit_uri_scheme_request_get_web_view(request);
  const char* page = from ? webkit_web_view_get_uri(from) : nullptr;
  if (host != "localhost" || !page || !isAppAddress(page)) {
    std::vector<std::pair<std::string, std::string>> headers;
    addInertHeaders(headers);
    finish(request, 403, "text/plain", {}, headers);
    return;
  }
  std::optional<std::string> range;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* r = soup_message_headers_get_one(h, "Range")) range = r;
  }
  AssetResponse r = answerAsset(context_.assetScope, path, range);
  r.headers.emplace_back("Access-Control-Allow-Origin", kAppOrigin);
  if (r.file.get() >= 0) {
    // A large file is read by the engine as it goes, never whole into memory.
    GInputStream* stream = g_unix_input_stream_new(r.file.release(), TRUE);
    finishWithStream(request, r.status, r.contentType, stream, static_cast<gint64>(r.length), r.headers);
    return;
  }
  finish(request, r.status, r.contentType, std::move(r.body), r.headers);
}

namespace {

// The file an asset address names, when it lies inside the scope.
std::optional<std::filesystem::path> assetFile(const PathScope& scope, const std::string& uri) {
  namespace fs = std::filesystem;
  const std::string asset = "asset://localhost/";
  if (uri.compare(0, asset.size(), asset) != 0) return std::nullopt;
  std::string raw = uri.substr(asset.size());
  const std::string decoded = percentDecodePath(raw.substr(0, raw.find_first_of("?#")));
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  fs::path path = decoded;
  std::error_code ec;
  if (!scope.allows(path) || !fs::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

}  // namespace

// A new window the page asks for (window.open, a link with target "_blank" the page script left
// alone). The app keeps its one window: a stored file inside the asset scope opens in its default
// application, an address the opener grants in the system's handler; anything else is dropped.
void Shell::openOutside(const std::string& uri) {
  std::string target;
  if (uri.rfind("asset:", 0) == 0) {
    auto path = assetFile(context_.assetScope, uri);
    if (!path || launchesProgram(*path)) return;
    target = path->string();
  } else {
    bool granted = false;
    for (const auto& pattern : context_.openerUrlScope) granted = granted || matchUrlPattern(pattern, uri);
    if (!granted || mailLinkAttachesFiles(uri)) return;
    target = uri;
  }
  ToolRun run = platform_.opener->open(target);
  if (!run.started || run.exitStatus != 0) std::cerr << "open tool failed for a new-window address" << std::endl;
}

namespace {

// Renames the finished temporary file in folder to name, or to "stem (2).ext", "stem (3).ext", ...
// when that is taken (by a file, folder or link, which all stay). Answers the name taken, or
// empty when none could be taken (the temporary file is then removed).
std::string rename_to_free_name(const std::filesystem::path& folder, const std::filesystem::path& temp,
                                const std::string& name) {
  const auto dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;
  for (int number = 1; number <= 999; ++number) {
    const std::string candidate = number == 1
                                      ? name
                                      : (hasExtension ? name.substr(0, dot) : name) + " (" + std::to_string(number) +
                                            ")" + (hasExtension ? name.substr(dot) : std::string());
    const std::string target = (folder / candidate).string();
    int rc = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL) {
      // A file system without the no-replace rename: a hard link never replaces either.
      rc = ::link(temp.c_str(), target.c_str());
      if (rc == 0) ::unlink(temp.c_str());
    }
    if (rc == 0) return candidate;
    if (errno != EEXIST) break;
  }
  ::unlink(temp.c_str());
  return {};
}

}  // namespace

// A stored file copied into Downloads under its own name (a free variant when that is taken; an
// earlier file, folder or link of the name stays) and shown in the file manager.
void Shell::downloadStoredFile(const std::string& uri) {
  namespace fs = std::filesystem;
  auto path = assetFile(context_.assetScope, uri);
  if (!path) return;
  try {
    fs::path folder = platform_.folders->downloadsDir();
    create_folders(folder);
    const std::string name = path->filename().string();
    const Descriptor source = open_regular_file_at(open_folder(path->parent_path()).get(), name);
    const fs::path temp = folder / temporary_file_name();
    {
      const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) throw std::system_error(errno, std::generic_category());
      const Descriptor written(fd);
      try {
        read_descriptor_chunks(source.get(), [&](const std::uint8_t* data, std::size_t size) {
          write_descriptor(fd, std::string_view(reinterpret_cast<const char*>(data), size));
        });
        if (::fsync(fd) != 0) throw std::system_error(errno, std::generic_category());
      } catch (...) {
        ::unlink(temp.c_str());
        throw;
      }
    }
    const std::string taken = rename_to_free_name(folder, temp, name);
    if (taken.empty()) throw std::runtime_error("no free name in Downloads");
    sync_folder(folder);
    platform_.opener->reveal((folder / taken).string());
  } catch (const std::exception& ex) {
    std::cerr << "stored file not downloaded: " << ex.what() << std::endl;
  }
}

// Downloads the engine runs itself (a link with "download", the page's browser fall-back) go
// into the Downloads folder under the file's own name, or a free variant when that is taken: the
// engine writes a temporary file in the folder, which gets the name once complete (an earlier
// file, folder or link of that name stays, and a failed download leaves nothing).
void Shell::onDownload(WebKitDownload* download) {
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer self) -> gboolean {
                     namespace fs = std::filesystem;
                     auto* shell = static_cast<Shell*>(self);
                     std::string name = fs::path(suggested ? suggested : "").filename().string();
                     if (name.empty() || name == "." || name == "..") name = "download";
                     try {
                       fs::path folder = shell->platform().folders->downloadsDir();
                       create_folders(folder);
                       const fs::path temp = folder / temporary_file_name();
                       g_object_set_data_full(G_OBJECT(d), "zantor-target", g_strdup((folder / name).c_str()), g_free);
                       g_object_set_data_full(G_OBJECT(d), "zantor-temp", g_strdup(temp.c_str()), g_free);
                       webkit_download_set_allow_overwrite(d, FALSE);
                       webkit_download_set_destination(d, temp.c_str());
                     } catch (const std::exception& ex) {
                       std::cerr << "download folder not available: " << ex.what() << std::endl;
                       webkit_download_cancel(d);
                     }
                     return TRUE;
                   }),
                   this);
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError* error, gpointer) {
                     std::cerr << "download failed: " << (error ? error->message : "") << std::endl;
                     g_object_set_data(G_OBJECT(d), "zantor-failed", GINT_TO_POINTER(1));
                   }),
                   nullptr);
  // Also after a failure, which comes first.
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer) {
                     const auto* temp = static_cast<const char*>(g_object_get_data(G_OBJECT(d), "zantor-temp"));
                     const auto* target = static_cast<const char*>(g_object_get_data(G_OBJECT(d), "zantor-target"));
                     if (!temp || !target) return;
                     const std::filesystem::path path(target);
                     if (g_object_get_data(G_OBJECT(d), "zantor-failed") ||
                         rename_to_free_name(path.parent_path(), temp, path.filename().string()).empty()) {
                       ::unlink(temp);
                       return;
                     }
                     sync_folder(std::filesystem::path(target).parent_path());
                   }),
                   nullptr);
}

// Before the window closes, the page may save once more: its hook
// window.__ZANTOR_BEFORE_CLOSE__ is awaited for at most 10 s (a loaded machine or a slow drive).
// It answers true once saved, or a German text naming what could not be saved; no answer in
// time counts as not saved. Then the user is asked whether to try again or to close anyway, and
// the window stays until they answer.
gboolean Shell::onCloseRequest() {
  if (closing_) return TRUE;
  closing_ = true;
  if (!showsAppPage()) {
    destroyWindow();
    return TRUE;
  }
  static const char* kLastSave = R"js(
    const hook = window.__ZANTOR_BEFORE_CLOSE__;
    if (typeof hook !== "function") return true;
    const saved = await Promise.race([Promise.resolve().then(hook).catch(() => false), new Promise((r) => setTimeout(() => r(false), 10000))]);
    return typeof saved === "string" && saved ? saved : saved !== false ? true : "Ihre letzten Änderungen";)js";
  // Backstop for a page that does not answer at all (its script never returns), well after the
  // limit above.
  closeTimer_ = g_timeout_add(
      20000,
      [](gpointer self) -> gboolean {
        auto* shell = static_cast<Shell*>(self);
        shell->closeTimer_ = 0;
        shell->destroyWindow();
        return G_SOURCE_REMOVE;
      },
      this);
  webkit_web_view_call_async_javascript_function(
      view_, kLastSave, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer self) {
        auto* shell = static_cast<Shell*>(self);
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        std::string unsaved;
        if (v && jsc_value_is_string(v)) {
          char* text = jsc_value_to_string(v);
          unsaved = text ? text : "";
          g_free(text);
        }
        if (v) g_object_unref(v);
        if (unsaved.empty() || !shell->window_) {
          shell->destroyWindow();
          return;
        }
        shell->askBeforeDropping(unsaved);
      },
      this);
  return TRUE;
}

// A save failed while the window was closing: the user decides, nothing closes by itself.
void Shell::askBeforeDropping(const std::string& unsaved) {
  if (closeTimer_) g_source_remove(closeTimer_);
  closeTimer_ = 0;
  const std::string text = "ZANTOR konnte nicht speichern: " + unsaved +
                           " sind noch nicht im lokalen Datenstand. Wenn Sie jetzt schließen, gehen diese Änderungen "
                           "verloren.";
  // Closing the question itself keeps the window open.
  dialogs_->ask(window_, text, "Erneut versuchen", "Trotzdem schließen", [this](int choice) {
    closing_ = false;
    if (choice == 0)
      destroyWindow();
    else if (choice == 1)
      onCloseRequest();
  });
}

void Shell::destroyWindow() {
  if (closeTimer_) g_source_remove(closeTimer_);
  closeTimer_ = 0;
  if (!window_) return;
  GtkWidget* w = GTK_WIDGET(window_);
  window_ = nullptr;
  gtk_widget_destroy(w);
}

gboolean Shell::onScriptDialog(WebKitScriptDialog* dialog) {
  std::string text = webkit_script_dialog_get_message(dialog);
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      // The page's call does not wait for the message to close.
      dialogs_->message(window_, context_.productName, text, "info", {});
      return TRUE;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
      webkit_script_dialog_ref(dialog);
      dialogs_->confirm(window_, text, [dialog](bool ok) {
        webkit_script_dialog_confirm_set_confirmed(dialog, ok);
        // Closed from the loop, also when the answer came before this handler returned.
        g_idle_add(
            [](gpointer d) -> gboolean {
              auto* sd = static_cast<WebKitScriptDialog*>(d);
              webkit_script_dialog_close(sd);
              webkit_script_dialog_unref(sd);
              return G_SOURCE_REMOVE;
            },
            dialog);
      });
      return TRUE;
    }
    default: return FALSE;
  }
}

}  // namespace zantor
