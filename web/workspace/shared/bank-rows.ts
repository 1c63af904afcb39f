// The bank bookings of a month as rows: each booking with the receipts allocated to it, its
// reconciliation, bucket and direction, and the rows' counts and sums; built once per booking and
// receipt list (the bank view's list, the receipts view's open debits).

import { keyedIndex } from "../../base/keyed-index";
import { linkedTransactionIds, reconcileTransaction } from "../../accounting/allocation";
import { allocatedAmong, receiptsAllocatedTo } from "../../accounting/record-index";
import { roundToCents } from "../../accounting/money";
import type { BankTransaction, Receipt, TransactionReconciliation } from "../../accounting/records";

export type BankBucket = "open" | "done" | "ignored";

export function bookingBucket(booking: BankTransaction, reconciliation: TransactionReconciliation): BankBucket | null {
  if (booking.status === "ignored") return "ignored";
  const outgoing = booking.amount < 0;
  if (booking.status === "cleared" || (outgoing && reconciliation.isBalanced)) return "done";
  if (booking.status === "new" || booking.status === "receipt_missing" || outgoing) return "open";
  return null;
}

export function directionOf(booking: BankTransaction): "incoming" | "outgoing" | null {
  return booking.amount > 0 ? "incoming" : booking.amount < 0 ? "outgoing" : null;
}

export interface BankRowInfo {
  booking: BankTransaction;
  /** The receipts allocated to the booking. */
  linked: readonly Receipt[];
  reconciliation: TransactionReconciliation;
  bucket: BankBucket | null;
  direction: "incoming" | "outgoing" | null;
}

/**
 * Each booking's row as last built. A row is made of its booking and the receipts allocated to it
 * alone, and records are never changed in place, so a list built again (bookings imported, a
 * receipt assigned) takes the row of every booking whose receipts are the same ones.
 */
const builtRows = new WeakMap<BankTransaction, BankRowInfo>();

function sameRecords(a: readonly Receipt[], b: readonly Receipt[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let index = 0; index < a.length; index += 1) if (a[index] !== b[index]) return false;
  return true;
}

/** The receipts of a month's lists by the bookings they name; carried from list to list of the month. */
const monthReceiptsByBooking = keyedIndex<Receipt>(linkedTransactionIds);

/** The receipts of the month's list allocated to the booking, in the list's order. */
function allocatedTo(receipts: readonly Receipt[], id: string): readonly Receipt[] {
  return allocatedAmong(monthReceiptsByBooking.records(receipts, id), id);
}

function rowInfo(booking: BankTransaction, linked: readonly Receipt[]): BankRowInfo {
  const built = builtRows.get(booking);
  if (built && sameRecords(built.linked, linked)) return built;
  const reconciliation = reconcileTransaction(booking, linked);
  const info: BankRowInfo = {
    booking,
    linked,
    reconciliation,
    bucket: bookingBucket(booking, reconciliation),
    direction: directionOf(booking),
  };
  builtRows.set(booking, info);
  return info;
}

/** The rows of a few bookings; only their receipts are looked up, whatever the length of the list. */
export function bankRowInfos(bookings: readonly BankTransaction[], receipts: readonly Receipt[]): BankRowInfo[] {
  return bookings.map((booking) => rowInfo(booking, receiptsAllocatedTo(receipts, booking.id)));
}

export type BucketCounts = Record<BankBucket | "all", number>;

export function bankCounts(infos: readonly BankRowInfo[]): Record<"incoming" | "outgoing", BucketCounts> {
  const empty = (): BucketCounts => ({ open: 0, done: 0, ignored: 0, all: 0 });
  const counts = { incoming: empty(), outgoing: empty() };
  for (const info of infos) {
    if (!info.direction) continue;
    counts[info.direction].all += 1;
    if (info.bucket) counts[info.direction][info.bucket] += 1;
  }
  return counts;
}

export function bankSums(infos: readonly BankRowInfo[]) {
  const sum = (direction: "incoming" | "outgoing", bucket: BankBucket) => {
    const rows = infos.filter((info) => info.direction === direction && info.bucket === bucket);
    return {
      total: roundToCents(rows.reduce((acc, info) => acc + Math.abs(info.booking.amount), 0)),
      count: rows.length,
    };
  };
  return {
    incomingDone: sum("incoming", "done"),
    incomingIgnored: sum("incoming", "ignored"),
    outgoingDone: sum("outgoing", "done"),
    outgoingIgnored: sum("outgoing", "ignored"),
  };
}

export interface BankList {
  infos: BankRowInfo[];
  counts: ReturnType<typeof bankCounts>;
  sums: ReturnType<typeof bankSums>;
}

const lists = new WeakMap<readonly BankTransaction[], { receipts: readonly Receipt[]; list: BankList }>();
/** Lists being built in steps, with the rows made so far. */
const building = new WeakMap<readonly BankTransaction[], { receipts: readonly Receipt[]; infos: BankRowInfo[] }>();

/**
 * The rows with their counts and sums, built once per bookings and receipts: the view opened
 * again finds them ready. With a deadline (a `performance.now()` time) rows are made until it has
 * passed and null is answered; the next call goes on where that one stopped.
 */
export function buildBankList(
  bookings: readonly BankTransaction[],
  receipts: readonly Receipt[],
  deadline = Infinity,
): BankList | null {
  const known = lists.get(bookings);
  if (known?.receipts === receipts) return known.list;
  let made = building.get(bookings);
  if (made?.receipts !== receipts) {
    made = { receipts, infos: [] };
    building.set(bookings, made);
  }
  const { infos } = made;
  for (let step = 1; infos.length < bookings.length; step += 1) {
    if (step % 256 === 0 && performance.now() > deadline) return null;
    const booking = bookings[infos.length];
    infos.push(rowInfo(booking, allocatedTo(receipts, booking.id)));
  }
  building.delete(bookings);
  const list = { infos, counts: bankCounts(infos), sums: bankSums(infos) };
  lists.set(bookings, { receipts, list });
  return list;
}

export function bankList(bookings: readonly BankTransaction[], receipts: readonly Receipt[]): BankList {
  return buildBankList(bookings, receipts) as BankList;
}

/** The list when it was built before; never builds. */
export function knownBankList(bookings: readonly BankTransaction[], receipts: readonly Receipt[]): BankList | null {
  const known = lists.get(bookings);
  return known?.receipts === receipts ? known.list : null;
}
