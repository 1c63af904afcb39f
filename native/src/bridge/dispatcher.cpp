#include "bridge/dispatcher.h"

#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "bridge/arguments.h"

namespace zantor {
namespace {

// A command's answer: JSON text, or a byte list.
struct Answer {
  std::string json;
  std::optional<Bytes> bytes;
  Answer(std::string j) : json(std::move(j)) {}
  Answer(Bytes b) : bytes(std::move(b)) {}
};

using Run = std::function<Answer(const HandlerTable&, const Platform&, const Arguments&)>;

std::string result(const Json& j) { return toJsonText(j); }

// The synchronous commands with their arguments in the table's order.
const std::unordered_map<std::string, Run>& syncCommands() {
  static const std::unordered_map<std::string, Run> commands = {
      {"load_desktop_storage_snapshot",
       [](const HandlerTable& h, const Platform& p, const Arguments& a) {
         auto legacyValues = a.textMap("legacyValues");
         return result(h.load_desktop_storage_snapshot(p, legacyValues));
       }},
      {"save_desktop_storage_snapshot",
       [](const HandlerTable& h, const Platform& p, const Arguments& a) {
         auto values = a.textMap("values");
         return result(h.save_desktop_storage_snapshot(p, values));
       }},
      {"prepare_local_vault",
       [](const HandlerTable& h, const Platform& p, const Arguments& a) {
         auto rootPath = a.optionalText("rootPath");
         return result(h.prepare_local_vault(p, rootPath));
       }},
      {"get_local_vault_status",
       [](const HandlerTable& h, const Platform& p, const Arguments& a) {
         auto rootPath = a.optionalText("rootPath");
         return result(h.get_local_vault_status(p, rootPath));
       }},
      {"save_local_vault_file",
       [](const HandlerTable& h, const Platform& p, const Arguments& a) {
         auto rootPath = a.optionalText("rootPath");
         auto receiptContext = a.optionalContext("receiptContext");
         auto id = a.text("id");
         auto kind = a.text("kind");
         auto fileName = a.text("fileName");
         auto mimeType = a.text("mimeType");
         auto createdAt = a.text("createdAt");
         auto bytes = a.bytes("bytes");
         return result(h.save_local_vault_file(p, rootPath, receiptContext, id, kind, fileName, mimeType, createdAt,
                                               bytes));
       }},
      {"list_local_vault_files",
       [](const HandlerTable& h, const Platform& p, const Arguments& a) {
         auto rootPath = a.optionalText("rootPath");
         return result(h.list_local_vault_files(p, rootPath));
       }},
      {"clear_local_vault_files",
       [](const HandlerTable& h, const Platform& p, const Arguments& a) {
         auto rootPath = a.optionalText("rootPath");
         return result(h.clear_local_vault_files(p, rootPath));
       }},
      {"list_receipt_inbox_files",
       [](const HandlerTable& h, const Platform& p, const Arguments& a) {
         auto rootPath = a.optionalText("rootPath");
         auto receiptContext = a.optionalContext("receiptContext");
         auto fingerprints = a.optionalTextList("activeReceiptFingerprints");
         return result(h.list_receipt_inbox_files(p, rootPath, receiptContext, fingerprints));
       }},
      {"claim_receipt_inbox_file",
       [](const HandlerTable& h, const Platform& p, const Arguments& a) {
         auto rootPath = a.optionalText("rootPath");
         auto receiptContext = a.optionalContext("receiptContext");
         auto fingerprints = a.optionalTextList("activeReceiptFingerprints");
         auto id = a.text("id");
         auto absolutePath = a.text("absolutePath");
         auto fileName = a.text("fileName");
         auto mimeType = a.text("mimeType");
         auto createdAt = a.text("createdAt");
         return result(h.claim_receipt_inbox_file(p, rootPath, receiptContext, fingerprints, id, absolutePath,
                                                  fileName, mimeType, createdAt));
       }},
      {"move_local_vault_file",
       [](const HandlerTable& h, const Platform& p, const Arguments& a) {
         auto rootPath = a.optionalText("rootPath");
         auto receiptContext = a.optionalContext("receiptContext");
         auto id = a.text("id");
         auto destination = a.text("destination");
         return result(h.move_local_vault_file(p, rootPath, receiptContext, id, destination));
       }},
      {"open_receipt_inbox_folder",
       [](const HandlerTable& h, const Platform& p, const Arguments& a) {
         auto rootPath = a.optionalText("rootPath");
         auto receiptContext = a.optionalContext("receiptContext");
         return result(h.open_receipt_inbox_folder(p, rootPath, receiptContext));
       }},
      {"read_local_binary_file",
       [](const HandlerTable& h, const Platform& p, const Arguments& a) {
         auto rootPath = a.optionalText("rootPath");
         auto path = a.text("path");
         return Answer(h.read_local_binary_file(p, rootPath, path));
       }},
      {"extract_pdf_text",
       [](const HandlerTable& h, const Platform&, const Arguments& a) {
         auto bytes = a.bytes("bytes");
         return result(h.extract_pdf_text(bytes));
       }},
      {"open_file_path",
       [](const HandlerTable& h, const Platform& p, const Arguments& a) {
         auto path = a.text("path");
         return result(h.open_file_path(p, path));
       }},
      {"open_external_target",
       [](const HandlerTable& h, const Platform& p, const Arguments& a) {
         auto target = a.text("target");
         return result(h.open_external_target(p, target));
       }},
      {"reveal_file_in_folder",
       [](const HandlerTable& h, const Platform& p, const Arguments& a) {
         auto path = a.text("path");
         return result(h.reveal_file_in_folder(p, path));
       }},
      {"write_download_text_file",
       [](const HandlerTable& h, const Platform& p, const Arguments& a) {
         auto fileName = a.text("fileName");
         auto contents = a.text("contents");
         return result(h.write_download_text_file(p, fileName, contents));
       }},
      {"write_download_binary_file",
       [](const HandlerTable& h, const Platform& p, const Arguments& a) {
         auto fileName = a.text("fileName");
         auto bytes = a.bytes("bytes");
         return result(h.write_download_binary_file(p, fileName, bytes));
       }},
  };
  return commands;
}

constexpr const char* kProviderCommand = "post_desktop_provider_request";

// Runs one handler; every failure becomes the rejection text.
void answer(const CommandReply& reply, const std::function<Answer()>& run) {
  std::optional<Answer> a;
  try {
    a.emplace(run());
  } catch (const std::exception& ex) {
    reply.reject(ex.what());
    return;
  } catch (...) {
    reply.reject("unknown error");
    return;
  }
  if (!a->bytes) return reply.resolve(std::move(a->json));
  if (reply.resolveBytes) return reply.resolveBytes(*a->bytes);
  reply.resolve(bytesToJson(*a->bytes));
}

}  // namespace

// Commands that read or write the snapshot, the store folder or its file index: kept off the
// window's thread and in their order, so no two of them rewrite the same file at once.
static bool isStorageCommand(const std::string& name) {
  static const std::unordered_set<std::string> names = {
      "load_desktop_storage_snapshot", "save_desktop_storage_snapshot", "prepare_local_vault", "get_local_vault_status",
      "save_local_vault_file", "list_local_vault_files", "clear_local_vault_files", "list_receipt_inbox_files",
      "claim_receipt_inbox_file", "move_local_vault_file"};
  return names.count(name) > 0;
}

Dispatcher::Dispatcher(HandlerTable table, Platform platform, TaskRunner runner)
    : table_(std::move(table)), platform_(std::move(platform)), runner_(std::move(runner)) {
  if (runner_) {
    storageRunner_ = runner_;
  } else {
    storagePool_ = std::make_shared<WorkerPool>(1);
    std::weak_ptr<WorkerPool> pool = storagePool_;
    storageRunner_ = [pool](std::function<void()> task) {
      if (auto p = pool.lock()) p->post(std::move(task));
    };
  }
  if (!runner_) {
    pool_ = std::make_shared<WorkerPool>(4);
    std::weak_ptr<WorkerPool> pool = pool_;
    runner_ = [pool](std::function<void()> task) {
      if (auto p = pool.lock()) p->post(std::move(task));
    };
  }
}

bool Dispatcher::isCommandName(const std::string& name) {
  if (name.size() < 14 || name.size() > 29) return false;
  return name == kProviderCommand || syncCommands().count(name) > 0;
}

bool Dispatcher::dispatch_command(const std::string& name, const Json& args, const CommandReply& reply) const {
  if (name.size() < 14 || name.size() > 29) return false;
  if (name == kProviderCommand) {
    // Argument extraction and the exchange both run in the task.
    auto table = table_;
    runner_([table, args, reply] {
      answer(reply, [&] {
        Arguments a(kProviderCommand, args);
        const Json& raw = a.required("request");
        DesktopProviderRequest request;
        try {
          request = table.parse_provider_request(raw);
        } catch (const std::invalid_argument& ex) {
          a.fail("request", ex.what());
        }
        return Answer(toJsonText(table.post_desktop_provider_request(request)));
      });
    });
    return true;
  }
  auto it = syncCommands().find(name);
  if (it == syncCommands().end()) return false;
  if (isStorageCommand(name)) {
    storageRunner_([run = it->second, table = table_, platform = platform_, name, args, reply] {
      answer(reply, [&] { return run(table, platform, Arguments(name, args)); });
    });
    return true;
  }
  answer(reply, [&] { return it->second(table_, platform_, Arguments(name, args)); });
  return true;
}

std::string bytesToJson(const Bytes& bytes) {
  std::string out;
  out.reserve(bytes.size() * 4 + 2);
  out.push_back('[');
  char buf[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(',');
    unsigned v = bytes[i];
    int n = 0;
    if (v >= 100) buf[n++] = static_cast<char>('0' + v / 100);
    if (v >= 10) buf[n++] = static_cast<char>('0' + (v / 10) % 10);
    buf[n++] = static_cast<char>('0' + v % 10);
    out.append(buf, static_cast<std::size_t>(n));
  }
  out.push_back(']');
  return out;
}

std::string toJsonText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace zantor
