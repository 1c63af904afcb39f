// Small steps shared by the record changes of the receipts, matching and bank views.

import { appendAuditEntries, createAuditEntry, type AuditEntryInput } from "../../accounting/audit-log";
import type { BankTransaction, Receipt, SalesEntry } from "../../accounting/records";
import type { WorkspaceData } from "../../store/types";
import { isBankSaleOf, recomputeChangedStatuses } from "./reconciliation";
import { bankSalesIn } from "./sales-duplicates";
import { recordIndexSteps } from "../../accounting/record-index";

/** Who and when of the audit entries of one change. */
export interface ChangeContext {
  businessId: string;
  /** ISO time stamp of the change. */
  timestamp: string;
}

export function changeContext(businessId: string, now: Date = new Date()): ChangeContext {
  return { businessId, timestamp: now.toISOString() };
}

/**
 * The document with new receipts and bookings, the outgoing bookings recomputed against them:
 * those the change touched, as against `document`, which holds them as a recompute left them.
 */
export function withReceipts(
  document: WorkspaceData,
  receipts: Receipt[],
  bookings = document.bankTransactions ?? [],
): WorkspaceData {
  const bankTransactions = recomputeChangedStatuses(
    { bookings: document.bankTransactions ?? [], receipts: document.receipts ?? [] },
    { bookings, receipts },
    document.periods,
  );
  return { ...document, receipts, bankTransactions };
}

export function appendNote(note: string | undefined, addition: string): string {
  const current = String(note ?? "").trim();
  return current ? `${current} ${addition}` : addition;
}

export type AuditInput = Omit<AuditEntryInput, "businessId" | "timestamp">;

export function withAudit(
  document: WorkspaceData,
  context: ChangeContext,
  entries: readonly AuditInput[],
): WorkspaceData {
  return appendAuditEntries(
    document,
    entries.map((entry) =>
      createAuditEntry({ ...entry, businessId: context.businessId, timestamp: context.timestamp }),
    ),
  );
}

export function bookingAudit(
  booking: BankTransaction,
  fields: Omit<AuditInput, "periodId" | "entityType" | "entityId" | "entityLabel">,
): AuditInput {
  return {
    ...fields,
    periodId: booking.periodId,
    entityType: "bank_transaction",
    entityId: booking.id,
    entityLabel: booking.bookingText,
  };
}

export function receiptAudit(
  receipt: Receipt,
  fields: Omit<AuditInput, "periodId" | "entityType" | "entityId" | "entityLabel">,
): AuditInput {
  return {
    periodId: receipt.periodId,
    entityType: "receipt",
    entityId: receipt.id,
    entityLabel: receiptLabel(receipt),
    ...fields,
  };
}

export function withoutBankSales(
  document: WorkspaceData,
  bookingIds: readonly string[],
): WorkspaceData["salesEntries"] {
  const sales = document.salesEntries ?? [];
  const goes = (entry: SalesEntry) => bookingIds.some((id) => isBankSaleOf(id, entry));
  // The same list when no sale goes (no copy made), so that what is worked out from it stays.
  return bankSalesIn(sales).some(goes) ? sales.filter((entry) => !goes(entry)) : sales;
}

export function receiptLabel(receipt: Receipt): string {
  return receipt.invoiceNumber?.trim() || receipt.supplier?.trim() || "";
}

/** The steps that make what a record change looks its records up in ready for the document. */
export function changeIndexSteps(document: WorkspaceData): (() => void)[] {
  const sales = document.salesEntries ?? [];
  return [
    ...recordIndexSteps(document.bankTransactions ?? [], document.receipts ?? [], sales),
    () => void bankSalesIn(sales),
  ];
}
