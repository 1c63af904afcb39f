import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startPageHarness, type PageHarness } from "./browser";
import { grossSale, mainCompany, month, openWorkspacePage, workspaceDocument } from "./workspace-fixtures";

// "Alle Betriebe zusammen" over two German businesses and an Austrian one in March 2026.
// Every figure below is computed by hand from these records:
//   Haupt GmbH (DE): sales 1.190,00 at 19 % (net 1.000,00, VAT 190,00) and 107,00 at 7 % (net 100,00, VAT 7,00);
//                    checked receipt 119,00 with 19,00 VAT.
//   Nord GmbH (DE):  sales 595,00 at 19 % (net 500,00, VAT 95,00); open receipt 238,00 with 38,00 VAT.
//   Wien KG (AT):    sales 1.200,00 at 20 % (net 1.000,00, VAT 200,00); checked receipt 120,00 with 20,00 VAT.
// German Kennzahlen: Kz 81 = 1.000 + 500 = 1.500,00, Kz 86 = 100,00, Kz 66 = 19,00 (Nord's receipt is open).
// Austrian UVA: 20 % net 1.000,00, VAT 200,00, input VAT 20,00.
// All businesses: gross sales 1.190 + 107 + 595 + 1.200 = 3.092,00; VAT 190 + 7 + 95 + 200 = 492,00;
// input VAT 19 + 20 = 39,00; payment 453,00.

const nbsp = "\u00a0";
const euro = (text: string) => `${text}${nbsp}€`;
let harness: PageHarness;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGE_WEB_DIR);
});

afterAll(async () => {
  await harness?.close();
});

function receipt(id: string, periodId: string, gross: number, vat: number, rate: number, status: string) {
  return {
    id,
    periodId,
    source: "manual",
    supplier: `Lieferant ${id}`,
    invoiceDate: "2026-03-10",
    invoiceNumber: `RE-${id}`,
    grossAmount: gross,
    netAmount: Math.round((gross - vat) * 100) / 100,
    vatAmount: vat,
    vatRate: rate,
    category: "Sonstiges",
    status,
    note: "",
    manualPaymentMethod: "Barzahlung",
    manualBookedAt: "2026-03-10T10:00:00.000Z",
  };
}

function threeBusinesses() {
  const haupt = month(2026, 3);
  const nord = month(2026, 3, {}, "business-nord", "Nord GmbH");
  const wien = month(2026, 3, {}, "business-wien", "Wien KG");
  return {
    ...workspaceDocument({
      activeBusinessId: "all-businesses",
      businesses: [
        { ...mainCompany, id: "business-default" },
        { ...mainCompany, id: "business-nord", name: "Nord GmbH" },
        { ...mainCompany, id: "business-wien", name: "Wien KG", country: "AT" },
      ],
      periods: [haupt, nord, wien],
      salesEntries: [grossSale(haupt.id, 1190), grossSale(haupt.id, 107, 7), grossSale(nord.id, 595), grossSale(wien.id, 1200, 20)],
    }),
    receipts: [
      receipt("h1", haupt.id, 119, 19, 19, "checked"),
      receipt("n1", nord.id, 238, 38, 19, "new"),
      receipt("w1", wien.id, 120, 20, 20, "checked"),
    ],
  };
}

function panel(page: Page, heading: string) {
  return page.locator("section").filter({ has: page.getByRole("heading", { name: heading, exact: true }) });
}

async function rowTexts(section: ReturnType<typeof panel>): Promise<string[][]> {
  return section.locator("tbody tr").evaluateAll((rows) => rows.map((row) => Array.from(row.querySelectorAll("td"), (cell) => cell.textContent ?? "")));
}

describe("combined view of two German businesses and an Austrian one", () => {
  it("keeps the German Kennzahlen free of Austrian tax and gives Austria its own UVA table", async () => {
    const page = await openWorkspacePage(harness, threeBusinesses(), "/ustva");
    const german = panel(page, "UStVA-Eingabehilfe · alle Betriebe in Deutschland");
    await expect.poll(() => rowTexts(german)).toEqual([
      ["Kz 86", "steuerpflichtige Umsätze zum Steuersatz von 7 %", euro("100")],
      ["Kz 81", "steuerpflichtige Umsätze zum Steuersatz von 19 %", euro("1.500")],
      ["Kz 66", "abziehbare Vorsteuerbeträge aus Rechnungen anderer Unternehmer", euro("19,00")],
    ]);
    expect(await german.locator("[data-combined-country]").textContent()).toContain("Summe von Haupt GmbH, Nord GmbH.");
    expect(await german.textContent()).toContain("Mein ELSTER");
    const austrian = panel(page, "UVA-Eingabehilfe · alle Betriebe in Österreich");
    expect(await rowTexts(austrian)).toEqual([
      ["20 %", euro("1.000,00"), euro("200,00")],
      ["Vorsteuer", "Belege und manuelle Bankbuchungen", euro("20,00")],
    ]);
    expect(await austrian.textContent()).toContain("FinanzOnline");
    expect(await austrian.locator("[data-combined-country]").textContent()).toContain("Summe von Wien KG.");

    // The checks look at every business and say where the open receipt is.
    const receiptsCheck = page.locator("[data-readiness-row]").filter({ hasText: "Belege geprüft" });
    expect(await receiptsCheck.getAttribute("data-readiness-row")).toBe("warning");
    expect(await receiptsCheck.textContent()).toContain("1 Beleg(e) sind noch nicht geprüft (Nord GmbH: 1).");
    expect(await page.locator('[data-next-action="open-receipts"]').textContent()).toContain(
      "1 Beleg(e) sind noch nicht geprüft und zählen nicht zur Vorsteuer (Nord GmbH: 1).",
    );
    expect(await page.locator('[data-next-action="sales-missing"]').count()).toBe(0);
  });

  it("shows one month summary per country in the export view, headed for all businesses", async () => {
    const page = await openWorkspacePage(harness, threeBusinesses(), "/export");
    const german = page.locator('[data-print-summary="DE"]');
    await german.waitFor();
    expect(await german.getByRole("heading").textContent()).toBe("UStVA-Zusammenfassung · alle Betriebe in Deutschland");
    expect(await german.locator("p").first().textContent()).toBe("Haupt GmbH, Nord GmbH · März 2026");
    const germanRows = await german.locator("[data-summary-row]").evaluateAll((rows) => rows.map((row) => row.textContent ?? ""));
    expect(germanRows).toEqual([
      `Umsatz 19 % netto${euro("1.500,00")}`,
      `Umsatzsteuer 19 %${euro("285,00")}`,
      `Umsatz 7 % netto${euro("100,00")}`,
      `Umsatzsteuer 7 %${euro("7,00")}`,
      `Umsatzsteuer gesamt${euro("292,00")}`,
      `Vorsteuer gesamt${euro("19,00")}`,
      `Zahllast${euro("273,00")}`,
      `Erstattung${euro("0,00")}`,
      `Kz 86${euro("100,00")}`,
      `Kz 81${euro("1.500,00")}`,
      `Kz 66${euro("19,00")}`,
    ]);
    const austrian = page.locator('[data-print-summary="AT"]');
    expect(await austrian.getByRole("heading").textContent()).toBe("UVA-Zusammenfassung · alle Betriebe in Österreich");
    const austrianRows = await austrian.locator("[data-summary-row]").evaluateAll((rows) => rows.map((row) => row.textContent ?? ""));
    expect(austrianRows).toEqual([
      `Umsatz 20 % netto${euro("1.000,00")}`,
      `Umsatzsteuer 20 %${euro("200,00")}`,
      `Umsatzsteuer gesamt${euro("200,00")}`,
      `Vorsteuer gesamt${euro("20,00")}`,
      `Zahllast${euro("180,00")}`,
      `Erstattung${euro("0,00")}`,
      `FinanzOnline Netto-Umsätze${euro("1.000,00")}`,
      `FinanzOnline Vorsteuer${euro("20,00")}`,
    ]);
    expect(await page.getByText("UStVA-Zusammenfassung Haupt GmbH").count()).toBe(0);
  });

  it("lets the dashboard tiles agree with the year table, the Austrian 20 % sales included", async () => {
    const page = await openWorkspacePage(harness, threeBusinesses(), "/dashboard");
    const card = (label: string) => page.locator(`[data-figure-card="${label}"] [data-figure-value]`);
    await expect.poll(() => card("Bruttoumsatz gesamt").textContent(), { timeout: 15000 }).toBe(euro("3.092,00"));
    await expect.poll(() => card("Bruttoumsatz 20 %").textContent(), { timeout: 15000 }).toBe(euro("1.200,00"));
    await expect.poll(() => card("Bruttoumsatz 19 %").textContent(), { timeout: 15000 }).toBe(euro("1.785,00"));
    await expect.poll(() => card("Bruttoumsatz 7 %").textContent(), { timeout: 15000 }).toBe(euro("107,00"));
    await expect.poll(() => card("Umsatzsteuer gesamt").textContent(), { timeout: 15000 }).toBe(euro("492,00"));
    await expect.poll(() => card("Abziehbare Vorsteuer").textContent(), { timeout: 15000 }).toBe(euro("39,00"));
    await expect.poll(() => card("USt-Zahlung ans Finanzamt").textContent(), { timeout: 15000 }).toBe(euro("453,00"));
    expect(await card("Offene Belege").textContent()).toBe("1");
    const march = await page.locator('[data-year-row="3"] td').evaluateAll((cells) => cells.map((cell) => cell.textContent ?? ""));
    expect(march.slice(2, 6)).toEqual([euro("3.092,00"), euro("492,00"), euro("39,00"), euro("453,00")]);
    expect(await page.locator('[data-next-action="open-receipts"]').textContent()).toContain("(Nord GmbH: 1)");
  });
});
