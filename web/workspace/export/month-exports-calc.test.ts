import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { describe, expect, it } from "vitest";
import { shownText } from "../shared/csv-read-back";
import { workspaceScope } from "../shared/scope";
import { allocation, booking, period, receipt, sale, workspaceDocument } from "../shared/test-fixtures";
import { monthExportFile, type MonthExportKind } from "./month-exports";

// The month CSVs opened in LibreOffice Calc as a German user opens them (";" separated, UTF-8,
// language German (Germany), its other defaults), then written back with every text cell in
// quotes: a quoted cell is a text, an unquoted one a number or date.

interface CalcCell {
  text: string;
  quoted: boolean;
}

function calcCsv(written: string): CalcCell[][] {
  const rows: CalcCell[][] = [];
  let row: CalcCell[] = [];
  let at = 0;
  for (;;) {
    let cell: CalcCell;
    if (written[at] === '"') {
      let text = "";
      at += 1;
      for (;;) {
        const quote = written.indexOf('"', at);
        text += written.slice(at, quote);
        if (written[quote + 1] === '"') {
          text += '"';
          at = quote + 2;
        } else {
          at = quote + 1;
          break;
        }
      }
      cell = { text, quoted: true };
    } else {
      const end = written.slice(at).search(/[;\r\n]/);
      const text = end < 0 ? written.slice(at) : written.slice(at, at + end);
      at += text.length;
      cell = { text, quoted: false };
    }
    row.push(cell);
    if (written[at] === "\r") at += 1;
    if (at >= written.length || (written[at] === "\n" && at + 1 >= written.length)) break;
    if (written[at] === "\n") {
      rows.push(row);
      row = [];
    }
    at += 1;
  }
  rows.push(row);
  return rows;
}

/** The files through LibreOffice Calc, by name; one start for all of them. */
function throughCalc(files: Record<string, string>): Record<string, CalcCell[][]> {
  const folder = mkdtempSync(join(tmpdir(), "zantor-calc-"));
  const input = join(folder, "in");
  const output = join(folder, "out");
  mkdirSync(input);
  for (const [name, contents] of Object.entries(files)) writeFileSync(join(input, `${name}.csv`), contents, "utf8");
  // 59 ";", 34 '"', 76 UTF-8, from line 1, no column types, 1031 German (Germany); on export
  // every text cell quoted.
  execFileSync(
    "soffice",
    [
      `-env:UserInstallation=${pathToFileURL(join(folder, "profile")).href}`,
      "--headless",
      "--infilter=CSV:59,34,76,1,,1031",
      "--convert-to",
      "csv:Text - txt - csv (StarCalc):59,34,76,1,,1031,true",
      "--outdir",
      output,
      ...Object.keys(files).map((name) => join(input, `${name}.csv`)),
    ],
    { encoding: "utf8", timeout: 600_000, stdio: "pipe" },
  );
  return Object.fromEntries(
    Object.keys(files).map((name) => [name, calcCsv(readFileSync(join(output, `${name}.csv`), "utf8"))]),
  );
}

const isoDate = /^\d{4}-\d{2}-\d{2}$/;

describe("month CSVs in LibreOffice Calc", () => {
  it("keep every identifier the same text and every amount a number", { timeout: 600_000 }, () => {
    const march = period(2026, 3);
    const document = workspaceDocument({
      periods: [march],
      activePeriodId: march.id,
      bankTransactions: [
        booking("b1", march.id, -1234.5, {
          bookingText: "0004711",
          reference: "801234567890123456",
          iban: "DE02120300000000202051",
          partner: "=SUMME(A1:A3)",
        }),
        booking("b2", march.id, 119, { bookingText: "Gutschrift", reference: "01234123412344", partner: "1.234" }),
      ],
      receipts: [
        receipt("r1", march.id, 1234.5, { invoiceNumber: "0004711", bankAllocations: [allocation("b1", 1234.5)] }),
        receipt("r2", march.id, 59.99, { invoiceNumber: "12/2026", note: "+49 30 1234567" }),
        receipt("r3", march.id, 0.01, { invoiceNumber: "1,5" }),
      ],
      salesEntries: [sale(march.id, 2380, 19, { note: "000123", description: "-12,50" })],
    });
    const scope = workspaceScope(document);
    const kinds: MonthExportKind[] = ["bank", "receipts", "sales", "reconciliation"];
    const sheets = throughCalc(
      Object.fromEntries(kinds.map((kind) => [kind, monthExportFile(kind, document, scope).contents])),
    );
    const records: Record<string, readonly object[]> = {
      bank: scope.bankTransactions,
      receipts: scope.receipts,
      sales: scope.salesEntries,
    };
    for (const kind of ["bank", "receipts", "sales"]) {
      const [header, ...rows] = sheets[kind];
      records[kind].forEach((record, index) => {
        for (const [key, value] of Object.entries(record)) {
          const cell = rows[index][header.findIndex((name) => name.text === key)];
          const where = `${kind} ${index} ${key}`;
          if (typeof value === "number") {
            expect(cell.quoted, where).toBe(false);
            expect(Number(cell.text), where).toBe(value);
          } else if (typeof value === "string" && value !== "" && !isoDate.test(value)) {
            expect(cell, where).toEqual({ text: shownText(value), quoted: true });
          }
        }
      });
    }
    const [header, ...rows] = sheets.reconciliation;
    const column = (name: string) => header.findIndex((cell) => cell.text === name);
    // The outgoing booking with its receipt's number.
    expect(rows.map((row) => [row[column("belegnummern")], row[column("bankbetrag")]])).toEqual([
      [
        { text: "0004711", quoted: true },
        { text: "1234.5", quoted: false },
      ],
    ]);
  });
});
