// The shell's own commands that the page uses: dialogs, print, opener, paths, file writes
// and window queries. Each runs only after the capability check passed.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <system_error>

#include "bridge/arguments.h"
#include "shell/shell.h"
#include "storage/disk_io.h"

namespace zantor {
namespace fs = std::filesystem;
namespace {

using Handler = void (*)(Shell&, const std::string&, const Arguments&, const Json&, const CommandReply&);

void resolveJson(const CommandReply& reply, const Json& value) { reply.resolve(toJsonText(value)); }

// Lenient on purpose of the optional switches: a missing key, arguments that are no object and a
// value of another type, such as the text "true", all read as false instead of failing the
// command.
bool flag(const Json& args, const char* key) {
  auto it = args.is_object() ? args.find(key) : args.end();
  return args.is_object() && it != args.end() && it->is_boolean() && it->get<bool>();
}
// Missing and wrongly typed values give an empty text, so callers cannot tell them from an empty
// one and treat all three as "not given".
std::string optionalString(const Json& args, const char* key) {
  if (!args.is_object()) return {};
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Every plugin:fs command gets its path here, before it touches the disk. The text is checked as
// the page sent it, without being made absolute or normalised first. A refusal is thrown rather
// than sent through reply, so the handler ends at this call.
fs::path checkedFsPath(Shell& shell, const Arguments& a) {
  std::string path = a.text("path");
  if (!shell.context().fsScope.allows(path)) throw std::runtime_error("forbidden path: " + path);
  return path;
}

// Replaces the file whole: a link at the name is replaced, never written through.
void writeBytes(const fs::path& path, const char* data, std::size_t size) {
  // Puts the path and the system's error text into the message. std::strerror reads the code as an
  // errno value, so replace_file_atomically has to report its failures that way.
  try {
    replace_file_atomically(path, std::string_view(data, size));
  } catch (const std::system_error& e) {
    throw std::runtime_error("failed to write file " + path.string() + ": " + std::strerror(e.code().value()));
  }
}

// Sends exactly one reply. A tool that never started is looked at first, as its message comes from
// run.error; a started one counts as failed on any exit status but 0, for example "failed to open
// x: exit status 4".
void openerResult(const CommandReply& reply, const ToolRun& run, const std::string& what) {
  if (!run.started) return reply.reject("failed to open " + what + ": " + run.error);
  if (run.exitStatus != 0)
    return reply.reject("failed to open " + what + ": exit status " + std::to_string(run.exitStatus));
  resolveJson(reply, nullptr);
}

std::string pathKey(const fs::path& p) { return p.string(); }

// Maps the full command key to its handler. The table is built on the first call and then kept.
// The lambdas must capture nothing, or they would not convert to the Handler function pointer;
// their state comes through the parameters. A new command needs just an entry here, and each path
// through it should end in one reply or an exception.
const std::map<std::string, Handler>& handlers() {
  static const std::map<std::string, Handler> table = {
      {"plugin:dialog|open",
       [](Shell& s, const std::string&, const Arguments&, const Json& args, const CommandReply& reply) {
         PickOptions o;
         o.directory = flag(args, "directory");
         o.multiple = flag(args, "multiple");
         o.title = optionalString(args, "title");
         o.defaultPath = optionalString(args, "defaultPath");
         // Copied out because the callback can run after this handler has returned, when o no
         // longer exists; reply is captured by value for the same reason.
         bool multiple = o.multiple;
         s.dialogs().pick(s.window(), o, [reply, multiple](std::optional<std::vector<std::string>> picked) {
           // The answer has three shapes: null when cancelled or nothing was chosen, a list
           // whenever multiple was asked for, even with a single file, and otherwise one bare
           // path.
           if (!picked || picked->empty()) return resolveJson(reply, nullptr);
           if (multiple) return resolveJson(reply, Json(*picked));
           resolveJson(reply, Json(picked->front()));
         });
       }},
      {"plugin:dialog|message",
       [](Shell& s, const std::string&, const Arguments& a, const Json& args, const CommandReply& reply) {
         std::string text = a.text("message");
         std::string title = optionalString(args, "title");
         // The page's promise stays pending until the user closes the message, since the reply is
         // sent from the callback.
         s.dialogs().message(s.window(), title.empty() ? s.context().productName : title, text,
                             optionalString(args, "kind"), [reply] { resolveJson(reply, nullptr); });
       }},
      {"plugin:webview|print",
       [](Shell& s, const std::string&, const Arguments&, const Json&, const CommandReply& reply) {
         s.dialogs().print(s.window(), s.view());
         resolveJson(reply, nullptr);
       }},
      {"plugin:opener|open_url",
       [](Shell& s, const std::string&, const Arguments& a, const Json&, const CommandReply& reply) {
         std::string url = a.text("url");
         bool allowed = false;
         // One matching pattern is enough, but a mail link that mailLinkAttachesFiles reports is
         // refused even then.
         for (const auto& pattern : s.context().openerUrlScope)
           if (matchUrlPattern(pattern, url)) allowed = true;
         if (!allowed || mailLinkAttachesFiles(url)) return reply.reject("Not allowed to open url " + url);
         openerResult(reply, s.platform().opener->open(url), url);
       }},
      {"plugin:opener|open_path",
       [](Shell& s, const std::string&, const Arguments& a, const Json&, const CommandReply& reply) {
         std::string path = a.text("path");
         std::error_code ec;
         // Uses the error_code form of exists, so a path that cannot be looked up counts as
         // missing instead of throwing. A relative path is refused because its meaning would
         // depend on the process's working directory.
         if (!fs::path(path).is_absolute() || !fs::exists(path, ec) || launchesProgram(path))
           return reply.reject("Not allowed to open path " + path);
         openerResult(reply, s.platform().opener->open(path), path);
       }},
      {"plugin:opener|reveal_item_in_dir",
       [](Shell& s, const std::string&, const Arguments& a, const Json&, const CommandReply& reply) {
         std::string path = a.text("path");
         std::error_code ec;
         if (!fs::path(path).is_absolute() || !fs::exists(path, ec))
           return reply.reject("path does not exist: " + path);
         openerResult(reply, s.platform().opener->reveal(path), path);
       }},
      {"plugin:path|resolve_directory",
       [](Shell& s, const std::string&, const Arguments& a, const Json&, const CommandReply& reply) {
         std::string dir = a.text("directory");
         const auto& f = *s.platform().folders;
         // The names are matched exactly, capitals included; any other name is rejected with its
         // text.
         if (dir == "Download") return resolveJson(reply, pathKey(f.downloadsDir()));
         if (dir == "AppData") return resolveJson(reply, pathKey(f.appDataDir()));
         if (dir == "Data") return resolveJson(reply, pathKey(f.userDataDir()));
         if (dir == "Home") return resolveJson(reply, pathKey(f.homeDir()));
         reply.reject("unknown directory " + dir);
       }},
      {"plugin:path|join",
       [](Shell&, const std::string&, const Arguments& a, const Json& args, const CommandReply& reply) {
         const Json& parts = a.required("paths");
         if (!parts.is_array()) a.fail("paths", invalidType(parts, "a sequence"));
         fs::path joined;
         for (const auto& p : parts) {
           if (!p.is_string()) a.fail("paths", invalidType(p, "a string"));
           // The /= of a path adds a separator where needed, but an absolute part replaces all
           // before it: "/a" and "b" give "/a/b", while "/a" and "/b" give "/b". An empty list
           // gives an empty text.
           joined /= p.get<std::string>();
         }
         (void)args;
         resolveJson(reply, joined.string());
       }},
      {"plugin:path|basename",
       [](Shell&, const std::string&, const Arguments& a, const Json&, const CommandReply& reply) {
         // A path ending in a slash has no file name, so "/a/b/" gives an empty text.
         resolveJson(reply, fs::path(a.text("path")).filename().string());
       }},
      {"plugin:path|dirname",
       [](Shell&, const std::string&, const Arguments& a, const Json&, const CommandReply& reply) {
         // A trailing slash counts as an empty last part: "/a/b/" gives "/a/b", and a bare name
         // gives an empty text.
         resolveJson(reply, fs::path(a.text("path")).parent_path().string());
       }},
      {"plugin:path|extname",
       [](Shell&, const std::string&, const Arguments& a, const Json&, const CommandReply& reply) {
         std::string ext = fs::path(a.text("path")).extension().string();
         // Drops the leading dot: "a.tar.gz" gives "gz". The empty case is split off because
         // substr(1) throws on an empty text. A name like ".profile" has no extension.
         resolveJson(reply, ext.empty() ? ext : ext.substr(1));
       }},
      {"plugin:path|normalize",
       [](Shell&, const std::string&, const Arguments& a, const Json&, const CommandReply& reply) {
         // Works on the text alone: "/a/b/../c" becomes "/a/c" whether or not these exist, and
         // links are not followed.
         resolveJson(reply, fs::path(a.text("path")).lexically_normal().string());
       }},
      {"plugin:path|is_absolute",
       [](Shell&, const std::string&, const Arguments& a, const Json&, const CommandReply& reply) {
         resolveJson(reply, fs::path(a.text("path")).is_absolute());
       }},
      {"plugin:fs|write_file",
       [](Shell& s, const std::string&, const Arguments& a, const Json&, const CommandReply& reply) {
         fs::path path = checkedFsPath(s, a);
         Bytes data = a.bytes("data");
         writeBytes(path, reinterpret_cast<const char*>(data.data()), data.size());
         resolveJson(reply, nullptr);
       }},
      {"plugin:fs|write_text_file",
       [](Shell& s, const std::string&, const Arguments& a, const Json&, const CommandReply& reply) {
         fs::path path = checkedFsPath(s, a);
         std::string contents = a.text("contents");
         writeBytes(path, contents.data(), contents.size());
         resolveJson(reply, nullptr);
       }},
      {"plugin:fs|exists",
       [](Shell& s, const std::string&, const Arguments& a, const Json&, const CommandReply& reply) {
         fs::path path = checkedFsPath(s, a);
         std::error_code ec;
         // A lookup that fails, for instance for lack of rights, is answered as false.
         resolveJson(reply, fs::exists(path, ec));
       }},
      {"plugin:fs|mkdir",
       [](Shell& s, const std::string&, const Arguments& a, const Json& args, const CommandReply& reply) {
         fs::path path = checkedFsPath(s, a);
         std::error_code ec;
         // A directory that already exists is no error in either form. Without "recursive" the
         // parent has to exist.
         if (flag(args, "recursive"))
           fs::create_directories(path, ec);
         else
           fs::create_directory(path, ec);
         if (ec) return reply.reject("failed to create directory " + path.string() + ": " + ec.message());
         resolveJson(reply, nullptr);
       }},
      {"plugin:app|name", [](Shell& s, const std::string&, const Arguments&, const Json&,
                             const CommandReply& reply) { resolveJson(reply, s.context().productName); }},
      {"plugin:app|version", [](Shell& s, const std::string&, const Arguments&, const Json&,
                                const CommandReply& reply) { resolveJson(reply, s.context().versionText); }},
      {"plugin:app|identifier", [](Shell& s, const std::string&, const Arguments&, const Json&,
                                   const CommandReply& reply) { resolveJson(reply, s.context().identifier); }},
  };
  return table;
}

// Window queries: read-only, except the maximize toggle.
bool windowQuery(Shell& s, const std::string& cmd, const CommandReply& reply) {
  // Answers from the live GTK window, with cmd being the part after "plugin:window|". The return
  // value tells whether the command was known: true means one reply has been sent, false that none
  // has and the caller must answer.
  GtkWindow* w = s.window();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  // There is no GdkWindow until the widget is realized; the state then reads as 0, so minimized
  // and fullscreen answer false and the outer size stays 0 by 0.
  GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
  if (cmd == "inner_size" || cmd == "outer_size") {
    int width = 0, height = 0;
    if (cmd == "inner_size") {
      // The inner size is that of the web view, not of the GTK window around it.
      width = gtk_widget_get_allocated_width(GTK_WIDGET(s.view()));
      height = gtk_widget_get_allocated_height(GTK_WIDGET(s.view()));
    } else if (gdk) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      width = frame.width, height = frame.height;
    }
    // GTK measures in logical units, so sizes and positions are multiplied by the scale factor to
    // give device pixels: 800 by 600 at scale 2 is answered as 1600 by 1200.
    resolveJson(reply, Json{{"width", width * scale}, {"height", height * scale}});
  } else if (cmd == "inner_position" || cmd == "outer_position") {
    int x = 0, y = 0;
    // Both position queries give the same value, the one GTK keeps for the window.
    gtk_window_get_position(w, &x, &y);
    resolveJson(reply, Json{{"x", x * scale}, {"y", y * scale}});
  } else if (cmd == "scale_factor") {
    resolveJson(reply, scale);
  } else if (cmd == "title") {
    // GTK returns null for a window without a title, which is answered as an empty text.
    resolveJson(reply, gtk_window_get_title(w) ? gtk_window_get_title(w) : "");
  } else if (cmd == "is_maximized") {
    resolveJson(reply, gtk_window_is_maximized(w) == TRUE);
  } else if (cmd == "is_minimized") {
    resolveJson(reply, (state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  } else if (cmd == "is_fullscreen") {
    resolveJson(reply, (state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  } else if (cmd == "is_focused") {
    resolveJson(reply, gtk_window_is_active(w) == TRUE);
  } else if (cmd == "is_visible") {
    resolveJson(reply, gtk_widget_get_visible(GTK_WIDGET(w)) == TRUE);
  } else if (cmd == "is_resizable" || cmd == "is_maximizable") {
    resolveJson(reply, gtk_window_get_resizable(w) == TRUE);
  } else if (cmd == "is_decorated") {
    resolveJson(reply, gtk_window_get_decorated(w) == TRUE);
  } else if (cmd == "is_minimizable" || cmd == "is_closable" || cmd == "is_enabled") {
    // Fixed answers that do not consult the window.
    resolveJson(reply, true);
  } else if (cmd == "is_always_on_top") {
    resolveJson(reply, false);
  } else if (cmd == "internal_toggle_maximize") {
    // GTK only asks the window manager for the change, so the reply can reach the page before
    // is_maximized shows the new state.
    if (gtk_window_is_maximized(w))
      gtk_window_unmaximize(w);
    else
      gtk_window_maximize(w);
    resolveJson(reply, nullptr);
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Looks in the table first and treats what is left as a window query if it has the prefix. The
// Arguments object lives just for this call, so a handler that answers later must copy its values.
// Exceptions from handlers pass through to the caller.
void runPluginCommand(Shell& shell, const std::string& key, const Json& args, const CommandReply& reply) {
  Arguments a(key, args);
  auto it = handlers().find(key);
  if (it != handlers().end()) return it->second(shell, key, a, args, reply);
  const std::string windowPrefix = "plugin:window|";
  // rfind with start 0 tests for the prefix. An unknown window command falls through to the same
  // rejection as any other unknown key.
  if (key.rfind(windowPrefix, 0) == 0 && windowQuery(shell, key.substr(windowPrefix.size()), reply)) return;
  reply.reject("Command " + key + " not found");
}

}  // namespace zantor
