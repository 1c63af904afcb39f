import { categorizeTransaction } from "../accounting/categories";
import { roundToCents } from "../accounting/money";
import type { BankTransaction } from "../accounting/records";
import type { BankCsvParseResult } from "./bank-csv";
import { readAmountCell, signWordsPattern, statementAmountTokens as amountTokens } from "./statement-amounts";
import { monthOfPeriodId, yearOfDayMonth, type StatementMonth } from "./statement-month";
import type {
  StatementExtraction,
  StatementExtractionRow,
  StatementLeftOut,
  StatementPreview,
  StatementPreviewRow,
} from "./statement-rows";
import { escapeRegExp } from "../base/regexp";

// Reads bank statements into candidate bookings: plain statement text line by line, or the
// provider's statement rows repaired with the statement's own text. Pure, never throws.

export type { StatementMonth };

export interface StatementParseOptions {
  periodId: string;
  existingTransactions?: readonly BankTransaction[];
  checkDuplicates?: boolean;
  statementFileName?: string;
  /** The month of the import; default: the year and month at the end of `periodId`. */
  month?: StatementMonth;
}

function monthOfOptions(options: StatementParseOptions): StatementMonth | undefined {
  return options.month ?? monthOfPeriodId(options.periodId);
}

export interface ExtractedRowsOptions extends StatementParseOptions {
  sourceText?: string;
}

export const noBookingError = "Keine Buchung erkannt. Erwartet Datum, Buchungstext und Betrag.";
export const incompleteBookingTextError = "Buchungstext wurde nicht vollständig aus dem Kontoauszug erkannt.";
const incomingReviewNote =
  "Eingang erkannt. Bitte als Umsatz übernehmen oder bewusst ignorieren, damit Monatsumsatz nicht doppelt gezählt wird.";
const outgoingReviewNote = "Ausgang erkannt. Beleg und Steuersatz müssen geklärt werden.";

// ---------------------------------------------------------------------------------------
// Text forms

export function collapse(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

/** Lower case, combining marks removed (ü becomes u, ß stays), white space collapsed. */
export function fold(text: string): string {
  return collapse(
    text
      .toLowerCase()
      .normalize("NFD")
      .replace(/\p{M}+/gu, ""),
  );
}

function alnumKey(text: string): string {
  return fold(text)
    .replace(/[^a-z0-9]+/g, " ")
    .trim();
}

/** Whole-word pattern source for Unicode text: no letter or digit on either side. */
function word(source: string): string {
  return `(?<![\\p{L}\\p{N}])(?:${source})(?![\\p{L}\\p{N}])`;
}

function normaliseDashesAndCommas(text: string): string {
  return text.replace(/[−–—]/g, "-").replace(/[‚，]/g, ",");
}

export function normaliseStatementLine(line: string): string {
  return normaliseDashesAndCommas(line)
    .replace(/\u00a0/g, " ")
    .replace(/(?<![\p{L}\p{N}])O(?=\d)|(?<=\d)O(?![\p{L}\p{N}])|(?<=\d)O(?=\d)/gu, "0")
    .replace(/\|/g, "I")
    .replace(/[ \t]+/g, " ")
    .trim();
}

// ---------------------------------------------------------------------------------------
// Dates

// Many statements print day and month only ("02.03. 02.03. Basislastschrift ..."); the year
// comes from the month being imported.
const yearlessDateSource = String.raw`\d{2}\.\d{2}\.(?![\d.])`;
// Dates with the month's name, as German, Austrian and English statements print them
// ("2. März 2026", "02. Jän. 2026", "2 Mar 2026", "Mar 2, 2026"); the text may be folded (no umlauts).
const monthNameSource = String.raw`(?:[Jj](?:anuar|anuary|än|an|änner|anner)|[Ff]e(?:b|bruar|bruary|ber)|[Mm](?:ärz|arz|aerz|är|ar|arch)|[Aa]pr(?:il)?|[Mm]a[iy]|[Jj]un[ei]?|[Jj]ul[iy]?|[Aa]ug(?:ust)?|[Ss]ep(?:t|tember)?|[Oo][ck]t(?:ober)?|[Nn]ov(?:ember)?|[Dd]e[cz](?:ember)?)(?![\p{L}])\.?`;
const namedDateSource = String.raw`(?:\d{1,2}\.?\s?${monthNameSource}\s\d{4}|${monthNameSource}\s\d{1,2},\s\d{4})`;
const dateSource = String.raw`(?:\d{4}-\d{2}-\d{2}|\d{2}[.\-/ ]\d{2}[.\-/ ](?:\d{4}|\d{2})|${namedDateSource}|${yearlessDateSource})`;
const datePattern = new RegExp(`(?<!\\d)${dateSource}(?!\\d)`);
const datePatternGlobal = new RegExp(`(?<!\\d)${dateSource}(?!\\d)`, "g");
const bookingStartPattern = new RegExp(`^\\s*${dateSource}(?![\\p{L}\\p{N}_])`, "u");
const twoDigitYearStartPattern = /^\d{2}[.\-/ ]\d{2}[.\-/ ]\d{2}(?![\p{L}\p{N}_])/u;
const timePattern = /(?<!\d)\d{1,2}[.:]\d{2}\s*UHR(?![\p{L}\p{N}])/u;

/** True when year, month and day form a real calendar date. */
export function isCalendarDate(year: number, month: number, day: number): boolean {
  if (!Number.isInteger(year) || !Number.isInteger(month) || !Number.isInteger(day)) return false;
  if (month < 1 || month > 12 || day < 1) return false;
  const moment = new Date(0);
  moment.setUTCFullYear(year, month - 1, day);
  return moment.getUTCFullYear() === year && moment.getUTCMonth() === month - 1 && moment.getUTCDate() === day;
}

function isoFromParts(year: number, month: number, day: number): string | undefined {
  if (!isCalendarDate(year, month, day)) return undefined;
  return `${String(year).padStart(4, "0")}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;
}

const monthPrefixes = ["ja", "f", "mar", "ap", "mai", "jun", "jul", "au", "s", "o", "n", "d"];

/** The number of a month given by its German or English name or short form ("März", "Jän.", "Oct"). */
function monthOfName(name: string): number | undefined {
  const folded = fold(name).replace(/\.$/, "");
  if (folded === "may") return 5;
  if (folded.startsWith("mae")) return 3;
  const at = monthPrefixes.findIndex((prefix) => folded.startsWith(prefix));
  return at < 0 ? undefined : at + 1;
}

/**
 * A statement date as ISO text; undefined when the text is no date or no real calendar day. A
 * day and month without year take the year of the month given, across a year end the nearer one
 * (December in a January statement is the year before).
 */
export function readStatementDate(text: string, month?: StatementMonth): string | undefined {
  const trimmed = text.trim();
  const yearless = /^(\d{2})\.(\d{2})\.$/.exec(trimmed);
  if (yearless) {
    if (!month) return undefined;
    const dateMonth = Number(yearless[2]);
    return isoFromParts(yearOfDayMonth(dateMonth, month), dateMonth, Number(yearless[1]));
  }
  const iso = /^(\d{4})-(\d{2})-(\d{2})$/.exec(trimmed);
  if (iso) return isoFromParts(Number(iso[1]), Number(iso[2]), Number(iso[3]));
  const dayFirst = /^(\d{1,2})\.?\s?(\p{L}+)\.?\s(\d{4})$/u.exec(trimmed);
  const monthFirst = /^(\p{L}+)\.?\s(\d{1,2}),\s(\d{4})$/u.exec(trimmed);
  const named = dayFirst
    ? { day: dayFirst[1], name: dayFirst[2], year: dayFirst[3] }
    : monthFirst
      ? { day: monthFirst[2], name: monthFirst[1], year: monthFirst[3] }
      : undefined;
  if (named) {
    const monthNumber = monthOfName(named.name);
    return monthNumber === undefined ? undefined : isoFromParts(Number(named.year), monthNumber, Number(named.day));
  }
  const german = /^(\d{2})\.(\d{2})\.(\d{4}|\d{2})$/.exec(trimmed.replace(/[ /-]/g, "."));
  if (!german) return undefined;
  const year = german[3].length === 2 ? `20${german[3]}` : german[3];
  return isoFromParts(Number(year), Number(german[2]), Number(german[1]));
}

function germanDateOf(isoDate: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(isoDate);
  return match ? `${match[3]}.${match[2]}.${match[1]}` : "";
}

// ---------------------------------------------------------------------------------------
// Amounts

function cents(amount: number): number {
  return Math.round(roundToCents(amount) * 100);
}

function sameCents(a: number, b: number): boolean {
  return cents(a) === cents(b);
}

function magnitudeText(amount: number): string {
  return Math.abs(roundToCents(amount)).toFixed(2);
}

function germanAmountText(amount: number): string {
  const [whole, decimals] = magnitudeText(amount).split(".");
  return `${whole.replace(/\B(?=(\d{3})+(?!\d))/g, ".")},${decimals}`;
}

// ---------------------------------------------------------------------------------------
// Lines and rows

export type ParsedStatementLine =
  { ok: true; date: string; amount: number; text: string } | { ok: false; invalidDate?: string };

/**
 * One booking row's raw text read as date, amount and text. With `balanceColumn` the last of two
 * or more figures is the running balance and the one before it the booking's amount.
 */
export function parseStatementLine(
  raw: string,
  month?: StatementMonth,
  balanceColumn = false,
  amountAt?: readonly [number, number],
): ParsedStatementLine {
  const line = normaliseStatementLine(raw);
  const dateMatch = datePattern.exec(line);
  if (!dateMatch) return { ok: false };
  const tokens = bookingAmountTokens(line, amountAt);
  if (tokens.length === 0) return { ok: false };
  const amount = tokens[tokens.length - (balanceColumn && tokens.length >= 2 ? 2 : 1)].value;
  const date = readStatementDate(dateMatch[0], month);
  if (!date) return { ok: false, invalidDate: dateMatch[0] };

  let text = line.slice(0, dateMatch.index) + " " + line.slice(dateMatch.index + dateMatch[0].length);
  for (const token of new Set(tokens.map((entry) => entry.text))) text = text.replace(token, " ");
  text = text.replace(new RegExp(`(?<!\\d)${dateSource}(?!\\d),?`, "g"), " ");
  text = collapse(text.replace(signWordsPattern, " "));
  if (!text) return { ok: false };
  return { ok: true, date, amount, text };
}

/**
 * The figures of a row that can be its amount: those of its line that carries the first figure
 * (`amountAt`, start and end in the row's text), so that a purpose line below the amount
 * ("Teilzahlung von 1.190,00", "Restwert 9.870,00 EUR") never replaces it; all of them without.
 * Each keeps the sign the whole row gives it.
 */
function bookingAmountTokens(line: string, amountAt: readonly [number, number] | undefined) {
  const tokens = amountTokens(line);
  if (!amountAt) return tokens;
  const before = amountTokens(line.slice(0, amountAt[0])).length;
  const own = amountTokens(line.slice(amountAt[0], amountAt[1])).length;
  return own > 0 && before + own <= tokens.length ? tokens.slice(before, before + own) : tokens;
}

/**
 * The amounts of rows that carry a running balance behind each amount ("… 45,90 1.954,10"):
 * detected when, of the rows with two or more figures, the last figure changes from row to row by
 * the figure before it (an opening balance line counts as the row before the first booking) in
 * most of them. The amount is then the figure before the balance, its sign that of the change in
 * balance where that is known (an unsigned card payment lowers the balance), else its own.
 * Nothing when the rows have no such column. Keyed by row index.
 */
export function runningBalanceAmounts(rows: readonly StatementRow[]): Map<number, number> | undefined {
  const amounts = new Map<number, number>();
  let previous: number | undefined;
  let fitting = 0;
  let checked = 0;
  rows.forEach((row, index) => {
    const tokens = bookingAmountTokens(normaliseStatementLine(row.raw), row.amountAt);
    if (row.balance) {
      previous = tokens.length > 0 ? readAmountCell(tokens[tokens.length - 1].text) : undefined;
      return;
    }
    if (tokens.length < 2) {
      previous = undefined;
      return;
    }
    // The balance with its own sign only: the booking's debit or credit words say nothing about it.
    const balance = readAmountCell(tokens[tokens.length - 1].text);
    const amount = tokens[tokens.length - 2].value;
    let signed = amount;
    if (previous !== undefined && balance !== undefined) {
      checked += 1;
      const change = cents(balance) - cents(previous);
      if (Math.abs(change) === Math.abs(cents(amount))) {
        fitting += 1;
        signed = change / 100;
      }
    }
    amounts.set(index, signed);
    previous = balance;
  });
  return fitting > 0 && fitting * 2 >= checked ? amounts : undefined;
}

export interface StatementRow {
  rowNumber: number;
  raw: string;
  /** A balance or period line with a figure: no booking, but named in the notice. */
  balance?: boolean;
  /** Start and end in `raw` of the row's first line with a figure, which holds the amount. */
  amountAt?: [number, number];
}

/** A line added to a row; the first with a figure is the line of the amount. */
function appendLine(row: StatementRow, line: string): void {
  const from = row.raw.length + 1;
  row.raw = `${row.raw} ${line}`;
  if (!row.amountAt && amountTokens(line).length > 0) row.amountAt = [from, row.raw.length];
}

function newRow(rowNumber: number, line: string): StatementRow {
  const row: StatementRow = { rowNumber, raw: line };
  if (amountTokens(line).length > 0) row.amountAt = [0, line.length];
  return row;
}

const savingsBankNoiseLines = new Set([
  "kreissparkasse falkenried",
  "falkenried",
  "in falkenried",
  "kreissparkasse falkenried vorstand: dr. h. lenz, k. sommer",
  "marktplatz 4, 36201 falkenried",
  "amtsgericht falkenried hra 1234",
]);

const headerWordPattern = new RegExp(
  `^${word("datum|buchungstag|wertstellung|betrag|saldo|buchungstext|verwendungszweck|iban|bic|kontoauszug")}`,
  "u",
);
// Balance and period lines. The strong words mark one wherever they stand in a line that does not
// start with a booking date ("Ihr neuer Kontostand vom 31.03.2026 1.003.041,70 H"), and behind a
// booking's amount on its line; the weak ones at the start of the line, after its dates; a
// carry-over anywhere in a line that does not start with a date ("Übertrag 1.234,56"), as a dated
// "Übertrag auf Tagesgeld" is a booking.
const strongBalanceWords =
  "(?:alter|neuer|aktueller) (?:kontostand|saldo)|kontostand|saldo (?:vom|am|zum|per|vortrag)|saldovortrag|anfangssaldo|endsaldo|schlusssaldo|abschlusssaldo|(?:opening|closing|starting|ending) balance|balance (?:brought|carried) forward";
const weakBalanceWords = "saldo|summe|zeitraum";
const strongBalancePattern = new RegExp(word(strongBalanceWords), "u");
const leadingBalancePattern = new RegExp(
  `^(?:${dateSource}\\s*)*${word(`${strongBalanceWords}|${weakBalanceWords}`)}`,
  "u",
);
const carriedOverPattern = new RegExp(word("ubertrag|uebertrag"), "u");
const strongBalanceInLinePattern = new RegExp(word(strongBalanceWords.replace(/ /g, "\\s+")), "iu");

/** True for a balance, carry-over or period line. */
export function isStatementBalanceLine(line: string): boolean {
  const folded = fold(line).replace(/^[\s"'„“;:,]+/, "");
  if (leadingBalancePattern.test(folded)) return true;
  // A line that starts with a booking date is a booking unless its text starts with the words.
  if (bookingStartPattern.test(folded)) return false;
  return strongBalancePattern.test(folded) || carriedOverPattern.test(folded);
}
// Account lines before the table: "Kontoinhaber: …", "Kunde; …", "Girokonto DE12 …".
const accountLinePattern = new RegExp(
  `^(?:${word("kontoinhaber|kontonummer|kundennummer|kunde|konto|kontoname|bank|blz|umsatzanzeige")}\\s*[:;]|girokonto\\s+[a-z]{2}\\d{2})`,
  "u",
);

// A page header or footer naming the page ("Konto DE12 … Seite 2 von 3", "Kontoauszug 3/2026 Seite 1 / 2").
const pageNumberPattern = /(?<!\p{L})seite\s*\d+\s*(?:von|\/)\s*\d+(?!\d)/u;

export function isStatementNoiseLine(line: string): boolean {
  const folded = fold(line).replace(/^[\s"'„“;:,]+/, "");
  if (pageNumberPattern.test(folded) && !bookingStartPattern.test(folded) && amountTokens(line).length === 0)
    return true;
  return (
    /^-*\s*seite\s*\d+\s*-*$/.test(folded) ||
    /^seite\s*\d/.test(folded) ||
    /^(?:s )?kreissparkasse$/.test(folded) ||
    savingsBankNoiseLines.has(folded) ||
    folded.startsWith("ust-idnr") ||
    folded.startsWith("anstalt des offentlichen rechts") ||
    folded === "sparkassen-finanzgruppe" ||
    headerWordPattern.test(folded) ||
    isStatementBalanceLine(folded) ||
    accountLinePattern.test(folded)
  );
}

function startsBooking(line: string): boolean {
  return bookingStartPattern.test(line);
}

function continuesRow(currentRaw: string, line: string, month: StatementMonth | undefined): boolean {
  // A booking whose amount is still to come goes on with a line of the same date
  // ("24.03. 24.03. Kartenzahlung …" then "24.03. 08:12 68,30 S").
  if (amountTokens(currentRaw).length === 0) {
    const own = datePattern.exec(currentRaw);
    const next = datePattern.exec(line);
    return (
      own !== null &&
      next !== null &&
      readStatementDate(own[0], month) !== undefined &&
      readStatementDate(own[0], month) === readStatementDate(next[0], month)
    );
  }
  const booking = parseStatementLine(currentRaw, month);
  if (!booking.ok) return false;
  const firstDate = datePattern.exec(line);
  const sameDate = firstDate ? readStatementDate(firstDate[0], month) === booking.date : false;
  const hasTime = timePattern.test(line);
  const timeLine = hasTime && (/(?<![\p{L}\p{N}])DATUM\s*$/u.test(currentRaw) || /[ -]\d{6,}-\d{8,}/.test(line));
  if (!sameDate && !timeLine) return false;
  const tokens = amountTokens(line);
  if (tokens.length === 0) return hasTime;
  return (
    tokens.some((token) => sameCents(token.value, booking.amount)) &&
    twoDigitYearStartPattern.test(line) &&
    /\p{L}/u.test(line)
  );
}

interface DebitCreditColumns {
  /** Where the Soll column ends and the Haben column begins, as a character position. */
  boundary: number;
}

const debitCreditHeaderPattern =
  /(?<![\p{L}\p{N}])soll(?:\s+(?:eur|€))?(?![\p{L}\p{N}])\s{2,}(?:.*?\s)?haben(?![\p{L}\p{N}])/iu;

/**
 * The Soll and Haben columns of a header line laid out with blanks ("Vorgang   Soll EUR   Haben EUR"),
 * for statement text where an amount's column is its only sign. Nothing for any other line.
 */
function debitCreditColumns(line: string): DebitCreditColumns | undefined {
  const match = debitCreditHeaderPattern.exec(line);
  if (!match || amountTokens(line).length > 0) return undefined;
  const debitEnd = match.index + (/^soll(?:\s+(?:eur|€))?/iu.exec(match[0])?.[0].length ?? 4);
  const creditStart = match.index + match[0].length - "haben".length;
  return { boundary: (debitEnd + creditStart) / 2 };
}

/** A line's last amount with the marker of the column it stands in, when it has no sign or marker of its own. */
function withColumnMarker(line: string, columns: DebitCreditColumns): string {
  const tokens = amountTokens(line);
  if (tokens.length === 0) return line;
  const token = tokens[tokens.length - 1].text;
  if (/[+-]|[SH]$|soll$|haben$/i.test(token.replace(/\s*(?:EUR|€)$/i, ""))) return line;
  const at = line.lastIndexOf(token);
  if (at < 0) return line;
  const end = at + token.length;
  return `${line.slice(0, end)} ${end > columns.boundary ? "H" : "S"}${line.slice(end)}`;
}

/**
 * The statement text cut into booking rows, noise lines dropped. A balance line with a figure
 * ends the current row and becomes a row of its own, marked as balance.
 */
export function splitStatementRows(text: string, month?: StatementMonth): StatementRow[] {
  const rows: StatementRow[] = [];
  let current: StatementRow | undefined;
  let lineNumber = 0;
  const lines: Array<[string, number]> = [];
  let columns: DebitCreditColumns | undefined;
  for (const physical of text.split(/\r\n|\r|\n/)) {
    const rawLine = physical.replace(/\t/g, "    ");
    columns = debitCreditColumns(rawLine) ?? columns;
    const line = normaliseStatementLine(columns ? withColumnMarker(rawLine, columns) : rawLine);
    if (!line) continue;
    lineNumber += 1;
    // A balance printed behind a booking on the same line ("… 68,30 S neuer Kontostand vom …")
    // is a line of its own.
    const at = strongBalanceInLinePattern.exec(line)?.index ?? 0;
    const head = line.slice(0, at);
    if (head && !isStatementBalanceLine(head) && amountTokens(head).length > 0) {
      lines.push([head.trim(), lineNumber], [line.slice(at), lineNumber]);
    } else lines.push([line, lineNumber]);
  }
  for (const [line, lineNumber] of lines) {
    if (isStatementBalanceLine(line)) {
      if (amountTokens(line).length > 0) {
        if (current) rows.push(current);
        current = undefined;
        rows.push({ rowNumber: lineNumber, raw: line, balance: true });
      }
      continue;
    }
    if (isStatementNoiseLine(line)) continue;
    const booking = startsBooking(line);
    if (current && booking && continuesRow(current.raw, line, month)) {
      appendLine(current, line);
    } else if (booking) {
      if (current) rows.push(current);
      current = newRow(lineNumber, line);
    } else if (current) {
      appendLine(current, line);
    } else {
      rows.push({ rowNumber: lineNumber, raw: line });
    }
  }
  if (current) rows.push(current);
  return joinValueDateLines(rows, month);
}

/**
 * A row of a date and words but no figure, right after a booking of the same date, is that
 * booking's value-date line ("02.03.2026 Lastschrift … -80,00" then "02.03.2026 Abschlag Strom").
 */
function joinValueDateLines(rows: StatementRow[], month: StatementMonth | undefined): StatementRow[] {
  const joined: StatementRow[] = [];
  for (const row of rows) {
    const previous = joined[joined.length - 1];
    const own = datePattern.exec(row.raw);
    if (
      previous &&
      !previous.balance &&
      !row.balance &&
      previous.amountAt &&
      own?.index === 0 &&
      amountTokens(row.raw).length === 0
    ) {
      const previousDate = datePattern.exec(previous.raw);
      const date = readStatementDate(own[0], month);
      if (previousDate?.index === 0 && date !== undefined && date === readStatementDate(previousDate[0], month)) {
        previous.raw = `${previous.raw} ${row.raw}`;
        continue;
      }
    }
    joined.push(row);
  }
  return joined;
}

// ---------------------------------------------------------------------------------------
// Booking texts

const footerCutPatterns = [
  /Kreissparkasse.*?Vorstand:/i,
  /Sparkasse.*?Vorstand:/i,
  /Vorstand:/i,
  /Vorsitzender des Verwaltungsrates:/i,
  /SWIFT-Adresse/i,
  /BLZ:\s*\d/i,
  /Girokonto\s*\d/i,
  /Amtsgericht/i,
  /USt-IdNr\./i,
  /Anstalt des öffentlichen Rechts/i,
  /Sparkassen-Finanzgruppe/i,
  /Der Kontostand kann Beträge/i,
  /Gesamtumsatzsummen/i,
  /Hinweise zum Kontoauszug:/i,
  /Sehr geehrte Kundin/i,
  /Bitte beachten Sie die Hinweise zum Kontoauszug/i,
];
const timeSource = String.raw`\d{1,2}[.:]\d{2}\s*UHR(?![\p{L}\p{N}])`;
const datumWithTimePattern = new RegExp(`${word("DATUM")}\\s*${dateSource}\\s*,?\\s*${timeSource}`, "gu");
const datumWithDatePattern = new RegExp(`${word("DATUM")}\\s*${dateSource}\\s*,?`, "gu");
const datumWordPattern = new RegExp(word("DATUM"), "gu");
const timeWithUhrPattern = new RegExp(`(?<!\\d)${timeSource}`, "gu");

function stripEnds(text: string): string {
  return text.replace(/^[,\s;:-]+|[,\s;:-]+$/g, "");
}

export function cleanStatementBookingText(text: string): string {
  let cleaned = collapse(String(text ?? ""));
  let cut = cleaned.length;
  for (const pattern of footerCutPatterns) {
    const match = pattern.exec(cleaned);
    if (match && match.index < cut) cut = match.index;
  }
  cleaned = cleaned.slice(0, cut).trim();
  cleaned = cleaned
    .replace(datumWithTimePattern, " ")
    .replace(datumWithDatePattern, " ")
    .replace(datumWordPattern, " ")
    .replace(timeWithUhrPattern, " ");
  return stripEnds(collapse(cleaned));
}

const summaryNoisePattern = new RegExp(word("datum|uhr|wert|value"), "gu");

export function isSummaryBookingText(text: string): boolean {
  const cleaned = cleanStatementBookingText(text);
  if (!cleaned) return true;
  const rest = collapse(
    fold(cleaned)
      .replace(summaryNoisePattern, " ")
      .replace(/[\d.,;:()/_-]+/g, " "),
  );
  return rest.length < 3 || !/[a-z]/.test(rest);
}

export function hasMeaningfulBookingText(text: string): boolean {
  const cleaned = cleanStatementBookingText(text);
  if (!cleaned) return false;
  return !isSummaryBookingText(cleaned) || /\d{4,}/.test(cleaned.replace(/\s+/g, ""));
}

const genericBookingTypes = new Set([
  "echtzeitueberweisung",
  "echtzeituberweisung",
  "echtzeit uberweisung",
  "sepa lastschrift",
  "sepa basislastschrift",
  "sepa firmenlastschrift",
  "sepa uberweisung",
  "ueberweisung",
  "uberweisung",
  "kartenzahlung",
  "kartenzahlung girocard",
  "dauerauftrag",
  "gutschrift",
  "lastschrift",
  "online banking",
  "zahlungseingang",
  "zahlungsausgang",
]);

const severalReferencesSource = String.raw`mehrere\s+(?:referenzen|rechnungsnummern|belegnummern)`;
const severalReferencesPattern = new RegExp(severalReferencesSource, "i");
const severalReferencesWithLeadPattern = new RegExp(`\\s*(?:[-–—:]\\s*)?${severalReferencesSource}`, "i");

function mentionsSeveralReferences(text: string): boolean {
  return severalReferencesPattern.test(text);
}

/** Removes the booking's own date (three forms) and amount (German and plain form). */
function removeBookingDateAndAmount(text: string, date: string, amount: number | undefined): string {
  let result = text;
  const iso = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date ?? "");
  if (iso) {
    const forms = [
      `${iso[1]}-${iso[2]}-${iso[3]}`,
      `${iso[3]}.${iso[2]}.${iso[1]}`,
      `${iso[3]}.${iso[2]}.${iso[1].slice(2)}`,
    ];
    for (const form of forms) result = result.replace(new RegExp(word(escapeRegExp(form)), "gu"), " ");
  }
  if (amount !== undefined && Number.isFinite(amount)) {
    const german = germanAmountText(amount);
    const forms = [german, german.replace(/\./g, ""), magnitudeText(amount)];
    for (const form of new Set(forms)) {
      result = result.replace(new RegExp(`(?<![\\d.,])${escapeRegExp(form)}(?![\\d])`, "g"), " ");
    }
  }
  return result;
}

const anyDatePattern = new RegExp(
  `(?<!\\d)(?:\\d{4}-\\d{2}-\\d{2}|\\d{1,2}\\.\\d{1,2}\\.(?:\\d{4}|\\d{2}))(?!\\d)`,
  "g",
);
const rawNoiseWordsPattern = new RegExp(word("SOLL|HABEN|BELASTUNG|GUTSCHRIFT|AUSGANG|EINGANG|EUR"), "gu");

function rawDerivedText(raw: string, date: string, amount: number | undefined): string {
  let text = removeBookingDateAndAmount(cleanStatementBookingText(raw), date, amount);
  text = text
    .replace(anyDatePattern, " ")
    .replace(/(?<=^|\s)[+-](?=\s|$)/g, " ")
    .replace(rawNoiseWordsPattern, " ")
    .replace(/€/g, " ");
  // The Soll/Haben marker that followed the amount ("1.190,00 H").
  return stripEnds(collapse(text).replace(/\s[SH]$/, "")).slice(0, 180);
}

export interface BookingTextInput {
  bookingText?: string;
  partner?: string;
  reference?: string;
  bookingType?: string;
  rawText?: string;
  date: string;
  amount?: number;
  rawFromMatchedLine: boolean;
}

export function buildBookingText(input: BookingTextInput): string {
  const bookingText = cleanStatementBookingText(input.bookingText ?? "");
  const partner = cleanStatementBookingText(input.partner ?? "");
  const reference = cleanStatementBookingText(input.reference ?? "");
  const bookingType = cleanStatementBookingText(input.bookingType ?? "");
  const usable =
    bookingText !== "" && !isSummaryBookingText(bookingText) && !genericBookingTypes.has(alnumKey(bookingText));

  if (usable && mentionsSeveralReferences(bookingText) && hasMeaningfulBookingText(reference)) {
    return collapse(bookingText.replace(severalReferencesWithLeadPattern, ` - ${reference}`));
  }
  if (usable) return bookingText;

  const fromRaw = rawDerivedText(input.rawText ?? "", input.date, input.amount);
  if (input.rawFromMatchedLine && fromRaw && !isSummaryBookingText(fromRaw)) return fromRaw;

  const parts: string[] = [];
  if (partner && !isSummaryBookingText(partner)) parts.push(partner);
  if (hasMeaningfulBookingText(reference)) parts.push(reference);
  if (parts.length > 0) return parts.join(" - ");

  for (const candidate of [fromRaw, bookingText, bookingType]) {
    if (candidate && !isSummaryBookingText(candidate)) return candidate;
  }
  return bookingText || bookingType || "";
}

// ---------------------------------------------------------------------------------------
// References

const bankingKeywordPattern = new RegExp(
  word(
    "DATUM|WERT|VALUTA|UHR|IBAN|BIC|BLZ|KTO\\.?|KONTO|MANDAT|KARTENNR|END-TO-END|ENDTOEND|EREF|MREF|CRED|SVWZ|SEPA|GLAEUBIGER|GLÄUBIGER",
  ),
  "iu",
);
const germanDatePattern = /(?<!\d)\d{1,2}\.\d{1,2}\.(?:\d{4}|\d{2})(?!\d)/g;

export function cutAtBankingKeywords(text: string): string {
  let result = collapse(normaliseDashesAndCommas(text));
  const keyword = bankingKeywordPattern.exec(result);
  if (keyword) result = result.slice(0, keyword.index);
  return result
    .replace(germanDatePattern, " ")
    .replace(timeWithUhrPattern, " ")
    .replace(/(?<![\p{L}\p{N}])(?:TX|BATCH)[\p{L}\p{N}-]*/gu, " ")
    .trim();
}

export function looksLikeTransactionId(text: string): boolean {
  const compact = text.replace(/\s+/g, "");
  return /^-?\d{7,}-20\d{10,}$/.test(compact) || /^20\d{10,}$/.test(compact) || /^\d{8,}-\d{10,}$/.test(compact);
}

function digitsFormDate(digits: string): boolean {
  if (/^(?:19|20)\d{2}$/.test(digits)) return true;
  if (/^20\d{4}$/.test(digits)) return true;
  if (/^20\d{2}(?:0[1-9]|1[0-2])(?:0[1-9]|[12]\d|3[01])$/.test(digits)) return true;
  const eight = /^(\d{2})(\d{2})(\d{4})$/.exec(digits);
  if (eight) {
    const day = Number(eight[1]);
    const month = Number(eight[2]);
    const year = Number(eight[3]);
    if (day >= 1 && day <= 31 && month >= 1 && month <= 12 && year >= 1900 && year <= 2099) return true;
  }
  return false;
}

const referenceTokenPattern =
  /(?<![\p{L}\p{N}])\p{L}{0,8}[-/]?\d[\p{L}\p{N}]*(?:[-/]\d[\p{L}\p{N}]*)*(?![\p{L}\p{N}])/gu;

function acceptableToken(token: string): boolean {
  if (token.length < 4 || token.length > 32) return false;
  const digits = token.replace(/\D/g, "");
  if (digits.length < 4) return false;
  if (/^\d+$/.test(token) && token.length > 12) return false;
  if (/^TX[\p{L}\p{N}-]*$/u.test(token)) return false;
  if (token === "BATCH") return false;
  if (/^[A-Za-z]{2}\d{2}[A-Za-z\d]{8,}$/.test(token)) return false;
  if (looksLikeTransactionId(token)) return false;
  return !digitsFormDate(digits);
}

export function referenceTokens(text: string, singleAllowed: boolean): string[] {
  const cut = cutAtBankingKeywords(text)
    .replace(/(?<!\d)(\d{3}) (\d{3,4})(?!\d)/g, "$1$2")
    .replace(/(?<!\d)(\d{2}) (\d{4,5})(?!\d)/g, "$1$2");
  const tokens: string[] = [];
  for (const match of cut.matchAll(referenceTokenPattern)) {
    const token = match[0].replace(/^[,.;:_/#\s-]+|[,.;:_/#\s-]+$/g, "");
    if (acceptableToken(token) && !tokens.includes(token)) tokens.push(token);
  }
  if (!singleAllowed && tokens.length < 2) return [];
  return tokens;
}

export type ReferenceKind = "raw" | "bookingText" | "reference";

export interface ReferenceCandidate {
  value: string;
  score: number;
  order: number;
}

const referenceLabelSource = [
  "(?:rechnungs|rechnung|res|re)(?:[-.\\s]*(?:nummer|num\\.?|nr\\.?))?",
  "re[-.\\s]*nr\\.?",
  "rg[-.\\s]*nr\\.?",
  "rnr",
  "invoice(?:[-.\\s]*(?:number|no|nr\\.?))?",
  "inv\\.?(?:[-.\\s]*(?:no|nr\\.?))?",
  "belegnummer",
  "beleg(?:[-.\\s]*(?:nummer|nr\\.?))?",
  "referenz",
  "ref\\.?",
  "nr\\.?",
  "no\\.?",
].join("|");
// A label is a whole word at a word start; its value starts with a letter or digit.
const labelledReferencePattern = new RegExp(
  `(?<![\\p{L}\\p{N}])(?:${referenceLabelSource})(?!\\p{L})\\s*[:#.\\-]?\\s*([\\p{L}\\p{N}][\\p{L}\\p{N}\\s,.;:_/#-]{1,120})`,
  "giu",
);

export function referenceCandidates(
  text: string,
  kind: ReferenceKind,
  date: string,
  amount: number | undefined,
): ReferenceCandidate[] {
  const prepared = collapse(removeBookingDateAndAmount(collapse(String(text ?? "")), date, amount));
  if (!prepared || mentionsSeveralReferences(prepared)) return [];
  const candidates: ReferenceCandidate[] = [];

  let labelled = 0;
  for (const match of normaliseDashesAndCommas(prepared).matchAll(labelledReferencePattern)) {
    const tokens = referenceTokens(match[1], true);
    if (tokens.length === 0) continue;
    candidates.push({ value: tokens.join(", "), score: kind === "reference" ? 130 : 125, order: labelled });
    labelled += 1;
  }

  const cut = cutAtBankingKeywords(prepared);
  const listTokens = referenceTokens(prepared, false);
  if (listTokens.length >= 2 && (/[,;]/.test(cut) || listTokens.length >= 3)) {
    candidates.push({ value: listTokens.join(", "), score: kind === "raw" ? 105 : 95, order: 50 });
  }

  if (new RegExp(word("DATUM|UHR|WERT"), "u").test(prepared)) {
    const single = referenceTokens(prepared, true);
    if (single.length === 1 && /^\d{5,10}$/.test(single[0])) {
      const at = cut.indexOf(single[0]);
      if (at >= 0 && /\p{L}/u.test(cut.slice(0, at))) {
        candidates.push({ value: single[0], score: kind === "raw" ? 90 : 75, order: 70 });
      }
    }
  }

  if (kind === "reference") {
    const cleaned = cleanStatementBookingText(prepared);
    if (cleaned && !mentionsSeveralReferences(cleaned) && !looksLikeTransactionId(cleaned)) {
      candidates.push({ value: cleaned, score: 65, order: 100 });
    }
  }
  return candidates;
}

export function chooseReference(
  reference: string | undefined,
  bookingText: string | undefined,
  rawText: string | undefined,
  date: string,
  amount: number | undefined,
): string {
  const all = [
    ...referenceCandidates(rawText ?? "", "raw", date, amount),
    ...referenceCandidates(bookingText ?? "", "bookingText", date, amount),
    ...referenceCandidates(reference ?? "", "reference", date, amount),
  ];
  const seen = new Set<string>();
  const unique = all.filter((candidate) => {
    const key = candidate.value.toLowerCase().replace(/[^\p{Ll}\p{N}]/gu, "");
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
  unique.sort((a, b) => b.score - a.score || a.order - b.order);
  if (unique.length > 0) return unique[0].value;

  const cleaned = cleanStatementBookingText(reference ?? "");
  if (mentionsSeveralReferences(cleaned)) return "";
  const severalElsewhere = mentionsSeveralReferences(bookingText ?? "") || mentionsSeveralReferences(rawText ?? "");
  if (looksLikeTransactionId(cleaned) && severalElsewhere) return "";
  return cleaned;
}

// ---------------------------------------------------------------------------------------
// Duplicates

/** The booking text as the import read it; an edited booking keeps it for the duplicate rule. */
function importedText(transaction: BankTransaction): string {
  return String(transaction.importedBookingText ?? transaction.bookingText ?? "");
}

function previewDuplicateKey(transaction: BankTransaction): string {
  const text = importedText(transaction)
    .toLowerCase()
    .replace(/[^a-z0-9]/g, "");
  return `${transaction.date}|${text}|${roundToCents(transaction.amount).toFixed(2)}`;
}

function wordSet(transaction: BankTransaction): Set<string> {
  const text = [importedText(transaction), transaction.partner, transaction.reference]
    .map((part) => part ?? "")
    .join(" ");
  return new Set(
    alnumKey(text)
      .split(" ")
      .filter((entry) => entry.length > 2),
  );
}

export function wordSetSimilarity(a: ReadonlySet<string>, b: ReadonlySet<string>): number {
  if (a.size === 0 || b.size === 0) return 0;
  let common = 0;
  for (const entry of a) if (b.has(entry)) common += 1;
  return common / (a.size + b.size - common);
}

export function findSimilarTransaction(
  transaction: BankTransaction,
  stored: readonly BankTransaction[],
): BankTransaction | undefined {
  const words = wordSet(transaction);
  return stored.find(
    (candidate) =>
      candidate.periodId === transaction.periodId &&
      candidate.date === transaction.date &&
      sameCents(candidate.amount, transaction.amount) &&
      wordSetSimilarity(words, wordSet(candidate)) >= 0.9,
  );
}

class DuplicateFinder {
  private readonly byKey = new Map<string, BankTransaction>();

  constructor(private readonly stored: readonly BankTransaction[]) {
    for (const transaction of stored) this.byKey.set(previewDuplicateKey(transaction), transaction);
  }

  find(transaction: BankTransaction): BankTransaction | undefined {
    return this.byKey.get(previewDuplicateKey(transaction)) ?? findSimilarTransaction(transaction, this.stored);
  }
}

/** Date, amount and text as the import read them, so an edited booking still matches its file row. */
function storedDuplicateKey(transaction: BankTransaction): string {
  const text = fold(cleanStatementBookingText(importedText(transaction))).replace(/[^a-z0-9]/g, "");
  const date = typeof transaction.importedDate === "string" ? transaction.importedDate : transaction.date;
  const amount =
    typeof transaction.importedAmount === "number" && Number.isFinite(transaction.importedAmount)
      ? transaction.importedAmount
      : transaction.amount;
  return `${date}|${cents(amount)}|${text}`;
}

/** Drops new bookings already stored from an earlier import of the same statement. */
export function removeStoredStatementDuplicates(
  transactions: readonly BankTransaction[],
  stored: readonly BankTransaction[],
  periodId?: string,
): { transactions: BankTransaction[]; skipped: number } {
  const storedCounts = new Map<string, number>();
  for (const transaction of stored) {
    if (transaction.importSource !== "statement_pdf") continue;
    if (periodId && transaction.periodId !== periodId) continue;
    const key = storedDuplicateKey(transaction);
    storedCounts.set(key, (storedCounts.get(key) ?? 0) + 1);
  }
  const running = new Map<string, number>();
  const kept: BankTransaction[] = [];
  let skipped = 0;
  for (const transaction of transactions) {
    const key = storedDuplicateKey(transaction);
    const count = (running.get(key) ?? 0) + 1;
    running.set(key, count);
    if (count > (storedCounts.get(key) ?? 0)) kept.push(transaction);
    else skipped += 1;
  }
  return { transactions: kept, skipped };
}

// ---------------------------------------------------------------------------------------
// Previews

interface TransactionInput {
  periodId: string;
  rowNumber: number;
  index: number;
  date: string;
  amount: number;
  bookingText: string;
  rawText: string;
  statementFileName?: string;
  statementPage?: number;
  partner?: string;
  iban?: string;
  reference?: string;
}

function optionalText(value: unknown): string | undefined {
  const text = typeof value === "string" ? value.trim() : "";
  return text === "" ? undefined : text;
}

function buildTransaction(input: TransactionInput): BankTransaction {
  const amount = roundToCents(input.amount);
  const incoming = amount >= 0;
  const partner = optionalText(input.partner);
  const transaction: BankTransaction = {
    id: `bank-statement-${input.periodId}-${input.rowNumber}-${input.index + 1}-${magnitudeText(amount)}`,
    periodId: input.periodId,
    date: input.date,
    bookingText: input.bookingText,
    amount,
    direction: incoming ? "incoming" : "outgoing",
    category: categorizeTransaction({ bookingText: input.bookingText, partner, amount }),
    status: incoming ? "new" : "receipt_missing",
    importSource: "statement_pdf",
    importedBookingText: input.bookingText,
    importedDate: input.date,
    importedAmount: amount,
    statementRawText: input.rawText,
    reviewNote: incoming ? incomingReviewNote : outgoingReviewNote,
  };
  if (input.statementFileName !== undefined) transaction.statementFileName = input.statementFileName;
  if (input.statementPage !== undefined) transaction.statementPage = input.statementPage;
  if (partner) transaction.partner = partner;
  const iban = optionalText(input.iban);
  if (iban) transaction.iban = iban;
  const reference = optionalText(input.reference);
  if (reference) transaction.reference = reference;
  return transaction;
}

function markDuplicate(row: StatementPreviewRow, finder: DuplicateFinder | undefined): void {
  if (!finder || !row.transaction) return;
  const duplicate = finder.find(row.transaction);
  if (!duplicate) return;
  row.duplicateOf = duplicate.id;
  row.errors.push(`Mögliches Duplikat zu ${duplicate.id}. Bitte vor dem Import prüfen.`);
}

function duplicateFinderFor(options: StatementParseOptions): DuplicateFinder | undefined {
  const stored = options.existingTransactions ?? [];
  if (options.checkDuplicates === false || stored.length === 0) return undefined;
  return new DuplicateFinder(stored);
}

function summarise(rows: StatementPreviewRow[]): StatementPreview {
  const live = rows.filter((row) => !row.duplicateOf);
  return {
    rows,
    incomingRows: live.filter((row) => row.transaction?.direction === "incoming"),
    outgoingRows: live.filter((row) => row.transaction?.direction === "outgoing"),
    ignoredRows: rows.filter((row) => row.transaction?.status === "ignored"),
    invalidRows: live.filter((row) => row.errors.length > 0),
    duplicateRows: rows.filter((row) => row.duplicateOf !== undefined),
    unreadRows: live.filter((row) => row.unread === true && row.errors.length > 0),
    leftOutRows: rows.filter((row) => row.leftOut !== undefined),
    errors: rows.flatMap((row) => row.errors.map((error) => `Zeile ${row.rowNumber}: ${error}`)),
  };
}

function invalidDateError(dateText: string): string {
  if (/^\d{2}\.\d{2}\.$/.test(dateText.trim())) {
    return `Datum ohne Jahr: "${dateText}". Der Monat des Imports ist nicht bekannt.`;
  }
  return `Datum ungültig: "${dateText}". Kein gültiges Kalenderdatum.`;
}

/** True when a row holds a date and an amount: it is a booking or must be named. */
function holdsDateAndAmount(raw: string): boolean {
  const line = normaliseStatementLine(raw);
  return datePattern.test(line) && amountTokens(line).length > 0;
}

export function parseStatementText(text: string, options: StatementParseOptions): StatementPreview {
  const finder = duplicateFinderFor(options);
  const month = monthOfOptions(options);
  const sources = splitStatementRows(String(text ?? ""), month);
  const balanceAmounts = runningBalanceAmounts(sources);
  const rows = sources.map((source, index): StatementPreviewRow => {
    const row: StatementPreviewRow = {
      previewKey: `text-${source.rowNumber}-${index}`,
      rowNumber: source.rowNumber,
      raw: source.raw,
      errors: [],
    };
    if (source.balance) return { ...row, leftOut: "balance" };
    const read = parseStatementLine(source.raw, month, balanceAmounts !== undefined, source.amountAt);
    const balanceAmount = balanceAmounts?.get(index);
    const parsed = read.ok && balanceAmount !== undefined ? { ...read, amount: balanceAmount } : read;
    if (startsBooking(source.raw) || holdsDateAndAmount(source.raw)) row.unread = true;
    if (!parsed.ok) {
      row.errors.push(parsed.invalidDate !== undefined ? invalidDateError(parsed.invalidDate) : noBookingError);
      return row;
    }
    // A purpose of a number only ("RE-2026-016") is a booking text too; only a row without
    // letters or digits besides its date and amount carries no booking.
    const bookingText = buildBookingText({
      bookingText: parsed.text,
      rawText: source.raw,
      date: parsed.date,
      amount: parsed.amount,
      rawFromMatchedLine: false,
    });
    if (!/[\p{L}\p{N}]/u.test(bookingText)) {
      row.errors.push(incompleteBookingTextError);
      return row;
    }
    if (cents(parsed.amount) === 0) return { ...row, leftOut: "zero" };
    row.transaction = buildTransaction({
      periodId: options.periodId,
      rowNumber: source.rowNumber,
      index,
      date: parsed.date,
      amount: parsed.amount,
      bookingText,
      rawText: source.raw,
      statementFileName: options.statementFileName,
    });
    markDuplicate(row, finder);
    return row;
  });
  return summarise(rows);
}

interface SourceLine {
  raw: string;
  date: string;
  amount: number;
}

function matchSourceLine(
  row: StatementExtractionRow,
  amount: number,
  sourceLines: readonly SourceLine[],
): SourceLine | undefined {
  const date = String(row.date ?? "").trim();
  const candidates = sourceLines.filter((line) => sameCents(line.amount, amount));
  const sameDate = candidates.filter((line) => line.date === date);
  const preferred = sameDate.length > 0 ? sameDate : candidates;
  const partner = cleanStatementBookingText(row.partner ?? "").toLowerCase();
  const reference = cleanStatementBookingText(row.reference ?? "").toLowerCase();
  const lookupTokens = new Set<string>();
  for (const part of [row.reference, row.bookingText, row.partner]) {
    for (const match of cleanStatementBookingText(part ?? "").matchAll(/[\p{L}\p{N}][\p{L}\p{N}-]{5,}/gu)) {
      lookupTokens.add(match[0].toLowerCase());
    }
  }
  const dateText = germanDateOf(date);
  const needles = [partner, reference, dateText, ...lookupTokens].filter((needle) => needle !== "");
  const match = preferred.find((line) => {
    const haystack = cleanStatementBookingText(line.raw).toLowerCase();
    return needles.some((needle) => haystack.includes(needle));
  });
  return match ?? sameDate[0];
}

/** A provider date as ISO text: ISO or day.month.year; undefined when it is no real date. */
function readProviderDate(text: string, month: StatementMonth | undefined): string | undefined {
  return readStatementDate(text, month);
}

function relevantWarnings(
  warnings: readonly unknown[] | undefined,
  missing: { date: boolean; text: boolean; amount: boolean },
): string[] {
  if (!Array.isArray(warnings)) return [];
  const any = missing.date || missing.text || missing.amount;
  return warnings.filter((warning): warning is string => {
    if (typeof warning !== "string") return false;
    const lower = warning.toLowerCase();
    if (missing.date && lower.includes("datum")) return true;
    if (missing.text && ["buchungstext", "text", "zahlungspartner"].some((entry) => lower.includes(entry))) return true;
    if (missing.amount && lower.includes("betrag")) return true;
    return (
      any &&
      ["pflichtfeld", "fehlt", "nicht lesbar", "konnte nicht", "keine buchung"].some((entry) => lower.includes(entry))
    );
  });
}

export function previewFromExtractedRows(
  extractedRows: readonly StatementExtractionRow[],
  options: ExtractedRowsOptions,
): StatementPreview {
  const finder = duplicateFinderFor(options);
  const month = monthOfOptions(options);
  const sourceLines: SourceLine[] = [];
  if (options.sourceText) {
    const sources = splitStatementRows(options.sourceText, month);
    const balanceAmounts = runningBalanceAmounts(sources);
    sources.forEach((source, index) => {
      if (source.balance) return;
      const parsed = parseStatementLine(source.raw, month, balanceAmounts !== undefined, source.amountAt);
      const amount = balanceAmounts?.get(index);
      if (parsed.ok) sourceLines.push({ raw: source.raw, date: parsed.date, amount: amount ?? parsed.amount });
    });
  }

  const rows = (Array.isArray(extractedRows) ? extractedRows : []).map((input, index): StatementPreviewRow => {
    const row = input && typeof input === "object" ? input : ({} as StatementExtractionRow);
    const rowNumber = typeof row.rowNumber === "number" && Number.isFinite(row.rowNumber) ? row.rowNumber : index + 1;
    const amount = typeof row.amount === "number" && Number.isFinite(row.amount) ? row.amount : undefined;
    const matched =
      amount !== undefined && sourceLines.length > 0 ? matchSourceLine(row, amount, sourceLines) : undefined;
    const dateText = matched ? matched.date : String(row.date ?? "").trim();
    const date = dateText ? readProviderDate(dateText, month) : undefined;
    const rawText = matched ? matched.raw : String(row.raw ?? "");
    const reference = chooseReference(row.reference, row.bookingText, rawText, date ?? dateText, amount);
    const bookingText = buildBookingText({
      bookingText: row.bookingText,
      partner: row.partner,
      bookingType: row.bookingType,
      reference,
      rawText,
      date: date ?? dateText,
      amount,
      rawFromMatchedLine: matched !== undefined,
    });

    const errors: string[] = [];
    if (!dateText) errors.push("Datum fehlt.");
    else if (!date) errors.push(invalidDateError(dateText));
    if (!bookingText) errors.push("Buchungstext fehlt.");
    if (amount === undefined) errors.push("Betrag fehlt oder ist ungültig.");
    const missing = { date: !dateText, text: !bookingText, amount: amount === undefined };
    errors.push(...relevantWarnings(row.warnings, missing));

    const previewKey = `structured-${rowNumber}-${index}`;
    if (errors.length > 0 || date === undefined || amount === undefined) {
      return { previewKey, rowNumber, raw: rawText, errors, unread: true };
    }
    if (cents(amount) === 0) return { previewKey, rowNumber, raw: rawText, errors, leftOut: "zero" };
    const raw =
      rawText ||
      [date, cleanStatementBookingText(row.bookingType ?? ""), bookingText, roundToCents(amount).toFixed(2)]
        .filter((part) => part !== "")
        .join(" ");
    const result: StatementPreviewRow = {
      previewKey,
      rowNumber,
      raw,
      errors,
      transaction: buildTransaction({
        periodId: options.periodId,
        rowNumber,
        index,
        date,
        amount,
        bookingText,
        rawText: raw,
        statementFileName: options.statementFileName,
        statementPage: typeof row.statementPage === "number" ? row.statementPage : undefined,
        partner: row.partner,
        iban: row.iban,
        reference,
      }),
    };
    markDuplicate(result, finder);
    return result;
  });
  return summarise(rows);
}

/** A bank CSV read as statement rows: the CSV reader's bookings, built as imported statement bookings. */
export function previewFromBankCsv(result: BankCsvParseResult, options: StatementParseOptions): StatementPreview {
  const finder = duplicateFinderFor(options);
  const rows = result.rows.map((source, index): StatementPreviewRow => {
    const raw = Object.values(source.raw)
      .filter((cell) => cell !== "")
      .join(" | ");
    const row: StatementPreviewRow = {
      previewKey: `csv-${source.rowNumber}`,
      rowNumber: source.rowNumber,
      raw,
      errors: [],
    };
    if (source.leftOut) return { ...row, leftOut: source.leftOut };
    const read = source.transaction;
    if (!read || source.errors.length > 0) {
      row.errors.push(...source.errors);
      row.unread = source.noBooking !== true;
      return row;
    }
    row.transaction = buildTransaction({
      periodId: options.periodId,
      rowNumber: source.rowNumber,
      index,
      date: read.date,
      amount: read.amount,
      bookingText: read.bookingText,
      rawText: raw,
      statementFileName: options.statementFileName,
      partner: read.partner,
      iban: read.iban,
      reference: read.reference,
    });
    markDuplicate(row, finder);
    return row;
  });
  return summarise(rows);
}

export function importableStatementTransactions(preview: StatementPreview): BankTransaction[] {
  return preview.rows
    .filter(
      (row) =>
        row.transaction !== undefined &&
        row.errors.length === 0 &&
        row.duplicateOf === undefined &&
        row.leftOut === undefined,
    )
    .map((row) => row.transaction as BankTransaction);
}
