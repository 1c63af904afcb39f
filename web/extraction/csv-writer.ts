// Writes records as comma-separated text for exports opened in spreadsheet programs.

export type CsvValue = string | number | boolean | null | undefined;
export type CsvRecord = Record<string, CsvValue | unknown>;

// A text cell starting with one of these would be run as a formula by spreadsheet programs.
const formulaStart = /^[=+\-@\t\r]/;

function cellText(value: unknown): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "number") return String(value);
  const text = String(value);
  return formulaStart.test(text) ? `'${text}` : text;
}

// Tabs and vertical bars are quoted too: a reader that guesses the separator from the first
// lines counts them only outside quotes, so a text full of them cannot pass for the separator.
function quoted(text: string): string {
  return /[",;\n\r\t|]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

/** The keys of all records in first-seen order, so a field only later records carry keeps its column. */
function columnKeys(records: readonly CsvRecord[]): string[] {
  const keys = new Set<string>();
  for (const record of records) for (const key of Object.keys(record ?? {})) keys.add(key);
  return [...keys];
}

/** Header line of every record's keys, one line per record (empty cells for missing keys), no line feed at the end. */
export function writeCsv(records: readonly CsvRecord[]): string {
  if (!Array.isArray(records) || records.length === 0) return "";
  const keys = columnKeys(records);
  const lines = [keys.map((key) => quoted(cellText(key))).join(",")];
  for (const record of records) {
    lines.push(keys.map((key) => quoted(cellText(record?.[key]))).join(","));
  }
  return lines.join("\n");
}
