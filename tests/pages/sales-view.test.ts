import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startPageHarness, storedDocument, type PageHarness } from "./browser";
import { mainCompany, month, openWorkspacePage, workspaceDocument } from "./workspace-fixtures";

const nbsp = "\u00a0";
let harness: PageHarness;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGE_WEB_DIR);
});

afterAll(async () => {
  await harness?.close();
});

interface StoredSale {
  id: string;
  periodId: string;
  vatBreakdown: { vatRate: number; gross: number }[];
  totalGross: number;
}
interface Stored {
  activePeriodId: string;
  periods: { id: string; status: string }[];
  salesEntries: StoredSale[];
}

function openSales(document: unknown, path = "/umsaetze"): Promise<Page> {
  return openWorkspacePage(harness, document, path);
}

const twoRateEntry = {
  id: "sale-two-rates",
  periodId: "2026-03",
  entryType: "month",
  date: "2026-03-31",
  description: "Zwei Steuersätze",
  paymentMethod: "Bar",
  net7: 100,
  vat7: 7,
  gross7: 107,
  net19: 100,
  vat19: 19,
  gross19: 119,
  net0: 0,
  vat0: 0,
  gross0: 0,
  vatBreakdown: [
    { vatRate: 19, net: 100, vat: 19, gross: 119 },
    { vatRate: 7, net: 100, vat: 7, gross: 107 },
  ],
  totalNet: 200,
  totalVat: 26,
  totalGross: 226,
};

describe("sales view", () => {
  it("records the month's sales with a live preview and the UStVA view shows them", async () => {
    const page = await openSales(workspaceDocument());
    expect(await page.getByLabel("Beschreibung").inputValue()).toBe("Monatsumsatz März 2026");
    expect(await page.getByLabel("Monatsabschluss").inputValue()).toBe("2026-03-31");
    expect(
      await page.getByText("Gib einen Bruttobetrag ein, dann berechnet ZANTOR Netto und Umsatzsteuer.").count(),
    ).toBe(1);

    await page.getByLabel("Bruttobetrag").fill("1.190,00");
    const preview = page.locator("[data-sales-preview]");
    await expect
      .poll(() => preview.textContent())
      .toBe(`Netto: 1.000,00${nbsp}€USt: 190,00${nbsp}€Brutto: 1.190,00${nbsp}€`);
    expect(await page.getByRole("button", { name: "Steuersatz 19 Prozent" }).getAttribute("aria-pressed")).toBe("true");

    await page.getByRole("button", { name: "Umsatz speichern" }).click();
    await expect.poll(() => page.locator("[data-sales-row]").count()).toBe(1);
    expect(await page.locator("[data-sales-row]").textContent()).toContain(`1.190,00${nbsp}€`);
    expect(await page.getByLabel("Bruttobetrag").inputValue()).toBe("");

    await page.getByRole("link", { name: "UStVA", exact: true }).first().click();
    await expect.poll(() => page.getByRole("row", { name: /Kz 81/ }).textContent()).toContain(`1.000${nbsp}€`);
  });

  it("keeps every rate of an entry that is edited", async () => {
    const page = await openSales(workspaceDocument({ salesEntries: [twoRateEntry] }));
    await page.getByRole("button", { name: "Bearbeiten" }).click();
    await page.getByRole("heading", { name: "Umsatz bearbeiten" }).waitFor();
    expect(await page.getByLabel("Bruttobetrag").inputValue()).toBe("119,00");
    expect(await page.locator("[data-sales-kept-lines]").textContent()).toContain("7 %");
    await page.getByLabel("Bruttobetrag").fill("238,00");
    await page.getByRole("button", { name: "Änderungen speichern" }).click();
    await page.getByRole("heading", { name: "Umsatz erfassen" }).waitFor();
    await expect.poll(async () => ((await storedDocument(page)) as Stored).salesEntries[0].totalGross).toBe(345);
    const saved = ((await storedDocument(page)) as Stored).salesEntries;
    expect(saved).toHaveLength(1);
    expect(saved[0].id).toBe("sale-two-rates");
    expect(saved[0].vatBreakdown.map((line) => [line.vatRate, line.gross])).toEqual([
      [19, 238],
      [7, 107],
    ]);
  });

  it("a day entry of 2026-04-02 makes April the active month", async () => {
    const page = await openSales(workspaceDocument());
    await page.getByRole("button", { name: /Tages-\/Einzeleintrag/ }).click();
    expect(await page.getByLabel("Beschreibung").inputValue()).toBe("Tagesumsatz / Einzelerlös");
    await page.getByLabel("Datum").fill("2026-04-02");
    await page.getByLabel("Bruttobetrag").fill("50");
    await page.getByRole("button", { name: "Umsatz speichern" }).click();
    await expect.poll(async () => ((await storedDocument(page)) as Stored).activePeriodId).toBe("2026-04");
    const stored = (await storedDocument(page)) as Stored;
    expect(stored.periods.map((period) => [period.id, period.status])).toEqual([
      ["2026-03", "open"],
      ["2026-04", "open"],
    ]);
    expect(stored.salesEntries[0].periodId).toBe("2026-04");
    expect(await page.getByLabel("Beschreibung").inputValue()).toBe("Monatsumsatz April 2026");
    expect(await page.locator("[data-sales-row]").count()).toBe(1);
  });

  it("refuses a save in a locked month and into a locked month with the guard sentence", async () => {
    const locked = workspaceDocument({
      periods: [month(2026, 3, { status: "submitted", lockedAt: "2026-04-01T08:00:00.000Z" })],
    });
    const page = await openSales(locked);
    await page.getByLabel("Bruttobetrag").fill("100");
    await page.getByRole("button", { name: "Umsatz speichern" }).click();
    const status = page.locator("[data-workspace-status]");
    await expect
      .poll(() => status.textContent())
      .toBe(
        "Umsatz speichern ist nicht möglich, solange März 2026 abgeschlossen ist. Bitte im Monatsabschluss zuerst die Sperre lösen.",
      );
    expect(await page.getByLabel("Bruttobetrag").inputValue()).toBe("100");

    const aprilLocked = workspaceDocument({ periods: [month(2026, 3), month(2026, 4, { status: "submitted" })] });
    const second = await openSales(aprilLocked);
    await second.getByRole("button", { name: /Tages-\/Einzeleintrag/ }).click();
    await second.getByLabel("Datum").fill("2026-04-02");
    await second.getByLabel("Bruttobetrag").fill("50");
    await second.getByRole("button", { name: "Umsatz speichern" }).click();
    await expect
      .poll(() => second.locator("[data-workspace-status]").textContent())
      .toBe(
        "Umsatz speichern ist nicht möglich, solange April 2026 abgeschlossen ist. Bitte im Monatsabschluss zuerst die Sperre lösen.",
      );
    expect(((await storedDocument(second)) as Stored).salesEntries).toHaveLength(0);
  });

  it("names a gross that does not read and saves nothing", async () => {
    const page = await openSales(workspaceDocument());
    await page.getByLabel("Bruttobetrag").fill("1.19O,00");
    await page.getByRole("button", { name: "Umsatz speichern" }).click();
    await expect
      .poll(() => page.locator("[data-workspace-status]").textContent())
      .toBe("Bruttobetrag: Kein gültiger Betrag. Bitte z. B. 1.234,56 eingeben.");
    expect(await page.getByLabel("Bruttobetrag").inputValue()).toBe("1.19O,00");
    expect(((await storedDocument(page)) as Stored).salesEntries).toHaveLength(0);
  });

  it("books an Austrian business's sales at 20 % unless another of its rates is chosen", async () => {
    const page = await openSales(workspaceDocument({ company: { ...mainCompany, country: "AT" } }));
    expect(await page.getByRole("button", { name: "Steuersatz 20 Prozent" }).getAttribute("aria-pressed")).toBe("true");
    await page.getByLabel("Bruttobetrag").fill("120");
    await expect
      .poll(() => page.locator("[data-sales-preview]").textContent())
      .toBe(`Netto: 100,00${nbsp}€USt: 20,00${nbsp}€Brutto: 120,00${nbsp}€`);
    await page.getByRole("button", { name: "Umsatz speichern" }).click();
    await expect.poll(() => page.locator("[data-sales-row]").count()).toBe(1);
    const stored = (await storedDocument(page)) as Stored;
    expect(stored.salesEntries.map((entry) => entry.vatBreakdown)).toEqual([
      [{ vatRate: 20, net: 100, vat: 20, gross: 120 }],
    ]);
  });

  it("deletes an entry and marks its areas for the tour", async () => {
    const page = await openSales(workspaceDocument({ salesEntries: [twoRateEntry] }));
    for (const target of ["sales-header", "sales-entry-type", "sales-vat-rate", "sales-save", "sales-table"]) {
      expect(await page.locator(`[data-contextual-tour="${target}"]`).count()).toBe(1);
    }
    await page.getByRole("button", { name: "Löschen" }).click();
    await expect.poll(() => page.locator("[data-sales-row]").count()).toBe(0);
    await expect.poll(async () => ((await storedDocument(page)) as Stored).salesEntries).toEqual([]);
  });
});
