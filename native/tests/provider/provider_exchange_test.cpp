/*
 * Checks post_desktop_provider_request end to end against loopback servers: what goes over the
 * wire, how answers and failures come back, and which requests are refused before a connection is
 * made. An ordinary answer is a JSON object with ok, status, payload and message, while transport
 * failures and refused input throw CommandError; rejection turns either outcome into one string to
 * compare. The fixture clears the proxy variables around each test, since a proxy configured on
 * the machine could take over the requests. The servers' connection counts show that a refusal
 * came before any traffic.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "loopback_server.h"
#include "provider/provider_request.h"

// POSIX leaves this declaration to the program; runTool hands it to posix_spawnp so that the tool
// inherits the environment.
extern char** environ;

namespace zantor {
namespace {

using testing::httpReply;
using testing::LoopbackServer;
using testing::RecordedRequest;
using testing::Reply;

// Fixed beginnings of page texts, each followed by the cause: the first opens a thrown error, the
// second the payload message of an answer whose body is not readable as JSON.
constexpr const char* kUnreachable = "Provider konnte nicht erreicht werden: ";
constexpr const char* kUnreadable = "Provider-Antwort konnte nicht als JSON gelesen werden: ";

// Words of the libraries' own (English) texts, which never reach the page.
bool hasLibraryText(const std::string& text) {
  // The search is case-sensitive on purpose of the page's own wording: "Timeout" is caught, but
  // the setting name timeoutSeconds, which a page text may contain, is not.
  for (const char* word : {"parse error", "Unsupported", "Bad ", "Malformed", "syntax", "URL using", "Could not",
                           "Couldn't", "certificate", "Timeout", "timed out", "out of memory"}) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

const char* const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// The defaults give a request with no token, no time-out of its own and an empty object as
// payload. A JSON null has to be passed explicitly.
DesktopProviderRequest req(std::string url, std::optional<std::string> token = std::nullopt,
                           std::optional<std::uint64_t> timeoutMs = std::nullopt, Json payload = Json::object()) {
  return DesktopProviderRequest{std::move(url), std::move(token), timeoutMs, std::move(payload), std::nullopt};
}

// Returns the error text of a refused request. An unexpected answer comes back as "answered" plus
// its JSON, so a failed comparison shows what arrived. Exceptions of other types pass through and
// fail the test.
std::string rejection(const DesktopProviderRequest& r) {
  try {
    Json answer = post_desktop_provider_request(r);
    return "answered " + answer.dump();
  } catch (const CommandError& ex) {
    return ex.what();
  }
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

class ProviderExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kProxyVariables) ::unsetenv(name);
  }
  // Needed as well as the clearing in SetUp: a test may set http_proxy and leave it set, or stop
  // early at a failed ASSERT.
  void TearDown() override {
    for (const char* name : kProxyVariables) ::unsetenv(name);
  }
};

TEST_F(ProviderExchange, BlankUrlAnswersWithoutSending) {
  // The last entry is a no-break space and an ideographic space, so blank covers Unicode white
  // space and not just the ASCII kind.
  for (const char* url : {"", "   ", "\t\n\r ", "\u00a0\u3000"}) {
    Json answer = post_desktop_provider_request(req(url, "token"));
    EXPECT_EQ(answer.dump(), R"({"ok":false,"status":400,"payload":null,"message":"Provider-URL fehlt."})");
  }
}

TEST_F(ProviderExchange, SendsOneJsonPostWithTrimmedUrlAndToken) {
  // zeta stands before alpha, and b before a, so that the comparison of the dump below fails if
  // the keys get sorted on the way.
  LoopbackServer server([](const RecordedRequest&) { return httpReply(200, R"({"zeta":1,"alpha":{"b":2,"a":3}})"); });
  Json payload = Json::parse(R"({"feature":"receiptExtraction","payload":{"fields":{"x":"ä"},"files":[]}})");
  Json answer =
      post_desktop_provider_request(req("  " + server.url("/api/extract?v=1") + "\t", "  secret-token \n", 1, payload));
  EXPECT_EQ(answer.dump(), R"({"ok":true,"status":200,"payload":{"zeta":1,"alpha":{"b":2,"a":3}},"message":null})");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/extract?v=1");
  EXPECT_EQ(r.header("Accept"), "application/json");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.header("Authorization"), "Bearer secret-token");
  // Expect: 100-continue would make a client wait for an interim reply, and LoopbackServer sends
  // nothing before it has read the whole body.
  EXPECT_FALSE(r.header("Expect"));
  EXPECT_EQ(r.body, payload.dump());
}

TEST_F(ProviderExchange, NoAuthorizationWithoutTokenAndNullPayloadAsJsonNull) {
  LoopbackServer server([](const RecordedRequest&) { return httpReply(200, "{}"); });
  // Absent, empty and blank tokens must act alike: no Authorization header at all, rather than a
  // Bearer with nothing after it.
  const std::optional<std::string> tokens[] = {std::nullopt, std::string(), std::string(" \t ")};
  for (const auto& token : tokens) post_desktop_provider_request(req(server.url(), token, std::nullopt, nullptr));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_FALSE(r.header("Authorization"));
    // A null payload still travels as the four characters of the JSON literal, not as an empty
    // body.
    EXPECT_EQ(r.body, "null");
  }
}

TEST_F(ProviderExchange, AnswersCarryStatusAndBodyOrTheReadError) {
  struct Case {
    Reply reply;
    bool ok;
    unsigned status;
    std::string payload;  // empty: the unreadable-body object is expected
    Json message;
    std::string unreadable = "";  // the unreadable body's message
  };
  const std::string notJson = std::string(kUnreadable) + "Der Inhalt ist kein gültiges JSON.";
  const std::string empty = std::string(kUnreadable) + "Die Antwort ist leer.";
  // ok follows the status alone. The 204 without a body and the 200 with broken JSON stay true and
  // report the trouble inside payload, while the 404 stays false although its body parses.
  const Case cases[] = {
      {httpReply(404, R"({"ok":false,"message":"nicht da"})"), false, 404, R"({"ok":false,"message":"nicht da"})",
       "Provider antwortete mit Status 404."},
      // An error page says nothing but its status; the reader's own text stays in the log.
      {httpReply(500, "<html>oops</html>"), false, 500, "", "Provider antwortete mit Status 500.",
       "Provider antwortete mit Status 500."},
      {httpReply(204, ""), true, 204, "", nullptr, empty},
      {httpReply(200, "[1,2"), true, 200, "", nullptr, notJson},
      {httpReply(201, "\"text\""), true, 201, "\"text\"", nullptr},
      // Redirects are not followed: the 302 itself is the answer.
      {httpReply(302, "", "Location: /elsewhere\r\n"), false, 302, "", "Provider antwortete mit Status 302.",
       "Provider antwortete mit Status 302."},
  };
  for (const auto& c : cases) {
    // A new server for each row, so the count of one request at the end of the loop also rules out
    // a retry or a second request after the 302.
    LoopbackServer server([&](const RecordedRequest&) { return c.reply; });
    Json answer = post_desktop_provider_request(req(server.url("/x")));
    SCOPED_TRACE(answer.dump());
    ASSERT_EQ(answer.size(), 4u);
    // The first key is checked by position, so the order of the object matters and not just its
    // content.
    EXPECT_EQ(answer.begin().key(), "ok");
    EXPECT_EQ(answer["ok"], c.ok);
    EXPECT_EQ(answer["status"], c.status);
    EXPECT_EQ(answer["message"], c.message);
    if (c.payload.empty()) {
      const Json& p = answer["payload"];
      ASSERT_TRUE(p.is_object());
      EXPECT_EQ(p.begin().key(), "message");
      EXPECT_EQ(p["message"], c.unreadable);
      EXPECT_EQ(p["ok"], false);
    } else {
      EXPECT_EQ(answer["payload"].dump(), c.payload);
    }
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST_F(ProviderExchange, UnusableAddressesRejectBeforeAnythingIsSent) {
  LoopbackServer server([](const RecordedRequest&) { return httpReply(200, "{}"); });
  const std::string port = std::to_string(server.port());
  const std::string urls[] = {"file:///etc/passwd", "ftp://127.0.0.1:" + port + "/", "gopher://127.0.0.1:" + port,
                              "keine url",          "127.0.0.1:" + port + "/x",      "http://"};
  for (const auto& url : urls) {
    std::string text = rejection(req(url));
    EXPECT_TRUE(startsWith(text, kUnreachable)) << url << " -> " << text;
    // The prefix alone is not enough; a cause has to follow it.
    EXPECT_GT(text.size(), std::string(kUnreachable).size()) << url;
    EXPECT_FALSE(hasLibraryText(text)) << url << " -> " << text;
  }
  // Counting connections and not requests also catches a client that connects and then sends
  // nothing. The ftp, gopher and scheme-less addresses point at this server's port for that
  // reason.
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(ProviderExchange, ClosedPortRejects) {
  // A port bound but not listening refuses connections and is taken by no other test meanwhile.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0 from the initialiser, so the kernel picks one and getsockname reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const int port = ntohs(addr.sin_port);
  EXPECT_TRUE(startsWith(rejection(req("http://127.0.0.1:" + std::to_string(port) + "/")), kUnreachable));
  ::close(fd);
}

// Both bounded by the 5 s floor of the time-out (the request's own or the user's default): a
// server that never answers rejects; a body that stalls after the head keeps the real status.
TEST_F(ProviderExchange, TotalTimeoutHasAFiveSecondFloor) {
  // An empty reply held open: the request is read in full, but no byte ever comes back.
  LoopbackServer silent([](const RecordedRequest&) { return Reply{"", true}; });
  LoopbackServer stalled([](const RecordedRequest&) {
    // The head announces 100 bytes and only 8 follow, so the body never completes although the
    // status is already known.
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"ok\":tr", true};
  });
  auto start = std::chrono::steady_clock::now();
  // A request without its own time-out takes the user's, with the same floor.
  set_default_provider_timeout_seconds(1);
  // The two requests run side by side, so the test waits out the five seconds once and not twice.
  // The changed default must stay in place until both have finished.
  auto silentAnswer = std::async(std::launch::async, [&] { return rejection(req(silent.url())); });
  auto stalledAnswer = std::async(std::launch::async,
                                  [&] { return post_desktop_provider_request(req(stalled.url(), std::nullopt, 1)); });
  std::string silentText = silentAnswer.get();
  Json stalledJson = stalledAnswer.get();
  // The default is shared by the whole process, so it is put back for later tests, and only after
  // both futures have delivered.
  set_default_provider_timeout_seconds(kDefaultProviderTimeoutSeconds);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  EXPECT_EQ(silentText,
            std::string(kUnreachable) +
                "Der Provider hat nicht innerhalb von 5 Sekunden geantwortet. Die Wartezeit lässt sich in der "
                "Provider-Einstellungsdatei mit „timeoutSeconds“ verlängern.");
  EXPECT_EQ(stalledJson["ok"], true);
  EXPECT_EQ(stalledJson["status"], 200);
  EXPECT_TRUE(startsWith(stalledJson["payload"]["message"].get<std::string>(), kUnreadable)) << stalledJson.dump();
  EXPECT_FALSE(hasLibraryText(stalledJson.dump())) << stalledJson.dump();
  EXPECT_EQ(stalledJson["payload"]["ok"], false);
  // 4.5 leaves some slack below the five-second floor. The upper bound is wide so that a busy
  // machine does not fail the test, yet a wait without end would still show.
  EXPECT_GE(seconds, 4.5);
  EXPECT_LT(seconds, 60.0);
}

TEST_F(ProviderExchange, UsesHttpProxyFromTheEnvironment) {
  LoopbackServer proxy([](const RecordedRequest&) { return httpReply(200, R"({"via":"proxy"})"); });
  ::setenv("http_proxy", proxy.url().c_str(), 1);
  // Names under .invalid are reserved and never resolve, so an answer can only have come through
  // the proxy.
  Json answer = post_desktop_provider_request(req("http://provider.invalid/extract"));
  EXPECT_EQ(answer["payload"].dump(), R"({"via":"proxy"})");
  auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  // A proxy for plain HTTP gets the full address in the request line, where a direct server would
  // see just /extract.
  EXPECT_EQ(requests[0].target, "http://provider.invalid/extract");
  EXPECT_EQ(requests[0].header("Host"), "provider.invalid");
}

TEST_F(ProviderExchange, TokenGoesOnlyOverHttpsOrToLoopback) {
  LoopbackServer proxy([](const RecordedRequest&) { return httpReply(200, "{}"); });
  ::setenv("http_proxy", proxy.url().c_str(), 1);
  // The proxy would accept any request, so its connection count of zero further down shows that
  // the token was held back before sending, not lost to a failed name lookup.
  EXPECT_EQ(rejection(req("http://provider.invalid/extract", "secret")),
            "Provider-Token wird nur über HTTPS oder an eine lokale Adresse gesendet.");
  EXPECT_EQ(rejection(req("HTTP://10.0.0.7/extract", "secret")),
            "Provider-Token wird nur über HTTPS oder an eine lokale Adresse gesendet.");
  // Two host names that merely begin like a loopback address, and ::2, the neighbour of ::1. A
  // check by text prefix would let the first two through.
  for (const char* lookalike : {"http://127.0.0.1.example.com/", "http://localhost.example.com/", "http://[::2]/"}) {
    EXPECT_EQ(rejection(req(lookalike, "secret")),
              "Provider-Token wird nur über HTTPS oder an eine lokale Adresse gesendet.")
        << lookalike;
  }
  EXPECT_EQ(proxy.connections(), 0);
  ::unsetenv("http_proxy");

  // Loopback addresses pass the check and then meet a closed port.
  for (const char* loopback : {"http://[::1]:1/", "http://127.8.9.10:1/", "http://[::ffff:127.0.0.1]:1/"}) {
    EXPECT_TRUE(startsWith(rejection(req(loopback, "secret")), kUnreachable)) << loopback;
  }

  LoopbackServer local([](const RecordedRequest&) { return httpReply(200, "{}"); });
  const std::string port = std::to_string(local.port());
  for (const std::string& url :
       {"http://127.0.0.1:" + port + "/", "http://localhost:" + port + "/", "http://LOCALHOST:" + port + "/"}) {
    EXPECT_EQ(post_desktop_provider_request(req(url, "secret"))["status"], 200) << url;
  }
  auto requests = local.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The header must really be there: a token dropped silently would also have produced status 200.
  for (const auto& r : requests) EXPECT_EQ(r.header("Authorization"), "Bearer secret");
}

TEST_F(ProviderExchange, ControlAndNonAsciiCharactersInTokenOrAddressAreRefused) {
  LoopbackServer server([](const RecordedRequest&) { return httpReply(200, "{}"); });
  // Line breaks inside the token have a message of their own, apart from the one for other control
  // characters. Breaks at the ends are trimmed instead, as the "secret-token" case above shows.
  for (const char* token : {"abc\r\nX-Injected: 1", "abc\ndef", "abc\rdef"}) {
    EXPECT_EQ(rejection(req(server.url(), token)), "Provider-Token darf keinen Zeilenumbruch enthalten.");
  }
  // The explicit length 7 keeps the NUL and what follows it; built from the bare literal, the
  // string would end at "abc".
  for (const std::string& token :
       {std::string("abc\0def", 7), std::string("abc\vdef"), std::string("abc\x1b[0m"), std::string("abc\x7f")}) {
    EXPECT_EQ(rejection(req(server.url(), token)), "Provider-Token darf keine Steuerzeichen enthalten.");
  }
  // Beyond ASCII a header would carry other bytes than the token the user wrote.
  for (const char* token : {"geheim-\u00e4", "tok\u00a0en", "abc\xff\xfe", "\u20ac100"}) {
    // "abc\xff\xfe" is not valid UTF-8, so the refusal must not depend on the token being
    // decodable.
    EXPECT_EQ(rejection(req(server.url(), token)),
              "Provider-Token darf nur ASCII-Zeichen enthalten (keine Umlaute oder Sonderzeichen).")
        << token;
  }
  for (const std::string& url : {server.url() + std::string("x\0.evil", 7), server.url("/a\x01b")}) {
    EXPECT_EQ(rejection(req(url)), "Provider-URL darf keine Steuerzeichen enthalten.");
  }
  // One server serves every refusal above, so a single leaked connection from any of the tokens or
  // addresses would show here.
  EXPECT_EQ(server.connections(), 0);
}

// A hostile answer neither exhausts memory nor recursion: too deep reads as unreadable,
// too large is refused whether announced or not.
TEST_F(ProviderExchange, DeepAndHugeAnswersAreBounded) {
  LoopbackServer deep([](const RecordedRequest&) {
    // The brackets are balanced and the text is valid JSON of about 200 KB, far below the size
    // limit, so the depth of 100000 is the one reason to refuse it.
    return httpReply(200, "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
  });
  Json answer = post_desktop_provider_request(req(deep.url()));
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["payload"]["message"],
            std::string(kUnreadable) + "Der Inhalt ist zu tief verschachtelt (mehr als 256 Ebenen).");
  EXPECT_EQ(answer["payload"]["ok"], false);

  const std::string tooLarge = "Provider-Antwort ist zu groß (mehr als 64 MiB) und wurde nicht gelesen.";
  LoopbackServer announced([](const RecordedRequest&) {
    // Announces 2 GiB but sends a single byte and holds the connection. The refusal has to come
    // from the header, since waiting for the body would end in a time-out instead.
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n[", true};
  });
  EXPECT_EQ(rejection(req(announced.url())), tooLarge);
  LoopbackServer unannounced([](const RecordedRequest&) {
    // Without a Content-Length the end is marked by closing, so the limit has to be noticed while
    // reading. The quote and the x's together are two bytes more than kMaxProviderAnswerBytes.
    return Reply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n\"" + std::string(kMaxProviderAnswerBytes + 1, 'x'),
                 false};
  });
  EXPECT_EQ(rejection(req(unannounced.url())), tooLarge);
}

// openssl s_server with a fresh self-signed certificate: the handshake is refused.
// Runs a tool with its standard output in `out` (or thrown away); with `background` it is left
// running and its pid given.
int runTool(std::vector<std::string> args, pid_t* background = nullptr, const std::string& out = "/dev/null") {
  // args is taken by value, so the pointers collected here are writable and stay valid until the
  // tool is spawned. The list must end in a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A tool that is not on PATH shows up here or, on some systems, as exit status 127 further down.
  // Both are non-zero, which is what callers test for.
  if (rc != 0) return -1;
  // The caller now owns the process and has to end it and wait for it.
  if (background) {
    *background = pid;
    return 0;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A tool ended by a signal has no exit status and counts as -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ProviderExchange, SelfSignedHttpsServerIsRefused) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("zantor-tls-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
  if (runTool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
               "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
               "subjectAltName=IP:127.0.0.1"}) != 0) {
    fs::remove_all(dir);
    GTEST_SKIP() << "openssl is not available";
  }
  // The server binds a port of its own choice and names it once it listens ("ACCEPT
  // 127.0.0.1:<port>"), so no other process can take the port in between.
  const std::string announced = (dir / "server.out").string();
  pid_t server = 0;
  ASSERT_EQ(runTool({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key}, &server, announced),
            0);
  int port = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (port == 0 && std::chrono::steady_clock::now() < end) {
    std::stringstream text;
    text << std::ifstream(announced).rdbuf();
    const std::string line = text.str();
    const auto at = line.find("ACCEPT 127.0.0.1:");
    const auto close = at == std::string::npos ? at : line.find('\n', at);
    if (close != std::string::npos) port = std::stoi(line.substr(at + 17, close - at - 17));
    if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The server is still running here, so it is stopped and reaped before FAIL leaves the test.
  if (port == 0) {
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    fs::remove_all(dir);
    FAIL() << "openssl s_server named no listening port on 127.0.0.1 within 60 s";
  }

  std::string text = rejection(req("https://127.0.0.1:" + std::to_string(port) + "/extract", "secret"));
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  // Process and folder are cleared away before the expectations, so nothing stays behind whatever
  // they find.
  fs::remove_all(dir);
  EXPECT_TRUE(startsWith(text, kUnreachable)) << text;
  // The page's own word for the certificate must appear, while the library's English "certificate"
  // is ruled out by the next check.
  EXPECT_NE(text.find("Zertifikat"), std::string::npos) << text;
  EXPECT_FALSE(hasLibraryText(text)) << text;
}

}  // namespace
}  // namespace zantor
