import type { AuditChange } from "../accounting/records";
import type {
  CreditNote,
  Invoice,
  InvoiceAuditAction,
  InvoiceAuditEntry,
  InvoiceAuditEntityType,
  InvoicingData,
} from "./records";
import { creditNoteStatusLabel, invoiceStatusLabel } from "./statuses";

// The invoicing store's own audit log: entries are only ever added, newest first.

export const invoiceAuditActionLabels: Record<InvoiceAuditAction, string> = {
  baseline: "Bestand übernommen",
  finalized: "Rechnung ausgestellt",
  sent: "Als versendet markiert",
  paid: "Als bezahlt markiert",
  cancelled: "Rechnung storniert",
  credit_note_created: "E-Gutschrift angelegt",
  credit_note_updated: "E-Gutschrift geändert",
  credit_note_finalized: "E-Gutschrift ausgestellt",
  credit_note_sent: "E-Gutschrift versendet",
  credit_note_cancelled: "E-Gutschrift storniert",
  credit_note_deleted: "E-Gutschrift gelöscht",
};

/** Display label of an action; an unknown action shows as a deletion. */
export function invoiceAuditActionLabel(action: string): string {
  return Object.hasOwn(invoiceAuditActionLabels, action)
    ? invoiceAuditActionLabels[action as InvoiceAuditAction]
    : invoiceAuditActionLabels.credit_note_deleted;
}

export const baselineReason = "Bestand übernommen";

function withReason(entry: InvoiceAuditEntry, reason: string | null | undefined): InvoiceAuditEntry {
  const trimmed = typeof reason === "string" ? reason.trim() : "";
  return trimmed ? { ...entry, reason: trimmed } : entry;
}

export function invoiceAuditEntry(
  invoice: Pick<Invoice, "id" | "invoiceNumber">,
  action: InvoiceAuditAction,
  timestamp: string,
  changes: AuditChange[],
  reason?: string | null,
): InvoiceAuditEntry {
  return withReason(
    {
      id: `invoice-audit-${invoice.id}-${action}-${timestamp}`,
      entityType: "invoice",
      entityId: invoice.id,
      documentNumber: invoice.invoiceNumber || invoice.id,
      action,
      timestamp,
      changes,
    },
    reason,
  );
}

export function creditNoteAuditEntry(
  creditNote: Pick<CreditNote, "id" | "creditNoteNumber">,
  action: InvoiceAuditAction,
  timestamp: string,
  changes: AuditChange[],
  reason?: string | null,
): InvoiceAuditEntry {
  return withReason(
    {
      id: `credit-note-audit-${creditNote.id}-${action}-${timestamp}`,
      entityType: "credit_note",
      entityId: creditNote.id,
      documentNumber: creditNote.creditNoteNumber || creditNote.id,
      action,
      timestamp,
      changes,
    },
    reason,
  );
}

/** Data with the entry put first in its log; unchanged when an entry of that id exists. */
export function appendInvoiceAuditEntry(data: InvoicingData, entry: InvoiceAuditEntry): InvoicingData {
  const log = Array.isArray(data.auditLog) ? data.auditLog : [];
  if (log.some((existing) => existing.id === entry.id)) return data;
  return { ...data, auditLog: [entry, ...log] };
}

/** Newest first by time stamp text; equal time stamps keep their order. */
export function sortAuditNewestFirst(entries: readonly InvoiceAuditEntry[]): InvoiceAuditEntry[] {
  return entries
    .map((entry, index) => ({ entry, index }))
    .sort((a, b) => {
      if (a.entry.timestamp === b.entry.timestamp) return a.index - b.index;
      return a.entry.timestamp > b.entry.timestamp ? -1 : 1;
    })
    .map(({ entry }) => entry);
}

function auditHistory(data: InvoicingData, entityType: InvoiceAuditEntityType, id: string): InvoiceAuditEntry[] {
  const log = Array.isArray(data.auditLog) ? data.auditLog : [];
  return sortAuditNewestFirst(log.filter((entry) => entry.entityType === entityType && entry.entityId === id));
}

/** The ids of the documents of one kind that have at least one history entry, in one pass over the log. */
export function idsWithAuditHistory(data: InvoicingData, entityType: InvoiceAuditEntityType): Set<string> {
  const log = Array.isArray(data.auditLog) ? data.auditLog : [];
  return new Set(log.filter((entry) => entry.entityType === entityType).map((entry) => entry.entityId));
}

export function invoiceAuditHistory(data: InvoicingData, invoiceId: string): InvoiceAuditEntry[] {
  return auditHistory(data, "invoice", invoiceId);
}

export function creditNoteAuditHistory(data: InvoicingData, creditNoteId: string): InvoiceAuditEntry[] {
  return auditHistory(data, "credit_note", creditNoteId);
}

function nonEmptyText(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

export function isValidInvoiceAuditEntry(value: unknown): value is InvoiceAuditEntry {
  if (!value || typeof value !== "object") return false;
  const entry = value as Record<string, unknown>;
  return (
    nonEmptyText(entry.id) &&
    (entry.entityType === "invoice" || entry.entityType === "credit_note") &&
    nonEmptyText(entry.entityId) &&
    nonEmptyText(entry.documentNumber) &&
    nonEmptyText(entry.action) &&
    nonEmptyText(entry.timestamp) &&
    Array.isArray(entry.changes)
  );
}

function statusBaselineChange(after: string): AuditChange[] {
  return [{ field: "status", label: "Status", before: "-", after }];
}

function midnightOf(date: string | undefined): string {
  return `${date || "2000-01-01"}T00:00:00.000Z`;
}

/**
 * The log with invalid entries dropped and one "baseline" entry for every issued invoice and
 * every credit note that has none. Baseline ids depend only on the document, so applying this
 * again adds nothing.
 */
export function withBaselineAuditEntries(
  log: unknown,
  invoices: readonly Invoice[],
  creditNotes: readonly CreditNote[],
): InvoiceAuditEntry[] {
  const kept = (Array.isArray(log) ? log : []).filter(isValidInvoiceAuditEntry);
  const covered = new Set(kept.map((entry) => `${entry.entityType}\u0000${entry.entityId}`));
  const baselines: InvoiceAuditEntry[] = [];
  for (const invoice of invoices) {
    if (invoice.status === "draft" || covered.has(`invoice\u0000${invoice.id}`)) continue;
    covered.add(`invoice\u0000${invoice.id}`);
    const timestamp = invoice.cancelledAt || invoice.finalizedAt || midnightOf(invoice.invoiceDate);
    baselines.push(
      invoiceAuditEntry(
        invoice,
        "baseline",
        timestamp,
        statusBaselineChange(invoiceStatusLabel(invoice.status)),
        baselineReason,
      ),
    );
  }
  for (const creditNote of creditNotes) {
    if (covered.has(`credit_note\u0000${creditNote.id}`)) continue;
    covered.add(`credit_note\u0000${creditNote.id}`);
    const timestamp = creditNote.cancelledAt || creditNote.finalizedAt || midnightOf(creditNote.issueDate);
    baselines.push(
      creditNoteAuditEntry(
        creditNote,
        "baseline",
        timestamp,
        statusBaselineChange(creditNoteStatusLabel(creditNote)),
        baselineReason,
      ),
    );
  }
  return sortAuditNewestFirst([...kept, ...baselines]);
}

type CreditNoteVersion = Pick<
  CreditNote,
  | "invoiceId"
  | "creditNoteNumber"
  | "issueDate"
  | "draft"
  | "status"
  | "sent"
  | "finalizedAt"
  | "cancelledAt"
  | "cancellationNumber"
>;

function text(value: unknown): string {
  return value == null ? "" : String(value);
}

const creditNoteChangeFields: ReadonlyArray<{
  field: string;
  label: string;
  value: (note: CreditNoteVersion) => string;
}> = [
  { field: "invoiceId", label: "Ausgangsrechnung", value: (note) => text(note.invoiceId) },
  { field: "creditNoteNumber", label: "Gutschriftnummer", value: (note) => text(note.creditNoteNumber) },
  { field: "issueDate", label: "Gutschriftdatum", value: (note) => text(note.issueDate) || "-" },
  { field: "gross", label: "Bruttobetrag", value: (note) => text(note.draft?.gross) },
  { field: "vatRate", label: "Steuersatz", value: (note) => `${text(note.draft?.vatRate)} %` },
  { field: "reason", label: "Grund", value: (note) => text(note.draft?.reason) },
  { field: "status", label: "Status", value: (note) => creditNoteStatusLabel(note) },
  { field: "cancellationNumber", label: "Stornonummer", value: (note) => text(note.cancellationNumber) || "-" },
];

/** The field changes between two versions of a credit note, in a fixed order. */
export function creditNoteChanges(before: CreditNoteVersion, after: CreditNoteVersion): AuditChange[] {
  const changes: AuditChange[] = [];
  for (const { field, label, value } of creditNoteChangeFields) {
    const old = value(before);
    const next = value(after);
    if (old !== next) changes.push({ field, label, before: old, after: next });
  }
  return changes;
}
