#pragma once
// dispatch_command: selects one of the page's commands by name (command_table.h), reads its
// arguments, runs its handler where its entry says and answers the JSON result or the failure text.
// Plain C++: the shell hands in the call and the means to answer it.
#include <functional>
#include <memory>
#include <string>

#include "bridge/command_message.h"
#include "bridge/handler_table.h"
#include "bridge/worker_pool.h"

namespace zantor {

// Answers one call exactly once. resolve gets the result as JSON text. Either may be
// called from a worker thread (the asynchronous command); the shell marshals.
struct CommandReply {
  std::function<void(std::string json)> resolve;
  std::function<void(std::string message)> reject;
  // Optional: a byte-list result in its raw form (the transport encodes it); else resolve
  // gets the JSON array.
  std::function<void(const Bytes& bytes)> resolveBytes;
};

// Runs a task off the calling thread.
using TaskRunner = std::function<void(std::function<void()>)>;

// How many provider requests may run off the main thread at once; one more is answered "busy".
inline constexpr unsigned kMaxCommandTasks = 16;
// The same for the local work (PDF text), which never waits behind the network's.
inline constexpr unsigned kMaxLocalTasks = 4;
// The answer when all threads of a kind are busy.
inline constexpr const char* kBusyMessage =
    "ZANTOR bearbeitet gerade zu viele Anfragen gleichzeitig. Bitte gleich noch einmal versuchen.";

class Dispatcher {
 public:
  // runner: where the network and local commands run; default: a thread of their own each, at
  // most kMaxCommandTasks provider requests and kMaxLocalTasks PDF reads at once.
  // The storage commands (snapshot, store folder, file index) run one after another in the order
  // they came, off the calling thread: on one worker thread of their own, or through the given runner.
  Dispatcher(HandlerTable table, Platform platform, TaskRunner runner = {});
  // Asks running requests to stop and waits briefly for them.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // False only for a name that is none of the commands; then nothing was answered. args is
  // taken (moved into the task of a command that runs off the calling thread, bytes and all).
  bool dispatch_command(const std::string& name, Json args, const CommandReply& reply) const;

  static bool isCommandName(const std::string& name);
  // True for a command that runs on the storage thread.
  static bool runsOnStorage(const std::string& name);

  // A storage command whose message is read on the storage thread too (a save's long text is
  // parsed there, not on the calling thread), in its place among the storage commands asked for:
  // read() gives the reading there; a call of another command than `name` is refused.
  void dispatch_storage_message(const std::string& name, std::function<MessageReading()> read,
                                const CommandReply& reply) const;

  // Starts the table's read-ahead of the storage snapshot (if it has one) in the storage
  // commands' order, so the page's load that follows finds it done or waits for it.
  void prepareStorage() const;
  // Queues the journal's folding into the snapshot behind the storage commands asked for.
  void compactStorage() const;

 private:
  HandlerTable table_;
  Platform platform_;
  TaskRunner runner_;
  std::unique_ptr<TaskThreads> threads_;
  std::unique_ptr<TaskThreads> localThreads_;
  TaskRunner storageRunner_;
  std::unique_ptr<WorkerPool> storagePool_;
  // Runs the task with runner_ or threads_; false when all threads are busy.
  bool runTask(TaskThreads* threads, std::function<void()> task) const;
};

// JSON text of a byte list: "[1,2,3]".
std::string bytesToJson(const Bytes& bytes);
// Compact JSON; invalid UTF-8 in texts becomes U+FFFD rather than failing.
std::string toJsonText(const Json& value);

}  // namespace zantor
