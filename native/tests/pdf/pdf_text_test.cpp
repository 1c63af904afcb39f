/*
 * Tests the path from PDF bytes to normalised text and warnings, using small documents built in
 * memory by `PdfFixture`. The whitespace rules are checked on their own first, then the complete
 * extraction on text pages, columns, image-only pages, broken files and encrypted files. An empty
 * file or one without text is answered with a warning, whereas an unreadable one throws a
 * `CommandError`, which `rejection` turns into text for comparison. Some tests touch state of the
 * whole process, such as standard error and child processes, and clean up after themselves.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "commands/handlers.h"
#include "pdf/text_normalize.h"
#include "pdf_fixture.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;
using testing::PdfFixture;

constexpr const char* kFailure = "PDF-Text konnte lokal nicht gelesen werden: ";

Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// An answer where a failure was expected comes back as "answered ..." and so cannot match the
// `kFailure` prefix; the failing check then shows what was read.
std::string rejection(const Bytes& bytes) {
  try {
    return "answered " + extract_pdf_text(bytes).dump();
  } catch (const CommandError& ex) {
    return ex.what();
  }
}

TEST(NormalizePdfText, FollowsTheLineRules) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The pairs fix several rules. CR and LF each become a line break, so "\r\n" yields two. Tabs
  // and the special spaces become plain blanks, without merging neighbours. Indentation stays, but
  // blanks at a line's end and blank lines at either end of the text go. Malformed UTF-8 and other
  // control bytes pass through unchanged.
  const Case cases[] = {
      {"a  b\tc\u00a0d", "a  b c d"},
      {"a\u2003\u3000b\u202fc\u205fd\u1680e\u0085f\vg", "a  b c d e f g"},
      {"eins\n   \nzwei", "eins\n\nzwei"},
      {"eins\r\nzwei\r\n", "eins\n\nzwei"},
      {"eins\rzwei", "eins\nzwei"},
      {"Seite 1\fSeite 2", "Seite 1\nSeite 2"},
      {"\n\n  \t\n  oben  \n\n\nunten \n\n \n", "  oben\n\n\nunten"},
      {"  x  ", "  x"},
      {" \t\u00a0\n\r\f ", ""},
      {"", ""},
      {"Gr\xc3\xb6\xc3\x9f"
       "e \xe2\x82\xac 5\xe2\x80\x93"
       "6 \xc2\xa3",
       "Gr\xc3\xb6\xc3\x9f"
       "e \xe2\x82\xac 5\xe2\x80\x93"
       "6 \xc2\xa3"},
      {"ill\xc2 formed\xe2\x80", "ill\xc2 formed\xe2\x80"},
      {"tab\x01zeichen", "tab\x01zeichen"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_pdf_text(c.in), c.out) << c.in;
}

TEST(ExtractPdfText, EmptyBytesWarnWithoutReading) {
  EXPECT_EQ(extract_pdf_text({}).dump(), R"({"text":"","warnings":["PDF-Datei ist leer."]})");
}

TEST(ExtractPdfText, ReadsAllPagesAsNormalisedText) {
  // The three last bytes of the second line are Latin-1 umlauts, which come back as two-byte
  // UTF-8. The answer also separates the pages by one blank line.
  std::string pdf =
      PdfFixture::textPages({{"Rechnung  Nr. 17", "Summe (brutto): 119,00 \xe4\xf6\xfc"}, {"Seite zwei"}});
  Json answer = extract_pdf_text(toBytes(pdf));
  EXPECT_EQ(answer.begin().key(), "text");
  EXPECT_EQ(answer["text"].get<std::string>(),
            "Rechnung Nr. 17\nSumme (brutto): 119,00 \xc3\xa4\xc3\xb6\xc3\xbc\n\nSeite zwei");
  EXPECT_EQ(answer["warnings"], Json::array());
}

// A statement whose figures have no sign but their column: each line keeps its layout, so a
// debit's figure ends before the credit column's name and a credit's under it.
TEST(ExtractPdfText, KeepsEachLinesColumns) {
  const std::vector<std::pair<std::string, std::string>> headers = {{"zu Ihren Lasten", "zu Ihren Gunsten"},
                                                                    {"Soll EUR", "Haben EUR"},
                                                                    {"Belastung", "Gutschrift"},
                                                                    {"Abgang", "Zugang EUR"},
                                                                    {"Ausgang EUR", "Eingang"}};
  // The seed is random on each run and is printed with every failed check, so that a failing
  // layout can be built again.
  const unsigned seed = static_cast<unsigned>(std::random_device{}());
  std::mt19937 random(seed);
  for (int round = 0; round < 12; ++round) {
    const auto& [debit, credit] = headers[random() % headers.size()];
    const double debitAt = 300;
    const double creditAt = 420;
    // Courier at 10 pt is 6 pt wide per character, which gives the right edge of each heading. "zu
    // Ihren Lasten" has 15 characters and ends at 300 + 90 = 390, still 30 pt before the credit
    // column at 420.
    const double debitEnd = debitAt + 6.0 * static_cast<double>(debit.size());
    const double creditEnd = creditAt + 6.0 * static_cast<double>(credit.size());
    std::vector<std::vector<std::pair<double, std::string>>> lines = {
        {{56, "Buchung"}, {130, "Vorgang"}, {debitAt, debit}, {creditAt, credit}}};
    std::vector<std::pair<std::string, bool>> figures;
    const int rows = 1 + static_cast<int>(random() % 15);
    for (int row = 0; row < rows; ++row) {
      const bool isDebit = random() % 2 == 0;
      const std::string figure = std::to_string(1 + random() % 9999) + "," + std::to_string(10 + random() % 90);
      const double end = isDebit ? debitEnd : creditEnd;
      // Figures are right-aligned under their heading: "1234,56" is 42 pt wide, so under "Soll
      // EUR", which ends at 348, it starts at 306. The longest figure has 7 characters, as many as
      // the shortest credit heading, so a credit figure does not start left of its column.
      lines.push_back({{56, "0" + std::to_string(1 + row % 9) + ".03.2026"},
                       {130, "Kunde " + std::to_string(row)},
                       {end - 6.0 * static_cast<double>(figure.size()), figure}});
      figures.emplace_back(figure, isDebit);
    }
    const std::string text = extract_pdf_text(toBytes(PdfFixture::placedRuns(lines)))["text"].get<std::string>();
    std::vector<std::string> read;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) read.push_back(line);
    // One heading line plus one line per figure. The row index below relies on this, as `read[row
    // + 1]` belongs to `figures[row]`.
    ASSERT_EQ(read.size(), figures.size() + 1) << "seed " << seed << "\n" << text;
    const std::size_t creditStart = read[0].find(credit);
    ASSERT_NE(creditStart, std::string::npos) << "seed " << seed << "\n" << text;
    ASSERT_GT(creditStart, read[0].find(debit) + debit.size()) << "seed " << seed << "\n" << text;
    for (std::size_t row = 0; row < figures.size(); ++row) {
      const auto& [figure, isDebit] = figures[row];
      const std::size_t at = read[row + 1].rfind(figure);
      ASSERT_NE(at, std::string::npos) << "seed " << seed << "\n" << text;
      // Compares two truths: a debit must end at or before the column where the credit heading
      // starts, and a credit must end beyond it. A lost column gap therefore fails in either
      // direction.
      EXPECT_EQ(at + figure.size() <= creditStart, isDebit)
          << "seed " << seed << ", row " << row << ": " << read[row + 1] << "\n"
          << text;
    }
  }
}

TEST(ExtractPdfText, ImageOnlyPagesHaveNoTextLayer) {
  EXPECT_EQ(extract_pdf_text(toBytes(PdfFixture::imageOnly())).dump(),
            R"({"text":"","warnings":["PDF enthaelt keine lesbare Textschicht."]})");
}

TEST(ExtractPdfText, BrokenInputRejects) {
  std::string pdf = PdfFixture::textPages({{"abc"}});
  // Three depths of damage: no PDF at all, a header with nothing after it, and a file cut inside
  // its first object, before any page or cross-reference table.
  for (const std::string& input : {std::string("Das ist kein PDF."), std::string("%PDF-1.4\n"), pdf.substr(0, 40)}) {
    std::string text = rejection(toBytes(input));
    EXPECT_EQ(text.rfind(kFailure, 0), 0u) << text;
    // The prefix alone is not enough; a cause has to follow it.
    EXPECT_GT(text.size(), std::string(kFailure).size());
  }
}

// Failures are German; poppler's own complaints reach standard error only as one log line of
// ours per failure, never in the answer.
TEST(ExtractPdfText, PopplerTextStaysOutOfTheAnswerAndItsOwnOutput) {
  // Descriptor 2 itself is redirected, so output written by a library is caught as well. Flushing
  // before each switch keeps buffered text on the side where it was written.
  fflush(stderr);
  int saved = dup(2);
  char path[] = "/tmp/zantor-pdf-stderr-XXXXXX";
  int capture = mkstemp(path);
  dup2(capture, 2);
  const std::string texts[] = {
      rejection(
          toBytes("%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 9 0 R >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF")),
      rejection(toBytes("kein pdf"))};
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::ifstream logged(path);
  int lines = 0;
  for (std::string line; std::getline(logged, line); ++lines) EXPECT_EQ(line.rfind("pdf text: ", 0), 0u) << line;
  close(capture);
  unlink(path);
  // Two failing reads may log one line each at most; fewer is accepted.
  EXPECT_LE(lines, 2);
  EXPECT_EQ(texts[1], std::string(kFailure) + "Datei ist kein lesbares PDF.");
  EXPECT_EQ(texts[0].find(" ("), std::string::npos) << texts[0];
}

// qpdf encrypts a plain fixture: with an empty user password it opens, with a real one it does not.
class EncryptedPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    dir_ = fs::temp_directory_path() / ("zantor-pdf-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "plain.pdf", std::ios::binary) << PdfFixture::textPages({{"Geheimer Beleg 42"}});
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Returns the encrypted bytes, or nothing when qpdf cannot run.
  std::optional<Bytes> encrypt(const std::string& userPassword) {
    // Both calls use the same output name, so a second call replaces the first file. That is
    // harmless because the bytes are read into memory before returning.
    fs::path out = dir_ / "encrypted.pdf";
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      // The user password comes first, then the owner password, then the key length in bits. The
      // cast gives the variadic call a null of pointer type to end its list.
      execlp("qpdf", "qpdf", "--encrypt", userPassword.c_str(), "eigentuemer", "256", "--",
             (dir_ / "plain.pdf").c_str(), out.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    std::ifstream in(out, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return toBytes(data);
  }

  fs::path dir_;
};

TEST_F(EncryptedPdf, OpensOnlyWithoutUserPassword) {
  auto open = encrypt("");
  auto locked = encrypt("benutzer");
  if (!open || !locked) GTEST_SKIP() << "qpdf is not available";
  EXPECT_EQ(extract_pdf_text(*open)["text"].get<std::string>(), "Geheimer Beleg 42");
  std::string text = rejection(*locked);
  EXPECT_EQ(text.rfind(kFailure, 0), 0u) << text;
  // The locked file must fail because of its password, not as generally unreadable, so the cause
  // has to name it.
  EXPECT_NE(text.find("Kennwort"), std::string::npos) << text;
}

}  // namespace
}  // namespace zantor
