#include "bridge/command_table.h"

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "bridge/dispatcher.h"

namespace zantor {
namespace {

// One argument of the type the handler takes, read under its key.
template <typename T>
struct Read;
template <>
struct Read<std::string> {
  static std::string from(const Arguments& a, const char* key) { return a.text(key); }
};
template <>
struct Read<OptText> {
  static OptText from(const Arguments& a, const char* key) { return a.optionalText(key); }
};
template <>
struct Read<Bytes> {
  static Bytes from(const Arguments& a, const char* key) { return a.bytes(key); }
};
template <>
struct Read<TextMap> {
  static TextMap from(const Arguments& a, const char* key) { return a.textMap(key); }
};
template <>
struct Read<OptContext> {
  static OptContext from(const Arguments& a, const char* key) { return a.optionalContext(key); }
};
template <>
struct Read<OptTextList> {
  static OptTextList from(const Arguments& a, const char* key) { return a.optionalTextList(key); }
};
// A JSON object the handler's module reads itself; not copied.
template <>
struct Read<Json> {
  static const Json& from(const Arguments& a, const char* key) {
    const Json& value = a.required(key);
    if (!value.is_object()) a.fail(key, invalidType(value, "a map"));
    return value;
  }
};

template <typename A>
using Held = decltype(Read<std::remove_cvref_t<A>>::from(std::declval<const Arguments&>(), nullptr));

CommandAnswer answerOf(const Json& result) { return toJsonText(result); }
CommandAnswer answerOf(Bytes result) { return result; }

// Reads the arguments under their keys, in their order (the first one missing or wrong is
// named), and calls the handler with them.
template <typename R, typename... A, std::size_t... I>
CommandAnswer callWith(const std::function<R(const Platform&, A...)>& handler, const CommandCall& call,
                       const std::vector<const char*>& keys, std::index_sequence<I...>) {
  // A braced list is evaluated from left to right.
  std::tuple<Held<A>...> values{Read<std::remove_cvref_t<A>>::from(call.args, keys[I])...};
  return answerOf(std::apply([&](auto&&... v) { return handler(call.platform, v...); }, values));
}
template <typename R, typename... A, std::size_t... I>
CommandAnswer callWith(const std::function<R(A...)>& handler, const CommandCall& call,
                       const std::vector<const char*>& keys, std::index_sequence<I...>) {
  std::tuple<Held<A>...> values{Read<std::remove_cvref_t<A>>::from(call.args, keys[I])...};
  return answerOf(std::apply([&](auto&&... v) { return handler(v...); }, values));
}

template <typename F>
struct Signature;
template <typename R, typename... A>
struct Signature<std::function<R(const Platform&, A...)>> {
  using Result = R;
  static constexpr std::size_t arguments = sizeof...(A);
};
template <typename R, typename... A>
struct Signature<std::function<R(A...)>> {
  using Result = R;
  static constexpr std::size_t arguments = sizeof...(A);
};

// The entry of the handler `member` with its arguments' keys in the handler's order.
template <auto member, std::size_t N = 0>
CommandEntry command(const char* name, CommandThread thread, const char* const (&keys)[N]) {
  using Handler = std::remove_cvref_t<decltype(std::declval<HandlerTable>().*member)>;
  static_assert(Signature<Handler>::arguments == N, "one key for each argument of the handler");
  return CommandEntry{name, thread, std::is_same_v<typename Signature<Handler>::Result, Bytes>,
                      [keys = std::vector<const char*>(keys, keys + N)](const CommandCall& call) {
                        return callWith(call.handlers.*member, call, keys, std::make_index_sequence<N>());
                      }};
}
template <auto member>
CommandEntry command(const char* name, CommandThread thread) {
  using Handler = std::remove_cvref_t<decltype(std::declval<HandlerTable>().*member)>;
  static_assert(Signature<Handler>::arguments == 0, "one key for each argument of the handler");
  return CommandEntry{
      name, thread, std::is_same_v<typename Signature<Handler>::Result, Bytes>,
      [](const CommandCall& call) { return callWith(call.handlers.*member, call, {}, std::make_index_sequence<0>()); }};
}

// The provider request: its module reads the request; the epoch is the one taken when asked.
CommandAnswer postProviderRequest(const CommandCall& call) {
  const Json& raw = call.args.required("request");
  DesktopProviderRequest request;
  try {
    request = call.handlers.parse_provider_request(raw);
  } catch (const std::invalid_argument& ex) {
    call.args.fail("request", ex.what());
  }
  request.cancelEpoch = call.epoch;
  return toJsonText(call.handlers.post_desktop_provider_request(request));
}

// The command's name is its handler's.
#define ZANTOR_COMMAND(handler, ...) command<&HandlerTable::handler>(#handler, __VA_ARGS__)

}  // namespace

const std::vector<CommandEntry>& commandTable() {
  using enum CommandThread;
  static const std::vector<CommandEntry> table = {
      ZANTOR_COMMAND(load_desktop_storage_snapshot, storage, {"legacyValues", "webViewSerial"}),
      ZANTOR_COMMAND(save_desktop_storage_snapshot, storage, {"values"}),
      ZANTOR_COMMAND(save_desktop_storage_changes, storage, {"changes"}),
      ZANTOR_COMMAND(list_kept_storage_files, storage),
      ZANTOR_COMMAND(read_kept_storage_file, storage, {"name"}),
      ZANTOR_COMMAND(prepare_local_vault, storage, {"rootPath"}),
      ZANTOR_COMMAND(get_local_vault_status, storage, {"rootPath"}),
      ZANTOR_COMMAND(save_local_vault_file, storage,
                     {"rootPath", "receiptContext", "id", "kind", "fileName", "mimeType", "createdAt", "bytes"}),
      ZANTOR_COMMAND(list_local_vault_files, storage, {"rootPath"}),
      ZANTOR_COMMAND(clear_local_vault_files, storage, {"rootPath"}),
      ZANTOR_COMMAND(list_receipt_inbox_files, storage, {"rootPath", "receiptContext", "activeReceiptFingerprints"}),
      ZANTOR_COMMAND(claim_receipt_inbox_file, storage,
                     {"rootPath", "receiptContext", "activeReceiptFingerprints", "id", "absolutePath", "fileName",
                      "mimeType", "createdAt"}),
      ZANTOR_COMMAND(move_local_vault_file, storage, {"rootPath", "receiptContext", "id", "destination"}),
      // Makes the inbox folder, then waits for the system's opener.
      ZANTOR_COMMAND(open_receipt_inbox_folder, window, {"rootPath", "receiptContext"}),
      // Reads one stored file, which the storage commands replace whole, never in place.
      ZANTOR_COMMAND(read_local_binary_file, window, {"rootPath", "path"}),
      CommandEntry{"post_desktop_provider_request", network, false, postProviderRequest},
      // A PDF may take long to read (a stream that inflates to gigabytes): never on the window's
      // thread, and on threads of its own, free while slow provider requests hold theirs.
      ZANTOR_COMMAND(extract_pdf_text, local, {"bytes"}),
      ZANTOR_COMMAND(open_file_path, window, {"path"}),
      ZANTOR_COMMAND(open_external_target, window, {"target"}),
      ZANTOR_COMMAND(reveal_file_in_folder, window, {"path"}),
      ZANTOR_COMMAND(write_download_text_file, window, {"fileName", "contents"}),
      ZANTOR_COMMAND(write_download_binary_file, window, {"fileName", "bytes"}),
  };
  return table;
}

#undef ZANTOR_COMMAND

const CommandEntry* findCommand(std::string_view name) {
  static const auto index = [] {
    std::unordered_map<std::string_view, const CommandEntry*> out;
    for (const auto& entry : commandTable()) out.emplace(entry.name, &entry);
    return out;
  }();
  const auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace zantor
