// Matching of open receipts and outgoing bookings: the rows of the matching view, linking a
// proposal, setting a booking status by hand, and the automatic assignment of safe pairs.

import { replaceRecords } from "../../base/keyed-index";
import { receiptOpenAmounts, receiptsByTransaction, reconcileTransaction } from "../../accounting/allocation";
import { bookingWithId, receiptsNaming, receiptWithId } from "../../accounting/record-index";
import { namesReturn } from "../../accounting/returned-payments";
import {
  autoAssignCandidates,
  bestReceiptsByTransaction,
  daysBetween,
  nearAmountCents,
  type MonthAmount,
} from "../../accounting/matching";
import { amountInCents, roundToCents } from "../../accounting/money";
import type { BankTransaction, MatchCandidate, Receipt, TransactionReconciliation } from "../../accounting/records";
import { receiptRatesOfPeriod } from "../../store/businesses";
import type { WorkspaceData } from "../../store/types";
import { bankTransactionChanges } from "./labels";
import { cleanReceiptNote } from "./receipt-note";
import { isWithoutBankBooking } from "./receipt-bookings";
import { documentOpenAmountOf, type OpenAmountOf } from "./other-month-receipts";
import { allocateReceiptToTransaction, needsReceipt } from "./reconciliation";
import {
  bookingAudit,
  receiptLabel,
  withAudit,
  withReceipts,
  type AuditInput,
  type ChangeContext,
} from "./record-changes";

/** The receipts with those linked to an ignored booking set to "not_deductible": no input VAT. */
export function receiptsOfIgnoredBooking(booking: BankTransaction, receipts: readonly Receipt[]): Receipt[] {
  return receipts.map((receipt) =>
    reconcileTransaction(booking, [receipt]).receiptCount > 0
      ? { ...receipt, status: "not_deductible", note: cleanReceiptNote(receipt.note) }
      : receipt,
  );
}

/**
 * What the booking leaves open (not below 0): what its receipts and links leave of it (the amount
 * without sign when none), less a rest booked by hand without receipt.
 */
export function bookingOpenRest(booking: BankTransaction, receipts: readonly Receipt[]): number {
  const open = reconcileTransaction(booking, receipts).remainingAmount;
  const manual = Math.max(0, Number(booking.manualInputVat?.grossAmount) || 0);
  return Math.max(0, roundToCents(open - manual));
}

/**
 * Outgoing, not ignored, not balanced and more than 1 euro open. A "cleared" booking that is not
 * balanced has no receipt: the user settled it without one, and no automatic run overrides that,
 * nor the part of a booking settled by hand.
 */
export function canTakeReceipt(booking: BankTransaction, receipts: readonly Receipt[]): boolean {
  if (!(booking.amount < 0) || booking.status === "ignored" || booking.status === "cleared") return false;
  // A returned payment (Rücklastschrift) gives money back: it pays no receipt.
  if (namesReturn(booking)) return false;
  return !reconcileTransaction(booking, receipts).isBalanced && bookingOpenRest(booking, receipts) > 1;
}

/** What is open of each receipt over the given bookings' links alone. */
function openOver(receipts: readonly Receipt[], bookings: readonly BankTransaction[]): OpenAmountOf {
  const open = receiptOpenAmounts(receipts, bookings);
  return (receipt) => open.get(receipt.id) ?? 0;
}

export function openReceiptsOf(receipts: readonly Receipt[]): Receipt[] {
  return receipts.filter(isWithoutBankBooking);
}

/** The note of the allocations the automatic run makes. */
export const autoAssignmentNote = "Automatisch mit Kontoauszug abgeglichen.";

/**
 * Candidates of the automatic assignment: each booking that can take a receipt is compared by its
 * open rest. For the only equal amount of the month, bookings and receipts count with what was
 * open before the automatic runs, so that a repeated run judges as the first did.
 */
export function receiptMatchCandidates(
  bookings: readonly BankTransaction[],
  receipts: readonly Receipt[],
  /** What is open of each receipt over every month (payments of other months linked to it count). */
  openOf: OpenAmountOf = openOver(receipts, bookings),
): MatchCandidate[] {
  const paidBy = receiptsByTransaction(receipts);
  const open = openReceiptsOf(receipts);
  const autoByBooking = new Map<string, number>();
  const autoByReceipt = new Map<string, number>();
  for (const receipt of receipts) {
    for (const allocation of receipt.bankAllocations ?? []) {
      const amount = Number(allocation?.amount);
      if (allocation?.note !== autoAssignmentNote || !(amount > 0)) continue;
      const id = allocation.bankTransactionId;
      autoByBooking.set(id, (autoByBooking.get(id) ?? 0) + amount);
      autoByReceipt.set(receipt.id, (autoByReceipt.get(receipt.id) ?? 0) + amount);
    }
  }
  const copies: BankTransaction[] = [];
  const counted = { bookings: [] as MonthAmount[], receipts: [] as MonthAmount[] };
  for (const booking of bookings) {
    const linked = paidBy.get(booking.id) ?? [];
    const rest = bookingOpenRest(booking, linked);
    const canTake = canTakeReceipt(booking, linked);
    if (canTake) copies.push({ ...booking, amount: -rest });
    const paid = autoByBooking.get(booking.id);
    if ((canTake || paid !== undefined) && booking.amount < 0 && booking.status !== "ignored")
      counted.bookings.push({ periodId: booking.periodId, amount: rest + (paid ?? 0) });
  }
  const offered = new Set(open);
  const candidates: Receipt[] = [];
  for (const receipt of receipts) {
    if (receipt.status === "not_deductible") continue;
    const rest = openOf(receipt);
    const paid = autoByReceipt.get(receipt.id);
    if (paid === undefined && !(rest > 0 && offered.has(receipt))) continue;
    counted.receipts.push({ periodId: receipt.periodId, amount: rest + (paid ?? 0) });
    // A rest within 1 euro after an automatic pair is that pair's difference, no amount to pay.
    if (offered.has(receipt) && !(paid !== undefined && amountInCents(rest) <= nearAmountCents))
      candidates.push(receipt);
  }
  return autoAssignCandidates(copies, candidates, counted);
}

function byId(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/**
 * The auto-assignable candidates, best first, each booking and each receipt at most once. Pairs
 * of equal score and amount difference go by the days between booking and invoice date, then by
 * ids, so the choice does not depend on the order of the records.
 */
export function chooseAutoAssignments(
  candidates: readonly MatchCandidate[],
  records: { bookings?: readonly BankTransaction[]; receipts?: readonly Receipt[] } = {},
): MatchCandidate[] {
  const dates = new Map((records.bookings ?? []).map((booking) => [booking.id, booking.date]));
  const invoiceDates = new Map((records.receipts ?? []).map((receipt) => [receipt.id, receipt.invoiceDate]));
  // Days are read only for ties, once per candidate.
  const daysOf = new Map<MatchCandidate, number>();
  const days = (candidate: MatchCandidate) => {
    let value = daysOf.get(candidate);
    if (value === undefined) {
      value = daysBetween(dates.get(candidate.transactionId), invoiceDates.get(candidate.receiptId));
      daysOf.set(candidate, value);
    }
    return value;
  };
  const ordered = candidates
    .filter((candidate) => candidate.autoAssignable)
    .sort(
      (a, b) =>
        b.score - a.score ||
        (a.amountDelta ?? 0) - (b.amountDelta ?? 0) ||
        days(a) - days(b) ||
        byId(a.transactionId, b.transactionId) ||
        byId(a.receiptId, b.receiptId),
    );
  const bookings = new Set<string>();
  const receipts = new Set<string>();
  const chosen: MatchCandidate[] = [];
  for (const candidate of ordered) {
    if (bookings.has(candidate.transactionId) || receipts.has(candidate.receiptId)) continue;
    bookings.add(candidate.transactionId);
    receipts.add(candidate.receiptId);
    chosen.push(candidate);
  }
  return chosen;
}

function assignedAudit(booking: BankTransaction, receipt: Receipt, reason: string): AuditInput {
  return bookingAudit(booking, {
    action: "assigned",
    reason,
    changes: [{ field: "receipt", label: "Beleg", before: "Nicht zugeordnet", after: receiptLabel(receipt) || "-" }],
  });
}

export function applyAutoAssignments(
  document: WorkspaceData,
  chosen: readonly MatchCandidate[],
  context: ChangeContext,
): WorkspaceData {
  const before = document.receipts ?? [];
  const bookings = new Map((document.bankTransactions ?? []).map((booking) => [booking.id, booking]));
  const pairs = new Map(chosen.map((candidate) => [candidate.receiptId, candidate.transactionId]));
  const now = new Date(context.timestamp);
  const audits: AuditInput[] = [];
  const openOf = documentOpenAmountOf(document);
  const receipts = before.map((receipt) => {
    const bookingId = pairs.get(receipt.id);
    const booking = bookingId ? bookings.get(bookingId) : undefined;
    const open = openOf(receipt);
    if (!booking || !(open > 0)) return receipt;
    const allocated = allocateReceiptToTransaction(
      receipt,
      booking,
      before,
      autoAssignmentNote,
      now,
      receiptRatesOfPeriod(document, receipt.periodId),
      open,
    );
    // Paid or covered since the candidates were made: nothing assigned, nothing recorded.
    if (allocated !== receipt)
      audits.push(assignedAudit(booking, receipt, "Beleg automatisch mit Kontoauszug abgeglichen"));
    return allocated;
  });
  return withAudit(withReceipts(document, receipts), context, audits);
}

export function linkMatchSuggestion(
  document: WorkspaceData,
  bookingId: string,
  receiptId: string,
  context: ChangeContext,
  note = "Matching-Vorschlag verknüpft.",
  reason = "Beleg zugeordnet",
): WorkspaceData | null {
  const booking = bookingWithId(document.bankTransactions ?? [], bookingId);
  const receipt = receiptWithId(document.receipts ?? [], receiptId);
  if (!booking || !receipt) return null;
  const allocated = allocateReceiptToTransaction(
    receipt,
    booking,
    receiptsNaming(document.receipts, booking.id),
    note,
    new Date(context.timestamp),
    receiptRatesOfPeriod(document, receipt.periodId),
    documentOpenAmountOf(document)(receipt),
  );
  // A paid receipt or a covered booking: nothing linked, nothing to record.
  if (allocated === receipt) return null;
  const receipts = replaceRecords(document.receipts, new Map([[receipt, allocated]]));
  return withAudit(withReceipts(document, receipts), context, [assignedAudit(booking, receipt, reason)]);
}

export function setTransactionStatus(
  document: WorkspaceData,
  bookingId: string,
  status: string,
  context: ChangeContext,
): WorkspaceData | null {
  const before = (document.bankTransactions ?? []).find((entry) => entry.id === bookingId);
  if (!before || before.status === status) return null;
  const after = { ...before, status };
  const receipts = status === "ignored" ? receiptsOfIgnoredBooking(before, document.receipts ?? []) : document.receipts;
  return withAudit(
    {
      ...document,
      receipts,
      bankTransactions: document.bankTransactions.map((entry) => (entry.id === bookingId ? after : entry)),
    },
    context,
    [
      bookingAudit(before, {
        action: "status_changed",
        reason: "Bankstatus manuell geändert",
        changes: bankTransactionChanges(before, after),
      }),
    ],
  );
}

/** The receipt a row links by hand: the earlier choice while it is still open, else the proposal's, else the first. */
export function chosenReceiptId(
  earlier: string | undefined,
  proposalId: string | undefined,
  choices: readonly Pick<Receipt, "id">[],
): string {
  if (earlier && choices.some((receipt) => receipt.id === earlier)) return earlier;
  return proposalId ?? choices[0]?.id ?? "";
}

export interface MatchingRow {
  booking: BankTransaction;
  reconciliation: TransactionReconciliation;
  open: number;
  proposal?: MatchCandidate;
  choices: Receipt[];
}

export function matchingRows(
  bookings: readonly BankTransaction[],
  receipts: readonly Receipt[],
  /** What is open of each receipt over every month. */
  openOf: OpenAmountOf = openOver(receipts, bookings),
): MatchingRow[] {
  const choices = receipts.filter((receipt) => openOf(receipt) > 0);
  const paidBy = receiptsByTransaction(receipts);
  const linkedTo = (booking: BankTransaction) => paidBy.get(booking.id) ?? [];
  const rows = bookings
    .filter((booking) => needsReceipt(booking, linkedTo(booking)))
    .map((booking) => ({
      booking,
      reconciliation: reconcileTransaction(booking, linkedTo(booking)),
      open: bookingOpenRest(booking, linkedTo(booking)),
    }));
  // One lookup by amount for all rows, as `bestReceiptForTransaction` gives it for each.
  const proposals = bestReceiptsByTransaction(
    rows.filter((row) => row.open > 1).map((row) => ({ ...row.booking, amount: -row.open })),
    receipts,
  );
  return rows.map((row) => ({ ...row, proposal: proposals.get(row.booking.id), choices }));
}
