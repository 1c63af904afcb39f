// The provider exchange: one JSON POST with libcurl, a fresh easy handle per
// request, only http and https, no redirects, proxies from the environment
// (libcurl's default) and server certificates checked against the system's CA
// store. The bearer token leaves the machine only over HTTPS or to a loopback
// address. Neither token nor headers are ever logged.
#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <iostream>
#include <mutex>
#include <string_view>

#include "commands/json_depth.h"
#include "provider/provider_request.h"

namespace zantor {
namespace {

// libcurl reads a time-out of 0 as no limit at all, so the lower bound also keeps a request that
// names 0 from waiting without end.
constexpr std::uint64_t kMinTimeoutMs = 5000;
constexpr std::uint64_t kMaxTimeoutMs = 300000;

// Atomic because the setter may run while worker threads load it. The initial 30 * 1000 = 30000 ms
// already lies within the two limits, so the load needs no clamp.
std::atomic<std::uint64_t> defaultTimeoutMs{kDefaultProviderTimeoutSeconds * 1000ull};

// Library texts go to the log only; the page gets German sentences.
void logDetail(const std::string& what, const std::string& detail) {
  std::cerr << "provider request: " << what << ": " << detail << std::endl;
}

// The German sentence for a failed exchange; timeoutMs is the request's time-out.
std::string transferFailureText(CURLcode rc, std::uint64_t timeoutMs) {
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "Die Provider-URL nutzt ein nicht unterstütztes Protokoll; erlaubt sind https:// und http://.";
    case CURLE_URL_MALFORMAT:
      return "Die Provider-URL ist ungültig. Bitte eine Adresse wie https://provider.example/ eintragen.";
    case CURLE_COULDNT_RESOLVE_PROXY: return "Der eingestellte Proxy-Server konnte nicht gefunden werden.";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "Der Server des Providers wurde nicht gefunden. Bitte Provider-URL und Internetverbindung prüfen.";
    case CURLE_COULDNT_CONNECT:
      return "Der Provider nimmt keine Verbindung an. Bitte Provider-URL prüfen oder später erneut versuchen.";
    case CURLE_OPERATION_TIMEDOUT:
      // The division drops fractions of a second: a time-out of 7500 ms is reported as 7 seconds.
      return "Der Provider hat nicht innerhalb von " + std::to_string(timeoutMs / 1000) +
             " Sekunden geantwortet. Die Wartezeit lässt sich in der Provider-Einstellungsdatei mit „timeoutSeconds“ "
             "verlängern.";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return "Die sichere Verbindung zum Provider kam nicht zustande (Zertifikat nicht vertrauenswürdig oder "
             "Verschlüsselung abgelehnt).";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return "Die Verbindung zum Provider brach ab, bevor die Antwort vollständig war.";
    case CURLE_OUT_OF_MEMORY: return "Für die Provider-Anfrage war nicht genug Arbeitsspeicher frei.";
    default:
      return "Die Verbindung zum Provider ist fehlgeschlagen (Fehler " + std::to_string(static_cast<int>(rc)) + ").";
  }
}

// libcurl's global set-up is not thread-safe; it runs once, before the first handle.
CURLcode initCurlOnce() {
  // Threads that arrive during the first call wait inside call_once until result is set. A failed
  // set-up is kept and returned to every later caller; it is not tried again.
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

// Unicode White_Space.
bool isUnicodeSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one UTF-8 character at pos and moves past it; an ill-formed byte is a
// character of its own (never white space).
char32_t nextChar(std::string_view s, std::size_t& pos) {
  // The caller must pass pos < s.size(). Each path moves pos by at least one byte, which is what
  // lets the loop in trimUnicodeSpace end.
  auto b = static_cast<unsigned char>(s[pos]);
  // The top bits of the lead byte give the length: 0xC2 >> 5 is 6, so two bytes. A continuation
  // byte (0x80 to 0xBF) matches none of the patterns and gives 0.
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || pos + len > s.size()) {
    ++pos;
    return 0xFFFD;
  }
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t i = 1; i < len; ++i) {
    auto cb = static_cast<unsigned char>(s[pos + i]);
    if ((cb & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so the byte that broke the sequence is looked at again as a
      // possible start of its own.
      ++pos;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits. For 0xC2 0xA0 the lead leaves 2, and (2 << 6) | 0x20
    // is 0xA0, the no-break space.
    c = (c << 6) | (cb & 0x3F);
  }
  pos += len;
  return c;
}

std::string trimUnicodeSpace(std::string_view s) {
  // begin starts past the text and end before it, so text that is empty or all white space leaves
  // begin >= end and gives an empty string. For " a b " the loop ends with begin 1 and end 4,
  // which yields "a b"; inner spaces stay.
  std::size_t begin = s.size(), end = 0, pos = 0;
  while (pos < s.size()) {
    std::size_t start = pos;
    char32_t c = nextChar(s, pos);
    if (isUnicodeSpace(c)) continue;
    begin = std::min(begin, start);
    end = pos;
  }
  return begin < end ? std::string(s.substr(begin, end - begin)) : std::string();
}

// Judges the written host only and resolves no names: a name other than localhost counts as remote
// even if it would resolve to this machine.
bool isLoopbackHost(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  // The URL parser hands out an IPv6 host with its brackets, which inet_pton does not accept, so
  // they are cut off first.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    std::string inner = host.substr(1, host.size() - 2);
    in6_addr v6{};
    if (inet_pton(AF_INET6, inner.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

// Gives an empty string when the part is absent or can't be read. The text belongs to libcurl's
// allocator, so it is copied and then released with curl_free.
std::string curlUrlPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return {};
  std::string out = text;
  curl_free(text);
  return out;
}

// Counts the cancellations: an exchange that began before the latest one ends at its next
// progress call.
std::atomic<unsigned> cancellations{0};

// State of one exchange, reached by the three callbacks through their user pointer. It lives on
// the stack of post_desktop_provider_request, which is enough because curl_easy_perform returns
// only after the last callback.
struct Transfer {
  CURL* curl = nullptr;
  std::string body;
  bool headComplete = false;  // the final (non-1xx) status line and headers have arrived
  // libcurl reports a refused write with a general write error; this flag tells the size limit
  // apart from other causes.
  bool tooLarge = false;
  // The count at construction, replaced by the request's own cancelEpoch if it carries one.
  unsigned epoch = cancellations.load();
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // Tested before the append, so body never grows past the limit; an answer of exactly the limit
  // still passes. This covers answers that announce no length, which CURLOPT_MAXFILESIZE_LARGE
  // can't refuse up front.
  if (t->body.size() + size * count > kMaxProviderAnswerBytes) {
    t->tooLarge = true;
    return 0;  // ends the transfer
  }
  t->body.append(data, size * count);
  return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero result makes curl_easy_perform return CURLE_ABORTED_BY_CALLBACK. The comparison is
  // for inequality, not order, so a wrapped counter does no harm.
  return static_cast<Transfer*>(user)->epoch != cancellations.load() ? 1 : 0;
}

// True for a character no header or address may hold (C0 controls and DEL).
bool hasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character; the cast prevents that.
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // libcurl delivers one header line per call, and the blank line closes a head. An interim 100
  // answer has a blank line of its own, so the status decides: after 100 nothing is set, after the
  // following 200 headComplete becomes true.
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) t->headComplete = true;
  }
  return size * count;
}

std::string errorText(CURLcode rc, const char* buffer) {
  // The buffer holds text only if libcurl wrote some, so it must start out zeroed; otherwise the
  // general text for the code is used.
  return buffer[0] ? std::string(buffer) : std::string(curl_easy_strerror(rc));
}

// The JSON reader's message without its "[json.exception...] " tag, for the log.
std::string parseErrorText(const std::exception& ex) {
  // A view into the exception's own text, copied into a string before returning.
  // "[json.exception.parse_error.101] parse error ..." becomes "parse error ..."; text without
  // such a tag is returned unchanged.
  std::string_view what = ex.what();
  if (!what.empty() && what.front() == '[') {
    auto close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

// A body that is no JSON answer: for an error status the status says what happened (an HTML
// error page is no reason of its own), else the body is named unreadable.
Json unreadableBody(unsigned status, const std::string& reason) {
  // The reason is used only for a 2xx status: an HTML page with status 502 gives "Provider
  // antwortete mit Status 502.". This ok belongs to the payload; the outer ok follows the status
  // alone, so a 200 with a broken body has an outer true and an inner false.
  Json payload = Json::object();
  payload["message"] = status >= 200 && status <= 299
                           ? "Provider-Antwort konnte nicht als JSON gelesen werden: " + reason
                           : "Provider antwortete mit Status " + std::to_string(status) + ".";
  payload["ok"] = false;
  return payload;
}

Json response(bool ok, unsigned status, Json payload, Json message) {
  Json out = Json::object();
  out["ok"] = ok;
  out["status"] = status;
  out["payload"] = std::move(payload);
  out["message"] = std::move(message);
  return out;
}

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

}  // namespace

void cancel_provider_requests() { cancellations.fetch_add(1); }

void set_default_provider_timeout_seconds(unsigned seconds) {
  // The ull factor widens the product to 64 bits before multiplying, so a huge number of seconds
  // can't wrap. 2 seconds become 2000 and are raised to 5000 ms; 600 become 600000 and are lowered
  // to 300000 ms.
  defaultTimeoutMs = std::clamp<std::uint64_t>(seconds * 1000ull, kMinTimeoutMs, kMaxTimeoutMs);
}

unsigned provider_cancel_epoch() { return cancellations.load(); }

// Failures take two routes. Without a complete response head there is no status, and CommandError
// is thrown; once the head is there, the result is a response object with that status, even if the
// body failed. A missing URL is the exception: it returns a made-up 400 without any network
// access.
Json post_desktop_provider_request(const DesktopProviderRequest& request) {
  const std::string url = trimUnicodeSpace(request.endpointUrl);
  if (url.empty()) return response(false, 400, nullptr, "Provider-URL fehlt.");
  // Runs after trimming, so a line break at either end of a pasted address is dropped, while one
  // in the middle is refused.
  if (hasControlCharacter(url)) throw CommandError("Provider-URL darf keine Steuerzeichen enthalten.");

  const std::uint64_t timeoutMs =
      request.timeoutMs ? std::clamp(*request.timeoutMs, kMinTimeoutMs, kMaxTimeoutMs) : defaultTimeoutMs.load();
  // A token that is absent or only white space ends up empty, and then no Authorization header is
  // sent and the token checks are skipped.
  const std::string token = request.bearerToken ? trimUnicodeSpace(*request.bearerToken) : std::string();

  CURLcode init = initCurlOnce();
  if (init != CURLE_OK) {
    logDetail("set-up", curl_easy_strerror(init));
    throw CommandError(
        "Provider-Client konnte nicht erstellt werden: Die Netzwerkbibliothek ließ sich nicht einrichten.");
  }
  // Both handles are owned by smart pointers because many of the steps below throw.
  EasyHandle curl(curl_easy_init(), &curl_easy_cleanup);
  UrlHandle target(curl_url(), &curl_url_cleanup);
  if (!curl || !target)
    throw CommandError("Provider-Client konnte nicht erstellt werden: Es war nicht genug Arbeitsspeicher frei.");

  // The parsed URL is both checked and used, so the check sees the address the request goes to.
  CURLUcode urlRc = curl_url_set(target.get(), CURLUPART_URL, url.c_str(), 0);
  // With flags 0 the parser neither guesses nor adds a scheme, so an address without one fails
  // here. Only an unknown scheme gets the protocol text; all other parse errors get the text for
  // an invalid address.
  if (urlRc != CURLUE_OK) {
    logDetail("address", curl_url_strerror(urlRc));
    throw CommandError(
        "Provider konnte nicht erreicht werden: " +
        transferFailureText(urlRc == CURLUE_UNSUPPORTED_SCHEME ? CURLE_UNSUPPORTED_PROTOCOL : CURLE_URL_MALFORMAT,
                            timeoutMs));
  }
  if (!token.empty()) {
    // A line break inside the value would end the header and start another one. It is also a
    // control character, so this test must come before the general one to give its more exact
    // message.
    if (token.find_first_of(std::string_view("\r\n", 2)) != std::string::npos) {
      throw CommandError("Provider-Token darf keinen Zeilenumbruch enthalten.");
    }
    if (hasControlCharacter(token)) throw CommandError("Provider-Token darf keine Steuerzeichen enthalten.");
    // A header carries ASCII as it is; anything else would reach the provider altered.
    if (std::any_of(token.begin(), token.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7E; })) {
      throw CommandError("Provider-Token darf nur ASCII-Zeichen enthalten (keine Umlaute oder Sonderzeichen).");
    }
    if (curlUrlPart(target.get(), CURLUPART_SCHEME) == "http" &&
        !isLoopbackHost(curlUrlPart(target.get(), CURLUPART_HOST))) {
      throw CommandError("Provider-Token wird nur über HTTPS oder an eine lokale Adresse gesendet.");
    }
  }

  curl_slist* raw = nullptr;
  // "Expect:" with no value removes the header libcurl may add by itself for larger bodies, which
  // would make it wait for an interim answer before sending.
  for (const char* h : {"Accept: application/json", "Content-Type: application/json", "Expect:"}) {
    raw = curl_slist_append(raw, h);
  }
  // curl_slist_append copies the text, so the temporary string may end with this statement.
  if (!token.empty()) raw = curl_slist_append(raw, ("Authorization: Bearer " + token).c_str());
  HeaderList headers(raw, &curl_slist_free_all);
  if (!headers)
    throw CommandError("Provider-Client konnte nicht erstellt werden: Es war nicht genug Arbeitsspeicher frei.");

  // Ill-formed UTF-8 in the payload is replaced with U+FFFD instead of making dump throw. libcurl
  // doesn't copy POSTFIELDS, so body has to stay alive and unchanged until the transfer ends.
  const std::string body = request.payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  Transfer transfer;
  transfer.curl = curl.get();
  // A cancellation between the asking and this point leaves the two counts different, and the
  // first progress call then ends the transfer.
  if (request.cancelEpoch) transfer.epoch = *request.cancelEpoch;
  char errorBuffer[CURL_ERROR_SIZE] = {0};

  CURL* h = curl.get();
  // The chain stops at the first option refused, and nothing is sent unless all of them took
  // effect, so a libcurl that rejects the protocol list or the certificate checks can't run with
  // its defaults. NOSIGNAL is needed because the exchange runs on worker threads. NOPROGRESS must
  // be 0 or onProgress is not called. SUPPRESS_CONNECT_HEADERS keeps a proxy's CONNECT answer away
  // from onHeader, where it would pass for the provider's head.
  bool configured =
      curl_easy_setopt(h, CURLOPT_CURLU, target.get()) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs)) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxProviderAnswerBytes)) == CURLE_OK;
  if (!configured) {
    logDetail("options", errorBuffer[0] ? std::string(errorBuffer) : std::string("unsupported option"));
    throw CommandError(
        "Provider-Client konnte nicht erstellt werden: Die Netzwerkbibliothek ließ sich nicht einrichten.");
  }

  CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_ABORTED_BY_CALLBACK) throw CommandError("Provider-Anfrage wurde abgebrochen: ZANTOR wird beendet.");
  // Must come before the general failure test: onBody's refusal arrives here as a write error,
  // often with headComplete already set, and would otherwise be treated as a broken body. The
  // shift turns 64 << 20 bytes back into 64 MiB.
  if (transfer.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    throw CommandError("Provider-Antwort ist zu groß (mehr als " + std::to_string(kMaxProviderAnswerBytes >> 20) +
                       " MiB) und wurde nicht gelesen.");
  }
  // With a complete head the status is known and worth returning, so such a failure goes on to the
  // payload step below.
  if (rc != CURLE_OK && !transfer.headComplete) {
    logDetail("transfer", errorText(rc, errorBuffer));
    throw CommandError("Provider konnte nicht erreicht werden: " + transferFailureText(rc, timeoutMs));
  }
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  const auto status = static_cast<unsigned>(code);

  Json payload;
  if (rc != CURLE_OK) {
    logDetail("transfer", errorText(rc, errorBuffer));
    // What arrived of the body is dropped, even if it happens to parse, since it may be cut short.
    payload = unreadableBody(status, transferFailureText(rc, timeoutMs));
  } else {
    // Nesting is bounded before parsing, so nothing later recurses on an unbounded answer.
    if (json_nests_deeper_than(transfer.body)) {
      payload = unreadableBody(
          status, "Der Inhalt ist zu tief verschachtelt (mehr als " + std::to_string(kMaxJsonDepth) + " Ebenen).");
    } else {
      try {
        // Empty text is not JSON either, so a 204 without a body lands in the handler: outer ok
        // true, and a payload saying that the answer is empty.
        payload = Json::parse(transfer.body);
      } catch (const Json::exception& ex) {
        logDetail("answer", parseErrorText(ex));
        payload = unreadableBody(
            status, transfer.body.empty() ? "Die Antwort ist leer." : "Der Inhalt ist kein gültiges JSON.");
      }
    }
  }
  // Redirects are not followed, so a 302 arrives here as it is and counts as a failure.
  const bool ok = status >= 200 && status <= 299;
  Json message = ok ? Json(nullptr) : Json("Provider antwortete mit Status " + std::to_string(status) + ".");
  return response(ok, status, std::move(payload), std::move(message));
}

}  // namespace zantor
