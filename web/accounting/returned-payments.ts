// Returned payments: a debit (Rücklastschrift, Rückbuchung) that gives back an incoming payment
// of the same amount and reference. Such a pair paid nothing: neither half is a payment of an
// invoice or a receipt.

import { amountInCents } from "./money";
import type { BankTransaction } from "./records";
import { normalizeSearchText } from "./search";

type ReturnBooking = Pick<
  BankTransaction,
  "id" | "date" | "amount" | "bookingText" | "partner" | "reference" | "status" | "linkedInvoiceNumber"
> & { returnsBookingId?: string };

const returnWords = /\br(?:ue|u|ü)ck\s*-?\s*(?:lastschrift|buchung|belastung|ueberweisung|überweisung)|\bretoure\b/;

/** The booking's texts name a return: "Rücklastschrift", "Rückbuchung", "Retoure" (any case). */
export function namesReturn(booking: Pick<BankTransaction, "bookingText" | "reference">): boolean {
  return returnWords.test([booking.bookingText, booking.reference].filter(Boolean).join(" ").toLowerCase());
}

/** Letters and digits of a reference, for comparing two bank texts. */
function referenceKey(text: string | undefined): string {
  return normalizeSearchText(text ?? "").replace(/[^a-z0-9]/g, "");
}

/** The words of a text that look like a document number: digits in them, and 5 characters or more. */
function numberWords(text: string | undefined): string[] {
  return String(text ?? "")
    .split(/\s+/)
    .map(referenceKey)
    .filter((word) => word.length >= 5 && /\d/.test(word));
}

/**
 * The debit names what the payment named: its invoice, its reference or a document number of its
 * text; without any of them, the same partner.
 */
function sameReference(debit: ReturnBooking, payment: ReturnBooking): boolean {
  const debitText = referenceKey([debit.bookingText, debit.reference, debit.partner].filter(Boolean).join(" "));
  const keys = [
    ...[payment.linkedInvoiceNumber, payment.reference].map(referenceKey).filter((key) => key.length >= 4),
    ...numberWords(payment.bookingText),
  ];
  if (keys.length > 0) return keys.some((key) => debitText.includes(key));
  const partner = referenceKey(payment.partner);
  return partner.length >= 4 && partner === referenceKey(debit.partner);
}

/**
 * The incoming payment a debit returns: the debit names a return, and the payment has its amount
 * to the cent, is not later, names the same reference, and is returned by no other debit (the
 * latest such payment first). Linear in the bookings.
 */
export function returnedPaymentOf<T extends ReturnBooking>(
  debit: ReturnBooking,
  bookings: readonly T[],
): T | undefined {
  if (!(debit.amount < 0) || debit.status === "ignored" || !namesReturn(debit)) return undefined;
  const cents = -amountInCents(debit.amount);
  const returnedElsewhere = new Set<string>();
  for (const entry of bookings)
    if (entry.returnsBookingId && entry.id !== debit.id) returnedElsewhere.add(entry.returnsBookingId);
  let found: T | undefined;
  for (const payment of bookings) {
    if (amountInCents(payment.amount) !== cents || payment.status === "ignored") continue;
    if (returnedElsewhere.has(payment.id) || String(payment.date) > String(debit.date)) continue;
    if (!sameReference(debit, payment)) continue;
    if (!found || String(payment.date) > String(found.date)) found = payment;
  }
  return found;
}

/** The ids of the incoming payments the bookings return, stored or recognised. */
export function returnedPaymentIds(bookings: readonly ReturnBooking[]): Set<string> {
  const ids = new Set<string>();
  for (const entry of bookings) if (entry.returnsBookingId) ids.add(entry.returnsBookingId);
  for (const entry of bookings) {
    if (entry.returnsBookingId || !(entry.amount < 0) || !namesReturn(entry)) continue;
    const payment = returnedPaymentOf(entry, bookings);
    if (payment) ids.add(payment.id);
  }
  return ids;
}
