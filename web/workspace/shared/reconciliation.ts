// The workspace's rules on top of the allocation model: allocating and releasing receipts, the
// statuses of outgoing bookings, the reconciliation state and the note text of a booking.

import { replaceRecords } from "../../base/keyed-index";
import { sharedEnds } from "../../base/shared-ends";
import {
  balancedToleranceCents,
  linkedTransactionIds,
  namesTransaction,
  openReceiptAmount,
  receiptsByTransaction,
  reconcileTransaction,
} from "../../accounting/allocation";
import {
  amountInCents,
  formatEuro,
  mergeVatLines,
  readAmountText,
  roundToCents,
  vatLineFromGross,
} from "../../accounting/money";
import { bookingsWithId, receiptsAllocatedTo } from "../../accounting/record-index";
import type {
  BankAllocation,
  BankTransaction,
  Receipt,
  SalesEntry,
  TransactionReconciliation,
  VatLine,
  VatSplit,
} from "../../accounting/records";
import {
  confirmedStatus,
  splitFromLines,
  splitLines,
  splitRates,
  type SplitLine,
  type SplitRate,
} from "../../accounting/receipt-figures";
import { isPeriodLocked } from "../../store/month-lock";
import type { VatPeriod } from "../../store/types";
import { isBankSaleOf } from "./sales-duplicates";
import { randomBase36 } from "../../base/random-id";

export type ReconciliationStateKey =
  "balanced" | "unchecked" | "partial" | "other_month" | "manual_bank_booking" | "no_input_vat" | "missing";

const stateLabels: Readonly<Record<ReconciliationStateKey, string>> = {
  balanced: "ausgeglichen",
  unchecked: "Beleg noch ungeprüft",
  partial: "teilweise / Differenz",
  other_month: "Beleg aus anderem Monat",
  manual_bank_booking: "manuell ohne Beleg gebucht",
  no_input_vat: "ohne Vorsteuer abgeschlossen",
  missing: "Beleg fehlt",
};

export function allocateReceiptToTransaction(
  receipt: Receipt,
  booking: BankTransaction,
  receipts: readonly Receipt[],
  note: string,
  now: Date = new Date(),
  rates?: readonly number[],
  /** What of the receipt is open over the bookings of every month; else what its allocations leave. */
  open = openReceiptAmount(receipt),
): Receipt {
  // With nothing open on a side, that side's whole amount is linked: the booking then shows the
  // difference instead of the link being refused.
  let bookingOpen = Math.max(0, roundToCents(reconcileTransaction(booking, receipts).remainingAmount));
  if (bookingOpen === 0) bookingOpen = roundToCents(Math.abs(booking.amount));
  let receiptOpen = open;
  if (receiptOpen === 0) receiptOpen = receipt.grossAmount;
  const amount = roundToCents(Math.min(bookingOpen, receiptOpen));
  if (!(amount > 0)) return receipt;
  const existing = receipt.bankAllocations ?? [];
  const index = existing.findIndex((allocation) => allocation.bankTransactionId === booking.id);
  let bankAllocations: BankAllocation[];
  if (index >= 0) {
    bankAllocations = existing.map((allocation, position) =>
      position === index
        ? { ...allocation, amount: roundToCents(Math.max(0, Number(allocation.amount) || 0) + amount), note }
        : allocation,
    );
  } else {
    bankAllocations = [
      ...existing,
      {
        id: `receipt-bank-allocation-${booking.id}-${now.getTime()}-${randomBase36(5)}`,
        bankTransactionId: booking.id,
        amount,
        createdAt: now.toISOString(),
        note,
      },
    ];
  }
  const { bankTransactionId: _older, ...rest } = receipt;
  // A payment confirms the receipt, but only figures that add up count as input VAT.
  return {
    ...rest,
    bankAllocations,
    status: receipt.status === "not_deductible" ? "not_deductible" : confirmedStatus(receipt, rates),
  };
}

/** The receipt without its links to the booking; the receipt itself when it names no such link. */
export function releaseReceiptFromTransaction(receipt: Receipt, bookingId: string): Receipt {
  if (!namesTransaction(receipt, (id) => id === bookingId)) return receipt;
  const { bankAllocations, bankTransactionId, ...rest } = receipt;
  const remaining = (bankAllocations ?? []).filter((allocation) => allocation.bankTransactionId !== bookingId);
  const released: Receipt = { ...rest };
  if (remaining.length > 0) released.bankAllocations = remaining;
  if (bankTransactionId && bankTransactionId !== bookingId) released.bankTransactionId = bankTransactionId;
  return released;
}

export const noReceiptReviewNote =
  "Noch kein Beleg zugeordnet. Bitte Beleg hochladen, manuell erfassen oder ohne Vorsteuer abschließen.";

/**
 * The gross of a booking's manual input VAT when it books the rest its receipts leave (a
 * collective payment settled in the assignment dialog): receipts and manual booking together
 * within 1 euro of the booking and nearer to it than the receipts alone (a cent's rest beside
 * receipts that already balance is booked too). Else 0: the receipts replace it.
 */
function restBookedWithoutReceipt(booking: BankTransaction, r: TransactionReconciliation): number {
  const gross = Number(booking.manualInputVat?.grossAmount);
  if (!(gross > 0)) return 0;
  const apart = amountInCents(Math.abs(roundToCents(r.remainingAmount - gross)));
  const alone = amountInCents(r.delta);
  return apart <= balancedToleranceCents && (alone > balancedToleranceCents || apart < alone) ? roundToCents(gross) : 0;
}

function withoutManualInputVat(booking: BankTransaction): BankTransaction {
  const { manualInputVat: _manual, ...rest } = booking;
  return rest;
}

/**
 * The status, first receipt and review note of every outgoing booking after a change of receipts.
 * The bookings of a month locked among `periods` stay as they were filed.
 */
export function recomputeOutgoingStatuses(
  bookings: readonly BankTransaction[],
  receipts: readonly Receipt[],
  periods: readonly VatPeriod[] = [],
): BankTransaction[] {
  const locked = lockedMonths(periods);
  const byBooking = receiptsByTransaction(receipts);
  return bookings.map((booking) => recomputedKeepingSame(booking, byBooking.get(booking.id) ?? [], locked));
}

/** The bookings and receipts a change goes from or to. */
export interface BankRecords {
  bookings: readonly BankTransaction[];
  receipts: readonly Receipt[];
}

/**
 * The bookings of `after` as `recomputeOutgoingStatuses` gives them, when `before` is as a
 * recompute left it under the same `periods`. Only the bookings the change can move are
 * recomputed: those replaced or added, and those named by a receipt replaced, added or removed.
 * Every other booking stays the same object, and the list itself when none moved.
 */
export function recomputeChangedStatuses(
  before: BankRecords,
  after: BankRecords,
  periods: readonly VatPeriod[] = [],
): BankTransaction[] {
  const changedBookings = new Set(changedRecords(before.bookings, after.bookings));
  const ids = new Set<string>();
  for (const receipt of changedRecords(before.receipts, after.receipts))
    for (const id of linkedTransactionIds(receipt)) ids.add(id);
  for (const booking of changedBookings) ids.add(booking.id);
  if (ids.size === 0) return after.bookings as BankTransaction[];
  const locked = lockedMonths(periods);
  const recomputed = new Map<BankTransaction, BankTransaction>();
  for (const id of ids) {
    const linked = receiptsAllocatedTo(after.receipts, id);
    for (const booking of bookingsWithId(after.bookings, id)) {
      const next = recomputedKeepingSame(booking, linked, locked);
      if (next !== booking) recomputed.set(booking, next);
    }
  }
  return replaceRecords(after.bookings, recomputed);
}

/**
 * The records of either list that the other lacks, found by identity, and possibly some that
 * merely moved: the lists are trimmed of the start and end they share, and what lies between is
 * compared place by place when both hold as many, else taken whole.
 */
function changedRecords<T>(before: readonly T[], after: readonly T[]): T[] {
  const { start, endBefore, endAfter } = sharedEnds(before, after);
  if (endBefore - start !== endAfter - start)
    return [...before.slice(start, endBefore), ...after.slice(start, endAfter)];
  const changed: T[] = [];
  for (let index = start; index < endAfter; index++)
    if (before[index] !== after[index]) changed.push(before[index], after[index]);
  return changed;
}

function lockedMonths(periods: readonly VatPeriod[]): Set<string> {
  return new Set(periods.filter(isPeriodLocked).map((period) => period.id));
}

/** A booking whose fields stay as they were stays the same object, so its stored part is kept. */
function recomputedKeepingSame(
  booking: BankTransaction,
  receipts: readonly Receipt[],
  locked: ReadonlySet<string>,
): BankTransaction {
  const next = recomputedBooking(booking, receipts, locked);
  return next === booking || !sameFields(next, booking) ? next : booking;
}

/** Whether two records hold the same fields with the same values (nested values by identity). */
function sameFields(a: object, b: object): boolean {
  const left = a as Record<string, unknown>,
    right = b as Record<string, unknown>;
  const keys = Object.keys(left);
  if (keys.length !== Object.keys(right).length) return false;
  return keys.every((key) => Object.prototype.hasOwnProperty.call(right, key) && left[key] === right[key]);
}

function recomputedBooking(
  booking: BankTransaction,
  receipts: readonly Receipt[],
  locked: ReadonlySet<string>,
): BankTransaction {
  if (!(booking.amount < 0) || booking.status === "ignored" || locked.has(booking.periodId)) return booking;
  const r = reconcileTransaction(booking, receipts);
  const first = r.receiptIds[0];
  const { receiptId: _receiptId, ...rest } = booking;
  const links = r.otherMonthReceiptIds.length;
  const count = r.receiptCount + links;
  if (count === 0) {
    // Settled without a receipt stays settled; a booking whose receipts were released or
    // deleted (it still names its first receipt) needs a receipt again.
    if (booking.status === "cleared" && !booking.receiptId) return rest;
    return { ...rest, status: "receipt_missing", reviewNote: noReceiptReviewNote };
  }
  const kept: BankTransaction = first ? { ...rest, receiptId: first } : rest;
  const linked = withoutManualInputVat(kept);
  const manualRest = restBookedWithoutReceipt(booking, r);
  if (r.isBalanced && manualRest === 0) {
    // A link to a receipt of another month keeps the note it wrote.
    if (links > 0 && booking.status === "cleared") return linked;
    return {
      ...linked,
      status: "cleared",
      reviewNote: `${count} Beleg(e) zugeordnet. Summe ${formatEuro(r.receiptGrossTotal)} passt zur Bankbuchung.`,
    };
  }
  if (manualRest > 0) {
    if (r.hasUncheckedReceipts)
      return {
        ...kept,
        status: "new",
        reviewNote: `${count} Beleg(e) zugeordnet. Summe passt, aber mindestens ein Beleg ist noch nicht geprüft.`,
      };
    if (booking.status === "cleared") return kept;
    return {
      ...kept,
      status: "cleared",
      reviewNote: `${count} Beleg(e) zugeordnet, Rest ${formatEuro(manualRest)} ohne Beleg gebucht. Summe passt zur Bankbuchung.`,
    };
  }
  if (r.delta <= 1 && r.hasUncheckedReceipts) {
    return {
      ...linked,
      status: "new",
      reviewNote: `${count} Beleg(e) zugeordnet. Summe passt, aber mindestens ein Beleg ist noch nicht geprüft.`,
    };
  }
  return {
    ...linked,
    status: "receipt_missing",
    reviewNote: `${count} Beleg(e) zugeordnet: ${formatEuro(r.receiptGrossTotal)} von ${formatEuro(
      roundToCents(Math.abs(booking.amount)),
    )}. Rest/Differenz ${formatEuro(r.remainingAmount)}.`,
  };
}

export function needsReceipt(booking: BankTransaction, receipts: readonly Receipt[]): boolean {
  if (!(booking.amount < 0) || booking.status === "cleared" || booking.status === "ignored") return false;
  const r = reconcileTransaction(booking, receipts);
  return r.receiptCount === 0 || !r.isBalanced;
}

export function reconciliationState(
  booking: BankTransaction,
  reconciliation: TransactionReconciliation,
): ReconciliationStateKey {
  const links = reconciliation.otherMonthReceiptIds.length;
  if (reconciliation.receiptCount === 0 && links > 0 && booking.status === "cleared") return "other_month";
  if (reconciliation.isBalanced) return "balanced";
  if (reconciliation.receiptCount > 0) return reconciliation.hasUncheckedReceipts ? "unchecked" : "partial";
  if (links > 0) return "partial";
  if (booking.manualInputVat) return "manual_bank_booking";
  if (booking.status === "cleared") return "no_input_vat";
  return "missing";
}

export function reconciliationStateLabel(key: ReconciliationStateKey | string): string {
  return stateLabels[key as ReconciliationStateKey] ?? stateLabels.missing;
}

export function splitFromGross(gross7Text: string, gross19Text: string, gross0Text = ""): VatSplit {
  return splitFromGrossTexts({ gross0: gross0Text, gross7: gross7Text, gross19: gross19Text });
}

/** The gross texts of a receipt's split, by rate ("gross20" -> "120,00"); absent ones count as empty. */
export type SplitGrossTexts = Partial<Record<`gross${SplitRate}`, string>>;

/** A split from gross texts: each rate's net and VAT computed from its gross; the German keys always present. */
export function splitFromGrossTexts(texts: SplitGrossTexts): VatSplit {
  const lines: SplitLine[] = [];
  for (const rate of splitRates) {
    const gross = roundToCents(readAmountText(texts[`gross${rate}`]) ?? 0);
    if (gross === 0) continue;
    const line = vatLineFromGross(gross, rate);
    lines.push({ rate, gross: line.gross, net: line.net, vat: line.vat });
  }
  return splitFromLines(lines);
}

/** The gross texts of a mixed sale, one per rate of the business ("20" -> "120,00"). */
export type GrossTextsByRate = Record<string, string>;

/** One empty text per rate. */
export function emptyGrossTexts(rates: readonly number[]): GrossTextsByRate {
  return Object.fromEntries(rates.map((rate) => [String(rate), ""]));
}

/** The rates of the texts, lowest first. */
export function grossTextRates(texts: GrossTextsByRate): number[] {
  return Object.keys(texts)
    .map(Number)
    .filter((rate) => Number.isFinite(rate))
    .sort((a, b) => a - b);
}

/** The label of a mix's gross field ("Brutto 7 %"). */
export function grossFieldLabel(rate: number): string {
  return `Brutto ${rate} %`;
}

/** The mix's gross fields as labelled texts, lowest rate first. */
export function grossTextFields(texts: GrossTextsByRate): [string, string][] {
  return grossTextRates(texts).map((rate) => [grossFieldLabel(rate), texts[String(rate)] ?? ""]);
}

/** A receipt split's gross fields as labelled texts. */
export function splitTextFields(texts: SplitGrossTexts): [string, string | undefined][] {
  return splitRates.map((rate) => [grossFieldLabel(rate), texts[`gross${rate}`]]);
}

/** The revenue lines of a mixed sale: one line for every rate with a gross above 0. */
export function salesLinesFromGrossTexts(texts: GrossTextsByRate): VatLine[] {
  return mergeVatLines(
    grossTextRates(texts)
      .map((rate) => vatLineFromGross(readAmountText(texts[String(rate)]) ?? 0, rate))
      .filter((line) => line.gross > 0),
  );
}

/** The rates as a German list: "0 %, 7 % oder 19 %". */
export function rateListText(rates: readonly number[], conjunction = "oder"): string {
  const named = rates.map((rate) => `${rate} %`);
  return named.length > 1
    ? `${named.slice(0, -1).join(", ")} ${conjunction} ${named[named.length - 1]}`
    : (named[0] ?? "");
}

export function splitGrossTotal(split: Partial<VatSplit>): number {
  return roundToCents(splitLines(split).reduce((sum, line) => sum + line.gross, 0));
}

export function splitNetTotal(split: Partial<VatSplit>): number {
  return roundToCents(splitLines(split).reduce((sum, line) => sum + line.net, 0));
}

export function splitVatTotal(split: Partial<VatSplit>): number {
  return roundToCents(splitLines(split).reduce((sum, line) => sum + line.vat, 0));
}

export { isBankSaleOf };

export function bankSaleOf<T extends Pick<SalesEntry, "id">>(bookingId: string, entries: readonly T[]): T | undefined {
  return entries.find((entry) => isBankSaleOf(bookingId, entry));
}

const automaticNoteBeginnings = [
  "Eingang erkannt.",
  "Ausgang erkannt.",
  "Noch kein Beleg zugeordnet.",
  "Bewusst ohne Vorsteuer abgeschlossen.",
  "Privat markiert:",
  "Wieder geschäftlich markiert.",
  "Eingang ignoriert:",
  "Manuell als Umsatz",
  "Rechnung ",
  "Externe Rechnung ",
  "Buchung zurückgesetzt.",
  "Zurückgebucht:",
  "Rechnungszuordnung wurde gelöst.",
  "Belegzuordnung wurde gelöst.",
  "Beleg wurde gelöscht.",
  "Interne Doppel-ID automatisch bereinigt.",
].map((text) => text.toLowerCase());

function collapse(text: string | undefined): string {
  return String(text ?? "")
    .replace(/\s+/g, " ")
    .trim();
}

/** The note a user wrote for a booking, else a review note that is not an automatic text. */
export function bookingNoteText(booking: Pick<BankTransaction, "note" | "reviewNote">): string {
  const note = collapse(booking.note);
  if (note) return note;
  const review = collapse(booking.reviewNote);
  if (!review) return "";
  const lower = review.toLowerCase();
  if (automaticNoteBeginnings.some((beginning) => lower.startsWith(beginning))) return "";
  if (/^\d+ beleg\(e\) zugeordnet/.test(lower)) return "";
  return review;
}

/** The receipts linked to each booking id, in receipt order, so a month is reconciled without a full scan per booking. */
export function receiptsByBooking(receipts: readonly Receipt[]): Map<string, Receipt[]> {
  const index = new Map<string, Receipt[]>();
  const add = (bookingId: string, receipt: Receipt) => {
    const list = index.get(bookingId);
    if (!list) index.set(bookingId, [receipt]);
    else if (list[list.length - 1] !== receipt) list.push(receipt);
  };
  for (const receipt of receipts) {
    const allocations = receipt.bankAllocations;
    if (allocations && allocations.length > 0) {
      for (const allocation of allocations)
        if (allocation?.bankTransactionId) add(allocation.bankTransactionId, receipt);
    } else if (receipt.bankTransactionId) {
      add(receipt.bankTransactionId, receipt);
    }
  }
  return index;
}

/** The reconciliation of a booking over an index of `receiptsByBooking`. */
export function reconcileIndexed(
  booking: BankTransaction,
  index: ReadonlyMap<string, readonly Receipt[]>,
): TransactionReconciliation {
  return reconcileTransaction(booking, index.get(booking.id) ?? []);
}
