// Window benchmark of the account's storage (figures printed, not asserted), in the real window
// with the shipped handlers and a data document of 12 months x 2,000 records per kind:
//  1. start to the interactive workspace (/ustva with its figures), beside node reading and
//     parsing the same snapshot file, and the load command's round trip alone in the window (also
//     through the engine's requests, the page's way without the page process extension);
//  2. one edit's save, page write through to the native file (the journal beside the snapshot),
//     beside node appending and flushing the same number of bytes;
//  3. CPU of all window processes once 10 s passed without input, over the next 10 s, by process,
//     at the big year and at a small document, beside the engine's own MiniBrowser on a static page.
import { spawn } from "node:child_process";
import { closeSync, existsSync, fdatasyncSync, fsyncSync, statSync, mkdtempSync, openSync, readFileSync, readdirSync, rmSync, writeSync, writeFileSync } from "node:fs";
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

const seed = `${prelude}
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

function run(home, script, onLine, hostArgs = []) {
  const file = join(home, "script.js");
  writeFileSync(file, script);
  const started = Date.now();
  return new Promise((done) => {
    const child = spawn(host, ["--script", file, "--timeout-ms", "300000", "--console", ...hostArgs], { env: { ...env, HOME: home } });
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
  const parts = Object.entries(idle.endBy).map(([name, ticks]) => `${name} ${(ticks - (idle.startBy[name] ?? 0)) / 10} %`);
  return `${((idle.end - idle.start) / 10).toFixed(1)} % eines Kerns (Fensterprozess ${((idle.end - idle.start - Object.values(idle.endBy).reduce((a, b) => a + b, 0) + Object.values(idle.startBy).reduce((a, b) => a + b, 0)) / 10).toFixed(1)} %${parts.length ? ", " + parts.join(", ") : ""})`;
}
const miniBrowser = ["/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser", "/usr/lib/webkit2gtk-4.1/MiniBrowser"].find((f) => existsSync(f));
function miniBrowserIdle(home) {
  if (!miniBrowser) return Promise.resolve(null);
  const page = "data:text/html;charset=utf-8," + encodeURIComponent("<!doctype html><h1>Umsatzsteuer-Voranmeldung</h1><p>Kz 81: 1.234,56 €</p><input value='Müller'>");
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
    steps.push(`bis Arbeitsbereich gelesen ${step(m["zantor-storage-ready"], m["zantor-workspace-read"])}`, `bis bedienbar ${step(m["zantor-workspace-read"], interactive)}`);
  }
  return steps.join(", ");
}

if (!existsSync(host)) {
  console.log("storage-window: build/native/zantor_test_host_real fehlt (make native)");
  process.exit(0);
}
const home = mkdtempSync(join(tmpdir(), "zantor-bench-storage-"));
try {
  const seeded = await run(home, seed);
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
  const measured = await run(home, measure, (line, child) => {
    if (!line.includes("BENCH-IDLE") || idle) return;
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
  const records = existsSync(journal) ? readFileSync(journal, "utf8").split("\n").slice(1).filter((line) => line && !line.includes("zantor-setup-tour")) : [];
  const written = records.reduce((sum, line) => sum + Buffer.byteLength(line) + 1, 0);
  const raw = rawAppendMs(Math.max(1, Math.round(written / 2)), folder);
  const whole = rawWriteMs(r.bytes, folder);
  console.log(`Dokument ${years * 12} x ${perMonth} je Art: ${(seeded.result / 1e6).toFixed(1)} Mio. Zeichen`);
  console.log(`Start bis bedienbarer Arbeitsbereich: ${(r.interactive - measured.started).toFixed(0)} ms, davon bis der Datenstand in der Seite ist: ${(r.ready - measured.started).toFixed(0)} ms (Ziel unter 2000 ms); Ladebefehl allein im Fenster (hin und zurück): ${r.load.toFixed(0)} ms; node liest und parst dieselbe Datei (${(snapshotBytes / 1e6).toFixed(1)} MB): ${parseMs.toFixed(0)} ms; Start mit einem kleinen Dokument bis der Datenstand in der Seite ist: ${smallRun?.result ? (smallRun.result.ready - smallRun.started).toFixed(0) + " ms" : "nicht gemessen"}`);
  console.log(`  Bytekanal des Ladebefehls: ${r.channel ?? "request"}; derselbe Ladebefehl über die Anfragen der Engine (ohne die Erweiterung des Seitenprozesses): ${viaRequests.result ? viaRequests.result.load.toFixed(0) + " ms" : "nicht gemessen"}`);
  console.log(`Start aufgeschlüsselt: großes Jahr ${startSteps(r.startMarks, measured.started, r.interactive)}; kleines Dokument ${smallRun?.result ? startSteps(smallRun.result.startMarks, smallRun.started) : "nicht gemessen"}`);
  const save = Math.max(r.save, r.second);
  console.log(`Speichern einer Änderung bis in die Datei: ${r.save.toFixed(1)} ms / ${r.second.toFixed(1)} ms, Anhängen + fdatasync derselben ${Math.round(written / 2)} Bytes: ${raw.toFixed(2)} ms, Verhältnis ${(save / raw).toFixed(2)}; write + fsync des ganzen Dokuments (${(r.bytes / 1e6).toFixed(1)} MB): ${whole.toFixed(1)} ms; derselbe Weg für einen kurzen Eintrag: ${r.short.toFixed(1)} ms (Ziel unter 100 ms und <= 3)`);
  console.log(`CPU aller Fensterprozesse nach 10 s ohne Eingabe (über 10 s), Ziel unter 0,5 %: großes Jahr ${idleText(idle)}; kleines Dokument ${idleText(smallIdle)}; MiniBrowser auf einer festen Seite ${referenceIdle ? idleText(referenceIdle) : "nicht vorhanden"}`);
} finally {
  rmSync(home, { recursive: true, force: true });
}
