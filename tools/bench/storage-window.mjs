// Window benchmark of the account's storage (figures printed, not asserted), in the real window
// with the shipped handlers and a data document of 12 months x 2,000 records per kind:
//  1. start to the interactive workspace (/ustva with its figures), beside node reading and
//     parsing the same snapshot file, and the load command's round trip alone in the window (also
//     through the engine's requests, the page's way without the page process extension);
//  2. one edit's save, page write through to the native file (the journal beside the snapshot),
//     beside node appending and flushing the same number of bytes;
//  3. CPU of all window processes once 10 s passed without input, over the next 10 s, by process,
//     at the big year and at a small document, beside the engine's own MiniBrowser on a static page;
//  4. start to the data in the page with a journal of 499 records (one short of compaction by
//     count, left by a killed window), beside the same start without a journal;
//  5. the decade (10 years x 12 months x 1,000 records per kind): from a real click on the sales
//     form's "Umsatz speichern" and on the header's "Nächster Monat" until the data document's
//     journal record is on disk, beside appending and flushing the same bytes, node parsing the
//     same snapshot and writing the whole document; the resident memory of all window processes
//     beside the document's size.
import { spawn } from "node:child_process";
import {
  closeSync,
  existsSync,
  fdatasyncSync,
  fsyncSync,
  statSync,
  mkdtempSync,
  openSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const root = resolve(new URL("../..", import.meta.url).pathname);
const host = join(root, "build/native/zantor_test_host_real");
const env = { ...process.env, WEBKIT_DISABLE_DMABUF_RENDERER: "1" };
// BENCH_YEARS / BENCH_PER_MONTH size the seeded account (default: one year of 12 x 2,000 per kind).
const years = Number(process.env.BENCH_YEARS ?? 1);
const perMonth = Number(process.env.BENCH_PER_MONTH ?? 2000);

const prelude = `
const until = async (check, ms = 120000) => { const s = Date.now(); for (;;) { const v = await check(); if (v) return v;
  if (Date.now() - s > ms) throw new Error("Zeitüberschreitung"); await new Promise((ok) => setTimeout(ok, 5)); } };
const mirrored = () => until(() => typeof window.__ZANTOR_BEFORE_CLOSE__ === "function");
const userId = "local-bench-1";
const dataKey = "melkar-local-account-data-v1:" + userId;
// The page's own marks of its start (epoch ms, null where absent): the snapshot load sent, the
// data in the page, the workspace's document read.
const marks = () => Object.fromEntries(["zantor-storage-load", "zantor-storage-ready", "zantor-workspace-read"].map((name) => {
  const entry = performance.getEntriesByName(name)[0];
  return [name, entry ? performance.timeOrigin + entry.startTime : null];
}));
`;

const seedScript = (years, perMonth) => `${prelude}
await mirrored();
const company = { name: "Café Süßwaren Kühn", country: "DE", businessType: "Gastronomie", filingFrequency: "monatlich" };
const periods = [], salesEntries = [], bankTransactions = [], receipts = [];
for (let year = ${2027 - years}; year <= 2026; year += 1) for (let month = 1; month <= 12; month += 1) {
  const id = year + "-" + String(month).padStart(2, "0");
  periods.push({ id, businessId: "business-default", businessName: company.name, label: id, year, month, status: "open" });
  for (let i = 0; i < ${perMonth}; i += 1) {
    const gross = Math.round((8 + (i % 60) + month / 10) * 100) / 100, net = Math.round((gross / 1.19) * 100) / 100;
    const day = id + "-" + String(1 + (i % 28)).padStart(2, "0");
    const vat = Math.round((gross - net) * 100) / 100;
    // Records in the stored shape (web/accounting/records.ts).
    salesEntries.push({ id: "s-" + id + "-" + i, periodId: id, entryType: "day", date: day, description: "Kartenzahlung Terminal 4711", paymentMethod: "Karte",
      net7: 0, vat7: 0, gross7: 0, net19: net, vat19: vat, gross19: gross, net0: 0, vat0: 0, gross0: 0,
      vatBreakdown: [{ vatRate: 19, net, vat, gross }], totalNet: net, totalVat: vat, totalGross: gross });
    bankTransactions.push({ id: "b-" + id + "-" + i, periodId: id, date: day, bookingText: "SEPA-Lastschrift Großhandel Müller & Söhne GmbH RE-" + month + "-" + i,
      amount: -gross, direction: "out", partner: "Großhandel Müller & Söhne GmbH", iban: "DE89370400440532013000", reference: "RE-" + month + "-" + i,
      category: "Wareneinkauf", status: "new", importSource: "statement_pdf" });
    receipts.push({ id: "r-" + id + "-" + i, periodId: id, source: "upload", supplier: "Großhandel Müller & Söhne GmbH", invoiceDate: day, invoiceNumber: "RE-" + month + "-" + i,
      grossAmount: gross, netAmount: net, vatAmount: vat, vatRate: 19, category: "Wareneinkauf", status: "new", note: "", bankAllocations: [] });
  }
}
const at = "2026-01-01T00:00:00.000Z";
localStorage.setItem("melkar-local-accounts-v1", JSON.stringify([{ id: userId, email: "bench@example.test", displayName: "Bench", passwordHash: "x", createdAt: at }]));
localStorage.setItem("melkar-local-session-v1", JSON.stringify({ userId, email: "bench@example.test", displayName: "Bench", signedInAt: at }));
localStorage.setItem("melkar-local-active-account-v1", userId);
localStorage.setItem("zantor-setup-tour-v1:" + userId, JSON.stringify({ status: "dismissed", updatedAt: at }));
const text = JSON.stringify({ activeBusinessId: "business-default", activePeriodId: "2026-01", businesses: [{ ...company, id: "business-default" }], periods, salesEntries, bankTransactions, receipts, menuSplits: [], importBatches: [], auditLog: [], company,
  localVault: { status: "configured", mode: "recommended", displayPath: "Belege", configuredAt: at, note: "" } });
localStorage.setItem(dataKey, text);
if ((await window.__ZANTOR_BEFORE_CLOSE__()) !== true) throw new Error("nicht gespeichert");
return text.length;`;

// The first start reads the seeded document into the workspace, which stores it in its own
// form once; the measured start opens that.
const open = `${prelude}
await mirrored();
await until(() => location.pathname === "/" && document.querySelector("main"));
history.pushState({}, "", "/ustva");
dispatchEvent(new PopStateEvent("popstate"));
await until(() => document.querySelector('[data-workspace-loaded="true"]') && document.body.innerText.includes("Kz 81"));
await new Promise((ok) => setTimeout(ok, 500));
if ((await window.__ZANTOR_BEFORE_CLOSE__()) !== true) throw new Error("nicht gespeichert");
return true;`;

const loadOnly = `${prelude}
await mirrored();
const l0 = performance.now();
await window.__ZANTOR_INTERNALS__.invoke("load_desktop_storage_snapshot", { legacyValues: {} });
return { load: performance.now() - l0 };`;

const measure = `${prelude}
await mirrored();
// The data may be in the page before this script runs (it starts once the page has loaded).
const ready = marks()["zantor-storage-ready"] ?? performance.timeOrigin + performance.now();
await until(() => location.pathname === "/" && document.querySelector("main"));
history.pushState({}, "", "/ustva");
dispatchEvent(new PopStateEvent("popstate"));
await until(() => document.querySelector('[data-workspace-loaded="true"]') && document.body.innerText.includes("Kz 81"));
const interactive = performance.timeOrigin + performance.now();
const startMarks = { origin: performance.timeOrigin, ...marks() };
const l0 = performance.now();
await window.__ZANTOR_INTERNALS__.invoke("load_desktop_storage_snapshot", { legacyValues: {} });
const load = performance.now() - l0;
const text = localStorage.getItem(dataKey);
const edited = text.replace('"description":"Kartenzahlung Terminal 4711"', '"description":"Kartenzahlung Terminal 4712"');
const t0 = performance.now();
localStorage.setItem(dataKey, edited);
if ((await window.__ZANTOR_BEFORE_CLOSE__()) !== true) throw new Error("nicht gespeichert");
const save = performance.now() - t0;
const t1 = performance.now();
localStorage.setItem(dataKey, text);
if ((await window.__ZANTOR_BEFORE_CLOSE__()) !== true) throw new Error("nicht gespeichert");
const second = performance.now() - t1;
// The same path for a short entry: what a save costs whatever the document's size.
const t2 = performance.now();
localStorage.setItem("zantor-setup-tour-v1:" + userId, JSON.stringify({ status: "dismissed", updatedAt: "2026-01-02T00:00:00.000Z" }));
if ((await window.__ZANTOR_BEFORE_CLOSE__()) !== true) throw new Error("nicht gespeichert");
const short = performance.now() - t2;
console.log("BENCH-IDLE");
await new Promise((ok) => setTimeout(ok, 22000));
return { ready, interactive, load, save, second, short, bytes: new TextEncoder().encode(edited).length, channel: window.__ZANTOR_INTERNALS__.byteChannel, startMarks };`;

// A small document (one month, a few records) left without input, for the idle figure.
const small = `${prelude}
await mirrored();
const ready = marks()["zantor-storage-ready"] ?? performance.timeOrigin + performance.now();
const startMarks = { origin: performance.timeOrigin, ...marks() };
const at = "2026-01-01T00:00:00.000Z";
localStorage.setItem("melkar-local-accounts-v1", JSON.stringify([{ id: userId, email: "bench@example.test", displayName: "Bench", passwordHash: "x", createdAt: at }]));
localStorage.setItem("melkar-local-session-v1", JSON.stringify({ userId, email: "bench@example.test", displayName: "Bench", signedInAt: at }));
localStorage.setItem("melkar-local-active-account-v1", userId);
localStorage.setItem("zantor-setup-tour-v1:" + userId, JSON.stringify({ status: "dismissed", updatedAt: at }));
await until(() => location.pathname === "/" && document.querySelector("main"));
history.pushState({}, "", "/ustva");
dispatchEvent(new PopStateEvent("popstate"));
await until(() => document.querySelector('[data-workspace-loaded="true"]'));
console.log("BENCH-IDLE");
await new Promise((ok) => setTimeout(ok, 22000));
return { ready, startMarks };`;

// The decade's user steps in the real window, each a real click: a sale added through the sales
// form's "Umsatz speichern", then the header's "Nächster Monat". The page prints the click's time
// (epoch ms); the bench sees the journal record of the data document land on disk.
const decadeSteps = `${prelude}
await mirrored();
const pause = (ms) => new Promise((ok) => setTimeout(ok, ms));
const frames = () => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
const go = async (path, row) => {
  history.pushState({}, "", path);
  dispatchEvent(new PopStateEvent("popstate"));
  await until(() => document.querySelector('[data-workspace-loaded="true"]') && document.querySelector(row));
  await pause(3000);
};
const post = (message) => webkit.messageHandlers.testHost.postMessage(JSON.stringify(message));
const centre = async (element) => {
  element.scrollIntoView({ block: "center" });
  await frames();
  const r = element.getBoundingClientRect();
  return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];
};
const fieldOf = (text) => {
  const label = [...document.querySelectorAll("label")].find((l) => l.textContent.trim() === text && l.control);
  if (!label) throw new Error("Feld fehlt: " + text);
  return label.control;
};
const buttonOf = (name) => {
  const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === name || b.getAttribute("aria-label") === name);
  if (!button) throw new Error("Schaltfläche fehlt: " + name);
  return button;
};
// The time of the next real click (the event's own time stamp), printed for the bench.
const clickAt = async (element, step) => {
  const at = await centre(element);
  const seen = new Promise((ok) => addEventListener("click", (event) => ok(performance.timeOrigin + event.timeStamp), { capture: true, once: true }));
  console.log("BENCH-ARM " + step);
  await pause(300);
  post({ click: at });
  const time = await seen;
  console.log("BENCH-CLICK " + step + " " + time);
  return time;
};
// The bench watches the journal meanwhile; each step gets time enough for its save.
const saved = () => pause(8000);
// The views' first-visit tours stay closed, as for a user past them.
for (const area of ["sales", "receipts", "statements"]) {
  localStorage.setItem("zantor-contextual-tour-v1:" + userId + ":" + area, JSON.stringify({ status: "dismissed", updatedAt: "2026-01-01T00:00:00.000Z" }));
}
await until(() => location.pathname === "/" && document.querySelector("main"));
await go("/umsaetze", "[data-sales-row]");
console.log("BENCH-STEP sales view");
const gross = fieldOf("Bruttobetrag");
post({ click: await centre(gross) });
await until(() => document.activeElement === gross, 10000);
console.log("BENCH-STEP field");
for (const key of "12,50") {
  const before = gross.value;
  post({ keys: key });
  await until(() => gross.value !== before, 10000);
}
await pause(1000);
const rowsBefore = document.querySelectorAll("[data-sales-row]").length;
await clickAt(buttonOf("Umsatz speichern"), "sale");
await saved();
await clickAt(buttonOf("Nächster Monat"), "month");
await saved();
console.log("BENCH-RSS");
await pause(1500);
if ((await window.__ZANTOR_BEFORE_CLOSE__()) !== true) throw new Error("nicht gespeichert");
return { rowsBefore };`;

// Resident memory of a process and all its descendants, in bytes.
function treeRss(pid) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const rss = (p) => {
    try {
      const m = readFileSync(`/proc/${p}/status`, "utf8").match(/^VmRSS:\s+(\d+) kB/m);
      return m ? Number(m[1]) * 1024 : 0;
    } catch {
      return 0;
    }
  };
  let total = 0;
  const walk = (p) => {
    total += rss(p);
    for (const child of children.get(p) ?? []) walk(child);
  };
  walk(pid);
  return total;
}

/**
 * Runs the decade's steps; per step the time from the click to the data document's journal record
 * on disk (the journal file grown by a record naming the key), and the window's memory.
 */
async function decadeRun(home, journal, dataKey) {
  const steps = {};
  let watch = null;
  let rss = null;
  const result = await run(home, decadeSteps, (line, child) => {
    if (process.env.BENCH_DEBUG && line.trim()) console.log("  |", line.slice(0, 200));
    const arm = line.match(/BENCH-ARM (\w+)/);
    if (arm) {
      const step = arm[1];
      const size = existsSync(journal) ? statSync(journal).size : 0;
      const from = { size, ino: existsSync(journal) ? statSync(journal).ino : 0 };
      steps[step] = { from };
      clearInterval(watch);
      watch = setInterval(() => {
        if (!existsSync(journal)) return;
        const now = performance.timeOrigin + performance.now();
        const st = statSync(journal);
        const start = st.ino === from.ino ? from.size : 0;
        if (st.size <= start) return;
        const added = readFileSync(journal).subarray(start).toString("utf8");
        if (!added.includes(dataKey)) return;
        clearInterval(watch);
        steps[step].saved = now;
        steps[step].bytes = Buffer.byteLength(added);
      }, 1);
    }
    const click = line.match(/BENCH-CLICK (\w+) ([\d.]+)/);
    if (click) steps[click[1]].click = Number(click[2]);
    if (line.includes("BENCH-RSS") && rss === null) rss = treeRss(child.pid);
  });
  clearInterval(watch);
  return { steps, rss, result: result.result };
}

// Saves of the data document, each a sale added at the head of its list (about the bytes of a form's
// sale), flushed one by one; then the bench kills the window, so the journal keeps its records.
const journalBurst = (count) => `${prelude}
await mirrored();
let text = localStorage.getItem(dataKey);
for (let i = 0; i < ${count}; i += 1) {
  const sale = { id: "sale-burst-" + i, periodId: "2026-01", entryType: "day", date: "2026-01-15", description: "Barverkauf Markt " + i, paymentMethod: "Bar",
    net7: 0, vat7: 0, gross7: 0, net19: 10.5, vat19: 2, gross19: 12.5, net0: 0, vat0: 0, gross0: 0, vatBreakdown: [{ vatRate: 19, net: 10.5, vat: 2, gross: 12.5 }], totalNet: 10.5, totalVat: 2, totalGross: 12.5 };
  text = text.replace('"salesEntries":[', '"salesEntries":[' + JSON.stringify(sale) + ",");
  localStorage.setItem(dataKey, text);
  if ((await window.__ZANTOR_BEFORE_CLOSE__()) !== true) throw new Error("nicht gespeichert");
}
console.log("BENCH-KILL");
await new Promise(() => {});`;

// A start to the data in the page, then a clean close.
const startOnly = `${prelude}
await mirrored();
const ready = marks()["zantor-storage-ready"] ?? performance.timeOrigin + performance.now();
await new Promise((ok) => setTimeout(ok, 1000));
if ((await window.__ZANTOR_BEFORE_CLOSE__()) !== true) throw new Error("nicht gespeichert");
return { ready };`;

function run(home, script, onLine, hostArgs = []) {
  const file = join(home, "script.js");
  writeFileSync(file, script);
  const started = Date.now();
  return new Promise((done) => {
    const child = spawn(host, ["--script", file, "--timeout-ms", "300000", "--console", ...hostArgs], {
      env: { ...env, HOME: home },
    });
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      for (const line of String(d).split("\n")) onLine?.(line, child);
    });
    // WebKit writes the page's console to either stream.
    child.stderr.on("data", (d) => {
      for (const line of String(d).split("\n")) onLine?.(line, child);
    });
    child.on("exit", () => {
      const m = out.match(/^RESULT (.*)$/m);
      if (!m) console.log(out.split("\n").slice(-8).join("\n"));
      done({ started, result: m ? JSON.parse(m[1]) : null });
    });
  });
}

// CPU ticks of a process and all its descendants (by process name in treeTicks.byName).
function treeTicks(pid) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const parent = Number(fields[1]);
      if (!children.has(parent)) children.set(parent, []);
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      children.get(parent).push({ pid: Number(entry), name, ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // gone meanwhile
    }
  }
  let total = 0;
  treeTicks.byName = {};
  const walk = (p) => {
    for (const child of children.get(p) ?? []) {
      total += child.ticks;
      treeTicks.byName[child.name] = (treeTicks.byName[child.name] ?? 0) + child.ticks;
      walk(child.pid);
    }
  };
  try {
    const own = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = own.slice(own.lastIndexOf(")") + 2).split(" ");
    total += Number(fields[11]) + Number(fields[12]);
  } catch {
    return NaN;
  }
  walk(pid);
  return total;
}

// Appending bytes to an open file and flushing it, as a journal save does.
function rawAppendMs(bytes, dir) {
  const data = Buffer.alloc(bytes, 97);
  const fd = openSync(join(dir, "raw-append.bin"), "a", 0o600);
  let best = Infinity;
  for (let round = 0; round < 5; round += 1) {
    const t0 = performance.now();
    writeSync(fd, data);
    fdatasyncSync(fd);
    best = Math.min(best, performance.now() - t0);
  }
  closeSync(fd);
  return best;
}

function rawWriteMs(bytes, dir) {
  const data = Buffer.alloc(bytes, 97);
  let best = Infinity;
  for (let round = 0; round < 5; round += 1) {
    const t0 = performance.now();
    const fd = openSync(join(dir, "raw.bin"), "w", 0o600);
    writeSync(fd, data);
    fsyncSync(fd);
    closeSync(fd);
    const dfd = openSync(dir, "r");
    fsyncSync(dfd);
    closeSync(dfd);
    best = Math.min(best, performance.now() - t0);
  }
  return best;
}

// CPU of the process tree over the 10 s after 10 s without input, in % of a core, in total and by process name.
function idleAfterTenSeconds(child, idle) {
  setTimeout(() => ((idle.start = treeTicks(child.pid)), (idle.startBy = treeTicks.byName)), 10000);
  setTimeout(() => ((idle.end = treeTicks(child.pid)), (idle.endBy = treeTicks.byName)), 20000);
}
function idleText(idle) {
  if (!idle?.end) return "nicht gemessen";
  const parts = Object.entries(idle.endBy).map(
    ([name, ticks]) => `${name} ${(ticks - (idle.startBy[name] ?? 0)) / 10} %`,
  );
  return `${((idle.end - idle.start) / 10).toFixed(1)} % eines Kerns (Fensterprozess ${((idle.end - idle.start - Object.values(idle.endBy).reduce((a, b) => a + b, 0) + Object.values(idle.startBy).reduce((a, b) => a + b, 0)) / 10).toFixed(1)} %${parts.length ? ", " + parts.join(", ") : ""})`;
}
const miniBrowser = [
  "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
  "/usr/lib/webkit2gtk-4.1/MiniBrowser",
].find((f) => existsSync(f));
function miniBrowserIdle(home) {
  if (!miniBrowser) return Promise.resolve(null);
  const page =
    "data:text/html;charset=utf-8," +
    encodeURIComponent(
      "<!doctype html><h1>Umsatzsteuer-Voranmeldung</h1><p>Kz 81: 1.234,56 €</p><input value='Müller'>",
    );
  return new Promise((done) => {
    const child = spawn(miniBrowser, [page], { env: { ...env, HOME: home }, stdio: "ignore" });
    const idle = {};
    idleAfterTenSeconds(child, idle);
    setTimeout(() => child.kill("SIGTERM"), 20500);
    child.on("exit", () => done(idle));
  });
}

// The start's steps from the page's marks: process start to the page's navigation, to the snapshot
// load sent, to the data in the page, to the workspace's document read, to the interactive view.
function startSteps(m, started, interactive) {
  if (!m) return "nicht gemessen";
  const step = (from, to) => (from == null || to == null ? "?" : `${(to - from).toFixed(0)} ms`);
  const steps = [
    `Prozessstart bis Seitenaufruf ${step(started, m.origin)}`,
    `bis Ladebefehl gesendet ${step(m.origin, m["zantor-storage-load"])}`,
    `Ladebefehl bis Datenstand in der Seite ${step(m["zantor-storage-load"], m["zantor-storage-ready"])}`,
  ];
  if (interactive !== undefined) {
    steps.push(
      `bis Arbeitsbereich gelesen ${step(m["zantor-storage-ready"], m["zantor-workspace-read"])}`,
      `bis bedienbar ${step(m["zantor-workspace-read"], interactive)}`,
    );
  }
  return steps.join(", ");
}

if (!existsSync(host)) {
  console.log("storage-window: build/native/zantor_test_host_real fehlt (make native)");
  process.exit(0);
}
// BENCH_YEARS=0 leaves out the year's figures (the decade's alone).
const home = years > 0 ? mkdtempSync(join(tmpdir(), "zantor-bench-storage-")) : null;
if (home)
  try {
    const seeded = await run(home, seedScript(years, perMonth));
    if (!seeded.result) throw new Error("Anlegen des Jahres fehlgeschlagen");
    if (!(await run(home, open)).result) throw new Error("Öffnen des Jahres fehlgeschlagen");
    const folder = join(home, ".local", "share", "ZANTOR");
    const snapshotFile = join(folder, "desktop-storage-v1.json");
    let parseMs = Infinity;
    for (let round = 0; round < 3; round += 1) {
      const t0 = performance.now();
      JSON.parse(readFileSync(snapshotFile, "utf8"));
      parseMs = Math.min(parseMs, performance.now() - t0);
    }
    const snapshotBytes = statSync(snapshotFile).size;
    let idle = null;
    let journalAtIdle = "";
    const measured = await run(home, measure, (line, child) => {
      if (!line.includes("BENCH-IDLE") || idle) return;
      // The edits' records, read before the close compacts the journal.
      const journalFile = join(folder, "desktop-storage-v1.json.journal");
      journalAtIdle = existsSync(journalFile) ? readFileSync(journalFile, "utf8") : "";
      idle = {};
      idleAfterTenSeconds(child, idle);
    });
    const r = measured.result;
    if (!r) throw new Error("Messung fehlgeschlagen");
    // The load command alone once more, through the engine's requests the page falls back to.
    const viaRequests = await run(home, loadOnly, undefined, ["--no-byte-channel"]);
    const smallHome = mkdtempSync(join(tmpdir(), "zantor-bench-small-"));
    let smallIdle = null;
    let smallRun = null;
    try {
      smallRun = await run(smallHome, small, (line, child) => {
        if (!line.includes("BENCH-IDLE") || smallIdle) return;
        smallIdle = {};
        idleAfterTenSeconds(child, smallIdle);
      });
    } finally {
      rmSync(smallHome, { recursive: true, force: true });
    }
    const referenceHome = mkdtempSync(join(tmpdir(), "zantor-bench-mini-"));
    let referenceIdle = null;
    try {
      referenceIdle = await miniBrowserIdle(referenceHome);
    } finally {
      rmSync(referenceHome, { recursive: true, force: true });
    }
    const journal = join(folder, "desktop-storage-v1.json.journal");

    // The two edits' records in the journal: its head line and the short entry's record left out.
    const records = journalAtIdle
      .split("\n")
      .slice(1)
      .filter((line) => line && !line.includes("zantor-setup-tour"));
    const written = records.reduce((sum, line) => sum + Buffer.byteLength(line) + 1, 0);
    const raw = rawAppendMs(Math.max(1, Math.round(written / 2)), folder);
    const whole = rawWriteMs(r.bytes, folder);
    const journalRecords = () =>
      existsSync(journal) ? readFileSync(journal, "utf8").split("\n").slice(1).filter(Boolean).length : 0;
    // Start with a journal just short of its compaction by count, beside the same start without one.
    const burstCount = Number(process.env.BENCH_JOURNAL_RECORDS ?? 499);
    await run(home, journalBurst(burstCount), (line, child) => {
      if (line.includes("BENCH-KILL")) child.kill("SIGKILL");
    });
    const withRecords = journalRecords();
    const startWith = await run(home, startOnly);
    const afterStart = journalRecords();
    const startWithout = await run(home, startOnly);
    const startMs = (r) => (r.result ? r.result.ready - r.started : NaN);
    console.log(`Dokument ${years * 12} x ${perMonth} je Art: ${(seeded.result / 1e6).toFixed(1)} Mio. Zeichen`);
    console.log(
      `Start bis bedienbarer Arbeitsbereich: ${(r.interactive - measured.started).toFixed(0)} ms, davon bis der Datenstand in der Seite ist: ${(r.ready - measured.started).toFixed(0)} ms (Ziel unter 2000 ms); Ladebefehl allein im Fenster (hin und zurück): ${r.load.toFixed(0)} ms; node liest und parst dieselbe Datei (${(snapshotBytes / 1e6).toFixed(1)} MB): ${parseMs.toFixed(0)} ms; Start mit einem kleinen Dokument bis der Datenstand in der Seite ist: ${smallRun?.result ? (smallRun.result.ready - smallRun.started).toFixed(0) + " ms" : "nicht gemessen"}`,
    );
    console.log(
      `  Bytekanal des Ladebefehls: ${r.channel ?? "request"}; derselbe Ladebefehl über die Anfragen der Engine (ohne die Erweiterung des Seitenprozesses): ${viaRequests.result ? viaRequests.result.load.toFixed(0) + " ms" : "nicht gemessen"}`,
    );
    console.log(
      `Start aufgeschlüsselt: großes Jahr ${startSteps(r.startMarks, measured.started, r.interactive)}; kleines Dokument ${smallRun?.result ? startSteps(smallRun.result.startMarks, smallRun.started) : "nicht gemessen"}`,
    );
    const save = Math.max(r.save, r.second);
    console.log(
      `Speichern einer Änderung bis in die Datei: ${r.save.toFixed(1)} ms / ${r.second.toFixed(1)} ms, Anhängen + fdatasync derselben ${Math.round(written / 2)} Bytes: ${raw.toFixed(2)} ms, Verhältnis ${(save / raw).toFixed(2)}; write + fsync des ganzen Dokuments (${(r.bytes / 1e6).toFixed(1)} MB): ${whole.toFixed(1)} ms; derselbe Weg für einen kurzen Eintrag: ${r.short.toFixed(1)} ms (Ziel unter 100 ms und <= 3)`,
    );
    console.log(
      `Start bis der Datenstand in der Seite ist, mit ${withRecords} Journaleinträgen: ${startMs(startWith).toFixed(0)} ms, ohne Journal (derselbe Datenstand): ${startMs(startWithout).toFixed(0)} ms, Verhältnis ${(startMs(startWith) / startMs(startWithout)).toFixed(2)} (Ziel <= 1,2); Journaleinträge nach dem Start: ${afterStart}`,
    );
    console.log(
      `CPU aller Fensterprozesse nach 10 s ohne Eingabe (über 10 s), Ziel unter 0,5 %: großes Jahr ${idleText(idle)}; kleines Dokument ${idleText(smallIdle)}; MiniBrowser auf einer festen Seite ${referenceIdle ? idleText(referenceIdle) : "nicht vorhanden"}`,
    );
  } finally {
    rmSync(home, { recursive: true, force: true });
  }

// The decade: BENCH_DECADE_YEARS x 12 months x BENCH_DECADE_PER_MONTH records per kind (0 years: left out).
const decadeYears = Number(process.env.BENCH_DECADE_YEARS ?? 10);
const decadePerMonth = Number(process.env.BENCH_DECADE_PER_MONTH ?? 1000);
if (decadeYears > 0) {
  const decadeHome = mkdtempSync(join(tmpdir(), "zantor-bench-decade-"));
  try {
    const seeded = await run(decadeHome, seedScript(decadeYears, decadePerMonth));
    if (!seeded.result) throw new Error("Anlegen der zehn Jahre fehlgeschlagen");
    if (!(await run(decadeHome, open)).result) throw new Error("Öffnen der zehn Jahre fehlgeschlagen");
    const folder = join(decadeHome, ".local", "share", "ZANTOR");
    const snapshotFile = join(folder, "desktop-storage-v1.json");
    const journal = snapshotFile + ".journal";
    const d = await decadeRun(decadeHome, journal, "melkar-local-account-data-v1:local-bench-1");
    if (!d.result) throw new Error("Schritte in den zehn Jahren fehlgeschlagen");
    let parseMs = Infinity;
    for (let round = 0; round < 3; round += 1) {
      const t0 = performance.now();
      JSON.parse(readFileSync(snapshotFile, "utf8"));
      parseMs = Math.min(parseMs, performance.now() - t0);
    }
    const snapshotBytes = statSync(snapshotFile).size;
    const step = (name) => {
      const s = d.steps[name];
      if (!s?.click || !s.saved) return { text: "nicht gemessen" };
      const ms = s.saved - s.click;
      const raw = rawAppendMs(s.bytes, folder);
      return {
        ms,
        text: `${ms.toFixed(0)} ms (Ziel unter 250 ms); Anhängen + fdatasync derselben ${s.bytes} Bytes: ${raw.toFixed(2)} ms`,
      };
    };
    const whole = rawWriteMs(seeded.result, folder);
    console.log(
      `Zehn Jahre, ${decadeYears * 12} x ${decadePerMonth} je Art: ${(seeded.result / 1e6).toFixed(1)} Mio. Zeichen, Datei ${(snapshotBytes / 1e6).toFixed(1)} MB; node liest und parst dieselbe Datei: ${parseMs.toFixed(0)} ms; write + fsync des ganzen Dokuments: ${whole.toFixed(0)} ms`,
    );
    console.log(`  Umsatz über „Umsatz speichern“, vom Klick bis im Journal auf der Platte: ${step("sale").text}`);
    console.log(
      `  Monatswechsel über „Nächster Monat“, vom Klick bis im Journal auf der Platte: ${step("month").text}`,
    );
    console.log(
      `  Speicher aller Fensterprozesse (RSS, Summe): ${d.rss ? (d.rss / 1e6).toFixed(0) + " MB" : "nicht gemessen"} bei ${(snapshotBytes / 1e6).toFixed(1)} MB Dokument (${d.rss ? (d.rss / snapshotBytes).toFixed(1) : "?"}-fach)`,
    );
  } finally {
    rmSync(decadeHome, { recursive: true, force: true });
  }
}
