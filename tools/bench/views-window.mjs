// Window benchmark of the list views, the month picker and the long jobs (figures printed, not
// asserted), in the real window with the shipped handlers, at 12 months x 250, 1,000 and 4,000
// records per kind (1x, 4x, 16x) and 10 years x 12 months x 250 (the decade) of the shared realistic account (linked bookings and receipts,
// audit entries, invoices with items, credit notes, cancellations and payments): a real click on
// a view's navigation entry to the frame with its first rows (and the page's first change of the
// DOM, the change that puts the rows in, and the page's own marks and measures between click and
// frame), beside a plain button's click that adds a row to a plain page; real key presses into the bank
// view's search field (the web process's main-thread CPU per key on average and key by key, the
// script run in the key's event, the fresh memory pages the main thread touched per key, and key
// to next frame; the first click into the field and the seconds after it apart, as the window's
// scroll bars fade then); the bank list scrolled as a reader does (frames over 25 ms
// beside a plain page of the same height, page nodes at its end); a real click on the month
// picker's "Nächster Monat" to the frame with the new month's rows (bank view) or figures (UStVA
// view); 100 one-page PDFs given to the receipts view's upload input until the job is done,
// beside the floor of writing, syncing and reading their text with pdftotext per file; a bank
// CSV of 10,000 rows through the statement input and the print folder of that month, each with
// its longest frame and frames over 100 ms, each of those named with the page's own measures
// inside it (a job's write, the workspace taking over a job's document, a save to the desktop's
// storage). The account is stored in parts, as the app keeps it, before anything is measured.
// Each figure is printed with its growth ratio over the sizes and with the resident memory of all
// window processes (and the peak during a job).
// BENCH_SIZES=1×,Jahrzehnt chooses the sizes (those of realistic-account.mjs), BENCH_PARTS=search,upload
// the parts, BENCH_VERBOSE=1 names each step as it is reached.
import { spawn, spawnSync } from "node:child_process";
import {
  closeSync,
  existsSync,
  fsyncSync,
  mkdtempSync,
  openSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
  writeSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { benchSizes } from "./realistic-account.mjs";
import { seedScript } from "./window-account.mjs";

const root = resolve(new URL("../..", import.meta.url).pathname);
const host = process.env.BENCH_HOST ?? join(root, "build/native/zantor_test_host_real");
const env = { ...process.env, WEBKIT_DISABLE_DMABUF_RENDERER: "1" };
const chosen = process.env.BENCH_SIZES?.split(",");
const sizes = benchSizes.filter((size) => !chosen || chosen.includes(size.label));
const uploadCount = Number(process.env.BENCH_UPLOADS ?? 100);
const csvRows = 10000;
// BENCH_PARTS=search,upload chooses the measured parts (open, search, scroll, month, upload, jobs;
// import is the CSV import of jobs without the print folder).
const parts = (process.env.BENCH_PARTS ?? "open,search,scroll,month,upload,jobs").split(",");

const prelude = `
const until = async (check, ms = 300000) => { const s = Date.now(); for (;;) { const v = await check(); if (v) return v;
  if (Date.now() - s > ms) throw new Error("Zeitüberschreitung"); await new Promise((ok) => setTimeout(ok, 5)); } };
const mirrored = () => until(() => typeof window.__ZANTOR_BEFORE_CLOSE__ === "function");
const pause = (ms) => new Promise((ok) => setTimeout(ok, ms));
const frame = () => new Promise((ok) => requestAnimationFrame(() => ok(performance.now())));
const userId = "local-bench-1";
// Each frame over 100 ms of [from, to] gaps, with the page's own measures of 10 ms or more that overlap it.
const longFrameMarks = (gaps) => gaps.filter(([from, to]) => to - from > 100).map(([from, to]) => {
  const inside = performance.getEntriesByType("measure").filter((e) => e.duration >= 10 && e.startTime < to && e.startTime + e.duration > from);
  return (to - from).toFixed(0) + " ms" + (inside.length ? " [" + inside.map((e) => e.name + " " + e.duration.toFixed(0)).join(", ") + "]" : "");
});
`;

// The shared realistic account, with March as the active month (the statement CSV is March's).
const seed = (size) => seedScript(size.perMonth, 'account.activePeriodId = "2026-03";', size.years);

// The seeded document is one stored entry; the app stores it in parts at its first write (a month
// picked forth and back, each stored), as every account it has written is kept, so no measured
// step pays for that split and its save.
const settle = `${prelude}
await mirrored();
await until(() => location.pathname === "/" && document.querySelector("main"));
history.pushState({}, "", "/kontoauszuege");
dispatchEvent(new PopStateEvent("popstate"));
const shown = () => document.querySelector("[data-workspace-period]")?.getAttribute("data-workspace-period");
await until(() => document.querySelector("[data-bank-row]") && shown());
for (const label of ["Nächster Monat", "Vorheriger Monat"]) {
  const before = shown();
  const button = await until(() => [...document.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === label && !b.disabled), 60000);
  button.scrollIntoView({ block: "center" });
  const r = button.getBoundingClientRect();
  webkit.messageHandlers.testHost.postMessage(JSON.stringify({ click: [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)] }));
  await until(() => shown() !== before, 60000);
  await pause(2000);
}
if ((await window.__ZANTOR_BEFORE_CLOSE__()) !== true) throw new Error("nicht gespeichert");
return shown();`;

// A one-page PDF with a line of text, as a scanner's text layer or an online shop's receipt has.
function onePagePdf(n) {
  const text = `Rechnung Nr. R-${1000 + n} Bürobedarf Weber KG Summe 11,90 EUR inkl. 19% MwSt 1,90 EUR`.replace(
    /[()\\]/g,
    "",
  );
  const stream = `BT /F1 11 Tf 40 780 Td (${Buffer.from(text, "latin1").toString("latin1")}) Tj ET`;
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
    `<< /Length ${Buffer.byteLength(stream, "latin1")} >>\nstream\n${stream}\nendstream`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  ];
  let body = "%PDF-1.4\n";
  const offsets = [];
  objects.forEach((object, index) => {
    offsets.push(Buffer.byteLength(body, "latin1"));
    body += `${index + 1} 0 obj\n${object}\nendobj\n`;
  });
  const xref = Buffer.byteLength(body, "latin1");
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, "0")} 00000 n \n`).join("")}`;
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(body, "latin1");
}

const measure = (pdfs, csv) => `${prelude}
const parts = new Set(${JSON.stringify(parts)});
await mirrored();
await until(() => location.pathname === "/" && document.querySelector("main"));
const read = async (name) => { console.log("BENCH-READ " + name); await pause(300); };
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const go = async (path, ready) => {
  history.pushState({}, "", path);
  dispatchEvent(new PopStateEvent("popstate"));
  await until(() => document.querySelector(ready));
  await pause(3000);
};
// A user clicks what is on screen: only an element not to be hit where it is shown is scrolled to
// first (a link of the sticky sidebar scrolled to the middle would scroll the page under it, and
// the press would wait for that repaint).
const click = (element) => {
  const box = element.getBoundingClientRect();
  const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
  if (!hit || !element.contains(hit)) element.scrollIntoView({ block: "center" });
  const r = element.getBoundingClientRect();
  webkit.messageHandlers.testHost.postMessage(JSON.stringify({ click: [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)] }));
};
// From the click's event (its time stamp is the press) to the frame that shows what \`shown\` finds.
const clickToFrame = async (element, shown) => {
  let pressed = 0;
  const mark = (event) => { pressed = event.timeStamp; };
  window.addEventListener("click", mark, { capture: true, once: true });
  click(element);
  await until(() => pressed > 0 && shown(), 60000);
  return (await frame()) - pressed;
};
const out = {};
await go("/kontoauszuege", "[data-bank-row]");
await pause(5000);
await read("start");

// Opening each list view from its navigation entry.
if (parts.has("open")) {
out.open = {};
for (const [name, path, row] of [["Belege", "/belege", "[data-receipt-row]"], ["Kontoauszüge", "/kontoauszuege", "[data-bank-row]"], ["Umsätze", "/umsaetze", "[data-sales-row]"],
  ["Rechnungen", "/quorvel/rechnungen", "[data-invoice-row]"], ["Kunden", "/quorvel/kunden", "[data-customer-row]"], ["Zahlungen", "/quorvel/zahlungen", "[data-reminder-row]"]]) {
  const times = [], changed = [], rows = [], marks = [];
  for (let round = 0; round < 3; round += 1) {
    await go(path.startsWith("/quorvel") ? "/quorvel" : "/ustva", path.startsWith("/quorvel") ? "[data-quorvel-header]" : "[data-workspace-loaded='true']");
    const link = [...document.querySelectorAll("a")].find((a) => a.textContent.trim() === name);
    if (!link) throw new Error("Navigation fehlt: " + name);
    // Where the time goes: the page's first change of the DOM after the click, the change that
    // puts the rows in (the script's part ends there), and the page's own marks and measures.
    let firstChange = 0, rowsIn = 0;
    const observer = new MutationObserver(() => {
      const now = performance.now();
      firstChange ||= now;
      if (!rowsIn && location.pathname === path && document.querySelector(row)) rowsIn = now;
    });
    observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
    const from = performance.now();
    const total = await clickToFrame(link, () => location.pathname === path && document.querySelector(row));
    observer.disconnect();
    const pressed = performance.now() - total;
    times.push(total);
    changed.push(firstChange - pressed);
    rows.push(rowsIn - pressed);
    marks.push(performance.getEntries().filter((e) => (e.entryType === "mark" || e.entryType === "measure") && e.startTime >= from)
      .map((e) => e.name + " " + (e.startTime - pressed).toFixed(0) + (e.duration ? "+" + e.duration.toFixed(0) : "")).join(", "));
  }
  const middle = times.indexOf(median(times));
  out.open[name] = median(times);
  out.openParts ??= {};
  out.openParts[name] = { changed: changed[middle], rows: rows[middle], marks: marks[middle] };
}
await read("open");
}

// Typing into the bank view's search field: per key the time from the input event's first
// listener to its last (the view's rendering, as React runs it in the event), and key to frame.
const keys = "Reinigung ER";
if (parts.has("search")) {
await go("/kontoauszuege", "[data-bank-row]");
const search = document.querySelector('input[aria-label="Transaktionen suchen"]');
if (!search) throw new Error("Suchfeld fehlt");
search.scrollIntoView({ block: "center" });
await pause(1000);
// The first click into the field, to the keys: printed apart from the keys' figures.
await read("focus:start");
click(search);
await until(() => document.activeElement === search, 10000);
await pause(4000);
await read("focus:end");
const keyFrames = [], keyScripts = [];
let inputAt = 0;
window.addEventListener("input", () => { inputAt = performance.now(); }, { capture: true });
window.addEventListener("input", () => keyScripts.push(performance.now() - inputAt));
search.addEventListener("input", (event) => { const t = event.timeStamp; requestAnimationFrame(() => keyFrames.push(performance.now() - t)); });
await read("search:start");
for (const [n, key] of [...keys].entries()) {
  const before = search.value;
  webkit.messageHandlers.testHost.postMessage(JSON.stringify({ keys: key }));
  await until(() => search.value !== before, 10000);
  await pause(250);
  await read("key:" + n);
}
await pause(500);
await read("search:end");
out.search = { keys: keys.length, frame: median(keyFrames), worst: Math.max(...keyFrames), script: median(keyScripts), scriptWorst: Math.max(...keyScripts), value: search.value, rows: document.querySelectorAll("[data-bank-row]").length };
const nativeSet = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
nativeSet.call(search, "");
search.dispatchEvent(new Event("input", { bubbles: true }));
await until(() => document.querySelectorAll("[data-bank-row]").length > 0);
}

// Scrolling the bank list of the month as a reader does, two screens a second for 20 seconds (or
// to its end), then to its end at once.
if (parts.has("scroll")) {
await go("/kontoauszuege", "[data-bank-row]");
await pause(1500);
window.scrollTo(0, 0);
await pause(500);
{
  const gaps = [];
  let last = await frame();
  const began = performance.now();
  while (scrollY + innerHeight < document.documentElement.scrollHeight - 2 && performance.now() - began < 20000) {
    window.scrollBy(0, (2 * innerHeight * (performance.now() - last)) / 1000 || 1);
    const now = await frame();
    gaps.push(now - last);
    last = now;
  }
  window.scrollTo(0, document.documentElement.scrollHeight);
  await pause(1000);
  out.scroll = { frames: gaps.length, long: gaps.filter((g) => g > 25).length, worst: Math.max(...gaps), nodes: document.getElementsByTagName("*").length, rows: document.querySelectorAll("[data-bank-row]").length,
    total: Number(document.querySelector('[data-row-window-spacer]:last-of-type')?.getAttribute("data-row-window-spacer") ?? 0) + document.querySelectorAll("[data-bank-row]").length + Number(document.querySelector('[data-row-window-spacer]')?.getAttribute("data-row-window-spacer") ?? 0) };
}
window.scrollTo(0, 0);
// Reference: the same scroll with every row of the month in the page (as printing builds them,
// and as the list was once it had been scrolled to its end), nothing added or taken away.
{
  dispatchEvent(new Event("beforeprint"));
  await until(() => document.querySelectorAll("[data-bank-row]").length >= out.scroll.total, 60000);
  await pause(1500);
  window.scrollTo(0, 0);
  await pause(500);
  const gaps = [];
  let last = await frame();
  const began = performance.now();
  while (scrollY + innerHeight < document.documentElement.scrollHeight - 2 && performance.now() - began < 20000) {
    window.scrollBy(0, (2 * innerHeight * (performance.now() - last)) / 1000 || 1);
    const now = await frame();
    gaps.push(now - last);
    last = now;
  }
  out.scrollAll = { frames: gaps.length, long: gaps.filter((g) => g > 25).length, nodes: document.getElementsByTagName("*").length };
  dispatchEvent(new Event("afterprint"));
  window.scrollTo(0, 0);
  await pause(1500);
}
await read("scroll");
}

// The month picker's button, forth and back.
if (parts.has("month")) {
await go("/kontoauszuege", "[data-bank-row]");
const monthTimes = [];
for (let round = 0; round < 6; round += 1) {
  const label = round % 2 ? "Vorheriger Monat" : "Nächster Monat";
  const button = await until(() => [...document.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === label && !b.disabled), 60000);
  const first = document.querySelector("[data-bank-row]")?.getAttribute("data-bank-row");
  monthTimes.push(await clickToFrame(button, () => { const now = document.querySelector("[data-bank-row]")?.getAttribute("data-bank-row"); return now && now !== first; }));
  await pause(1500);
}
out.month = { median: median(monthTimes), worst: Math.max(...monthTimes) };
// The same in the UStVA view, to the frame with the new month's figures.
await go("/ustva", '[data-workspace-view="ustva"]');
const ustvaTimes = [];
for (let round = 0; round < 6; round += 1) {
  const label = round % 2 ? "Vorheriger Monat" : "Nächster Monat";
  const button = await until(() => [...document.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === label && !b.disabled), 60000);
  const before = document.querySelector('[data-workspace-view="ustva"]')?.innerText;
  ustvaTimes.push(await clickToFrame(button, () => { const now = document.querySelector('[data-workspace-view="ustva"]')?.innerText; return now && now !== before; }));
  await pause(1500);
}
out.ustvaMonth = { median: median(ustvaTimes), worst: Math.max(...ustvaTimes) };
await read("month");
}

// 100 one-page PDFs through the receipts view's upload input.
if (parts.has("upload")) {
await go("/belege", "[data-receipt-row]");
const input = document.querySelector("input[data-receipt-upload]");
if (!input) throw new Error("Upload-Feld fehlt");
const transfer = new DataTransfer();
const pdfs = ${JSON.stringify(pdfs)};
pdfs.forEach((base64, n) => transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], "Beleg-" + n + ".pdf", { type: "application/pdf" })));
await read("upload:start");
const started = performance.now();
const longFrames = [];
const longGaps = [];
let frames = 0, lastFrame = performance.now(), watching = true;
performance.clearMeasures();
const watch = (now) => { if (!watching) return; frames += 1; if (now - lastFrame > 50) { longFrames.push(now - lastFrame); longGaps.push([lastFrame, now]); } lastFrame = now; requestAnimationFrame(watch); };
requestAnimationFrame(watch);
input.files = transfer.files;
input.dispatchEvent(new Event("change", { bubbles: true }));
await until(() => { const text = document.body.innerText; return !/werden gelesen/.test(text) && /Beleg\\(e\\) [^.]*gespeichert\\.|nicht abgeschlossen|konnte ausgelesen werden;/.test(text); }, 900000);
watching = false;
out.upload = { ms: performance.now() - started, frames, long: longFrames.length, worst: longFrames.length ? Math.max(...longFrames) : 0, over100: longFrames.filter((g) => g > 100).length, marks: longFrameMarks(longGaps), text: (document.body.innerText.match(/[^\\n]*(Beleg\\(e\\) [^\\n]*gespeichert|konnte ausgelesen werden)[^\\n]*/) ?? [""])[0].slice(0, 160) };
await read("upload:end");
// The longest frame in the quiet 5 s after the batch (a collection of the engine's heap falls there).
let quietLast = performance.now(), quietWorst = 0, quiet = true;
const watchQuiet = (now) => { if (!quiet) return; quietWorst = Math.max(quietWorst, now - quietLast); quietLast = now; requestAnimationFrame(watchQuiet); };
requestAnimationFrame(watchQuiet);
await pause(5000);
quiet = false;
out.upload.quietWorst = quietWorst;
await read("after");
}

// Frames while a long job runs: watched from the start to the frame after the job's end.
const watchFrames = () => {
  const gaps = [], spans = [];
  let last = performance.now(), watching = true;
  performance.clearMeasures();
  const tick = (now) => { if (!watching) return; gaps.push(now - last); spans.push([last, now]); last = now; requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
  return () => { watching = false; return { frames: gaps.length, worst: gaps.length ? Math.max(...gaps) : 0, over100: gaps.filter((g) => g > 100).length, over50: gaps.filter((g) => g > 50).length, marks: longFrameMarks(spans) }; };
};
if (parts.has("jobs") || parts.has("import")) {
  // A bank CSV of ${csvRows} rows through the bank view's statement input, into the month shown.
  await go("/kontoauszuege", "[data-bank-row]");
  const statementInput = document.querySelector("input[data-statement-upload]");
  if (!statementInput) throw new Error("Kontoauszug-Feld fehlt");
  const csvTransfer = new DataTransfer();
  csvTransfer.items.add(new File([${JSON.stringify(csv)}], "Umsaetze-Maerz.csv", { type: "text/csv" }));
  await read("import:start");
  const importStarted = performance.now();
  const stopImport = watchFrames();
  statementInput.files = csvTransfer.files;
  statementInput.dispatchEvent(new Event("change", { bubbles: true }));
  await until(() => document.querySelector('[data-statement-job-card="done"], [data-statement-job-card="failed"]'), 900000);
  await frame();
  out.csvImport = { ms: performance.now() - importStarted, ...stopImport(), card: document.querySelector("[data-statement-job-card]")?.innerText.replace(/\\s+/g, " ").slice(0, 160) };
  await read("import:end");
}
if (parts.has("jobs")) {
  await pause(3000);
  // The print folder of that month: its statement table pages, the check list and the receipts.
  await go("/export", '[data-workspace-view="export"], main');
  const folderButton = await until(() => [...document.querySelectorAll("button")].find((b) => b.textContent.includes("Druckmappe PDF")), 60000);
  await read("folder:start");
  const folderStarted = performance.now();
  const stopFolder = watchFrames();
  click(folderButton);
  // The status line only: the whole page's innerText (the reconciliation table of every booking)
  // costs 100-500 ms a call, which the poll would add to each of the build's pauses.
  await until(() => /PDF-Druckmappe (gespeichert|wurde erstellt|konnte nicht)|Keine hochgeladenen Kontoauszugsseiten/.test(document.querySelector("[data-export-status]")?.textContent ?? ""), 900000);
  await frame();
  out.folder = { ms: performance.now() - folderStarted, ...stopFolder(), text: (document.body.innerText.match(/[^\\n]*(PDF-Druckmappe|Kontoauszugsseiten)[^\\n]*/) ?? [""])[0].slice(0, 160) };
  await read("folder:end");
}
if (parts.has("search")) {
// Reference for the search keys: the same keys into a plain field without the application.
document.querySelectorAll('link[rel="stylesheet"], style').forEach((sheet) => sheet.remove());
document.body.innerHTML = '<label>Suche <input id="plain"></label>';
const plain = document.getElementById("plain");
await pause(1500);
click(plain);
await until(() => document.activeElement === plain, 10000);
await pause(2000);
await read("plain:start");
for (const key of keys) {
  const before = plain.value;
  webkit.messageHandlers.testHost.postMessage(JSON.stringify({ keys: key }));
  await until(() => plain.value !== before, 10000);
  await pause(250);
}
await pause(500);
await read("plain:end");
}
// The engine's own cost of a click that shows a row: a plain button adding a row to a plain table.
if (parts.has("open")) {
document.querySelectorAll('link[rel="stylesheet"], style').forEach((sheet) => sheet.remove());
document.body.innerHTML = '<button id="plain-button">Neu</button><table id="plain-table"></table>';
const button = document.getElementById("plain-button"), table = document.getElementById("plain-table");
button.addEventListener("click", () => { const row = table.insertRow(); for (let c = 0; c < 7; c += 1) row.insertCell().textContent = "Zeile " + table.rows.length; });
await pause(1500);
const times = [];
for (let round = 0; round < 3; round += 1) {
  const rows = table.rows.length;
  times.push(await clickToFrame(button, () => table.rows.length > rows));
  await pause(500);
}
out.plainOpen = median(times);
}
return out;`;

function threadNs(pid) {
  try {
    return Number(readFileSync(`/proc/${pid}/task/${pid}/schedstat`, "utf8").split(" ")[0]);
  } catch {
    return NaN;
  }
}
/** Minor page faults of a process's main thread: fresh memory it touched (new paint buffers). */
function threadFaults(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/task/${pid}/stat`, "utf8");
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[7]);
  } catch {
    return NaN;
  }
}
function children(pid) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      if (Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === pid) found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}
function residentMb(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/);
    return m ? Number(m[1]) / 1024 : 0;
  } catch {
    return 0;
  }
}
/** Anonymous memory of a process (its heaps; no mapped files), from smaps_rollup. */
function anonymousMb(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/Anonymous:\s+(\d+)/);
    return m ? Number(m[1]) / 1024 : 0;
  } catch {
    return 0;
  }
}
function isWebProcess(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("WebKitWebProcess");
  } catch {
    return false;
  }
}
function counters(hostPid) {
  const kids = children(hostPid);
  const web = kids.filter(isWebProcess);
  return {
    main: web.reduce((sum, pid) => sum + threadNs(pid), 0) / 1e6,
    faults: web.reduce((sum, pid) => sum + threadFaults(pid), 0),
    host: threadNs(hostPid) / 1e6,
    rss: [hostPid, ...kids].reduce((sum, pid) => sum + residentMb(pid), 0),
    webRss: web.reduce((sum, pid) => sum + residentMb(pid), 0),
  };
}

function run(home, script, onLine) {
  const file = join(home, "script.js");
  writeFileSync(file, script);
  return new Promise((done) => {
    const child = spawn(host, ["--script", file, "--timeout-ms", "1800000", "--console"], {
      env: { ...env, HOME: home },
    });
    let out = "";
    const lines = (d) => {
      for (const line of String(d).split("\n")) onLine?.(line, child);
    };
    child.stdout.on("data", (d) => {
      out += d;
      lines(d);
    });
    child.stderr.on("data", lines);
    child.on("exit", () => {
      const m = out.match(/^RESULT (.*)$/m);
      const error = out.match(/^ERROR (.*)$/m);
      done({ result: m ? JSON.parse(m[1]) : null, error: error?.[1] });
    });
  });
}

/** A bank CSV of March with csvRows bookings of suppliers and customers. */
function statementCsv() {
  const lines = ["Buchungstag;Auftraggeber/Empfänger;Verwendungszweck;Betrag"];
  const partners = ["Großhandel Nord eG", "Stadtwerke Süd", "Kunde Weiß KG", "Druckerei Öhler", "Tankstelle Ost"];
  for (let n = 0; n < csvRows; n += 1) {
    const day = String(1 + (n % 28)).padStart(2, "0");
    const cents = 500 + ((n * 7919) % 250000);
    const amount = `${n % 3 === 0 ? "" : "-"}${Math.floor(cents / 100)},${String(cents % 100).padStart(2, "0")}`;
    lines.push(`${day}.03.2026;${partners[n % partners.length]};Rechnung CSV-${n} Lieferung ${n % 97};${amount}`);
  }
  return `${lines.join("\n")}\n`;
}

/** Writing, syncing and reading the text of each PDF with pdftotext: the floor of an upload. */
function uploadFloor(home, pdfs) {
  const start = performance.now();
  pdfs.forEach((bytes, n) => {
    const path = join(home, `floor-${n}.pdf`);
    const fd = openSync(path, "w");
    writeSync(fd, bytes);
    fsyncSync(fd);
    closeSync(fd);
    spawnSync("pdftotext", ["-layout", path, "-"]);
  });
  return performance.now() - start;
}

async function at(size, pdfs) {
  const home = mkdtempSync(join(tmpdir(), "zantor-bench-views-"));
  try {
    const seeded = await run(home, seed(size));
    if (!seeded.result) throw new Error(`Anlegen fehlgeschlagen: ${seeded.error ?? ""}`);
    const settled = await run(
      home,
      settle,
      (line) => process.env.BENCH_VERBOSE === "2" && line.trim() && console.error(line),
    );
    if (settled.result !== "2026-03")
      throw new Error(`Speichern in Teilen fehlgeschlagen: ${settled.error ?? settled.result}`);
    const reads = {};
    // The highest resident memory between a job's "start" and "end" reads, sampled every 200 ms.
    const peaks = {};
    let sampler = null;
    const measured = await run(
      home,
      measure(
        pdfs.map((bytes) => bytes.toString("base64")),
        statementCsv(),
      ),
      (line, child) => {
        if (process.env.BENCH_VERBOSE === "2" && line.trim()) console.error(line);
        const m = line.match(/BENCH-READ (\S+)/);
        if (m && !reads[m[1]]) {
          reads[m[1]] = counters(child.pid);
          // Read at the named points only: walking the web process's mappings costs more than the sampler may.
          reads[m[1]].webAnon = children(child.pid)
            .filter(isWebProcess)
            .reduce((sum, pid) => sum + anonymousMb(pid), 0);
          if (process.env.BENCH_VERBOSE) console.error(`${size.label}: ${m[1]}`);
          const [job, edge] = m[1].split(":");
          if (edge === "start") {
            clearInterval(sampler);
            peaks[job] = reads[m[1]].rss;
            sampler = setInterval(() => {
              peaks[job] = Math.max(peaks[job], counters(child.pid).rss);
            }, 200);
          } else if (edge === "end") clearInterval(sampler);
        }
      },
    );
    clearInterval(sampler);
    if (!measured.result) throw new Error(`Messung fehlgeschlagen: ${measured.error ?? ""}`);
    const figures = measured.result;
    if (figures.search) {
      figures.searchMain = (reads["search:end"].main - reads["search:start"].main) / figures.search.keys;
      figures.focusMain = reads["focus:end"].main - reads["focus:start"].main;
      figures.keyMains = Array.from(
        { length: figures.search.keys },
        (_, n) => reads[`key:${n}`].main - reads[n ? `key:${n - 1}` : "search:start"].main,
      );
      figures.keyFaults = Array.from(
        { length: figures.search.keys },
        (_, n) => reads[`key:${n}`].faults - reads[n ? `key:${n - 1}` : "search:start"].faults,
      );
      figures.plainMain = (reads["plain:end"].main - reads["plain:start"].main) / figures.search.keys;
    }
    if (figures.folder) figures.folder.main = reads["folder:end"].main - reads["folder:start"].main;
    if (figures.csvImport) {
      figures.csvImport.main = reads["import:end"].main - reads["import:start"].main;
      figures.csvImport.host = reads["import:end"].host - reads["import:start"].host;
    }
    figures.peaks = peaks;
    figures.rss = Object.fromEntries(Object.entries(reads).map(([name, value]) => [name, value.rss]));
    figures.webRss = Object.fromEntries(Object.entries(reads).map(([name, value]) => [name, value.webRss]));
    figures.webAnon = Object.fromEntries(Object.entries(reads).map(([name, value]) => [name, value.webAnon]));
    if (figures.upload) figures.floor = uploadFloor(home, pdfs);
    return figures;
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

if (!existsSync(host)) {
  console.log("views-window: build/native/zantor_test_host_real fehlt (make native)");
  process.exit(0);
}
const pdfs = Array.from({ length: uploadCount }, (_, n) => onePagePdf(n));
const results = [];
for (const size of sizes) {
  try {
    results.push({ size, ...(await at(size, pdfs)) });
  } catch (error) {
    console.log(`views-window ${size.label}: nicht gemessen (${error.message})`);
  }
}
if (results.length === 0) process.exit(0);
const ms = (v) => `${Number(v).toFixed(1)} ms`;
const mb = (v) => `${Number(v).toFixed(0)} MB`;
const row = (label, goal, pick, memory) => {
  const values = results.map((r) => `${r.size.label}: ${pick(r)}${memory ? ` (Speicher ${mb(memory(r))})` : ""}`);
  console.log(`${label}: ${values.join(", ")}; ${goal}`);
};
const ratio = (pick) => {
  if (results.length < 2) return "";
  const first = pick(results[0]);
  return `Verhältnis zur kleinsten Größe ${results
    .slice(1)
    .map((r) => (pick(r) / first).toFixed(2))
    .join(" / ")}`;
};
// The frames over 100 ms with the page's measures inside them.
const marksOf = (job) => (job.marks?.length ? `; Frames über 100 ms: ${job.marks.join("; ")}` : "");
const has = (part) => results.every((r) => r[part] !== undefined);
const peak = (r, job) => (r.peaks[job] === undefined ? "" : `, Spitze ${mb(r.peaks[job])}`);
if (has("open"))
  for (const name of ["Belege", "Kontoauszüge", "Umsätze", "Rechnungen", "Kunden", "Zahlungen"]) {
    row(
      `Ansicht ${name} bis erste Zeilen (Klick bis Frame)`,
      `Ziel < 100 ms; ${ratio((r) => r.open[name])}`,
      (r) =>
        `${ms(r.open[name])} (einfache Schaltfläche ${ms(r.plainOpen)}; erste Änderung im DOM ${ms(r.openParts[name].changed)}, Zeilen im DOM ${ms(r.openParts[name].rows)}${r.openParts[name].marks ? `; Marken ${r.openParts[name].marks}` : ""})`,
      (r) => r.rss.open,
    );
  }
if (has("search"))
  row(
    "Bank-Suche je Taste, Hauptthread des Webprozesses",
    `Ziel < 16 ms; ${ratio((r) => r.searchMain)}`,
    (r) =>
      `${ms(r.searchMain)} (Referenz einfaches Feld ohne Anwendung ${ms(r.plainMain)}; Skript im Tastenereignis ${ms(r.search.script)}, höchstens ${ms(r.search.scriptWorst)}; Taste bis Frame ${ms(r.search.frame)}, höchstens ${ms(r.search.worst)}; ${r.search.rows} Zeilen im DOM)`,
    (r) => r.rss["search:end"],
  );
if (has("search")) {
  row(
    "Bank-Suche je Taste einzeln (Hauptthread, mit der Pause danach)",
    "höchste Taste < 16 ms",
    (r) => r.keyMains.map((v) => v.toFixed(0)).join(" / ") + " ms",
  );
  row(
    "Bank-Suche je Taste einzeln, neu berührte Speicherseiten (4 KiB) des Hauptthreads",
    "frische Malpuffer: ein Bild des ganzen Fensters sind etwa 1.050 Seiten",
    (r) => r.keyFaults.join(" / "),
  );
  row(
    "Erster Klick ins Suchfeld und 4 s danach, Hauptthread des Webprozesses (nicht in den Tasten enthalten)",
    "einmalig",
    (r) => ms(r.focusMain),
  );
}
if (has("scroll"))
  row(
    "Bankliste 20 s gescrollt (2 Bildschirme/s), dann ans Ende",
    `Ziel < 5 % Frames über 25 ms, Knoten durch den Bildschirm begrenzt; ${ratio((r) => r.scroll.nodes)} (Knoten)`,
    (r) =>
      `${r.scroll.long} von ${r.scroll.frames} Frames über 25 ms (${((100 * r.scroll.long) / r.scroll.frames).toFixed(1)} %, längster ${ms(r.scroll.worst)}), am Ende ${r.scroll.nodes} Knoten, ${r.scroll.rows} Zeilen im DOM; Referenz alle ${r.scroll.total} Zeilen im DOM (wie beim Drucken) ${r.scrollAll.long} von ${r.scrollAll.frames} Frames über 25 ms, ${r.scrollAll.nodes} Knoten`,
    (r) => r.rss.scroll,
  );
if (has("month")) {
  row(
    'Monatswechsel mit "Nächster/Vorheriger Monat" bis Frame',
    `Ziel < 100 ms bei 16× und Jahrzehnt; ${ratio((r) => r.month.median)}`,
    (r) => `${ms(r.month.median)} (höchstens ${ms(r.month.worst)})`,
    (r) => r.rss.month,
  );
  row(
    'UStVA: Monatswechsel mit "Nächster/Vorheriger Monat" bis Frame mit den Kennzahlen',
    `Ziel < 100 ms bei 16× und Jahrzehnt; ${ratio((r) => r.ustvaMonth.median)}`,
    (r) => `${ms(r.ustvaMonth.median)} (höchstens ${ms(r.ustvaMonth.worst)})`,
    (r) => r.rss.month,
  );
}
if (has("upload")) {
  row(
    `${uploadCount} einseitige PDFs hochgeladen bis fertig`,
    `Ziel <= 3 x Untergrenze; ${ratio((r) => r.upload.ms)}`,
    (r) =>
      `${ms(r.upload.ms)}, Untergrenze (schreiben + fsync + pdftotext je Datei) ${ms(r.floor)}, Verhältnis ${(r.upload.ms / r.floor).toFixed(1)}, ${r.upload.over100 ?? "?"} Frames über 100 ms, ${r.upload.long} über 50 ms (längster ${ms(r.upload.worst)})${marksOf(r.upload)}`,
    (r) => r.rss["upload:end"],
  );
  row(
    "Speicher aller Fensterprozesse vor dem Upload / Spitze / danach / 5 s später",
    "Ziel: danach innerhalb 10 % des Stands davor, Spitze < +300 MB",
    (r) =>
      `${mb(r.rss["upload:start"])} / ${mb(r.peaks.upload ?? 0)} (+${mb((r.peaks.upload ?? 0) - r.rss["upload:start"])}) / ${mb(r.rss["upload:end"])} / ${mb(r.rss.after)} (davon Webprozess ${mb(r.webRss["upload:start"])} / ${mb(r.webRss.after)}, anonym ${mb(r.webAnon["upload:start"])} / ${mb(r.webAnon.after)}), längster Frame in den 5 s ${ms(r.upload.quietWorst ?? 0)}`,
  );
}
if (has("csvImport")) {
  row(
    `Bank-CSV mit ${csvRows.toLocaleString("de-DE")} Zeilen importiert bis fertig, Frames währenddessen`,
    `Ziel: kein Frame über 100 ms; ${ratio((r) => r.csvImport.worst)} (längster Frame)`,
    (r) =>
      `${ms(r.csvImport.ms)} (Hauptthread-CPU Webprozess ${ms(r.csvImport.main)}, Fenster ${ms(r.csvImport.host)}), längster Frame ${ms(r.csvImport.worst)}, ${r.csvImport.over100} über 100 ms, ${r.csvImport.over50} über 50 ms von ${r.csvImport.frames}${peak(r, "import")} („${r.csvImport.card}“)${marksOf(r.csvImport)}`,
    (r) => r.rss["import:end"],
  );
}
if (has("folder")) {
  row(
    "Druckmappe des Monats mit dem CSV-Import bis fertig, Frames währenddessen",
    `Ziel: kein Frame über 100 ms; ${ratio((r) => r.folder.worst)} (längster Frame)`,
    (r) =>
      `${ms(r.folder.ms)} (Hauptthread-CPU ${ms(r.folder.main)}), längster Frame ${ms(r.folder.worst)}, ${r.folder.over100} über 100 ms, ${r.folder.over50} über 50 ms von ${r.folder.frames}${peak(r, "folder")} („${r.folder.text}“)${marksOf(r.folder)}`,
    (r) => r.rss["folder:end"],
  );
}
