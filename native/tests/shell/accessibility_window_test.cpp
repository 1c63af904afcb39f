// The real window read as assistive technology reads it: over AT-SPI, on a session bus of the
// test's own, a reader walks the tree of the dashboard, the return view, the bank statements, the
// receipts and the invoice editor, reached by activating their links and buttons, and finds every
// figure the screen shows beside its label, and each field's unit. The figures come from data
// made anew for each run.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_runner.h"

namespace zantor {
namespace {
namespace fs = std::filesystem;
using host_runner::HostRun;
using nlohmann::json;

// Cents in the German euro form the window shows (blanks as plain blanks).
std::string euro(long long cents) {
  // The sign is taken first and llabs used for both parts, because / and % on a negative number
  // would give a negative rest as well.
  const bool negative = cents < 0;
  const long long whole = std::llabs(cents) / 100, rest = std::llabs(cents) % 100;
  std::string digits = std::to_string(whole), grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A dot goes before each digit that has a multiple of three digits from itself to the end. For
    // -123456789 cents the whole part is 1234567, with dots at i = 1 (6 left) and i = 4 (3 left),
    // which gives "-1.234.567,89 €".
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += '.';
    grouped += digits[i];
  }
  // The rest is 0 to 99 and padded to two digits, so 5 cents become "05".
  char decimals[4];
  std::snprintf(decimals, sizeof decimals, "%02lld", rest);
  return (negative ? "-" : "") + grouped + "," + decimals + " €";
}

// The stored documents hold euros as numbers, while all sums here are made in whole cents and
// converted only at the end, so no rounding error adds up.
double amount(long long cents) { return static_cast<double>(cents) / 100.0; }

// The output of a command (its first line), run by the shell with the test's environment.
std::string commandLine(const std::string& command) {
  // Stays empty if the shell cannot be started or the command prints nothing; callers notice a
  // failure by the text, as the exit status is dropped. Only standard output is caught.
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  // Without a line break find gives npos, and substr then returns the whole output.
  return out.substr(0, out.find('\n'));
}

// A month of one business made from the seed, with the figures some views must show.
struct FigureMonth {
  // Each row of expected is [view, label, value], with the value as the text the screen has to
  // show.
  json document, invoicing, expected = json::array();
};

// Draws all amounts from one generator in a fixed order and keeps the cent values beside the JSON,
// so the expected texts at the end come from the same numbers as the stored data. The same seed
// gives the same month again with the same standard library. Adding or moving a draw changes all
// figures drawn after it.
FigureMonth makeFigureMonth(unsigned seed) {
  std::mt19937 random(seed);
  // Both limits are included. The generator is captured by reference, so each call moves it on.
  auto cents = [&](long long low, long long high) {
    return std::uniform_int_distribution<long long>(low, high)(random);
  };
  FigureMonth m;
  const json company = {{"name", "Malerei Brandt"},
                        {"country", "DE"},
                        {"businessType", "Handwerk"},
                        {"filingFrequency", "monatlich"},
                        {"street", "Ahornweg 4"},
                        {"postalCode", "01067"},
                        {"city", "Dresden"},
                        {"taxNumber", "201/123/45678"},
                        {"iban", "DE02120300000000202051"}};
  json sales = json::array();
  long long salesGross = 0;
  for (int rate : {19, 7}) {
    // The VAT is the difference, not a second rounding, so net and VAT add up to the gross
    // exactly. At 7 %, a gross of 10000 cents gives 9345.79, rounded to a net of 9346, and a VAT
    // of 654.
    const long long gross = cents(10000, 9000000), net = std::llround(gross * 100.0 / (100 + rate)), vat = gross - net;
    salesGross += gross;
    json sale = {{"id", "sale-" + std::to_string(rate)},
                 {"periodId", "2026-03"},
                 {"entryType", "month"},
                 {"date", "2026-03-31"},
                 {"description", "Monatsumsatz"},
                 {"paymentMethod", "Überweisung/Rechnung"},
                 {"net0", 0},
                 {"vat0", 0},
                 {"gross0", 0},
                 {"net7", 0},
                 {"vat7", 0},
                 {"gross7", 0},
                 {"net19", 0},
                 {"vat19", 0},
                 {"gross19", 0},
                 {"totalNet", amount(net)},
                 {"totalVat", amount(vat)},
                 {"totalGross", amount(gross)}};
    const std::string r = std::to_string(rate);
    // Overwrites only the three members of this rate, such as net19, vat19 and gross19; those of
    // the other rates keep the zeros set above.
    sale["net" + r] = amount(net);
    sale["vat" + r] = amount(vat);
    sale["gross" + r] = amount(gross);
    sale["vatBreakdown"] =
        json::array({{{"vatRate", rate}, {"net", amount(net)}, {"vat", amount(vat)}, {"gross", amount(gross)}}});
    sales.push_back(sale);
  }
  json bookings = json::array();
  // The day is "1" followed by the number of bookings made so far. With at most four outgoing and
  // two ignored ones the dates run from 2026-03-10 to 2026-03-15; more than ten bookings would
  // give an invalid date.
  auto booking = [&](const std::string& id, long long value, const std::string& status) {
    bookings.push_back({{"id", id},
                        {"periodId", "2026-03"},
                        {"date", "2026-03-1" + std::to_string(bookings.size())},
                        {"bookingText", "Buchung " + id},
                        {"amount", amount(value)},
                        {"category", value < 0 ? "Wareneinkauf" : "Umsatz"},
                        {"status", status}});
  };
  const int outgoing = static_cast<int>(cents(1, 4));
  long long outgoingTotal = 0;
  for (int i = 0; i < outgoing; ++i) {
    const long long value = cents(200, 300000);
    // The total adds up positive cents although the booking is stored as a negative amount,
    // because the dashboard is expected to show the outgoing sum without a sign.
    outgoingTotal += value;
    booking("ausgang-" + std::to_string(i), -value, "receipt_missing");
  }
  // One ignored booking in each direction. Neither goes into outgoingTotal, so a dashboard that
  // counted the ignored one would show a different sum. Both are at least 200 cents, so they
  // cannot be mistaken for an empty figure.
  const long long ignoredOut = cents(200, 300000), ignoredIn = cents(200, 300000);
  booking("privat-aus", -ignoredOut, "ignored");
  booking("privat-ein", ignoredIn, "ignored");
  json receipts = json::array();
  const int receiptCount = static_cast<int>(cents(1, 5));
  for (int i = 0; i < receiptCount; ++i) {
    // Same split as for the sales, here always at 19 %: a gross of 11900 cents gives 10000 net and
    // 1900 VAT.
    const long long gross = cents(500, 200000), net = std::llround(gross * 100.0 / 119), vat = gross - net;
    receipts.push_back({{"id", "beleg-" + std::to_string(i)},
                        {"periodId", "2026-03"},
                        {"source", "manual"},
                        {"supplier", "Lieferant " + std::to_string(i)},
                        {"invoiceDate", "2026-03-05"},
                        {"grossAmount", amount(gross)},
                        {"netAmount", amount(net)},
                        {"vatAmount", amount(vat)},
                        {"vatRate", 19},
                        {"category", "Material"},
                        {"status", "checked"}});
  }
  const std::string at = "2026-01-01T00:00:00.000Z";
  m.document = {{"activeBusinessId", "business-default"},
                {"activePeriodId", "2026-03"},
                {"company", company},
                {"businesses", json::array({company})},
                {"periods", json::array({{{"id", "2026-03"},
                                          {"businessId", "business-default"},
                                          {"businessName", company["name"]},
                                          {"label", "März 2026"},
                                          {"year", 2026},
                                          {"month", 3},
                                          {"status", "open"}}})},
                {"salesEntries", sales},
                {"bankTransactions", bookings},
                {"receipts", receipts},
                {"menuSplits", json::array()},
                {"importBatches", json::array()},
                {"auditLog", json::array()},
                {"localVault",
                 {{"status", "configured"},
                  {"mode", "recommended"},
                  {"displayPath", "Belege"},
                  {"configuredAt", at},
                  {"note", ""}}}};
  // The entry in businesses is a copy of company, and only the copy gets an id. It must equal
  // activeBusinessId and the businessId of the period, which refer to it.
  m.document["businesses"][0]["id"] = "business-default";
  // A draft whose totals are whole cents at 19 %: quantity times a price.
  const long long quantity = cents(1, 9), price = cents(100, 500000), net = quantity * price,
                  vat = std::llround(net * 0.19);
  // The invoice stores only quantity, unit price and rate, no totals, so the editor has to work
  // these out itself. For 3 pieces at 1001 cents the net is 3003, the VAT 570.57 rounded to 571
  // and the gross 3574.
  m.invoicing = {{"customers", json::array({{{"id", "kunde-1"},
                                             {"companyName", "Haus Lindner"},
                                             {"street", "Elbstraße 2"},
                                             {"postalCode", "01069"},
                                             {"city", "Dresden"},
                                             {"country", "Deutschland"},
                                             {"paymentTermsDays", 14}}})},
                 {"invoices", json::array({{{"id", "rechnung-1"},
                                            {"customerId", "kunde-1"},
                                            {"invoiceNumber", "RE-2026-041"},
                                            {"invoiceDate", "2026-03-12"},
                                            {"serviceDate", "2026-03-10"},
                                            {"paymentTermsDays", 14},
                                            {"status", "draft"},
                                            {"note", ""},
                                            {"items", json::array({{{"id", "position-1"},
                                                                    {"description", "Anstrich"},
                                                                    {"quantity", quantity},
                                                                    {"unitPrice", amount(price)},
                                                                    {"vatRate", 19}}})}}})},
                 {"quotes", json::array()},
                 {"documents", json::array()},
                 {"creditNotes", json::array()},
                 {"auditLog", json::array()}};
  // The labels and values must match the screen letter for letter. "Ausgang gebucht" is zero
  // because the outgoing bookings made above are either receipt_missing or ignored. "Offene
  // Abbuchungen" counts the receipt_missing ones alone, and the dashboard turnover is the sum of
  // both sales entries.
  m.expected = json::array({
      {"dashboard", "Voranmeldungszeitraum", "März 2026"},
      {"dashboard", "Bruttoumsatz gesamt", euro(salesGross)},
      {"dashboard", "Bruttoausgang gesamt", euro(outgoingTotal)},
      {"kontoauszuege", "Eingang ignoriert", euro(ignoredIn)},
      {"kontoauszuege", "Ausgang ignoriert", euro(ignoredOut)},
      {"kontoauszuege", "Ausgang gebucht", euro(0)},
      {"belege", "Belege im Monat", std::to_string(receiptCount)},
      {"belege", "Offene Abbuchungen", std::to_string(outgoing)},
      {"editor", "Netto", euro(net)},
      {"editor", "USt", euro(vat)},
      {"editor", "Brutto", euro(net + vat)},
  });
  return m;
}

// Comes first in the scripts of both starts. The storage keys written on the first start are built
// from userId, so the account, its session and its data belong together.
const std::string kReaderPrelude = host_runner::pageUntil(200000) + R"js(
const userId = "local-test-1";
const dataKey = "melkar-local-account-data-v1:" + userId;
)js";

// The page's half: prints the figures of each view once it shows them, as [label, value] pairs
// read from the screen, while the reader moves from view to view.
const char* const kReaderFigures = R"js(
const plain = (text) => (text ?? "").replace(/\s+/g, " ").trim();
const reduced = matchMedia("(prefers-reduced-motion: reduce)").matches;
const shown = () => [
  ...[...document.querySelectorAll("[data-figure-card]")].map((card) => [card.dataset.figureCard, card.querySelector("[data-figure-value]")?.textContent]),
  ...[...document.querySelectorAll("[data-kpi-card]")].map((card) => [card.dataset.kpiCard, card.querySelector("[data-kpi-value]")?.textContent]),
  ...[...document.querySelectorAll("[data-metric-tile]")].map((tile) => [tile.dataset.metricTile, tile.lastElementChild?.textContent]),
].map(([label, value]) => [plain(label), plain(value)]);
const print = (view, pairs) =>
  webkit.messageHandlers.testHost.postMessage(JSON.stringify({ event: ["figures", JSON.stringify({ view, reduced, pairs })] }));
await until(() => location.pathname === "/" && document.querySelector("main"), "Startseite");
history.pushState({}, "", "/dashboard");
dispatchEvent(new PopStateEvent("popstate"));
// A view counts as shown once the cards of the one before have gone.
let before = null;
const cards = () => document.querySelectorAll("[data-figure-card], [data-kpi-card], [data-metric-tile]");
for (const [view, path, tiles] of [["dashboard", "/dashboard", 3], ["ustva", "/ustva", 3], ["kontoauszuege", "/kontoauszuege", 4], ["belege", "/belege", 4]]) {
  await until(() => location.pathname === path && document.querySelector('[data-workspace-loaded="true"]') && !before?.isConnected && cards().length >= tiles, view);
  before = cards()[0];
  print(view, shown());
}
const totals = await until(() => document.querySelector("[data-editor-totals]"), "Rechnungseditor");
print("editor", [...totals.children].map((tile) => [plain(tile.querySelector("span")?.textContent), plain(tile.querySelector("strong")?.textContent)]));
await until(() => !document.querySelector("[data-editor-totals]"), "Editor geschlossen");
return true;
)js";

// Gives each test a display, a session bus and an accessibility bus of its own. SetUp starts them
// in that order, since each step needs the one before, and passes their addresses on through the
// environment, where the window and the reader find them. TearDown takes the variables back and
// ends both processes.
class AccessibilityWindowTest : public host_runner::HostRunner {
 protected:
  // -1 means not started. TearDown relies on that, because SetUp may stop before either process
  // exists.
  pid_t bus = -1;
  pid_t display = -1;
  // The DISPLAY value from before this test, for TearDown to put back; empty if there was none or
  // if the new display did not come up.
  std::string shownDisplay;

  // A display of this test's own: the accessibility bus's address is a property of the display's
  // root window, which window tests beside it on a shared display would overwrite.
  void startDisplay() {
    // The child inherits the write end under the same number, which is why that number can be
    // passed as text in the arguments.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // With -displayfd the server chooses a free display itself and writes its number and a line
    // break to the descriptor, so tests running at the same time do not compete for a fixed
    // number.
    std::vector<std::string> argv = {"Xvfb",      "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1000x24",
                                     "-nolisten", "tcp"};
    std::vector<char*> cargv;
    // These pointers lead into the strings of argv, so argv must not change or go away before the
    // spawn.
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // The error comes back as the return value, not in errno. The parent's copy of the write end
    // is closed right after; while it stayed open, the read loop would not see the end of the pipe
    // if the server exited early.
    const int spawned = posix_spawnp(&display, "Xvfb", nullptr, nullptr, cargv.data(), environ);
    ::close(fds[1]);
    ASSERT_EQ(spawned, 0) << "Xvfb did not start";
    std::string number;
    // Reads byte by byte until the line break, the end of the pipe or 60 seconds without a byte.
    // The server keeps running, so waiting for the end of its output would not work.
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (::poll(&ready, 1, 60000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(fds[0]);
    // Checked before DISPLAY is touched, so a failed start leaves the variable as it was.
    ASSERT_FALSE(number.empty()) << "Xvfb named no display";
    if (const char* was = std::getenv("DISPLAY")) shownDisplay = was;
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
  }

  void SetUp() override {
    HostRunner::SetUp();
    startDisplay();
    // A fatal assertion inside startDisplay returns only from that method, so SetUp has to ask for
    // it before going on.
    if (HasFatalFailure()) return;
    // A session bus of this test's own, so the accessibility bus it starts is this window's only.
    const fs::path runtime = root / "run", address = root / "bus-address.txt";
    fs::create_directories(runtime);
    // The runtime directory is meant for its owner alone, so the mode is set outright instead of
    // being left to the umask.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    // The display with its authority stays: the accessibility registry opens it.
    std::vector<std::string> env = {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + runtime.string()};
    // Copies the environment except for the names set above and for traces of the desktop the test
    // was started from. An inherited DBUS_SESSION_BUS_ADDRESS or AT_SPI_BUS_ADDRESS would lead to
    // that desktop's buses. PATH, DISPLAY and XAUTHORITY pass through.
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      // rfind with position 0 can match only at the start, so this is a prefix test:
      // "XDG_DATA_DIRS=…" is dropped, "MY_XDG_X=…" stays.
      if (v.rfind("HOME=", 0) != 0 && v.rfind("XDG_", 0) != 0 && v.rfind("DBUS_", 0) != 0 && v.rfind("AT_SPI_", 0) != 0)
        env.push_back(v);
    }
    // --nofork keeps the daemon under the pid that was spawned, which TearDown needs to end it.
    // The address goes to descriptor 1, redirected to a file below.
    std::vector<std::string> argv = {"dbus-daemon", "--session", "--nofork", "--print-address=1"};
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // Taken only now that env is complete; a later push_back could move the strings and leave
    // these pointers dangling.
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opens the file as standard output in the child only; the output of the test itself is not
    // affected.
    posix_spawn_file_actions_addopen(&actions, 1, address.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(posix_spawnp(&bus, "dbus-daemon", &actions, nullptr, cargv.data(), cenv.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The file may be missing or still empty at first, so it is opened anew every 20 ms until a
    // line is there or 60 seconds are over.
    while (line.empty() && std::chrono::steady_clock::now() < end) {
      std::ifstream in(address);
      std::getline(in, line);
      if (line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(line.empty()) << "the session bus gave no address";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
    // Must follow the setenv above: the reader inherits the environment and asks the session bus
    // just started for the accessibility bus.
    const std::string a11y = commandLine(std::string("/usr/bin/python3 ") + ZANTOR_A11Y_READER + " address");
    // Also fails when the reader printed nothing, as commandLine then returns an empty string.
    ASSERT_EQ(a11y.rfind("unix:", 0), 0u) << "no accessibility bus: " << a11y;
    ::setenv("AT_SPI_BUS_ADDRESS", a11y.c_str(), 1);
    // Reduced motion, so the figures stand at their values at once.
    fs::create_directories(home / ".config" / "gtk-3.0");
    // The unnamed stream is closed at the end of this statement, so the file is complete before a
    // window starts and GTK reads it.
    std::ofstream(home / ".config" / "gtk-3.0" / "settings.ini") << "[Settings]\ngtk-enable-animations=false\n";
  }
  // GoogleTest calls this even after a fatal failure in SetUp, so any of the processes may be
  // missing here.
  void TearDown() override {
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The bus goes first, because the accessibility registry started through it uses the display.
    for (pid_t child : {bus, display}) {
      // Needed, not just tidy: kill with -1 would signal every process the user may reach, and
      // with 0 the test's own group.
      if (child <= 0) continue;
      ::kill(child, SIGTERM);
      // Waiting collects the child, so it does not remain as a zombie and is gone before the next
      // test starts its own.
      int status = 0;
      ::waitpid(child, &status, 0);
    }
    if (!shownDisplay.empty()) ::setenv("DISPLAY", shownDisplay.c_str(), 1);
    HostRunner::TearDown();
  }
};

#ifdef ZANTOR_TEST_HOST_REAL
// Runs the real host twice on the same home. The first start fills the page's storage and saves
// it; the second shows the stored month while the reader moves through the window from outside.
// The page prints what it shows, the reader reports what it could read, and the checks at the end
// compare that report with the month made here.
TEST_F(AccessibilityWindowTest, EveryFigureIsReadWithItsLabel) {
  const unsigned seed = std::random_device{}();
  // Adds the seed to each failure message; makeFigureMonth with that seed makes the month again.
  SCOPED_TRACE("seed " + std::to_string(seed));
  // Both stores are put into the page script by dump(): JSON text is a valid JavaScript literal
  // there, which the page turns back into a string before storing it.
  const FigureMonth month = makeFigureMonth(seed);

  // First start: the account with the month and the invoicing store is stored.
  HostRun stored = host(std::string(kReaderPrelude) + R"js(
    await until(() => typeof window.__ZANTOR_BEFORE_CLOSE__ === "function", "Spiegel");
    const at = "2026-01-01T00:00:00.000Z";
    const done = JSON.stringify({ status: "dismissed", updatedAt: at });
    localStorage.setItem("melkar-local-accounts-v1", JSON.stringify([{ id: userId, email: "maler@example.test", displayName: "Maler", passwordHash: "x", createdAt: at }]));
    localStorage.setItem("melkar-local-session-v1", JSON.stringify({ userId, email: "maler@example.test", displayName: "Maler", signedInAt: at }));
    localStorage.setItem("melkar-local-active-account-v1", userId);
    for (const key of ["zantor-setup-tour-v1:", "zantor-contextual-tour-v1:"]) localStorage.setItem(key + userId, done);
    for (const area of ["sales", "receipts", "statements"]) localStorage.setItem("zantor-contextual-tour-v1:" + userId + ":" + area, done);
    localStorage.setItem(dataKey, JSON.stringify()js" +
                            month.document.dump() + R"js());
    localStorage.setItem(dataKey + ":quorvel:business-default", JSON.stringify()js" +
                            month.invoicing.dump() + R"js());
    if (!(await window.__ZANTOR_BEFORE_CLOSE__())) throw new Error("nicht gespeichert");
    return true;
  )js",
                        {}, true, ZANTOR_TEST_HOST_REAL);
  // Without a saved month the second start would have nothing to show, so the test ends here.
  ASSERT_EQ(stored.status, 0) << stored.out << stored.err;

  // Second start: the page prints each view's figures, the reader walks the tree to them.
  const json steps = json::parse(R"([
      {"view": "dashboard"},
      {"view": "ustva", "open": [["link", "UStVA"]]},
      {"view": "kontoauszuege", "open": [["link", "Kontoauszüge"]]},
      {"view": "belege", "open": [["link", "Belege"]]},
      {"view": "editor", "open": [["link", "Rechnungen"], ["push button", "Rechnung … bearbeiten"]],
       "fields": [["Zahlungsziel", "Tage"], ["Einzelpreis", "EUR"], ["USt", "%"]]},
      {"open": [["push button", "Abbrechen"]]}
  ])");
  // The first step has no "open" because the page goes to the dashboard by itself. The last one
  // has no "view": it only presses "Abbrechen", which closes the editor and lets the page's final
  // wait end. The file is closed with this statement, before the reader opens it.
  std::ofstream(root / "steps.json") << steps.dump();
  // Returns while the window is still open, as the reader has to work beside it; finish below
  // collects the result.
  const host_runner::Started started = start(std::string(kReaderPrelude) + kReaderFigures, {"--timeout-ms", "280000"},
                                             true, ZANTOR_TEST_HOST_REAL, "read");
  // Blocks until the reader ends. It is given the window's output file, where the page prints the
  // figures of each view, and answers with one line of JSON.
  const std::string said = commandLine(std::string("/usr/bin/python3 ") + ZANTOR_A11Y_READER + " read " +
                                       (root / "steps.json").string() + " " + started.out.string());
  // A reader that gave up, or stopped at a view, leaves the page waiting: the window goes.
  const json report = json::parse(said, nullptr, false);
  // Parsing without exceptions turns empty or broken output into a discarded value, which is no
  // object. The editor is the last view, so its entry shows that the reader came through all of
  // them.
  const bool complete = report.is_object() && !report.contains("error") && report.contains("editor");
  // The negative pid addresses the whole process group, so helper processes of the window end with
  // it. Otherwise finish would have to wait for the page to give up.
  if (!complete) ::kill(-started.pid, SIGKILL);
  // Called before the assertions, so the window is collected on each path and its output can go
  // into the messages.
  HostRun read = finish(started);
  ASSERT_TRUE(report.is_object()) << said << "\n" << read.out << read.err;
  ASSERT_FALSE(report.contains("error")) << report.dump(1) << "\n" << read.out << read.err;
  // A window that was killed above cannot end with 0, so its status says something only after a
  // complete run.
  if (complete) EXPECT_EQ(read.status, 0) << read.out << read.err;
  // The figures were taken from the screen with reduced motion, so at their values, not counting.
  ASSERT_FALSE(read.events.empty()) << read.out;
  // An event is its name, a blank and its text; the JSON starts after the first blank. The first
  // event belongs to the dashboard.
  const json first = json::parse(read.events[0].substr(read.events[0].find(' ') + 1), nullptr, false);
  EXPECT_EQ(first.value("reduced", false), true) << "the window did not take the reduced motion: " << read.out;

  for (const std::string view : {"dashboard", "ustva", "kontoauszuege", "belege", "editor"}) {
    // A missing view is noted without ending the test, so the views read before the stop are still
    // compared.
    if (!report.contains(view)) {
      ADD_FAILURE() << view << " was not read: the reader stopped at a view before it";
      continue;
    }
    const json& seen = report[view];
    // Guards the next check: with no pairs shown, nothing could be missing and the view would pass
    // unread.
    EXPECT_GE(seen["pairs"].size(), 3u) << view << ": " << seen.dump();
    EXPECT_EQ(seen["missing"], json::array()) << view << ": shown but not read: " << seen["missing"].dump();
    // Only the editor step names fields, yet the list is compared for each view, so the reader
    // must report an empty one for the others.
    EXPECT_EQ(seen["fieldsWithoutUnit"], json::array()) << view << ": " << seen["fieldsWithoutUnit"].dump();
  }
  // The figures made for this run are among those shown (and so read).
  for (const json& figure : month.expected) {
    const std::string view = figure[0];
    // Already noted as a failure in the loop above.
    if (!report.contains(view)) continue;
    const json& pairs = report[view]["pairs"];
    // Looks for label and value as one pair, so a right amount beside a wrong label does not
    // count. The page turns every run of white space into one plain blank before printing, which
    // is why the texts from euro() can match.
    EXPECT_NE(std::find(pairs.begin(), pairs.end(), json::array({figure[1], figure[2]})), pairs.end())
        << figure.dump() << " not shown; shown: " << pairs.dump();
  }
}
#endif

}  // namespace
}  // namespace zantor
