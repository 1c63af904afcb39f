import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { signedInStorage, startPageHarness, storedDocument, type PageHarness } from "./browser";
import { frameDocument } from "./frame-fixtures";

// Layout, navigation and the two pickers of the frame.

let harness: PageHarness;

beforeAll(async () => {
  harness = await startPageHarness();
});

afterAll(async () => {
  await harness?.close();
});

async function recordEvents(page: import("playwright-core").Page) {
  await page.evaluate(() => {
    const log: unknown[] = [];
    (window as unknown as { __events: unknown[] }).__events = log;
    window.addEventListener("zantor:business-selection-changed", () => log.push({ type: "business" }));
    window.addEventListener("ustva-period-selection-change", (event) =>
      log.push({ type: "period", detail: (event as CustomEvent).detail }),
    );
  });
}

function events(page: import("playwright-core").Page) {
  return page.evaluate(() => (window as unknown as { __events: unknown[] }).__events);
}

describe("layout", () => {
  it("has the sidebar from 1024 px on and the compact navigation below", async () => {
    for (const [width, sidebar, compact] of [
      [1023, false, true],
      [1024, true, false],
    ] as const) {
      const { page } = await harness.openPage({
        viewport: { width, height: 800 },
        storage: signedInStorage(frameDocument()),
      });
      await page.goto(`${harness.baseUrl}/dashboard`);
      await page.getByRole("link", { name: "Start", exact: true }).waitFor();
      expect(await page.locator("[data-frame-sidebar]").isVisible(), `sidebar at ${width}`).toBe(sidebar);
      expect(
        await page.getByRole("navigation", { name: "Navigation", exact: true }).isVisible(),
        `compact at ${width}`,
      ).toBe(compact);
    }
  });

  it("marks only the exact route as current, and its group heading", async () => {
    const { page } = await harness.openPage({ storage: signedInStorage(frameDocument()) });
    await page.goto(`${harness.baseUrl}/quorvel/rechnungen`);
    const sidebar = page.getByRole("navigation", { name: "Hauptnavigation" });
    await sidebar.waitFor();
    expect(await sidebar.locator('[aria-current="page"]').allTextContents()).toEqual(["Rechnungen"]);
    expect(await sidebar.locator('[data-current="true"]').allTextContents()).toEqual(["Angebot & Rechnung"]);
    expect(
      await sidebar
        .locator("[data-setup-tour]")
        .evaluateAll((nodes) => nodes.map((node) => node.getAttribute("data-setup-tour"))),
    ).toEqual([
      "nav-office",
      "nav-invoices",
      "nav-statements",
      "nav-receipts",
      "nav-ustva",
      "nav-closing",
      "nav-export",
    ]);
  });

  it("leaves the sidebar and the header out of printouts", async () => {
    const { page } = await harness.openPage({ storage: signedInStorage(frameDocument()) });
    await page.goto(`${harness.baseUrl}/export`);
    await page.locator("[data-frame-sidebar]").waitFor();
    await page.emulateMedia({ media: "print" });
    await expect.poll(() => page.locator("[data-frame-sidebar]").isVisible()).toBe(false);
    await expect.poll(() => page.locator("[data-frame-header]").isVisible()).toBe(false);
  });
});

describe("pickers", () => {
  it("'Nächster Monat' from December 2026 selects and stores January 2027 with one period event", async () => {
    const { page } = await harness.openPage({ storage: signedInStorage(frameDocument({ year: 2026, month: 12 })) });
    await page.goto(`${harness.baseUrl}/ustva`);
    const picker = page.locator('[data-setup-tour="period"]');
    await picker.getByText("Dezember").waitFor();
    await recordEvents(page);
    await page.getByRole("button", { name: "Nächster Monat" }).click();
    await picker.getByText("Januar").waitFor();
    expect(await picker.getByText("2027").count()).toBe(1);
    expect(await events(page)).toEqual([
      { type: "period", detail: { year: 2027, month: 1, businessId: "business-default" } },
    ]);
    expect(await storedDocument(page)).toMatchObject({
      activePeriodId: "2027-01",
      activeBusinessId: "business-default",
    });
  });

  it("'Alle Betriebe zusammen' fires the business event, then the period event, and reads 'Alle Betriebe'", async () => {
    const { page } = await harness.openPage({
      storage: signedInStorage(frameDocument({ year: 2026, month: 4, second: true })),
    });
    await page.goto(`${harness.baseUrl}/dashboard`);
    const picker = page.locator('[data-setup-tour="business"]');
    await picker.getByRole("button", { name: "Haupt GmbH" }).click();
    const panel = page.getByRole("dialog", { name: "Betrieb wählen" });
    const choices = await panel.getByRole("listitem").allTextContents();
    expect(choices).toEqual(["Alle Betriebe zusammen", "Haupt GmbHHandel · Köln", "ZweitbetriebBetriebsdaten"]);
    await recordEvents(page);
    await panel.getByRole("button", { name: "Alle Betriebe zusammen" }).click();
    await picker.getByRole("button", { name: "Alle Betriebe" }).waitFor();
    await expect.poll(() => page.getByRole("dialog", { name: "Betrieb wählen" }).count()).toBe(0);
    expect(await events(page)).toEqual([
      { type: "business" },
      { type: "period", detail: { year: 2026, month: 4, businessId: "all-businesses" } },
    ]);
    expect(await storedDocument(page)).toMatchObject({ activeBusinessId: "all-businesses", activePeriodId: "2026-04" });
  });

  it("offers no combined choice with one business, and the year panel lists 2000 to 2999", async () => {
    const { page } = await harness.openPage({ storage: signedInStorage(frameDocument()) });
    await page.goto(`${harness.baseUrl}/dashboard`);
    await page.locator('[data-setup-tour="business"]').getByRole("button").click();
    expect(await page.getByRole("dialog", { name: "Betrieb wählen" }).getByRole("listitem").count()).toBe(1);
    await page.mouse.click(5, 880);
    await expect.poll(() => page.getByRole("dialog", { name: "Betrieb wählen" }).count()).toBe(0);
    await page.locator('[data-setup-tour="period"]').getByRole("button", { name: "2026" }).click();
    const years = await page.getByRole("dialog", { name: "Jahr wählen" }).getByRole("button").allTextContents();
    expect([years.length, years[0], years.at(-1)]).toEqual([1000, "2000", "2999"]);
  });
});
