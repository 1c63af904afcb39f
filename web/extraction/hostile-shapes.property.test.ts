import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { accountStatement, readStatementText } from "./statement-reading";

// Statement files of hostile shapes: long runs of one token, blanks, delimiters and quotes. Each
// reader answers with its rows accounted for, or with a German refusal, and never throws.

const pieces = [
  "12,34 EUR ",
  " ",
  "   ",
  "\t",
  ";",
  ",",
  '"',
  "01.03.2026 ",
  "-",
  "1.",
  "Saldo ",
  "Soll EUR   Haben EUR",
  "\n",
  "\r\n",
  "Miete ",
  "=",
];

/** A text of up to ~100 KB: a few pieces, each repeated many times, with a header or a booking between. */
const hostileArb = fc
  .array(fc.tuple(fc.constantFrom(...pieces), fc.integer({ min: 1, max: 8_000 })), { minLength: 1, maxLength: 6 })
  .chain((runs) =>
    fc.tuple(
      fc.constant(runs),
      fc.constantFrom(
        "",
        "Datum;Text;Betrag\n",
        "01.03.2026 Miete -12,34\n",
        "Buchungstag;Verwendungszweck;Soll;Haben\n",
      ),
    ),
  )
  .map(([runs, head]) => head + runs.map(([piece, times]) => piece.repeat(times)).join(""));

describe("hostile file shapes", () => {
  it.each([
    ["bank CSV", { name: "umsaetze.csv", type: "text/csv" }],
    ["statement text", { name: "auszug.txt", type: "text/plain" }],
  ])(
    "the %s reader answers with every row accounted for or a refusal",
    (_reader, file) => {
      fc.assert(
        fc.property(hostileArb, (text) => {
          const reading = readStatementText(text, file, { periodId: "2026-03" });
          if (reading.refusal) {
            expect(reading.refusal).toMatch(/^Kontoauszug(?:-CSV)? nicht importiert: /);
            return;
          }
          const account = accountStatement(reading.preview, { periodId: "2026-03", stored: [] });
          expect(account.rowsRead).toBe(account.transactions.length + account.named.length);
          for (const row of reading.preview.rows) for (const error of row.errors) expect(error).toMatch(/\p{L}/u);
        }),
        { numRuns: 25 },
      );
      // Sized for a loaded machine: the reading is linear, the file large.
    },
    120_000,
  );
});
