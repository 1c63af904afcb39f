import { dispatchWindowEvent, paymentMatchDataChangedEvent } from "../accounting/window-events";
import { formatEuro } from "../accounting/money";
import { normalizeSearchText } from "../accounting/search";
import type { BankTransaction } from "../accounting/records";
import { returnedPaymentIds } from "../accounting/returned-payments";
import { statementLineAmount } from "../extraction/statement-amounts";
import {
  accountStatement,
  incomingStatementBookings,
  readStatementText,
  type StatementFileKind,
} from "../extraction/statement-reading";
import { previewFromExtractedRows, type StatementParseOptions } from "../extraction/statement-text-parser";
import type { StatementExtractionRow, StatementPreview } from "../extraction/statement-rows";
import { setAsideUnreadable, type KeyValueStorage } from "../store/data-store";
import { assertPageHoldsKey } from "../store/page-account";
import { invoiceOpenAmount, noReceivedPayments, type ReceivedPayments } from "./open-amounts";
import type { CreditNote, Customer, Invoice } from "./records";
import { invoicingDataKey } from "./store";
import { effectiveStatusesAt } from "./totals";

// Suggestions of which incoming payment of a bank statement settles which open invoice.
// Suggestions never change an invoice by themselves; the payments view applies them.

export type PaymentMatchConfidence = "high" | "medium";

export type PaymentMatchReason = "Rechnungsnummer + Betrag" | "Kunde + Betrag" | "Eindeutiger Betrag";

export interface PaymentMatch {
  id: string;
  /** The booking's row in the statement: its line (text) or line number (CSV). */
  statementPosition: number;
  /** What the view shows of the booking: date, partner and purpose joined, never the file's raw line. */
  line: string;
  /** The booking's date (ISO), partner and purpose as read. */
  date?: string;
  partner?: string;
  purpose?: string;
  /** The invoice as it was when matched. */
  invoice: Invoice;
  customer?: Customer;
  amount: number;
  confidence: PaymentMatchConfidence;
  reason: PaymentMatchReason;
}

/** One incoming amount of a statement: its line, its 0-based index and its amount (above 0). */
export interface StatementEntry {
  line: string;
  index: number;
  amount: number;
  date?: string;
  partner?: string;
  purpose?: string;
}

/**
 * The invoices a payment can settle: sent or overdue, and issued ("finalized") ones, which are
 * due as soon as they are issued, whether or not "Versendet" was clicked; an invoice its issued
 * credit notes cover in full is not among them.
 */
export function payableInvoices<T extends Invoice>(
  invoices: readonly T[],
  creditNotes: readonly CreditNote[],
  now: Date = new Date(),
  received: ReceivedPayments = noReceivedPayments,
): T[] {
  const statusOf = effectiveStatusesAt(now);
  return invoices.filter((invoice) => {
    const status = statusOf(invoice);
    const payable = status === "sent" || status === "overdue" || status === "finalized";
    return payable && invoiceOpenAmount(invoice, creditNotes, received) > 0;
  });
}

function cents(amount: number): number {
  return Math.round(amount * 100);
}

function withoutBlanks(text: string): string {
  return text.replace(/\s+/g, "");
}

const invoiceWords = new Set(["rechnung", "rechnungsnummer", "invoice", "rg", "re"]);

/** A line that names an invoice ("Rechnung 2026-9999") must not be matched by its amount alone. */
function looksLikeInvoiceReference(normalizedLine: string): boolean {
  const hasWord = normalizedLine.split(" ").some((word) => invoiceWords.has(word));
  return hasWord && /\d{3,}/.test(withoutBlanks(normalizedLine));
}

// Dates and amounts are masked before numbers are looked for: "10.01.2026" holds no "001".
const maskedFigures = /\d{1,2}\.\d{1,2}\.\d{2,4}|\d{4}-\d{2}-\d{2}|\d{1,3}(?:\.\d{3})*,\d{2}/g;

function standsAlone(needle: string, text: string): boolean {
  const pattern = new RegExp(
    `(?<![\\p{L}\\p{N}])${needle.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}(?![\\p{L}\\p{N}])`,
    "iu",
  );
  return pattern.test(text);
}

/** The invoice number, or its trailing digits, as a token of its own in the line. */
function invoiceNumberFound(invoice: Invoice, line: string): boolean {
  const number = String(invoice.invoiceNumber ?? "").trim();
  if (!number) return false;
  const masked = line.replace(maskedFigures, " ");
  if (standsAlone(number, masked) || standsAlone(number.replace(/[^\p{L}\p{N}]+/gu, ""), masked)) return true;
  const trailing = /(\d{3,})$/.exec(number);
  return trailing !== null && standsAlone(trailing[1], masked);
}

function customerFound(customer: Customer | undefined, normalizedLine: string): boolean {
  if (!customer) return false;
  const name = normalizeSearchText(String(customer.companyName ?? ""));
  return name !== "" && normalizedLine.includes(name.slice(0, 12));
}

function countBy<T>(values: readonly T[], key: (value: T) => number): Map<number, number> {
  const counts = new Map<number, number>();
  for (const value of values) counts.set(key(value), (counts.get(key(value)) ?? 0) + 1);
  return counts;
}

/**
 * Suggestions for the open invoices among the entries, each compared with what is still owed
 * after the invoice's issued credit notes; the first one per invoice is kept.
 */
export function matchStatementEntries(
  entries: readonly StatementEntry[],
  invoices: readonly Invoice[],
  customers: readonly Customer[],
  now: Date = new Date(),
  creditNotes: readonly CreditNote[] = [],
  received: ReceivedPayments = noReceivedPayments,
): PaymentMatch[] {
  const candidates = payableInvoices(invoices, creditNotes, now, received).map((invoice) => ({
    invoice,
    gross: invoiceOpenAmount(invoice, creditNotes, received),
    customer: customers.find((customer) => customer.id === invoice.customerId),
  }));
  const candidatesPerGross = countBy(candidates, (candidate) => cents(candidate.gross));
  const entriesPerAmount = countBy(entries, (entry) => cents(entry.amount));
  const matches: PaymentMatch[] = [];
  const matchedInvoices = new Set<string>();
  for (const entry of entries) {
    const line = normalizeSearchText(entry.line);
    const referenceLine = looksLikeInvoiceReference(line);
    for (const { invoice, gross, customer } of candidates) {
      // Compared in cents: floating-point euros would let 12.51 and 12.50 differ by more than 0.01.
      if (Math.abs(cents(gross) - cents(entry.amount)) > 1) continue;
      const byNumber = invoiceNumberFound(invoice, entry.line);
      const byCustomer = customerFound(customer, line);
      const byAmount =
        !referenceLine && candidatesPerGross.get(cents(gross)) === 1 && entriesPerAmount.get(cents(entry.amount)) === 1;
      if (!byNumber && !byCustomer && !byAmount) continue;
      if (matchedInvoices.has(invoice.id)) continue;
      matchedInvoices.add(invoice.id);
      const match: PaymentMatch = {
        id: `payment-match-${invoice.id}-${entry.index}`,
        statementPosition: entry.index + 1,
        line: entry.line,
        invoice,
        amount: entry.amount,
        ...(entry.date ? { date: entry.date } : {}),
        ...(entry.partner ? { partner: entry.partner } : {}),
        ...(entry.purpose ? { purpose: entry.purpose } : {}),
        confidence: byNumber ? "high" : "medium",
        reason: byNumber ? "Rechnungsnummer + Betrag" : byCustomer ? "Kunde + Betrag" : "Eindeutiger Betrag",
      };
      if (customer) match.customer = customer;
      matches.push(match);
    }
  }
  return matches;
}

export { statementLineAmount };

function germanDate(date: string): string {
  return date.split("-").reverse().join(".");
}

/** The line of a booking as matched and shown: date, partner, purpose and reference. */
function bookingLine(transaction: BankTransaction): string {
  const text = transaction.bookingText.trim();
  const partner = (transaction.partner ?? "").trim();
  const reference = (transaction.reference ?? "").trim();
  const parts = [
    germanDate(transaction.date),
    text.includes(partner) ? "" : partner,
    text,
    text.includes(reference) ? "" : reference,
  ];
  return parts.filter((part) => part !== "").join(" · ");
}

/** The rows of incoming bookings a debit of the same statement returns (Rücklastschrift). */
function returnedRows(preview: StatementPreview): Set<number> {
  const bookings = preview.rows.flatMap((row, index) =>
    row.transaction && !row.leftOut && row.errors.length === 0 ? [{ ...row.transaction, id: String(index) }] : [],
  );
  return new Set([...returnedPaymentIds(bookings)].map(Number));
}

/**
 * Entries of a statement reading: its incoming bookings only, so a debit never pays an invoice,
 * and without those a debit of the statement returns, which paid nothing.
 */
export function statementEntriesFromPreview(preview: StatementPreview): StatementEntry[] {
  const returned = returnedRows(preview);
  const incoming = incomingStatementBookings(preview).filter(({ index }) => !returned.has(index));
  return incoming.map(({ transaction, index }) => {
    const row = preview.rows[index];
    const entry: StatementEntry = {
      line: bookingLine(transaction),
      index: row.rowNumber - 1,
      amount: transaction.amount,
    };
    entry.date = transaction.date;
    if (transaction.partner) entry.partner = transaction.partner;
    entry.purpose = transaction.bookingText;
    return entry;
  });
}

/** Reading options for a statement matched at a moment: its local day gives year-less dates their year. */
function readingOptions(now: Date): StatementParseOptions {
  const year = now.getFullYear();
  const month = now.getMonth() + 1;
  return {
    periodId: `${year}-${String(month).padStart(2, "0")}`,
    month: { year, month, readOnDay: now.getDate() },
    checkDuplicates: false,
  };
}

export interface StatementEntriesRead {
  entries: StatementEntry[];
  /** Rows of the file that hold a date and an amount: the incoming entries and all others. */
  rowsRead: number;
  /** The sentence a CSV is refused with when its columns cannot be recognised. */
  refusal?: string;
}

/** A statement file's text read as the bank statements view reads it; CSV when the file is one. */
export function statementEntriesFromFileText(
  text: string,
  file: StatementFileKind,
  now: Date = new Date(),
): StatementEntriesRead {
  const options = readingOptions(now);
  const reading = readStatementText(String(text ?? ""), file, options);
  if (reading.refusal) return { entries: [], rowsRead: 0, refusal: reading.refusal };
  // Counted as the bank statements view counts them, any month, nothing stored.
  const { rowsRead } = accountStatement(reading.preview, { periodId: options.periodId, stored: [] });
  return { entries: statementEntriesFromPreview(reading.preview), rowsRead };
}

/** Entries of a statement text (a text file or a PDF's text). */
export function statementEntriesFromText(text: string, now: Date = new Date()): StatementEntry[] {
  return statementEntriesFromFileText(text, { name: "kontoauszug.txt", type: "text/plain" }, now).entries;
}

/** Entries of provider rows, read like the bank statements view reads them; incoming only. */
export function statementEntriesFromRows(
  rows: readonly StatementExtractionRow[],
  now: Date = new Date(),
): StatementEntry[] {
  return statementEntriesFromPreview(previewFromExtractedRows(Array.isArray(rows) ? rows : [], readingOptions(now)));
}

export function matchPaymentsFromText(
  text: string,
  invoices: readonly Invoice[],
  customers: readonly Customer[],
  now: Date = new Date(),
  creditNotes: readonly CreditNote[] = [],
  received: ReceivedPayments = noReceivedPayments,
): PaymentMatch[] {
  return matchStatementEntries(statementEntriesFromText(text, now), invoices, customers, now, creditNotes, received);
}

export function matchPaymentsFromRows(
  rows: readonly StatementExtractionRow[],
  invoices: readonly Invoice[],
  customers: readonly Customer[],
  now: Date = new Date(),
  creditNotes: readonly CreditNote[] = [],
  received: ReceivedPayments = noReceivedPayments,
): PaymentMatch[] {
  return matchStatementEntries(statementEntriesFromRows(rows, now), invoices, customers, now, creditNotes, received);
}

function statementAmount(amount: number): string {
  return formatEuro(amount).replace(/\s*€$/, " EUR");
}

/** A sample statement that pays what is owed on the first eight given invoices, plus three lines that match nothing. */
export function buildTestStatement(
  invoices: readonly Invoice[],
  customers: readonly Customer[],
  creditNotes: readonly CreditNote[] = [],
  received: ReceivedPayments = noReceivedPayments,
): string {
  const lines = ["ZANTOR Test-Kontoauszug Zahlungseingänge", "Nur künstliche Daten. Keine echten Bankdaten.", ""];
  invoices.slice(0, 8).forEach((invoice, position) => {
    const name = customers.find((customer) => customer.id === invoice.customerId)?.companyName || "Kunde";
    const amount = statementAmount(invoiceOpenAmount(invoice, creditNotes, received));
    const date = `2026-05-${String(17 + position).padStart(2, "0")}`;
    const purpose = position % 2 === 0 ? `Rechnung ${invoice.invoiceNumber}` : `Zahlung Projekt ${position + 1}`;
    lines.push(`${date} GUTSCHRIFT ${name} ${purpose} +${amount}`);
  });
  lines.push(
    "2026-05-27 GUTSCHRIFT Privat Umbuchung +250,00 EUR",
    "2026-05-28 GUTSCHRIFT Unbekannter Kunde Rechnung 2026-9999 +478,98 EUR",
    "2026-05-29 GUTSCHRIFT Teilzahlung Musterrechnung +200,00 EUR",
  );
  return `${lines.join("\n")}\n`;
}

/** PDFs and images are read through the provider; everything else as text. */
export function isScannedStatementFile(file: { name?: string; type?: string }): boolean {
  const type = String(file.type ?? "").toLowerCase();
  if (type === "application/pdf" || type.startsWith("image/")) return true;
  return /\.(pdf|jpe?g|png|webp)$/i.test(String(file.name ?? ""));
}

// ---------------------------------------------------------------------------------------
// Stored suggestions

export function paymentMatchesKey(storage: KeyValueStorage, businessId?: string): string {
  return `${invoicingDataKey(storage, businessId)}:payment-matches`;
}

function isStoredMatch(value: unknown): value is PaymentMatch {
  if (!value || typeof value !== "object") return false;
  const match = value as Partial<PaymentMatch>;
  return (
    typeof match.id === "string" &&
    typeof match.statementPosition === "number" &&
    typeof match.amount === "number" &&
    !!match.invoice &&
    typeof match.invoice === "object" &&
    typeof match.invoice.id === "string"
  );
}

export const unreadablePaymentMatchesMessage =
  "Die gespeicherten Zahlungsvorschläge konnten nicht gelesen werden. Sie wurden unverändert beiseitegelegt und nicht gelöscht. Unter „Konto“ im Bereich „Beiseitegelegte Datenstände“ können Sie sie als Datei sichern.";

/**
 * The stored suggestions; a text that is no list is kept aside (never deleted, so the next save
 * cannot overwrite it), entries that are no suggestion are skipped.
 */
export function loadPaymentMatches(storage: KeyValueStorage, businessId?: string): PaymentMatch[] {
  const key = paymentMatchesKey(storage, businessId);
  const text = storage.getItem(key);
  if (text === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    value = undefined;
  }
  if (!Array.isArray(value)) {
    setAsideUnreadable(storage, key, text, unreadablePaymentMatchesMessage);
    return [];
  }
  return value.filter(isStoredMatch).map((match) => ({
    ...match,
    line: String(match.line ?? ""),
    confidence: match.confidence === "high" ? "high" : "medium",
  }));
}

export const paymentMatchSaveError = "Zahlungsvorschläge konnten nicht gespeichert werden. Bitte Speicherplatz prüfen.";

/** Stores the suggestions and announces their number; throws a German error when storage refuses. */
export function savePaymentMatches(
  storage: KeyValueStorage,
  matches: readonly PaymentMatch[],
  businessId?: string,
): void {
  const key = paymentMatchesKey(storage, businessId);
  assertPageHoldsKey(storage, key);
  try {
    storage.setItem(key, JSON.stringify(matches));
  } catch {
    throw new Error(paymentMatchSaveError);
  }
  dispatchWindowEvent(paymentMatchDataChangedEvent, { matchCount: matches.length });
}
