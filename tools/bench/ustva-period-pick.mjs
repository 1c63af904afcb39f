// Browser benchmark: time from a month pick in the frame to the UStVA figures of that month on
// screen, with a data document of 12 months x 1,000 records per kind; and the dashboard opened
// from the UStVA view until the page is idle (the end of its last long task), beside the same
// with 12 months x 10 records. Figures are printed only.
import { existsSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import playwright from "playwright-core";

const { chromium } = playwright;

const root = resolve(fileURLToPath(new URL(".", import.meta.url)), "../..");
const webDir = process.env.ZANTOR_PAGE_WEB_DIR ? resolve(process.env.ZANTOR_PAGE_WEB_DIR) : join(root, "build/web");
const recordsPerMonth = 1000;
const months = 12;
const goalMs = 100;

const args = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

function cents(value) {
  return Math.round(value * 100) / 100;
}

/** Kz 81 as the return shows it: whole euros, the cents dropped. */
function euro(amount) {
  return `${String(Math.trunc(amount)).replace(/\B(?=(\d{3})+(?!\d))/g, ".")}\u00a0€`;
}

function buildDocument(recordsPerMonth) {
  const periods = [];
  const salesEntries = [];
  const bankTransactions = [];
  const receipts = [];
  const kz81 = {};
  for (let month = 1; month <= months; month += 1) {
    const id = `2026-${String(month).padStart(2, "0")}`;
    periods.push({ id, businessId: "business-default", businessName: "Bench GmbH", label: id, year: 2026, month, status: "open" });
    let net19 = 0;
    for (let i = 0; i < recordsPerMonth; i += 1) {
      const gross = cents(10 + ((i * 7 + month) % 500) + 0.19 * month);
      const net = cents(gross / 1.19);
      const vat = cents(gross - net);
      net19 = cents(net19 + net);
      // Lean records (only the fields the figures and checks read), so the document fits the
      // page's key-value storage quota.
      salesEntries.push({ id: `s${month}-${i}`, periodId: id, entryType: "day", totalGross: gross, vatBreakdown: [{ vatRate: 19, net, vat, gross }] });
      const spent = cents(5 + (i % 90));
      bankTransactions.push({ id: `b${month}-${i}`, periodId: id, amount: -spent, status: i % 3 === 0 ? "cleared" : "new" });
      const allocations = i % 4 === 0 ? [] : [{ bankTransactionId: `b${month}-${i}`, amount: spent }];
      receipts.push({ id: `r${month}-${i}`, periodId: id, grossAmount: spent, vatAmount: cents(spent - cents(spent / 1.19)), vatRate: 19, status: i % 2 === 0 ? "checked" : "new", bankAllocations: allocations });
    }
    kz81[id] = euro(net19);
  }
  const company = { name: "Bench GmbH", country: "DE", businessType: "Handel", filingFrequency: "monatlich" };
  const document = {
    activeBusinessId: "business-default",
    activePeriodId: "2026-01",
    businesses: [{ ...company, id: "business-default" }],
    periods,
    salesEntries,
    bankTransactions,
    receipts,
    menuSplits: [],
    importBatches: [],
    auditLog: [],
    company,
    localVault: { status: "configured", mode: "recommended", displayPath: "Bench", configuredAt: "2026-01-01T00:00:00.000Z", note: "" },
  };
  return { document, kz81 };
}

function seed(entries) {
  if (window.sessionStorage.getItem("__bench_seeded__")) return;
  window.sessionStorage.setItem("__bench_seeded__", "1");
  for (const [key, value] of Object.entries(entries)) window.localStorage.setItem(key, value);
}

const userId = "local-bench-1";

async function openSeeded(browser, text) {
  const entries = {
    "melkar-local-accounts-v1": JSON.stringify([{ id: userId, email: "bench@example.test", displayName: "Bench", passwordHash: "x", createdAt: "2026-01-01T00:00:00.000Z" }]),
    "melkar-local-session-v1": JSON.stringify({ userId, email: "bench@example.test", displayName: "Bench", signedInAt: "2026-01-01T00:00:00.000Z" }),
    "melkar-local-active-account-v1": userId,
    [`melkar-local-account-data-v1:${userId}`]: text,
    [`zantor-setup-tour-v1:${userId}`]: JSON.stringify({ status: "dismissed", updatedAt: "2026-01-01T00:00:00.000Z" }),
  };
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, locale: "de-DE" });
  await context.addInitScript(seed, entries);
  return { context, page: await context.newPage() };
}

/**
 * From a click on the dashboard's navigation entry to the end of the last long task (over 50 ms)
 * that is followed by one quiet second; the median of three openings from the UStVA view.
 */
async function dashboardIdle(browser, baseUrl, records) {
  const { context, page } = await openSeeded(browser, JSON.stringify(buildDocument(records).document));
  await page.goto(`${baseUrl}/ustva`);
  await page.locator('[data-workspace-loaded="true"]').waitFor({ timeout: 60000 });
  const runs = [];
  for (let round = 0; round < 3; round += 1) {
    if (round > 0) {
      await page.getByRole("link", { name: "UStVA", exact: true }).first().click();
      await page.locator('[data-workspace-loaded="true"]:not(:has([data-workspace-view="dashboard"]))').waitFor({ timeout: 60000 });
    }
    await page.waitForTimeout(1500);
    runs.push(
      await page.evaluate(
        () =>
          new Promise((done) => {
            const start = performance.now();
            let last = start;
            let busy = 0;
            const observer = new PerformanceObserver((list) => {
              for (const task of list.getEntries()) {
                if (task.startTime + task.duration < start) continue;
                busy += task.duration;
                last = Math.max(last, task.startTime + task.duration);
              }
            });
            observer.observe({ type: "longtask" });
            [...document.querySelectorAll("a")].find((link) => link.textContent.trim() === "UStVA-Dashboard").click();
            const quiet = () => {
              const shown = document.querySelector('[data-workspace-loaded="true"] [data-workspace-view="dashboard"]');
              if (shown && performance.now() - last > 1000) {
                observer.disconnect();
                done({ idle: last - start, busy });
              } else setTimeout(quiet, 100);
            };
            setTimeout(quiet, 100);
          }),
      ),
    );
  }
  await context.close();
  const middle = [...runs].sort((a, b) => a.idle - b.idle)[1];
  return middle;
}

async function main() {
  if (!existsSync(join(webDir, "index.html"))) {
    console.log(`ustva-period-pick: ${webDir} fehlt, bitte zuerst bauen (make build).`);
    return;
  }
  if (!existsSync("/usr/bin/chromium")) {
    console.log("ustva-period-pick: /usr/bin/chromium fehlt.");
    return;
  }
  const { startServer } = await import(pathToFileURL(join(root, "tools/serve.mjs")).href);
  const server = await startServer(webDir, 0);
  const baseUrl = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
  try {
    const { document, kz81 } = buildDocument(recordsPerMonth);
    const text = JSON.stringify(document);
    const { context, page } = await openSeeded(browser, text);
    if (process.env.BENCH_DEBUG) page.on("console", (message) => console.log("page:", message.text()));
    if (process.env.BENCH_DEBUG) page.on("pageerror", (error) => console.log("pageerror:", error.message));
    const loadStart = Date.now();
    await page.goto(`${baseUrl}/ustva`);
    await page.locator('[data-workspace-loaded="true"][data-workspace-period="2026-01"]').waitFor({ timeout: 60000 });
    const loadMs = Date.now() - loadStart;

    const commits = [];
    const frames = [];
    const settles = [];
    for (const round of [0, 1]) {
      for (let month = 2; month <= months; month += 1) {
        const target = month === 2 && round === 1 ? 1 : month;
        const id = `2026-${String(target).padStart(2, "0")}`;
        const timing = await page.evaluate(
          ({ year, monthNumber, periodId, expected }) =>
            new Promise((resolveTiming, rejectTiming) => {
              const shown = () => {
                const view = document.querySelector("[data-workspace-period]");
                if (view?.getAttribute("data-workspace-period") !== periodId) return false;
                const row = [...document.querySelectorAll("tr")].find((entry) => entry.textContent?.startsWith("Kz 81"));
                return Boolean(row?.textContent?.includes(expected));
              };
              const timeout = setTimeout(() => rejectTiming(new Error(`Monat ${periodId} wurde nicht angezeigt.`)), 20000);
              const start = performance.now();
              const observer = new MutationObserver(() => {
                if (!shown()) return;
                observer.disconnect();
                const committed = performance.now() - start;
                requestAnimationFrame(() => {
                  clearTimeout(timeout);
                  const painted = performance.now() - start;
                  // The work the pick leaves after its frame (the document write) ends before the page idles.
                  setTimeout(() => requestIdleCallback(() => resolveTiming({ committed, painted, settled: performance.now() - start })), 0);
                });
              });
              observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
              window.dispatchEvent(new CustomEvent("ustva-period-selection-change", { detail: { year, month: monthNumber } }));
            }),
          { year: 2026, monthNumber: target, periodId: id, expected: kz81[id] },
        );
        if (round === 1) {
          commits.push(timing.committed);
          frames.push(timing.painted);
          settles.push(timing.settled);
        }
        await page.waitForTimeout(50);
      }
    }
    const stats = (values) => {
      const sorted = [...values].sort((a, b) => a - b);
      const median = sorted[Math.floor(sorted.length / 2)];
      return `median ${median.toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms`;
    };
    console.log(`Dokument: ${months} Monate x ${recordsPerMonth} Datensätze je Art (${(text.length / 1e6).toFixed(1)} Mio. Zeichen), erstes Laden ${loadMs} ms`);
    console.log(`Monatswahl bis Kennzahlen im DOM: ${stats(commits)} (${commits.length} Wechsel)`);
    console.log(`Monatswahl bis nächster Frame:    ${stats(frames)} (Ziel unter ${goalMs} ms)`);
    console.log(`Monatswahl bis Ruhe (gespeichert): ${stats(settles)}`);
    await context.close();
    const reference = await dashboardIdle(browser, baseUrl, 10);
    const full = await dashboardIdle(browser, baseUrl, recordsPerMonth);
    console.log(
      `Dashboard geöffnet bis Ruhe: ${months} x ${recordsPerMonth} ${full.idle.toFixed(0)} ms (lange Aufgaben ${full.busy.toFixed(0)} ms), ` +
        `Referenz ${months} x 10 ${reference.idle.toFixed(0)} ms (lange Aufgaben ${reference.busy.toFixed(0)} ms) (Ziel unter 500 ms)`,
    );
  } finally {
    await browser.close();
    await new Promise((done) => server.close(done));
  }
}

await main();
