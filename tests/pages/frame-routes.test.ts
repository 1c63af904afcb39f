import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { signedInStorage, startPageHarness, type PageHarness } from "./browser";
import { configuredVault } from "./frame-fixtures";

// Routes, retired routes and the sign-in gate of the frame.

let harness: PageHarness;


beforeAll(async () => {
  harness = await startPageHarness();
});

afterAll(async () => {
  await harness?.close();
});

async function historyLengthOfDirectVisit(path: string): Promise<number> {
  const { page, context } = await harness.openPage();
  await page.goto(`${harness.baseUrl}${path}`);
  const length = await page.evaluate(() => history.length);
  await context.close();
  return length;
}

describe("sign-in gate", () => {
  it("sends /dashboard without a session to / by replacement", async () => {
    const expected = await historyLengthOfDirectVisit("/");
    const { page } = await harness.openPage();
    await page.goto(`${harness.baseUrl}/dashboard`);
    await page.waitForURL(`${harness.baseUrl}/`);
    expect(await page.evaluate(() => history.length)).toBe(expected);
    await page.goBack();
    expect(page.url()).not.toContain("/dashboard");
  });

  it("shows /konto (also with a trailing slash) without a session: frame, no pickers, no storage dialog", async () => {
    const { page } = await harness.openPage();
    for (const path of ["/konto", "/konto/"]) {
      await page.goto(`${harness.baseUrl}${path}`);
      await expect.poll(() => page.getByRole("link", { name: "Start", exact: true }).count()).toBe(1);
      expect(page.url()).toBe(`${harness.baseUrl}${path}`);
      await expect.poll(() => page.getByRole("heading", { name: "Konto", level: 1 }).count()).toBe(1);
      expect(await page.locator('[data-setup-tour="business"], [data-setup-tour="period"]').count()).toBe(0);
      expect(await page.getByText("Speicherort einrichten").count()).toBe(0);
    }
  });

  it("signed in, the workspace routes without a navigation entry render the frame with their page title", async () => {
    const { page } = await harness.openPage({
      storage: signedInStorage({
        activePeriodId: "2026-01",
        periods: [{ id: "2026-01", label: "Januar 2026", year: 2026, month: 1, status: "open" }],
        salesEntries: [],
        bankTransactions: [],
        receipts: [],
        menuSplits: [],
        importBatches: [],
        company: { name: "Testbetrieb", country: "DE", businessType: "Handel", filingFrequency: "monatlich" },
        localVault: configuredVault,
      }),
    });
    for (const [path, title] of [
      ["/monate", "Monate"],
      ["/matching", "Matching"],
      ["/import-test", "Import-Test"],
      ["/quorvel/zahlungen/", "Zahlungen"],
    ]) {
      await page.goto(`${harness.baseUrl}${path}`);
      await expect.poll(() => page.getByRole("heading", { name: title, level: 1 }).count()).toBe(1);
      expect(await page.locator('[data-setup-tour="period"]').count()).toBe(1);
    }
  });
});

describe("retired routes", () => {
  const cases: [string, string][] = [
    ["/einstellungen", "/konto"],
    ["/pruefung", "/konto"],
    ["/rechnungseingang", "/belege"],
    ["/quorvel/dokumente", "/quorvel/rechnungen"],
    ["/quorvel/rechnungscheck", "/quorvel/rechnungen"],
    ["/quorvel/mahnungen", "/quorvel/zahlungen"],
  ];

  it("each replaces itself by its target, leaving no history entry behind", async () => {
    const { page } = await harness.openPage({ storage: signedInStorage({ activePeriodId: "2026-01", periods: [], salesEntries: [], bankTransactions: [], receipts: [], menuSplits: [], importBatches: [], company: { name: "T", country: "DE", businessType: "Handel", filingFrequency: "monatlich" }, localVault: configuredVault }) });
    await page.goto(`${harness.baseUrl}/konto`);
    await expect.poll(() => page.getByRole("link", { name: "Start", exact: true }).count()).toBe(1);
    for (const [retired, target] of cases) {
      const before = await page.evaluate(() => history.length);
      await page.evaluate((path) => {
        history.pushState(null, "", path);
        window.dispatchEvent(new PopStateEvent("popstate"));
      }, retired);
      await page.waitForURL(`${harness.baseUrl}${target}`);
      expect(await page.evaluate(() => history.length), retired).toBe(before + 1);
      await page.goBack();
      await page.waitForURL(`${harness.baseUrl}/konto`);
      await page.goForward();
      await page.waitForURL(`${harness.baseUrl}${target}`);
      await page.goto(`${harness.baseUrl}/konto`);
    }
  });

  it("a direct visit of a retired path lands on its target", async () => {
    const { page } = await harness.openPage();
    await page.goto(`${harness.baseUrl}/einstellungen`);
    await page.waitForURL(`${harness.baseUrl}/konto`);
  });

  it("an unknown path shows the not-found page, marked noindex", async () => {
    const { page } = await harness.openPage();
    await page.goto(`${harness.baseUrl}/gibt-es-nicht`);
    await expect.poll(() => page.getByText("This page could not be found.").count()).toBe(1);
    expect(await page.locator('meta[name="robots"][content="noindex"]').count()).toBe(1);
    expect(await page.evaluate(() => [document.documentElement.lang, document.title])).toEqual(["de", "ZANTOR"]);
  });
});
