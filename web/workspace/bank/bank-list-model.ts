// The bank view's buckets, counters, search and list selection, and the texts of a booking row.

import { keyedIndex } from "../../base/keyed-index";
import { isAllocatedToTransaction, linkedTransactionIds, reconcileTransaction } from "../../accounting/allocation";
import { receiptsNaming } from "../../accounting/record-index";
import { roundToCents } from "../../accounting/money";
import type { BankTransaction, Receipt, SearchResult, TransactionReconciliation } from "../../accounting/records";
import { buildSearchIndex, searchTexts, type SearchIndex } from "../../accounting/search";
import {
  cleanStatementBookingText,
  hasMeaningfulBookingText,
  isSummaryBookingText,
} from "../../extraction/statement-booking-text";
import { bookingNoteText } from "../shared/reconciliation";
import type { BankFilters } from "../shared/views";

export type BankBucket = "open" | "done" | "ignored";

/** The bucket buttons' names, and the hits line's. */
export const bucketNames = { open: "Offen", done: "Gebucht", ignored: "Ignoriert", all: "Alle" } as const;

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
  const named = monthReceiptsByBooking.records(receipts, id);
  const allocated = (receipt: Receipt) => isAllocatedToTransaction(receipt, id);
  return named.every(allocated) ? named : named.filter(allocated);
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
  return bookings.map((booking) =>
    rowInfo(
      booking,
      receiptsNaming(receipts, booking.id).filter((receipt) => isAllocatedToTransaction(receipt, booking.id)),
    ),
  );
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

/** The values the search reads of a booking, in this order. */
const searchedValues: readonly ((booking: BankTransaction) => string | number | undefined)[] = [
  (booking) => booking.bookingText,
  (booking) => booking.partner,
  (booking) => booking.status,
  (booking) => booking.reference,
  (booking) => booking.iban,
  (booking) => booking.note,
  (booking) => booking.reviewNote,
  (booking) => booking.date,
  (booking) => booking.amount,
];

export function bankSearchFields(booking: BankTransaction): (string | number | undefined)[] {
  return searchedValues.map((value) => value(booking));
}

/** The text at a place of `bankSearchTexts(booking)`, or the empty text; builds no list. */
export function bankSearchText(booking: BankTransaction, place: number): string {
  let at = 0;
  for (const read of searchedValues) {
    const value = read(booking);
    if (value === undefined || value === null) continue;
    if (at === place) return typeof value === "number" ? String(value) : value;
    at += 1;
  }
  return "";
}

const searchIndexes = new WeakMap<readonly BankRowInfo[], SearchIndex<BankRowInfo>>();

/** The search index of a row list, made once per list; `prepare()` builds it ahead, else its first search does. */
export function bankSearchIndex(infos: readonly BankRowInfo[]): SearchIndex<BankRowInfo> {
  let index = searchIndexes.get(infos);
  if (!index) searchIndexes.set(infos, (index = buildSearchIndex(infos, (info) => bankSearchFields(info.booking))));
  return index;
}

/** The texts the search reads of a booking, in their order (missing ones left out). */
export function bankSearchTexts(booking: BankTransaction): string[] {
  return searchTexts(bankSearchFields(booking));
}

function inSelection(info: BankRowInfo, filters: BankFilters): boolean {
  if (filters.bucket !== "all" && info.bucket !== filters.bucket) return false;
  if (info.direction !== filters.direction) return false;
  return filters.issue !== "difference" || (info.reconciliation.receiptCount > 0 && info.reconciliation.delta > 1);
}

/** Rows of the list: bucket, direction, the difference filter, then the ranked search. */
export function selectBankRows(infos: readonly BankRowInfo[], filters: BankFilters, search: string) {
  const filtered = infos.filter((info) => inSelection(info, filters));
  const results: SearchResult<BankRowInfo>[] = bankSearchIndex(infos).search(search, filtered);
  return { beforeSearch: filtered.length, results };
}

const filteredRowNumbers = new WeakMap<readonly BankRowInfo[], Map<string, Int32Array>>();

/** The numbers (places in the list) of the rows the filters keep, in list order; made once per list and filter. */
export function bankFilterRows(infos: readonly BankRowInfo[], filters: BankFilters): Int32Array {
  let byFilter = filteredRowNumbers.get(infos);
  if (!byFilter) filteredRowNumbers.set(infos, (byFilter = new Map()));
  const key = filterKey(filters);
  let rows = byFilter.get(key);
  if (!rows) {
    const kept: number[] = [];
    infos.forEach((info, row) => {
      if (inSelection(info, filters)) kept.push(row);
    });
    byFilter.set(key, (rows = Int32Array.from(kept)));
  }
  return rows;
}

function filterKey(filters: BankFilters): string {
  return `${filters.direction} ${filters.bucket} ${filters.issue}`;
}

export type BankSelection = ReturnType<typeof selectBankRows>;

const unsearched = new WeakMap<readonly BankRowInfo[], Map<string, BankSelection>>();
const lastSearched = new WeakMap<readonly BankRowInfo[], { key: string; selection: BankSelection }>();

function sameHits(a: BankSelection, b: BankSelection): boolean {
  if (a.beforeSearch !== b.beforeSearch || a.results.length !== b.results.length) return false;
  return a.results.every(
    (hit, index) =>
      hit.item === b.results[index].item &&
      hit.score === b.results[index].score &&
      hit.matchedText === b.results[index].matchedText,
  );
}

/**
 * `selectBankRows`, kept per row list and filter while nothing is searched; while searching, a
 * query with the same hits (rows, scores and matched texts) as the last one gives the last
 * selection again, so a key that changes no hit renders no list.
 */
export function bankSelection(infos: readonly BankRowInfo[], filters: BankFilters, search: string): BankSelection {
  const key = filterKey(filters);
  if (search.trim()) {
    const selection = selectBankRows(infos, filters, search);
    const last = lastSearched.get(infos);
    if (last?.key === key && sameHits(last.selection, selection)) return last.selection;
    lastSearched.set(infos, { key, selection });
    return selection;
  }
  let byFilter = unsearched.get(infos);
  if (!byFilter) unsearched.set(infos, (byFilter = new Map()));
  const known = byFilter.get(key);
  if (known) return known;
  const selection = selectBankRows(infos, filters, "");
  byFilter.set(key, selection);
  return selection;
}

export function bookingDisplayText(booking: BankTransaction): string {
  const cleaned = cleanStatementBookingText(booking.bookingText ?? "");
  if (cleaned && !isSummaryBookingText(booking.bookingText ?? "")) return cleaned;
  const partner = cleanStatementBookingText(booking.partner ?? "");
  const reference = cleanStatementBookingText(booking.reference ?? "");
  const parts = [
    partner && !isSummaryBookingText(booking.partner ?? "") ? partner : "",
    reference && hasMeaningfulBookingText(booking.reference ?? "") ? reference : "",
  ].filter(Boolean);
  return parts.length > 0
    ? parts.join(" - ")
    : String(booking.bookingText ?? "")
        .replace(/\s+/g, " ")
        .trim();
}

/** The booking text cell's tooltip: the statement's original text and the booking's details, one per line. */
export function bookingTooltip(booking: BankTransaction): string {
  const one = (text: string | undefined) =>
    String(text ?? "")
      .replace(/\s+/g, " ")
      .trim();
  const raw = one(booking.statementRawText);
  const text = one(booking.bookingText);
  const review = one(booking.reviewNote);
  return [
    raw ? `Original Kontoauszug: ${raw}` : "",
    text && text !== raw ? `Buchungstext: ${text}` : "",
    one(booking.partner) ? `Zahlungspartner: ${one(booking.partner)}` : "",
    one(booking.reference) ? `Referenz: ${one(booking.reference)}` : "",
    bookingNoteText(booking) ? `Notiz: ${bookingNoteText(booking)}` : "",
    review && bookingNoteText({ reviewNote: review }) ? `Prüfung: ${review}` : "",
  ]
    .filter(Boolean)
    .join("\n");
}
