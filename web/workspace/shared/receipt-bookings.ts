// How a receipt is paid: booked by hand or waiting for a bank booking, and the release of its
// link to a booking. The receipts, bank and matching views share these.

import { openReceiptAmount } from "../../accounting/allocation";
import type { Receipt } from "../../accounting/records";
import type { WorkspaceData } from "../../store/types";
import { releaseReceiptFromTransaction } from "./reconciliation";
import { appendNote, receiptAudit, withAudit, withReceipts, type ChangeContext } from "./record-changes";

export function isManuallyBooked(receipt: Receipt): boolean {
  return Boolean(receipt.manualBookedAt || receipt.manualPaymentMethod);
}

/** A receipt still waiting for a bank booking: no gross yet or an open amount, not booked otherwise, not private. */
export function isWithoutBankBooking(receipt: Receipt): boolean {
  return (
    (!(receipt.grossAmount > 0) || openReceiptAmount(receipt) > 0) &&
    !isManuallyBooked(receipt) &&
    receipt.status !== "not_deductible"
  );
}

/** Booked by hand (cash, card, other) and paid by no bank booking; the status does not matter. */
export function isManualWithoutBank(receipt: Receipt): boolean {
  if (!receipt.manualBookedAt && !receipt.manualPaymentMethod) return false;
  if (receipt.bankTransactionId) return false;
  return !(receipt.bankAllocations ?? []).some(
    (allocation) => typeof allocation?.amount === "number" && allocation.amount > 0,
  );
}

export function replaceReceipt(document: WorkspaceData, next: Receipt): Receipt[] {
  return document.receipts.map((receipt) => (receipt.id === next.id ? next : receipt));
}

export function findReceipt(document: WorkspaceData, id: string): Receipt | undefined {
  return (document.receipts ?? []).find((receipt) => receipt.id === id);
}

export function unassignReceiptBooking(
  document: WorkspaceData,
  receiptId: string,
  bookingId: string,
  context: ChangeContext,
): WorkspaceData | null {
  const receipt = findReceipt(document, receiptId);
  if (!receipt) return null;
  const booking = (document.bankTransactions ?? []).find((entry) => entry.id === bookingId);
  const next = withReceipts(document, replaceReceipt(document, releaseReceiptFromTransaction(receipt, bookingId)));
  const bankTransactions = next.bankTransactions.map((entry) =>
    entry.id === bookingId
      ? { ...entry, reviewNote: appendNote(entry.reviewNote, "Belegzuordnung wurde gelöst.") }
      : entry,
  );
  const changed = { ...next, bankTransactions };
  if (!booking) return changed;
  return withAudit(changed, context, [
    receiptAudit(receipt, {
      action: "unassigned",
      reason: "Bankzuordnung gelöst",
      changes: [
        {
          field: "bankTransactionId",
          label: "Bankbuchung",
          before: booking.bookingText || "-",
          after: "Nicht zugeordnet",
        },
      ],
    }),
  ]);
}
