import * as XLSX from "@e965/xlsx";
import { describe, expect, it } from "vitest";
import { previewExcelWorkbook, previewWorkbookSheets } from "./workbook-preview";

const options = { periodId: "2026-03" };

function workbookBytes(sheets: Record<string, XLSX.WorkSheet>): Uint8Array {
  const workbook = XLSX.utils.book_new();
  for (const [name, sheet] of Object.entries(sheets)) XLSX.utils.book_append_sheet(workbook, sheet, name);
  return new Uint8Array(XLSX.write(workbook, { type: "array", bookType: "xlsx" }) as ArrayBuffer);
}

function bankSheet(): XLSX.WorkSheet {
  const sheet = XLSX.utils.aoa_to_sheet([
    ["Buchungsdatum", "Verwendungszweck", "", "Betrag"],
    [],
    // The library takes a date as the wall-clock day of the zone it runs in.
    [new Date(2026, 2, 12), "Miete; März", "x", -1234.56],
    [46094, "Honorar", "", 2500],
    ["14.03.2026", "Kaffee", "", "-3,50"],
  ]);
  // Serial dates in a custom German format; amounts with a thousands format.
  sheet["A4"].z = "dd\\.mm\\.yyyy";
  sheet["D3"].z = "#,##0.00";
  sheet["D4"].z = '#,##0.00 "€"';
  return sheet;
}

describe("previewExcelWorkbook", () => {
  it("selects the bank sheet behind a cover sheet and reads dates and amounts as shown", async () => {
    const cover = XLSX.utils.aoa_to_sheet([["Kontoauszug März 2026"], ["Erstellt für Beispiel GmbH"]]);
    const preview = await previewExcelWorkbook(workbookBytes({ Deckblatt: cover, Umsätze: bankSheet() }), options);
    expect(preview.sheetNames).toEqual(["Deckblatt", "Umsätze"]);
    expect(preview.selectedSheet).toBe("Umsätze");
    expect(preview.warnings).toEqual([
      'Mehrere Tabellenblaetter erkannt; automatisch wurde "Umsätze" ausgewählt.',
      'Tabellenblatt "Umsätze" wirkt am ehesten wie ein Bankexport.',
    ]);
    expect(preview.headers).toEqual(["Buchungsdatum", "Verwendungszweck", "Spalte 3", "Betrag"]);
    expect(preview.dataRows).toBe(3);
    expect(preview.emptyRows).toBe(1);
    expect(preview.sheetSummaries[0]).toMatchObject({ sheetName: "Deckblatt", canMapBankRows: false, dataRows: 1 });
    expect(preview.bankPreview?.errors).toEqual([]);
    expect(preview.bankPreview?.validRows.map((row) => row.transaction)).toMatchObject([
      { date: "2026-03-12", bookingText: "Miete; März", amount: -1234.56 },
      { date: "2026-03-13", bookingText: "Honorar", amount: 2500 },
      { date: "2026-03-14", bookingText: "Kaffee", amount: -3.5 },
    ]);
  });

  it("names a row in its warnings by its row in the sheet, below a title, blank rows and a cell over two lines", async () => {
    const sheet = XLSX.utils.aoa_to_sheet([
      [],
      ["Kontoumsätze Visa"],
      [],
      ["Buchungsdatum", "Beschreibung", "Betrag", "Status"],
      ["05.03.2026", "HOTEL ALTSTADT\nHamburg", "-112,00", "Gebucht"],
      [],
      ["31.02.2026", "TANKSTELLE", "-60,00", "Gebucht"],
    ]);
    const preview = await previewExcelWorkbook(workbookBytes({ Umsätze: sheet }), options);
    expect(preview.bankPreview?.rows.map((row) => [row.rowNumber, row.transaction?.amount])).toEqual([
      [5, -112],
      [7, undefined],
    ]);
    expect(preview.warnings).toEqual(['Zeile 7: Datum ungültig: "31.02.2026". Erwartet TT.MM.JJJJ oder JJJJ-MM-TT.']);
  });

  it("reads a card statement workbook below its title: charges as debits, serial dates in any format", async () => {
    const sheet = XLSX.utils.aoa_to_sheet([
      ["Transaktionsdetails"],
      ["Karte", "Business Gold Card"],
      [],
      ["Datum", "Beschreibung", "Betrag", "Erweiterte Details", "Erscheint auf Ihrer Abrechnung als"],
      [46084, "LUFTHANSA", 412.8, "", "LUFTHANSA"],
      [46096, "ZAHLUNG ERHALTEN. BESTEN DANK.", -500, "", ""],
      [46100, "HOTEL ALTSTADT", 1234.5, "", ""],
    ]);
    sheet["A5"].z = "m/d/yy";
    sheet["A6"].z = "dd.mm.yyyy";
    sheet["A7"].z = "yyyy-mm-dd";
    sheet["C7"].z = "#,##0.00";
    const preview = await previewExcelWorkbook(workbookBytes({ Umsätze: sheet }), options);
    expect(
      preview.bankPreview?.validRows.map((row) => [row.rowNumber, row.transaction?.date, row.transaction?.amount]),
    ).toEqual([
      [5, "2026-03-03", -412.8],
      [6, "2026-03-15", 500],
      [7, "2026-03-19", -1234.5],
    ]);
  });

  it("reads a header with a merged amount cell over Soll and Haben: a debit stays a debit", async () => {
    const sheet = XLSX.utils.aoa_to_sheet([
      ["Buchungsdatum", "Verwendungszweck", "Betrag (EUR)", ""],
      ["", "", "Soll", "Haben"],
      [46083, "Miete Werkstatt", 900, ""],
      [46086, "Honorar RE-2026-004", "", 1190.5],
    ]);
    sheet["!merges"] = [XLSX.utils.decode_range("C1:D1")];
    sheet["A3"].z = "dd.mm.yyyy";
    sheet["A4"].z = "dd.mm.yyyy";
    const preview = await previewExcelWorkbook(workbookBytes({ Umsätze: sheet }), options);
    expect(preview.warnings).toEqual([]);
    expect(
      preview.bankPreview?.validRows.map((row) => [row.rowNumber, row.transaction?.date, row.transaction?.amount]),
    ).toEqual([
      [3, "2026-03-02", -900],
      [4, "2026-03-05", 1190.5],
    ]);
  });

  it("warns when no sheet has bank columns and passes no bank preview", async () => {
    const notes = XLSX.utils.aoa_to_sheet([
      ["Notiz", "Wer"],
      ["Belege sammeln", "Anna"],
    ]);
    const preview = await previewExcelWorkbook(workbookBytes({ Notizen: notes }), options);
    expect(preview.selectedSheet).toBe("Notizen");
    expect(preview.bankPreview).toBeUndefined();
    expect(preview.warnings).toEqual([
      "Keine vollständige Bank-Spaltenstruktur erkannt. Bitte Header oder Mapping prüfen.",
      "Pflichtspalte fehlt: Datum. Bitte Spaltenmapping prüfen.",
      "Pflichtspalte fehlt: Buchungstext. Bitte Spaltenmapping prüfen.",
      "Pflichtspalte fehlt: Betrag. Bitte Spaltenmapping prüfen.",
      "Zeile 2: Pflichtspalte fehlt: Datum",
      "Zeile 2: Pflichtspalte fehlt: Buchungstext",
      "Zeile 2: Pflichtspalte fehlt: Betrag",
      "Zeile 2: Datum fehlt.",
      "Zeile 2: Buchungstext fehlt.",
      "Zeile 2: Betrag fehlt.",
    ]);
  });

  it("answers a workbook without sheets or with unreadable bytes with a warning", async () => {
    expect(previewWorkbookSheets([], options).warnings).toEqual(["Excel-Datei enthält kein Tabellenblatt."]);
    const broken = await previewExcelWorkbook(
      new Uint8Array([0x50, 0x4b, 0x03, 0x04, 1, 2, 3, 4, 5, 6, 7, 8]),
      options,
    );
    expect(broken.sheetNames).toEqual([]);
    expect(broken.warnings).toHaveLength(1);
  });

  it("reports an empty selected sheet", () => {
    const preview = previewWorkbookSheets(
      [
        { name: "Leer", rowCount: 3, rows: [] },
        { name: "Auch leer", rowCount: 0, rows: [] },
      ],
      options,
    );
    expect(preview.selectedSheet).toBe("Leer");
    expect(preview.emptyRows).toBe(3);
    expect(preview.warnings.slice(0, 3)).toEqual([
      'Mehrere Tabellenblaetter erkannt; automatisch wurde "Leer" ausgewählt.',
      'Tabellenblatt "Leer" enthält keine lesbaren Datenzeilen.',
      "Keine vollständige Bank-Spaltenstruktur erkannt. Bitte Header oder Mapping prüfen.",
    ]);
  });
});
