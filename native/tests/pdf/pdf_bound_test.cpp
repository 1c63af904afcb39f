// The PDF text reader is bounded: a file that keeps it busy or yields too much text is refused
// in German, and the call returns.
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "pdf/pdf_text.h"
#include "pdf_fixture.h"

namespace zantor {
namespace {

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string refusalOf(const Bytes& bytes, const PdfTextLimits& limits) {
  try {
    extract_pdf_text_within(bytes, limits);
  } catch (const CommandError& ex) {
    return ex.what();
  }
  return "(read)";
}

TEST(PdfTextBound, AFileThatKeepsTheReaderBusyIsRefusedAndEveryCallReturns) {
  const Bytes busy = bytesOf(testing::PdfFixture::runsAtOneSpot(30000));
  PdfTextLimits limits;
  // Far less than the reading of this page takes anywhere.
  limits.time = std::chrono::milliseconds(1);
  // Four at once, as many as there are reading threads: each answers on its own.
  std::vector<std::future<std::string>> calls;
  for (int i = 0; i < 4; ++i) calls.push_back(std::async(std::launch::async, [&] { return refusalOf(busy, limits); }));
  for (auto& call : calls)
    EXPECT_EQ(
        call.get(),
        "PDF-Text konnte lokal nicht gelesen werden: Das Lesen des PDF dauerte länger als 1 s und wurde abgebrochen.");
  // The next file is read as usual.
  const Json read = extract_pdf_text(bytesOf(testing::PdfFixture::textPages({{"Rechnung 42"}})));
  EXPECT_EQ(read["text"], "Rechnung 42");
}

TEST(PdfTextBound, TooMuchTextIsRefusedAndFailuresOfTheReaderStayGerman) {
  PdfTextLimits limits;
  limits.textBytes = 8;
  const Bytes lines = bytesOf(testing::PdfFixture::textPages({{"Eine Zeile mit mehr als acht Zeichen"}}));
  EXPECT_EQ(refusalOf(lines, limits),
            "PDF-Text konnte lokal nicht gelesen werden: Das PDF enthält mehr Text, als lokal gelesen wird.");
  EXPECT_EQ(refusalOf(bytesOf("kein PDF"), PdfTextLimits{}),
            "PDF-Text konnte lokal nicht gelesen werden: Datei ist kein lesbares PDF.");
}

}  // namespace
}  // namespace zantor
