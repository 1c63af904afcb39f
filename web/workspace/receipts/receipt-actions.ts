// The receipts view's buckets, filters and row actions as changes of the data document. The view
// asks the change guard first; every function returns null when there is nothing to change.

import { isFullyAllocated, linkedTransactionIds, openReceiptAmount } from "../../accounting/allocation";
import { confirmedStatus, receiptDoubts, receiptFigureProblems } from "../../accounting/receipt-figures";
import { withoutOtherMonthWarning } from "../../accounting/duplicates";
import type { Receipt, SearchResult } from "../../accounting/records";
import { fuzzySearch } from "../../accounting/search";
import { receiptRatesOfPeriod } from "../../store/businesses";
import type { WorkspaceData } from "../../store/types";
import { receiptChanges } from "../shared/labels";
import type { OpenAmountOf } from "../shared/other-month-receipts";
import { cleanReceiptNote } from "../shared/receipt-note";
import { findReceipt, isManuallyBooked, replaceReceipt } from "../shared/receipt-bookings";
import { appendNote, receiptAudit, withAudit, withReceipts, type ChangeContext } from "../shared/record-changes";
import type { ReceiptFilters } from "../shared/views";

export type ReceiptBucket = "open" | "assigned" | "manual" | "private";

export const manualPaymentMethods = [
  { value: "Barzahlung", description: "Kasse oder privat vorgelegt" },
  { value: "Kreditkarte", description: "Firmenkarte oder Kreditkarte" },
  { value: "Sonstiges", description: "Anderer Zahlungsweg" },
] as const;

/**
 * A receipt's bucket; `open` is what of it is still open, so a receipt settled by payments of
 * another month counts as assigned in its own month.
 */
export function receiptBucket(receipt: Receipt, open = openReceiptAmount(receipt)): ReceiptBucket {
  if (receipt.status === "not_deductible") return "private";
  if (!(receipt.grossAmount > 0)) return "open";
  if (isFullyAllocated(receipt) || !(open > 0)) return "assigned";
  if (receipt.manualBookedAt || receipt.manualPaymentMethod) return "manual";
  return "open";
}

export function bucketCounts(
  receipts: readonly Receipt[],
  openOf: OpenAmountOf = openReceiptAmount,
): Record<ReceiptBucket | "all", number> {
  const counts = { all: receipts.length, open: 0, assigned: 0, manual: 0, private: 0 };
  for (const receipt of receipts) counts[receiptBucket(receipt, openOf(receipt))] += 1;
  return counts;
}

function matchesIssue(receipt: Receipt, issue: ReceiptFilters["issue"], openOf: OpenAmountOf): boolean {
  if (issue === "mixed") return receipt.vatRate === "mixed" && (receipt.status !== "checked" || !receipt.vatSplit);
  if (issue === "unlinked")
    return openOf(receipt) > 0 && !isManuallyBooked(receipt) && receipt.status !== "not_deductible";
  return true;
}

export function receiptSearchFields(receipt: Receipt): (string | number | undefined)[] {
  const firstBooking = linkedTransactionIds(receipt)[0];
  return [
    receipt.supplier,
    receipt.invoiceNumber,
    receipt.invoiceDate,
    receipt.status,
    receipt.source,
    receipt.fileName,
    cleanReceiptNote(receipt.note),
    firstBooking,
    receipt.grossAmount,
    receipt.netAmount,
    receipt.vatAmount,
  ];
}

/** The rows of the table: issue filter, then bucket, then the ranked search. */
export function filterReceipts(
  receipts: readonly Receipt[],
  filters: ReceiptFilters,
  search: string,
  openOf: OpenAmountOf = openReceiptAmount,
): SearchResult<Receipt>[] {
  const kept = receipts.filter(
    (receipt) =>
      matchesIssue(receipt, filters.issue, openOf) &&
      (filters.filter === "all" || receiptBucket(receipt, openOf(receipt)) === filters.filter),
  );
  return fuzzySearch(kept, search, receiptSearchFields);
}

/**
 * The rows and bucket counts of a month's receipts while nothing is searched, kept per receipt
 * list and open amounts (both made anew by a change of the month or of a link to it): the view
 * opened again finds them ready.
 */
const listed = new WeakMap<
  readonly Receipt[],
  { openOf: OpenAmountOf; counts?: Record<ReceiptBucket | "all", number>; rows: Map<string, SearchResult<Receipt>[]> }
>();

function listedOf(receipts: readonly Receipt[], openOf: OpenAmountOf) {
  let kept = listed.get(receipts);
  if (kept?.openOf !== openOf) listed.set(receipts, (kept = { openOf, rows: new Map() }));
  return kept;
}

/** `bucketCounts` of the list, made once per list and open amounts. */
export function listedBucketCounts(receipts: readonly Receipt[], openOf: OpenAmountOf) {
  const kept = listedOf(receipts, openOf);
  return (kept.counts ??= bucketCounts(receipts, openOf));
}

/** `filterReceipts`, kept per list, open amounts and filter while nothing is searched. */
export function listedReceipts(
  receipts: readonly Receipt[],
  filters: ReceiptFilters,
  search: string,
  openOf: OpenAmountOf,
): SearchResult<Receipt>[] {
  if (search.trim()) return filterReceipts(receipts, filters, search, openOf);
  const rows = listedOf(receipts, openOf).rows;
  const key = `${filters.filter} ${filters.issue}`;
  let kept = rows.get(key);
  if (!kept) rows.set(key, (kept = filterReceipts(receipts, filters, "", openOf)));
  return kept;
}

function cleanedNote(receipt: Receipt): Receipt {
  const note = cleanReceiptNote(receipt.note);
  return { ...receipt, note };
}

export function toggleReceiptPrivate(
  document: WorkspaceData,
  receiptId: string,
  context: ChangeContext,
): WorkspaceData | null {
  const before = findReceipt(document, receiptId);
  if (!before) return null;
  const toPrivate = before.status !== "not_deductible";
  let after: Receipt;
  if (toPrivate) {
    const { manualPaymentMethod: _method, manualBookedAt: _bookedAt, ...rest } = before;
    after = cleanedNote({ ...rest, status: "not_deductible" });
  } else {
    after = cleanedNote({
      ...before,
      status: confirmedStatus(before, receiptRatesOfPeriod(document, before.periodId)),
    });
  }
  return withAudit(withReceipts(document, replaceReceipt(document, after)), context, [
    receiptAudit(after, {
      action: "status_changed",
      reason: toPrivate ? "Als privat markiert" : "Wieder geschäftlich markiert",
      changes: receiptChanges(before, after),
    }),
  ]);
}

/**
 * The user confirms that a receipt held as the repeat of another month's is another invoice: it
 * is released, the pair is not asked about again, and a paid one counts.
 */
export function confirmOwnReceipt(
  document: WorkspaceData,
  receiptId: string,
  context: ChangeContext,
): WorkspaceData | null {
  const before = findReceipt(document, receiptId);
  const otherId = before?.repeatsOtherMonthReceipt;
  if (!before || !otherId) return null;
  const { repeatsOtherMonthReceipt: _held, ...rest } = before;
  const released: Receipt = {
    ...rest,
    confirmedDistinctFrom: [...new Set([...(before.confirmedDistinctFrom ?? []), otherId])],
    note: withoutOtherMonthWarning(before.note),
  };
  const paid = isFullyAllocated(released) || isManuallyBooked(released);
  const after: Receipt = {
    ...released,
    status:
      before.status === "not_deductible"
        ? before.status
        : paid
          ? confirmedStatus(released, receiptRatesOfPeriod(document, before.periodId))
          : before.status,
  };
  return withAudit(withReceipts(document, replaceReceipt(document, after)), context, [
    receiptAudit(after, {
      action: "status_changed",
      reason: "Als eigener Beleg bestätigt, nicht derselbe wie im anderen Monat",
      changes: receiptChanges(before, after),
    }),
  ]);
}

export function deleteReceipt(
  document: WorkspaceData,
  receiptId: string,
  context: ChangeContext,
): WorkspaceData | null {
  const removed = findReceipt(document, receiptId);
  if (!removed) return null;
  const noted = new Set(linkedTransactionIds(removed));
  const next = withReceipts(
    document,
    document.receipts.filter((receipt) => receipt.id !== receiptId),
  );
  const bankTransactions = next.bankTransactions.map((booking) =>
    noted.has(booking.id)
      ? { ...booking, reviewNote: appendNote(booking.reviewNote, "Beleg wurde gelöscht.") }
      : booking,
  );
  return withAudit({ ...next, bankTransactions }, context, [
    {
      periodId: removed.periodId,
      entityType: "receipt",
      entityId: removed.id,
      entityLabel: removed.invoiceNumber?.trim() || removed.supplier?.trim() || removed.fileName?.trim() || "Beleg",
      action: "deleted",
      reason: "Beleg gelöscht",
      changes: [{ field: "status", label: "Beleg", before: "Vorhanden", after: "Gelöscht" }],
    },
  ]);
}

/** What does not add up on a receipt about to be booked; empty when it may count. */
export function manualBookingProblems(receipt: Receipt, rates: readonly number[]): string[] {
  return receiptFigureProblems(receipt, rates);
}

/**
 * Books a receipt without bank booking; `overridden` notes that it was booked despite
 * `manualBookingProblems` or its doubts, which the booking confirms and clears.
 */
export function bookReceiptManually(
  document: WorkspaceData,
  receiptId: string,
  method: string,
  dialogNote: string,
  context: ChangeContext,
  overridden = false,
): WorkspaceData | null {
  const before = findReceipt(document, receiptId);
  if (!before) return null;
  const { bankTransactionId: _link, note: _note, doubts: _doubts, ...rest } = before;
  const doubted = receiptDoubts(before).length > 0;
  const note = [
    cleanReceiptNote(before.note),
    overridden ? (doubted ? doubtsOverriddenNote : overriddenNote) : "",
    dialogNote.trim(),
  ]
    .filter(Boolean)
    .join(" ");
  const after: Receipt = {
    ...rest,
    // A repeat of another month's receipt stays uncounted until the user decides.
    status: before.repeatsOtherMonthReceipt ? "new" : "checked",
    manualPaymentMethod: method,
    manualBookedAt: context.timestamp,
    note,
  };
  return withAudit(withReceipts(document, replaceReceipt(document, after)), context, [
    receiptAudit(after, {
      action: "booked",
      reason: `Manuell als ${method} gebucht`,
      changes: receiptChanges(before, after),
    }),
  ]);
}

const overriddenNote = "Trotz abweichender Werte gebucht.";
const doubtsOverriddenNote = "Trotz Hinweis gebucht.";

export function removeManualBooking(
  document: WorkspaceData,
  receiptId: string,
  context: ChangeContext,
): WorkspaceData | null {
  const before = findReceipt(document, receiptId);
  if (!before) return null;
  const { manualPaymentMethod: _method, manualBookedAt: _bookedAt, ...rest } = before;
  const after = cleanedNote({ ...rest, status: "new" });
  return withAudit(withReceipts(document, replaceReceipt(document, after)), context, [
    receiptAudit(after, {
      action: "unbooked",
      reason: "Manuelle Belegbuchung entfernt",
      changes: receiptChanges(before, after),
    }),
  ]);
}
