// extract_pdf_text: the text layer of a PDF given as bytes, read in memory with
// poppler-cpp. Encrypted files open only with the empty user password.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>
#include <iostream>
#include <new>
#include <memory>
#include <mutex>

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

}  // namespace

Json extract_pdf_text(const Bytes& bytes) {
  if (bytes.empty()) return result("", Json::array({"PDF-Datei ist leer."}));
  silencePoppler();
  lastPopplerMessage.clear();
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) fail("Datei ist zu gross.");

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
      poppler::byte_array utf8 = page->text().to_utf8();
      raw.append(utf8.data(), utf8.size());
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

  std::string text = normalize_pdf_text(raw);
  Json warnings = Json::array();
  if (text.empty()) warnings.push_back("PDF enthaelt keine lesbare Textschicht.");
  return result(std::move(text), std::move(warnings));
}

}  // namespace zantor
