import { invoiceAuditActionLabel } from "./audit-history";
import type { InvoiceAuditEntry } from "./records";

// What the audit history dialog shows of each entry, free of React.

const isoTimestamp = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(?::\d{2}(?:\.\d{1,3})?)?(?:Z|[+-]\d{2}:\d{2})$/;

function pad(value: number): string {
  return String(value).padStart(2, "0");
}

/** An ISO time stamp in local time as "28.05.2026, 12:00"; other text as stored. */
export function formatAuditTimestamp(timestamp: string): string {
  if (!isoTimestamp.test(timestamp)) return timestamp;
  const moment = new Date(timestamp);
  if (Number.isNaN(moment.getTime())) return timestamp;
  const date = `${pad(moment.getDate())}.${pad(moment.getMonth() + 1)}.${String(moment.getFullYear()).padStart(4, "0")}`;
  return `${date}, ${pad(moment.getHours())}:${pad(moment.getMinutes())}`;
}

export interface AuditHistoryBlock {
  key: string;
  title: string;
  documentLine: string;
  time: string;
  changes: Array<{ key: string; label: string; before: string; after: string }>;
  reasonLine: string | null;
}

export function auditHistoryBlocks(entries: readonly InvoiceAuditEntry[]): AuditHistoryBlock[] {
  return entries.map((entry, index) => ({
    key: `${entry.id}-${index}`,
    title: invoiceAuditActionLabel(entry.action),
    documentLine: `Dokument ${entry.documentNumber}`,
    time: formatAuditTimestamp(entry.timestamp),
    changes: (Array.isArray(entry.changes) ? entry.changes : []).map((change, changeIndex) => ({
      key: `${change.field}-${changeIndex}`,
      label: String(change.label ?? ""),
      before: String(change.before ?? ""),
      after: String(change.after ?? ""),
    })),
    reasonLine: entry.reason ? `Grund: ${entry.reason}` : null,
  }));
}
