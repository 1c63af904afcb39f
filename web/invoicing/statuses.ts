import type { CreditNote, CreditNoteStatus, Invoice, InvoiceStatus } from "./records";

// Status rules shared by the record operations, the audit history and the views.

const invoiceStatusLabels: Record<string, string> = {
  draft: "Entwurf",
  finalized: "Ausgestellt",
  sent: "Versendet",
  paid: "Bezahlt",
};

/** German label of an invoice status, as written into audit changes. */
export function invoiceStatusLabel(status: string | null | undefined): string {
  return invoiceStatusLabels[String(status ?? "")] ?? "Storniert";
}

/** A draft is the only editable and deletable invoice. */
export function isDraftInvoice(invoice: Pick<Invoice, "status"> | null | undefined): boolean {
  return invoice?.status === "draft";
}

/** Issued invoices ("finalized", "sent", "paid") can only be cancelled. */
export function isIssuedInvoice(invoice: Pick<Invoice, "status"> | null | undefined): boolean {
  const status = invoice?.status as InvoiceStatus | undefined;
  return status === "finalized" || status === "sent" || status === "paid";
}

const creditNoteStatuses: readonly CreditNoteStatus[] = ["draft", "finalized", "sent", "cancelled"];

function isCreditNoteStatus(value: unknown): value is CreditNoteStatus {
  return creditNoteStatuses.includes(value as CreditNoteStatus);
}

type CreditNoteStatusFields = Pick<CreditNote, "status" | "cancelledAt" | "sent" | "finalizedAt">;

/** The stored status, or the one derived from the older fields of a record without it. */
export function creditNoteStatus(creditNote: CreditNoteStatusFields): CreditNoteStatus {
  if (isCreditNoteStatus(creditNote.status)) return creditNote.status;
  if (creditNote.cancelledAt) return "cancelled";
  if (creditNote.sent === true) return "sent";
  if (creditNote.finalizedAt) return "finalized";
  return "draft";
}

/** German label of a credit note's status (or of a status text). */
export function creditNoteStatusLabel(creditNote: CreditNoteStatusFields | string | null | undefined): string {
  const status = typeof creditNote === "string" || creditNote == null ? creditNote : creditNoteStatus(creditNote);
  if (status === "finalized") return "Ausgestellt";
  if (status === "sent") return "Versendet";
  if (status === "cancelled") return "Storniert";
  return "Entwurf";
}

/** Only a draft credit note is editable and deletable. */
export function isDraftCreditNote(creditNote: CreditNoteStatusFields): boolean {
  return creditNoteStatus(creditNote) === "draft";
}

/** Finalised and sent credit notes can be cancelled. */
export function isCancellableCreditNote(creditNote: CreditNoteStatusFields): boolean {
  const status = creditNoteStatus(creditNote);
  return status === "finalized" || status === "sent";
}
