// Test support: reads written CSV back strictly, as a German-locale spreadsheet does, and names
// the cells a spreadsheet should show.

import fc from "fast-check";
import { readsAsNumber } from "../../extraction/csv-writer";

/**
 * A strict reader of the written form: a leading byte-order mark, ";" between cells, quoted cells
 * with doubled quotes, LF between lines, nothing stray.
 */
export function strictCsv(written: string): string[][] {
  if (written === "") return [];
  if (!written.startsWith("\uFEFF")) throw new Error("no byte-order mark");
  const text = written.slice(1);
  const rows: string[][] = [];
  let row: string[] = [];
  let at = 0;
  for (;;) {
    let cell = "";
    if (text[at] === '"') {
      at += 1;
      for (;;) {
        const quote = text.indexOf('"', at);
        if (quote < 0) throw new Error(`unclosed quote at ${at}`);
        cell += text.slice(at, quote);
        if (text[quote + 1] === '"') {
          cell += '"';
          at = quote + 2;
        } else {
          at = quote + 1;
          break;
        }
      }
    } else {
      const end = text.slice(at).search(/[;\n]/);
      cell = end < 0 ? text.slice(at) : text.slice(at, at + end);
      if (/["\r]/.test(cell)) throw new Error(`stray quote or CR in unquoted cell ${JSON.stringify(cell)}`);
      at += cell.length;
    }
    row.push(cell);
    if (at >= text.length) break;
    if (text[at] === "\n") {
      rows.push(row);
      row = [];
    } else if (text[at] !== ";") throw new Error(`text after a closing quote at ${at}`);
    at += 1;
  }
  rows.push(row);
  return rows;
}

/** A cell's value in a spreadsheet set to German: a number, or its text. */
export type SheetValue = number | string;

/**
 * The values a spreadsheet with German number rules takes from the file (LibreOffice Calc's CSV
 * import with locale de-DE, ";" as separator and its other defaults): a cell of digits with a
 * decimal comma, optionally grouped by "." in threes, with or without an exponent, is a number,
 * quoted or not; "-47.6" or
 * "832.51" is no German number and stays text, and so does a cell protected by a leading "'".
 */
export function germanSpreadsheet(written: string): SheetValue[][] {
  return strictCsv(written).map((row) => row.map(germanCellValue));
}

/**
 * One cell's text as a German spreadsheet takes it (see germanSpreadsheet); the text formula
 * ="…" shows the text between its quotes.
 */
export function germanCellValue(text: string): SheetValue {
  const formulaText = /^="((?:[^"]|"")*)"$/.exec(text);
  if (formulaText) return formulaText[1].replace(/""/g, '"');
  return /^-?(?:\d{1,3}(?:\.\d{3})+|\d+)(?:,\d+)?(?:e[+-]?\d+)?$/i.test(text)
    ? Number(text.replace(/\./g, "").replace(",", "."))
    : text;
}

/**
 * The cell written for a stored value: a text a spreadsheet would read as a number as the text
 * formula ="…", other formula texts kept as text with a leading "'".
 */
export function expectedCell(value: unknown): string {
  if (value === undefined || value === null) return "";
  if (typeof value === "number" && Number.isFinite(value)) return String(value).replace(".", ",");
  if (typeof value === "object" && !(Array.isArray(value) && value.every((item) => typeof item !== "object")))
    return JSON.stringify(value);
  const text = String(value);
  if (readsAsNumber(text)) return `="${text}"`;
  return /^[=+\-@\t\r]/.test(text) ? `'${text}` : text;
}

/** The value a spreadsheet shows for a stored text: the text itself, after a leading "'" where it starts like a formula. */
export function shownText(text: string): string {
  return !readsAsNumber(text) && /^[=+\-@\t\r]/.test(text) ? `'${text}` : text;
}

/** Texts that trip up CSV writers and spreadsheets. */
export const oddText = fc.oneof(
  fc.string({ unit: "grapheme", maxLength: 12 }),
  fc.constantFrom(
    "",
    "Miete; März",
    "Kaffee, Kuchen",
    'Laden "Zur Post"',
    "Zeile 1\nZeile 2",
    "Zeile 1\r\nZeile 2",
    "\tTab",
    "=SUMME(A1:A9)",
    '=HYPERLINK("http://x","klick")',
    "+49 30 123",
    "-12,50",
    "-3.2",
    "@Kunde",
    "Müßig Ärger Öl 🍕👩‍🍳",
    "x".repeat(5000),
  ),
  fc
    .array(fc.constantFrom("a", ",", ";", '"', "\n", "\r", "=", "-", "ü", "😀", " "), { maxLength: 20 })
    .map((parts) => parts.join("")),
);
