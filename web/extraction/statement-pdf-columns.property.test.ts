import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import fc from "fast-check";
import { PDFDocument, StandardFonts } from "pdf-lib";
import { afterAll, describe, expect, it } from "vitest";
import { cleanLayoutText } from "./document-text";
import { accountStatement } from "./statement-reading";
import { parseStatementText } from "./statement-text-parser";

// Statements whose figures carry no sign but their column, drawn as PDF pages and read back as
// the desktop reads them: the text laid out (pdftotext -layout, as the native reader does), then
// the statement parser. The oracle is the generated cents.

const periodId = "2026-03";
const folder = mkdtempSync(join(tmpdir(), "zantor-statement-pdf-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

const headerPairs: ReadonlyArray<readonly [string, string]> = [
  ["zu Ihren Lasten", "zu Ihren Gunsten"],
  ["Soll EUR", "Haben EUR"],
  ["Soll", "Haben"],
  ["Belastung", "Gutschrift"],
  ["Belastung EUR", "Gutschrift"],
  ["Ausgang", "Eingang EUR"],
  ["Abgang", "Zugang"],
];

function german(cents: number): string {
  const magnitude = Math.abs(cents);
  const whole = String(Math.floor(magnitude / 100)).replace(/\B(?=(\d{3})+(?!\d))/g, ".");
  return `${whole},${String(magnitude % 100).padStart(2, "0")}`;
}

interface Row {
  day: number;
  cents: number;
  text: string;
}

/** The statement's pages; without `opening` no balance is printed, so the columns alone give the signs. */
async function statementPdf(header: readonly [string, string], rows: readonly Row[], opening?: number) {
  const document = await PDFDocument.create();
  const font = await document.embedFont(StandardFonts.Helvetica);
  const size = 9;
  const width = (text: string) => font.widthOfTextAtSize(text, size);
  const debitAt = 330;
  const creditAt = 450;
  const debitEnd = debitAt + width(header[0]);
  const creditEnd = creditAt + width(header[1]);
  const balanceText = (cents: number) => `${german(cents)} ${cents < 0 ? "S" : "H"}`;
  let page = document.addPage([595, 842]);
  let y = 780;
  const line = (parts: ReadonlyArray<readonly [string, number]>) => {
    if (y < 60) {
      page = document.addPage([595, 842]);
      y = 780;
    }
    for (const [text, x] of parts) page.drawText(text, { x, y, size, font });
    y -= 14;
  };
  line([["Kontoauszug 3/2026", 40]]);
  line([
    ["Buchung", 40],
    ["Vorgang", 140],
    [header[0], debitAt],
    [header[1], creditAt],
  ]);
  if (opening !== undefined)
    line([
      ["Kontostand am 28.02.2026", 90],
      [balanceText(opening), creditEnd - width(german(opening))],
    ]);
  let balance = opening ?? 0;
  for (const row of rows) {
    balance += row.cents;
    const figure = german(row.cents);
    const end = row.cents < 0 ? debitEnd : creditEnd;
    line([
      [`${String(row.day).padStart(2, "0")}.03.2026`, 40],
      [row.text, 140],
      [figure, end - width(figure)],
    ]);
  }
  if (opening !== undefined)
    line([
      ["Kontostand am 31.03.2026", 90],
      [balanceText(balance), creditEnd - width(german(balance))],
    ]);
  return document.save();
}

let files = 0;
function layoutText(bytes: Uint8Array): string {
  const path = join(folder, `auszug-${(files += 1)}.pdf`);
  writeFileSync(path, bytes);
  return execFileSync("pdftotext", ["-layout", path, "-"], { encoding: "utf8" });
}

describe("statements whose columns give the signs, read from PDF", () => {
  it("books every figure with its column's sign under every wording of the columns", async () => {
    await fc.assert(
      fc.asyncProperty(
        fc.constantFrom(...headerPairs),
        fc.array(
          fc.record({
            day: fc.integer({ min: 1, max: 28 }),
            cents: fc.integer({ min: -9_999_99, max: 9_999_99 }).filter((cents) => cents !== 0),
            text: fc.constantFrom("Lastschrift Stadtwerke", "Überweisung Kunde Nord", "Miete Büro", "Kartenzahlung"),
          }),
          { minLength: 1, maxLength: 24 },
        ),
        // Overdrawn as often as in credit, or no balance at all.
        fc.option(fc.integer({ min: -500_000, max: 500_000 }), { nil: undefined }),
        async (header, rows, opening) => {
          const text = cleanLayoutText(layoutText(await statementPdf(header, rows, opening)));
          const account = accountStatement(parseStatementText(text, { periodId }), { periodId, stored: [] });
          expect(account.breaks ?? [], text).toEqual([]);
          expect(
            account.transactions.map((booking) => Math.round(booking.amount * 100)),
            text,
          ).toEqual(rows.map((row) => row.cents));
        },
      ),
      { numRuns: 14 },
    );
    // Each run starts pdftotext: sized for a loaded two-core machine.
  }, 180_000);
});
