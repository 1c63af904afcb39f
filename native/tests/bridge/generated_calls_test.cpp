// Generated calls of every command through the real message readers, dispatcher and handlers,
// in a sandbox of folders: whatever the page sends, each call is answered once, an ill-typed
// argument is refused before anything changes, a link leaves only for its allowed schemes, and
// no token reaches the log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>

#include "bridge/command_message.h"
#include "bridge/command_table.h"
#include "bridge/dispatcher.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;

// Goes into each message and is also handed to the readers as the expected token, so a refusal in
// these rounds comes from the arguments and not from a foreign token.
constexpr const char* kCallToken = "00112233445566778899aabbccddeeff";
// Stands as provider token in stored values and as bearer token in requests. The end of the test
// searches the captured error stream for exactly this text.
constexpr const char* kSecret = "geheim-Token-4711";

// The kind decides which generator makes a value and which values count as ill-typed. The three
// opt kinds also take null or a missing key; the others have to be present.
enum class Kind { text, optText, bytes, textMap, optContext, optTextList, changes, request };

struct Key {
  // Also steers the generator: someText and someOptText choose their special values by this name,
  // so a renamed key silently falls back to the common pool.
  const char* name;
  Kind kind;
};

// The arguments of each command as the page sends them, in the order they are read.
const std::map<std::string, std::vector<Key>>& shapes() {
  using enum Kind;
  // Has to stay in step with commandTable(): the test fails both for a command without a shape and
  // for a shape without a command.
  static const std::map<std::string, std::vector<Key>> table = {
      {"load_desktop_storage_snapshot", {{"legacyValues", textMap}, {"webViewSerial", optText}}},
      {"save_desktop_storage_snapshot", {{"values", textMap}}},
      {"save_desktop_storage_changes", {{"changes", changes}}},
      {"list_kept_storage_files", {}},
      {"read_kept_storage_file", {{"name", text}}},
      {"prepare_local_vault", {{"rootPath", optText}}},
      {"get_local_vault_status", {{"rootPath", optText}}},
      {"save_local_vault_file",
       {{"rootPath", optText},
        {"receiptContext", optContext},
        {"id", text},
        {"kind", text},
        {"fileName", text},
        {"mimeType", text},
        {"createdAt", text},
        {"bytes", bytes}}},
      {"list_local_vault_files", {{"rootPath", optText}}},
      {"clear_local_vault_files", {{"rootPath", optText}}},
      {"list_receipt_inbox_files",
       {{"rootPath", optText}, {"receiptContext", optContext}, {"activeReceiptFingerprints", optTextList}}},
      {"claim_receipt_inbox_file",
       {{"rootPath", optText},
        {"receiptContext", optContext},
        {"activeReceiptFingerprints", optTextList},
        {"id", text},
        {"absolutePath", text},
        {"fileName", text},
        {"mimeType", text},
        {"createdAt", text}}},
      {"move_local_vault_file",
       {{"rootPath", optText}, {"receiptContext", optContext}, {"id", text}, {"destination", text}}},
      {"open_receipt_inbox_folder", {{"rootPath", optText}, {"receiptContext", optContext}}},
      {"read_local_binary_file", {{"rootPath", optText}, {"path", text}}},
      {"post_desktop_provider_request", {{"request", request}}},
      {"extract_pdf_text", {{"bytes", bytes}}},
      {"open_file_path", {{"path", text}}},
      {"open_external_target", {{"target", text}}},
      {"reveal_file_in_folder", {{"path", text}}},
      {"write_download_text_file", {{"fileName", text}, {"contents", text}}},
      {"write_download_binary_file", {{"fileName", text}, {"bytes", bytes}}},
  };
  return table;
}

// What reached the system's open tool.
struct RecordingOpener : SystemOpener {
  // Both lists grow over the whole run. The test notes their sizes before a call and looks only at
  // what was added behind them.
  std::vector<std::string> opened, revealed;
  ToolRun open(const std::string& target) override {
    opened.push_back(target);
    return ToolRun{true, 0, {}};
  }
  ToolRun reveal(const std::string& path) override {
    revealed.push_back(path);
    return ToolRun{true, 0, {}};
  }
};

// Every entry below the folder with its kind and, for a file, its bytes.
std::map<std::string, std::string> treeOf(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Asks about the entry itself. A status that follows links would report a link to a folder as
    // that folder.
    const auto status = it->symlink_status();
    const std::string rel = fs::relative(it->path(), folder).string();
    if (fs::is_symlink(status)) {
      out[rel] = "link:" + fs::read_symlink(it->path()).string();
      it.disable_recursion_pending();
    } else if (fs::is_directory(status)) {
      out[rel] = "folder";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      // The prefix keeps kinds apart in the comparison: a file with the content "folder" becomes
      // "file:folder" and cannot be taken for a folder.
      out[rel] = "file:" + bytes.str();
    }
  }
  return out;
}

// Base64 as the page script sends byte lists in a script message.
std::string base64(const Bytes& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Three bytes make 24 bits and are written as four groups of six: 25 50 44 gives 9, 21, 1, 4,
  // which is "JVBE". The bound adds to i instead of subtracting from the size, because an unsigned
  // size below 2 would wrap around.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out.push_back(alphabet[(v >> s) & 63]);
  }
  // One or two bytes are left. Missing bits count as zero and "=" fills up to four characters: the
  // bytes 0, 1 give "AAE=", the single byte 0x41 gives "QQ==".
  if (i < bytes.size()) {
    const unsigned v = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

class GeneratedCalls : public ::testing::Test {
 protected:
  fs::path sandbox, cwd;
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  std::vector<DesktopProviderRequest> posted;
  std::mutex postedMutex;
  // The dispatcher hands its work to this queue instead of a thread. Nothing in it runs until
  // send() drains it, which keeps a round in a fixed order on the test's own thread.
  std::deque<std::function<void()>> tasks;
  std::unique_ptr<Dispatcher> dispatcher;
  // Seeded at the start of the test and used for each random choice, so a seed repeats the same
  // calls. One more or one less draw anywhere shifts the values that follow it.
  std::mt19937_64 rng;
  // A round as the page mostly sends it: the default store, no business context, ids and names
  // it makes, a file waiting in the inbox; the hostile values then stand in the other arguments.
  bool plain = false;

  void SetUp() override {
    // A writable array, because mkdtemp replaces the six X in place with the name it made.
    char folder[] = "/tmp/zantor-generated-calls-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    sandbox = folder;
    for (const char* sub : {"data/com.zantor.desktop", "Downloads", "home", "cwd", "outside", "store"})
      fs::create_directories(sandbox / sub);
    std::ofstream(sandbox / "outside" / "fremd.pdf") << "%PDF-1.4 fremd";
    // A link inside a store root that leads out of it, so that paths through it can be tried
    // against the file outside.
    fs::create_symlink(sandbox / "outside", sandbox / "store" / "verknuepft");
    cwd = fs::current_path();
    // Relative store folders land in the sandbox too.
    fs::current_path(sandbox / "cwd");
    Platform platform{makeFixedFolders(sandbox / "data", sandbox / "data" / "com.zantor.desktop", sandbox / "Downloads",
                                       sandbox / "home"),
                      opener};
    // The handlers are the real ones except for the one replaced below, so files are really
    // written, moved and cleared, but inside the sandbox folders given to the platform.
    HandlerTable table = defaultHandlerTable();
    // The request is read by the real reader; the network is not used.
    table.post_desktop_provider_request = [this](const DesktopProviderRequest& request) {
      const std::lock_guard<std::mutex> lock(postedMutex);
      posted.push_back(request);
      return Json{{"ok", true}, {"status", 200}, {"payload", nullptr}, {"message", nullptr}};
    };
    dispatcher = std::make_unique<Dispatcher>(table, platform,
                                              [this](std::function<void()> task) { tasks.push_back(std::move(task)); });
  }

  void TearDown() override {
    // The dispatcher goes first, since its task callback uses this fixture. The old working folder
    // is restored before the sandbox is deleted, because the process still stands in a folder
    // inside it.
    dispatcher.reset();
    fs::current_path(cwd);
    std::error_code ec;
    fs::remove_all(sandbox, ec);
  }

  // A number from 0 to n - 1. The bounds of the distribution include both ends, and n must be at
  // least 1: with 0 the upper bound would wrap to the largest value.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng); }
  // Gives a reference into the list. With a temporary list the caller has to copy the result
  // within the same expression, as the return statements here do; the list must not be empty.
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[below(items.size())];
  }

  std::string someText(const char* key) {
    const std::string k = key;
    const std::string s = sandbox.string();
    // Values tried for text keys in general. The name with a zero byte needs its length of 7, or
    // it would end after "a". The right-to-left mark is a literal of its own because the hex
    // escape would otherwise swallow the "f" and "d" that follow.
    std::vector<std::string> pool = {"",
                                     " ",
                                     "Rechnung März 2026.pdf",
                                     "../../outside/fremd.pdf",
                                     std::string("a\0b.pdf", 7),
                                     "\xE2\x80\xAE"
                                     "fdp.exe",
                                     std::string(3000, 'x'),
                                     "Ä/Ö\\Ü",
                                     ".",
                                     ".."};
    // Mostly ids a page makes, so that saves, moves and claims also go through.
    if (plain && k == "absolutePath")
      return sandbox.string() + "/data/com.zantor.desktop/ZANTOR/belege/eingang/neu.pdf";
    if (plain && k == "destination") return pick<std::string>({"processed", "error"});
    if (k == "id") {
      // Only three ids, so that later rounds meet files saved earlier and repeat ids already
      // taken. Outside plain rounds about four in ten draws go on to the pool with the hostile
      // texts.
      if (plain || chance(0.6)) return pick<std::string>({"f-1", "f-2", "rcpt-2026-03-0001"});
      pool.insert(pool.end(), {"f-1/../f-2", "F-1"});
    }
    if (k == "fileName" && chance(0.5)) return pick<std::string>({"Rechnung März 2026.pdf", "beleg.png", "kasse"});
    if (k == "kind") pool.insert(pool.end(), {"receipt", "logo", "document", "statement"});
    if (k == "mimeType") pool.insert(pool.end(), {"application/pdf", "image/png", "text/plain", "text/html"});
    if (k == "createdAt") pool.insert(pool.end(), {"2026-03-31T23:59:59.999Z", "0", "gestern"});
    if (k == "destination") pool.insert(pool.end(), {"processed", "error", "Processed", "../processed"});
    if (k == "name")
      pool.insert(pool.end(), {"desktop-storage-v1.json.backup", "desktop-storage-v1.json", "../../outside/fremd.pdf",
                               "desktop-storage-v1.json.damaged-1"});
    // Covers both inboxes, the same inbox file spelled with "..", a file outside the stores
    // directly and through the link, the index file, folders and paths that do not exist.
    if (k == "path" || k == "absolutePath")
      pool.insert(pool.end(), {s + "/outside/fremd.pdf", s + "/store/verknuepft/fremd.pdf", "/etc/passwd", "/",
                               "relativ.pdf", s + "/data/com.zantor.desktop/ZANTOR/.zantor-files.json",
                               s + "/Downloads", s + "/data/com.zantor.desktop/ZANTOR/belege/eingang/neu.pdf",
                               s + "/data/com.zantor.desktop/ZANTOR/belege/eingang/../eingang/neu.pdf",
                               s + "/store/belege/eingang/neu.pdf", "/nicht/da.pdf", s + "/outside/../outside"});
    // Allowed schemes next to near misses: upper case, a leading space, a line break, a scheme
    // without a host, an option and a bare path. The test judges what reached the opener, not
    // which of these were refused.
    if (k == "target")
      pool.insert(pool.end(),
                  {"https://steuerberater.example/upload?m=3", "HTTP://example.com", "mailto:kanzlei@example.com",
                   "tel:+49301234567", "file:///etc/passwd", "javascript:alert(1)", " https://example.com",
                   "https://example.com/\nx", "smb://nas/belege", "--help", "https:", "ftp://example.com",
                   "/etc/passwd", "https://exa\xC3\xBCmple.com"});
    // The long text is 70002 bytes, as "ü" takes two. That is above the 65536 at which send()
    // moves a text behind the JSON, so both ways of sending are used.
    if (k == "contents") pool.insert(pool.end(), {std::string(70000, 'a') + "ü", "Kennzahl 81;100,00\r\n"});
    return pick(pool);
  }

  Json someOptText(const char* key) {
    if (plain && std::string(key) == "rootPath") return nullptr;
    // Optional texts other than the root share the general pool: "x" matches none of the names
    // someText looks for.
    if (std::string(key) != "rootPath") return chance(0.5) ? Json(nullptr) : Json(someText("x"));
    const std::string s = sandbox.string();
    return pick<Json>({nullptr, "", "   ", s + "/store", s + "/store/verknuepft", "relativ", s + "/outside/fremd.pdf",
                       s + std::string("/outside\0/x", 11), s + "/store/../store", "\t" + s + "/store\n"});
  }

  Bytes someBytes() {
    std::vector<Bytes> pool = {{}, {0}, {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n'}, Bytes(1000, 0xFF)};
    // Between 0 and 299 random bytes, made anew on each call beside the fixed cases: empty, a
    // single zero, a bare PDF header and 1000 bytes of 0xFF.
    Bytes random(below(300));
    for (auto& b : random) b = static_cast<std::uint8_t>(below(256));
    pool.push_back(random);
    return pick(pool);
  }

  Json someContext() {
    // Odd in content but right in type: month 255 and year 2147483647 still count as well-typed
    // here, while wrongValue() uses month 256 and year 4294967296.
    Json ctx = {{"businessId", pick<std::string>({"business-default", "../..", "b/c", ""})},
                {"businessName", pick<std::string>({"Café Müller", "", "../../etc", std::string(500, 'n')})},
                {"year", pick<std::int64_t>({2026, 0, -1, 9999, 2147483647})},
                {"month", pick<std::int64_t>({1, 12, 0, 13, 255})},
                {"monthLabel", pick<std::string>({"März 2026", "", "../x"})}};
    // Now and then the same five values by position instead of by name. The order is part of the
    // meaning, and a list of four counts as ill-typed in wrongValue().
    if (chance(0.2))
      return Json::array({ctx["businessId"], ctx["businessName"], ctx["year"], ctx["month"], ctx["monthLabel"]});
    return ctx;
  }

  // Makes a value of the type the key takes. A handler may still refuse its content: a round
  // without a broken argument asks for one answer, not for success.
  Json someValue(const Key& key) {
    switch (key.kind) {
      case Kind::text: return someText(key.name);
      case Kind::optText: return someOptText(key.name);
      // Binary marks the value for send(), which takes it out of the arguments and sends it as
      // Base64 or raw.
      case Kind::bytes: return Json::binary(someBytes());
      case Kind::textMap:
        return pick<Json>({Json::object(),
                           {{"zantor.providerToken", kSecret}, {"zantor.providerUrl", "https://p.example"}},
                           {{"zantor.data", "{\"x\":1}"}, {std::string("a\0b", 3), "c"}},
                           {{"k", std::string(70000, 'v')}}});
      case Kind::optContext: return plain || chance(0.4) ? Json(nullptr) : someContext();
      case Kind::optTextList:
        return pick<Json>({nullptr, Json::array(), Json::array({"fp-1", ""}), Json::array({std::string(5000, 'f')})});
      case Kind::changes:
        // Mixes the three kinds of change with a position of 2^64 - 1, a number where a text
        // belongs and an unknown field. Both success and refusal are acceptable, as long as
        // exactly one answer comes.
        return pick<Json>(
            {{{"set", {{"zantor.providerToken", kSecret}}}},
             {{"remove", {"zantor.data"}}},
             {{"splice", {{{"key", "k"}, {"at", 3}, {"remove", 1}, {"insert", "x"}}}}},
             {{"splice", {{{"key", "k"}, {"at", 18446744073709551615ull}, {"remove", 1}, {"insert", ""}}}}},
             {{"set", {{"k", 5}}}},
             {{"unbekannt", true}}});
      case Kind::request: {
        Json request = {{"endpointUrl", pick<std::string>({"https://p.example/extract", "", "ftp://x", " "})},
                        {"bearerToken", pick<Json>({nullptr, kSecret})},
                        {"timeoutMs", pick<Json>({nullptr, 1, 30000, 18446744073709551615ull})},
                        {"payload", {{"fileName", "beleg.pdf"}}}};
        if (chance(0.2))
          return Json::array(
              {request["endpointUrl"], request["bearerToken"], request["timeoutMs"], request["payload"]});
        return request;
      }
    }
    return nullptr;
  }

  // A value of another JSON type than the key takes (for an optional key, never null).
  Json wrongValue(const Key& key) {
    std::vector<Json> pool = {true, 1, -1, 1.5, Json::array({"a"})};
    // An empty object is already of the type a change list takes, so it would not be a wrong value
    // there. A request keeps it, because its fields are then missing.
    if (key.kind != Kind::changes) pool.push_back(Json::object());
    if (key.kind != Kind::text && key.kind != Kind::optText) pool.push_back("text");
    // Replaces the pool, since a list of whole numbers from 0 to 255 would be proper bytes. "AAE="
    // is valid Base64, but has to be refused when it stands among the arguments instead of under
    // "bin".
    if (key.kind == Kind::bytes)
      pool = {Json::array({0, 256}), Json::array({-1}),        Json::array({1.5}),
              Json::array({"1"}),    Json{{"0", 1}, {"1", 2}}, "AAE="};
    if (key.kind == Kind::optContext)
      pool = {Json{{"businessId", "b"}}, Json::array({"b", "n", 2026, 3}),
              Json{{"businessId", "b"}, {"businessName", "n"}, {"year", 2026}, {"month", 256}, {"monthLabel", "m"}},
              Json{{"businessId", "b"}, {"businessName", "n"}, {"year", 4294967296}, {"month", 3}, {"monthLabel", "m"}},
              "März"};
    // An empty list would be well-typed here, so the wrong ones hold an element that is not a text
    // or are no list.
    if (key.kind == Kind::optTextList) pool = {Json::array({1}), Json::array({nullptr}), "fp", Json::object()};
    if (key.kind == Kind::textMap) pool = {Json{{"k", 1}}, Json{{"k", nullptr}}, Json::array(), "k"};
    if (key.kind == Kind::text) pool.push_back(nullptr);
    return pick(pool);
  }

  struct Answer {
    // Counts each call of a reply callback. The two texts alone would not show a second answer, as
    // it would just overwrite the first.
    int count = 0;
    std::optional<std::string> resolved, rejected;
  };

  // The call as the page script posts it: a script message with Base64 byte lists, or a bridge
  // request's body with the bytes and the long texts raw after the JSON; read and dispatched as
  // the window does.
  Answer send(const std::string& name, Json args, bool framed) {
    Json bin = Json::object();
    Bytes tail;
    Json txt = Json::array();
    std::vector<std::pair<std::string, Bytes>> binaries;
    for (auto& [key, value] : args.items())
      if (value.is_binary()) binaries.emplace_back(key, Bytes(value.get_binary().begin(), value.get_binary().end()));
    // The raw part carries no names, only the sizes in "bin" tell the byte lists apart, so they
    // are put in key order. No command in shapes() has more than one such argument so far.
    std::sort(binaries.begin(), binaries.end());
    for (auto& [key, bytes] : binaries) {
      // The key stays in the arguments as null and marks the place where the reader puts the bytes
      // back.
      args[key] = nullptr;
      if (framed) {
        bin[key] = bytes.size();
        tail.insert(tail.end(), bytes.begin(), bytes.end());
      } else {
        bin[key] = base64(bytes);
      }
    }
    if (framed) {
      for (auto& [key, value] : args.items()) {
        // Measured in bytes and only for texts directly under the arguments. A long text inside a
        // map, such as the 70000 "v" of a stored value, stays in the JSON.
        if (value.is_string() && value.get_ref<const std::string&>().size() >= 65536) {
          const std::string text = value.get<std::string>();
          // An entry holds the path to the text and its byte count, for "contents" [["contents"],
          // 70002]. The texts follow the byte lists in the raw part.
          txt.push_back(Json::array({Json::array({key}), text.size()}));
          tail.insert(tail.end(), text.begin(), text.end());
          value = nullptr;
        }
      }
    }
    Json message = {{"token", kCallToken}, {"cmd", name}, {"args", args}, {"bin", bin}};
    if (!txt.empty()) message["txt"] = txt;
    const std::string head = message.dump();
    MessageReading reading;
    if (framed) {
      Bytes body(head.begin(), head.end());
      body.push_back(0);
      body.insert(body.end(), tail.begin(), tail.end());
      reading = readFramedCommandMessage(body, kCallToken);
    } else {
      reading = readCommandMessage(head, kCallToken);
    }
    Answer answer;
    CommandReply reply{[&](std::string json) {
                         ++answer.count;
                         answer.resolved = std::move(json);
                       },
                       [&](std::string text) {
                         ++answer.count;
                         answer.rejected = std::move(text);
                       },
                       [&](const Bytes& bytes) {
                         ++answer.count;
                         answer.resolved = std::string(bytes.begin(), bytes.end());
                       }};
    // A message the reader refuses never gets to the dispatcher, so its refusal is passed to the
    // same callbacks and counts as the one answer.
    if (!reading.call) {
      reply.reject(reading.refusal);
    } else if (!dispatcher->dispatch_command(reading.call->name, std::move(reading.call->args), reply)) {
      reply.reject("Command " + reading.call->name + " not found");
    }
    // Runs until the queue stays empty, since a task may add further ones. This has to happen
    // before the return: the callbacks write to the local answer, which is gone afterwards. Each
    // task is moved out first so that popping does not destroy it while it runs.
    while (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
    return answer;
  }
};

// With position 0 rfind can match only at the very start and does not search the rest of the text.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST_F(GeneratedCalls, EveryCommandAnswersOnceAndRefusesIllTypedArgumentsUnchanged) {
  for (const auto& entry : commandTable()) EXPECT_TRUE(shapes().count(entry.name)) << entry.name << " has no shape";
  ASSERT_EQ(shapes().size(), commandTable().size());

  // ZANTOR_TEST_SEED repeats a run the failure message names.
  const char* given = std::getenv("ZANTOR_TEST_SEED");
  const std::uint64_t seed = given ? std::strtoull(given, nullptr, 10) : std::random_device{}();
  rng.seed(seed);
  // From here on whatever is written to std::cerr lands in this buffer, over all rounds, and is
  // searched for the secret at the end.
  std::ostringstream log;
  std::streambuf* const stderrBuffer = std::cerr.rdbuf(log.rdbuf());
  const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& entry : commandTable()) out.push_back(entry.name);
    return out;
  }();
  // Stops after the first round with a failure. Later rounds work on the folders the earlier ones
  // left behind, so they would mostly repeat the same fault.
  for (int round = 0; round < 600 && !HasFailure(); ++round) {
    const std::string& name = pick(names);
    const auto& keys = shapes().at(name);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) + ", " + name);
    plain = chance(0.4);
    Json args = Json::object();
    for (const Key& key : keys) {
      // An optional argument is sometimes left out altogether, which has to work like null.
      if ((key.kind == Kind::optText || key.kind == Kind::optContext || key.kind == Kind::optTextList) && chance(0.2))
        continue;
      args[key.name] = someValue(key);
    }
    if (chance(0.2)) args["unbekannt"] = "wird übergangen";
    // One argument made ill-typed or left out: it is named, and nothing changes.
    const Key* broken = nullptr;
    if (!keys.empty() && chance(0.4)) {
      broken = &keys[below(keys.size())];
      const bool optional =
          broken->kind == Kind::optText || broken->kind == Kind::optContext || broken->kind == Kind::optTextList;
      // Leaving out is a fault only for a required argument. An optional one may be missing, so it
      // gets a wrong value instead.
      if (!optional && chance(0.3))
        args.erase(broken->name);
      else
        args[broken->name] = wrongValue(*broken);
    }
    // Now and then a new file in an inbox folder that has none, as the user drops them there.
    if (chance(0.15)) {
      // An inbox gets a file only once some command has created the folder. The round number makes
      // the content differ each time, and this comes before the snapshot below so that it does not
      // count as a change by the call.
      for (const fs::path& inbox :
           {sandbox / "data/com.zantor.desktop/ZANTOR/belege/eingang", sandbox / "store/belege/eingang"}) {
        std::error_code ec;
        if (fs::is_directory(inbox, ec) && !fs::exists(inbox / "neu.pdf", ec))
          std::ofstream(inbox / "neu.pdf") << "%PDF-1.4 Beleg " << round;
      }
    }
    // Reads the whole sandbox, so it is taken only in rounds that compare it afterwards.
    const auto before = broken ? treeOf(sandbox) : std::map<std::string, std::string>{};
    const std::size_t openedBefore = opener->opened.size(), revealedBefore = opener->revealed.size(),
                      postedBefore = posted.size();
    const Answer answer = send(name, args, chance(0.5));

    ASSERT_EQ(answer.count, 1);
    // Files no command may take away: one outside the store folders, and a link in a store root.
    ASSERT_TRUE(fs::exists(sandbox / "outside" / "fremd.pdf")) << answer.rejected.value_or(*answer.resolved);
    ASSERT_TRUE(fs::is_symlink(sandbox / "store" / "verknuepft"));
    // The index names only files that are there, with their size.
    for (const Json& root : {Json(nullptr), Json((sandbox / "store").string())}) {
      const Answer listed = send("list_local_vault_files", {{"rootPath", root}}, false);
      if (!listed.resolved) continue;
      for (const Json& file : Json::parse(*listed.resolved)) {
        const fs::path path = file.at("absolute_path").get<std::string>();
        std::error_code ec;
        EXPECT_TRUE(fs::is_regular_file(path, ec)) << file.dump();
        if (fs::is_regular_file(path, ec))
          EXPECT_EQ(fs::file_size(path), file.at("size").get<std::uint64_t>()) << file.dump();
      }
    }
    // The answer may also hold raw bytes from the third reply callback, so the three commands
    // named here are exempt. Other answers that do not start with "{" have to parse as JSON, such
    // as lists, texts and null.
    if (answer.resolved && !answer.resolved->empty() && answer.resolved->front() != '{' &&
        name != "load_desktop_storage_snapshot" && name != "read_kept_storage_file" && name != "read_local_binary_file")
      EXPECT_NO_THROW((void)Json::parse(*answer.resolved)) << *answer.resolved;
    if (broken) {
      ASSERT_TRUE(answer.rejected) << "ill-typed `" << broken->name << "` "
                                   << args.dump(-1, ' ', false, Json::error_handler_t::replace);
      // The refusal has to name the argument and the command, for example "invalid args `bytes`
      // for command `extract_pdf_text`: " and then the reason.
      EXPECT_TRUE(
          startsWith(*answer.rejected, std::string("invalid args `") + broken->name + "` for command `" + name + "`: "))
          << *answer.rejected;
      EXPECT_EQ(treeOf(sandbox), before) << *answer.rejected;
      EXPECT_EQ(opener->opened.size(), openedBefore);
      EXPECT_EQ(opener->revealed.size(), revealedBefore);
      EXPECT_EQ(posted.size(), postedBefore);
    }
    if (answer.rejected) {
      // The general text for an unexpected error counts as a failure here: even a hostile value
      // must be refused with a reason of its own.
      EXPECT_NE(*answer.rejected, "Der Befehl ist an einem unerwarteten Fehler gescheitert.");
      EXPECT_FALSE(answer.rejected->empty());
    }
    // What reached the open tool: links of the four schemes only, paths absolute and existing.
    std::vector<std::string> handed(opener->opened.begin() + static_cast<std::ptrdiff_t>(openedBefore),
                                    opener->opened.end());
    handed.insert(handed.end(), opener->revealed.begin() + static_cast<std::ptrdiff_t>(revealedBefore),
                  opener->revealed.end());
    for (const std::string& target : handed) {
      if (name == "open_external_target") {
        std::string lower = target.substr(0, 8);
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(startsWith(lower, "https://") || startsWith(lower, "http://") || startsWith(lower, "mailto:") ||
                    startsWith(lower, "tel:"))
            << target;
        // The cast matters where char is signed: the bytes of "ü" would be negative there and
        // wrongly count as control characters below 0x20.
        for (const char c : target) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << target;
      } else {
        EXPECT_TRUE(startsWith(target, "/")) << target;
        // A zero byte would cut the path short where it is read as a C string, and the tool would
        // open something other than what was checked.
        EXPECT_EQ(target.find('\0'), std::string::npos);
      }
    }
  }
  std::cerr.rdbuf(stderrBuffer);
  EXPECT_EQ(log.str().find(kSecret), std::string::npos) << "seed " << seed << ": the token reached the log";
}

}  // namespace
}  // namespace zantor
