// Writes records as CSV in the form a German spreadsheet program opens as it stands: ";" between
// cells, decimal comma, no thousands separator, ISO dates as stored, texts that look like numbers
// kept as texts, and a UTF-8 byte-order mark so a double-click shows umlauts right.

export type CsvValue = string | number | boolean | null | undefined;
export type CsvRecord = Record<string, CsvValue | unknown>;

export const csvSeparator = ";";
export const byteOrderMark = "\uFEFF";

// A text cell starting with one of these would be run as a formula by spreadsheet programs.
const formulaStart = /^[=+\-@\t\r]/;

/** A number in German form: decimal comma, no grouping (-47.6 gives "-47,6"). */
export function germanNumberText(value: number): string {
  return String(value).replace(".", ",");
}

// Signs of a text a spreadsheet program would read as a number: digits with separators, signs,
// exponents, a per cent or currency sign ("0004711", "1.234", "12,50", "+49 30 123456").
const numberLikeSigns = /^[0-9 \u00A0.,+\-/:%'()eE€$]+$/;
const isoDate = /^\d{4}-\d{2}-\d{2}$/;

/**
 * Whether a spreadsheet program would turn the text into a number (losing leading zeros and
 * digits past the fifteenth, or reading "1.234" as 1234). ISO dates are left to be dates.
 */
export function readsAsNumber(text: string): boolean {
  return /\d/.test(text) && numberLikeSigns.test(text) && !isoDate.test(text);
}

/**
 * A text cell as the spreadsheet shows it: a text that would be read as a number is written
 * as the text formula ="…" (LibreOffice Calc and Excel both show the text itself; it holds
 * only digits and separators, so nothing runs); any other text starting like a formula gets
 * an apostrophe before it.
 */
function textCell(value: unknown): string {
  const text = value === null || value === undefined ? "" : String(value);
  if (readsAsNumber(text)) return quoted(`="${text}"`);
  return quoted(formulaStart.test(text) ? `'${text}` : text);
}

// Tabs, commas and vertical bars are quoted too: a reader that guesses the separator from the
// first lines counts them only outside quotes, so a text full of them cannot pass for the separator.
function quoted(text: string): string {
  return /[",;\n\r\t|]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

function cell(value: unknown): string {
  return typeof value === "number" && Number.isFinite(value) ? germanNumberText(value) : textCell(value);
}

/** The keys of all records in first-seen order, so a field only later records carry keeps its column. */
function columnKeys(records: readonly CsvRecord[]): string[] {
  const keys = new Set<string>();
  for (const record of records) for (const key of Object.keys(record ?? {})) keys.add(key);
  return [...keys];
}

/**
 * The byte-order mark, a header line of every record's keys, one line per record (empty cells for
 * missing keys), no line feed at the end. No records give the header line of `columns` alone, or
 * the empty text when none are given.
 */
export function writeCsv(records: readonly CsvRecord[], columns: readonly string[] = []): string {
  const rows = Array.isArray(records) ? records : [];
  if (rows.length === 0 && columns.length === 0) return "";
  const keys = rows.length === 0 ? [...columns] : columnKeys(rows);
  const lines = [keys.map(textCell).join(csvSeparator)];
  for (const record of rows) {
    lines.push(keys.map((key) => cell(record?.[key])).join(csvSeparator));
  }
  return byteOrderMark + lines.join("\n");
}
