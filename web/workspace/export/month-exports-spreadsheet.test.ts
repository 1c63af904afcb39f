import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { roundToCents } from "../../accounting/money";
import type { BankTransaction, Receipt } from "../../accounting/records";
import { writeCsv } from "../../extraction/csv-writer";
import type { WorkspaceData } from "../../store/types";
import {
  expectedCell,
  germanSpreadsheet,
  oddText,
  shownText,
  strictCsv,
  type SheetValue,
} from "../shared/csv-read-back";
import { workspaceScope } from "../shared/scope";
import { allocation, booking, business, period, receipt, sale, workspaceDocument } from "../shared/test-fixtures";
import { monthExportFile, reconciliationColumns, type MonthExportKind } from "./month-exports";

const suppliers = [
  "A/B Bau GmbH",
  "Müller & Söhne",
  "..\\..\\etc",
  "CON",
  "Café Zoë",
  'Nord: Süd * GmbH? "Die Guten" | Filiale',
  "Zeile 1\nZeile 2",
  "Tab\tGetrennt\tGmbH",
  "🍕 Pizzeria Da Mario 👩‍🍳",
  ".versteckt",
  "   Blanks vorn",
  '=HYPERLINK("http://x";"klick")',
  "+49 Telefon GmbH",
  "-minus GmbH",
  "@Handle",
  "\tTab vorn",
  "\rWagenrücklauf",
  "Lieferant ".repeat(30),
];

/**
 * A real month of a busy shop: 500 receipts of awkward suppliers (two of one supplier on one
 * date), a card statement that pays 40 receipts at once, refunds, amounts with many digits,
 * booking texts that start like formulas and a locked month.
 */
function busyMonth(): WorkspaceData {
  const march = { ...period(2026, 3, "business-default", "Müller & Söhne"), status: "locked" as const };
  const bookingTexts = ["=SUMME(A1:A3)", "+Gutschrift", "-Storno", "@Lastschrift", "\tMiete", "\rStrom", "Miete; März"];
  const bankTransactions: BankTransaction[] = [
    booking("b-karte", march.id, -4000, {
      bookingText: "Kreditkartenabrechnung März | Sammelbeleg",
      partner: "Visa | Karte 1234",
      status: "cleared",
    }),
    ...bookingTexts.map((text, index) =>
      booking(`b-${index}`, march.id, index % 2 ? 1234567890.12 : -(index + 1) * 11.9, {
        bookingText: text,
        partner: suppliers[index],
      }),
    ),
    booking("b-erstattung", march.id, 59.5, { bookingText: "Erstattung Retoure", partner: "Café Zoë" }),
  ];
  const receipts: Receipt[] = Array.from({ length: 500 }, (_, index) => {
    // The card statement's receipts come from a few plain shops, the others from awkward ones.
    const supplier =
      index < 40 ? ["Amazon EU", "Aral Tankstelle", "Deutsche Bahn"][index % 3] : suppliers[index % suppliers.length];
    const refund = index % 37 === 5;
    const gross = refund ? -59.5 : index === 7 ? 98765432.1 : roundToCents(10 + index * 1.19);
    return receipt(`r-${index}`, march.id, gross, {
      supplier,
      // Order numbers as a web shop prints them; some receipts have none.
      invoiceNumber: index % 11 === 0 ? undefined : `302-${1000000 + index * 7919}-${4000000 + index}`,
      invoiceDate: `2026-03-${String((index % 28) + 1).padStart(2, "0")}`,
      status: index % 3 === 0 ? "new" : "checked",
      note: index % 5 === 0 ? `Notiz\t${index};\r\n"zitiert"` : "",
      fileName: `${supplier}.pdf`,
      ...(index < 40 ? { bankAllocations: [allocation("b-karte", 100)] } : {}),
    });
  });
  // Two receipts of one supplier on one date.
  receipts.push(receipt("r-twin", march.id, 23.8, { ...receipts[41], id: "r-twin", status: "checked" }));
  return workspaceDocument({
    company: { name: "Müller & Söhne", country: "DE", businessType: "Handel", filingFrequency: "monatlich" },
    businesses: [business("business-default", "Müller & Söhne")],
    periods: [march],
    activePeriodId: march.id,
    bankTransactions,
    receipts,
    salesEntries: [sale(march.id, 2380, 19), sale(march.id, 123456789.07, 7), sale(march.id, -119, 19)],
  });
}

const kinds: MonthExportKind[] = ["bank", "receipts", "sales", "reconciliation"];

/** The column's values of a file as a German spreadsheet reads it, header name to column. */
function sheetColumns(csv: string): Map<string, SheetValue[]> {
  const [header, ...rows] = germanSpreadsheet(csv);
  return new Map(header.map((name, column) => [String(name), rows.map((row) => row[column])]));
}

/** =SUMME() over the cells: text cells count nothing, as in the spreadsheet. */
function summe(values: readonly SheetValue[]): number {
  return values.reduce<number>((sum, value) => (typeof value === "number" ? roundToCents(sum + value) : sum), 0);
}

describe("month CSVs in a German spreadsheet", () => {
  it("read every amount of every record as the number stored, also for a busy month", () => {
    const document = busyMonth();
    const scope = workspaceScope(document);
    const records: Record<string, readonly object[]> = {
      bank: scope.bankTransactions,
      receipts: scope.receipts,
      sales: scope.salesEntries,
    };
    for (const kind of kinds) {
      const csv = monthExportFile(kind, document, scope).contents;
      expect(csv.startsWith("\uFEFF"), kind).toBe(true);
      const texts = strictCsv(csv);
      const values = germanSpreadsheet(csv);
      const [header, ...rows] = texts;
      for (const row of rows) expect(row).toHaveLength(header.length);
      if (kind === "reconciliation") {
        const card = rows.findIndex((row) => row[header.indexOf("buchungstext")].startsWith("Kreditkarten"));
        expect(values[card + 1][header.indexOf("beleganzahl")]).toBe(40);
        expect(values[card + 1][header.indexOf("restOderDifferenz")]).toBe(0);
        expect(texts[card + 1][header.indexOf("belegnummern")].split(" | ")).toHaveLength(40);
        continue;
      }
      records[kind].forEach((record, index) => {
        for (const [key, value] of Object.entries(record)) {
          const column = header.indexOf(key);
          expect(rows[index][column], `${kind} ${index} ${key}`).toBe(expectedCell(value));
          // Amounts are numbers the spreadsheet adds up, each to the cent as stored.
          if (typeof value === "number") expect(values[index + 1][column], `${kind} ${index} ${key}`).toBe(value);
        }
      });
    }
    // The spreadsheet's sums are the month's figures.
    const receiptColumns = sheetColumns(monthExportFile("receipts", document, scope).contents);
    const status = receiptColumns.get("status") ?? [];
    const inputVat = summe((receiptColumns.get("vatAmount") ?? []).filter((_, row) => status[row] === "checked"));
    expect(inputVat).toBe(scope.summary.inputVat);
    const salesColumns = sheetColumns(monthExportFile("sales", document, scope).contents);
    expect(summe(salesColumns.get("totalGross") ?? [])).toBe(
      roundToCents(scope.salesEntries.reduce((sum, entry) => sum + entry.totalGross, 0)),
    );
  });

  it("sums a month's bookings, receipt VAT and sales to the cent that a decimal point left as text", () => {
    const march = period(2026, 3);
    const document = workspaceDocument({
      periods: [march],
      activePeriodId: march.id,
      bankTransactions: [
        booking("b1", march.id, -47.6),
        booking("b2", march.id, 832.51),
        booking("b3", march.id, -120),
      ],
      receipts: [
        receipt("r1", march.id, 47.6, { vatAmount: 7.6, status: "checked" }),
        receipt("r2", march.id, 238, { vatAmount: 38, status: "checked" }),
      ],
      salesEntries: [sale(march.id, 832.51, 19), sale(march.id, 53.5, 7)],
    });
    const scope = workspaceScope(document);
    const bank = sheetColumns(monthExportFile("bank", document, scope).contents);
    expect(summe(bank.get("amount") ?? [])).toBe(664.91);
    const receipts = sheetColumns(monthExportFile("receipts", document, scope).contents);
    expect(summe(receipts.get("vatAmount") ?? [])).toBe(45.6);
    const sales = sheetColumns(monthExportFile("sales", document, scope).contents);
    expect(summe(sales.get("totalGross") ?? [])).toBe(886.01);
    // The same amounts with a decimal point are text to a German spreadsheet.
    expect(germanSpreadsheet("\uFEFFa\n-47.6\n832.51\n12")).toEqual([["a"], ["-47.6"], ["832.51"], [12]]);
  });

  it("keeps every generated text in its cell and every number a number, whatever separators it holds", () => {
    const separatorHeavy = fc
      .array(fc.constantFrom("|", "\t", " | ", ";", ",", "a", "Beleg 1"), { maxLength: 60 })
      .map((parts) => parts.join(""));
    // Identifiers as invoice numbers, references and Belegnummern come: digits, zeros in front, separators.
    const identifier = fc
      .array(fc.constantFrom("0", "0", "4", "7", "1", "9", ".", ",", " ", "-", "/", "+"), {
        minLength: 1,
        maxLength: 24,
      })
      .map((parts) => parts.join(""));
    const text = fc.oneof(oddText, separatorHeavy, identifier);
    const amount = fc.oneof(
      fc.integer({ min: -10_000_000_00, max: 10_000_000_00 }).map((cents) => cents / 100),
      fc.double({ noNaN: true, noDefaultInfinity: true }),
    );
    fc.assert(
      // Records of several columns, as every export has; a later one may lack a column.
      fc.property(
        fc.array(fc.record({ a: text, b: amount, c: fc.oneof(text, amount) }, { requiredKeys: ["a", "b"] }), {
          minLength: 1,
        }),
        (rows) => {
          const csv = writeCsv(rows);
          const [, ...cells] = strictCsv(csv);
          const [, ...values] = germanSpreadsheet(csv);
          rows.forEach((row, index) => {
            expect(cells[index][0]).toBe(expectedCell(row.a));
            // The spreadsheet shows the text itself, every digit and zero kept.
            expect(values[index][0]).toBe(shownText(row.a));
            expect(values[index][1]).toBe(row.b === 0 ? 0 : row.b);
            if (typeof row.c === "number") expect(values[index][2]).toBe(row.c === 0 ? 0 : row.c);
            else expect(cells[index][2] ?? "").toBe(expectedCell(row.c));
          });
        },
      ),
      { numRuns: 300 },
    );
  });

  it("gives no rows for a month without records, and the reconciliation still its header line", () => {
    const march = period(2026, 3);
    const document = workspaceDocument({ periods: [march], activePeriodId: march.id });
    for (const kind of kinds) {
      const contents = monthExportFile(kind, document, workspaceScope(document)).contents;
      if (kind === "reconciliation") expect(strictCsv(contents)).toEqual([[...reconciliationColumns]]);
      else expect(contents).toBe("");
    }
  });
});
