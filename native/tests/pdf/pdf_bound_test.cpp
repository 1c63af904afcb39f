// The PDF text reader is bounded: a file that keeps it busy or yields too much text is refused
// in German, and the call returns.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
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

// Processor time of the reading processes ended so far, in milliseconds.
double childProcessorMs() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The fastest of three reads, in processor time of the reading process.
double readingMs(const Bytes& bytes) {
  double best = 1e18;
  for (int round = 0; round < 3; ++round) {
    const double start = childProcessorMs();
    extract_pdf_text(bytes);
    best = std::min(best, childProcessorMs() - start);
  }
  return best;
}

TEST(PdfTextBound, RunsAtOneSpotCostWorkLinearInTheirCountAndBeyondTheBoundADoubt) {
  const Bytes few = bytesOf(testing::PdfFixture::runsAtOneSpot(3000));
  const Bytes many = bytesOf(testing::PdfFixture::runsAtOneSpot(24000));
  const Json fewRead = extract_pdf_text(few);
  EXPECT_EQ(fewRead["warnings"], Json::array());
  const Json manyRead = extract_pdf_text(many);
  EXPECT_EQ(manyRead["warnings"],
            Json::array({"Seite 1 hat mehr als 4.000 Textstücke; ihr Text wurde in der Reihenfolge der Datei gelesen "
                         "und kann vertauscht sein."}));
  EXPECT_NE(manyRead["text"].get<std::string>().find("23999"), std::string::npos);
  // Eight times the runs: linear work stays near eight times the time, the layout of every run
  // against every other near sixty-four.
  const double ratio = readingMs(many) / std::max(readingMs(few), 1.0);
  EXPECT_LT(ratio, 32) << "3,000 runs against 24,000";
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
