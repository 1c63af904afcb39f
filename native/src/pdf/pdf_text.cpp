// extract_pdf_text: the text layer of a PDF given as bytes, read in memory with
// poppler-cpp. Encrypted files open only with the empty user password. The reading runs in a
// child process (forked, so it holds the bytes already): a file that takes too long, yields too
// much text or crashes the reader ends only that process, and the calling thread is free again.
#include "pdf/pdf_text.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <new>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/handlers.h"
#include "pdf/text_normalize.h"

namespace zantor {
namespace {

constexpr const char* kFailure = "PDF-Text konnte lokal nicht gelesen werden: ";

// poppler writes its complaints to standard error unless told otherwise; keep
// the last one of this thread for one log line with the failure instead.
thread_local std::string lastPopplerMessage;

void keepPopplerMessage(const std::string& message, void*) { lastPopplerMessage = message; }

void silencePoppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(&keepPopplerMessage, nullptr); });
}

// reason is German; poppler's own (English) complaint goes to the log only.
[[noreturn]] void fail(const std::string& reason) {
  if (!lastPopplerMessage.empty()) std::cerr << "pdf text: " << lastPopplerMessage << std::endl;
  throw CommandError(kFailure + reason);
}

Json result(std::string text, Json warnings) {
  Json out = Json::object();
  out["text"] = std::move(text);
  out["warnings"] = std::move(warnings);
  return out;
}

// The layout step compares a page's text runs with each other: a page of thousands of runs at
// one spot keeps it busy for many seconds. A page with more runs than this (a dense printed page
// has about a thousand) is read in the order of the file instead.
constexpr std::size_t kRunsInLayout = 4000;

// The page's text in the order of the file when it holds more runs than the layout step takes.
std::optional<std::string> textBeyondLayoutBound(const poppler::page& page) {
  const poppler::byte_array text = page.text(poppler::rectf(), poppler::page::raw_order_layout).to_utf8();
  std::size_t runs = 0;
  bool inRun = false;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
    if (!blank && !inRun) ++runs;
    inRun = !blank;
  }
  if (runs <= kRunsInLayout) return std::nullopt;
  return std::string(text.data(), text.size());
}

// The raw text of every page, each ending with a page break; `inFileOrder` gets the numbers of
// the pages read in file order. Throws CommandError (German) or another exception for a damaged
// file.
std::string readPages(const Bytes& bytes, std::vector<int>& inFileOrder) {
  silencePoppler();
  lastPopplerMessage.clear();
  std::string raw;
  try {
    // The document reads the bytes in place; they outlive it.
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(
        reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
    if (!doc) fail("Datei ist kein lesbares PDF.");
    if (doc->is_locked()) fail("PDF ist mit einem Kennwort geschuetzt.");
    const int pages = doc->pages();
    for (int i = 0; i < pages; ++i) {
      std::unique_ptr<poppler::page> page(doc->create_page(i));
      if (!page) fail("Seite " + std::to_string(i + 1) + " konnte nicht gelesen werden.");
      if (std::optional<std::string> text = textBeyondLayoutBound(*page)) {
        raw.append(*text);
        inFileOrder.push_back(i + 1);
      } else {
        // Laid out as the page shows it (as pdftotext -layout does): a figure's column is its sign.
        poppler::byte_array utf8 = page->text(poppler::rectf(), poppler::page::physical_layout).to_utf8();
        raw.append(utf8.data(), utf8.size());
      }
      // Pages end with a page break; poppler usually writes it itself.
      if (raw.empty() || raw.back() != '\f') raw.push_back('\f');
    }
  } catch (const CommandError&) {
    throw;
  } catch (const std::bad_alloc&) {
    fail("Für das PDF war nicht genug Arbeitsspeicher frei.");
  } catch (const std::exception& ex) {
    std::cerr << "pdf text: " << ex.what() << std::endl;
    fail("Die Datei ist beschädigt oder hat einen unbekannten Aufbau.");
  }
  return raw;
}

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// In the child: "T", the pages read in file order (numbers each followed by ","), a line feed and
// the raw text; or "E" and the whole rejection text; then it ends.
[[noreturn]] void readInChild(const Bytes& bytes, int out) {
  std::string answer;
  try {
    std::vector<int> inFileOrder;
    std::string raw = readPages(bytes, inFileOrder);
    answer = "T";
    for (const int page : inFileOrder) answer += std::to_string(page) + ",";
    answer += "\n" + raw;
  } catch (const CommandError& ex) {
    answer = std::string("E") + ex.what();
  } catch (...) {
    answer = std::string("E") + kFailure + "Die Datei ist beschädigt oder hat einen unbekannten Aufbau.";
  }
  writeAll(out, answer.data(), answer.size());
  ::_exit(0);
}

std::string seconds(std::chrono::milliseconds time) { return std::to_string((time.count() + 999) / 1000); }

// The child's answer within the limits; the child is ended and reaped in every case.
std::string readWithinLimits(const Bytes& bytes, const PdfTextLimits& limits) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) fail("Die Textauslesung konnte nicht gestartet werden.");
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    fail("Die Textauslesung konnte nicht gestartet werden.");
  }
  if (child == 0) {
    ::close(pipeEnds[0]);
    readInChild(bytes, pipeEnds[1]);
  }
  ::close(pipeEnds[1]);
  const int in = pipeEnds[0];
  const auto deadline = std::chrono::steady_clock::now() + limits.time;
  std::string answer;
  std::string refusal;
  char buffer[65536];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      refusal = "Das Lesen des PDF dauerte länger als " + seconds(limits.time) + " s und wurde abgebrochen.";
      break;
    }
    pollfd p{in, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) {
      refusal = "Die Textauslesung ist abgebrochen.";
      break;
    }
    if (ready <= 0) continue;
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
    if (answer.size() > limits.textBytes + 1) {
      refusal = "Das PDF enthält mehr Text, als lokal gelesen wird.";
      break;
    }
  }
  ::close(in);
  if (!refusal.empty()) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!refusal.empty()) throw CommandError(kFailure + refusal);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.empty())
    fail("Die Datei ist beschädigt oder hat einen unbekannten Aufbau.");
  if (answer[0] == 'E') throw CommandError(answer.substr(1));
  return answer.substr(1);
}

// A count with a dot between thousands, as German texts write it.
std::string thousands(std::size_t count) {
  std::string digits = std::to_string(count);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ".");
  return digits;
}

// The doubt on the pages read in file order, from the answer's head ("3,5,"); empty for none.
std::string fileOrderDoubt(const std::string& head) {
  std::vector<std::string> pages;
  std::size_t from = 0;
  for (std::size_t comma; (comma = head.find(',', from)) != std::string::npos; from = comma + 1)
    pages.push_back(head.substr(from, comma - from));
  if (pages.empty()) return "";
  std::string list = pages[0];
  for (std::size_t i = 1; i < pages.size(); ++i) list += ", " + pages[i];
  return (pages.size() == 1 ? "Seite " + list + " hat" : "Seiten " + list + " haben") + " mehr als " +
         thousands(kRunsInLayout) +
         " Textstücke; ihr Text wurde in der Reihenfolge der Datei gelesen und kann vertauscht sein.";
}

}  // namespace

Json extract_pdf_text_within(const Bytes& bytes, const PdfTextLimits& limits) {
  if (bytes.empty()) return result("", Json::array({"PDF-Datei ist leer."}));
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) fail("Datei ist zu gross.");
  const std::string answer = readWithinLimits(bytes, limits);
  const std::size_t head = answer.find('\n');
  std::string text = normalize_pdf_text(answer.substr(head + 1));
  Json warnings = Json::array();
  if (text.empty()) warnings.push_back("PDF enthaelt keine lesbare Textschicht.");
  if (const std::string doubt = fileOrderDoubt(answer.substr(0, head)); !doubt.empty()) warnings.push_back(doubt);
  return result(std::move(text), std::move(warnings));
}

Json extract_pdf_text(const Bytes& bytes) { return extract_pdf_text_within(bytes, PdfTextLimits{}); }

}  // namespace zantor
