import * as XLSX from "@e965/xlsx";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { roundToCents } from "../../accounting/money";
import type { BankTransaction, Receipt } from "../../accounting/records";
import { writeCsv } from "../../extraction/csv-writer";
import type { WorkspaceData } from "../../store/types";
import { expectedCell, oddText, strictCsv } from "../shared/csv-read-back";
import { workspaceScope } from "../shared/scope";
import { allocation, booking, business, period, receipt, sale, workspaceDocument } from "../shared/test-fixtures";
import { monthExportFile, type MonthExportKind } from "./month-exports";

/** A CSV as a spreadsheet program reads it: every cell's shown text and its value (number, text, ...). */
function spreadsheet(csv: string): { texts: string[][]; values: unknown[][] } {
  const sheet = XLSX.read(csv, { type: "string" }).Sheets.Sheet1;
  const read = (raw: boolean) =>
    XLSX.utils.sheet_to_json<unknown[]>(sheet, { header: 1, raw, defval: "", blankrows: true });
  return { texts: read(false) as string[][], values: read(true) };
}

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

describe("month CSVs in a spreadsheet", () => {
  it("read back with the same texts and amounts as our own reader, also for a busy month", () => {
    const document = busyMonth();
    const scope = workspaceScope(document);
    const records: Record<string, readonly object[]> = {
      bank: scope.bankTransactions,
      receipts: scope.receipts,
      sales: scope.salesEntries,
    };
    for (const kind of kinds) {
      const csv = monthExportFile(kind, document, scope).contents;
      const ours = strictCsv(csv);
      const { texts, values } = spreadsheet(csv);
      expect(texts, kind).toEqual(ours);
      const [header, ...rows] = ours;
      for (const row of rows) expect(row).toHaveLength(header.length);
      if (kind === "reconciliation") {
        const card = rows.findIndex((row) => row[header.indexOf("buchungstext")].startsWith("Kreditkarten"));
        expect(values[card + 1][header.indexOf("beleganzahl")]).toBe(40);
        expect(values[card + 1][header.indexOf("restOderDifferenz")]).toBe(0);
        expect(ours[card + 1][header.indexOf("belegnummern")].split(" | ")).toHaveLength(40);
        continue;
      }
      records[kind].forEach((record, index) => {
        for (const [key, value] of Object.entries(record)) {
          const column = header.indexOf(key);
          expect(rows[index][column], `${kind} ${index} ${key}`).toBe(expectedCell(value));
          // Amounts stay numbers the spreadsheet adds up.
          if (typeof value === "number") expect(values[index + 1][column]).toBe(value);
        }
      });
    }
    // The spreadsheet's sums are the month's figures.
    const receiptsRead = spreadsheet(monthExportFile("receipts", document, scope).contents).values;
    const column = (name: string) => receiptsRead[0].indexOf(name);
    const inputVat = receiptsRead
      .slice(1)
      .filter((row) => row[column("status")] === "checked")
      .reduce<number>((sum, row) => roundToCents(sum + Number(row[column("vatAmount")])), 0);
    expect(inputVat).toBe(scope.summary.inputVat);
  });

  it("keeps every generated text in its cell, whatever separators it holds", () => {
    const separatorHeavy = fc
      .array(fc.constantFrom("|", "\t", " | ", "a", "Beleg 1"), { maxLength: 60 })
      .map((parts) => parts.join(""));
    const value = fc.oneof(oddText, separatorHeavy, fc.double({ noNaN: true, noDefaultInfinity: true }));
    fc.assert(
      // Records of several columns, as every export has; a later one may lack a column.
      fc.property(
        fc.array(fc.record({ a: value, b: value, c: value }, { requiredKeys: ["a", "b"] }), { minLength: 1 }),
        (rows) => {
          const csv = writeCsv(rows);
          expect(spreadsheet(csv).texts).toEqual(strictCsv(csv));
        },
      ),
      { numRuns: 300 },
    );
  });

  it("gives empty files for a month without sales or receipts", () => {
    const march = period(2026, 3);
    const document = workspaceDocument({ periods: [march], activePeriodId: march.id });
    for (const kind of kinds) expect(monthExportFile(kind, document, workspaceScope(document)).contents).toBe("");
  });
});
