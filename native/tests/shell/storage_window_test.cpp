// The account's storage in the real window under Xvfb, with the shipped handlers: a year too big
// for the web view's key-value quota, damaged copies, a second start, file modes and SIGKILL.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "host_runner.h"
#include "storage/snapshot.h"

#ifdef ZANTOR_TEST_HOST_REAL
namespace zantor {
namespace {
namespace fs = std::filesystem;
using host_runner::HostRun;
using host_runner::Started;

// Waits on conditions (never on time alone), the account that is signed in, and its data key.
const std::string kPrelude = host_runner::pageUntil(40000) + R"js(
const mirrored = () => until(() => typeof window.__ZANTOR_BEFORE_CLOSE__ === "function", "Spiegel");
const saved = async () => { const answer = await window.__ZANTOR_BEFORE_CLOSE__(); if (answer !== true) throw new Error("nicht gespeichert: " + answer); };
// The window opens on /index.html, which the router sends on to /; a route is taken from there.
const go = async (path) => {
  await until(() => location.pathname === "/" && document.querySelector("main"), "Startseite");
  history.pushState({}, "", path);
  dispatchEvent(new PopStateEvent("popstate"));
};
const userId = "local-test-1";
const dataKey = "melkar-local-account-data-v1:" + userId;
const signIn = (documentText) => {
  const at = "2026-01-01T00:00:00.000Z";
  localStorage.setItem("melkar-local-accounts-v1", JSON.stringify([{ id: userId, email: "laden@example.test", displayName: "Laden", passwordHash: "x", createdAt: at }]));
  localStorage.setItem("melkar-local-session-v1", JSON.stringify({ userId, email: "laden@example.test", displayName: "Laden", signedInAt: at }));
  localStorage.setItem("melkar-local-active-account-v1", userId);
  localStorage.setItem("zantor-setup-tour-v1:" + userId, JSON.stringify({ status: "dismissed", updatedAt: at }));
  localStorage.setItem(dataKey, documentText);
};
)js";

// A year of a café with card payments: 12 months x perMonth records per kind, with the texts
// banks and tills write.
const char* const kBigYear = R"js(
const bigYear = (perMonth) => {
  const company = { name: "Café Süßwaren Kühn", country: "DE", businessType: "Gastronomie", filingFrequency: "monatlich" };
  const periods = [], salesEntries = [], bankTransactions = [], receipts = [];
  for (let month = 1; month <= 12; month += 1) {
    const id = `2026-${String(month).padStart(2, "0")}`;
    periods.push({ id, businessId: "business-default", businessName: company.name, label: id, year: 2026, month, status: "open" });
    for (let i = 0; i < perMonth; i += 1) {
      const gross = Math.round((8 + (i % 60) + month / 10) * 100) / 100;
      const net = Math.round((gross / 1.19) * 100) / 100;
      const day = `2026-${String(month).padStart(2, "0")}-${String(1 + (i % 28)).padStart(2, "0")}`;
      salesEntries.push({ id: `s-${id}-${i}`, periodId: id, date: day, entryType: "day", description: `Kartenzahlung Terminal 4711 Beleg ${i}`, totalGross: gross, vatBreakdown: [{ vatRate: 19, net, vat: Math.round((gross - net) * 100) / 100, gross }] });
      bankTransactions.push({ id: `b-${id}-${i}`, periodId: id, bookingDate: day, amount: -gross, counterparty: "Großhandel Müller & Söhne GmbH", purpose: `SEPA-Lastschrift Rechnung RE-${month}-${i} Kundennr. 99812 Mandatsreferenz M-${i}`, status: "new" });
      receipts.push({ id: `r-${id}-${i}`, periodId: id, date: day, supplier: "Großhandel Müller & Söhne GmbH", description: `Wareneinkauf Kaffee, Milch und Gebäck Lieferung ${i}`, grossAmount: gross, vatAmount: Math.round((gross - net) * 100) / 100, vatRate: 19, status: "new", bankAllocations: [] });
    }
  }
  return { activeBusinessId: "business-default", activePeriodId: "2026-01", businesses: [{ ...company, id: "business-default" }], periods, salesEntries, bankTransactions, receipts, menuSplits: [], importBatches: [], auditLog: [], company,
    localVault: { status: "configured", mode: "recommended", displayPath: "Belege", configuredAt: "2026-01-01T00:00:00.000Z", note: "" } };
};
)js";

class StorageWindowTest : public host_runner::HostRunner {
 protected:
  fs::path folder() const { return home / ".local" / "share" / "ZANTOR"; }
  fs::path snapshot() const { return folder() / "desktop-storage-v1.json"; }
  HostRun run(const std::string& script, std::vector<std::string> args = {}) {
    HostRun r = host(std::string(kPrelude) + script, std::move(args), true, ZANTOR_TEST_HOST_REAL);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r;
  }
  Started begin(const std::string& script, const std::string& tag) {
    return start(std::string(kPrelude) + script, {}, true, ZANTOR_TEST_HOST_REAL, tag);
  }
  static std::string text(const fs::path& file) {
    std::stringstream s;
    s << std::ifstream(file).rdbuf();
    return s.str();
  }
  fs::path journal() const { return desktop_storage_journal_path(snapshot()); }
  // The stored values as the next start reads them: the snapshot with its journal replayed.
  nlohmann::json values() const {
    const auto read = read_desktop_storage_snapshot(snapshot());
    nlohmann::json out = nlohmann::json::object();
    if (read.snapshot)
      for (const auto& [key, value] : read.snapshot->values) out[key] = value;
    return out;
  }
  std::vector<fs::path> setAside() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder()))
      if (e.path().filename().string().find(".damaged-") != std::string::npos) out.push_back(e.path());
    return out;
  }
  static void truncateHalf(const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 2); }
  // Polls a condition for at most 120 s (a loaded two-core machine).
  template <typename Check>
  static bool waitFor(Check check) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end) {
      if (check()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return check();
  }
};

// 12 x 1,000 records per kind is far beyond the web view's key-value quota: it is stored, opens
// on the signed-in workspace with every record, and the web view keeps no stale copy of it.
TEST_F(StorageWindowTest, BigYearOpensWithAllRecords) {
  HostRun first = run(std::string(kBigYear) + R"js(
    await mirrored();
    const text = JSON.stringify(bigYear(1000));
    signIn(text);
    await saved();
    return text.length;
  )js");
  ASSERT_GT(first.result.get<double>(), 6e6) << "larger than WebKit's quota of about 5 million characters";
  HostRun second = run(R"js(
    await mirrored();
    await go("/ustva");
    await until(() => document.querySelector('[data-workspace-loaded="true"]'), "Arbeitsbereich " + location.pathname + " " + document.body.innerText.slice(0, 300));
    const data = JSON.parse(localStorage.getItem(dataKey));
    return { path: location.pathname, sales: data.salesEntries.length, bank: data.bankTransactions.length,
             receipts: data.receipts.length, name: document.body.innerText.includes("Café Süßwaren Kühn") };
  )js");
  EXPECT_EQ(
      second.result,
      (nlohmann::json{{"path", "/ustva"}, {"sales", 12000}, {"bank", 12000}, {"receipts", 12000}, {"name", true}}))
      << second.out;
}

// An unreadable document is set aside under its own key (and so in the snapshot), the user is
// told, and neither the demo business nor its figures appear in its place.
TEST_F(StorageWindowTest, UnreadableDocumentIsKeptAndReported) {
  const std::string damaged = R"({"activePeriodId":"2026-01","salesEntries":[{"id":"s1","totalGross":12.5)";
  run("await mirrored(); signIn(" + nlohmann::json(damaged).dump() + "); await saved(); return true;");
  HostRun second = run(R"js(
    await mirrored();
    await go("/dashboard");
    await until(() => document.body.innerText.includes("beiseitegelegt"), "Hinweis");
    await saved();
    const copyKey = localStorage.getItem("melkar-unreadable-v1:" + dataKey);
    return { copy: localStorage.getItem(copyKey), demo: document.body.innerText.includes("Imbiss Lindenkamp") };
  )js");
  EXPECT_EQ(second.result["copy"], damaged) << second.out;
  EXPECT_EQ(second.result["demo"], false);
  bool kept = false;
  const nlohmann::json stored = values();
  for (const auto& [key, value] : stored.items())
    kept = kept || (key.rfind("melkar-unreadable-v1:", 0) == 0 && value == damaged);
  EXPECT_TRUE(kept) << "the snapshot on disk keeps the unreadable text";
}

// A truncated snapshot is set aside, not rolled back to the backup: the page's newer value
// stays, the user is told; with both copies truncated a fresh snapshot starts from the page.
TEST_F(StorageWindowTest, TruncatedSnapshotKeepsThePagesNewerValues) {
  run(R"js(
    await mirrored();
    localStorage.setItem("melkar-probe-v1", "eins"); await saved();
    // Too long for the journal: written into a new snapshot, the last one becomes the backup.
    localStorage.setItem("melkar-long-v1", "x".repeat(4400000)); await saved();
    localStorage.setItem("melkar-probe-v1", "zwei"); await saved();
    return true;
  )js");
  ASSERT_EQ(values()["melkar-probe-v1"], "zwei");
  const std::string backupBefore = text(folder() / "desktop-storage-v1.json.backup");
  truncateHalf(snapshot());
  const std::string truncated = text(snapshot());
  const char* const reader = R"js(
    await mirrored();
    await until(() => document.body.innerText.includes("beschädigt"), "Hinweis");
    return { value: localStorage.getItem("melkar-probe-v1"), notice: document.querySelector('[role="alert"]').innerText };
  )js";
  HostRun second = run(reader);
  EXPECT_EQ(second.result["value"], "zwei") << second.out;
  EXPECT_EQ(values()["melkar-probe-v1"], "zwei");
  ASSERT_EQ(setAside().size(), 1u);
  EXPECT_EQ(text(setAside()[0]), truncated) << "the damaged file is kept as it was";
  EXPECT_EQ(text(folder() / "desktop-storage-v1.json.backup"), backupBefore) << "never rotated into the backup";

  truncateHalf(snapshot());
  truncateHalf(folder() / "desktop-storage-v1.json.backup");
  HostRun third = run(reader);
  EXPECT_EQ(third.result["value"], "zwei") << third.out;
  EXPECT_NE(third.result["notice"].get<std::string>().find("neuer Datenstand"), std::string::npos) << third.out;
  EXPECT_EQ(values()["melkar-probe-v1"], "zwei");
  EXPECT_EQ(setAside().size(), 3u);
}

// A second start on the same data folder brings the first window forward and writes nothing;
// the first window's save survives. Everything under the data folders is owner-only, also what
// an earlier version left readable.
TEST_F(StorageWindowTest, SecondStartLosesNothingAndFilesAreOwnerOnly) {
  const fs::path legacy = home / ".local" / "share" / "com.zantor.desktop" / "webview" / "data" / "old";
  fs::create_directories(legacy);
  std::ofstream(legacy / "entry.db") << "x";
  fs::permissions(legacy / "entry.db",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  Started first = begin(R"js(
    await mirrored();
    localStorage.setItem("melkar-probe-v1", "erstes Fenster");
    await saved();
    await until(() => window.__ZANTOR_TEST_SECOND_START__, "zweiter Start");
    return true;
  )js",
                        "first");
  ASSERT_TRUE(
      waitFor([&] { return fs::exists(snapshot()) && values().value("melkar-probe-v1", "") == "erstes Fenster"; }));
  HostRun second = run(R"js(
    await mirrored();
    localStorage.setItem("melkar-probe-v1", "zweites Fenster");
    await saved();
    return true;
  )js");
  EXPECT_TRUE(second.result.is_null()) << "the second start opens no window: " << second.out;
  EXPECT_NE(second.err.find("bereits geöffnet"), std::string::npos) << second.err;
  HostRun firstRun = finish(first);
  EXPECT_EQ(firstRun.status, 0) << firstRun.out << firstRun.err;
  EXPECT_NE(std::find(firstRun.events.begin(), firstRun.events.end(), "second-start -"), firstRun.events.end());
  HostRun third = run(R"js(await mirrored(); return localStorage.getItem("melkar-probe-v1");)js");
  EXPECT_EQ(third.result, "erstes Fenster");

  std::vector<std::string> open;
  for (const fs::path& top : {home / ".local" / "share" / "com.zantor.desktop", folder()}) {
    ASSERT_TRUE(fs::exists(top)) << top;
    std::vector<fs::path> all{top};
    for (const auto& e : fs::recursive_directory_iterator(top)) all.push_back(e.path());
    for (const auto& path : all) {
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
      const unsigned mode = info.st_mode & 0777;
      if (mode != (S_ISDIR(info.st_mode) ? 0700u : 0600u)) open.push_back(path.string() + " " + std::to_string(mode));
    }
  }
  EXPECT_TRUE(open.empty()) << ::testing::PrintToString(open);
}

// Long texts travel as UTF-8 made in slices: a pair of surrogates across a slice's border stays
// whole, a lone half becomes U+FFFD, a long changed stretch lands in its place, and a short
// save asked after a long one is not stored before it.
TEST_F(StorageWindowTest, LongTextsArriveWholeAndInTheOrderAsked) {
  HostRun r = run(R"js(
    await mirrored();
    const slice = 262144;
    const pair = "x".repeat(slice - 1) + "😀" + "Grüße € ".repeat(40000) + "😀".repeat(slice);
    const lone = "y".repeat(slice - 1) + "\ud800" + "z".repeat(70000) + "\udc00";
    localStorage.setItem("melkar-pair-v1", pair);
    localStorage.setItem("melkar-lone-v1", lone);
    await saved();
    const changed = pair.slice(0, 1000) + "ä".repeat(300000) + pair.slice(301000);
    localStorage.setItem("melkar-pair-v1", changed);
    await saved();
    const z = window.__ZANTOR_INTERNALS__;
    const change = (value) => z.invoke("save_desktop_storage_changes", { changes: { set: { "melkar-order-v1": value }, remove: [], splice: [] } });
    const asked = [change("1".repeat(3 * slice + 5)), change("kurz")];
    await Promise.all(asked);
    return { pair: changed, lone: "y".repeat(slice - 1) + "\ufffd" + "z".repeat(70000) + "\ufffd" };
  )js");
  ASSERT_TRUE(r.result.is_object()) << r.out.substr(0, 2000) << r.err.substr(0, 2000);
  const nlohmann::json stored = values();
  EXPECT_TRUE(stored.value("melkar-pair-v1", "") == r.result["pair"].get<std::string>());
  EXPECT_TRUE(stored.value("melkar-lone-v1", "") == r.result["lone"].get<std::string>());
  const std::string order = stored.value("melkar-order-v1", "");
  EXPECT_TRUE(order == "kurz") << "stored instead: " << order.size() << " characters " << order.substr(0, 20);
}

// A change the mirror wrote on its own (no close asked for it) survives SIGKILL.
TEST_F(StorageWindowTest, SavedChangeSurvivesSigkill) {
  Started killed = begin(R"js(
    await mirrored();
    localStorage.setItem("melkar-probe-v1", "vor dem Absturz");
    await new Promise(() => {});
  )js",
                         "killed");
  ASSERT_TRUE(waitFor([&] { return values().value("melkar-probe-v1", "") == "vor dem Absturz"; }))
      << "the change on disk: " << text(killed.out);
  ::kill(killed.pid, SIGKILL);
  finish(killed);
  EXPECT_EQ(values()["melkar-probe-v1"], "vor dem Absturz") << "saved on disk";
  HostRun after = run(R"js(await mirrored(); return localStorage.getItem("melkar-probe-v1");)js");
  EXPECT_EQ(after.result, "vor dem Absturz") << after.out << after.err;
}

// Closing while saves fail asks first, naming what would be lost: "Erneut versuchen" saves again
// (and asks again while that fails), "Trotzdem schließen" closes.
TEST_F(StorageWindowTest, ClosingWhileSavesFailAsks) {
  for (const char* answer : {"no", "yes"}) {
    ASSERT_FALSE(removeTree(home / ".local"));
    const std::string script = std::string(kPrelude) + R"js(
      await mirrored();
      localStorage.setItem(dataKey, JSON.stringify({ probe: "gespeichert" }));
      await saved();
      let i = 0;
      // The test replaces the data folder by a file: from then on every save fails.
      const failing = await until(async () => {
        localStorage.setItem(dataKey, JSON.stringify({ probe: "ungespeichert " + ++i }));
        const result = await window.__ZANTOR_BEFORE_CLOSE__();
        return result !== true && result;
      }, "fehlschlagendes Speichern");
      return failing;
    )js";
    Started run = start(script, {"--confirm", answer}, true, ZANTOR_TEST_HOST_REAL, std::string("close-") + answer);
    ASSERT_TRUE(
        waitFor([&] { return fs::exists(journal()) && text(journal()).find("gespeichert") != std::string::npos; }));
    fs::rename(folder(), folder().string() + "-weg");
    std::ofstream(folder()) << "kein Ordner";
    HostRun r = finish(run);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.result.get<std::string>().find("Buchungsdaten"), std::string::npos) << r.out;
    std::vector<std::string> asks;
    for (const auto& e : r.events)
      if (e.rfind("ask ", 0) == 0) asks.push_back(e);
    ASSERT_EQ(asks.size(), std::string(answer) == "yes" ? 2u : 1u) << ::testing::PrintToString(r.events);
    EXPECT_NE(asks[0].find("nicht speichern: Ihre letzten Änderungen an Buchungsdaten"), std::string::npos) << asks[0];
    EXPECT_NE(asks[0].find("gehen diese Änderungen verloren. [Erneut versuchen | Trotzdem schließen]"),
              std::string::npos)
        << asks[0];
    fs::remove(folder());
    fs::rename(folder().string() + "-weg", folder());
  }
}

// A last save that gives no answer in time is not taken for saved: closing asks first.
TEST_F(StorageWindowTest, ClosingAsksWhenTheLastSaveGivesNoAnswer) {
  const std::string script = std::string(kPrelude) + R"js(
    await mirrored();
    window.__ZANTOR_BEFORE_CLOSE__ = () => new Promise(() => {});
    return true;
  )js";
  Started run = start(script, {"--confirm", "no"}, true, ZANTOR_TEST_HOST_REAL, "close-no-answer");
  HostRun r = finish(run);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> asks;
  for (const auto& e : r.events)
    if (e.rfind("ask ", 0) == 0) asks.push_back(e);
  ASSERT_EQ(asks.size(), 1u) << ::testing::PrintToString(r.events);
  EXPECT_NE(asks[0].find("nicht speichern: Ihre letzten Änderungen sind noch nicht im lokalen Datenstand"),
            std::string::npos)
      << asks[0];
}

// A save stopped by SIGKILL in its journal record (the machine stopped while it was written):
// the records before it are replayed, only that record is kept aside, and the notice names it as
// the change that was being saved. The kill lands once the large save (5,000 imported bank
// rows) is on disk; its record is then cut where the write would have stopped.
TEST_F(StorageWindowTest, TornJournalRecordKeepsTheEarlierOnesAndIsReported) {
  // Stopped by SIGKILL: a window closed as usual folds its journal into the snapshot.
  Started killed = begin(R"js(
    await mirrored();
    localStorage.setItem("melkar-probe-v1", "eins"); await saved();
    localStorage.setItem("melkar-probe-v1", "zwei"); await saved();
    const bankTransactions = [];
    for (let i = 0; i < 5000; i += 1)
      bankTransactions.push({ id: `import-${i}`, periodId: "2026-03", bookingDate: "2026-03-14", amount: -(12 + i / 100),
        counterparty: "Großhandel Müller & Söhne GmbH", purpose: `SEPA-Lastschrift Rechnung RE-${i} Mandat M-${i}`, status: "new" });
    localStorage.setItem("melkar-import-v1", JSON.stringify({ bankTransactions, last: "import-ende" })); await saved();
    await new Promise(() => {});
  )js",
                         "torn");
  ASSERT_TRUE(
      waitFor([&] { return fs::exists(journal()) && text(journal()).find("import-ende") != std::string::npos; }));
  ::kill(killed.pid, SIGKILL);
  finish(killed);
  ASSERT_TRUE(fs::exists(journal()));
  const std::string whole = text(journal());
  const std::size_t record = whole.rfind('\n', whole.size() - 2) + 1;
  ASSERT_GT(whole.size() - record, 500000u) << "the import is one large record";
  fs::resize_file(journal(), record + (whole.size() - record) / 2);
  const std::string tornRecord = text(journal()).substr(record);
  // The web view's own copy must not hide a lost record.
  HostRun second = run(R"js(
    await mirrored();
    await until(() => document.body.innerText.includes("unterbrochen"), "Hinweis");
    return { probe: localStorage.getItem("melkar-probe-v1"), notice: document.querySelector('[role="alert"]').innerText };
  )js");
  EXPECT_EQ(second.result["probe"], "zwei") << second.out;
  const std::string notice = second.result["notice"].get<std::string>();
  EXPECT_NE(notice.find("Das Speichern wurde zuletzt unterbrochen, etwa durch einen Absturz: Die letzte Änderung vor "
                        "der Unterbrechung (Speicherstand "),
            std::string::npos)
      << notice;
  EXPECT_EQ(notice.find("beschädigt"), std::string::npos) << notice;
  EXPECT_EQ(values()["melkar-probe-v1"], "zwei");
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(folder())) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(name.find(".journal.damaged-"), std::string::npos) << name;
    if (name.find(".journal.torn-") != std::string::npos) kept.push_back(e.path());
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(text(kept[0]), tornRecord) << "the torn record alone is kept aside";
}

// Every stored file (snapshot, backup, both journals, the temporary file, the web view's own
// storage) with every damage, for a small and a real-size document: the next start shows every
// saved sale, or the older state with its own German notice, and no file's bytes are gone.
struct Damage {
  const char* file;    // a file of the data folder, or "webview" (the web view's own storage)
  const char* damage;  // cut (at a generated length), bit (one flipped), deleted, older (the copy
                       // before the last save), empty, not-json, wrong-shape
  int perMonth;        // records per month and kind
  const char* notice;  // a part of the German notice; empty: no notice at all
  bool bothSales;      // both saved sales shown; otherwise only the older state's sale A
};

void PrintTo(const Damage& d, std::ostream* out) { *out << d.file << " " << d.damage << " " << d.perMonth; }

class StorageDamageTest : public StorageWindowTest, public ::testing::WithParamInterface<Damage> {
 protected:
  // The folder before the last save and the folder after it (sale A in the snapshot, sale B in
  // the journal, the window killed), made once per size and build of the host and shared by
  // every damage; the copies are taken once the host's whole process group has ended.
  struct Fixture {
    fs::path older, killed;
  };
  Fixture fixture(int perMonth) {
    const auto stamp = fs::last_write_time(ZANTOR_TEST_HOST_REAL).time_since_epoch().count();
    const fs::path base =
        fs::path(ZANTOR_TEST_SCRATCH) / ("damage-" + std::to_string(perMonth) + "-" + std::to_string(stamp));
    fs::create_directories(base.parent_path());
    const int lock = ::open((base.string() + ".lock").c_str(), O_CREAT | O_RDWR, 0600);
    EXPECT_GE(lock, 0) << base;
    ::flock(lock, LOCK_EX);
    if (!fs::exists(base / "complete")) build(base, perMonth);
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return {base / "older", base / "killed"};
  }

 private:
  static void copyTree(const fs::path& from, const fs::path& to) {
    // The web view's folder holds sockets and locks; cp copies them as they are.
    ASSERT_FALSE(removeTree(to)) << to;
    ASSERT_EQ(std::system(("cp -a '" + from.string() + "' '" + to.string() + "'").c_str()), 0) << from;
  }
  // The web view's own copy of a value: its database stores texts as UTF-16.
  bool webviewHolds(const std::string& ascii) const {
    std::string wide;
    for (const char c : ascii) wide += {c, '\0'};
    const fs::path store = home / ".local" / "share" / "com.zantor.desktop" / "webview" / "data" / "localstorage";
    for (const char* name : {"zantor_localhost_0.localstorage", "zantor_localhost_0.localstorage-wal"})
      if (text(store / name).find(wide) != std::string::npos) return true;
    return false;
  }
  void build(const fs::path& base, int perMonth) {
    ASSERT_FALSE(removeTree(base)) << base;
    const fs::path ownHome = home;
    home = base / "home";
    fs::create_directories(home);
    const fs::path share = home / ".local" / "share";
    // Signed in, sale A, closed (the journal folded: a backup and its journal). A close on a
    // loaded machine may leave the fold to the next start; the fixture is then made again, as it
    // must hold a backup for the damage cases to mean what they say.
    const fs::path backup = folder() / "desktop-storage-v1.json.backup";
    for (int attempt = 0; attempt < 3 && !fs::exists(backup); ++attempt) {
      if (attempt > 0) {
        ASSERT_FALSE(removeTree(home)) << home;
        fs::create_directories(home);
      }
      run(std::string(kBigYear) + kAddSale + "await mirrored(); signIn(JSON.stringify(bigYear(" +
          std::to_string(perMonth) + "))); await saved(); addSale(\"Verkauf-A\"); await saved(); return true;");
    }
    ASSERT_TRUE(fs::exists(backup)) << "the fixture's backup after three closes";
    copyTree(share, base / "older");
    // A document beyond the web view's quota is kept natively only.
    const bool inWebview = webviewHolds("Verkauf-A");
    // Sale B in the journal (and in the web view's storage where it keeps the document), then
    // SIGKILL. A loaded machine that has not flushed it in time gets the start again from the
    // state after sale A, so the fixture always has its one shape.
    bool stored = false;
    for (int attempt = 0; attempt < 3 && !stored; ++attempt) {
      if (attempt > 0) copyTree(base / "older", share);
      Started killed = begin(std::string(kAddSale) + R"js(
      await mirrored(); addSale("Verkauf-B"); await saved();
      await new Promise(() => {});
    )js",
                             "stage-" + std::to_string(perMonth));
      // Killed while no fold of the snapshot is under way: the backup the damage cases need is there.
      stored = waitFor([&] {
        return fs::exists(journal()) && text(journal()).find("Verkauf-B") != std::string::npos &&
               (!inWebview || webviewHolds("Verkauf-B")) && fs::exists(backup) &&
               !fs::exists(folder() / "desktop-storage-v1.json.tmp");
      });
      ::kill(killed.pid, SIGKILL);
      finish(killed);
      // A fold begun between the look and the kill: made again.
      stored = stored && fs::exists(backup) && !fs::exists(folder() / "desktop-storage-v1.json.tmp");
    }
    EXPECT_TRUE(stored) << "sale B in the journal and in the web view's storage, three starts";
    copyTree(share, base / "killed");
    home = ownHome;
    // A fixture whose making failed is made again by the next case, not handed on.
    if (!HasFailure()) std::ofstream(base / "complete") << "";
  }

 protected:
  static constexpr const char* kAddSale = R"js(
    const addSale = (id) => { const d = JSON.parse(localStorage.getItem(dataKey)); d.salesEntries.push({ id, periodId: "2026-01", date: "2026-01-15", entryType: "day", description: "Verkauf " + id, totalGross: 119, vatBreakdown: [{ vatRate: 19, net: 100, vat: 19, gross: 119 }] }); localStorage.setItem(dataKey, JSON.stringify(d)); };
  )js";
};

TEST_P(StorageDamageTest, IsSurvivedOrReported) {
  const Damage& d = GetParam();
  const Fixture made = fixture(d.perMonth);
  ASSERT_FALSE(HasFatalFailure());
  const fs::path share = home / ".local" / "share";
  ASSERT_FALSE(removeTree(share)) << share;
  fs::create_directories(share.parent_path());
  ASSERT_EQ(std::system(("cp -a '" + made.killed.string() + "' '" + share.string() + "'").c_str()), 0);
  const std::string file = d.file, damage = d.damage;
  const fs::path target = file == "webview" ? share / "com.zantor.desktop" / "webview" / "data" / "localstorage" /
                                                  "zantor_localhost_0.localstorage"
                                            : folder() / file;
  std::string bytes = fs::exists(target) ? text(target) : std::string();
  // Where a cut or a flipped bit falls: ZANTOR_SAMPLE_SEED, otherwise a fresh seed per run.
  const char* given = std::getenv("ZANTOR_SAMPLE_SEED");
  const unsigned seed = given && *given ? static_cast<unsigned>(std::stoul(given)) : std::random_device{}();
  std::mt19937 random(seed);
  const std::string what = file + " " + damage + " (" + std::to_string(d.perMonth) +
                           " je Monat, ZANTOR_SAMPLE_SEED=" + std::to_string(seed) + ")";
  if (damage == "cut" || damage == "bit") {
    ASSERT_FALSE(bytes.empty()) << what;
    const std::size_t at = random() % bytes.size();
    if (damage == "cut")
      bytes.resize(at);
    else
      bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
  } else if (damage == "older") {
    const fs::path olderTarget = made.older / fs::relative(target, share);
    ASSERT_TRUE(fs::exists(olderTarget)) << what;
    bytes = text(olderTarget);
  } else if (damage == "empty") {
    bytes.clear();
  } else if (damage == "not-json") {
    bytes = "ZANTOR \xff kaputt";
  } else if (damage == "wrong-shape") {
    bytes = "[]";
  }
  if (damage == "deleted") {
    ASSERT_TRUE(fs::remove(target)) << what;
  } else {
    std::ofstream(target, std::ios::binary | std::ios::trunc) << bytes;
  }
  const auto files_of = [](const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file()) out[e.path().filename().string()] = text(e.path());
    return out;
  };
  const auto before = files_of(folder());
  // The start page once drawn, or the expected notice.
  const char* const awaited =
      *d.notice ? R"js(await until(() => document.querySelector('[role="alert"]'), "Hinweis");)js"
                : R"js(await until(() => document.querySelector('[data-testid="signed-in"]'), "Startseite");)js";
  HostRun r = run(std::string(R"js(
    await mirrored();
  )js") + awaited +
                  R"js(
    const d = JSON.parse(localStorage.getItem(dataKey) ?? "{}");
    const ids = (d && Array.isArray(d.salesEntries) ? d.salesEntries : []).map((s) => s.id).filter((id) => id.startsWith("Verkauf"));
    return { ids, notice: [...document.querySelectorAll('[role="alert"]')].map((e) => e.innerText).join(" ") };
  )js");
  const nlohmann::json sales = d.bothSales ? nlohmann::json{"Verkauf-A", "Verkauf-B"} : nlohmann::json{"Verkauf-A"};
  const std::string notice = r.result.value("notice", "");
  EXPECT_EQ(r.result["ids"], sales) << what << ": " << r.out.substr(0, 1500);
  if (*d.notice)
    EXPECT_NE(notice.find(d.notice), std::string::npos) << what << ": " << notice;
  else
    EXPECT_EQ(notice, "") << what;
  // Nothing the start found is gone: each file's bytes are still in some file of the folder (a
  // backup and its journal give way to newer ones, a temporary file of a write that never
  // finished to nothing).
  const auto after = files_of(folder());
  for (const auto& [name, content] : before) {
    if (name == "desktop-storage-v1.json.tmp" || name.rfind("desktop-storage-v1.json.backup", 0) == 0 ||
        name == "desktop-storage-v1.json.journal-started")
      continue;
    bool kept = false;
    for (const auto& [other, now] : after) kept = kept || now == content;
    // A journal cut in a record: its whole records in one file, the cut record in its ".torn-" file.
    for (const auto& [torn, tail] : after) {
      if (torn.find(".journal.torn-") == std::string::npos || !content.ends_with(tail)) continue;
      for (const auto& [other, now] : after) kept = kept || now == content.substr(0, content.size() - tail.size());
    }
    EXPECT_TRUE(kept) << what << ": " << name << " is gone";
  }
}

// The notices, each a part that names what happened.
constexpr const char* kSnapshotRestored =
    "aus der Sicherungskopie und den Änderungsprotokollen vollständig wiederhergestellt";
constexpr const char* kJournalRecordDropped =
    "Ein Eintrag im Änderungsprotokoll des ZANTOR-Datenstands war beschädigt oder unvollständig";
constexpr const char* kJournalTorn = "Das Speichern wurde zuletzt unterbrochen, etwa durch einen Absturz";
constexpr const char* kJournalMissing = "Das Änderungsprotokoll des ZANTOR-Datenstands fehlt oder ist leer";

// Each damage with what the next start shows, for the small and for the real-size document. A lost
// journal loses sale B where the web view's own storage does not hold the document (the real size
// is beyond its quota), and says so. No write was under way: there is no temporary file to cut,
// flip, delete or put back.
std::vector<Damage> damages() {
  struct Row {
    const char* file;
    const char* damage;
    const char* notice;
    bool bothSmall, bothLarge;
  };
  const Row rows[] = {
      {"desktop-storage-v1.json", "cut", kSnapshotRestored, true, true},
      {"desktop-storage-v1.json", "bit", kSnapshotRestored, true, true},
      {"desktop-storage-v1.json", "empty", kSnapshotRestored, true, true},
      {"desktop-storage-v1.json", "not-json", kSnapshotRestored, true, true},
      {"desktop-storage-v1.json", "wrong-shape", kSnapshotRestored, true, true},
      {"desktop-storage-v1.json", "deleted", "", true, true},
      {"desktop-storage-v1.json", "older", "", true, true},
      {"desktop-storage-v1.json.backup", "cut", "", true, true},
      {"desktop-storage-v1.json.backup", "bit", "", true, true},
      {"desktop-storage-v1.json.backup", "deleted", "", true, true},
      {"desktop-storage-v1.json.backup", "older", "", true, true},
      {"desktop-storage-v1.json.backup", "empty", "", true, true},
      {"desktop-storage-v1.json.backup", "not-json", "", true, true},
      {"desktop-storage-v1.json.backup", "wrong-shape", "", true, true},
      {"desktop-storage-v1.json.backup.journal", "cut", "", true, true},
      {"desktop-storage-v1.json.backup.journal", "bit", "", true, true},
      {"desktop-storage-v1.json.backup.journal", "deleted", "", true, true},
      {"desktop-storage-v1.json.backup.journal", "older", "", true, true},
      {"desktop-storage-v1.json.backup.journal", "empty", "", true, true},
      {"desktop-storage-v1.json.backup.journal", "not-json", "", true, true},
      {"desktop-storage-v1.json.backup.journal", "wrong-shape", "", true, true},
      {"desktop-storage-v1.json.journal", "cut", kJournalTorn, true, false},
      {"desktop-storage-v1.json.journal", "bit", kJournalRecordDropped, true, false},
      {"desktop-storage-v1.json.journal", "not-json", kJournalRecordDropped, true, false},
      {"desktop-storage-v1.json.journal", "wrong-shape", kJournalRecordDropped, true, false},
      {"desktop-storage-v1.json.journal", "deleted", kJournalMissing, true, false},
      {"desktop-storage-v1.json.journal", "empty", kJournalMissing, true, false},
      {"desktop-storage-v1.json.tmp", "empty", "", true, true},
      {"desktop-storage-v1.json.tmp", "not-json", "", true, true},
      {"desktop-storage-v1.json.tmp", "wrong-shape", "", true, true},
      {"webview", "cut", "", true, true},
      {"webview", "bit", "", true, true},
      {"webview", "deleted", "", true, true},
      {"webview", "older", "", true, true},
      {"webview", "empty", "", true, true},
      {"webview", "not-json", "", true, true},
      {"webview", "wrong-shape", "", true, true},
  };
  std::vector<Damage> out;
  for (const Row& row : rows) {
    out.push_back({row.file, row.damage, 2, row.notice, row.bothSmall});
    out.push_back({row.file, row.damage, 420, row.notice, row.bothLarge});
  }
  return out;
}

std::string damageName(const ::testing::TestParamInfo<Damage>& info) {
  std::string name = std::string(info.param.file) + "_" + info.param.damage + "_" + std::to_string(info.param.perMonth);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryFile, StorageDamageTest, ::testing::ValuesIn(damages()), damageName);

// The load comes to the app's own page as one request answer (bytes, not a script message):
// every value complete, non-ASCII and escapes kept; a foreign frame gets nothing.
// An older snapshot put back while the web view's own storage is lost: the window shows it and
// says so, and the backup that holds the later saves is kept through the next starts.
TEST_F(StorageWindowTest, OlderSnapshotPutBackKeepsTheNewerBackup) {
  const auto save = [&](const std::string& value) {
    run("await mirrored(); localStorage.setItem(\"melkar-probe-v1\", \"" + value + "\"); await saved(); return true;");
  };
  save("eins");
  const std::string older = text(snapshot());
  save("zwei");
  save("drei");
  const fs::path backup = folder() / "desktop-storage-v1.json.backup";
  const std::string newer = text(backup);
  ASSERT_NE(newer.find("zwei"), std::string::npos) << newer;
  std::ofstream(snapshot(), std::ios::binary | std::ios::trunc) << older;
  fs::remove(journal());
  fs::remove(home / ".local" / "share" / "com.zantor.desktop" / "webview" / "data" / "localstorage" /
             "zantor_localhost_0.localstorage");
  HostRun r = run(R"js(
    await mirrored();
    await until(() => document.body.innerText.includes("Speicherstände"), "Hinweis");
    return { probe: localStorage.getItem("melkar-probe-v1"), notice: document.querySelector('[role="alert"]').innerText };
  )js");
  EXPECT_EQ(r.result["probe"], "eins") << r.out;
  EXPECT_NE(r.result.value("notice", "").find(".backup.newer-"), std::string::npos) << r.out;
  save("vier");
  save("fünf");
  bool kept = false;
  for (const auto& e : fs::directory_iterator(folder()))
    kept = kept || (e.is_regular_file() && text(e.path()) == newer);
  EXPECT_TRUE(kept) << "the backup with the later saves";
}

TEST_F(StorageWindowTest, LoadArrivesWholeOverTheRequestAndOnlyForTheAppsPage) {
  const std::string probe = "Grüße aus der Straße – 12,50 € 😀 \"zitiert\" \\ Zeile\nTab\t\x01 \xE2\x80\xA8 Ende";
  std::string longValue;
  while (longValue.size() < 3'000'000) longValue += "Großhandel Müller & Söhne – Beleg 😀 ";
  fs::create_directories(folder());
  DesktopStorageSnapshot stored;
  stored.installationId = "zantor-test-1";
  stored.updatedAt = "1";
  // Values whose characters all have a byte in windows-1252 go in it: every such character, and a
  // long German text between the two UTF-8 values.
  std::string every = "\x01\t";
  for (char32_t c = 0xA0; c <= 0xFF; ++c)
    every += std::string{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  every += "€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ\u0081\u008d\u008f\u0090\u009d";
  std::string german;
  while (german.size() < 3'000'000) german += "Großhandel Müller & Söhne – 12,50 € „Beleg“ ";
  stored.values = {
      {"melkar-probe-v1", probe}, {"melkar-long-v1", longValue}, {"melkar-m-v1", german}, {"melkar-w-v1", every}};
  write_desktop_storage_snapshot(snapshot(), stored);
  HostRun r = run(R"js(
    await mirrored();
    const piece = "Großhandel Müller & Söhne – Beleg 😀 ";
    const expectedLong = piece.repeat(Math.ceil(3000000 / new TextEncoder().encode(piece).length));
    // A script message would pass here; the load must not.
    const handler = window.webkit.messageHandlers.zantor;
    let messages = 0;
    const post = handler.postMessage.bind(handler);
    handler.postMessage = (m) => { messages += 1; return post(m); };
    const answer = await window.__ZANTOR_INTERNALS__.invoke("load_desktop_storage_snapshot", { legacyValues: {} });
    handler.postMessage = post;
    const germanPiece = "Großhandel Müller & Söhne – 12,50 € „Beleg“ ";
    const expectedGerman = germanPiece.repeat(Math.ceil(3000000 / new TextEncoder().encode(germanPiece).length));
    let expectedEvery = "\x01\t";
    for (let c = 0xa0; c <= 0xff; c++) expectedEvery += String.fromCharCode(c);
    expectedEvery += "€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ\u0081\u008d\u008f\u0090\u009d";
    // The frame's probe is a script of the app's origin: the page's policy runs no inline script.
    const frame = document.createElement("iframe");
    frame.sandbox = "allow-scripts";
    frame.srcdoc = `<script src="zantor://localhost/.test/foreign-load.js"><\/script>`;
    const foreign = new Promise((ok) => addEventListener("message", (e) => e.data && typeof e.data.foreign === "string" && ok(e.data.foreign)));
    document.body.append(frame);
    const fromFrame = await Promise.race([foreign, new Promise((ok) => setTimeout(() => ok("timeout"), 40000))]);
    return { messages, probe: answer.values["melkar-probe-v1"], page: localStorage.getItem("melkar-probe-v1"),
             long: answer.values["melkar-long-v1"] === expectedLong, pageLong: localStorage.getItem("melkar-long-v1") === expectedLong,
             german: answer.values["melkar-m-v1"] === expectedGerman, every: answer.values["melkar-w-v1"] === expectedEvery,
             keys: Object.keys(answer.values).sort(), fromFrame };
  )js",
                  pageFile("foreign-load.js", R"js(
    fetch("zantor://localhost/.zantor/invoke", { method: "POST", body: JSON.stringify({ token: "x", cmd: "load_desktop_storage_snapshot", args: { legacyValues: {} }, bin: {} }) + "\u0000" })
      .then((r) => r.text(), (e) => "threw " + e).then((t) => parent.postMessage({ foreign: String(t) }, "*"));
  )js"));
  EXPECT_EQ(r.result["messages"], 0) << "the load went as a script message: " << r.out;
  EXPECT_EQ(r.result["probe"], probe) << r.out;
  EXPECT_EQ(r.result["page"], probe) << r.out;
  EXPECT_EQ(r.result["long"], true) << r.out.substr(0, 2000);
  EXPECT_EQ(r.result["pageLong"], true);
  EXPECT_EQ(r.result["german"], true);
  EXPECT_EQ(r.result["every"], true);
  EXPECT_EQ(r.result["keys"], (nlohmann::json{"melkar-long-v1", "melkar-m-v1", "melkar-probe-v1", "melkar-w-v1"}))
      << r.out.substr(0, 2000);
  const std::string fromFrame = r.result["fromFrame"].is_string() ? r.result["fromFrame"].get<std::string>() : "";
  EXPECT_EQ(fromFrame.find("Gr\u00fc\u00dfe"), std::string::npos) << "a foreign frame read the values";
  EXPECT_TRUE(fromFrame.find("Befehl abgelehnt: Die Nachricht kommt nicht von einer Seite der App.") !=
                  std::string::npos ||
              fromFrame.rfind("threw ", 0) == 0)
      << fromFrame.substr(0, 500);
}

}  // namespace
}  // namespace zantor
#endif
