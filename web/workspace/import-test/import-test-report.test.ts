import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { readDocumentText } from "../../extraction/document-text";
import { parseStatementText, previewFromExtractedRows } from "../../extraction/statement-text-parser";
import type { ImportTestReport } from "../../store/types";
import {
  correctReport,
  importTestReportsCsv,
  rateReport,
  runImportTest,
  selectImportReader,
  withNewReport,
  workbookReportBody,
  type ImportTestContext,
  type ImportTestReaders,
} from "./import-test-report";
import { readReceiptFile } from "../../reading/receipt-reading";
import { booking } from "../shared/test-fixtures";
import { expectedCell, oddText, strictCsv } from "../shared/csv-read-back";

const now = new Date("2026-03-15T10:00:00.000Z");
const bankCsv =
  "Buchungsdatum;Verwendungszweck;Betrag\n05.03.2026;Metro Einkauf;-119,00\n06.03.2026;Kundenzahlung;500,00\nxx;Fehler;abc";

function readers(
  overrides: Partial<ImportTestReaders> = {},
): ImportTestReaders & { asked: string[]; requests: number } {
  const state = { asked: [] as string[], requests: 0 };
  return Object.assign(state, {
    readWorkbook: workbookReportBody,
    readDocumentText: (file: File, options?: { ocrScannedPdf?: boolean }) => readDocumentText(file, options),
    requestStatementExtraction: async () => {
      state.requests += 1;
      return { ok: false, json: async () => ({ ok: false }) };
    },
    previewFromExtractedRows,
    parseStatementText,
    readReceiptFile: (file: File, useProvider: boolean) =>
      readReceiptFile(file, useProvider, { isDesktop: () => false }),
    askReceiptConsent: (kind: string) => {
      state.asked.push(kind);
      return false;
    },
    ...overrides,
  });
}

function context(kind: string, notes = ""): ImportTestContext {
  const stored = booking("old", "2026-03", -119, {
    date: "2026-03-05",
    bookingText: "Metro Einkauf",
    importSource: "statement_pdf",
  });
  return { kind, notes, periodId: "2026-03", existingTransactions: [stored], now };
}

describe("reader choice", () => {
  it.each([
    ["kontoauszug", "liste.XLSX", "workbook"],
    ["beleg", "liste.xls", "workbook"],
    ["beleg", "bank.csv", "receipt"],
    ["kontoauszug", "bank.CSV", "csv"],
    ["kontoauszug", "auszug.txt", "statement"],
    ["sonstiges", "notiz.pdf", "text"],
  ])("%s with %s uses the %s reader", (kind, name, reader) => {
    expect(selectImportReader(kind, name)).toBe(reader);
  });
});

describe("import test reports", () => {
  it("reads a CSV statement under kontoauszug with the CSV parser, marking duplicates against the stored bookings", async () => {
    const report = await runImportTest(
      new File([bankCsv], "bank.csv", { type: "text/csv" }),
      context("kontoauszug", "Sparkasse"),
      readers(),
    );
    expect(Object.keys(report)).toEqual([
      "id",
      "createdAt",
      "fileName",
      "fileType",
      "kind",
      "notes",
      "provider",
      "status",
      "summary",
      "recognizedRows",
      "errorRows",
      "duplicateRows",
      "recognizedFields",
      "details",
      "warnings",
    ]);
    // The row "xx;Fehler;abc" holds neither date nor amount: an error here, no booking row for the import.
    expect(report.details).toEqual(["Gelesen: 2 Buchungszeile(n), davon 1 zum Import."]);
    expect(report).toMatchObject({
      id: `import-test-${now.getTime()}`,
      kind: "kontoauszug",
      fileType: "text/csv",
      provider: "CSV-Parser",
      status: "needs_correction",
      summary: "1 gültige Zeile(n), 1 Fehlerzeile(n), 1 mögliche Duplikate.",
      recognizedFields: ["Buchungsdatum", "Verwendungszweck", "Betrag"],
    });
    expect(report.warnings[0]).toMatch(/^Zeile /);
  });

  it("parses a text statement locally without asking, and asks before sending a PDF", async () => {
    const text = "05.03.2026 Metro Einkauf -50,00\n06.03.2026 Kundenzahlung 500,00";
    const stand = readers();
    const report = await runImportTest(
      new File([text], "auszug.txt", { type: "text/plain" }),
      context("kontoauszug"),
      stand,
    );
    expect(stand.asked).toEqual(["Kontoauszug"]);
    expect(stand.requests).toBe(0);
    expect(report).toMatchObject({
      provider: "lokaler Text-/OCR-Parser",
      summary: "1 Eingang/Eingänge, 1 Ausgang/Ausgänge, 0 Fehlerzeile(n).",
    });
    expect(report.recognizedFields).toEqual(["Datum", "Buchungstext", "Betrag", "Richtung"]);
    expect(report.notes).toBeUndefined();
  });

  it("takes the provider's statement rows when it answers, and falls back locally when it does not", async () => {
    const answered = readers({
      askReceiptConsent: () => true,
      requestStatementExtraction: async (_form, signal, timeoutMs) => {
        expect(signal.aborted).toBe(false);
        expect(timeoutMs).toBe(120000);
        return {
          ok: true,
          json: async () => ({
            ok: true,
            provider: "openai",
            extraction: {
              transactions: [{ date: "2026-03-07", amount: -20, bookingText: "Tankstelle Nord" }],
              warnings: ["Seite 2 unscharf"],
            },
          }),
        };
      },
      readDocumentText: async () => ({ text: "", warnings: [] }),
    });
    const pdf = new File(["%PDF-1.4"], "auszug.pdf", { type: "application/pdf" });
    const report = await runImportTest(pdf, context("kontoauszug"), answered);
    expect(report.provider).toBe("OpenAI");
    expect(report.summary).toBe("0 Eingang/Eingänge, 1 Ausgang/Ausgänge, 0 Fehlerzeile(n).");
    expect(report.warnings[0]).toBe("Seite 2 unscharf");

    const failing = readers({
      askReceiptConsent: () => true,
      requestStatementExtraction: async () => {
        throw new Error("offline");
      },
      readDocumentText: async () => ({ text: "07.03.2026 Tankstelle Nord -20,00", warnings: [] }),
    });
    expect((await runImportTest(pdf, context("kontoauszug"), failing)).provider).toBe("lokaler Text-/OCR-Parser");
  });

  it("summarises a workbook and keeps the chosen kind", async () => {
    const xlsx = await import("@e965/xlsx");
    const book = xlsx.utils.book_new();
    xlsx.utils.book_append_sheet(
      book,
      xlsx.utils.aoa_to_sheet([
        ["Buchungsdatum", "Verwendungszweck", "Betrag", "Status"],
        ["05.03.2026", "Bäcker", "-4,50", "Gebucht"],
        ["06.03.2026", "Tankstelle", "-60,00", "Vorgemerkt"],
        ["31.03.2026", "Kontostand", "1.200,00", ""],
      ]),
      "Umsätze",
    );
    const bytes = xlsx.write(book, { type: "array", bookType: "xlsx" }) as ArrayBuffer;
    const report = await runImportTest(new File([bytes], "konto.xlsx"), context("kontoauszug"), readers());
    expect(report).toMatchObject({
      kind: "kontoauszug",
      fileType: "unbekannt",
      provider: "XLSX-Parser",
      summary: "Umsätze: 1 gültige Bankzeile(n), 0 Fehlerzeile(n), 0 Duplikat(e).",
      recognizedRows: 1,
      details: [
        "Umsätze: 3 Datenzeile(n), 1 gültige Bankzeile(n), 0 Fehler, 0 Duplikate",
        "1 vorgemerkte Buchung(en) sind von der Bank noch nicht gebucht und wurden nicht importiert.",
        "1 Saldo- oder Kontostandszeile(n) sind keine Buchungen und wurden übergangen.",
        "Gelesen: 3 Buchungszeile(n), davon 1 zum Import.",
      ],
    });
  });

  it("reads a receipt with its fields and summary", async () => {
    const stand = readers({
      readReceiptFile: async () => ({
        extracted: {
          supplier: "Metro",
          invoiceDate: "2026-03-05",
          grossAmount: 119,
          vatAmount: 19,
          vatRate: 19,
          warnings: [],
          rawText: "",
        },
        warnings: [],
        provider: "lokaler OCR",
      }),
    });
    const report = await runImportTest(new File(["x"], "beleg.txt", { type: "text/plain" }), context("beleg"), stand);
    expect(stand.asked).toEqual(["Beleg"]);
    expect(report).toMatchObject({
      provider: "lokaler OCR",
      status: "unchecked",
      summary: "Lieferant Metro · Brutto 119,00\u00a0€ · USt 19,00\u00a0€",
      recognizedFields: ["Lieferant", "Datum", "Brutto", "USt", "Steuersatz"],
    });
  });

  it("stores a failure report when the reader throws, and a failed text test without text", async () => {
    const throwing = readers({
      readReceiptFile: async () => {
        throw new Error("KI-Belegauslesung ist in der Desktop-App nicht erreichbar.");
      },
    });
    const failed = await runImportTest(
      new File(["x"], "foto.jpg", { type: "image/jpeg" }),
      context("beleg", "Test 1"),
      throwing,
    );
    expect(Object.keys(failed)).toEqual([
      "id",
      "createdAt",
      "fileName",
      "fileType",
      "kind",
      "provider",
      "status",
      "summary",
      "warnings",
      "notes",
    ]);
    expect(failed).toMatchObject({
      provider: "nicht verarbeitet",
      status: "failed",
      summary: "Datei konnte im Testmodus nicht verarbeitet werden.",
      warnings: ["Verarbeitung fehlgeschlagen. Bitte Dateityp, Lesbarkeit oder Provider-Konfiguration prüfen."],
      notes: "Test 1",
    });
    const empty = await runImportTest(
      new File(["  \n "], "leer.txt", { type: "text/plain" }),
      context("sonstiges"),
      readers(),
    );
    expect(empty).toMatchObject({
      provider: "Textauslese",
      status: "failed",
      summary: "Kein Text erkannt.",
      recognizedRows: 0,
    });
  });
});

describe("report log", () => {
  const report = (id: string, extra: Partial<ImportTestReport> = {}): ImportTestReport => ({
    id,
    createdAt: now.toISOString(),
    fileName: `${id}.csv`,
    fileType: "text/csv",
    kind: "csv",
    provider: "CSV-Parser",
    status: "unchecked",
    summary: "ok",
    warnings: [],
    ...extra,
  });

  it("keeps the newest 25 reports, newest first", () => {
    let list: ImportTestReport[] = [];
    for (let index = 1; index <= 26; index += 1) list = withNewReport(list, report(`r${index}`));
    expect(list).toHaveLength(25);
    expect(list[0].id).toBe("r26");
    expect(list[24].id).toBe("r2");
  });

  it("rates and annotates one report only, appending the correction after the other fields", () => {
    const list = [report("a"), report("b")];
    const corrected = correctReport(rateReport(list, "a", "accepted"), "a", "Datum falsch");
    expect(corrected[0]).toMatchObject({ status: "accepted", manualCorrection: "Datum falsch" });
    expect(Object.keys(corrected[0]).pop()).toBe("manualCorrection");
    expect(Object.keys(rateReport(corrected, "a", "failed")[0])).toEqual(Object.keys(corrected[0]));
    expect(corrected[1]).toEqual(list[1]);
  });

  it("exports every report's fields, the newest report's first, lists joined by commas; empty log gives empty text", () => {
    const csv = importTestReportsCsv([
      report("new", { recognizedFields: ["Datum", "Betrag"], warnings: ["Zeile 2: Fehler"] }),
      report("old", { manualCorrection: "Datum falsch erkannt" }),
    ]);
    const lines = csv.split("\n");
    expect(lines[0]).toBe(
      "\uFEFFid;createdAt;fileName;fileType;kind;provider;status;summary;warnings;recognizedFields;manualCorrection",
    );
    expect(lines[1]).toContain(';"Datum,Betrag"');
    expect(lines[1].endsWith(";")).toBe(true);
    expect(lines[2].endsWith(";Datum falsch erkannt")).toBe(true);
    expect(importTestReportsCsv([])).toBe("");
  });

  it("writes generated reports so that every cell reads back strictly, lists joined by commas", () => {
    const report = fc.record(
      {
        id: oddText,
        createdAt: fc.constant("2026-03-15T10:00:00.000Z"),
        fileName: oddText,
        fileType: oddText,
        kind: fc.constantFrom("kontoauszug", "beleg", "csv", "excel", "sonstiges"),
        notes: oddText,
        provider: oddText,
        status: fc.constantFrom("unchecked", "accepted", "needs_correction", "failed"),
        summary: oddText,
        recognizedRows: fc.nat(),
        errorRows: fc.nat(),
        recognizedFields: fc.array(oddText, { maxLength: 4 }),
        details: fc.array(oddText, { maxLength: 3 }),
        warnings: fc.array(oddText, { maxLength: 4 }),
        manualCorrection: oddText,
      },
      {
        requiredKeys: ["id", "createdAt", "fileName", "fileType", "kind", "provider", "status", "summary", "warnings"],
      },
    );
    fc.assert(
      fc.property(fc.array(report, { minLength: 1, maxLength: 5 }), (reports: ImportTestReport[]) => {
        const [header, ...rows] = strictCsv(importTestReportsCsv(reports));
        expect(rows).toHaveLength(reports.length);
        expect(header.slice(0, Object.keys(reports[0]).length)).toEqual(Object.keys(reports[0]));
        reports.forEach((stored, index) => {
          expect(rows[index]).toHaveLength(header.length);
          header.forEach((key, column) =>
            expect(rows[index][column]).toBe(expectedCell((stored as unknown as Record<string, unknown>)[key])),
          );
        });
      }),
    );
  });
});
