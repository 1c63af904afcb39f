import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { roundToCents, vatLinesFromGross } from "../../accounting/money";
import type { BankTransaction, Receipt, SalesEntry } from "../../accounting/records";
import { buildSalesEntry, summaryVatLines } from "../../accounting/vat-summary";
import { allBusinessesId } from "../../store/businesses";
import type { WorkspaceData } from "../../store/types";
import { workspaceScope } from "../shared/scope";
import { business, period, workspaceDocument } from "../shared/test-fixtures";
import { expectedCell, germanCellValue, oddText, strictCsv } from "../shared/csv-read-back";
import { exportFileName, monthExportFile, type MonthExportKind } from "./month-exports";

const cents = fc.integer({ min: -500000, max: 500000 }).map((value) => value / 100);
const oddAmount = fc.oneof(cents, fc.double({ min: -10000, max: 10000, noNaN: true, noDefaultInfinity: true }));
const rate = fc.constantFrom(0, 7, 19);

const periods = [
  period(2026, 3, "business-default", "Imbiss Lindenkamp"),
  period(2026, 4, "business-default", "Imbiss Lindenkamp"),
  period(2026, 3, "business-nord", "Nord/Süd GmbH"),
  period(2026, 2, "business-nord", "Nord/Süd GmbH"),
];
const periodIndex = fc.integer({ min: 0, max: periods.length - 1 });

const bookingArb = fc.record({
  at: periodIndex,
  amount: oddAmount,
  bookingText: oddText,
  partner: fc.option(oddText, { nil: undefined }),
  status: fc.constantFrom("new", "receipt_missing", "ignored", "cleared"),
  manualVat: fc.option(cents, { nil: undefined }),
});
const receiptArb = fc.record({
  at: periodIndex,
  supplier: oddText,
  invoiceNumber: fc.option(oddText, { nil: undefined }),
  gross: oddAmount,
  vat: oddAmount,
  vatRate: fc.constantFrom<Receipt["vatRate"]>(0, 7, 19, "mixed"),
  status: fc.constantFrom("new", "checked", "not_deductible"),
  note: oddText,
});
const saleArb = fc.record({
  at: periodIndex,
  lines: fc.array(fc.record({ gross: cents, rate }), { minLength: 1, maxLength: 3 }),
  description: oddText,
  note: fc.option(oddText, { nil: undefined }),
});

const months = fc.record({
  bookings: fc.array(bookingArb, { maxLength: 8 }),
  receipts: fc.array(receiptArb, { maxLength: 8 }),
  sales: fc.array(saleArb, { maxLength: 6 }),
  view: fc.constantFrom("default", "nord", "combined"),
  locked: fc.boolean(),
});

type Month = typeof months extends fc.Arbitrary<infer T> ? T : never;

function monthDocument(month: Month): WorkspaceData {
  const bankTransactions: BankTransaction[] = month.bookings.map((b, index) => ({
    id: `b${index}`,
    periodId: periods[b.at].id,
    date: "2026-03-10",
    bookingText: b.bookingText,
    amount: b.amount,
    category: "Sonstiges",
    status: b.status,
    ...(b.partner === undefined ? {} : { partner: b.partner }),
    ...(b.manualVat === undefined
      ? {}
      : {
          manualInputVat: {
            grossAmount: roundToCents(b.manualVat * 6.27),
            netAmount: roundToCents(b.manualVat * 5.27),
            vatAmount: b.manualVat,
            vatRate: 19,
            bookedAt: "2026-03-10",
          },
        }),
  }));
  const receipts: Receipt[] = month.receipts.map((r, index) => ({
    id: `r${index}`,
    periodId: periods[r.at].id,
    source: "manual",
    supplier: r.supplier,
    invoiceDate: "2026-03-09",
    grossAmount: r.gross,
    netAmount: r.gross - r.vat,
    vatAmount: r.vat,
    vatRate: r.vatRate,
    category: "Sonstiges",
    status: r.status,
    note: r.note,
    ...(r.invoiceNumber === undefined ? {} : { invoiceNumber: r.invoiceNumber }),
    ...(r.vatRate === "mixed"
      ? {
          vatSplit: {
            gross0: 0,
            net0: 0,
            vat0: 0,
            gross7: 10.7,
            net7: 10,
            vat7: 0.7,
            gross19: 11.9,
            net19: 10,
            vat19: 1.9,
          },
        }
      : {}),
    ...(index % 2 === 0 && bankTransactions.length > 0
      ? { bankTransactionId: bankTransactions[index % bankTransactions.length].id }
      : {}),
  }));
  const salesEntries: SalesEntry[] = month.sales.map((s, index) =>
    buildSalesEntry({
      id: `s${index}`,
      periodId: periods[s.at].id,
      entryType: "day",
      date: "2026-03-12",
      description: s.description,
      paymentMethod: "Bar",
      ...(s.note === undefined ? {} : { note: s.note }),
      vatBreakdown: s.lines.flatMap((line) => vatLinesFromGross(line.gross, line.rate)),
    }),
  );
  const active = month.view === "nord" ? periods[2] : periods[0];
  return workspaceDocument({
    company: { name: "Imbiss Lindenkamp", country: "DE", businessType: "Gastronomie", filingFrequency: "monatlich" },
    businesses: [business("business-default", "Imbiss Lindenkamp"), business("business-nord", "Nord/Süd GmbH")],
    periods: periods.map((p) => (month.locked ? { ...p, status: "locked", lockedAt: "2026-04-10T08:00:00.000Z" } : p)),
    activeBusinessId:
      month.view === "combined" ? allBusinessesId : month.view === "nord" ? "business-nord" : "business-default",
    activePeriodId: active.id,
    bankTransactions,
    receipts,
    salesEntries,
  });
}

/** A cell a German spreadsheet must read as a number. */
function sheetNumber(cell: string): number {
  const value = germanCellValue(cell);
  if (typeof value !== "number") throw new Error(`no number to a German spreadsheet: ${JSON.stringify(cell)}`);
  return value;
}

/** Rows of a written file as records, after checking every line has the header's width. */
function readRecords(csv: string): Record<string, string>[] {
  const [header, ...rows] = strictCsv(csv);
  for (const row of rows) expect(row).toHaveLength(header.length);
  return rows.map((row) => Object.fromEntries(header.map((key, index) => [key, row[index]])));
}

describe("month exports of generated months", () => {
  it("list every record of the scope once, cell by cell, with sums equal to the VAT figures", () => {
    fc.assert(
      fc.property(months, (month) => {
        const document = monthDocument(month);
        const scope = workspaceScope(document);
        // The scope's month: March 2026 of the active business, or of every business combined.
        const inScope = (periodId: string) =>
          month.view === "combined"
            ? periodId === periods[0].id || periodId === periods[2].id
            : periodId === (month.view === "nord" ? periods[2] : periods[0]).id;
        const tables: [MonthExportKind, readonly { id: string; periodId: string }[]][] = [
          ["bank", document.bankTransactions],
          ["receipts", document.receipts],
          ["sales", document.salesEntries],
        ];
        for (const [kind, all] of tables) {
          const expected = all.filter((record) => inScope(record.periodId));
          const csv = monthExportFile(kind, document, scope).contents;
          if (expected.length === 0) {
            expect(csv).toBe("");
            continue;
          }
          const rows = readRecords(csv);
          expect(rows.map((row) => row.id)).toEqual(expected.map((record) => record.id));
          expected.forEach((record, index) => {
            for (const [key, value] of Object.entries(record)) expect(rows[index][key]).toBe(expectedCell(value));
          });
        }

        const sales = readRecords(monthExportFile("sales", document, scope).contents);
        const perRate = new Map<number, { net: number; vat: number }>();
        for (const row of sales)
          // An entry without amounts has no lines: its empty list is an empty cell.
          for (const line of JSON.parse(row.vatBreakdown || "[]") as { vatRate: number; net: number; vat: number }[]) {
            const sum = perRate.get(line.vatRate) ?? { net: 0, vat: 0 };
            perRate.set(line.vatRate, { net: roundToCents(sum.net + line.net), vat: roundToCents(sum.vat + line.vat) });
          }
        for (const line of summaryVatLines(scope.summary))
          expect(perRate.get(line.vatRate) ?? { net: 0, vat: 0 }).toEqual({ net: line.net, vat: line.vat });
        const inputVat =
          readRecords(monthExportFile("receipts", document, scope).contents)
            .filter((row) => row.status === "checked")
            .reduce((sum, row) => sum + sheetNumber(row.vatAmount), 0) +
          readRecords(monthExportFile("bank", document, scope).contents)
            .filter((row) => row.manualInputVat && sheetNumber(row.amount) < 0 && row.status !== "ignored")
            .reduce((sum, row) => sum + (JSON.parse(row.manualInputVat) as { vatAmount: number }).vatAmount, 0);
        expect(roundToCents(inputVat)).toBe(scope.summary.inputVat);

        const reconciliation = monthExportFile("reconciliation", document, scope).contents;
        const outgoing = document.bankTransactions.filter(
          (b) => inScope(b.periodId) && b.amount < 0 && b.status !== "ignored",
        );
        const reconciled = reconciliation === "" ? [] : readRecords(reconciliation);
        expect(reconciled.map((row) => row.buchungstext)).toEqual(outgoing.map((b) => expectedCell(b.bookingText)));
        // The figures are numbers in cents a German spreadsheet adds up, also negative differences.
        for (const row of reconciled)
          for (const key of [
            "bankbetrag",
            "belegsumme",
            "vorsteuerAusBelegen",
            "manuelleBankVorsteuer",
            "restOderDifferenz",
          ])
            expect(sheetNumber(row[key])).toBe(roundToCents(sheetNumber(row[key])));
      }),
      { numRuns: 150 },
    );
  });

  it("names every file with prefix, business, month and year, inside the Downloads folder", () => {
    const names = fc.oneof(
      fc.string({ unit: "grapheme", maxLength: 120 }),
      fc.constantFrom("..", "../../etc", "Müller/Söhne", "A\\B", "C:\\Windows", "Nord: Süd", "\u0000\u001f", "🍕"),
    );
    fc.assert(
      fc.property(names, fc.constantFrom("bankbuchungen", "umsätze", "Druckmappe", "monatsdaten"), (name, prefix) => {
        const document = workspaceDocument({
          company: { name, country: "DE", businessType: "Sonstiges", filingFrequency: "monatlich" },
          businesses: [business("business-default", name)],
          periods: [periods[0]],
          activePeriodId: periods[0].id,
        });
        const fileName = exportFileName(document, prefix, "csv");
        expect(fileName).toMatch(/^[a-z0-9][a-z0-9-]*\.csv$/);
        expect(fileName.length).toBeLessThanOrEqual(80);
        expect(fileName.startsWith(`${prefix.replace("ä", "ae").toLowerCase()}-`)).toBe(true);
        expect(fileName.endsWith("-maerz-2026.csv")).toBe(true);
      }),
    );
  });

  it.each([
    ["Müller/Söhne", "bankbuchungen-mueller-soehne-maerz-2026.csv"],
    ["Nord\\Süd", "bankbuchungen-nord-sued-maerz-2026.csv"],
    ["..", "bankbuchungen-maerz-2026.csv"],
    ["Bäckerei ".repeat(12), "bankbuchungen-baeckerei-baeckerei-baeckerei-baeckerei-baeckerei-b-maerz-2026.csv"],
  ])("keeps prefix and month when the business is named %j", (name, fileName) => {
    const document = workspaceDocument({
      company: { name, country: "DE", businessType: "Sonstiges", filingFrequency: "monatlich" },
      periods: [periods[0]],
      activePeriodId: periods[0].id,
    });
    expect(exportFileName(document, "bankbuchungen", "csv")).toBe(fileName);
  });
});
