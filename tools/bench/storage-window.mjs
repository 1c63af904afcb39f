// Window benchmark of the account's storage (figures printed, not asserted), in the real window
// with the shipped handlers and the shared realistic account (tools/bench/realistic-account.mjs)
// at 1x, 4x, 16x and the decade (BENCH_SIZES=1×,4× chooses). Each step is a real click, timed
// from the click's event to the data document's journal record on disk (the journal file grown by
// a record naming the key), with the longest frame meanwhile and the bytes of that record beside
// the account's size:
//  - an existing sale in the middle of March edited ("Änderungen speichern") and another deleted;
//  - a bank booking in the middle of March set private (its status changed), and an open receipt
//    matched to another from the booking's receipt picker;
//  - the header's "Nächster Monat", also to the frame with the new month's rows;
//  - beside them, on a plain page laid over the app in the same window, a click that stores
//    nothing (to its frame) and one that stores one short entry (to its journal record), and
//    the same two clicks in an account without records, measured before each size.
// Then the CPU of all window processes over 10 s after 10 s without input, and the start with a
// journal just short of its compaction (month picks left by a killed window) beside the same
// start without one. The month switch on the views, the 100-PDF upload beside its floor and the
// 10,000-row CSV import with their longest frames are in views-window.mjs.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { benchSizes } from "./realistic-account.mjs";
import { seedScript, userId } from "./window-account.mjs";

const root = resolve(new URL("../..", import.meta.url).pathname);
const host = process.env.BENCH_HOST ?? join(root, "build/native/zantor_test_host_real");
const env = { ...process.env, WEBKIT_DISABLE_DMABUF_RENDERER: "1" };
const chosen = process.env.BENCH_SIZES?.split(",");
const sizes = benchSizes.filter((size) => !chosen || chosen.includes(size.label));
const dataKey = `melkar-local-account-data-v1:${userId}`;
const plainKey = "zantor-bench-plain";

const prelude = `
const until = async (check, ms = 300000) => { const s = Date.now(); for (;;) { const v = await check(); if (v) return v;
  if (Date.now() - s > ms) throw new Error("Zeitüberschreitung"); await new Promise((ok) => setTimeout(ok, 5)); } };
const mirrored = () => until(() => typeof window.__ZANTOR_BEFORE_CLOSE__ === "function");
const pause = (ms) => new Promise((ok) => setTimeout(ok, ms));
const frame = () => new Promise((ok) => requestAnimationFrame(() => ok(performance.now())));
const dataKey = ${JSON.stringify(dataKey)};
`;

// The clicks' helpers, shared by the account's run and the empty account's.
const clicks = `
const post = (message) => webkit.messageHandlers.testHost.postMessage(JSON.stringify(message));
const go = async (path, row) => {
  history.pushState({}, "", path);
  dispatchEvent(new PopStateEvent("popstate"));
  await until(() => document.querySelector('[data-workspace-loaded="true"]') && document.querySelector(row));
  await pause(3000);
};
const centre = async (element) => {
  element.scrollIntoView({ block: "center" });
  await frame();
  await frame();
  const r = element.getBoundingClientRect();
  return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];
};
const buttonOf = (name, within = document) => {
  const button = [...within.querySelectorAll("button")].find((b) => (b.textContent.trim() === name || b.getAttribute("aria-label")?.endsWith(name)) && !b.disabled);
  if (!button) throw new Error("Schaltfläche fehlt: " + name);
  return button;
};
const middle = (selector) => { const rows = document.querySelectorAll(selector); return rows[Math.floor(rows.length / 2)]; };
const frames = {};
// The page's own marks of the steps from just before the click to 2 s after ("zantor:<step>"): for each, when it
// first began after the click, and for measured steps their time summed and their count.
const pageSteps = (pressed) => {
  const steps = new Map();
  for (const entry of performance.getEntries()) {
    if (!entry.name.startsWith("zantor:") || entry.startTime < pressed - 200 || entry.startTime > pressed + 2000) continue;
    const step = steps.get(entry.name) ?? { at: entry.startTime - pressed, ms: 0, count: 0 };
    step.at = Math.min(step.at, entry.startTime - pressed);
    step.ms += entry.duration;
    step.count += 1;
    steps.set(entry.name, step);
  }
  return [...steps].sort((a, b) => a[1].at - b[1].at).map(([name, s]) =>
    name.slice(7) + " ab " + s.at.toFixed(0) + (s.ms > 0 ? " " + s.ms.toFixed(1) + " ms" : "") + (s.count > 1 ? " ×" + s.count : "")).join(", ");
};
// A real click, armed for the bench (which then watches the journal for the key); the longest
// frame over the next 5 s is noted, the click's time (epoch ms) printed.
const step = async (element, name, key = dataKey, shown = () => true) => {
  const at = await centre(element);
  const seen = new Promise((ok) => addEventListener("click", (event) => ok(event.timeStamp), { capture: true, once: true }));
  // When the press and the click were handed to the page, beside the click's own time.
  const handed = {};
  for (const type of ["pointerdown", "pointerup", "click"])
    addEventListener(type, (event) => (handed[type] = [event.timeStamp, performance.now()]), { capture: true, once: true });
  console.log("BENCH-ARM " + name + " " + key);
  await pause(300);
  let watching = true, last = performance.now(), worst = 0;
  const watch = (now) => { worst = Math.max(worst, now - last); last = now; if (watching) requestAnimationFrame(watch); };
  requestAnimationFrame(watch);
  post({ click: at });
  const pressed = await seen;
  console.log("BENCH-CLICK " + name + " " + (performance.timeOrigin + pressed));
  await until(shown, 120000);
  const shownAt = (await frame()) - pressed;
  await pause(5000);
  watching = false;
  const events = Object.entries(handed).map(([type, [at, run]]) => type + " " + (at - pressed).toFixed(0) + "/" + (run - pressed).toFixed(0)).join(", ");
  frames[name] = { longest: worst, shown: shownAt, steps: "Ereignis (Zeit/gereicht) " + events + "; " + pageSteps(pressed) };
  await pause(5000);
};
const setField = (label, value) => {
  const field = [...document.querySelectorAll("label")].find((l) => l.textContent.trim() === label && l.control)?.control;
  if (!field) throw new Error("Feld fehlt: " + label);
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, value);
  field.dispatchEvent(new Event("input", { bubbles: true }));
};

`;

// The reference clicks of the same run, on a plain page laid over the app: one that stores
// nothing (click to frame) and one that stores one short entry (click to its journal record).
const plainSteps = `
document.querySelectorAll('link[rel="stylesheet"], style').forEach((sheet) => sheet.remove());
document.body.innerHTML = '<button id="still">Zählen</button><p id="still-count">0</p><button id="plain">Speichern</button><p id="plain-count">0</p>';
const still = document.getElementById("still"), stillCount = document.getElementById("still-count");
still.addEventListener("click", () => { stillCount.textContent = String(Number(stillCount.textContent) + 1); });
const plain = document.getElementById("plain"), count = document.getElementById("plain-count");
plain.addEventListener("click", () => { count.textContent = String(Number(count.textContent) + 1); localStorage.setItem(${JSON.stringify(plainKey)}, count.textContent); });
await pause(1500);
await step(still, "still", "zantor-bench-nothing-stored", () => stillCount.textContent !== "0");
await step(plain, "plain", ${JSON.stringify(plainKey)}, () => count.textContent !== "0");
`;

const steps = `${prelude}
await mirrored();
await until(() => location.pathname === "/" && document.querySelector("main"));
${clicks}
await go("/umsaetze", "[data-sales-row]");
const edited = middle("[data-sales-row]");
post({ click: await centre(buttonOf("bearbeiten", edited)) });
await until(() => [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Änderungen speichern"), 60000);
await pause(1000);
setField("Beschreibung", "Kassensturz – geprüft ✓ 1.234,50 €");
await pause(1000);
await step(buttonOf("Änderungen speichern"), "edit");
const deleted = middle("[data-sales-row]");
const deletedId = deleted.getAttribute("data-sales-row");
await step(buttonOf("löschen", deleted), "delete", dataKey, () => !document.querySelector('[data-sales-row="' + deletedId + '"]'));

await go("/kontoauszuege", "[data-bank-row]");
const booking = middle("[data-bank-row]");
await step(buttonOf("privat ausblenden", booking), "status");

// A receipt matched to a booking in the middle of the month that still needs one, from its picker.
const needing = [...document.querySelectorAll("[data-bank-row]")].filter((row) => row.querySelector('[data-receipt-picker-root="true"] button[aria-label*=" – "]'));
const open = needing[Math.floor(needing.length / 2)];
if (open) {
  post({ click: await centre(open.querySelector('[data-receipt-picker-root="true"] button[aria-label*=" – "]')) });
  const candidate = await until(() => document.querySelector("[data-picker-candidate]"), 60000);
  await pause(1000);
  await step(candidate, "match");
}

const first = document.querySelector("[data-bank-row]")?.getAttribute("data-bank-row");
await step(buttonOf("Nächster Monat"), "month", dataKey, () => { const now = document.querySelector("[data-bank-row]")?.getAttribute("data-bank-row"); return now && now !== first; });

${plainSteps}
console.log("BENCH-IDLE");
await pause(22000);
if ((await window.__ZANTOR_BEFORE_CLOSE__()) !== true) throw new Error("nicht gespeichert");
return frames;`;

// The same reference clicks in an account without records (the start page of a fresh data
// folder), after two saves that leave a snapshot to journal against.
const emptySteps = `${prelude}
await mirrored();
for (const value of ["1", "2"]) {
  localStorage.setItem("zantor-bench-warm", value);
  if ((await window.__ZANTOR_BEFORE_CLOSE__()) !== true) throw new Error("nicht gespeichert");
}
${clicks}
${plainSteps}
if ((await window.__ZANTOR_BEFORE_CLOSE__()) !== true) throw new Error("nicht gespeichert");
return frames;`;

// Month picks (head-only writes of the data document), each saved; then the bench kills the
// window, so the journal keeps its records.
const journalBurst = (count) => `${prelude}
await mirrored();
const head = JSON.parse(localStorage.getItem(dataKey));
for (let i = 0; i < ${count}; i += 1) {
  head.activePeriodId = "2026-" + String(1 + (i % 12)).padStart(2, "0");
  localStorage.setItem(dataKey, JSON.stringify(head));
  if ((await window.__ZANTOR_BEFORE_CLOSE__()) !== true) throw new Error("nicht gespeichert");
}
console.log("BENCH-KILL");
await new Promise(() => {});`;

// The first save of the seeded document (a month picked and picked back) stores it in parts.
const split = `${prelude}
await mirrored();
await until(() => location.pathname === "/" && document.querySelector("main"));
history.pushState({}, "", "/ustva");
dispatchEvent(new PopStateEvent("popstate"));
await until(() => document.querySelector('[data-workspace-loaded="true"]'));
for (const label of ["Nächster Monat", "Vorheriger Monat"]) {
  (await until(() => [...document.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === label && !b.disabled))).click();
  await pause(3000);
}
if ((await window.__ZANTOR_BEFORE_CLOSE__()) !== true) throw new Error("nicht gespeichert");
return localStorage.getItem(dataKey).includes('"storedParts"');`;

// A start to the data in the page, then a clean close.
const startOnly = `${prelude}
await mirrored();
const entry = performance.getEntriesByName("zantor-storage-ready")[0];
const ready = entry ? performance.timeOrigin + entry.startTime : performance.timeOrigin + performance.now();
await pause(1000);
if ((await window.__ZANTOR_BEFORE_CLOSE__()) !== true) throw new Error("nicht gespeichert");
return { ready };`;

function run(home, script, onLine) {
  const file = join(home, "script.js");
  writeFileSync(file, script);
  const started = performance.timeOrigin + performance.now();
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
    // WebKit writes the page's console to either stream.
    child.stderr.on("data", lines);
    child.on("exit", () => {
      const m = out.match(/^RESULT (.*)$/m);
      const error = out.match(/^ERROR (.*)$/m);
      done({ started, result: m ? JSON.parse(m[1]) : null, error: error?.[1] });
    });
  });
}

// CPU ticks (1/100 s) of a process and all its descendants.
function treeTicks(pid) {
  const children = new Map();
  const ticks = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const parent = Number(fields[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
      ticks.set(Number(entry), Number(fields[11]) + Number(fields[12]));
    } catch {
      // gone meanwhile
    }
  }
  let total = 0;
  const walk = (p) => {
    total += ticks.get(p) ?? 0;
    for (const child of children.get(p) ?? []) walk(child);
  };
  walk(pid);
  return total;
}

/** Runs the steps; per step the click, the journal record naming its key on disk and its bytes. */
async function stepRun(home, journal, script = steps) {
  const seen = {};
  const idle = {};
  let watch = null;
  const result = await run(home, script, (line, child) => {
    if (process.env.BENCH_VERBOSE && line.trim()) console.error("  |", line.slice(0, 200));
    const arm = line.match(/BENCH-ARM (\w+) (\S+)/);
    if (arm) {
      const [, name, key] = arm;
      const from = existsSync(journal) ? statSync(journal) : { size: 0, ino: 0 };
      seen[name] = {};
      clearInterval(watch);
      watch = setInterval(() => {
        if (!existsSync(journal)) return;
        const now = performance.timeOrigin + performance.now();
        const st = statSync(journal);
        const start = st.ino === from.ino ? from.size : 0;
        if (st.size <= start) return;
        const added = readFileSync(journal).subarray(start).toString("utf8");
        if (!added.includes(key)) return;
        clearInterval(watch);
        seen[name].saved = now;
        seen[name].bytes = Buffer.byteLength(added);
        if (process.env.BENCH_VERBOSE) {
          const keys = [...added.matchAll(/[{,]"((?:melkar|zantor)[^"]*)":"/g)].map((m) => m[1]);
          console.error(`  ${name}: ${keys.length} Einträge geschrieben: ${keys.join(" ").slice(0, 1500)}`);
        }
      }, 1);
    }
    const click = line.match(/BENCH-CLICK (\w+) ([\d.]+)/);
    if (click) seen[click[1]].click = Number(click[2]);
    if (line.includes("BENCH-IDLE") && idle.start === undefined) {
      idle.start = null;
      setTimeout(() => (idle.start = treeTicks(child.pid)), 10000);
      setTimeout(() => (idle.end = treeTicks(child.pid)), 20000);
    }
  });
  clearInterval(watch);
  if (!result.result) throw new Error(`Schritte fehlgeschlagen: ${result.error ?? ""}`);
  for (const [name, figures] of Object.entries(result.result)) Object.assign((seen[name] ??= {}), figures);
  return { seen, idle: idle.end === undefined ? NaN : idle.end - idle.start };
}

async function at(size) {
  const home = mkdtempSync(join(tmpdir(), "zantor-bench-storage-"));
  try {
    const seeded = await run(home, seedScript(size.perMonth, 'account.activePeriodId = "2026-03";', size.years));
    if (!seeded.result) throw new Error(`Anlegen fehlgeschlagen: ${seeded.error ?? ""}`);
    const folder = join(home, ".local/share/ZANTOR");
    const journal = join(folder, "desktop-storage-v1.json.journal");
    // The first start stores the document in parts; the measured run opens that.
    const parted = await run(home, split);
    if (!parted.result) throw new Error(`Aufteilen fehlgeschlagen: ${parted.error ?? ""}`);
    const { seen, idle } = await stepRun(home, journal);
    const snapshotBytes = statSync(join(folder, "desktop-storage-v1.json")).size;
    const records = () =>
      existsSync(journal) ? readFileSync(journal, "utf8").split("\n").slice(1).filter(Boolean).length : 0;
    const burst = Number(process.env.BENCH_JOURNAL_RECORDS ?? 499);
    await run(home, journalBurst(burst), (line, child) => {
      if (line.includes("BENCH-KILL")) child.kill("SIGKILL");
    });
    const journalRecords = records();
    const withJournal = await run(home, startOnly);
    const without = await run(home, startOnly);
    const startMs = (r) => (r.result ? r.result.ready - r.started : NaN);
    return {
      size,
      seeded: seeded.result,
      snapshotBytes,
      seen,
      idle,
      journalRecords,
      startWith: startMs(withJournal),
      startWithout: startMs(without),
    };
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

/** The reference clicks in a fresh data folder without an account. */
async function emptyAccount() {
  const home = mkdtempSync(join(tmpdir(), "zantor-bench-storage-"));
  try {
    const { seen } = await stepRun(home, join(home, ".local/share/ZANTOR/desktop-storage-v1.json.journal"), emptySteps);
    return seen;
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

if (!existsSync(host)) {
  console.log("storage-window: build/native/zantor_test_host_real fehlt (make native)");
  process.exit(0);
}
const ms = (v) => (Number.isFinite(v) ? `${v.toFixed(0)} ms` : "nicht gemessen");
const names = {
  edit: "Umsatz bearbeitet",
  delete: "Umsatz gelöscht",
  status: "Buchung privat",
  match: "Beleg zugeordnet",
  month: "Nächster Monat",
};
const results = [];
for (const size of sizes) {
  let r;
  try {
    // The empty account's reference first, measured beside each size.
    const empty = await emptyAccount();
    r = await at(size);
    r.empty = empty;
  } catch (error) {
    console.log(`storage-window ${size.label}: nicht gemessen (${error.message})`);
    continue;
  }
  results.push(r);
  const saved = (s) => (s?.saved && s?.click ? s.saved - s.click : NaN);
  const plain = r.seen.plain;
  const emptyPlain = saved(r.empty.plain);
  const times = (value, reference) =>
    Number.isFinite(value) && Number.isFinite(reference) && reference > 0
      ? `${(value / reference).toFixed(2)}-fach`
      : "?";
  console.log(
    `${size.label} (${size.years} × 12 × ${size.perMonth} je Art): Dokument ${(r.seeded.document / 1e6).toFixed(1)} Mio. Zeichen, Rechnungsdaten ${(r.seeded.invoicing / 1e6).toFixed(1)} Mio., Datei ${(r.snapshotBytes / 1e6).toFixed(1)} MB`,
  );
  console.log(
    `  Bezug, Klick ohne Speichern: bis Bild ${ms(r.seen.still?.shown)} in diesem Konto, ${ms(r.empty.still?.shown)} im leeren Konto; Klick mit einem kurzen Eintrag im leeren Konto: bis gespeichert ${ms(emptyPlain)}`,
  );
  console.log(
    `  schlichte Schaltfläche mit einem kurzen Eintrag: Klick bis gespeichert ${ms(saved(plain))} (${times(saved(plain), emptyPlain)} des leeren Kontos, Ziel ≤ 1,5), bis Bild ${ms(plain?.shown)}, längstes Bild ${ms(plain?.longest)}, ${plain?.bytes ?? "?"} Bytes`,
  );
  for (const [name, label] of Object.entries(names)) {
    const s = r.seen[name];
    console.log(
      `  ${label}: Klick bis gespeichert ${ms(saved(s))} (Ziel < 100 ms bei 1×, < 250 ms bei 16× und Jahrzehnt; Bezug ${ms(saved(plain))} hier, ${ms(emptyPlain)} leer), bis Bild ${ms(s?.shown)} (Bezug ohne Speichern ${ms(r.seen.still?.shown)}), längstes Bild ${ms(s?.longest)} (Ziel ≤ 100 ms), geschrieben ${s?.bytes ?? "?"} Bytes bei ${(r.snapshotBytes / 1e6).toFixed(1)} MB Konto`,
    );
    if (s?.steps) console.log(`    Schritte der Seite ab dem Klick: ${s.steps}`);
  }
  console.log(
    `  Leerlauf (alle Fensterprozesse, 10 s nach 10 s ohne Eingabe): ${(r.idle / 10).toFixed(1)} % eines Kerns (Ziel < 1 %)`,
  );
  console.log(
    `  Start mit ${r.journalRecords} Journaleinträgen bis Datenstand in der Seite: ${ms(r.startWith)}, ohne Journal: ${ms(r.startWithout)} (${(r.startWith / r.startWithout).toFixed(2)}-fach, Ziel ≤ 1,2)`,
  );
}
const first = results.find((r) => r.size.label === "1×");
const big = results.find((r) => r.size.label === "16×");
if (first && big)
  for (const [name, label] of Object.entries(names)) {
    const a = first.seen[name],
      b = big.seen[name];
    const grow = (b.saved - b.click) / (a.saved - a.click);
    console.log(`Wachstum 1× → 16× ${label}: ${Number.isFinite(grow) ? grow.toFixed(2) : "?"} (Ziel < 1,5)`);
  }
