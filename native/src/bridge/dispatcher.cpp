#include "bridge/dispatcher.h"

#include <iostream>
#include <new>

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
         auto webViewSerial = a.optionalText("webViewSerial");
         return Answer(h.load_desktop_storage_snapshot(p, legacyValues, webViewSerial));
       }},
      {"save_desktop_storage_snapshot",
       [](const HandlerTable& h, const Platform& p, const Arguments& a) {
         auto values = a.textMap("values");
         return result(h.save_desktop_storage_snapshot(p, values));
       }},
      {"save_desktop_storage_changes",
       [](const HandlerTable& h, const Platform& p, const Arguments& a) {
         const Json& changes = a.required("changes");
         if (!changes.is_object()) a.fail("changes", invalidType(changes, "a map"));
         return result(h.save_desktop_storage_changes(p, changes));
       }},
      {"list_kept_storage_files",
       [](const HandlerTable& h, const Platform& p, const Arguments&) { return result(h.list_kept_storage_files(p)); }},
      {"read_kept_storage_file",
       [](const HandlerTable& h, const Platform& p, const Arguments& a) {
         auto name = a.text("name");
         return Answer(h.read_kept_storage_file(p, name));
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
         return result(
             h.save_local_vault_file(p, rootPath, receiptContext, id, kind, fileName, mimeType, createdAt, bytes));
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
         return result(h.claim_receipt_inbox_file(p, rootPath, receiptContext, fingerprints, id, absolutePath, fileName,
                                                  mimeType, createdAt));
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
constexpr const char* kPdfCommand = "extract_pdf_text";

// Runs one handler; every failure becomes the rejection text.
void answer(const CommandReply& reply, const std::function<Answer()>& run) {
  std::optional<Answer> a;
  try {
    a.emplace(run());
  } catch (const CommandError& ex) {
    reply.reject(ex.what());
    return;
  } catch (const ArgumentError& ex) {
    reply.reject(ex.what());
    return;
  } catch (const std::bad_alloc&) {
    reply.reject("Für den Befehl war nicht genug Arbeitsspeicher frei.");
    return;
  } catch (const std::exception& ex) {
    // A library's own text goes to the log only.
    std::cerr << "command failed: " << ex.what() << std::endl;
    reply.reject("Der Befehl ist an einem unerwarteten Fehler gescheitert.");
    return;
  } catch (...) {
    reply.reject("Der Befehl ist an einem unerwarteten Fehler gescheitert.");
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
      "load_desktop_storage_snapshot", "save_desktop_storage_snapshot", "save_desktop_storage_changes",
      "list_kept_storage_files",       "read_kept_storage_file",        "prepare_local_vault",
      "get_local_vault_status",        "save_local_vault_file",         "list_local_vault_files",
      "clear_local_vault_files",       "list_receipt_inbox_files",      "claim_receipt_inbox_file",
      "move_local_vault_file"};
  return names.count(name) > 0;
}

Dispatcher::Dispatcher(HandlerTable table, Platform platform, TaskRunner runner)
    : table_(std::move(table)), platform_(std::move(platform)), runner_(std::move(runner)) {
  if (runner_) {
    storageRunner_ = runner_;
  } else {
    storagePool_ = std::make_unique<WorkerPool>(1);
    storageRunner_ = [pool = storagePool_.get()](std::function<void()> task) { pool->post(std::move(task)); };
  }
  if (!runner_) {
    threads_ = std::make_unique<TaskThreads>(kMaxCommandTasks);
    localThreads_ = std::make_unique<TaskThreads>(kMaxLocalTasks);
  }
}

Dispatcher::~Dispatcher() {
  if (table_.cancel_requests) table_.cancel_requests();
  threads_.reset();
  localThreads_.reset();
  // Storage commands already asked for still run: a save the page waits for is not lost. Then
  // the journal is folded into the snapshot.
  if (storagePool_) compactStorage();
  storagePool_.reset();
}

bool Dispatcher::runTask(TaskThreads* threads, std::function<void()> task) const {
  if (!threads) {
    runner_(std::move(task));
    return true;
  }
  return threads->tryRun(std::move(task));
}

void Dispatcher::prepareStorage() const {
  if (!table_.prepare_desktop_storage_snapshot) return;
  storageRunner_([table = table_, platform = platform_] {
    try {
      table.prepare_desktop_storage_snapshot(platform);
    } catch (...) {
      // The load reads the files itself and reports what fails.
    }
  });
}

void Dispatcher::compactStorage() const {
  if (!table_.compact_desktop_storage_snapshot) return;
  storageRunner_([table = table_, platform = platform_] {
    try {
      table.compact_desktop_storage_snapshot(platform);
    } catch (...) {
      // The journal stays; the next save or start tries again.
    }
  });
}

bool Dispatcher::isCommandName(const std::string& name) {
  if (name.size() < 14 || name.size() > 29) return false;
  return name == kProviderCommand || name == kPdfCommand || syncCommands().count(name) > 0;
}

bool Dispatcher::dispatch_command(const std::string& name, Json args, const CommandReply& reply) const {
  if (name.size() < 14 || name.size() > 29) return false;
  std::function<void()> task;
  TaskThreads* threads = threads_.get();
  // Argument extraction and the work both run in the task.
  if (name == kProviderCommand) {
    std::optional<unsigned> epoch;
    if (table_.request_epoch) epoch = table_.request_epoch();
    task = [table = table_, args = std::move(args), reply, epoch] {
      answer(reply, [&] {
        Arguments a(kProviderCommand, args);
        const Json& raw = a.required("request");
        DesktopProviderRequest request;
        try {
          request = table.parse_provider_request(raw);
        } catch (const std::invalid_argument& ex) {
          a.fail("request", ex.what());
        }
        request.cancelEpoch = epoch;
        return Answer(toJsonText(table.post_desktop_provider_request(request)));
      });
    };
  } else if (name == kPdfCommand) {
    // A PDF may take long to read (a stream that inflates to gigabytes): never on the main thread,
    // and on threads of its own, free while slow provider requests hold theirs.
    threads = localThreads_.get();
    task = [table = table_, args = std::move(args), reply] {
      answer(reply,
             [&] { return Answer(result(table.extract_pdf_text(Arguments(kPdfCommand, args).bytes("bytes")))); });
    };
  }
  if (task) {
    if (!runTask(threads, std::move(task))) reply.reject(kBusyMessage);
    return true;
  }
  auto it = syncCommands().find(name);
  if (it == syncCommands().end()) return false;
  if (isStorageCommand(name)) {
    storageRunner_([run = it->second, table = table_, platform = platform_, name, args = std::move(args), reply] {
      answer(reply, [&] { return run(table, platform, Arguments(name, args)); });
    });
    // After the load has answered: its journal folded into a new snapshot, so the next start
    // reads no long journal.
    if (name == "load_desktop_storage_snapshot") compactStorage();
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
