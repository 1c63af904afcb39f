#pragma once
// The page's native commands, one entry each: the name the page calls, how the arguments are
// read and the handler of the HandlerTable called, and the thread it runs on. The dispatcher
// and the page script take everything they know of a command from here.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/arguments.h"
#include "bridge/handler_table.h"

namespace zantor {

enum class CommandThread {
  // At once on the calling thread (the window's).
  window,
  // On the storage thread, one after another in the order asked: the commands that read or write
  // the snapshot, its journal and kept files, the store folder or its file index, so no two of
  // them rewrite the same file at once.
  storage,
  // On one of the network threads (at most kMaxCommandTasks at once): provider requests.
  network,
  // On one of the threads of local work (at most kMaxLocalTasks at once): PDF text.
  local,
};

// A command's answer: JSON text, or bytes.
struct CommandAnswer {
  std::string json;
  std::optional<Bytes> bytes;
  CommandAnswer(std::string j) : json(std::move(j)) {}
  CommandAnswer(Bytes b) : bytes(std::move(b)) {}
};

struct CommandCall {
  const HandlerTable& handlers;
  const Platform& platform;
  const Arguments& args;
  // Of a network command: the handlers' request_epoch when the page asked.
  std::optional<unsigned> epoch;
};

struct CommandEntry {
  std::string name;
  CommandThread thread;
  bool answersBytes;  // the handler answers bytes (the page asks for them over a request)
  // Reads the arguments (throwing ArgumentError) and runs the handler.
  std::function<CommandAnswer(const CommandCall&)> run;
};

// Every command, in the order of HandlerTable.
const std::vector<CommandEntry>& commandTable();
// The entry of the name; nothing for a name that is none of the commands.
const CommandEntry* findCommand(std::string_view name);

}  // namespace zantor
