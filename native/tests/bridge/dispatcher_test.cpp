/*
 * Drives the dispatcher with fake handlers and checks which handler runs with which values, on
 * which thread, and what is answered. fakeTable() fills a HandlerTable whose functions note their
 * name and arguments in a Recorder. The fixture gives the dispatcher a task runner that only
 * queues, so a test decides when a task runs; call() empties the queue before it returns. Other
 * tests run tasks in place, or give no runner so that the dispatcher uses threads of its own. A
 * reply has two callbacks, one for the answer as JSON text and one for the refusal as plain text.
 */
#include "bridge/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>

#include <deque>
#include <future>
#include <thread>
#include <vector>

namespace zantor {
namespace {

// Records the last call's arguments as JSON so each case can compare them.
struct Recorder {
  std::string command;
  Json args;
};

// Writes a context with the keys the page sends, so that a recorded context can be compared with
// the JSON it was read from. An absent context becomes null.
Json ctxJson(const OptContext& c) {
  if (!c) return nullptr;
  return Json{{"businessId", c->businessId},
              {"businessName", c->businessName},
              {"year", c->year},
              {"month", c->month},
              {"monthLabel", c->monthLabel}};
}
// Keeps absent and empty apart: a missing rootPath is recorded as null, an empty one as "".
Json opt(const OptText& t) { return t ? Json(*t) : Json(nullptr); }
Json optList(const OptTextList& l) { return l ? Json(*l) : Json(nullptr); }

// The handlers are copied along with the table, but the copies of rec still refer to the same
// Recorder, so r must outlive the table and the dispatcher that holds it.
HandlerTable fakeTable(Recorder& r) {
  HandlerTable t;
  // Notes the call and gives {"ok": name} as the result; handlers with another kind of result call
  // it for the note and return their own.
  auto rec = [&r](const char* name, Json args) {
    r.command = name;
    r.args = std::move(args);
    return Json{{"ok", name}};
  };
  // Loading returns bytes and not a Json, so the result is written out as text here. The last
  // argument is not recorded.
  t.load_desktop_storage_snapshot = [=](const Platform&, const TextMap& m, const OptText&) {
    const std::string text = toJsonText(rec("load", Json(m)));
    return Bytes(text.begin(), text.end());
  };
  t.save_desktop_storage_snapshot = [=](const Platform&, const TextMap& m) { return rec("save", Json(m)); };
  t.save_desktop_storage_changes = [=](const Platform&, const Json& changes) { return rec("changes", changes); };
  t.prepare_local_vault = [=](const Platform&, const OptText& root) { return rec("prepare", {opt(root)}); };
  t.get_local_vault_status = [=](const Platform&, const OptText& root) { return rec("status", {opt(root)}); };
  // The bytes are recorded as a list of numbers, which lets a case write them as {0, 1, 255}.
  t.save_local_vault_file = [=](const Platform&, const OptText& root, const OptContext& c, const std::string& id,
                                const std::string& kind, const std::string& name, const std::string& mime,
                                const std::string& created, const Bytes& b) {
    return rec("save_file", {opt(root), ctxJson(c), id, kind, name, mime, created, Json(b)});
  };
  t.list_local_vault_files = [=](const Platform&, const OptText& root) { return rec("list", {opt(root)}); };
  t.clear_local_vault_files = [=](const Platform&, const OptText& root) {
    rec("clear", {opt(root)});
    return Json(nullptr);
  };
  t.list_receipt_inbox_files = [=](const Platform&, const OptText& root, const OptContext& c, const OptTextList& f) {
    return rec("inbox", {opt(root), ctxJson(c), optList(f)});
  };
  t.claim_receipt_inbox_file = [=](const Platform&, const OptText& root, const OptContext& c, const OptTextList& f,
                                   const std::string& id, const std::string& abs, const std::string& name,
                                   const std::string& mime, const std::string& created) {
    return rec("claim", {opt(root), ctxJson(c), optList(f), id, abs, name, mime, created});
  };
  t.move_local_vault_file = [=](const Platform&, const OptText& root, const OptContext& c, const std::string& id,
                                const std::string& dest) {
    return rec("move", {opt(root), ctxJson(c), id, dest});
  };
  t.open_receipt_inbox_folder = [=](const Platform&, const OptText& root, const OptContext& c) {
    return rec("open_inbox", {opt(root), ctxJson(c)});
  };
  t.read_local_binary_file = [=](const Platform&, const OptText& root, const std::string& path) {
    rec("read", {opt(root), path});
    return Bytes{0, 7, 255};
  };
  // Accepts an object, or a list of exactly four values whose first is the URL. It records
  // nothing, so after a bad request the Recorder is still empty. An object without endpointUrl is
  // accepted with an empty URL.
  t.parse_provider_request = [](const Json& v) {
    if (!v.is_object() && !(v.is_array() && v.size() == 4)) throw std::invalid_argument("bad request shape");
    DesktopProviderRequest r;
    r.endpointUrl = v.is_array() ? v[0].get<std::string>() : v.value("endpointUrl", "");
    return r;
  };
  t.post_desktop_provider_request = [=](const DesktopProviderRequest& req) { return rec("post", {req.endpointUrl}); };
  t.extract_pdf_text = [=](const Bytes& b) { return rec("pdf", {Json(b)}); };
  t.open_file_path = [=](const Platform&, const std::string& p) {
    rec("open", {p});
    return Json(true);
  };
  t.open_external_target = [=](const Platform&, const std::string& p) {
    rec("open_ext", {p});
    return Json(true);
  };
  t.reveal_file_in_folder = [=](const Platform&, const std::string& p) {
    rec("reveal", {p});
    return Json(true);
  };
  t.write_download_text_file = [=](const Platform&, const std::string& n, const std::string& c) {
    return rec("dl_text", {n, c});
  };
  t.write_download_binary_file = [=](const Platform&, const std::string& n, const Bytes& b) {
    return rec("dl_bin", {n, Json(b)});
  };
  return t;
}

struct Outcome {
  bool handled = false;
  std::optional<std::string> resolved, rejected;
};

class DispatcherTest : public ::testing::Test {
 protected:
  Recorder rec;
  std::deque<std::function<void()>> tasks;
  // Built from rec and queuing into tasks, so it has to be declared after them: members are set up
  // in this order and torn down in reverse.
  Dispatcher dispatcher{fakeTable(rec), Platform{}, [this](std::function<void()> t) { tasks.push_back(std::move(t)); }};

  // Sends one command and returns what became of it. The callbacks write into the local out, so
  // the queued tasks must have run before it returns.
  Outcome call(const std::string& name, const Json& args) {
    Outcome out;
    CommandReply reply{[&out](std::string j) { out.resolved = std::move(j); },
                       [&out](std::string m) { out.rejected = std::move(m); },
                       {}};
    out.handled = dispatcher.dispatch_command(name, args, reply);
    // A task is taken off the queue before it runs, and the queue is tested again after it, so a
    // task queued by another one is run too.
    while (!tasks.empty()) {
      auto t = std::move(tasks.front());
      tasks.pop_front();
      t();
    }
    return out;
  }
};

const Json kCtx = {{"businessId", "business-default"},
                   {"businessName", "Café"},
                   {"year", 2026},
                   {"month", 3},
                   {"monthLabel", "März 2026"}};

TEST_F(DispatcherTest, NamesOfNoCommandAreNotHandled) {
  // Mostly near misses: a capital, a trailing space, dashes, a mere prefix, one character too
  // many. Names are compared whole, and for an unknown one neither callback runs, so the caller is
  // free to answer it in another way.
  for (const char* name : {"Open_file_path", "open_file_path ", "open-file-path", "", "x", "open",
                           "post_desktop_provider_request_", "plugin:dialog|open"}) {
    Outcome o = call(name, Json::object());
    EXPECT_FALSE(o.handled) << name;
    EXPECT_FALSE(o.resolved || o.rejected) << name;
  }
  EXPECT_TRUE(rec.command.empty());
}

// Every command with valid arguments (plus an extra key) reaches its handler with the values in order.
TEST_F(DispatcherTest, ValidArgumentsReachTheHandlerInTableOrder) {
  // handler is the name the fake notes and expected the values it notes, with null where an
  // optional argument was left out.
  struct Case {
    const char* name;
    Json args;
    const char* handler;
    Json expected;
  };
  const std::vector<Case> cases = {
      {"load_desktop_storage_snapshot", {{"legacyValues", {{"a", "1"}}}}, "load", {{"a", "1"}}},
      {"save_desktop_storage_snapshot", {{"values", Json::object()}}, "save", Json::object()},
      {"save_desktop_storage_changes", {{"changes", {{"set", {{"a", "1"}}}}}}, "changes", {{"set", {{"a", "1"}}}}},
      {"prepare_local_vault", {{"rootPath", "/r"}}, "prepare", {"/r"}},
      {"get_local_vault_status", Json::object(), "status", {nullptr}},
      {"save_local_vault_file",
       {{"rootPath", nullptr},
        {"receiptContext", kCtx},
        {"id", "i"},
        {"kind", "receipt"},
        {"fileName", "a.pdf"},
        {"mimeType", "application/pdf"},
        {"createdAt", "t"},
        {"bytes", {0, 1, 255}}},
       "save_file",
       {nullptr, kCtx, "i", "receipt", "a.pdf", "application/pdf", "t", {0, 1, 255}}},
      {"list_local_vault_files", {{"rootPath", ""}}, "list", {""}},
      {"clear_local_vault_files", {{"rootPath", nullptr}}, "clear", {nullptr}},
      {"list_receipt_inbox_files",
       {{"receiptContext", kCtx}, {"activeReceiptFingerprints", {"f1"}}},
       "inbox",
       {nullptr, kCtx, {"f1"}}},
      {"claim_receipt_inbox_file",
       {{"rootPath", "/r"},
        {"id", "i"},
        {"absolutePath", "/a"},
        {"fileName", "n"},
        {"mimeType", "m"},
        {"createdAt", "c"}},
       "claim",
       {"/r", nullptr, nullptr, "i", "/a", "n", "m", "c"}},
      {"move_local_vault_file",
       {{"receiptContext", nullptr}, {"id", "i"}, {"destination", "error"}},
       "move",
       {nullptr, nullptr, "i", "error"}},
      {"open_receipt_inbox_folder", {{"receiptContext", kCtx}}, "open_inbox", {nullptr, kCtx}},
      {"read_local_binary_file", {{"path", "/p"}}, "read", {nullptr, "/p"}},
      {"post_desktop_provider_request", {{"request", {{"endpointUrl", "https://x"}}}}, "post", {"https://x"}},
      {"extract_pdf_text", {{"bytes", Json::array()}}, "pdf", {Json::array()}},
      {"open_file_path", {{"path", "/p"}}, "open", {"/p"}},
      {"open_external_target", {{"target", "mailto:a@b"}}, "open_ext", {"mailto:a@b"}},
      {"reveal_file_in_folder", {{"path", "/p"}}, "reveal", {"/p"}},
      {"write_download_text_file", {{"fileName", "a.csv"}, {"contents", ""}}, "dl_text", {"a.csv", ""}},
      {"write_download_binary_file", {{"fileName", "a.pdf"}, {"bytes", {37, 80}}}, "dl_bin", {"a.pdf", {37, 80}}},
  };
  // Catches a case lost in an edit; the loop alone would not notice.
  ASSERT_EQ(cases.size(), 20u);
  for (const auto& c : cases) {
    // The case is const, so the extra key goes into a copy; it must be ignored and not refused.
    Json args = c.args;
    args["someExtraKey"] = Json::array({1, "x"});
    // Cleared for each case, or a handler that did not run could pass on the values of the one
    // before.
    rec = {};
    Outcome o = call(c.name, args);
    EXPECT_TRUE(o.handled) << c.name;
    ASSERT_TRUE(o.resolved) << c.name << ": " << o.rejected.value_or("");
    EXPECT_EQ(rec.command, c.handler) << c.name;
    EXPECT_EQ(rec.args, c.expected) << c.name;
  }
}

TEST_F(DispatcherTest, ResultsAreAnsweredAsJson) {
  // Bytes go out as a list of plain numbers, not as Base64. A null result is still an answer, with
  // the text "null".
  EXPECT_EQ(call("read_local_binary_file", {{"path", "/p"}}).resolved, "[0,7,255]");
  EXPECT_EQ(call("clear_local_vault_files", Json::object()).resolved, "null");
  EXPECT_EQ(call("open_file_path", {{"path", "/p"}}).resolved, "true");
}

TEST_F(DispatcherTest, BadArgumentsAreRejectedBeforeTheHandler) {
  struct Case {
    const char* name;
    Json args;
    std::string message;
  };
  const std::string saveBase = "invalid args `bytes` for command `save_local_vault_file`: ";
  Json save = {{"id", "i"}, {"kind", "k"}, {"fileName", "f"}, {"mimeType", "m"}, {"createdAt", "c"}};
  // Adds bytes to arguments that are otherwise complete, so bytes is the only thing wrong.
  auto withBytes = [&](Json b) {
    Json a = save;
    a["bytes"] = std::move(b);
    return a;
  };
  // Elements are checked one by one: in 1, 256 the first fits into u8 (0 to 255) and the message
  // names the second. A list in place of the arguments object has no keys, so path counts as
  // missing. A context given as a list must have five values; four are refused by their number,
  // and a month of 300 by its range. The optional rootPath and receiptContext, absent from the
  // save cases, are not complained about.
  const std::vector<Case> cases = {
      {"open_file_path", Json::object(),
       "invalid args `path` for command `open_file_path`: command open_file_path missing required key path"},
      {"open_file_path",
       {{"path", nullptr}},
       "invalid args `path` for command `open_file_path`: invalid type: null, expected a string"},
      {"open_file_path",
       {{"path", 5}},
       "invalid args `path` for command `open_file_path`: invalid type: integer `5`, expected a string"},
      {"open_file_path", Json::array({"/p"}),
       "invalid args `path` for command `open_file_path`: command open_file_path missing required key path"},
      {"prepare_local_vault",
       {{"rootPath", false}},
       "invalid args `rootPath` for command `prepare_local_vault`: invalid type: boolean `false`, expected a string"},
      {"save_local_vault_file", withBytes({1, 256}), saveBase + "invalid value: integer `256`, expected u8"},
      {"save_local_vault_file", withBytes({-1}), saveBase + "invalid value: integer `-1`, expected u8"},
      {"save_local_vault_file", withBytes({1.5}), saveBase + "invalid type: floating point `1.5`, expected u8"},
      {"save_local_vault_file", withBytes({{"0", 1}, {"1", 2}}), saveBase + "invalid type: map, expected a sequence"},
      {"save_local_vault_file", withBytes("AAE="), saveBase + "invalid type: string \"AAE=\", expected a sequence"},
      {"save_local_vault_file", withBytes({"1"}), saveBase + "invalid type: string \"1\", expected u8"},
      {"save_local_vault_file",
       {{"kind", "k"}},  // id and bytes both missing: the first is named
       "invalid args `id` for command `save_local_vault_file`: command save_local_vault_file missing required key id"},
      {"load_desktop_storage_snapshot",
       {{"legacyValues", {{"a", 1}}}},
       "invalid args `legacyValues` for command `load_desktop_storage_snapshot`: invalid type: integer `1`, expected a "
       "string"},
      {"save_desktop_storage_snapshot",
       {{"values", Json::array()}},
       "invalid args `values` for command `save_desktop_storage_snapshot`: invalid type: sequence, expected a map"},
      {"save_desktop_storage_changes",
       {{"changes", Json::array()}},
       "invalid args `changes` for command `save_desktop_storage_changes`: invalid type: sequence, expected a map"},
      {"list_receipt_inbox_files",
       {{"activeReceiptFingerprints", {"a", 2}}},
       "invalid args `activeReceiptFingerprints` for command `list_receipt_inbox_files`: invalid type: integer `2`, "
       "expected a string"},
      {"list_receipt_inbox_files",
       {{"receiptContext", {{"businessId", "b"}}}},
       "invalid args `receiptContext` for command `list_receipt_inbox_files`: missing field `businessName`"},
      {"open_receipt_inbox_folder",
       {{"receiptContext", {"b", "n", 2026, 3}}},
       "invalid args `receiptContext` for command `open_receipt_inbox_folder`: invalid length 4, expected struct "
       "ReceiptFolderContext with 5 elements"},
      {"open_receipt_inbox_folder",
       {{"receiptContext", {"b", "n", 2026, 300, "x"}}},
       "invalid args `receiptContext` for command `open_receipt_inbox_folder`: invalid value: integer `300`, expected "
       "u8"},
      {"open_receipt_inbox_folder",
       {{"receiptContext", "b"}},
       "invalid args `receiptContext` for command `open_receipt_inbox_folder`: invalid type: string \"b\", expected "
       "struct ReceiptFolderContext"},
      {"write_download_binary_file",
       {{"fileName", "a"}},
       "invalid args `bytes` for command `write_download_binary_file`: command write_download_binary_file missing "
       "required key bytes"},
      {"post_desktop_provider_request", Json::object(),
       "invalid args `request` for command `post_desktop_provider_request`: command post_desktop_provider_request "
       "missing required key request"},
      {"post_desktop_provider_request",
       {{"request", {1, 2}}},
       "invalid args `request` for command `post_desktop_provider_request`: bad request shape"},
  };
  for (const auto& c : cases) {
    rec = {};
    Outcome o = call(c.name, c.args);
    EXPECT_TRUE(o.handled) << c.name;
    EXPECT_FALSE(o.resolved) << c.name << " " << c.args.dump();
    EXPECT_EQ(o.rejected.value_or("<resolved>"), c.message) << c.args.dump();
    EXPECT_TRUE(rec.command.empty()) << c.name << " ran its handler";
  }
}

// The context arrives as an object with its five keys or as the array of its values;
// null and absent are the same, an empty fingerprint list is not null.
TEST_F(DispatcherTest, OptionalFormsOfContextAndLists) {
  // The list gives the five values by position; the record shows the same object as kCtx, so both
  // forms end as the same context. The empty fingerprint list must reach the handler as a list.
  call("list_receipt_inbox_files", {{"receiptContext", {"business-default", "Café", 2026, 3, "März 2026"}},
                                    {"activeReceiptFingerprints", Json::array()}});
  EXPECT_EQ(rec.args, Json({nullptr, kCtx, Json::array()}));
  call("list_receipt_inbox_files", {{"rootPath", nullptr}, {"activeReceiptFingerprints", nullptr}});
  Json nullArgs = rec.args;
  call("list_receipt_inbox_files", Json::object());
  EXPECT_EQ(rec.args, nullArgs);
  EXPECT_EQ(nullArgs, Json({nullptr, nullptr, nullptr}));
}

TEST_F(DispatcherTest, HandlerFailuresRejectWithTheirText) {
  HandlerTable t = fakeTable(rec);
  t.open_file_path = [](const Platform&, const std::string&) -> Json {
    throw CommandError("Datei konnte nicht geöffnet werden: kaputt");
  };
  t.post_desktop_provider_request = [](const DesktopProviderRequest&) -> Json {
    throw CommandError("Anfrage fehlgeschlagen.");
  };
  // Tasks run in place here, so both refusals have arrived when dispatch_command returns.
  Dispatcher d(t, Platform{}, [](std::function<void()> task) { task(); });
  std::string rejected;
  CommandReply reply{[](std::string) { FAIL(); }, [&](std::string m) { rejected = m; }, {}};
  EXPECT_TRUE(d.dispatch_command("open_file_path", {{"path", "/x"}}, reply));
  EXPECT_EQ(rejected, "Datei konnte nicht geöffnet werden: kaputt");
  // The empty request passes the shape check with an empty URL, so this text comes from the
  // handler and has no "invalid args" in front. The command counts as handled even though it
  // failed.
  EXPECT_TRUE(d.dispatch_command("post_desktop_provider_request", {{"request", Json::object()}}, reply));
  EXPECT_EQ(rejected, "Anfrage fehlgeschlagen.");
}

// The journal is folded into a new snapshot after a load that answered, never after one that was
// refused (a fold rotates the backup: a refused call must leave the files as they were).
TEST_F(DispatcherTest, OnlyALoadThatAnsweredFoldsTheJournal) {
  HandlerTable t = fakeTable(rec);
  int folds = 0;
  t.compact_desktop_storage_snapshot = [&](const Platform&) { return ++folds > 0; };
  Dispatcher d(t, Platform{}, [](std::function<void()> task) { task(); });
  std::optional<std::string> rejected;
  // rejected holds the state of the last answer: a success clears it, a refusal sets it.
  CommandReply reply{[&](std::string) { rejected.reset(); }, [&](std::string m) { rejected = m; }, {}};
  // The reasons for refusal in turn: legacyValues is missing, one of its values is a number, and
  // the optional webViewSerial is a number instead of a text.
  for (const Json& args : {Json::object(), Json{{"legacyValues", {{"k", 1}}}},
                           Json{{"legacyValues", Json::object()}, {"webViewSerial", 7}}}) {
    d.dispatch_command("load_desktop_storage_snapshot", args, reply);
    ASSERT_TRUE(rejected) << args.dump();
    // The same bad arguments by the second way in, where the message is read by a function handed
    // to the dispatcher; this way must not fold either.
    d.dispatch_storage_message(
        "load_desktop_storage_snapshot",
        [&] {
          return MessageReading{CommandMessage{"load_desktop_storage_snapshot", args}, {}};
        },
        reply);
    ASSERT_TRUE(rejected) << args.dump();
  }
  EXPECT_EQ(folds, 0);
  d.dispatch_command("load_desktop_storage_snapshot", {{"legacyValues", Json::object()}}, reply);
  EXPECT_FALSE(rejected);
  // The runner works in place, so the fold is done by now; exactly one belongs to the one answered
  // load.
  EXPECT_EQ(folds, 1);
}

// The provider command answers from its task, after dispatch_command returned.
TEST_F(DispatcherTest, ProviderRequestIsAnsweredByItsTask) {
  // Set by either callback, for the point here is when the answer comes. The request is missing,
  // so it is a refusal, and even that waits for the task.
  bool answered = false;
  CommandReply reply{[&](std::string) { answered = true; }, [&](std::string) { answered = true; }, {}};
  EXPECT_TRUE(dispatcher.dispatch_command("post_desktop_provider_request", Json::object(), reply));
  EXPECT_FALSE(answered);
  ASSERT_EQ(tasks.size(), 1u);
  tasks.front()();
  EXPECT_TRUE(answered);
}

TEST(DispatcherPool, ProviderRequestRunsOnAWorkerThread) {
  Recorder rec;
  HandlerTable t = fakeTable(rec);
  // Written on the worker and read after the block. The handler writes it before the answer goes
  // through done, and waiting for that answer makes the value visible to this thread.
  std::thread::id worker;
  t.post_desktop_provider_request = [&](const DesktopProviderRequest&) {
    worker = std::this_thread::get_id();
    return Json{{"ok", true}};
  };
  std::promise<std::string> done;
  {
    // With no runner given the dispatcher uses threads of its own. The block ends its life before
    // the thread ids are compared, while done and worker, which its threads use, live on.
    Dispatcher d(t, Platform{});
    CommandReply reply{[&](std::string j) { done.set_value(j); }, [&](std::string m) { done.set_value(m); }, {}};
    d.dispatch_command("post_desktop_provider_request", {{"request", {"u", nullptr, nullptr, nullptr}}}, reply);
    EXPECT_EQ(done.get_future().get(), R"({"ok":true})");
  }
  EXPECT_NE(worker, std::this_thread::get_id());
}

// The dispatcher's own threads: one per slow command up to the cap, then a German "busy"
// answer at once; a PDF is read off the calling thread too.
TEST(DispatcherPool, SlowCommandsRunBesideEachOtherUpToTheCap) {
  Recorder rec;
  HandlerTable t = fakeTable(rec);
  // Holds the handlers until the test lets them go. The future is shared because several threads
  // wait on it at once.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<unsigned> started{0};
  t.post_desktop_provider_request = [&](const DesktopProviderRequest&) {
    ++started;
    released.wait();
    return Json{{"ok", true}};
  };
  std::thread::id pdfThread;
  t.extract_pdf_text = [&](const Bytes&) {
    pdfThread = std::this_thread::get_id();
    return Json{{"text", ""}};
  };
  // Holds one promise for each call. The reply shares its ownership, so the promise stays alive
  // for the callback and does not move when the list grows.
  std::vector<std::shared_ptr<std::promise<std::string>>> answers;
  auto reply = [&] {
    auto p = std::make_shared<std::promise<std::string>>();
    answers.push_back(p);
    return CommandReply{[p](std::string j) { p->set_value(j); }, [p](std::string m) { p->set_value(m); }, {}};
  };
  {
    Dispatcher d(t, Platform{});
    const Json args = {{"request", {"u", nullptr, nullptr, nullptr}}};
    // Takes up the whole cap with calls that wait in the handler, so that the one after them finds
    // no room.
    for (unsigned i = 0; i < kMaxCommandTasks; ++i) d.dispatch_command("post_desktop_provider_request", args, reply());
    d.dispatch_command("post_desktop_provider_request", args, reply());
    auto busy = answers.back()->get_future();
    // The others are still held at this point, so an answer that comes now shows that the extra
    // call did not wait for one of them to end.
    ASSERT_EQ(busy.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    EXPECT_EQ(busy.get(),
              "ZANTOR bearbeitet gerade zu viele Anfragen gleichzeitig. Bitte gleich noch einmal versuchen.");
    release.set_value();
    for (unsigned i = 0; i < kMaxCommandTasks; ++i) {
      auto f = answers[i]->get_future();
      ASSERT_EQ(f.wait_for(std::chrono::seconds(15)), std::future_status::ready);
      EXPECT_EQ(f.get(), R"({"ok":true})");
    }
    // Had the refused call reached the handler, this would be one more.
    EXPECT_EQ(started.load(), kMaxCommandTasks);
    d.dispatch_command("extract_pdf_text", {{"bytes", Json::array({1})}}, reply());
    auto pdf = answers.back()->get_future();
    ASSERT_EQ(pdf.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    EXPECT_EQ(pdf.get(), R"({"text":""})");
  }
  EXPECT_NE(pdfThread, std::this_thread::get_id());
}

// A storage command's message read on the storage thread: in its place among the storage
// commands, the refusals of its reading answered, a call of another command refused.
TEST_F(DispatcherTest, AStorageMessageIsReadInItsPlaceAmongTheStorageCommands) {
  std::vector<std::string> order;
  // Sized at the start and never grown, as the replies keep references to its elements.
  std::vector<Outcome> outcomes(5);
  auto reply = [&](Outcome& out) {
    return CommandReply{[&out](std::string j) { out.resolved = std::move(j); },
                        [&out](std::string m) { out.rejected = std::move(m); },
                        {}};
  };
  // Makes a reading function that notes in order when it is called, so the test can tell when a
  // message is read and not merely queued. name and args are copied in, because the function runs
  // after the statement that made it.
  auto reading = [&](std::string name, Json args) {
    return [&order, name, args] {
      order.push_back("read " + name);
      return MessageReading{CommandMessage{name, args}, {}};
    };
  };
  dispatcher.dispatch_storage_message("save_desktop_storage_changes",
                                      reading("save_desktop_storage_changes", {{"changes", {{"set", {{"a", "1"}}}}}}),
                                      reply(outcomes[0]));
  dispatcher.dispatch_command("save_desktop_storage_snapshot", {{"values", {{"b", "2"}}}}, reply(outcomes[1]));
  // The reading itself refuses here; its text must arrive unchanged in the reply.
  dispatcher.dispatch_storage_message(
      "save_desktop_storage_changes",
      [] {
        return MessageReading{std::nullopt, "Befehl abgelehnt: falsch."};
      },
      reply(outcomes[2]));
  // Queued under the name save_desktop_storage_changes, but the message turns out to hold
  // open_file_path. The two names are compared after the reading, and the call is refused instead
  // of being run in a storage command's place.
  dispatcher.dispatch_storage_message("save_desktop_storage_changes", reading("open_file_path", {{"path", "/tmp"}}),
                                      reply(outcomes[3]));
  dispatcher.dispatch_storage_message("open_file_path", reading("open_file_path", {{"path", "/tmp"}}),
                                      reply(outcomes[4]));
  EXPECT_TRUE(order.empty());
  // Five calls and four tasks: the last one names a command that does not run on storage and is
  // refused without a task. Queuing must not read the messages, hence the empty order above.
  ASSERT_EQ(tasks.size(), 4u);
  tasks.front()();
  tasks.pop_front();
  EXPECT_EQ(order, std::vector<std::string>{"read save_desktop_storage_changes"});
  EXPECT_EQ(rec.command, "changes");
  EXPECT_EQ(outcomes[0].resolved, R"({"ok":"changes"})");
  // One task holds one command: reading and running the first leaves the second untouched.
  EXPECT_FALSE(outcomes[1].resolved);
  tasks.front()();
  tasks.pop_front();
  EXPECT_EQ(rec.command, "save");
  while (!tasks.empty()) {
    tasks.front()();
    tasks.pop_front();
  }
  EXPECT_EQ(outcomes[2].rejected, "Befehl abgelehnt: falsch.");
  EXPECT_EQ(outcomes[3].rejected, "Befehl abgelehnt: Die Nachricht ist kein lesbarer Befehl.");
  EXPECT_EQ(outcomes[4].rejected, "Befehl abgelehnt: Die Nachricht ist kein lesbarer Befehl.");
  // Still the handler of the second call: the three refused ones ran none, otherwise "changes" or
  // "open" would stand here.
  EXPECT_EQ(rec.command, "save");
  EXPECT_TRUE(Dispatcher::runsOnStorage("save_desktop_storage_changes"));
  EXPECT_FALSE(Dispatcher::runsOnStorage("open_file_path"));
  EXPECT_FALSE(Dispatcher::runsOnStorage("x"));
}

TEST(BytesJson, WritesPlainNumbers) {
  EXPECT_EQ(bytesToJson({}), "[]");
  EXPECT_EQ(bytesToJson({0, 9, 10, 99, 100, 255}), "[0,9,10,99,100,255]");
  // The byte FF cannot occur in UTF-8. It is replaced by U+FFFD (EF BF BD), whereas dump() of the
  // JSON library throws on it by default.
  EXPECT_EQ(toJsonText(Json("a\xff")), "\"a\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace zantor
