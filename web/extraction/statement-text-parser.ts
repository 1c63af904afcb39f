import { categorizeTransaction } from "../accounting/categories";
import { amountInCents, roundToCents } from "../accounting/money";
import type { BankTransaction } from "../accounting/records";
import type { BankCsvParseResult } from "./bank-csv";
import { withoutTimeOfDay } from "./bank-csv-cells";
import { directionFromWords, readAmountCell, statementAmountTokens as amountTokens } from "./statement-amounts";
import { balanceRole } from "./statement-reconciliation";
import { buildBookingText, chooseReference, cleanStatementBookingText } from "./statement-booking-text";
import { DuplicateFinder } from "./statement-duplicates";
import {
  datePattern,
  germanDateOf,
  magnitudeText,
  normaliseStatementLine,
  readStatementDate,
  sameCents,
} from "./statement-line-text";
import { type StatementMonth, monthOfPeriodId } from "./statement-month";
import type { StatementExtractionRow, StatementPreview, StatementPreviewRow } from "./statement-rows";
import {
  parseStatementLine,
  runningBalanceAmounts,
  splitStatementRows,
  startsBooking,
  type StatementRow,
} from "./statement-text-rows";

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
export const uncertainSignError =
  "Soll oder Haben nicht eindeutig: Der Betrag steht zwischen beiden Spalten. Bitte die Buchung von Hand erfassen.";
export const lostColumnSignError =
  "Soll oder Haben nicht erkennbar: Der Text wurde ohne Spalten-Layout kopiert, und die Salden des Kontoauszugs entscheiden das Vorzeichen nicht. Bitte den Kontoauszug als PDF importieren oder die Buchung von Hand erfassen.";
export const incompleteBookingTextError = "Buchungstext wurde nicht vollständig aus dem Kontoauszug erkannt.";
const incomingReviewNote =
  "Eingang erkannt. Bitte als Umsatz übernehmen oder bewusst ignorieren, damit Monatsumsatz nicht doppelt gezählt wird.";
const outgoingReviewNote = "Ausgang erkannt. Beleg und Steuersatz müssen geklärt werden.";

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
  const resolved = signsByBalances(sources, month, balanceAmounts?.fitted);
  const rows = sources.map((source, index): StatementPreviewRow => {
    const row: StatementPreviewRow = {
      previewKey: `text-${source.rowNumber}-${index}`,
      rowNumber: source.rowNumber,
      raw: source.raw,
      errors: [],
    };
    if (source.balance) {
      const role = balanceRole(source.raw);
      const tokens = amountTokens(normaliseStatementLine(source.raw));
      const figure = tokens.length > 0 ? readAmountCell(tokens[tokens.length - 1].text) : undefined;
      return role && figure !== undefined
        ? { ...row, leftOut: "balance", balance: { role, amount: figure } }
        : { ...row, leftOut: "balance" };
    }
    const read = parseStatementLine(source.raw, month, balanceAmounts !== undefined, source.amountAt);
    const balanceAmount = balanceAmounts?.amounts.get(index) ?? resolved.get(index);
    const parsed = read.ok && balanceAmount !== undefined ? { ...read, amount: balanceAmount } : read;
    if (startsBooking(source.raw) || holdsDateAndAmount(source.raw)) row.unread = true;
    if (source.unpairedFigures !== undefined) {
      row.unread = true;
      row.errors.push(
        `Betrag nicht zuzuordnen: Der Text wurde ohne Spalten-Layout kopiert, und die Beträge dieses Abschnitts (${source.unpairedFigures}) passen nicht Zeile für Zeile. Bitte den Kontoauszug als PDF importieren.`,
      );
      return row;
    }
    if (!parsed.ok) {
      row.errors.push(parsed.invalidDate !== undefined ? invalidDateError(parsed.invalidDate) : noBookingError);
      return row;
    }
    const balanceAfter = balanceAmounts?.balances.get(index);
    if (balanceAfter !== undefined) row.balanceAfter = balanceAfter;
    // A figure between the Soll and the Haben column is booked only where the balance gives its sign.
    // Without its column, a debit or credit word ("Lastschrift", "Gutschrift") still gives the sign.
    const byWords = source.uncertainSign === "lost" && directionFromWords(source.raw) !== undefined;
    if (source.uncertainSign && !balanceAmounts?.fitted.has(index) && !resolved.has(index) && !byWords) {
      row.unread = true;
      row.errors.push(source.uncertainSign === "lost" ? lostColumnSignError : uncertainSignError);
      return row;
    }
    if (source.pending) return { ...row, leftOut: "pending" };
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
    if (parsed.currency) return { ...row, leftOut: "currency", currency: parsed.currency };
    if (amountInCents(parsed.amount) === 0) return { ...row, leftOut: "zero" };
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
  // A card statement with charges positive: every booking is read with the other sign.
  if (writesChargesPositive(String(text ?? ""), rows)) {
    for (const row of rows) {
      const transaction = row.transaction;
      if (!transaction) continue;
      row.transaction = buildTransaction({
        periodId: options.periodId,
        rowNumber: row.rowNumber,
        index: Number(row.previewKey.slice(row.previewKey.lastIndexOf("-") + 1)),
        date: transaction.date,
        amount: -transaction.amount,
        bookingText: transaction.bookingText,
        rawText: row.raw,
        statementFileName: options.statementFileName,
      });
      row.errors = [];
      delete row.duplicateOf;
      markDuplicate(row, finder);
    }
  }
  return summarise(rows);
}

/**
 * Signs of amounts whose column is not known, decided by the balances around them: between an
 * opening and a closing balance, the one choice of signs that makes the bookings lead from the
 * one to the other. Amounts with a debit or credit word keep its sign where a choice fits so.
 * Nothing is decided where no choice or several fit. Keyed by row index.
 */
function signsByBalances(
  sources: readonly StatementRow[],
  month: StatementMonth | undefined,
  fitted: ReadonlySet<number> | undefined,
): Map<number, number> {
  const decided = new Map<number, number>();
  let opening: number | undefined;
  let known = 0;
  let unknown: Array<{ index: number; cents: number; hint?: number }> = [];
  const close = (closing: number) => {
    if (opening !== undefined && unknown.length > 0 && unknown.length <= 16) {
      const signs = onlyFit(closing - opening - known, unknown) ?? onlyFit(closing - opening - known, unknown, false);
      signs?.forEach((sign, at) => decided.set(unknown[at].index, (sign * unknown[at].cents) / 100));
    }
  };
  sources.forEach((source, index) => {
    if (source.balance) {
      const role = balanceRole(source.raw);
      const tokens = amountTokens(normaliseStatementLine(source.raw));
      const figure = tokens.length > 0 ? readAmountCell(tokens[tokens.length - 1].text) : undefined;
      if (!role || figure === undefined) return;
      if (role !== "opening") close(amountInCents(figure));
      [opening, known, unknown] = [amountInCents(figure), 0, []];
      return;
    }
    if (source.pending) return;
    const parsed = parseStatementLine(source.raw, month, false, source.amountAt);
    if (!parsed.ok || parsed.currency) return;
    const cents = amountInCents(parsed.amount);
    if (!source.uncertainSign || fitted?.has(index)) known += cents;
    else {
      const words = directionFromWords(source.raw);
      unknown.push({ index, cents: Math.abs(cents), ...(words ? { hint: words === "debit" ? -1 : 1 } : {}) });
    }
  });
  return decided;
}

/** The one choice of signs whose sum is the target, hints kept where `withHints`; nothing without one. */
function onlyFit(
  target: number,
  amounts: ReadonlyArray<{ cents: number; hint?: number }>,
  withHints = true,
): number[] | undefined {
  let found: number[] | undefined;
  for (let choice = 0; choice < 1 << amounts.length; choice += 1) {
    const signs = amounts.map((_, at) => ((choice >> at) & 1 ? -1 : 1));
    if (withHints && amounts.some((amount, at) => amount.hint !== undefined && amount.hint !== signs[at])) continue;
    if (signs.reduce((sum, sign, at) => sum + sign * amounts[at].cents, 0) !== target) continue;
    if (found) return undefined;
    found = signs;
  }
  return found;
}

// A card statement names itself in its first lines; its payments and refunds are money onto the card.
const cardStatementPattern =
  /kreditkarte|kartenabrechnung|karteninhaber|kartennummer|american express|card ?member|card statement/i;
const cardCreditPattern = /zahlung erhalten|besten dank|payment received|thank you|gutschrift|erstattung|refund/i;

/**
 * True for a card statement that prints charges as positive figures: its payments and refunds
 * are its only negative amounts, and it has both.
 */
function writesChargesPositive(text: string, rows: readonly StatementPreviewRow[]): boolean {
  if (!cardStatementPattern.test(text.slice(0, 2000))) return false;
  let credits = 0;
  let charges = 0;
  for (const row of rows) {
    const transaction = row.transaction;
    if (!transaction || transaction.amount === 0) continue;
    const credit = cardCreditPattern.test(row.raw);
    if (credit === transaction.amount > 0) return false;
    if (credit) credits += 1;
    else charges += 1;
  }
  return credits > 0 && charges > 0;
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

/**
 * A provider date as ISO text: ISO or day.month.year, a time of day behind it ("2026-03-31T00:00:00Z")
 * dropped; undefined when it is no real date.
 */
function readProviderDate(text: string, month: StatementMonth | undefined): string | undefined {
  return readStatementDate(withoutTimeOfDay(text), month);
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
      const amount = balanceAmounts?.amounts.get(index);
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
    if (amountInCents(amount) === 0) return { previewKey, rowNumber, raw: rawText, errors, leftOut: "zero" };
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
    if (source.balanceAfter !== undefined) row.balanceAfter = source.balanceAfter;
    if (source.signUnknown) row.signUnknown = true;
    if (source.fee !== undefined) row.fee = source.fee;
    if (source.balance) row.balance = source.balance;
    if (source.sums) row.sums = source.sums;
    if (source.leftOut)
      return source.currency
        ? { ...row, leftOut: source.leftOut, currency: source.currency }
        : { ...row, leftOut: source.leftOut };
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
  const preview = summarise(rows);
  if (result.unusedColumns.length > 0) preview.unusedColumns = [...result.unusedColumns];
  return preview;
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
