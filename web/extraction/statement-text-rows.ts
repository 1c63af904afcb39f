import { amountInCents } from "../accounting/money";
import { readAmountCell, signWordsPattern, statementAmountTokens as amountTokens } from "./statement-amounts";
import {
  bookingStartPattern,
  collapse,
  datePattern,
  dateSource,
  fold,
  normaliseStatementLine,
  readStatementDate,
  sameCents,
  sectionHeading,
  timePattern,
  twoDigitYearStartPattern,
  word,
} from "./statement-line-text";
import type { StatementMonth } from "./statement-month";

// Statement text cut into booking rows: one line read as date, amount and text, balance and
// noise lines told apart, continuation lines joined, a running balance column found.

export type ParsedStatementLine =
  { ok: true; date: string; amount: number; text: string; currency?: string } | { ok: false; invalidDate?: string };

// Currencies a statement line names beside a figure ("250,00 CHF", "USD 20,00"): a booking in
// that currency, never taken as euros. A code right behind another figure is that one's: in
// "20,00 USD 18,45-" the booking is 18,45 euros.
const foreignCurrencies = "USD|CHF|GBP|PLN|CZK|HUF|SEK|NOK|DKK|JPY|CNY|TRY|RON|BGN|AUD|CAD";

const currencyAfter = new RegExp(`^\\s*(${foreignCurrencies})(?![\\p{L}])`, "u");
const currencyBefore = new RegExp(`(?<![\\p{L}]|\\d[.,]\\d{2}[+-]?\\s*)(${foreignCurrencies})\\s*$`, "u");
// How far beside the figure a code is looked for: the blanks of a laid-out line, not the whole line.
const besideReach = 200;

function currencyBeside(line: string, token: string): string | undefined {
  if (!token) return undefined;
  // Each place of the figure, the code right behind it first; no pattern is made from the text.
  for (let at = line.indexOf(token); at >= 0; at = line.indexOf(token, at + 1)) {
    const end = at + token.length;
    const after = currencyAfter.exec(line.slice(end, end + besideReach));
    if (after) return after[1];
  }
  for (let at = line.indexOf(token); at >= 0; at = line.indexOf(token, at + 1)) {
    const before = currencyBefore.exec(line.slice(Math.max(0, at - besideReach), at));
    if (before) return before[1];
  }
  return undefined;
}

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
  const chosen = tokens[tokens.length - (balanceColumn && tokens.length >= 2 ? 2 : 1)];
  const amount = chosen.value;
  const date = readStatementDate(dateMatch[0], month);
  if (!date) return { ok: false, invalidDate: dateMatch[0] };

  let text = line.slice(0, dateMatch.index) + " " + line.slice(dateMatch.index + dateMatch[0].length);
  for (const token of new Set(tokens.map((entry) => entry.text))) text = text.replace(token, " ");
  // Further dates go too, with the slash of a pair ("02.03./02.03.") and the time of an ISO stamp.
  text = text.replace(new RegExp(`(?<!\\d)/?${dateSource}(?:T\\d{1,2}:\\d{2}(?::\\d{2})?)?(?!\\d)[,/]?`, "g"), " ");
  text = collapse(text.replace(signWordsPattern, " "));
  if (!text) return { ok: false };
  const currency = currencyBeside(line, chosen.text);
  return currency ? { ok: true, date, amount, text, currency } : { ok: true, date, amount, text };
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

export interface RunningBalance {
  /** The amount of each row with a balance behind it, keyed by row index. */
  amounts: Map<number, number>;
  /** The balance printed behind each such row. */
  balances: Map<number, number>;
  /** The rows whose sign the change in balance gave. */
  fitted: Set<number>;
}

/**
 * The amounts of rows that carry a running balance behind each amount ("… 45,90 1.954,10"):
 * detected when, of the rows with two or more figures, the last figure changes from row to row by
 * the figure before it (an opening balance line counts as the row before the first booking) in
 * most of them. The amount is then the figure before the balance, its sign that of the change in
 * balance where that is known (an unsigned card payment lowers the balance), else its own.
 * Nothing when the rows have no such column.
 */
export function runningBalanceAmounts(rows: readonly StatementRow[]): RunningBalance | undefined {
  const amounts = new Map<number, number>();
  const balances = new Map<number, number>();
  const fitted = new Set<number>();
  let previous: number | undefined;
  let checked = 0;
  rows.forEach((row, index) => {
    const tokens = bookingAmountTokens(normaliseStatementLine(row.raw), row.amountAt);
    if (row.balance) {
      previous = tokens.length > 0 ? readAmountCell(tokens[tokens.length - 1].text) : undefined;
      return;
    }
    if (tokens.length < 2) {
      if (!row.pending) previous = undefined;
      return;
    }
    // A pending booking has not moved the balance yet.
    if (row.pending) {
      amounts.set(index, tokens[tokens.length - 2].value);
      return;
    }
    // The balance with its own sign only: the booking's debit or credit words say nothing about it.
    const balance = readAmountCell(tokens[tokens.length - 1].text);
    const amount = tokens[tokens.length - 2].value;
    let signed = amount;
    if (previous !== undefined && balance !== undefined) {
      checked += 1;
      const change = amountInCents(balance) - amountInCents(previous);
      if (Math.abs(change) === Math.abs(amountInCents(amount))) {
        fitted.add(index);
        signed = change / 100;
      }
    }
    amounts.set(index, signed);
    if (balance !== undefined) balances.set(index, balance);
    previous = balance;
  });
  return fitted.size > 0 && fitted.size * 2 >= checked ? { amounts, balances, fitted } : undefined;
}

export interface StatementRow {
  rowNumber: number;
  raw: string;
  /** A balance or period line with a figure: no booking, but named in the notice. */
  balance?: boolean;
  /** Start and end in `raw` of the row's first line with a figure, which holds the amount. */
  amountAt?: [number, number];
  /** A booking the bank has not booked yet: under a "Vorgemerkte Umsätze" heading, or marked "Umsatz vorgemerkt". */
  pending?: boolean;
  /**
   * The sign of the amount is not known from the layout: it stands "between" the Soll and the
   * Haben column, or its column was "lost" with the text's layout.
   */
  uncertainSign?: "between" | "lost";
  /** The figures of a block that a row without layout waits for but cannot be paired with. */
  unpairedFigures?: string;
}

// Online banking's printed turnover lists: a heading over the pending bookings and one over the
// booked ones (`sectionHeading`), or a status line below a booking; the word in a booking's own
// line marks it too.
const pendingStatusPattern = /^umsatz vorgemerkt$/;
const bookedStatusPattern = /^umsatz gebucht$/;
const pendingWordPattern = new RegExp(word("vorgemerkt|vormerkung"), "u");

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
const weakBalanceWords = "saldo|summe|zwischensumme|gesamtsumme|umsatzsumme|zeitraum";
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
  // Also a page header that starts with the statement's date ("01.04.2026 Kontoauszug 3/2026 Seite 2 von 2").
  if (
    pageNumberPattern.test(folded) &&
    (!bookingStartPattern.test(folded) || /kontoauszug|auszug nr/.test(folded)) &&
    amountTokens(line).length === 0
  )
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

export function startsBooking(line: string): boolean {
  return bookingStartPattern.test(line);
}

function continuesRow(current: StatementRow, line: string, month: StatementMonth | undefined): boolean {
  const currentRaw = current.raw;
  // A booking whose amount is still to come goes on with a line of the same date
  // ("24.03. 24.03. Kartenzahlung …" then "24.03. 08:12 68,30 S").
  if (!current.amountAt) {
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
  /** Where the Soll column's name starts. */
  debitStart: number;
  /** Where the Haben column's name starts: the Soll column ends there. */
  creditStart: number;
}

// The debit column's name with its currency, blanks, then the credit column's name: "Soll EUR   Haben EUR",
// "Belastung in EUR   Gutschrift in EUR", "Ausgang   Eingang", "zu Ihren Lasten   zu Ihren Gunsten".
const debitCreditHeaderPattern =
  /(?<![\p{L}\p{N}])(?<debit>(?:soll|belastung(?:en)?|ausgang|ausgänge|ausgaenge|abgang|abgänge|abgaenge|(?:zu\s+ihren\s+)?lasten|paid out|money out)(?:\s+(?:in\s+)?(?:eur|€))?)(?![\p{L}\p{N}])\s{2,}(?:.*?\s)?(?<credit>haben|gutschrift(?:en)?|eingang|eingänge|eingaenge|zugang|zugänge|zugaenge|(?:zu\s+ihren\s+)?gunsten|paid in|money in)(?![\p{L}\p{N}])/iu;

/**
 * The debit and credit columns of a header line laid out with blanks ("Vorgang   Soll EUR   Haben EUR"),
 * for statement text where an amount's column is its only sign. Nothing for any other line.
 */
function debitCreditColumns(line: string): DebitCreditColumns | undefined {
  const match = debitCreditHeaderPattern.exec(line);
  if (!match || amountTokens(line).length > 0 || startsBooking(line)) return undefined;
  const creditStart = match.index + match[0].length - (match.groups?.credit.length ?? 5);
  return { debitStart: match.index, creditStart };
}

/**
 * The marker of the column a figure at [start, end) stands in; "?" where it straddles both alike,
 * nothing where it ends before the Soll column (a balance written behind its words).
 */
export function columnOfFigure(start: number, end: number, columns: DebitCreditColumns): "S" | "H" | "?" | undefined {
  if (end <= columns.debitStart) return undefined;
  // Right-aligned figures end under or past their column's name: the Soll column reaches up to
  // the Haben column's name, the Haben column from there on.
  const debit = Math.max(0, Math.min(end, columns.creditStart) - start);
  const credit = Math.max(0, end - Math.max(start, columns.creditStart));
  if (credit === 0) return "S";
  if (debit === 0) return "H";
  if (Math.abs(debit - credit) < 2) return "?";
  return debit > credit ? "S" : "H";
}

/** A line's last amount with the marker of the column it stands in, when it has no sign or marker of its own. */
function withColumnMarker(line: string, columns: DebitCreditColumns): { line: string; uncertain?: boolean } {
  const tokens = amountTokens(line);
  if (tokens.length === 0) return { line };
  const token = tokens[tokens.length - 1].text;
  if (/[+-]|[SH]$|soll$|haben$/i.test(token.replace(/\s*(?:EUR|€)$/i, ""))) return { line };
  const at = line.lastIndexOf(token);
  if (at < 0) return { line };
  const end = at + token.length;
  const marker = columnOfFigure(at, end, columns);
  if (marker === undefined) return { line };
  if (marker === "?") return { line, uncertain: true };
  return { line: `${line.slice(0, end)} ${marker}${line.slice(end)}` };
}

/**
 * A wide gap between two figures of a laid-out line is a column boundary: kept as a blank and a
 * thin space, so that the line's blanks made one never join "Filiale 3" and "150,00" into the
 * thousands-grouped figure 3 150,00.
 */
function keepColumnGaps(line: string): string {
  return line.includes("  ") ? line.replace(/(\d)[ \t]{2,}(?=[+-]?\d)/g, "$1 \u2009") : line;
}

// Text copied from a statement without its layout (pdftotext without -layout, a PDF viewer's
// copy) puts a table's figures on lines of their own, after the lines they belong to.
const figureOnlyPattern = /^[+-]?\s*(?:\d{1,3}(?:\.\d{3})+|\d+),\d{2}\s*(?:[+-]|[SH]|EUR|€)?$/i;
const debitCreditNames =
  "soll|haben|belastung(?:en)?|gutschrift(?:en)?|ausgang|eingang|abgang|zugang|(?:zu\\s+ihren\\s+)?(?:lasten|gunsten)";
const columnNameLinePattern = new RegExp(
  `^(?:buchung(?:stag|sdatum)?|bu-tag|valuta|wert(?:stellung)?|vorgang|buchungstext|verwendungszweck|erläuterung|betrag|${debitCreditNames}|saldo)(?:\\s+(?:in\\s+)?(?:eur|€))?$`,
  "i",
);
const debitCreditNameLinePattern = new RegExp(`^(?:${debitCreditNames})(?:\\s+(?:in\\s+)?(?:eur|€))?$`, "i");

/**
 * The lines of layout-less statement text with each run of figure lines given, in order, to the
 * lines above it that wait for one (a booking's first line, a balance's words). A run that does
 * not match the waiting lines in number is left as it is: those rows stay unread. Where the text
 * named Soll and Haben columns, an unsigned figure's sign was its column and is lost: those lines
 * are `uncertain` (by index). Nothing for text that keeps its figures on their lines.
 */
function attachDetachedFigures(
  physical: readonly string[],
): { lines: string[]; uncertain: Set<number>; unpaired: Map<number, string> } | undefined {
  const trimmed = physical.map((line) => normaliseStatementLine(keepColumnGaps(line)));
  const waits = (line: string) =>
    (startsBooking(line) || isStatementBalanceLine(line)) &&
    !figureOnlyPattern.test(line) &&
    amountTokens(line).length === 0;
  let figures = 0;
  let waiting = 0;
  for (const line of trimmed) {
    if (figureOnlyPattern.test(line)) figures += 1;
    else if (waits(line)) waiting += 1;
  }
  if (figures < 2 || waiting < 2) return undefined;
  const byColumn = trimmed.some((line) => debitCreditNameLinePattern.test(line));
  const lines = [...physical];
  const uncertain = new Set<number>();
  const unpaired = new Map<number, string>();
  let open: number[] = [];
  let run: number[] = [];
  const pair = () => {
    if (run.length > 0 && run.length === open.length) {
      open.forEach((at, index) => {
        const figure = trimmed[run[index]];
        lines[at] = `${trimmed[at]} ${figure}`;
        lines[run[index]] = "";
        if (byColumn && !/[+-]|[SH]$/i.test(figure.replace(/\s*(?:EUR|€)$/i, ""))) uncertain.add(at);
      });
      open = [];
    } else if (run.length > 0 && open.length > 0) {
      // Which figure is whose cannot be told: the waiting lines are named with the block's figures.
      const figures = `${run
        .slice(0, 5)
        .map((at) => trimmed[at])
        .join(", ")}${run.length > 5 ? " …" : ""}`;
      for (const at of open) unpaired.set(at, figures);
      for (const at of run) lines[at] = "";
      open = [];
    }
    run = [];
  };
  trimmed.forEach((line, index) => {
    if (line === "") return;
    if (figureOnlyPattern.test(line)) {
      run.push(index);
      return;
    }
    pair();
    if (columnNameLinePattern.test(line)) lines[index] = "";
    else if (waits(line)) open.push(index);
    else if (startsBooking(line)) open = [];
  });
  pair();
  return { lines, uncertain, unpaired };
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
  const uncertainLines = new Map<number, "between" | "lost">();
  const unpairedLines = new Map<number, string>();
  let columns: DebitCreditColumns | undefined;
  const physicalLines = text.split(/\r\n|\r|\n/);
  const detached = attachDetachedFigures(physicalLines);
  for (const [index, physical] of (detached?.lines ?? physicalLines).entries()) {
    const rawLine = physical.replace(/\t/g, "    ");
    columns = debitCreditColumns(rawLine) ?? columns;
    const marked = columns ? withColumnMarker(rawLine, columns) : { line: rawLine };
    const line = normaliseStatementLine(keepColumnGaps(marked.line));
    if (!line) continue;
    lineNumber += 1;
    if (marked.uncertain) uncertainLines.set(lineNumber, "between");
    else if (detached?.uncertain.has(index)) uncertainLines.set(lineNumber, "lost");
    const unpaired = detached?.unpaired.get(index);
    if (unpaired) unpairedLines.set(lineNumber, unpaired);
    // A balance printed behind a booking on the same line ("… 68,30 S neuer Kontostand vom …")
    // is a line of its own.
    const at = strongBalanceInLinePattern.exec(line)?.index ?? 0;
    const head = line.slice(0, at);
    if (head && !isStatementBalanceLine(head) && amountTokens(head).length > 0) {
      lines.push([head.trim(), lineNumber], [line.slice(at), lineNumber]);
    } else lines.push([line, lineNumber]);
  }
  let pendingSection = false;
  // The booking before a page's closing carry-over, and the same once the next page's opening
  // carry-over has come, whose lines without a date continue it.
  let carried: StatementRow | undefined;
  let resumed: StatementRow | undefined;
  for (const [line, lineNumber] of lines) {
    const folded = fold(line).replace(/[\s:]+$/, "");
    const heading = sectionHeading(line);
    if (heading) {
      if (current) rows.push(current);
      current = undefined;
      carried = resumed = undefined;
      pendingSection = heading === "pending";
      continue;
    }
    if (pendingStatusPattern.test(folded) || bookedStatusPattern.test(folded)) {
      if (current && pendingStatusPattern.test(folded)) current.pending = true;
      continue;
    }
    if (isStatementBalanceLine(line)) {
      if (amountTokens(line).length > 0) {
        if (current) rows.push(current);
        // At a page break the carry-over at the foot of one page and the one at the head of the
        // next: the booking before the first goes on in the lines after the second.
        const carryOver = !bookingStartPattern.test(folded) && carriedOverPattern.test(folded);
        resumed = carryOver && !current && carried ? carried : undefined;
        carried = carryOver && current ? current : undefined;
        current = undefined;
        rows.push({ rowNumber: lineNumber, raw: line, balance: true });
      }
      continue;
    }
    if (isStatementNoiseLine(line)) continue;
    const booking = startsBooking(line);
    let into: StatementRow;
    if (current && booking && continuesRow(current, line, month)) {
      appendLine((into = current), line);
    } else if (booking) {
      if (current) rows.push(current);
      carried = resumed = undefined;
      into = current = newRow(lineNumber, line);
      if (pendingSection || pendingWordPattern.test(folded)) current.pending = true;
    } else if (current) {
      appendLine((into = current), line);
    } else if (resumed) {
      appendLine((into = resumed), line);
    } else {
      rows.push((into = { rowNumber: lineNumber, raw: line }));
    }
    const uncertain = uncertainLines.get(lineNumber);
    if (uncertain) into.uncertainSign = uncertain;
    const unpaired = unpairedLines.get(lineNumber);
    if (unpaired) into.unpairedFigures = unpaired;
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
