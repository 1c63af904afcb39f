// Payments booked as sales that may count a recorded sale a second time: a sale from a bank
// payment and a sale of the same month with the same gross, dated within days of the payment
// or named in its reference, until the user links the payment to that sale or confirms both.

import { roundToCents } from "../../accounting/money";
import { salesWithId } from "../../accounting/record-index";
import type { BankTransaction, SalesEntry } from "../../accounting/records";
import { businessIdOfPeriodId } from "../../store/businesses";
import { groupRecords, type RecordGroups } from "../../store/record-groups";

const bankSalePrefix = "sale-bank-";
/** How far apart a payment and a recorded sale may be dated and still be one sale. */
export const duplicateSaleDays = 7;

export function isBankSale(entry: Pick<SalesEntry, "id">): boolean {
  return String(entry.id ?? "").startsWith(bankSalePrefix);
}

const bankSalesOf = new WeakMap<readonly SalesEntry[], RecordGroups<SalesEntry>>();
/** The sales list last asked for: the next one is sorted by the sales it changed. */
let lastSales: RecordGroups<SalesEntry> | undefined;
const noSales: readonly SalesEntry[] = [];

/** The sales of the list booked from bank payments, in its order; made once per list. */
export function bankSalesIn(sales: readonly SalesEntry[]): readonly SalesEntry[] {
  let grouped = bankSalesOf.get(sales);
  if (!grouped) {
    grouped = groupRecords(sales, (entry) => (isBankSale(entry) ? "bank" : ""), lastSales);
    bankSalesOf.set(sales, grouped);
  }
  lastSales = grouped;
  return grouped.groups.get("bank") ?? noSales;
}

/** What follows "sale-bank-<booking id>-": the booked rate, "mixed", "document" or "invoice-<invoice id>". */
const bankSaleKind = /^(?:\d+(?:\.\d+)?|mixed|document|invoice-.+)$/;

/**
 * The sale was booked from this payment. Exact, as a re-imported booking gets the id of an
 * earlier one plus a suffix ("b1" and "b1-x3k9a0"): the sale of one is never the other's.
 */
export function isBankSaleOf(bookingId: string, entry: Pick<SalesEntry, "id">): boolean {
  const id = String(entry.id ?? "");
  // Most sales are no bank sales: they fail on the first test without a text being made.
  const kind = bankSalePrefix.length + bookingId.length + 1;
  return (
    id.startsWith(bankSalePrefix) &&
    id.startsWith(bookingId, bankSalePrefix.length) &&
    id[kind - 1] === "-" &&
    bankSaleKind.test(id.slice(kind))
  );
}

function dayNumber(date: string | undefined): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(date ?? ""));
  return match ? Date.UTC(Number(match[1]), Number(match[2]) - 1, Number(match[3])) / 86_400_000 : null;
}

/** Runs of at least four digits; a lone year ("2026") names no sale. */
function digitRuns(text: string): string[] {
  return (String(text ?? "").match(/\d{4,}/g) ?? []).filter((run) => !/^(?:19|20)\d\d$/.test(run));
}

/** The sale's own numbers (at least four digits, e.g. an invoice number) appear in the payment's texts. */
function referenceFound(
  sale: Pick<SalesEntry, "description" | "note">,
  payment: Pick<BankTransaction, "bookingText" | "partner" | "reference">,
): boolean {
  const paymentDigits = [payment.bookingText, payment.partner, payment.reference]
    .map((part) => String(part ?? "").replace(/\D/g, ""))
    .join(" ");
  return digitRuns(`${sale.description ?? ""} ${sale.note ?? ""}`).some((run) => paymentDigits.includes(run));
}

function grossOf(entry: Pick<SalesEntry, "totalGross">): number {
  return roundToCents(Number.isFinite(entry.totalGross) ? entry.totalGross : 0);
}

/**
 * The recorded sales (not from a bank payment) that the payment may already be: the same gross
 * to the cent, and in the payment's month a date within days of it, no date, or the sale's
 * number in the payment's texts; in another month of its business a date within days. A sale
 * another of the given payments is linked to is paid by that one, so two customers paying the
 * same amount are two sales.
 */
export function salesMatchingPayment(
  salesEntries: readonly SalesEntry[],
  payment: BankTransaction,
  bookings: readonly BankTransaction[] = [],
): SalesEntry[] {
  if (!(payment.amount > 0)) return [];
  const amount = roundToCents(payment.amount);
  const paid = dayNumber(payment.date);
  const settled = new Set(
    bookings
      .filter((booking) => booking.id !== payment.id && booking.status !== "ignored" && booking.linkedSalesEntryId)
      .map((booking) => booking.linkedSalesEntryId as string),
  );
  const business = businessIdOfPeriodId(payment.periodId);
  return salesEntries.filter((sale) => {
    if (isBankSale(sale) || settled.has(sale.id) || grossOf(sale) !== amount) return false;
    const sameMonth = sale.periodId === payment.periodId;
    // A sale of the business's month before or after counts when dated within days (paid on the 2nd for the 30th).
    if (!sameMonth && businessIdOfPeriodId(sale.periodId) !== business) return false;
    const day = dayNumber(sale.date);
    if (day === null || paid === null) return sameMonth;
    return Math.abs(day - paid) <= duplicateSaleDays || (sameMonth && referenceFound(sale, payment));
  });
}

/** The sales a payment may repeat that the user has not yet confirmed as other sales for it. */
export function undecidedSalesForPayment(
  salesEntries: readonly SalesEntry[],
  payment: BankTransaction,
  bookings: readonly BankTransaction[] = [],
): SalesEntry[] {
  const confirmed = new Set(
    salesEntries
      .filter((entry) => isBankSaleOf(payment.id, entry))
      .flatMap((entry) => entry.confirmedDistinctFrom ?? []),
  );
  return salesMatchingPayment(salesEntries, payment, bookings).filter((sale) => !confirmed.has(sale.id));
}

export interface DuplicateSale {
  /** The sale booked from the payment. */
  bankSale: SalesEntry;
  payment: BankTransaction;
  /** The recorded sales it may repeat, not yet confirmed as other sales. */
  sales: SalesEntry[];
}

/** The payment a sale was booked from: its id is "sale-bank-<booking id>-<kind>" */
function paymentOf(sale: SalesEntry, bookings: readonly BankTransaction[]): BankTransaction | undefined {
  return bookings.find((booking) => booking.amount > 0 && isBankSaleOf(booking.id, sale));
}

/** Every month's records, against which the month's payments are checked. */
export interface RecordedSales {
  salesEntries?: readonly SalesEntry[];
  bankTransactions?: readonly BankTransaction[];
}

/**
 * The sales from bank payments that may repeat a recorded sale and are not decided yet; the
 * sales they may repeat, and the payments linked to them, are those of `recorded` (every
 * month's records, by default the given ones).
 */
export function undecidedDuplicateSales(records: {
  salesEntries: readonly SalesEntry[];
  bankTransactions: readonly BankTransaction[];
  recorded?: RecordedSales;
}): DuplicateSale[] {
  const found: DuplicateSale[] = [];
  for (const bankSale of records.salesEntries) {
    if (!isBankSale(bankSale)) continue;
    const payment = paymentOf(bankSale, records.bankTransactions);
    if (!payment) continue;
    const confirmed = new Set(bankSale.confirmedDistinctFrom ?? []);
    const sales = salesMatchingPayment(
      records.recorded?.salesEntries ?? records.salesEntries,
      payment,
      records.recorded?.bankTransactions ?? records.bankTransactions,
    ).filter((sale) => !confirmed.has(sale.id));
    if (sales.length > 0) found.push({ bankSale, payment, sales });
  }
  return found;
}

/**
 * Incoming payments linked to a recorded sale that is gone: their revenue is then counted nowhere.
 * A link may name a sale of any month of `recorded` (by default the given sales).
 */
export function paymentsLinkedToMissingSales(records: {
  salesEntries: readonly SalesEntry[];
  bankTransactions: readonly BankTransaction[];
  recorded?: RecordedSales;
}): BankTransaction[] {
  const sales = records.recorded?.salesEntries ?? records.salesEntries;
  return records.bankTransactions.filter(
    (booking) =>
      booking.amount > 0 &&
      booking.status !== "ignored" &&
      Boolean(booking.linkedSalesEntryId) &&
      salesWithId(sales, booking.linkedSalesEntryId as string).length === 0,
  );
}
