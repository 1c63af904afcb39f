// The shared realistic account written into the real window's storage, and the CPU counters of
// the window's processes, for the window benchmarks of typing and of the list views. The account
// is generated in the page from the generator's own module text, so a script stays small at
// every size.
import { readFileSync, readdirSync } from "node:fs";

const generator = readFileSync(new URL("./realistic-account.mjs", import.meta.url), "utf8")
  .replace(/^export /gm, "")
  .split("\nif (import.meta.url")[0];

export const userId = "local-bench-1";

/**
 * A page script that writes the signed-in account of `perMonth` records of each kind per month of
 * `years` years (with its invoicing store) and saves it; `after` runs before the save, on
 * `document` and `invoicing` (e.g. to choose the active month). Answers the two texts' lengths.
 */
export function seedScript(perMonth, after = "", years = 1) {
  return `
const until = async (check, ms = 300000) => { const s = Date.now(); for (;;) { const v = await check(); if (v) return v;
  if (Date.now() - s > ms) throw new Error("Zeitüberschreitung"); await new Promise((ok) => setTimeout(ok, 5)); } };
await until(() => typeof window.__ZANTOR_BEFORE_CLOSE__ === "function");
${generator}
const { document: account, invoicing, businessId } = realisticAccount({ years: ${years}, perMonth: ${perMonth} });
${after}
const userId = ${JSON.stringify(userId)};
const at = "2026-01-01T00:00:00.000Z";
const done = JSON.stringify({ status: "dismissed", updatedAt: at });
localStorage.setItem("melkar-local-accounts-v1", JSON.stringify([{ id: userId, email: "bench@example.test", displayName: "Bench", passwordHash: "x", createdAt: at }]));
localStorage.setItem("melkar-local-session-v1", JSON.stringify({ userId, email: "bench@example.test", displayName: "Bench", signedInAt: at }));
localStorage.setItem("melkar-local-active-account-v1", userId);
localStorage.setItem("zantor-setup-tour-v1:" + userId, done);
for (const area of ["sales", "receipts", "statements"]) localStorage.setItem("zantor-contextual-tour-v1:" + userId + ":" + area, done);
const accountText = JSON.stringify(account), invoicingText = JSON.stringify(invoicing);
localStorage.setItem("melkar-local-account-data-v1:" + userId, accountText);
localStorage.setItem("melkar-local-account-data-v1:" + userId + ":quorvel:" + businessId, invoicingText);
if ((await window.__ZANTOR_BEFORE_CLOSE__()) !== true) throw new Error("nicht gespeichert");
return { document: accountText.length, invoicing: invoicingText.length };`;
}

/**
 * A page script that stores the seeded account in parts, as the app keeps every account it has
 * written: the seeded document is one entry until the app's first write of it (a month picked
 * forth and back, each stored). Answers whether the stored document is in parts.
 */
export const storeInPartsScript = `
const until = async (check, ms = 300000) => { const s = Date.now(); for (;;) { const v = await check(); if (v) return v;
  if (Date.now() - s > ms) throw new Error("Zeitüberschreitung"); await new Promise((ok) => setTimeout(ok, 20)); } };
await until(() => typeof window.__ZANTOR_BEFORE_CLOSE__ === "function");
await until(() => location.pathname === "/" && document.querySelector("main"));
history.pushState({}, "", "/ustva");
dispatchEvent(new PopStateEvent("popstate"));
await until(() => document.querySelector('[data-workspace-loaded="true"]'));
const shown = () => document.querySelector("[data-workspace-period]")?.getAttribute("data-workspace-period");
for (const label of ["Nächster Monat", "Vorheriger Monat"]) {
  const before = shown();
  (await until(() => [...document.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === label && !b.disabled))).click();
  await until(() => shown() !== before);
}
if ((await window.__ZANTOR_BEFORE_CLOSE__()) !== true) throw new Error("nicht gespeichert");
return localStorage.getItem("melkar-local-account-data-v1:" + ${JSON.stringify(userId)}).includes('"storedParts"');`;

/** CPU nanoseconds of a process's main thread, from its schedstat. */
function threadNs(pid) {
  try {
    return Number(readFileSync(`/proc/${pid}/task/${pid}/schedstat`, "utf8").split(" ")[0]);
  } catch {
    return NaN;
  }
}

/** The host's web processes (the page's process is the busiest of them). */
export function webProcesses(hostPid) {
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

/** Milliseconds of CPU the web processes' main threads have used so far. */
export function webMainMs(hostPid) {
  return webProcesses(hostPid).reduce((sum, pid) => sum + threadNs(pid), 0) / 1e6;
}
