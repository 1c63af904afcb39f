// The document's bookings and receipts by id, and its receipts by the bookings they name, kept in
// step with the lists as they change (see `keyedIndex`), so one record change finds its records
// without a pass over the account's lists.

import { keyedIndex, replaceRecords } from "../base/keyed-index";
import { isAllocatedToTransaction, linkedTransactionIds } from "./allocation";
import type { BankTransaction, Receipt, SalesEntry } from "./records";

const bookingsById = keyedIndex<BankTransaction>((booking) => [booking.id]);
const receiptsById = keyedIndex<Receipt>((receipt) => [receipt.id]);
const receiptsByBooking = keyedIndex<Receipt>(linkedTransactionIds);
const salesById = keyedIndex<SalesEntry>((entry) => [entry.id]);

/** The sales of the list with the id, in its order. */
export function salesWithId(sales: readonly SalesEntry[], id: string): readonly SalesEntry[] {
  return salesById.records(sales, id);
}

/** The bookings of the list with the id, in its order. */
export function bookingsWithId(bookings: readonly BankTransaction[], id: string): readonly BankTransaction[] {
  return bookingsById.records(bookings, id);
}

/** The first booking of the list with the id, as `find` gives it. */
export function bookingWithId(bookings: readonly BankTransaction[], id: string): BankTransaction | undefined {
  return bookingsById.records(bookings, id)[0];
}

/** The first receipt of the list with the id, as `find` gives it. */
export function receiptWithId(receipts: readonly Receipt[], id: string): Receipt | undefined {
  return receiptsById.records(receipts, id)[0];
}

/** The receipts of the list that name the booking (by an allocation or the older direct link), in its order. */
export function receiptsNaming(receipts: readonly Receipt[], bookingId: string): readonly Receipt[] {
  return receiptsByBooking.records(receipts, bookingId);
}

/** Of receipts that name the booking, those allocated to it, in their order; the list itself when all are. */
export function allocatedAmong(named: readonly Receipt[], bookingId: string): readonly Receipt[] {
  const allocated = (receipt: Receipt) => isAllocatedToTransaction(receipt, bookingId);
  return named.every(allocated) ? named : named.filter(allocated);
}

/** The receipts of the list allocated to the booking, in its order. */
export function receiptsAllocatedTo(receipts: readonly Receipt[], bookingId: string): readonly Receipt[] {
  return allocatedAmong(receiptsNaming(receipts, bookingId), bookingId);
}

/** The bookings with the booking put in place of each one of its id. */
export function withBooking(bookings: readonly BankTransaction[], booking: BankTransaction): BankTransaction[] {
  return replaceRecords(bookings, new Map(bookingsWithId(bookings, booking.id).map((entry) => [entry, booking])));
}

/** The steps that make the indexes of the lists ready (one at a time while the window is idle), so the next change finds them. */
export function recordIndexSteps(
  bookings: readonly BankTransaction[],
  receipts: readonly Receipt[],
  sales: readonly SalesEntry[],
): (() => void)[] {
  return [
    () => salesById.prepare(sales),
    () => bookingsById.prepare(bookings),
    () => receiptsById.prepare(receipts),
    () => receiptsByBooking.prepare(receipts),
  ];
}
