// The page's process extension: the byte channel of shell/byte_channel.h for the app's own page.
// The function goes only into the main frame of a page at the app's origin (named by the
// window in the initialization data) and checks that again at each call; what it carries is
// checked by the window as any bridge request (token, lengths, limits, commands). The same page
// gets a second function, which asks for one full collection of the engine's heap.
#include <dlfcn.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "bridge/command_message.h"
#include "shell/byte_channel.h"
#include "shell/sealed_memory.h"

namespace {

using namespace zantor;

WebKitWebExtension* extension = nullptr;
std::string appPrefix;  // "<origin>/"

bool isAppPage(const char* uri) {
  return uri && !appPrefix.empty() && std::strncmp(uri, appPrefix.c_str(), appPrefix.size()) == 0;
}

// The frame and document a page function was given to.
struct Binding {
  guint64 page;
  WebKitFrame* frame;
};

void dropBinding(gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  g_object_unref(binding->frame);
  delete binding;
}

// A call counts only from the page's main frame at the app's origin, on the document the
// function was made for (a function kept from an earlier document is refused).
WebKitWebPage* ownPage(Binding& binding) {
  WebKitWebPage* page = webkit_web_extension_get_page(extension, binding.page);
  if (!page || !webkit_frame_is_main_frame(binding.frame) || !isAppPage(webkit_frame_get_uri(binding.frame)) ||
      !isAppPage(webkit_web_page_get_uri(page)))
    return nullptr;
  // The function's own document (the context running it) is the frame's current one.
  JSCContext* now = webkit_frame_get_js_context(binding.frame);
  const bool same = now && now == jsc_context_get_current();
  if (now) g_object_unref(now);
  return same ? page : nullptr;
}

void callWith(JSCValue* function, JSCValue* first, JSCValue* second) {
  JSCValue* args[] = {first, second};
  JSCValue* result = jsc_value_function_callv(function, second ? 2 : 1, args);
  if (result) g_object_unref(result);
}

void rejectWith(JSCValue* reject, const std::string& text) {
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(reject), text.c_str());
  callWith(reject, value, nullptr);
  g_object_unref(value);
}

struct Pending {
  JSCValue* resolve;
  JSCValue* reject;
  ~Pending() {
    g_object_unref(resolve);
    g_object_unref(reject);
  }
};

// The window's answer: its bytes reach the page as an ArrayBuffer read straight from the file.
// (An ArrayBuffer over the mapped file itself is no option: memory from outside the engine's
// own heap cage ends the page's process.)
void onAnswer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  guint32 kind = byte_channel::failure;
  std::string text = "Befehl fehlgeschlagen: Das Fenster hat nicht geantwortet.";
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(byte_channel::kAnswerType))) {
    const char* said = nullptr;
    g_variant_get(parameters, "(u&s)", &kind, &said);
    text = said;
  }
  if (kind == byte_channel::text || kind == byte_channel::bytes) {
    GUnixFDList* list = webkit_user_message_get_fd_list(reply);
    const int fd = list && g_unix_fd_list_get_length(list) == 1 ? g_unix_fd_list_get(list, 0, nullptr) : -1;
    JSCContext* context = jsc_value_get_context(pending->resolve);
    std::size_t size = 0;
    JSCValue* array =
        fd >= 0 && check_sealed_memory(fd, std::numeric_limits<std::size_t>::max(), size) == SealedCheck::ok
            ? jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size)
            : nullptr;
    bool read = false;
    if (array && jsc_value_is_typed_array(array)) {
      gsize length = 0;
      auto* into = static_cast<std::uint8_t*>(jsc_value_typed_array_get_data(array, &length));
      read = length == size && read_sealed_memory(fd, {into, length});
    }
    if (fd >= 0) ::close(fd);
    if (read) {
      JSCValue* buffer = jsc_value_typed_array_get_buffer(array);
      JSCValue* kindValue = jsc_value_new_number(context, kind);
      callWith(pending->resolve, kindValue, buffer);
      g_object_unref(kindValue);
      g_object_unref(buffer);
    } else {
      rejectWith(pending->reject, "Befehl fehlgeschlagen: Die Antwort des Fensters ist nicht lesbar.");
    }
    if (array) g_object_unref(array);
  } else {
    rejectWith(pending->reject, text);
  }
  if (reply) g_object_unref(reply);
}

// __ZANTOR_BYTE_CHANNEL__(parts, resolve, reject)
void onCall(GPtrArray* args, gpointer data) {
  auto& binding = *static_cast<Binding*>(data);
  if (args->len < 3) return;
  auto* body = static_cast<JSCValue*>(args->pdata[0]);
  auto* resolve = static_cast<JSCValue*>(args->pdata[1]);
  auto* reject = static_cast<JSCValue*>(args->pdata[2]);
  if (!jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) return;
  WebKitWebPage* page = ownPage(binding);
  if (!page) return rejectWith(reject, foreignMessageRefusal());
  // The body's parts (each a Uint8Array) go one after another into the file.
  std::vector<std::span<const std::uint8_t>> parts;
  JSCValue* count = jsc_value_is_array(body) ? jsc_value_object_get_property(body, "length") : nullptr;
  const double n = count && jsc_value_is_number(count) ? jsc_value_to_double(count) : -1;
  if (count) g_object_unref(count);
  std::vector<JSCValue*> held;
  for (double i = 0; i < n && parts.size() == held.size(); ++i) {
    JSCValue* part = jsc_value_object_get_property_at_index(body, static_cast<guint>(i));
    held.push_back(part);
    if (!jsc_value_is_typed_array(part) || jsc_value_typed_array_get_type(part) != JSC_TYPED_ARRAY_UINT8) break;
    gsize length = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(part, &length));
    parts.emplace_back(bytes, length);
  }
  const bool readable = n >= 1 && parts.size() == static_cast<std::size_t>(n);
  // Reading a later part may run page code (a getter) that shrank or moved an earlier one: each
  // part is taken again now, when no page code runs until the file is written, and one that
  // changed refuses the call.
  bool changed = false;
  for (std::size_t i = 0; readable && i < parts.size(); ++i) {
    gsize length = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(held[i], &length));
    changed = changed || length != parts[i].size() || (length > 0 && bytes != parts[i].data());
    parts[i] = std::span<const std::uint8_t>(bytes, length);
  }
  int fd = readable && !changed ? sealed_memory_from(parts) : -1;
  const int error = errno;
  for (JSCValue* part : held) g_object_unref(part);
  if (!readable) return rejectWith(reject, "Befehl abgelehnt: Die Nachricht ist kein lesbarer Befehl.");
  if (changed) {
    return rejectWith(reject,
                      "Befehl abgelehnt: Ein Datenteil wurde während des Sendens verändert; bitte erneut versuchen.");
  }
  if (fd < 0 && error == EFAULT) {
    return rejectWith(reject,
                      "Befehl abgelehnt: Ein Datenteil war beim Senden nicht mehr lesbar; bitte erneut versuchen.");
  }
  if (fd < 0) return rejectWith(reject, "Befehl fehlgeschlagen: Für die Daten fehlt der Speicher.");
  GUnixFDList* list = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(byte_channel::kCall, g_variant_new_handle(0), list);
  g_object_unref(list);
  auto* pending = new Pending{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
  webkit_web_page_send_message_to_view(page, message, nullptr, onAnswer, pending);
}

// __ZANTOR_RELEASE_ENGINE_MEMORY__(): the engine keeps the capacity of its object heap until a
// full collection, which it does not start while the page is idle. The page asks for one when a
// long job has ended and the window is idle; it runs on the process's main loop after the call
// returned, never inside it, and at most one is pending. The engine has no public call for it:
// its debugging entry point is looked up at run time, and where it is missing nothing happens.
constexpr const char* kReleaseMemoryFunction = "__ZANTOR_RELEASE_ENGINE_MEMORY__";

using FullCollection = void (*)(JSContextRef);

FullCollection fullCollection() {
  static const FullCollection found = [] {
    void* symbol = dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging");
    if (!symbol) {
      if (void* library = dlopen("libjavascriptcoregtk-4.1.so.0", RTLD_LAZY | RTLD_NOLOAD)) {
        symbol = dlsym(library, "JSSynchronousGarbageCollectForDebugging");
        dlclose(library);  // still loaded by the engine itself
      }
    }
    return reinterpret_cast<FullCollection>(symbol);
  }();
  return found;
}

bool collectionPending = false;

// Runs on the main loop; the page may have gone or moved on to another document meanwhile,
// which changes nothing: the heap is the process's.
gboolean collectNow(gpointer data) {
  collectionPending = false;
  WebKitWebPage* page = webkit_web_extension_get_page(extension, *static_cast<guint64*>(data));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = page ? webkit_web_page_get_main_frame(page) : nullptr;
  JSGlobalContextRef context = frame ? webkit_frame_get_javascript_global_context(frame) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context) fullCollection()(context);
  return G_SOURCE_REMOVE;
}

void onReleaseMemory(GPtrArray*, gpointer data) {
  auto& binding = *static_cast<Binding*>(data);
  if (collectionPending || !fullCollection() || !ownPage(binding)) return;
  collectionPending = true;
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, collectNow, new guint64(binding.page),
                  [](gpointer id) { delete static_cast<guint64*>(id); });
}

// Neither writable nor configurable nor enumerable: the page cannot put another in its place.
void givePageFunction(JSCContext* context, WebKitWebPage* page, WebKitFrame* frame, const char* name,
                      GCallback callback) {
  auto* binding = new Binding{webkit_web_page_get_id(page), WEBKIT_FRAME(g_object_ref(frame))};
  JSCValue* function = jsc_value_new_function_variadic(context, name, callback, binding, dropBinding, G_TYPE_NONE);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, name, JSCValuePropertyFlags(0), function);
  g_object_unref(global);
  g_object_unref(function);
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame) || !isAppPage(webkit_frame_get_uri(frame))) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  givePageFunction(context, page, frame, byte_channel::kPageFunction, G_CALLBACK(onCall));
  givePageFunction(context, page, frame, kReleaseMemoryFunction, G_CALLBACK(onReleaseMemory));
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* ext,
                                                                               const GVariant* data) {
  auto* origin = const_cast<GVariant*>(data);
  if (!origin || !g_variant_is_of_type(origin, G_VARIANT_TYPE_STRING)) return;
  extension = ext;
  appPrefix = std::string(g_variant_get_string(origin, nullptr)) + "/";
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared),
                   nullptr);
}
