// The command bridge of the window: script messages, bridge requests and byte channel calls,
// each answered on the main thread.
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "bridge/command_message.h"
#include "shell/app_scheme.h"
#include "shell/byte_channel.h"
#include "shell/sealed_memory.h"
#include "shell/shell.h"

namespace zantor {
namespace {

// A bridge request's body (as readFramedCommandMessage reads it) or a channel call's is at
// most this long.
constexpr std::size_t kBridgeBodyLimit = std::size_t{512} << 20;
constexpr const char* kUnreadable = "Befehl abgelehnt: Die Nachricht konnte nicht gelesen werden.";

std::string bodyTooLarge() {
  return "Befehl abgelehnt: Die Daten sind größer als " + std::to_string(kBridgeBodyLimit >> 20) + " MB.";
}

// A reply text: "[1,json]" for a result, "[0,message]" for a failure.
std::string_view replyOpening(bool ok) { return ok ? "[1," : "[0,"; }
std::string replyText(bool ok, const std::string& json) { return std::string(replyOpening(ok)) + json + "]"; }

// Runs the task on the main thread: at once when called there, else from the main loop.
void onMainThread(std::function<void()> task) {
  if (g_main_context_is_owner(g_main_context_default())) {
    task();
    return;
  }
  auto* pending = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// Answers a script message on the main thread, from wherever the reply comes.
CommandReply scriptReply(WebKitScriptMessageReply* reply, JSCContext* js) {
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
  };
  auto pending =
      std::make_shared<Pending>(Pending{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(js))});
  auto deliver = [pending](std::string text) {
    onMainThread([pending, text = std::move(text)] {
      if (!pending->reply) return;
      JSCValue* value = jsc_value_new_string(pending->js, text.c_str());
      webkit_script_message_reply_return_value(pending->reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(pending->reply);
      g_object_unref(pending->js);
      pending->reply = nullptr;
    });
  };
  return CommandReply{[deliver](std::string json) { deliver(replyText(true, json)); },
                      [deliver](std::string message) { deliver(replyText(false, toJsonText(Json(message)))); },
                      [deliver](const Bytes& bytes) {
                        gchar* b64 = g_base64_encode(bytes.data(), bytes.size());
                        std::string text = std::string("[2,\"") + b64 + "\"]";
                        g_free(b64);
                        deliver(std::move(text));
                      }};
}

// Answers a bridge request on the main thread: the reply text as JSON, a byte result as it is.
CommandReply requestReply(WebKitURISchemeRequest* request) {
  auto pending = std::make_shared<WebKitURISchemeRequest*>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
  auto deliver = [pending](const char* type, std::vector<std::uint8_t> body) {
    onMainThread([pending, type, body = std::move(body)]() mutable {
      if (!*pending) return;
      finish(*pending, 200, type, std::move(body),
             {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});
      g_object_unref(*pending);
      *pending = nullptr;
    });
  };
  auto text = [deliver](const std::string& reply) {
    deliver("application/json", std::vector<std::uint8_t>(reply.begin(), reply.end()));
  };
  return CommandReply{[text](std::string json) { text(replyText(true, json)); },
                      [text](std::string message) { text(replyText(false, toJsonText(Json(message)))); },
                      [deliver](const Bytes& bytes) { deliver("application/octet-stream", bytes); }};
}

// Answers a call of the byte channel: the reply text or the byte result in a sealed memory file
// (written on the thread that answers), sent from the main thread.
CommandReply channelReply(WebKitUserMessage* message) {
  auto pending = std::make_shared<WebKitUserMessage*>(WEBKIT_USER_MESSAGE(g_object_ref(message)));
  auto deliver = [pending](byte_channel::Kind kind, const std::vector<std::span<const std::uint8_t>>& parts) {
    const int fd = sealed_memory_from(parts);
    onMainThread([pending, kind, fd] {
      if (!*pending) {
        if (fd >= 0) ::close(fd);
        return;
      }
      WebKitUserMessage* reply = nullptr;
      if (fd >= 0) {
        GUnixFDList* list = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
        reply = webkit_user_message_new_with_fd_list(byte_channel::kCall, g_variant_new("(us)", kind, ""), list);
        g_object_unref(list);
      } else {
        reply = webkit_user_message_new(
            byte_channel::kCall,
            g_variant_new("(us)", byte_channel::failure, "Befehl fehlgeschlagen: Für die Antwort fehlt der Speicher."));
      }
      webkit_user_message_send_reply(*pending, reply);
      g_object_unref(*pending);
      *pending = nullptr;
    });
  };
  // The reply text "[1,json]" / "[0,message]" written in parts (a long JSON result is not copied first).
  auto text = [deliver](bool ok, const std::string& json) {
    const auto part = [](std::string_view t) {
      return std::span(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
    };
    deliver(byte_channel::text, {part(replyOpening(ok)), part(json), part("]")});
  };
  return CommandReply{[text](std::string json) { text(true, json); },
                      [text](std::string message) { text(false, toJsonText(Json(message))); },
                      [deliver](const Bytes& bytes) { deliver(byte_channel::bytes, {bytes}); }};
}

// The body of a bridge request, read whole; nothing when it is larger than the limit.
std::optional<Bytes> requestBody(WebKitURISchemeRequest* request) {
  Bytes body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  bool fits = true;
  std::vector<std::uint8_t> chunk(1 << 20);
  for (;;) {
    const gssize n = g_input_stream_read(stream, chunk.data(), chunk.size(), nullptr, nullptr);
    if (n <= 0) break;
    if (body.size() + static_cast<std::size_t>(n) > kBridgeBodyLimit) {
      fits = false;
      break;
    }
    body.insert(body.end(), chunk.begin(), chunk.begin() + n);
  }
  g_object_unref(stream);
  if (!fits) return std::nullopt;
  return body;
}

}  // namespace

// Whatever a page or frame posts is answered; nothing it sends may end the process.
void Shell::onMessage(JSCValue* value, WebKitScriptMessageReply* reply) {
  CommandReply answer = scriptReply(reply, jsc_value_get_context(value));
  try {
    if (!jsc_value_is_string(value) || !showsAppPage()) {
      answer.reject(foreignMessageRefusal());
      return;
    }
    char* text = jsc_value_to_string(value);
    MessageReading reading = readCommandMessage(text ? std::string_view(text) : std::string_view(), token_);
    g_free(text);
    runCall(std::move(reading), answer);
  } catch (const std::exception& ex) {
    answer.reject(ex.what());
  } catch (...) {
    answer.reject(kUnreadable);
  }
}

// A command with its bytes as the body of a request (the page script's way for byte lists and
// byte results): only from this window's view while it shows the app's own page, only posted
// from the app's origin, and with the window's token like a script message.
void Shell::onBridgeRequest(WebKitURISchemeRequest* request) {
  CommandReply answer = requestReply(request);
  try {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    if (webkit_uri_scheme_request_get_web_view(request) != view_ || !showsAppPage() || !method ||
        std::strcmp(method, "POST") != 0 || (origin && std::strcmp(origin, kAppOrigin) != 0)) {
      answer.reject(foreignMessageRefusal());
      return;
    }
    std::optional<Bytes> body = requestBody(request);
    if (!body) {
      answer.reject(bodyTooLarge());
      return;
    }
    auto held = std::make_shared<const Bytes>(std::move(*body));
    runFramedCall(held, *held, answer);
  } catch (const std::exception& ex) {
    answer.reject(ex.what());
  } catch (...) {
    answer.reject(kUnreadable);
  }
}

// A call of the byte channel, from this view's page process: the body of a bridge request as a
// sealed memory file, read as a bridge request's body with the same checks and limit.
gboolean Shell::onChannelCall(WebKitUserMessage* message) {
  if (g_strcmp0(webkit_user_message_get_name(message), byte_channel::kCall) != 0) return FALSE;
  CommandReply answer = channelReply(message);
  try {
    if (!showsAppPage()) {
      answer.reject(foreignMessageRefusal());
      return TRUE;
    }
    GVariant* parameters = webkit_user_message_get_parameters(message);
    GUnixFDList* list = webkit_user_message_get_fd_list(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_HANDLE) || !list ||
        g_unix_fd_list_get_length(list) != 1 || g_variant_get_handle(parameters) != 0) {
      answer.reject(kUnreadable);
      return TRUE;
    }
    const int fd = g_unix_fd_list_get(list, 0, nullptr);
    SealedMapping body;
    const SealedCheck check = fd >= 0 ? body.map(fd, kBridgeBodyLimit) : SealedCheck::unsealed;
    if (fd >= 0) ::close(fd);
    if (check == SealedCheck::too_large)
      answer.reject(bodyTooLarge());
    else if (check != SealedCheck::ok)
      answer.reject(kUnreadable);
    else {
      auto held = std::make_shared<const SealedMapping>(std::move(body));
      runFramedCall(held, held->bytes(), answer);
    }
  } catch (const std::exception& ex) {
    answer.reject(ex.what());
  } catch (...) {
    answer.reject(kUnreadable);
  }
  return TRUE;
}

// A storage command's message is read on the storage thread, in the storage commands' order, so
// a save's long text is not parsed on the main thread; any other here.
void Shell::runFramedCall(std::shared_ptr<const void> keep, std::span<const std::uint8_t> body,
                          const CommandReply& answer) {
  const std::optional<std::string> name = framedCommandName(body);
  if (name && Dispatcher::runsOnStorage(*name)) {
    dispatcher_.dispatch_storage_message(
        *name, [keep, body, token = token_] { return readFramedCommandMessage(body, token); }, answer);
    return;
  }
  runCall(readFramedCommandMessage(body, token_), answer);
}

void Shell::runCall(MessageReading reading, const CommandReply& answer) {
  if (!reading.call) {
    answer.reject(reading.refusal);
    return;
  }
  const std::string& name = reading.call->name;
  Json& args = reading.call->args;
  if (name.rfind("plugin:", 0) == 0) {
    if (!context_.acl.allows(name, context_.window.label, true)) {
      answer.reject(aclRefusal(name));
      return;
    }
    runPluginCommand(*this, name, args, answer);
    return;
  }
  if (!dispatcher_.dispatch_command(name, std::move(args), answer)) answer.reject("Command " + name + " not found");
}

}  // namespace zantor
