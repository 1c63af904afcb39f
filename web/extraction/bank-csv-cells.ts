import { dateSource, readStatementDate } from "./statement-line-text";
import { type StatementMonth, yearOfDayMonth } from "./statement-month";

// The cells of a bank CSV line: split at the delimiter with quotes kept, and dates read.

/**
 * A cell as Excel wraps text it must not turn into a number or date (`="02.03.2026"`, which a
 * CSV reader gets as `=02.03.2026` or `="02.03.2026"`): the text inside.
 */
export function excelCell(field: string): string {
  if (field.charCodeAt(0) !== 61) return field;
  const wrapped = /^="(.*)"$/s.exec(field) ?? /^=([-+(]?[\p{L}\p{N}][\p{L}\p{N}.,:/+() -]*)$/u.exec(field);
  return wrapped ? wrapped[1].trim() : field;
}

export function count(text: string, character: string): number {
  let total = 0;
  for (const entry of text) if (entry === character) total += 1;
  return total;
}

/** True when the text of a field so far lets a quote open quoting: nothing but blanks, or Excel's "=". */
function opensQuote(sofar: string): boolean {
  return /^\s*=?$/.test(sofar);
}

/**
 * One CSV line split into fields. A quote at the start of a field (Excel's `="…"` too) opens
 * quoting, the next lone quote closes it, "" inside quotes is one quote; a quote inside an
 * unquoted field ("Monitor 24\" Zoll") is the character itself.
 */
export function splitCsvLine(line: string, delimiter: string): string[] {
  if (!line.includes('"')) return line.split(delimiter);
  const fields: string[] = [];
  let field = "";
  let quoted = false;
  let from = 0;
  for (let index = 0; index < line.length; index += 1) {
    const character = line[index];
    if (character === '"') {
      if (quoted && line[index + 1] === '"') {
        field += line.slice(from, index + 1);
        index += 1;
        from = index + 1;
      } else if (quoted || opensQuote(field + line.slice(from, index))) {
        // Excel's `="…"` gives the text inside.
        field = quoted ? field + line.slice(from, index) : "";
        quoted = !quoted;
        from = index + 1;
      }
    } else if (character === delimiter && !quoted) {
      fields.push(field + line.slice(from, index));
      field = "";
      from = index + 1;
    }
  }
  fields.push(field + line.slice(from));
  return fields;
}

/**
 * True when a line ends inside a quoted field, for any of the delimiters; `open` when it starts
 * inside one (a field going on from the line before).
 */
export function endsInsideQuotes(line: string, open = false): boolean {
  let quoted = open;
  // At a field's start: only blanks and one "=" so far.
  let fieldStart = !open;
  let equals = false;
  for (let index = 0; index < line.length; index += 1) {
    const character = line[index];
    if (quoted) {
      if (character === '"') {
        if (line[index + 1] === '"') index += 1;
        else quoted = false;
      }
    } else if (character === ";" || character === "," || character === "\t") {
      fieldStart = true;
      equals = false;
    } else if (!fieldStart) {
      continue;
    } else if (character === '"') {
      quoted = true;
      fieldStart = false;
    } else if (character === "=" && !equals) {
      equals = true;
    } else if (character !== " " || equals) {
      fieldStart = false;
    }
  }
  return quoted;
}

function daysInMonth(year: number, month: number): number {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return month === 4 || month === 6 || month === 9 || month === 11 ? 30 : 31;
}

// A time of day behind a date, as English and online-banking exports write it ("2026-03-02 10:14:55",
// "2026-03-02T10:14:55Z", "02.03.2026 10:14").
const timeOfDaySuffix = /(?:,?[T ]\d{1,2}:\d{2}(?::\d{2}(?:[.,]\d+)?)?(?:Z|[+-]\d{2}:?\d{2}| ?UTC| ?CES?T)?)$/;

/** The date a text holds with a time of day behind it cut off: the day as written, in no zone converted. */
export function withoutTimeOfDay(text: string): string {
  return text.replace(timeOfDaySuffix, "");
}
// A date with the month's name ("5 Mar 2026", "05. März 2026", "Mar 5, 2026").
const namedDatePattern = new RegExp(`^${dateSource}$`, "u");

const slashedDatePattern = /^(\d{1,2})([/-])(\d{1,2})\2(\d{4}|\d{2})$/;

/**
 * How a column writes dates with slashes or dashes: "month" first (03/15/2026, as American
 * exports do) when a date can only be read so and none only the other way; else "day" first.
 */
export function slashedDateOrder(cells: Iterable<string>): "day" | "month" {
  let monthFirst = false;
  for (const cell of cells) {
    const text = cell.replace(timeOfDaySuffix, "");
    const slashed = slashedDatePattern.exec(text);
    // A column of dotted or ISO dates has no slashed ones to tell.
    if (!slashed && /^\d{1,2}\.\d{1,2}\.|^\d{4}-\d{2}-\d{2}$/.test(text)) return "day";
    if (!slashed) continue;
    const [first, second] = [Number(slashed[1]), Number(slashed[3])];
    if (first > 12 && second <= 12) return "day";
    if (second > 12 && first <= 12) monthFirst = true;
  }
  return monthFirst ? "month" : "day";
}

/**
 * A bank date as ISO text: ISO (or with slashes, 2026/03/05) or day.month.year, day/month/year, day-month-year (a two-digit
 * year is 20yy), day.month. with the year of the import's month, or with the month's name; a
 * time of day behind it allowed; and a real calendar day. Dates with slashes or dashes are
 * month/day/year where `order` says "month".
 */
export function readCsvDate(
  input: string,
  statementMonth?: StatementMonth,
  order: "day" | "month" = "day",
): string | undefined {
  const text = input.replace(timeOfDaySuffix, "");
  const iso = /^(\d{4})([-/])(\d{2})\2(\d{2})$/.exec(text);
  const slashed = iso ? null : slashedDatePattern.exec(text);
  const german: readonly string[] | null = iso
    ? null
    : slashed
      ? order === "month"
        ? [slashed[0], slashed[3], slashed[1], slashed[4]]
        : [slashed[0], slashed[1], slashed[3], slashed[4]]
      : /^(\d{1,2})\.(\d{1,2})\.(\d{4}|\d{2}|)$/.exec(text);
  if (german && german[3] === "" && !statementMonth) return undefined;
  const year4 =
    german && german[3] === "" && statementMonth
      ? String(yearOfDayMonth(Number(german[2]), statementMonth, Number(german[1])))
      : german && german[3].length === 2
        ? `20${german[3]}`
        : german?.[3];
  const parts = iso ? [iso[1], iso[3], iso[4]] : german && year4 ? [year4, german[2], german[1]] : undefined;
  if (!parts) return /\p{L}/u.test(text) && namedDatePattern.test(text) ? readStatementDate(text) : undefined;
  const year = Number(parts[0]);
  const month = Number(parts[1]);
  const day = Number(parts[2]);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return undefined;
  return `${parts[0]}-${parts[1].padStart(2, "0")}-${parts[2].padStart(2, "0")}`;
}
