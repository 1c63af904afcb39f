import { execFileSync } from "node:child_process";
import { writeFile } from "node:fs/promises";
import type { Page } from "playwright-core";
import { PDFDocument, StandardFonts } from "pdf-lib";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { downloadedBytes, startPageHarness, type PageHarness } from "./browser";
import { grossSale, mainCompany, month, openWorkspacePage, workspaceDocument } from "./workspace-fixtures";

// "Alle Betriebe zusammen" over two German businesses and an Austrian one in March 2026.
// Every figure below is computed by hand from these records:
//   Haupt GmbH (DE): sales 1.190,00 at 19 % (net 1.000,00, VAT 190,00) and 107,00 at 7 % (net 100,00, VAT 7,00);
//                    checked receipt 119,00 with 19,00 VAT.
//   Nord GmbH (DE):  sales 595,00 at 19 % (net 500,00, VAT 95,00); open receipt 238,00 with 38,00 VAT.
//   Wien KG (AT):    sales 1.200,00 at 20 % (net 1.000,00, VAT 200,00); checked receipt 120,00 with 20,00 VAT.
// German Kennzahlen: Kz 81 = 1.000 + 500 = 1.500,00, Kz 86 = 100,00, Kz 66 = 19,00 (Nord's receipt is open).
// Austrian UVA: 20 % net 1.000,00, VAT 200,00, input VAT 20,00.
// All businesses: gross sales 1.190 + 107 + 595 + 1.200 = 3.092,00. Tax is never added across countries:
// Germany owes 292 - 19 = 273,00, Austria 200 - 20 = 180,00 (no figure says 453,00).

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
      salesEntries: [
        grossSale(haupt.id, 1190),
        grossSale(haupt.id, 107, 7),
        grossSale(nord.id, 595),
        grossSale(wien.id, 1200, 20),
      ],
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
  return section
    .locator("tbody tr")
    .evaluateAll((rows) => rows.map((row) => Array.from(row.querySelectorAll("td"), (cell) => cell.textContent ?? "")));
}

describe("combined view of two German businesses and an Austrian one", () => {
  it("keeps the German Kennzahlen free of Austrian tax and gives Austria its own UVA table", async () => {
    const page = await openWorkspacePage(harness, threeBusinesses(), "/ustva");
    const german = panel(page, "UStVA-Eingabehilfe · alle Betriebe in Deutschland");
    await expect
      .poll(() => rowTexts(german))
      .toEqual([
        ["Kz 86", "steuerpflichtige Umsätze zum Steuersatz von 7 %", euro("100")],
        ["Kz 81", "steuerpflichtige Umsätze zum Steuersatz von 19 %", euro("1.500")],
        ["Kz 66", "abziehbare Vorsteuerbeträge aus Rechnungen anderer Unternehmer", euro("19,00")],
        // The form's amount from the whole-euro bases, as on the print folder's cover.
        ["Kz 83", "Zahllast laut Formular", euro("273,00")],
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

    // The tiles stand per country: no tile adds German and Austrian tax.
    const tile = (label: string) => page.locator(`[data-figure-card="${label}"] [data-figure-value]`);
    expect(await tile("Zahllast Deutschland").textContent()).toBe(euro("273,00"));
    expect(await tile("Zahllast Österreich").textContent()).toBe(euro("180,00"));
    expect(await tile("Abziehbare Vorsteuer Deutschland").textContent()).toBe(euro("19,00"));
    await expect.poll(() => page.locator('[data-figure-card="Zahllast"]').count()).toBe(0);

    // The checks look at every business and say where the open receipt is.
    const receiptsCheck = page.locator("[data-readiness-row]").filter({ hasText: "Belege geprüft" });
    expect(await receiptsCheck.getAttribute("data-readiness-row")).toBe("warning");
    expect(await receiptsCheck.textContent()).toContain("1 Beleg(e) sind noch nicht geprüft (Nord GmbH: 1).");
    expect(await page.locator('[data-next-action="open-receipts"]').textContent()).toContain(
      "1 Beleg(e) sind noch nicht geprüft und zählen nicht zur Vorsteuer (Nord GmbH: 1).",
    );
    await expect.poll(() => page.locator('[data-next-action="sales-missing"]').count()).toBe(0);
  });

  it("shows one month summary per country in the export view, headed for all businesses", async () => {
    const page = await openWorkspacePage(harness, threeBusinesses(), "/export");
    const german = page.locator('[data-print-summary="DE"]');
    await german.waitFor();
    expect(await german.getByRole("heading").textContent()).toBe(
      "UStVA-Zusammenfassung · alle Betriebe in Deutschland",
    );
    expect(await german.locator("p").first().textContent()).toBe("Haupt GmbH, Nord GmbH · März 2026");
    const germanRows = await german
      .locator("[data-summary-row]")
      .evaluateAll((rows) => rows.map((row) => row.textContent ?? ""));
    expect(germanRows).toEqual([
      `Umsatz 19 % netto${euro("1.500,00")}`,
      `Umsatzsteuer 19 %${euro("285,00")}`,
      `Umsatz 7 % netto${euro("100,00")}`,
      `Umsatzsteuer 7 %${euro("7,00")}`,
      `Umsatzsteuer gesamt${euro("292,00")}`,
      `Vorsteuer gesamt${euro("19,00")}`,
      `Zahllast${euro("273,00")}`,
      `Erstattung${euro("0,00")}`,
      `Kz 86${euro("100")}`,
      `Kz 81${euro("1.500")}`,
      `Kz 66${euro("19,00")}`,
      `Zahllast laut Formular${euro("273,00")}`,
    ]);
    const austrian = page.locator('[data-print-summary="AT"]');
    expect(await austrian.getByRole("heading").textContent()).toBe("UVA-Zusammenfassung · alle Betriebe in Österreich");
    const austrianRows = await austrian
      .locator("[data-summary-row]")
      .evaluateAll((rows) => rows.map((row) => row.textContent ?? ""));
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
    await expect.poll(() => page.getByText("UStVA-Zusammenfassung Haupt GmbH").count()).toBe(0);
  });

  it("lets the dashboard tiles agree with the year tables, each country's tax apart", async () => {
    const page = await openWorkspacePage(harness, threeBusinesses(), "/dashboard");
    const card = (label: string) => page.locator(`[data-figure-card="${label}"] [data-figure-value]`);
    await expect.poll(() => card("Bruttoumsatz gesamt").textContent()).toBe(euro("3.092,00"));
    await expect.poll(() => card("Bruttoumsatz 20 %").textContent()).toBe(euro("1.200,00"));
    await expect.poll(() => card("Bruttoumsatz 19 %").textContent()).toBe(euro("1.785,00"));
    await expect.poll(() => card("Bruttoumsatz 7 %").textContent()).toBe(euro("107,00"));
    await expect.poll(() => card("Umsatzsteuer gesamt Deutschland").textContent()).toBe(euro("292,00"));
    await expect.poll(() => card("Abziehbare Vorsteuer Deutschland").textContent()).toBe(euro("19,00"));
    await expect.poll(() => card("USt-Zahlung ans Finanzamt Deutschland").textContent()).toBe(euro("273,00"));
    await expect.poll(() => card("Umsatzsteuer gesamt Österreich").textContent()).toBe(euro("200,00"));
    await expect.poll(() => card("USt-Zahlung ans Finanzamt Österreich").textContent()).toBe(euro("180,00"));
    await expect.poll(() => page.locator('[data-figure-card="USt-Zahlung ans Finanzamt"]').count()).toBe(0);
    expect(await card("Offene Belege").textContent()).toBe("1");
    // One year table per country, each with its own tax.
    const yearRow = (heading: string) =>
      panel(page, heading)
        .locator('[data-year-row="3"] td')
        .evaluateAll((cells) => cells.map((cell) => cell.textContent ?? ""));
    expect((await yearRow("Jahresübersicht 2026 · alle Betriebe in Deutschland")).slice(2, 6)).toEqual([
      euro("1.892,00"),
      euro("292,00"),
      euro("19,00"),
      euro("273,00"),
    ]);
    expect((await yearRow("Jahresübersicht 2026 · alle Betriebe in Österreich")).slice(2, 6)).toEqual([
      euro("1.200,00"),
      euro("200,00"),
      euro("20,00"),
      euro("180,00"),
    ]);
    await expect.poll(() => page.getByText("453,00").count()).toBe(0);
    expect(await page.locator('[data-next-action="open-receipts"]').textContent()).toContain("(Nord GmbH: 1)");
  });
});

// The print folder of all businesses, once with a German and once with an Austrian main company.
// German main: Haupt and Nord (DE) as above, Wien KG (AT). Austrian main: Haupt GmbH and Nord GmbH are
// Austrian (1.200,00 and 600,00 at 20 %: net 1.500,00, VAT 300,00; checked receipt 120,00 with 20,00 VAT),
// Wien KG is German (1.190,00 at 19 %: net 1.000,00, VAT 190,00; checked receipt 119,00 with 19,00 VAT).
function folderDocument(mainCountry: "DE" | "AT") {
  if (mainCountry === "DE") return threeBusinesses();
  const haupt = month(2026, 3);
  const nord = month(2026, 3, {}, "business-nord", "Nord GmbH");
  const wien = month(2026, 3, {}, "business-wien", "Wien KG");
  const main = { ...mainCompany, country: "AT" };
  return {
    ...workspaceDocument({
      company: main,
      activeBusinessId: "all-businesses",
      businesses: [
        { ...main, id: "business-default" },
        { ...main, id: "business-nord", name: "Nord GmbH" },
        { ...mainCompany, id: "business-wien", name: "Wien KG", country: "DE" },
      ],
      periods: [haupt, nord, wien],
      salesEntries: [grossSale(haupt.id, 1200, 20), grossSale(nord.id, 600, 20), grossSale(wien.id, 1190)],
    }),
    receipts: [
      receipt("h1", haupt.id, 120, 20, 20, "checked"),
      receipt("n1", nord.id, 238, 38, 20, "new"),
      receipt("w1", wien.id, 119, 19, 19, "checked"),
    ],
  };
}

async function storeStatement(page: Page) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  doc.addPage([595, 842]).drawText("05.03.2026 Metro Einkauf -119,00", { x: 40, y: 700, size: 12, font });
  const base64 = Buffer.from(await doc.save()).toString("base64");
  await page.evaluate(async (data) => {
    await new Promise<void>((resolve, reject) => {
      const request = indexedDB.open("melkar-files", 1);
      request.onupgradeneeded = () => request.result.createObjectStore("attachments", { keyPath: "id" });
      request.onerror = () => reject(request.error);
      request.onsuccess = () => {
        const transaction = request.result.transaction("attachments", "readwrite");
        transaction.objectStore("attachments").put({
          id: "statement-1",
          kind: "statement",
          fileName: "auszug-maerz.pdf",
          mimeType: "application/pdf",
          size: 100,
          fingerprint: null,
          createdAt: "2026-03-31T10:00:00.000Z",
          dataUrl: `data:application/pdf;base64,${data}`,
        });
        transaction.oncomplete = () => {
          request.result.close();
          resolve();
        };
      };
    });
  }, base64);
  await page.reload();
  await page.locator('[data-workspace-loaded="true"]').waitFor();
}

/** Euro text as read back from the PDF with white space folded. */
const pdfEuro = (text: string) => `${text} €`;

async function folderPages(page: Page): Promise<string[]> {
  const pending = page.waitForEvent("download");
  await page.getByRole("button", { name: "Druckmappe PDF", exact: true }).click();
  const file = await pending;
  const path = `/tmp/zantor-combined-folder-${process.pid}.pdf`;
  await writeFile(path, await downloadedBytes(file));
  return execFileSync("pdftotext", [path, "-"], { encoding: "utf8" })
    .split("\f")
    .map((text) => text.replace(/\s+/g, " "));
}

describe("print folder of all businesses", () => {
  it.each(["DE", "AT"] as const)(
    "keeps each country on its own cover with a German or Austrian main company (%s)",
    async (mainCountry) => {
      const document = folderDocument(mainCountry);
      const statementBooking = {
        id: "bank-metro",
        periodId: "2026-03",
        date: "2026-03-05",
        bookingText: "Metro Einkauf",
        amount: -119,
        category: "Wareneinkauf",
        status: "receipt_missing",
        importSource: "statement_pdf",
        statementAttachmentId: "statement-1",
        statementFileName: "auszug-maerz.pdf",
      };
      const page = await openWorkspacePage(harness, { ...document, bankTransactions: [statementBooking] }, "/export");
      await storeStatement(page);
      const pages = await folderPages(page);
      const german = pages.find((text) => text.includes("UStVA-Zusammenfassung Deutschland")) ?? "";
      const austrian = pages.find((text) => text.includes("UVA-Zusammenfassung Österreich")) ?? "";
      const checkList = pages.find((text) => text.includes("Prüfliste Alle Betriebe")) ?? "";
      expect(german).toContain("Alle Betriebe - März 2026");
      expect(austrian).toContain("Alle Betriebe - März 2026");
      expect(pages.join(" ")).not.toContain("Zusammenfassung Haupt GmbH");
      expect(austrian).not.toContain("Kz ");
      expect(german).not.toContain("20 %");
      if (mainCountry === "DE") {
        expect(german).toContain(`Zahllast ${pdfEuro("273,00")}`);
        expect(german).toContain(`Vorsteuer gesamt ${pdfEuro("19,00")}`);
        expect(german).toContain(`Kz 81 ${pdfEuro("1.500")}`);
        expect(austrian).toContain(`Zahllast ${pdfEuro("180,00")}`);
        expect(austrian).toContain(`FinanzOnline Netto-Umsätze ${pdfEuro("1.000,00")}`);
      } else {
        expect(austrian).toContain(`FinanzOnline Netto-Umsätze ${pdfEuro("1.500,00")}`);
        expect(austrian).toContain(`Zahllast ${pdfEuro("280,00")}`);
        expect(german).toContain(`Zahllast ${pdfEuro("171,00")}`);
        expect(german).toContain(`Kz 81 ${pdfEuro("1.000")}`);
      }
      expect(pages.join(" ")).not.toMatch(/453,00|451,00/);
      expect(checkList).toContain("Prüfliste Alle Betriebe - März 2026");
      expect(checkList).toContain("10.03.2026 Nord GmbH · Lieferant n1 · RE-n1");
      expect(checkList).toContain("Haupt GmbH · Metro Einkauf");
    },
  );
});
