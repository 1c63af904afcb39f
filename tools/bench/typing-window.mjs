// Window benchmark of typing (figures printed, not asserted), in the real window with the shipped
// handlers and the shared realistic account at 12 × 250, 1,000 and 4,000 records per kind (1×,
// 4×, 16×): real key presses into a field of each editor (invoice, credit note, quote, customer,
// receipt, bank booking, sales form) and into the bank view's search and its receipt picker's
// search; per key the CPU time of the web process's main thread, beside the same span without
// keys and, in the same run, a plain field without the stylesheet and the application. Each
// figure is printed with its growth ratio over the sizes. BENCH_SCALES=250,4000 chooses the
// sizes, BENCH_FIELDS=rechnung,banksuche the fields.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { seedScript, webMainMs } from "./window-account.mjs";

const root = resolve(new URL("../..", import.meta.url).pathname);
const host = process.env.BENCH_HOST ?? join(root, "build/native/zantor_test_host_real");
const env = { ...process.env, WEBKIT_DISABLE_DMABUF_RENDERER: "1" };
const scales = (process.env.BENCH_SCALES ?? "250,1000,4000").split(",").map(Number);

// Each field: where it is, how its editor opens (a button's text or a row's button), its label
// (or a selector) and the keys typed into it.
const fields = [
  {
    name: "rechnung",
    title: 'Rechnung "Interne Notiz"',
    path: "/quorvel/rechnungen",
    ready: "[data-invoice-row]",
    open: "Neue Rechnung",
    label: "Interne Notiz optional",
    keys: "Fliesen Bad2",
  },
  {
    name: "gutschrift",
    title: 'E-Gutschrift "Grund"',
    path: "/quorvel/rechnungen",
    ready: "[data-invoice-row]",
    open: "Neue E-Gutschrift",
    label: "Grund / Beschreibung",
    keys: "Fuge Bad 2OG",
  },
  {
    name: "angebot",
    title: 'Angebot "Interne Notiz"',
    path: "/quorvel/angebote",
    ready: "main",
    open: "Neues Angebot",
    label: "Interne Notiz optional",
    keys: "Fliesen Bad2",
  },
  {
    name: "kunde",
    title: 'Kunde "Firma"',
    path: "/quorvel/kunden",
    ready: "[data-customer-row]",
    open: "Neuer Kunde",
    label: "Firma",
    keys: "Fliesen Bau2",
  },
  {
    name: "beleg",
    title: 'Beleg "Betrag brutto"',
    path: "/belege",
    ready: "[data-receipt-row]",
    open: "+ Manuell erfassen",
    label: "Betrag brutto",
    keys: "123456789012",
  },
  {
    name: "buchung",
    title: 'Bankbuchung "Notiz"',
    path: "/kontoauszuege",
    ready: "[data-bank-row]",
    openRow: "[data-bank-row] button",
    openText: "Bearbeiten",
    label: "Notiz optional",
    keys: "Fliesen Bad2",
  },
  {
    name: "umsatz",
    title: 'Umsätze "Bruttobetrag"',
    path: "/umsaetze",
    ready: "[data-sales-row]",
    label: "Bruttobetrag",
    keys: "123456789012",
  },
  {
    name: "banksuche",
    title: "Kontoauszüge-Suche",
    path: "/kontoauszuege",
    ready: "[data-bank-row]",
    selector: 'input[aria-label="Transaktionen suchen"]',
    keys: "Reinigung ER",
  },
  {
    name: "belegsuche",
    title: "Belegauswahl-Suche",
    path: "/kontoauszuege",
    ready: "[data-bank-row]",
    openRow: "[data-bank-row] button[aria-label*=': ']",
    selector: "[data-receipt-picker] input",
    keys: "Reinigung ER",
  },
];
const chosen = process.env.BENCH_FIELDS?.split(",");
const measured = fields.filter((field) => !chosen || chosen.includes(field.name));

// The page asks the bench to read the CPU counter ("BENCH-READ <name>") and waits a moment for it;
// each span (keys or none) has the same waits, so the span without keys is the reference for what
// the page spends anyway (the caret, timers).
const measure = `
const until = async (check, ms = 120000) => { const s = Date.now(); for (;;) { const v = await check(); if (v) return v;
  if (Date.now() - s > ms) throw new Error("Zeitüberschreitung"); await new Promise((ok) => setTimeout(ok, 5)); } };
await until(() => typeof window.__ZANTOR_BEFORE_CLOSE__ === "function");
await until(() => location.pathname === "/" && document.querySelector("main"));
const pause = (ms) => new Promise((ok) => setTimeout(ok, ms));
const frames = () => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
const go = async (path, ready) => {
  history.pushState({}, "", path);
  dispatchEvent(new PopStateEvent("popstate"));
  await until(() => location.pathname === path && document.querySelector(ready));
  // The work after a start (saving the opened document, the first idle tasks) ends within a few
  // seconds; the spans are measured after it.
  await pause(6000);
};
const labelled = (text) => [...document.querySelectorAll("label")].find((l) => l.textContent.trim() === text && l.control)?.control;
const click = async (element) => {
  element.scrollIntoView({ block: "center" });
  await frames();
  const r = element.getBoundingClientRect();
  webkit.messageHandlers.testHost.postMessage(JSON.stringify({ click: [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)] }));
};
const read = async (name) => { console.log("BENCH-READ " + name); await pause(300); };
const span = async (name, field, keys) => {
  await read(name + ":start");
  for (const key of keys) {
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
const type = async (name, field, keys) => {
  await click(field);
  await until(() => document.activeElement === field, 10000);
  // Scrolling the field into view leaves the engine painting the newly shown parts for a few
  // seconds; the spans start after it.
  await pause(5000);
  await span(name + "-idle", null, keys);
  await span(name, field, keys);
  typed[name] = field.value;
};
for (const field of ${JSON.stringify(measured)}) {
  await go(field.path, field.ready);
  if (field.open) {
    const button = await until(() => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === field.open));
    button.click();
  }
  if (field.openRow) {
    const button = await until(() => [...document.querySelectorAll(field.openRow)].find((b) => !field.openText || b.textContent.trim() === field.openText));
    await click(button);
  }
  const target = await until(() => (field.selector ? document.querySelector(field.selector) : labelled(field.label)), 20000);
  await pause(500);
  await type(field.name, target, field.keys);
  document.activeElement?.blur();
}
// The engine's own cost: a plain field without the stylesheet and the application, same window.
document.querySelectorAll('link[rel="stylesheet"], style').forEach((sheet) => sheet.remove());
document.body.innerHTML = '<label>Betrag <input id="plain"></label>';
await pause(1500);
await type("einfach", document.getElementById("plain"), "Fliesen Bad2");
return typed;`;

function run(home, script, onLine) {
  const file = join(home, "script.js");
  writeFileSync(file, script);
  return new Promise((done) => {
    const child = spawn(host, ["--script", file, "--timeout-ms", "1200000", "--console"], {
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

async function typingAt(perMonth) {
  const home = mkdtempSync(join(tmpdir(), "zantor-bench-typing-"));
  try {
    const seeded = await run(home, seedScript(perMonth));
    if (!seeded.result) throw new Error(`Anlegen des Kontos fehlgeschlagen: ${seeded.error ?? ""}`);
    const reads = {};
    const result = await run(home, measure, (line, child) => {
      const m = line.match(/BENCH-READ (\S+)/);
      if (m && !reads[m[1]]) reads[m[1]] = webMainMs(child.pid);
    });
    if (!result.result) throw new Error(`Messung fehlgeschlagen: ${result.error ?? ""}`);
    const figures = {};
    for (const { name, keys } of [...measured, { name: "einfach", keys: "Fliesen Bad2" }]) {
      const typed = result.result[name];
      if (!typed?.endsWith(keys)) throw new Error(`${name}: getippt wurde "${typed}"`);
      const per = (span) => (reads[`${span}:end`] - reads[`${span}:start`]) / keys.length;
      figures[name] = { main: per(name), idle: per(`${name}-idle`) };
    }
    return figures;
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

if (!existsSync(host)) {
  console.log("typing-window: build/native/zantor_test_host_real fehlt (make native)");
  process.exit(0);
}
const results = [];
for (const perMonth of scales) {
  try {
    results.push({ perMonth, figures: await typingAt(perMonth) });
  } catch (error) {
    console.log(`typing-window 12 × ${perMonth}: nicht gemessen (${error.message})`);
  }
}
if (results.length === 0) process.exit(0);
const ms = (v) => `${v.toFixed(1)} ms`;
const size = (perMonth) => `12 × ${perMonth.toLocaleString("de-DE")}`;
const growth = (name) =>
  results.length < 2
    ? ""
    : `; Wachstum ${(results.at(-1).figures[name].main / results[0].figures[name].main).toFixed(2)} × (Ziel < 1,5 ×)`;
console.log("Tippen im Fenster, Hauptthread des Webprozesses je Taste (ohne Tasten in Klammern), Ziel < 16 ms:");
for (const { name, title } of [...measured, { name: "einfach", title: "Einfaches Feld ohne Stylesheet" }]) {
  const values = results.map(({ perMonth, figures }) => {
    const f = figures[name];
    const plain = name === "einfach" ? "" : `, einfaches Feld ${ms(figures.einfach.main)}`;
    return `${size(perMonth)} ${ms(f.main)} (${ms(f.idle)}${plain})`;
  });
  console.log(`  ${title}: ${values.join(" / ")}${growth(name)}`);
}
