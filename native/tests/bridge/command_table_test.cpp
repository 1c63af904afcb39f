#include "bridge/command_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "bridge/dispatcher.h"

namespace zantor {
namespace {

using enum CommandThread;

// Where each command must run, decided here apart from the table. Storage: every command that
// reads or writes the snapshot, its journal or kept files, the store folder or its file index.
const std::map<std::string, CommandThread> kWhereEachRuns = {
    {"load_desktop_storage_snapshot", storage},
    {"save_desktop_storage_snapshot", storage},
    {"save_desktop_storage_changes", storage},
    {"list_kept_storage_files", storage},
    {"read_kept_storage_file", storage},
    {"prepare_local_vault", storage},
    {"get_local_vault_status", storage},
    {"save_local_vault_file", storage},
    {"list_local_vault_files", storage},
    {"clear_local_vault_files", storage},
    {"list_receipt_inbox_files", storage},
    {"claim_receipt_inbox_file", storage},
    {"move_local_vault_file", storage},
    {"open_receipt_inbox_folder", window},
    {"read_local_binary_file", window},
    {"post_desktop_provider_request", network},
    {"extract_pdf_text", local},
    {"open_file_path", window},
    {"open_external_target", window},
    {"reveal_file_in_folder", window},
    {"write_download_text_file", window},
    {"write_download_binary_file", window},
};

TEST(CommandTable, EachCommandIsPlacedOnTheThreadItMustRunOn) {
  std::set<std::string> names;
  for (const auto& command : commandTable()) {
    EXPECT_TRUE(names.insert(command.name).second) << command.name << " twice";
    const auto where = kWhereEachRuns.find(command.name);
    ASSERT_NE(where, kWhereEachRuns.end()) << command.name << ": decide above where it must run";
    EXPECT_EQ(command.thread, where->second) << command.name;
    EXPECT_EQ(findCommand(command.name), &command);
  }
  EXPECT_EQ(names.size(), kWhereEachRuns.size());
  EXPECT_EQ(findCommand("plugin:dialog|open"), nullptr);
}

// The answer of each command (here a refusal of its missing arguments) comes from the thread the
// command ran on: a storage command on the one storage thread, in the order asked, even while
// that thread is busy; a window command at once on the caller's; the others on threads of
// their own.
TEST(CommandTable, EachCommandRunsOnItsThread) {
  HandlerTable t;
  std::promise<std::thread::id> storageThread;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  t.prepare_desktop_storage_snapshot = [&](const Platform&) {
    storageThread.set_value(std::this_thread::get_id());
    released.wait();
  };
  std::mutex mutex;
  std::vector<std::string> storageRan;
  Dispatcher d(t, Platform{});
  d.prepareStorage();
  const std::thread::id storageWorker = storageThread.get_future().get();
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::pair<const CommandEntry*, std::future<std::thread::id>>> answers;
  for (const auto& command : commandTable()) {
    auto done = std::make_shared<std::promise<std::thread::id>>();
    answers.emplace_back(&command, done->get_future());
    const auto answered = [done, &mutex, &storageRan, &command](std::string) {
      const std::lock_guard<std::mutex> lock(mutex);
      if (command.thread == storage) storageRan.push_back(command.name);
      done->set_value(std::this_thread::get_id());
    };
    ASSERT_TRUE(d.dispatch_command(command.name, Json::object(), CommandReply{answered, answered, {}}));
  }
  release.set_value();
  std::vector<std::string> storageAsked;
  for (auto& [command, answer] : answers) {
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready) << command->name;
    const std::thread::id ran = answer.get();
    switch (command->thread) {
      case storage:
        storageAsked.push_back(command->name);
        EXPECT_EQ(ran, storageWorker) << command->name;
        break;
      case window: EXPECT_EQ(ran, caller) << command->name; break;
      case network:
      case local:
        EXPECT_NE(ran, caller) << command->name;
        EXPECT_NE(ran, storageWorker) << command->name;
        break;
    }
  }
  const std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(storageRan, storageAsked);
  EXPECT_FALSE(storageAsked.empty());
}

// The keys of the page's DesktopCommands type (the text between its braces, members at the
// first level, comments skipped).
std::set<std::string> pageCommandNames(const std::string& ts) {
  const std::string opening = "export type DesktopCommands = {";
  std::size_t i = ts.find(opening);
  if (i == std::string::npos) return {};
  i += opening.size();
  std::set<std::string> keys;
  int depth = 1;
  bool key = true;
  while (i < ts.size() && depth > 0) {
    const char c = ts[i];
    if (ts.compare(i, 2, "//") == 0) {
      i = ts.find('\n', i);
      continue;
    }
    if (ts.compare(i, 2, "/*") == 0) {
      i = ts.find("*/", i) + 2;
      continue;
    }
    if (depth == 1 && key && !std::isspace(static_cast<unsigned char>(c)) && c != '}') {
      std::string name;
      if (c == '"' || c == '\'') {
        const std::size_t end = ts.find(c, i + 1);
        name = ts.substr(i + 1, end - i - 1);
        i = end + 1;
      } else {
        while (i < ts.size() && (std::isalnum(static_cast<unsigned char>(ts[i])) || ts[i] == '_')) name += ts[i++];
      }
      keys.insert(name);
      key = false;
      continue;
    }
    if (c == '{' || c == '(' || c == '[') ++depth;
    if (c == '}' || c == ')' || c == ']') --depth;
    if (depth == 1 && c == ';') key = true;
    ++i;
  }
  return keys;
}

// The page calls each of the table's commands by its name and no other; the plug-in commands
// ("plugin:…") are the shell's.
TEST(CommandTable, NamesAreThePagesCommands) {
  std::ifstream file(ZANTOR_PAGE_COMMANDS_FILE);
  ASSERT_TRUE(file) << ZANTOR_PAGE_COMMANDS_FILE;
  std::stringstream text;
  text << file.rdbuf();
  std::set<std::string> page;
  for (const auto& name : pageCommandNames(text.str()))
    if (name.rfind("plugin:", 0) != 0) page.insert(name);
  std::set<std::string> native;
  for (const auto& command : commandTable()) native.insert(command.name);
  EXPECT_EQ(page, native) << "DesktopCommands in " << ZANTOR_PAGE_COMMANDS_FILE;

  EXPECT_EQ(
      pageCommandNames("export type DesktopCommands = {\n  // a note; with {braces}\n  a_b: { args: { x: "
                       "string; y: { z: number } }; answer: Uint8Array<ArrayBuffer> | number[] };\n  \"plugin:p|q\": "
                       "{ args: Record<string, never>; answer: unknown };\n};"),
      (std::set<std::string>{"a_b", "plugin:p|q"}));
}

}  // namespace
}  // namespace zantor
