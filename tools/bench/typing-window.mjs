// Window benchmark of typing (figures printed, not asserted), in the real window with the shipped
// handlers and a month of 1,000 records per kind: 20 real key presses into the receipts view's
// manual entry ("Betrag brutto") and into the sales view's "Bruttobetrag", per key the CPU time of
// the web process's main thread and of the whole web process; beside, in the same run, the same
// keys in a month of 10 records per kind and the CPU of the same span without keys.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const root = resolve(new URL("../..", import.meta.url).pathname);
const host = join(root, "build/native/zantor_test_host_real");
const env = { ...process.env, WEBKIT_DISABLE_DMABUF_RENDERER: "1" };
const keys = "12345678901234567890";
const period = "2026-03";

const prelude = `
const until = async (check, ms = 120000) => { const s = Date.now(); for (;;) { const v = await check(); if (v) return v;
  if (Date.now() - s > ms) throw new Error("Zeitüberschreitung"); await new Promise((ok) => setTimeout(ok, 5)); } };
const mirrored = () => until(() => typeof window.__ZANTOR_BEFORE_CLOSE__ === "function");
const userId = "local-bench-1";
`;

function seed(perKind) {
  return `${prelude}
await mirrored();
const company = { name: "Café Süßwaren Kühn", country: "DE", businessType: "Gastronomie", filingFrequency: "monatlich" };
const period = "${period}";
const salesEntries = [], bankTransactions = [], receipts = [];
for (let i = 0; i < ${perKind}; i += 1) {
  const gross = Math.round((8 + (i % 60)) * 100) / 100, net = Math.round((gross / 1.19) * 100) / 100, vat = Math.round((gross - net) * 100) / 100;
  const day = period + "-" + String(1 + (i % 28)).padStart(2, "0");
  salesEntries.push({ id: "s" + i, periodId: period, entryType: "day", date: day, description: "Kartenzahlung Terminal 4711", totalGross: gross, totalNet: net, totalVat: vat, gross19: gross, net19: net, vat19: vat, vatBreakdown: [{ vatRate: 19, net, vat, gross }] });
  bankTransactions.push({ id: "b" + i, periodId: period, date: day, bookingText: "SEPA-Lastschrift Großhandel Müller & Söhne RE-" + i, amount: -gross, status: "receipt_missing" });
  receipts.push({ id: "r" + i, periodId: period, source: "manual", supplier: "Großhandel Müller & Söhne GmbH", invoiceDate: day, grossAmount: gross, vatAmount: vat, vatRate: 19, status: "checked" });
}
const at = "2026-01-01T00:00:00.000Z";
const done = JSON.stringify({ status: "dismissed", updatedAt: at });
localStorage.setItem("melkar-local-accounts-v1", JSON.stringify([{ id: userId, email: "bench@example.test", displayName: "Bench", passwordHash: "x", createdAt: at }]));
localStorage.setItem("melkar-local-session-v1", JSON.stringify({ userId, email: "bench@example.test", displayName: "Bench", signedInAt: at }));
localStorage.setItem("melkar-local-active-account-v1", userId);
localStorage.setItem("zantor-setup-tour-v1:" + userId, done);
for (const area of ["sales", "receipts", "statements"]) localStorage.setItem("zantor-contextual-tour-v1:" + userId + ":" + area, done);
localStorage.setItem("melkar-local-account-data-v1:" + userId, JSON.stringify({ activeBusinessId: "business-default", activePeriodId: period,
  businesses: [{ ...company, id: "business-default" }],
  periods: [{ id: period, businessId: "business-default", businessName: company.name, label: "März 2026", year: 2026, month: 3, status: "open" }],
  salesEntries, bankTransactions, receipts, menuSplits: [], importBatches: [], auditLog: [], company,
  localVault: { status: "configured", mode: "recommended", displayPath: "Belege", configuredAt: at, note: "" } }));
if ((await window.__ZANTOR_BEFORE_CLOSE__()) !== true) throw new Error("nicht gespeichert");
return true;`;
}

// The page asks the bench to read the CPU counters ("BENCH-READ <name>") and waits a moment for
// it; each span (keys or none) has the same waits, so the span without keys is the reference for
// what the page spends anyway (the caret, timers).
const measure = `${prelude}
await mirrored();
await until(() => location.pathname === "/" && document.querySelector("main"));
const pause = (ms) => new Promise((ok) => setTimeout(ok, ms));
const frames = () => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
const go = async (path, row) => {
  history.pushState({}, "", path);
  dispatchEvent(new PopStateEvent("popstate"));
  await until(() => document.querySelector('[data-workspace-loaded="true"]') && document.querySelector(row));
  // The work after a start (saving the opened document, the first idle tasks) ends within a few
  // seconds; the spans are measured after it.
  await pause(8000);
};
const fieldOf = (text) => {
  const label = [...document.querySelectorAll("label")].find((l) => l.textContent.trim() === text && l.control);
  if (!label) throw new Error("Feld fehlt: " + text);
  return label.control;
};
const click = async (element) => {
  element.scrollIntoView({ block: "center" });
  await frames();
  const r = element.getBoundingClientRect();
  webkit.messageHandlers.testHost.postMessage(JSON.stringify({ click: [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)] }));
  await until(() => document.activeElement === element, 10000);
};
const read = async (name) => { console.log("BENCH-READ " + name); await pause(300); };
const span = async (name, field) => {
  await read(name + ":start");
  for (const key of ${JSON.stringify(keys)}) {
    if (field) {
      const before = field.value;
      webkit.messageHandlers.testHost.postMessage(JSON.stringify({ keys: key }));
      await until(() => field.value !== before, 10000);
    }
    // A typist's pace; the page draws the key's frame on its own, as without the bench.
    await pause(180);
  }
  await pause(500);
  await read(name + ":end");
};
const typed = {};
const type = async (name, field) => {
  await click(field);
  // Scrolling the field into view leaves the engine painting the newly shown parts for a few
  // seconds; the spans start after it.
  await pause(8000);
  await span(name + "-idle", null);
  await span(name, field);
  typed[name] = field.value;
};
await go("/belege", "[data-receipt-row]");
[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "+ Manuell erfassen").click();
await until(() => [...document.querySelectorAll("label")].some((l) => l.textContent.trim() === "Betrag brutto"));
await pause(500);
await type("belege", fieldOf("Betrag brutto"));
await go("/umsaetze", "[data-sales-row]");
await type("umsaetze", fieldOf("Bruttobetrag"));
// The engine's own cost: a plain field without the stylesheet and the application, same window.
document.querySelectorAll('link[rel="stylesheet"], style').forEach((sheet) => sheet.remove());
document.body.innerHTML = '<label>Betrag <input id="plain"></label>';
await pause(1500);
await type("einfach", document.getElementById("plain"));
typed.compositing = document.documentElement.dataset.compositing ?? "";
return typed;`;

// CPU nanoseconds of a thread (from its schedstat), and CPU ticks (1/100 s) of a whole process.
function threadNs(pid, tid) {
  try {
    return Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, "utf8").split(" ")[0]);
  } catch {
    return NaN;
  }
}
function processTicks(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return NaN;
  }
}
// The host's web processes (the page's process is the busiest of them).
function webProcesses(hostPid) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (parent === hostPid && readFileSync(`/proc/${entry}/cmdline`, "utf8").includes("WebKitWebProcess"))
        found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}
function counters(hostPid) {
  const web = webProcesses(hostPid);
  return {
    main: web.reduce((sum, pid) => sum + threadNs(pid, pid), 0) / 1e6,
    web: web.reduce((sum, pid) => sum + processTicks(pid), 0) * 10,
    host: processTicks(hostPid) * 10,
  };
}

function run(home, script, onLine) {
  const file = join(home, "script.js");
  writeFileSync(file, script);
  return new Promise((done) => {
    const child = spawn(host, ["--script", file, "--timeout-ms", "300000", "--console"], {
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
      done({ result: m ? JSON.parse(m[1]) : null, error: error?.[1] });
    });
  });
}

async function typingAt(perKind) {
  const home = mkdtempSync(join(tmpdir(), "zantor-bench-typing-"));
  try {
    const seeded = await run(home, seed(perKind));
    if (!seeded.result) throw new Error(`Anlegen des Monats fehlgeschlagen: ${seeded.error ?? ""}`);
    const reads = {};
    const measured = await run(home, measure, (line, child) => {
      const m = line.match(/BENCH-READ (\S+)/);
      if (m && !reads[m[1]]) reads[m[1]] = counters(child.pid);
    });
    if (!measured.result) throw new Error(`Messung fehlgeschlagen: ${measured.error ?? ""}`);
    const per = (name, what) => (reads[`${name}:end`][what] - reads[`${name}:start`][what]) / keys.length;
    const figures = {};
    for (const name of ["belege", "umsaetze", "einfach"]) {
      if (measured.result[name] !== keys) throw new Error(`${name}: getippt wurde "${measured.result[name]}"`);
      figures[name] = Object.fromEntries(
        ["main", "web", "host"].flatMap((what) => [
          [what, per(name, what)],
          [`${what}Idle`, per(`${name}-idle`, what)],
        ]),
      );
    }
    figures.compositing = measured.result.compositing;
    return figures;
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

if (!existsSync(host)) {
  console.log("typing-window: build/native/zantor_test_host_real fehlt (make native)");
  process.exit(0);
}
const thousand = await typingAt(1000);
const ten = await typingAt(10);
const ms = (v) => `${v.toFixed(1)} ms`;
console.log(
  `Darstellung im Fenster: ${thousand.compositing === "hardware" ? "Grafikkarte" : "Software"} (Hintergrundunschärfe und weiche Schatten nur mit Grafikkarte)`,
);
for (const [name, field] of [
  ["belege", 'Belege "Betrag brutto"'],
  ["umsaetze", 'Umsätze "Bruttobetrag"'],
]) {
  const a = thousand[name],
    b = ten[name];
  console.log(
    `${field}, je Taste (${keys.length} echte Tasten im Fenster): Hauptthread des Webprozesses 1.000 Zeilen ${ms(a.main)} (ohne Tasten ${ms(a.mainIdle)}), ` +
      `Referenz 10 Zeilen ${ms(b.main)} (ohne Tasten ${ms(b.mainIdle)}), Ziel < 16 ms; ganzer Webprozess 1.000 Zeilen ${ms(a.web)} (ohne Tasten ${ms(a.webIdle)}), ` +
      `10 Zeilen ${ms(b.web)}; Fensterprozess 1.000 Zeilen ${ms(a.host)}, 10 Zeilen ${ms(b.host)}`,
  );
}
const plain = [thousand.einfach, ten.einfach];
console.log(
  `Referenz einfaches Eingabefeld ohne Stylesheet im selben Fenster, je Taste: Hauptthread ${plain.map((p) => ms(p.main)).join(" / ")} ` +
    `(ohne Tasten ${plain.map((p) => ms(p.mainIdle)).join(" / ")}), ganzer Webprozess ${plain.map((p) => ms(p.web)).join(" / ")}`,
);
