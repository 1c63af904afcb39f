// extract_pdf_text on a 200-page text PDF beside pdftotext on the same file.
// Prints the median times and their ratio (goal: within 1.2x).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "commands/handlers.h"
#include "pdf_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sorts the times and takes the middle one, so a single slow run does not shift the result: of 7
// runs it is the fourth fastest. `runs` must be at least 1, and an even count gives the upper of
// the two middle values.
double medianMs(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Runs pdftotext in a child process and waits for it, so the measured time includes process start.
// The text goes to /dev/null. True means a normal exit with status 0.
bool runPdftotext(const std::vector<std::string>& options, const std::string& file) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<const char*> argv{"pdftotext", "-q"};
    for (const auto& o : options) argv.push_back(o.c_str());
    argv.push_back(file.c_str());
    argv.push_back("/dev/null");
    argv.push_back(nullptr);
    execvp("pdftotext", const_cast<char* const*>(argv.data()));
    // Reached only when `execvp` fails. `_exit` ends the child without running the parent's exit
    // handlers or flushing its copied output buffers; 127 makes the caller see a failure.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
  std::vector<std::vector<std::string>> pages;
  for (int p = 0; p < 200; ++p) {
    std::vector<std::string> lines;
    lines.push_back("Kontoauszug 2026/01   Seite " + std::to_string(p + 1) + " von 200");
    for (int l = 0; l < 52; ++l) {
      char line[160];
      // "\xfc" is the single Latin-1 byte the fixture expects. The figures vary by line: l = 1
      // gives day 02 and "-17,13".
      std::snprintf(line, sizeof line, "%02d.01.2026  Lastschrift Stadtwerke M\xfcnchen Abschlag %05d   -%d,%02d EUR",
                    1 + l % 28, p * 100 + l, 10 + (l * 7) % 900, (l * 13) % 100);
      lines.push_back(line);
    }
    pages.push_back(std::move(lines));
  }
  std::string pdf = zantor::testing::PdfFixture::textPages(pages);
  zantor::Bytes bytes(pdf.begin(), pdf.end());
  auto file = std::filesystem::temp_directory_path() / ("zantor-bench-" + std::to_string(getpid()) + ".pdf");
  std::ofstream(file, std::ios::binary) << pdf;

  const int runs = 7;
  std::size_t chars = 0;
  double ours = medianMs(runs, [&] { chars = zantor::extract_pdf_text(bytes)["text"].get<std::string>().size(); });
  // An untimed trial decides whether pdftotext can be used. If not, both times stay 0 and the
  // early return below comes before any division by them.
  bool ok = runPdftotext({"-layout"}, file.string());
  double layout = ok ? medianMs(runs, [&] { runPdftotext({"-layout"}, file.string()); }) : 0;
  double plain = ok ? medianMs(runs, [&] { runPdftotext({}, file.string()); }) : 0;
  std::filesystem::remove(file);

  std::printf("extract_pdf_text, 200 pages (%zu KiB PDF, %zu characters): %.1f ms\n", pdf.size() / 1024, chars, ours);
  if (!ok) {
    std::printf("pdftotext not available; no ratio\n");
    return 0;
  }
  std::printf("pdftotext -layout (same layout mode): %.1f ms  ratio %.2fx\n", layout, ours / layout);
  std::printf("pdftotext (reading order):            %.1f ms  ratio %.2fx\n", plain, ours / plain);
  std::printf("goal: within 1.20x of pdftotext -layout: %s\n", ours <= 1.2 * layout ? "met" : "missed");
  return 0;
}
