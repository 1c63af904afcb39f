// The host as a test tool: the real window over the embedded front end, with dialogs and the
// open tool answered by the tool itself. It runs one page script after the first load and
// prints its result:
//   zantor_test_host [--script FILE] [--confirm yes|no] [--pick PATH] [--linger-ms N]
//                    [--timeout-ms N] [--broken-context] [--console] [--gtk-dialogs DIR]
//                    [--kill-page-process] [--await-events N] [--log-loads] [--no-byte-channel]
//                    [--screenshot PREFIX] [--page-file NAME=FILE]...
// With --await-events the window closes only after N events were printed (or at the time-out),
// for work the page starts but the host finishes on its own (links opened outside, dialogs).
// With --gtk-dialogs the shipped GTK dialogs are shown and the tool answers them as a user
// would: messages with OK, questions by --confirm, print dialogs by printing to DIR/print-N.pdf
// (a print dialog without a printer chosen is cancelled).
// With --kill-page-process the page's process is killed after the script and the tool waits
// for the page to load again ("EVENT reloaded <address>").
// The page may ask for a real mouse click (a user gesture) at a point of the view:
//   webkit.messageHandlers.testHost.postMessage(JSON.stringify({ click: [x, y] }))
// or real key presses (each character pressed and released) into the focused element:
//   webkit.messageHandlers.testHost.postMessage(JSON.stringify({ keys: "12,5" }))
// or an output line while the script runs, for a reader outside the window ("EVENT <what> <text>"):
//   webkit.messageHandlers.testHost.postMessage(JSON.stringify({ event: ["figures", "{...}"] }))
// With --log-loads each page the window commits to and each failed load is reported
// ("EVENT load <address>", "EVENT load-failed <address>").
// With --no-byte-channel the page process extension is not loaded (byte commands go as requests).
// With --page-file the file is served beside the embedded front end as zantor://localhost/.test/NAME,
// with its headers: a frame's probe script the page's policy lets run (inline scripts it refuses).
// Output lines: "RESULT <json>", "ERROR <text>", "EVENT <what> <text>" (also "EVENT second-start -"
// when a second start on the same data folder brought this window to the front).
#include <brotli/encode.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <signal.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "test_host.h"

namespace {

using namespace zantor;

struct Settings {
  std::string script;
  bool confirm = true;
  std::string pick;
  int lingerMs = 0;
  int timeoutMs = 60000;
  bool brokenContext = false;
  bool console = false;
  std::string gtkDialogs;  // folder for the printed files; empty: scripted dialogs
  bool killPage = false;
  int awaitEvents = 0;
  bool logLoads = false;
  bool byteChannel = true;
  std::string screenshot;  // path prefix: the screen when the script answers, and each dialog
  std::vector<std::pair<std::string, std::string>> pageFiles;  // name, text
};
Settings settings;
int exitCode = 0;
GtkWindow* mainWindow = nullptr;

int eventCount = 0;
bool finishPending = false;
void closeAfterLinger();

void event(const std::string& what, const std::string& text) {
  std::cout << "EVENT " << what << " " << text << std::endl;
  ++eventCount;
  if (finishPending && eventCount >= settings.awaitEvents) {
    finishPending = false;
    closeAfterLinger();
  }
}

class ScriptedDialogs : public Dialogs {
 public:
  void message(GtkWindow*, const std::string& title, const std::string& text, const std::string&,
               std::function<void()> done) override {
    event("message", title + ": " + text);
    if (done) done();
  }
  void confirm(GtkWindow*, const std::string& text, std::function<void(bool)> answer) override {
    event("confirm", text);
    answer(settings.confirm);
  }
  // The first question by --confirm, every later one with the second button, so a retry that
  // fails again ends.
  void ask(GtkWindow*, const std::string& text, const std::string& first, const std::string& second,
           std::function<void(int)> answer) override {
    event("ask", text + " [" + first + " | " + second + "]");
    answer(asked++ == 0 && settings.confirm ? 1 : 0);
  }
  int asked = 0;
  void pick(GtkWindow*, const PickOptions& o,
            std::function<void(std::optional<std::vector<std::string>>)> done) override {
    event("pick", o.directory ? "directory" : "file");
    if (settings.pick.empty())
      done(std::nullopt);
    else
      done(std::vector<std::string>{settings.pick});
  }
  void print(GtkWindow*, WebKitWebView*) override { event("print", "-"); }
  bool printPage(GtkWindow*, WebKitPrintOperation*) override {
    event("print", "page");
    return true;
  }
};

// The whole screen as PNG, to "<--screenshot>-<name>.png".
int dialogShots = 0;
int gtkAsked = 0;
void screenshot(const std::string& name) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (!shot) return event("screenshot-failed", name);
  const std::string file = settings.screenshot + "-" + name + ".png";
  if (gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr)) event("screenshot", file);
  g_object_unref(shot);
}

// Answers the GTK dialogs on screen, one look every 100 ms.
int printCount = 0;
gboolean answerGtkDialogs(gpointer) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next) {
    if (!GTK_IS_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
    GtkDialog* dialog = GTK_DIALOG(l->data);
    GObject* object = G_OBJECT(dialog);
    if (GTK_IS_MESSAGE_DIALOG(dialog)) {
      if (g_object_get_data(object, "answered")) continue;
      // With --screenshot the dialog is drawn first and taken with the screen.
      if (!settings.screenshot.empty() && !g_object_get_data(object, "seen")) {
        g_object_set_data(object, "seen", GINT_TO_POINTER(1));
        continue;
      }
      if (!settings.screenshot.empty()) screenshot("dialog-" + std::to_string(++dialogShots));
      g_object_set_data(object, "answered", GINT_TO_POINTER(1));
      gchar* text = nullptr;
      g_object_get(object, "text", &text, nullptr);
      bool question = gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_CANCEL) != nullptr;
      bool choice = gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_CLOSE) != nullptr;
      event(question || choice ? "gtk-confirm" : "gtk-message", text ? text : "");
      g_free(text);
      if (choice)
        gtk_dialog_response(dialog, settings.confirm && gtkAsked++ == 0 ? GTK_RESPONSE_OK : GTK_RESPONSE_CLOSE);
      else
        gtk_dialog_response(dialog, question && !settings.confirm ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
    } else if (std::string(G_OBJECT_TYPE_NAME(object)) == "GtkPrintUnixDialog") {
      GtkWidget* print = gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_OK);
      int looks = GPOINTER_TO_INT(g_object_get_data(object, "looks")) + 1;
      g_object_set_data(object, "looks", GINT_TO_POINTER(looks));
      if (print && gtk_widget_is_sensitive(print)) {
        event("gtk-print", "printed");
        gtk_dialog_response(dialog, GTK_RESPONSE_OK);
      } else if (looks >= 30) {
        event("gtk-print", "cancelled");
        gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
      }
    }
  }
  g_list_free(windows);
  return G_SOURCE_CONTINUE;
}

// Each character of the text pressed and released on the keyboard, as the display server's
// events would come to the window.
void pressKeys(GtkWidget* view, const std::string& text) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(view);
  GdkWindow* window = gtk_widget_get_window(toplevel);
  GdkDisplay* display = gdk_window_get_display(window);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  GdkKeymap* keymap = gdk_keymap_get_for_display(display);
  if (!gtk_widget_has_focus(view)) gtk_widget_grab_focus(view);
  for (const gchar* c = text.c_str(); *c; c = g_utf8_next_char(c)) {
    guint keyval = gdk_unicode_to_keyval(g_utf8_get_char(c));
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // A character the keyboard map lacks (an umlaut on a US map) goes as its key value alone.
    GdkKeymapKey key{0, 0, 0};
    if (gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &count) && count > 0) key = keys[0];
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* e = gdk_event_new(type);
      e->key.window = GDK_WINDOW(g_object_ref(window));
      e->key.send_event = FALSE;
      e->key.time = GDK_CURRENT_TIME;
      e->key.keyval = keyval;
      e->key.hardware_keycode = static_cast<guint16>(key.keycode);
      e->key.group = static_cast<guint8>(key.group);
      e->key.state = key.level == 1 ? GDK_SHIFT_MASK : 0;
      e->key.length = static_cast<gint>(g_utf8_next_char(c) - c);
      e->key.string = g_strndup(c, static_cast<gsize>(e->key.length));
      gdk_event_set_device(e, keyboard);
      gtk_main_do_event(e);
      gdk_event_free(e);
    }
    g_free(keys);
  }
}

// A primary-button click handed to the view as the display server's events would be, so the
// page sees a user gesture; or key presses.
void onTestHostMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  nlohmann::json message = nlohmann::json::parse(text ? text : "", nullptr, false);
  g_free(text);
  if (message.is_object() && message["keys"].is_string())
    return pressKeys(GTK_WIDGET(data), message["keys"].get<std::string>());
  if (message.is_object() && message["event"].is_array() && message["event"].size() == 2 &&
      message["event"][0].is_string() && message["event"][1].is_string())
    return event(message["event"][0].get<std::string>(), message["event"][1].get<std::string>());
  if (!message.is_object() || !message["click"].is_array() || message["click"].size() != 2) return;
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(data));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* e = gdk_event_new(type);
    e->button.window = GDK_WINDOW(g_object_ref(window));
    e->button.time = GDK_CURRENT_TIME;
    e->button.x = e->button.x_root = message["click"][0].get<double>();
    e->button.y = e->button.y_root = message["click"][1].get<double>();
    e->button.button = 1;
    e->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    gdk_event_set_device(e, pointer);
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
}

// The page's own prints go to the next file in the print folder.
gboolean presetPrintToFile(WebKitWebView*, WebKitPrintOperation* operation, gpointer) {
  GtkPrintSettings* print = gtk_print_settings_new();
  gtk_print_settings_set_printer(print, "Print to File");
  std::string file = settings.gtkDialogs + "/print-" + std::to_string(++printCount) + ".pdf";
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  gtk_print_settings_set(print, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  gtk_print_settings_set(print, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  g_free(uri);
  webkit_print_operation_set_print_settings(operation, print);
  g_object_unref(print);
  return FALSE;
}

class RecordingOpener : public SystemOpener {
 public:
  ToolRun open(const std::string& target) override {
    event("open", target);
    return {true, 0, {}};
  }
  ToolRun reveal(const std::string& path) override {
    event("reveal", path);
    return {true, 0, {}};
  }
};

class BrokenFolders : public PlatformFolders {
 public:
  std::filesystem::path userDataDir() const override { throw std::runtime_error("Datenordner nicht lesbar"); }
  std::filesystem::path appDataDir() const override { return userDataDir(); }
  std::filesystem::path downloadsDir() const override { return userDataDir(); }
  std::filesystem::path homeDir() const override { return userDataDir(); }
};

// Closes the window the way the user does, so the page's last save runs.
void finish(int code) {
  exitCode = code;
  if (eventCount < settings.awaitEvents) {
    finishPending = true;
    return;
  }
  closeAfterLinger();
}

void closeAfterLinger() {
  g_timeout_add(
      static_cast<guint>(settings.lingerMs),
      [](gpointer) -> gboolean {
        gtk_window_close(mainWindow);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

// Kills this tool's page processes as a crash would, then finishes once the page is back.
void killPageProcess(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
                     if (e != WEBKIT_LOAD_FINISHED) return;
                     event("reloaded", webkit_web_view_get_uri(v));
                     finish(0);
                   }),
                   nullptr);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream stat(entry.path() / "stat"), command(entry.path() / "cmdline");
    std::string line, program;
    if (!std::getline(stat, line) || !std::getline(command, program, '\0')) continue;
    if (program.find("WebKitWebProcess") == std::string::npos) continue;
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent == getpid()) kill(std::stoi(entry.path().filename().string()), SIGKILL);
  }
}

// The embedded front end and the --page-file files under "/.test/", Brotli-compressed as the
// table holds its files.
const EmbeddedTable* withPageFiles() {
  static std::deque<std::string> keys;
  static std::deque<std::vector<std::uint8_t>> bodies;
  std::vector<EmbeddedEntry> entries = webAssets().entries();
  for (const auto& [name, text] : settings.pageFiles) {
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
    std::vector<std::uint8_t>& body = bodies.emplace_back(size);
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                               reinterpret_cast<const std::uint8_t*>(text.data()), &size, body.data()))
      throw std::runtime_error("page file not compressed: " + name);
    entries.push_back({keys.emplace_back("/.test/" + name), body.data(), size, text.size()});
  }
  static const EmbeddedTable table(std::move(entries));
  return &table;
}

void runScript(GtkWindow* window, WebKitWebView* view) {
  mainWindow = window;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  g_signal_connect(content, "script-message-received::testHost", G_CALLBACK(onTestHostMessage), view);
  webkit_user_content_manager_register_script_message_handler(content, "testHost");
  if (!settings.gtkDialogs.empty()) {
    g_signal_connect(view, "print", G_CALLBACK(presetPrintToFile), nullptr);
    g_timeout_add(100, answerGtkDialogs, nullptr);
  }
  if (settings.logLoads) {
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
                       if (e == WEBKIT_LOAD_COMMITTED) event("load", webkit_web_view_get_uri(v));
                     }),
                     nullptr);
    g_signal_connect(view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer) -> gboolean {
                       event("load-failed", uri ? uri : "");
                       return FALSE;
                     }),
                     nullptr);
  }
  if (settings.console) {
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view), TRUE);
  }
  if (settings.script.empty()) {
    std::cout << "RESULT null" << std::endl;
    return finish(0);
  }
  webkit_web_view_call_async_javascript_function(
      view, settings.script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          std::cout << "ERROR " << error->message << std::endl;
          g_error_free(error);
          return finish(1);
        }
        char* json = jsc_value_to_json(value, 0);
        std::cout << "RESULT " << (json ? json : "undefined") << std::endl;
        g_free(json);
        g_object_unref(value);
        if (!settings.screenshot.empty()) screenshot("page");
        if (settings.killPage)
          killPageProcess(WEBKIT_WEB_VIEW(source));
        else
          finish(0);
      },
      nullptr);
}

}  // namespace

int zantor::runTestHost(int argc, char** argv, HostOptions options) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--script") {
      std::ifstream in(next());
      std::stringstream ss;
      ss << in.rdbuf();
      settings.script = ss.str();
    } else if (a == "--confirm")
      settings.confirm = next() == "yes";
    else if (a == "--pick")
      settings.pick = next();
    else if (a == "--linger-ms")
      settings.lingerMs = std::stoi(next());
    else if (a == "--timeout-ms")
      settings.timeoutMs = std::stoi(next());
    else if (a == "--broken-context")
      settings.brokenContext = true;
    else if (a == "--console")
      settings.console = true;
    else if (a == "--gtk-dialogs")
      settings.gtkDialogs = next();
    else if (a == "--screenshot")
      settings.screenshot = next();
    else if (a == "--kill-page-process")
      settings.killPage = true;
    else if (a == "--await-events")
      settings.awaitEvents = std::stoi(next());
    else if (a == "--log-loads")
      settings.logLoads = true;
    else if (a == "--no-byte-channel")
      settings.byteChannel = false;
    else if (a == "--page-file") {
      const std::string spec = next();
      const auto equals = spec.find('=');
      std::ifstream in(spec.substr(equals + 1));
      std::stringstream text;
      text << in.rdbuf();
      settings.pageFiles.emplace_back(spec.substr(0, equals), text.str());
    }
  }
  if (!settings.pageFiles.empty()) options.assets = withPageFiles();
  options.platform.folders = settings.brokenContext ? std::make_shared<BrokenFolders>() : makeXdgFolders();
  options.platform.opener = std::make_shared<RecordingOpener>();
  if (!settings.gtkDialogs.empty())
    options.dialogs = makeGtkDialogs();
  else
    options.dialogs = std::make_shared<ScriptedDialogs>();
  options.onFirstLoad = runScript;
  options.byteChannel = settings.byteChannel;
  // The page sees window.__ZANTOR_TEST_SECOND_START__ once a second start was turned away.
  options.onSecondStart = [](GtkWindow*, WebKitWebView* view) {
    event("second-start", "-");
    webkit_web_view_evaluate_javascript(view, "window.__ZANTOR_TEST_SECOND_START__ = true;", -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  };
  g_timeout_add(
      static_cast<guint>(settings.timeoutMs),
      [](gpointer) -> gboolean {
        std::cout << "ERROR timeout" << std::endl;
        std::exit(2);
      },
      nullptr);
  int rc = runHost(std::move(options));
  return rc != 0 ? rc : exitCode;
}
