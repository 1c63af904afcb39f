import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { pageRoutes } from "../../app/routes";
import { fullMonthStorage as storage, lockedMonthStorage, noStorageLocation } from "./accessibility-fixtures";
import { startPageHarness, type PageHarness } from "./browser";

// Every route and every dialog on a full month, checked by axe-core inside chromium (no serious or
// critical finding), at a desktop window and at a small one with a dense screen; every dialog
// used from the keyboard alone.

// Evaluated by the test, not added as a script tag: the page's policy refuses inline scripts.
const axeScript = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

interface Finding {
  id: string;
  impact: string;
  help: string;
  targets: string[];
}

/** The serious and critical findings of the whole page, or of one part (a dialog) when given. */
async function seriousFindings(page: Page, part?: Locator): Promise<Finding[]> {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeScript);
  const scanned = part ? await part.elementHandle() : null;
  return page.evaluate(async (element) => {
    const axe = (
      window as unknown as {
        axe: {
          run(
            context: unknown,
            options: unknown,
          ): Promise<{ violations: { id: string; impact: string; help: string; nodes: { target: string[] }[] }[] }>;
        };
      }
    ).axe;
    const result = await axe.run(element ?? window.document, { resultTypes: ["violations"] });
    return result.violations
      .filter((violation) => violation.impact === "serious" || violation.impact === "critical")
      .map((violation) => ({
        id: violation.id,
        impact: violation.impact,
        help: violation.help,
        targets: violation.nodes.slice(0, 5).map((node) => node.target.join(" ")),
      }));
  }, scanned);
}

/** Amount texts whose box is narrower than their text (cut or hidden), and a page that scrolls sideways. */
async function layoutProblems(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const problems: string[] = [];
    const root = window.document.documentElement;
    if (root.scrollWidth > root.clientWidth + 1)
      problems.push(`Seite ${root.scrollWidth} breit bei ${root.clientWidth}`);
    for (const element of Array.from(window.document.querySelectorAll<HTMLElement>("main *, [role=dialog] *"))) {
      const own = Array.from(element.childNodes)
        .filter((node) => node.nodeType === Node.TEXT_NODE)
        .map((node) => node.textContent ?? "")
        .join("");
      if (!/\d[\d.]*,\d\d\s*€/.test(own)) continue;
      if (getComputedStyle(element).display === "inline" || element.closest("[inert]")) continue;
      if (element.scrollWidth > element.clientWidth + 1)
        problems.push(
          `${own.trim()} in ${element.tagName.toLowerCase()}.${element.className} (${element.scrollWidth} > ${element.clientWidth})`,
        );
    }
    const header = window.document.querySelector<HTMLElement>("[data-frame-header]");
    if (header && header.getBoundingClientRect().height > window.innerHeight / 2)
      problems.push(`Kopfzeile ${header.getBoundingClientRect().height} hoch`);
    return problems;
  });
}

/** Buttons repeated in the rows of a list by the same text that name neither their row nor are described by it. */
async function rowActionsWithoutRow(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const found: string[] = [];
    for (const list of Array.from(window.document.querySelectorAll("main tbody"))) {
      const buttons = Array.from(list.querySelectorAll<HTMLButtonElement>("tr button"));
      const counts = new Map<string, number>();
      const name = (button: HTMLButtonElement) => button.getAttribute("aria-label") ?? button.textContent?.trim() ?? "";
      for (const button of buttons) counts.set(name(button), (counts.get(name(button)) ?? 0) + 1);
      for (const button of buttons) {
        if ((counts.get(name(button)) ?? 0) < 2 || button.hasAttribute("aria-describedby")) continue;
        found.push(name(button));
      }
    }
    return [...new Set(found)];
  });
}

async function openRoute(page: Page, baseUrl: string, path: string) {
  await page.goto(`${baseUrl}${path}`);
  await routeReady(page, path);
}

async function routeReady(page: Page, path: string) {
  const ready =
    path === "/"
      ? page.getByTestId("signed-in")
      : page.locator('[data-workspace-loaded="true"], [data-quorvel-header], main h1');
  await ready.first().waitFor({ timeout: 30000 });
}

let harness: PageHarness;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGE_WEB_DIR);
});

afterAll(async () => {
  await harness?.close();
});

const sizes = [
  { name: "1280 × 720", viewport: { width: 1280, height: 720 }, deviceScaleFactor: 1 },
  { name: "640 × 360 at pixel ratio 2", viewport: { width: 640, height: 360 }, deviceScaleFactor: 2 },
];

describe.each(sizes)("every route at $name", ({ viewport, deviceScaleFactor }) => {
  let page: Page;
  beforeAll(async () => {
    page = (await harness.openPage({ storage, viewport, deviceScaleFactor })).page;
  });

  it.each(pageRoutes.map((route) => route.path))("%s", async (path) => {
    await openRoute(page, harness.baseUrl, path);
    expect(await seriousFindings(page)).toEqual([]);
    expect(await layoutProblems(page)).toEqual([]);
    expect(await page.title()).toMatch(/^\S.* – ZANTOR$/);
    expect(await rowActionsWithoutRow(page)).toEqual([]);
  });
});

/**
 * Moves the running app to a route as its links do, without loading the page again; by way of
 * another route when it shows that one already, so that the view starts afresh.
 */
async function moveTo(page: Page, baseUrl: string, path: string) {
  if (!page.url().startsWith(baseUrl)) return openRoute(page, baseUrl, path);
  const go = (target: string) =>
    page.evaluate((to) => {
      window.history.pushState({}, "", to);
      window.dispatchEvent(new PopStateEvent("popstate"));
    }, target);
  if (new URL(page.url()).pathname === path) {
    const other = path === "/konto" ? "/dashboard" : "/konto";
    await go(other);
    await routeReady(page, other);
  }
  await go(path);
  await expect.poll(() => new URL(page.url()).pathname).toBe(path);
  await routeReady(page, path);
}

/** Presses Enter on the trigger; answers the dialog it opened. */
async function openWithEnter(page: Page, trigger: Locator): Promise<Locator> {
  await trigger.focus();
  await page.keyboard.press("Enter");
  const dialog = page.locator('[role="dialog"][aria-modal="true"]').last();
  await dialog.waitFor();
  return dialog;
}

const focusInside = (dialog: Locator) => dialog.evaluate((element) => element.contains(window.document.activeElement));

interface DialogCase {
  name: string;
  path: string;
  trigger: (page: Page) => Locator;
  /** Steps before the trigger can be reached (a filter). */
  setup?: (page: Page) => Promise<void>;
  /** Its own stored data, in a page of its own. */
  storage?: Record<string, string>;
}

const showIncoming = async (page: Page) => {
  await page.getByRole("button", { name: /^Eingang \d/ }).click();
};

const dialogCases: DialogCase[] = [
  {
    name: "month picker",
    path: "/dashboard",
    trigger: (page) => page.locator("[data-frame-header]").getByRole("button", { name: "März" }),
  },
  {
    name: "year picker",
    path: "/dashboard",
    trigger: (page) => page.locator("[data-frame-header]").getByRole("button", { name: "2026" }),
  },
  {
    name: "business picker",
    path: "/dashboard",
    trigger: (page) => page.locator('[data-setup-tour="business"] button'),
  },
  {
    name: "receipt editor (new)",
    path: "/belege",
    trigger: (page) => page.getByRole("button", { name: "+ Manuell erfassen" }),
  },
  {
    name: "receipt editor (row)",
    path: "/belege",
    trigger: (page) => page.getByRole("button", { name: "Beleg RE-1 bearbeiten" }),
  },
  {
    name: "manual booking of a receipt",
    path: "/belege",
    trigger: (page) => page.getByRole("button", { name: "Beleg RE-1 als Eingangsrechnung buchen" }),
  },
  {
    name: "booking editor",
    path: "/kontoauszuege",
    trigger: (page) => page.locator('[data-bank-row="bank-2"]').getByRole("button", { name: /bearbeiten$/ }),
  },
  {
    name: "assignment dialog",
    path: "/kontoauszuege",
    trigger: (page) => page.locator('[data-bank-row="bank-2"]').getByRole("button", { name: /manuell buchen$/ }),
  },
  {
    name: "delete all bookings",
    path: "/kontoauszuege",
    trigger: (page) => page.getByRole("button", { name: "Alle Buchungen löschen" }),
  },
  {
    name: "invoice editor",
    path: "/quorvel/rechnungen",
    trigger: (page) => page.getByRole("button", { name: "Neue Rechnung" }),
  },
  {
    name: "invoice delete confirmation",
    path: "/quorvel/rechnungen",
    trigger: (page) => page.getByRole("button", { name: /^Rechnung .*-0002 löschen$/ }),
  },
  {
    name: "cancellation request",
    path: "/quorvel/rechnungen",
    trigger: (page) => page.getByRole("button", { name: "Stornoanfrage zu Rechnung RE-2026-0001" }),
  },
  {
    name: "credit note editor",
    path: "/quorvel/rechnungen",
    trigger: (page) => page.getByRole("button", { name: "Neue E-Gutschrift" }),
  },
  {
    name: "invoice mail text",
    path: "/quorvel/rechnungen",
    trigger: (page) => page.getByRole("button", { name: "E-Mail-Text" }).first(),
  },
  {
    name: "quote editor",
    path: "/quorvel/angebote",
    trigger: (page) => page.getByRole("button", { name: "Angebot AN-2026-0001 bearbeiten" }),
  },
  {
    name: "quote preview",
    path: "/quorvel/angebote",
    trigger: (page) => page.locator('[data-quote-card="quote-1"]').getByRole("button", { name: "Vorschau" }),
  },
  {
    name: "customer editor",
    path: "/quorvel/kunden",
    trigger: (page) => page.getByRole("button", { name: "Neuer Kunde" }),
  },
  {
    name: "customer delete confirmation",
    path: "/quorvel/kunden",
    trigger: (page) => page.getByRole("button", { name: /löschen/ }).first(),
  },
  {
    name: "business add dialog",
    path: "/konto",
    trigger: (page) => page.getByRole("button", { name: "Betrieb anlegen" }).first(),
  },
  {
    name: "payment drawer",
    path: "/kontoauszuege",
    setup: showIncoming,
    trigger: (page) => page.locator('[data-bank-row="bank-3"]').getByRole("button", { name: /manuell buchen$/ }),
  },
  {
    name: "ignore all incoming",
    path: "/kontoauszuege",
    setup: showIncoming,
    trigger: (page) => page.getByRole("button", { name: "Alle Buchungen ignorieren" }),
  },
  {
    name: "invoice preview",
    path: "/quorvel/rechnungen",
    trigger: (page) => page.locator('[data-invoice-row="invoice-1"]').getByRole("button", { name: "Vorschau" }),
  },
  {
    name: "audit history",
    path: "/quorvel/rechnungen",
    trigger: (page) => page.locator('[data-invoice-row="invoice-1"]').getByRole("button", { name: "Änderungsverlauf" }),
  },
  {
    name: "tour of the receipts",
    path: "/belege",
    // The view's own "Hilfe"; the navigation's one starts the setup tour.
    trigger: (page) => page.getByRole("button", { name: "Hilfe", exact: true }),
  },
  {
    name: "receipt preview",
    path: "/belege",
    trigger: (page) => page.getByRole("button", { name: "Beleg scan-0312.pdf ansehen" }),
  },
  {
    name: "unlock of a locked month",
    path: "/abschluss",
    storage: lockedMonthStorage,
    trigger: (page) => page.getByRole("button", { name: "Sperre lösen" }),
  },
];

describe.each(sizes)("every dialog from the keyboard at $name", ({ viewport, deviceScaleFactor }) => {
  let shared: Page;
  beforeAll(async () => {
    shared = (await harness.openPage({ storage, viewport, deviceScaleFactor })).page;
  });

  it.each(dialogCases)(
    "$name: Enter opens it with focus inside, Tab stays inside, Escape closes it, focus returns",
    async (entry) => {
      // The page behind was scanned by the route's case: the running app moves on to the route.
      const page = entry.storage
        ? (await harness.openPage({ storage: entry.storage, viewport, deviceScaleFactor })).page
        : shared;
      await moveTo(page, harness.baseUrl, entry.path);
      await entry.setup?.(page);
      const opener = entry.trigger(page);
      const dialog = await openWithEnter(page, opener);
      await expect.poll(() => focusInside(dialog)).toBe(true);
      const pageInert = () =>
        page.evaluate(() =>
          ["[data-frame-sidebar]", "main h1"].map((selector) => {
            const element = window.document.querySelector(selector);
            return element
              ? element.closest("[inert]") !== null && element.closest("[aria-hidden='true']") !== null
              : null;
          }),
        );
      expect(await pageInert()).toEqual([true, true]);
      // A frame takes two presses (the frame, then its page) before Tab leaves it.
      const stops = await dialog.evaluate(
        (element) =>
          element.querySelectorAll("button, input, select, textarea, a[href]").length +
          2 * element.querySelectorAll("iframe").length,
      );
      for (let step = 0; step <= Math.min(stops, 40); step += 1) {
        await page.keyboard.press("Tab");
        expect(await focusInside(dialog)).toBe(true);
      }
      await page.keyboard.press("Shift+Tab");
      expect(await focusInside(dialog)).toBe(true);
      expect(await seriousFindings(page, dialog)).toEqual([]);
      expect(await layoutProblems(page)).toEqual([]);
      // Where the walk ends depends on whether a preview frame's page has loaded its own controls;
      // a key pressed inside that page stays there, so Escape is pressed from the dialog's own.
      for (let step = 0; step < 20; step += 1) {
        if (!(await page.evaluate(() => window.document.activeElement?.tagName === "IFRAME"))) break;
        await page.keyboard.press("Shift+Tab");
      }
      expect(await focusInside(dialog)).toBe(true);
      await page.keyboard.press("Escape");
      await expect.poll(() => page.locator('[role="dialog"][aria-modal="true"]').count()).toBe(0);
      await expect.poll(() => opener.evaluate((element) => element === window.document.activeElement)).toBe(true);
      expect(await pageInert()).toEqual([false, false]);
    },
  );
});

describe("keyboard and screen reader details", () => {
  it("skip link, upload focus ring, help on focus, heading focus after a route change, reduced motion, picker on its choice", async () => {
    const { page } = await harness.openPage({ storage, viewport: { width: 1280, height: 720 } });
    await openRoute(page, harness.baseUrl, "/kontoauszuege");
    const active = () =>
      page.evaluate(() => ({
        tag: window.document.activeElement?.tagName,
        text: window.document.activeElement?.textContent?.trim(),
      }));

    await page.keyboard.press("Tab");
    expect(await active()).toEqual({ tag: "A", text: "Zum Inhalt springen" });
    await page.keyboard.press("Enter");
    expect(await active()).toEqual({ tag: "H1", text: "Kontoauszüge" });
    // The second skip link reaches the navigation in one step: the current page's entry.
    await page.getByRole("link", { name: "Zum Inhalt springen" }).focus();
    await page.keyboard.press("Tab");
    expect(await active()).toEqual({ tag: "A", text: "Zur Navigation springen" });
    await page.keyboard.press("Enter");
    expect(await active()).toEqual({ tag: "A", text: "Kontoauszüge" });

    await page.locator("[data-statement-upload]").focus();
    expect(
      await page
        .locator("label", { has: page.locator("[data-statement-upload]") })
        .evaluate((label) => getComputedStyle(label).outlineStyle),
    ).toBe("solid");

    const help = page
      .locator("main")
      .getByRole("button", { name: /Eingangsbuchungen|Eingang/ })
      .first();
    await help.focus();
    await expect.poll(() => page.locator("[data-help-tip]").count()).toBe(1);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator("[data-help-tip]").count()).toBe(0);

    await page.locator("[data-frame-sidebar]").getByRole("link", { name: "Belege" }).focus();
    await page.keyboard.press("Enter");
    await expect.poll(active).toEqual({ tag: "H1", text: "Belege und Rechnungen" });
    expect(await page.title()).toBe("Belege – ZANTOR");

    await page.emulateMedia({ reducedMotion: "reduce" });
    const motion = await page.evaluate(() => {
      const spinner = window.document.createElement("span");
      spinner.className = "animate-spin";
      window.document.body.append(spinner);
      const button = window.document.querySelector("button")!;
      return [getComputedStyle(spinner).animationDuration, getComputedStyle(button).transitionDuration].map((value) =>
        parseFloat(value),
      );
    });
    expect(motion.every((seconds) => seconds < 0.001)).toBe(true);

    // A picker opens on the month shown.
    await page.locator("[data-frame-header]").getByRole("button", { name: "März" }).focus();
    await page.keyboard.press("Enter");
    await expect
      .poll(() =>
        page.evaluate(() => [
          window.document.activeElement?.textContent,
          window.document.activeElement?.getAttribute("aria-pressed"),
        ]),
      )
      .toEqual(["März", "true"]);
  });
});

describe("the first-start storage dialog", () => {
  it("takes focus, keeps Tab inside and stays on Escape: a storage location must be chosen", async () => {
    const { page } = await harness.openPage({
      storage: noStorageLocation,
      viewport: { width: 640, height: 360 },
      deviceScaleFactor: 2,
    });
    await page.goto(`${harness.baseUrl}/dashboard`);
    const dialog = page.getByRole("dialog", { name: "Speicherort einrichten" });
    await dialog.waitFor();
    await expect.poll(() => focusInside(dialog)).toBe(true);
    for (let step = 0; step < 8; step += 1) {
      await page.keyboard.press(step % 3 === 2 ? "Shift+Tab" : "Tab");
      expect(await focusInside(dialog)).toBe(true);
    }
    await page.keyboard.press("Escape");
    expect(await dialog.count()).toBe(1);
    expect(await seriousFindings(page)).toEqual([]);
  });
});
