import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { desktopCalls, signedInStorage, startPageHarness, storedDocument, type PageHarness } from "./browser";
import { monthName } from "../../web/store/businesses";
import { frameDocument } from "./frame-fixtures";

// The first-start storage dialog in the browser and, with a fake bridge, in the desktop.

let harness: PageHarness;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGE_WEB_DIR);
});

afterAll(async () => {
  await harness?.close();
});

const dialogTitle = "Speicherort einrichten";

describe("storage dialog in the browser", () => {
  it("refuses 'Selbst wählen' without a folder and keeps the dialog open", async () => {
    const { page } = await harness.openPage({ storage: signedInStorage(frameDocument({ vault: false })) });
    await page.goto(`${harness.baseUrl}/dashboard`);
    await page.getByRole("dialog", { name: dialogTitle }).waitFor();
    await page.getByRole("button", { name: /Selbst wählen/ }).click();
    expect(await page.getByPlaceholder("Noch kein Ordner ausgewählt").inputValue()).toBe("");
    await page.getByRole("button", { name: "Speicherort verwenden" }).click();
    await page.getByText("Bitte einen Speicherort eintragen.").waitFor();
    expect(await page.getByRole("dialog", { name: dialogTitle }).count()).toBe(1);
    expect(await storedDocument(page)).not.toHaveProperty("localVault");
  });

  it("says the folder picker is desktop-only where the browser has none", async () => {
    const { page, context } = await harness.openPage({ storage: signedInStorage(frameDocument({ vault: false })) });
    await context.addInitScript(() => {
      delete (window as unknown as Record<string, unknown>).showDirectoryPicker;
    });
    await page.goto(`${harness.baseUrl}/belege`);
    await page.getByRole("button", { name: /Selbst wählen/ }).click();
    await page.getByRole("button", { name: "Ordner auswählen" }).click();
    await page
      .getByText(
        "Ordnerauswahl ist im normalen Browser nicht verfügbar. In der Desktop-App öffnet sich hier der echte Ordnerdialog.",
      )
      .waitFor();
  });

  it("with nothing stored saves the recommended location into a new empty document, not the demo month", async () => {
    const { page } = await harness.openPage({ storage: signedInStorage() });
    await page.goto(`${harness.baseUrl}/umsaetze`);
    await page.getByRole("dialog", { name: dialogTitle }).waitFor();
    await page.getByRole("button", { name: "Speicherort verwenden" }).click();
    await expect.poll(() => page.getByRole("dialog", { name: dialogTitle }).count()).toBe(0);
    const stored = (await storedDocument(page)) as {
      salesEntries: unknown[];
      company: { name: string };
      localVault: { displayPath: string };
      activePeriodId: string;
      periods: { id: string; year: number; month: number }[];
    };
    expect(stored.localVault.displayPath).toBe("ZANTOR Standardordner auf diesem Rechner");
    expect(stored.salesEntries).toEqual([]);
    expect(stored.company.name).toBe("Mein Betrieb");
    // The pickers leave the demo business and month for the document just written.
    const period = stored.periods.find((entry) => entry.id === stored.activePeriodId);
    expect(period).toBeDefined();
    await expect
      .poll(() => page.locator('[data-setup-tour="business"] button').first().getAttribute("title"))
      .toBe("Mein Betrieb");
    const periodPicker = page.locator('[data-setup-tour="period"]');
    await expect
      .poll(() => periodPicker.getByRole("button", { name: String(period?.year), exact: true }).count())
      .toBe(1);
    expect(await periodPicker.getByRole("button", { name: monthName(period?.month ?? 0), exact: true }).count()).toBe(
      1,
    );
    await page.reload();
    await page.locator('[data-setup-tour="period"]').waitFor();
    await expect.poll(() => page.getByRole("dialog", { name: dialogTitle }).count()).toBe(0);
  });

  it("does not appear on /konto", async () => {
    const { page } = await harness.openPage({ storage: signedInStorage(frameDocument({ vault: false })) });
    await page.goto(`${harness.baseUrl}/konto`);
    await page.locator('[data-setup-tour="period"]').waitFor();
    await expect.poll(() => page.getByRole("dialog", { name: dialogTitle }).count()).toBe(0);
  });
});

describe("storage dialog in the desktop", () => {
  function desktopPage(results: Record<string, unknown>, failures: Record<string, string> = {}) {
    const values = signedInStorage(frameDocument({ vault: false }));
    return harness.openPage({
      desktop: {
        results: {
          load_desktop_storage_snapshot: { version: 1, installationId: "zantor-1-1", updatedAt: "1", values },
          ...results,
        },
        failures,
      },
    });
  }

  it("picks the folder with the native dialog and stores the prepared root path", async () => {
    const { page } = await desktopPage({
      "plugin:dialog|open": "/home/anna/Buchhaltung",
      prepare_local_vault: {
        configured: true,
        root_path: "/home/anna/Buchhaltung",
        folders: [],
        message: "Speicherort ist bereit.",
      },
    });
    await page.goto(`${harness.baseUrl}/dashboard`);
    await page.getByRole("dialog", { name: dialogTitle }).waitFor();
    await page.getByRole("button", { name: /Selbst wählen/ }).click();
    await page.getByRole("button", { name: "Ordner auswählen" }).click();
    await expect
      .poll(() => page.getByPlaceholder("Noch kein Ordner ausgewählt").inputValue())
      .toBe("/home/anna/Buchhaltung");
    // Picked again, the chooser starts in the folder chosen; focus stays on the button that opened it.
    const picker = page.getByRole("button", { name: "Ordner auswählen" });
    await picker.click();
    await expect.poll(() => desktopCalls(page).then((calls) => calls.length)).toBeGreaterThan(1);
    await expect.poll(() => picker.evaluate((button) => button === window.document.activeElement)).toBe(true);
    await page.getByRole("button", { name: "Speicherort verwenden" }).click();
    await expect.poll(() => page.getByRole("dialog", { name: dialogTitle }).count()).toBe(0);

    const calls = await desktopCalls(page);
    expect(calls.filter((call) => call.command === "plugin:dialog|open").map((call) => call.args)).toEqual([
      { directory: true, multiple: false, title: "ZANTOR-Datenordner auswählen" },
      {
        directory: true,
        multiple: false,
        title: "ZANTOR-Datenordner auswählen",
        defaultPath: "/home/anna/Buchhaltung",
      },
    ]);
    expect(calls.find((call) => call.command === "prepare_local_vault")?.args).toEqual({
      rootPath: "/home/anna/Buchhaltung",
    });
    expect(await storedDocument(page)).toMatchObject({
      localVault: {
        status: "configured",
        mode: "custom",
        displayPath: "/home/anna/Buchhaltung",
        note: "Speicherort ist bereit.",
      },
    });
  });

  it("shows the native failure text and writes nothing when preparing fails", async () => {
    const failure = "Speicherordner konnte nicht angelegt werden: Permission denied";
    const { page } = await desktopPage({}, { prepare_local_vault: failure });
    await page.goto(`${harness.baseUrl}/dashboard`);
    await page.getByRole("button", { name: "Speicherort verwenden" }).click();
    await page.getByText(failure).waitFor();
    expect(await page.getByRole("dialog", { name: dialogTitle }).count()).toBe(1);
    expect(await storedDocument(page)).not.toHaveProperty("localVault");
  });
});

describe("damaged or older documents", () => {
  it("offers the businesses of a document without months and names the parts that do not read", async () => {
    const document = frameDocument({ second: true }) as Record<string, unknown>;
    delete document.periods;
    document.receipts = { r1: { id: "r1", supplier: "Markt" } };
    const { page } = await harness.openPage({ storage: signedInStorage(document) });
    await page.goto(`${harness.baseUrl}/dashboard`);
    await page
      .getByText(
        "Im gespeicherten Datenstand waren Einträge nicht lesbar (Belege); sie werden ohne die unlesbaren Angaben oder gar nicht angezeigt. Der bisherige Datenstand wurde unverändert beiseitegelegt.",
        { exact: false },
      )
      .first()
      .waitFor();
    await page.locator('[data-setup-tour="business"]').getByRole("button").click();
    const panel = page.getByRole("dialog", { name: "Betrieb wählen" });
    await panel.getByRole("button", { name: /Zweitbetrieb/ }).waitFor();
    // The stored text is kept whole under a key of its own before any write replaces it.
    const kept = await page.evaluate(() =>
      Object.keys(window.localStorage)
        .filter((key) => key.startsWith("melkar-unreadable-v1:") && /:\d+$/.test(key))
        .map((key) => window.localStorage.getItem(key)),
    );
    expect(kept.map((value) => JSON.parse(value ?? "null"))).toContainEqual(document);
  });
});
