// Browser benchmark of the list views: a move into a view (the frame's navigation, the data
// already loaded) to its first rows painted, with 1,000 and 10,000 records of the active month
// beside the same view with 10; and typing into a form field of the view, per key to the next
// frame and the renderer's main-thread time per key, at 1,000 records beside 10. Figures are
// printed only.
import { existsSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import playwright from "playwright-core";

const { chromium } = playwright;
const root = resolve(fileURLToPath(new URL(".", import.meta.url)), "../..");
const webDir = process.env.ZANTOR_PAGE_WEB_DIR ? resolve(process.env.ZANTOR_PAGE_WEB_DIR) : join(root, "build/web");
const args = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"];
const userId = "local-bench-1";
const period = "2026-03";
// BENCH_VIEWS names the views to run, comma separated (default: all).
const chosen = process.env.BENCH_VIEWS ? process.env.BENCH_VIEWS.split(",").map((name) => name.trim()) : null;

const views = [
  {
    name: "Belege",
    path: "/belege",
    row: "[data-receipt-row]",
    records: (n) => ({
      receipts: Array.from({ length: n }, (_, i) => ({ id: `r${i}`, periodId: period, source: "manual", supplier: `Lieferant ${i}`, invoiceDate: "2026-03-05", grossAmount: 10 + (i % 500), vatAmount: 1.6, vatRate: 19, status: "checked" })),
    }),
    typing: { open: "+ Manuell erfassen", field: "Betrag brutto" },
  },
  {
    name: "Kontoauszüge",
    path: "/kontoauszuege",
    row: "[data-bank-row]",
    records: (n) => ({
      bankTransactions: Array.from({ length: n }, (_, i) => ({ id: `b${i}`, periodId: period, date: "2026-03-05", bookingText: `Lastschrift ${i}`, amount: -(5 + (i % 90)), status: "receipt_missing" })),
    }),
    typing: { open: "Manuelle Buchung", field: "Buchungstext" },
  },
  {
    name: "Umsätze",
    path: "/umsaetze",
    row: "[data-sales-row]",
    records: (n) => ({
      salesEntries: Array.from({ length: n }, (_, i) => ({ id: `s${i}`, periodId: period, entryType: "day", date: "2026-03-05", description: `Kasse ${i}`, totalGross: 119, totalNet: 100, totalVat: 19, gross19: 119, net19: 100, vat19: 19, vatBreakdown: [{ vatRate: 19, net: 100, vat: 19, gross: 119 }] })),
    }),
    typing: { field: "Bruttobetrag" },
  },
  ...[
    { name: "Rechnungen", path: "/quorvel/rechnungen", row: "[data-invoice-row]" },
    { name: "Kunden", path: "/quorvel/kunden", row: "[data-customer-row]" },
    { name: "Zahlungen", path: "/quorvel/zahlungen", row: "[data-reminder-row]" },
  ].map((view) => ({ ...view, invoicing: (n) => invoicingStore(n), home: { link: "Office-Dashboard", path: "/quorvel", ready: "[data-quorvel-header]" } })),
];

const workspaceHome = { link: "UStVA", path: "/ustva", ready: '[data-workspace-loaded="true"]' };

/** The invoicing store of the business with n customers, each with one sent invoice of March. */
function invoicingStore(n) {
  const customers = Array.from({ length: n }, (_, i) => ({ id: `c${i}`, companyName: `Kunde ${i} GmbH`, contactName: "", email: "", street: "Hauptstr. 1", postalCode: "50667", city: "Köln", country: "Deutschland", buyerReference: "", paymentTermsDays: 14 }));
  const invoices = customers.map((customer, i) => ({ id: `i${i}`, customerId: customer.id, invoiceNumber: `RE-2026-${String(i + 1).padStart(5, "0")}`, invoiceDate: "2026-03-10", serviceDate: "2026-03-10", paymentTermsDays: 3650, status: "sent", note: "", items: [{ id: `item-${i}`, description: "Beratung", quantity: 1, unitPrice: 100 + (i % 50), vatRate: 19 }], finalizedAt: "2026-03-10T09:00:00.000Z" }));
  return { customers, invoices, quotes: [], documents: [], creditNotes: [], auditLog: [] };
}

function documentWith(records) {
  const company = { name: "Bench GmbH", country: "DE", businessType: "Handel", filingFrequency: "monatlich" };
  return {
    activeBusinessId: "business-default",
    activePeriodId: period,
    businesses: [{ ...company, id: "business-default" }],
    periods: [{ id: period, businessId: "business-default", businessName: "Bench GmbH", label: "März 2026", year: 2026, month: 3, status: "open" }],
    salesEntries: [],
    bankTransactions: [],
    receipts: [],
    menuSplits: [],
    importBatches: [],
    auditLog: [],
    company,
    localVault: { status: "configured", mode: "recommended", displayPath: "Bench", configuredAt: "2026-01-01T00:00:00.000Z", note: "" },
    ...records,
  };
}

function seed(entries) {
  if (window.sessionStorage.getItem("__bench_seeded__")) return;
  window.sessionStorage.setItem("__bench_seeded__", "1");
  for (const [key, value] of Object.entries(entries)) window.localStorage.setItem(key, value);
}

function storage(document, invoicing) {
  const done = JSON.stringify({ status: "dismissed", updatedAt: "2026-01-01T00:00:00.000Z" });
  return {
    "melkar-local-accounts-v1": JSON.stringify([{ id: userId, email: "bench@example.test", displayName: "Bench", passwordHash: "x", createdAt: "2026-01-01T00:00:00.000Z" }]),
    "melkar-local-session-v1": JSON.stringify({ userId, email: "bench@example.test", displayName: "Bench", signedInAt: "2026-01-01T00:00:00.000Z" }),
    "melkar-local-active-account-v1": userId,
    [`melkar-local-account-data-v1:${userId}`]: JSON.stringify(document),
    ...(invoicing ? { [`melkar-local-account-data-v1:${userId}:quorvel:business-default`]: JSON.stringify(invoicing) } : {}),
    [`zantor-setup-tour-v1:${userId}`]: done,
    ...Object.fromEntries(["sales", "receipts", "statements"].map((area) => [`zantor-contextual-tour-v1:${userId}:${area}`, done])),
  };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** From a click on the view's navigation entry to the frame after its first row is in the page. */
async function openTime(browser, baseUrl, view, n) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, locale: "de-DE" });
  const home = view.home ?? workspaceHome;
  await context.addInitScript(seed, view.invoicing ? storage(documentWith({}), view.invoicing(n)) : storage(documentWith(view.records(n))));
  const page = await context.newPage();
  await page.goto(`${baseUrl}${home.path}`);
  await page.locator(home.ready).first().waitFor({ timeout: 120000 });
  const times = [];
  for (let round = 0; round < 7; round += 1) {
    if (round > 0) {
      await page.getByRole("link", { name: home.link, exact: true }).first().click();
      await page.waitForURL(`${baseUrl}${home.path}`);
      await page.locator(home.ready).first().waitFor({ timeout: 120000 });
    }
    const ms = await page.evaluate(
      ({ name, row }) =>
        new Promise((done) => {
          const start = performance.now();
          const look = () => {
            if (document.querySelector(row)) requestAnimationFrame(() => done(performance.now() - start));
            else requestAnimationFrame(look);
          };
          [...document.querySelectorAll("a")].find((link) => link.textContent.trim() === name).click();
          look();
        }),
      { name: view.name, row: view.row },
    );
    times.push(ms);
  }
  let typing = null;
  if (view.typing) {
    if (view.typing.open) await page.getByRole("button", { name: view.typing.open }).click();
    const field = page.getByLabel(view.typing.field, { exact: true }).first();
    await field.click();
    const cdp = await context.newCDPSession(page);
    await cdp.send("Performance.enable");
    const taskSeconds = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
    // The field is found before the count starts: finding it by its label walks the whole page.
    const input = await field.elementHandle();
    const before = await taskSeconds();
    const frameTimes = await input.evaluate(async (input) => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
      const keys = [];
      for (const digit of "12345678901234567890") {
        const start = performance.now();
        set.call(input, input.value + digit);
        input.dispatchEvent(new Event("input", { bubbles: true }));
        await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
        keys.push(performance.now() - start);
      }
      return keys;
    });
    // The renderer's main-thread time over the keys (script, style, layout, paint), per key.
    typing = { frame: median(frameTimes), main: ((await taskSeconds()) - before) * 1000 / frameTimes.length };
  }
  await context.close();
  return { open: median(times), typing };
}

async function main() {
  if (!existsSync(join(webDir, "index.html")) || !existsSync("/usr/bin/chromium")) {
    console.log("list-views: build/web oder /usr/bin/chromium fehlt.");
    return;
  }
  const { startServer } = await import(pathToFileURL(join(root, "tools/serve.mjs")).href);
  const server = await startServer(webDir, 0);
  const baseUrl = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
  try {
    for (const view of views.filter((entry) => !chosen || chosen.includes(entry.name))) {
      const reference = await openTime(browser, baseUrl, view, 10);
      const thousand = await openTime(browser, baseUrl, view, 1000);
      const tenThousand = await openTime(browser, baseUrl, view, 10000);
      console.log(
        `${view.name}: Ansicht bis erste Zeilen: 1.000 ${thousand.open.toFixed(0)} ms, 10.000 ${tenThousand.open.toFixed(0)} ms, ` +
          `Referenz 10 Zeilen ${reference.open.toFixed(0)} ms (Ziel < 100 ms, Verhältnis 10.000/1.000 ${(tenThousand.open / thousand.open).toFixed(2)})`,
      );
      if (view.typing) {
        console.log(
          `${view.name}: Tippen in "${view.typing.field}" je Taste bis zum nächsten Frame: 1.000 Zeilen ${thousand.typing.frame.toFixed(1)} ms, ` +
            `Referenz 10 Zeilen ${reference.typing.frame.toFixed(1)} ms (Ziel < 16 ms)`,
        );
        console.log(
          `${view.name}: Tippen in "${view.typing.field}" je Taste Hauptthread (TaskDuration): 1.000 Zeilen ${thousand.typing.main.toFixed(1)} ms, ` +
            `Referenz 10 Zeilen ${reference.typing.main.toFixed(1)} ms (Ziel < 16 ms)`,
        );
      }
    }
  } finally {
    await browser.close();
    await new Promise((done) => server.close(done));
  }
}

await main();
