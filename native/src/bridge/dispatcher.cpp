/*
 * Runs the page's commands by name and answers each through its CommandReply. The command's table
 * entry decides where it runs: window commands at once in the caller, storage commands through
 * storageRunner_, network and local ones on their own limited threads. A TaskRunner given to the
 * constructor takes all queued work instead, and no threads are made. Handlers run inside answer,
 * which turns what they throw into a rejection. Tasks carry copies of the table and platform, so
 * they do not depend on the dispatcher's members.
 */
#include "bridge/dispatcher.h"

#include <iostream>
#include <new>

#include <optional>

#include "bridge/arguments.h"
#include "bridge/command_table.h"

namespace zantor {
namespace {

// Must equal the name in the command table, or no compaction follows a load.
constexpr const char* kLoadCommand = "load_desktop_storage_snapshot";
constexpr const char* kUnreadableCommand = "Befehl abgelehnt: Die Nachricht ist kein lesbarer Befehl.";

// Runs one handler; every failure becomes the rejection text. True when it resolved.
bool answer(const CommandReply& reply, const std::function<CommandAnswer()>& run) {
  // Kept outside the try, so that a throw from resolve is not answered with a second reply.
  std::optional<CommandAnswer> a;
  // The first matching handler wins, so the specific types stand before std::exception. The texts
  // of CommandError and ArgumentError go to the page as they are.
  try {
    a.emplace(run());
  } catch (const CommandError& ex) {
    reply.reject(ex.what());
    return false;
  } catch (const ArgumentError& ex) {
    reply.reject(ex.what());
    return false;
  } catch (const std::bad_alloc&) {
    reply.reject("Für den Befehl war nicht genug Arbeitsspeicher frei.");
    return false;
  } catch (const std::exception& ex) {
    // A library's own text goes to the log only.
    std::cerr << "command failed: " << ex.what() << std::endl;
    reply.reject("Der Befehl ist an einem unerwarteten Fehler gescheitert.");
    return false;
  } catch (...) {
    reply.reject("Der Befehl ist an einem unerwarteten Fehler gescheitert.");
    return false;
  }
  // Bytes go out raw when the caller can take them, otherwise as a JSON list of numbers.
  if (!a->bytes)
    reply.resolve(std::move(a->json));
  else if (reply.resolveBytes)
    reply.resolveBytes(*a->bytes);
  else
    reply.resolve(bytesToJson(*a->bytes));
  return true;
}

// After a load that answered: its journal folded into a new snapshot, so the next start reads
// no long journal. A refused load changes nothing on disk.
void compactAfterLoad(const HandlerTable& table, const Platform& platform) {
  // Runs within the load's own task, after the reply, so a failure here has nobody left to tell.
  if (!table.compact_desktop_storage_snapshot) return;
  try {
    table.compact_desktop_storage_snapshot(platform);
  } catch (...) {
    // The journal stays; the next save or start tries again.
  }
}

}  // namespace

Dispatcher::Dispatcher(HandlerTable table, Platform platform, TaskRunner runner)
    : table_(std::move(table)), platform_(std::move(platform)), runner_(std::move(runner)) {
  if (runner_) {
    storageRunner_ = runner_;
  } else {
    // A single worker keeps storage commands in the order asked and never runs two at once.
    storagePool_ = std::make_unique<WorkerPool>(1);
    // Holds a bare pointer to the pool, so storageRunner_ must not be used once the destructor has
    // reset it.
    storageRunner_ = [pool = storagePool_.get()](std::function<void()> task) { pool->post(std::move(task)); };
  }
  if (!runner_) {
    // Left null when a runner was given, which runTask takes as the sign to use that runner.
    threads_ = std::make_unique<TaskThreads>(kMaxCommandTasks);
    localThreads_ = std::make_unique<TaskThreads>(kMaxLocalTasks);
  }
}

Dispatcher::~Dispatcher() {
  // Goes first, while the threads that run the requests still exist.
  if (table_.cancel_requests) table_.cancel_requests();
  threads_.reset();
  localThreads_.reset();
  // Storage commands already asked for still run: a save the page waits for is not lost. Then
  // the journal is folded into the snapshot.
  if (storagePool_) compactStorage();
  storagePool_.reset();
}

// False means no thread took the task; the caller must then answer the page itself.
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

bool Dispatcher::isCommandName(const std::string& name) { return findCommand(name) != nullptr; }

// An unknown name gives false, the same as a command of another thread.
bool Dispatcher::runsOnStorage(const std::string& name) {
  const CommandEntry* command = findCommand(name);
  return command && command->thread == CommandThread::storage;
}

// read is called inside the task, so parsing a long save does not hold up the caller. Each path
// gives the page an answer, also when the name is unknown or read throws.
void Dispatcher::dispatch_storage_message(const std::string& name, std::function<MessageReading()> read,
                                          const CommandReply& reply) const {
  const CommandEntry* command = findCommand(name);
  if (!command || command->thread != CommandThread::storage) {
    reply.reject(kUnreadableCommand);
    return;
  }
  // The entry pointer stays valid because the command table is static and never changes.
  storageRunner_([command, table = table_, platform = platform_, read = std::move(read), reply] {
    std::optional<MessageReading> reading;
    try {
      reading.emplace(read());
    } catch (...) {
      reply.reject(kUnreadableCommand);
      return;
    }
    if (!reading->call) return reply.reject(reading->refusal);
    // The name given beforehand chose the thread, so the full reading must agree. With "cmd" twice
    // in the text, framedCommandName takes the first and the full parse keeps the last.
    if (reading->call->name != command->name) return reply.reject(kUnreadableCommand);
    const bool answered = answer(reply, [&] {
      const Arguments arguments(command->name, reading->call->args);
      return command->run(CommandCall{table, platform, arguments, std::nullopt});
    });
    if (answered && command->name == kLoadCommand) compactAfterLoad(table, platform);
  });
}

// False only for an unknown name, and then no reply has been given. True means the command was
// known, even if it was rejected.
bool Dispatcher::dispatch_command(const std::string& name, Json args, const CommandReply& reply) const {
  const CommandEntry* command = findCommand(name);
  if (!command) return false;
  if (command->thread == CommandThread::window) {
    answer(reply, [&] {
      const Arguments arguments(name, args);
      return command->run(CommandCall{table_, platform_, arguments, std::nullopt});
    });
    return true;
  }
  // Read while the page asks, not when the task starts, because a cancel may come in between.
  std::optional<unsigned> epoch;
  if (command->thread == CommandThread::network && table_.request_epoch) epoch = table_.request_epoch();
  // Argument reading and the work both run in the task.
  std::function<void()> task = [command, table = table_, platform = platform_, args = std::move(args), reply, epoch] {
    const bool answered = answer(reply, [&] {
      const Arguments arguments(command->name, args);
      return command->run(CommandCall{table, platform, arguments, epoch});
    });
    if (answered && command->name == kLoadCommand) compactAfterLoad(table, platform);
  };
  if (command->thread == CommandThread::storage) {
    // Storage tasks are queued without a limit here, so they are never rejected as busy.
    storageRunner_(std::move(task));
  } else if (!runTask(command->thread == CommandThread::network ? threads_.get() : localThreads_.get(),
                      std::move(task))) {
    // The task took only a copy of reply, so this one can still answer after the task was refused.
    reply.reject(kBusyMessage);
  }
  return true;
}

std::string bytesToJson(const Bytes& bytes) {
  std::string out;
  // At most three digits and a comma for each byte, plus the brackets.
  out.reserve(bytes.size() * 4 + 2);
  out.push_back('[');
  char buf[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(',');
    unsigned v = bytes[i];
    int n = 0;
    // Testing v rather than each digit keeps an inner zero: 105 gives 1, 0, 5, while 7 gives just
    // 7.
    if (v >= 100) buf[n++] = static_cast<char>('0' + v / 100);
    if (v >= 10) buf[n++] = static_cast<char>('0' + (v / 10) % 10);
    buf[n++] = static_cast<char>('0' + v % 10);
    out.append(buf, static_cast<std::size_t>(n));
  }
  out.push_back(']');
  return out;
}

// Broken UTF-8 becomes a substitute character. The default handler would throw, and the page would
// see a failure although the command had done its work.
std::string toJsonText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace zantor
