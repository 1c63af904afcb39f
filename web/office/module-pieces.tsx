import type { EffectiveInvoiceStatus } from "../invoicing/records";
import { invoiceStatusLabels } from "./module-labels";

// The invoicing module's own pieces: the status badge and the notice line.

const badgeStyles: Record<string, string> = {
  paid: "bg-basil/15 text-basil",
  draft: "bg-slate-200 text-slate-600",
  finalized: "bg-cyan-100 text-cyan-800",
  sent: "bg-ink/10 text-ink",
  cancelled: "bg-tomato/15 text-tomato",
  overdue: "bg-tomato/15 text-tomato",
};

export function InvoiceStatusBadge({ status }: { status: EffectiveInvoiceStatus | string }) {
  return (
    <span
      data-status={status}
      className={`inline-flex items-center rounded-full px-2.5 py-0.5 text-xs font-semibold ${badgeStyles[status] ?? badgeStyles.draft}`}
    >
      {invoiceStatusLabels[status] ?? status}
    </span>
  );
}

/** The module's notice line: one German sentence about the last action, empty for none. */
export type NoticeSetter = (text: string) => void;

export function NoticeLine({ text }: { text: string }) {
  if (!text) return null;
  return (
    <p
      role="status"
      data-quorvel-notice
      className="mt-4 rounded-2xl border border-basil/30 bg-basil/10 px-4 py-3 text-sm font-medium text-ink"
    >
      {text}
    </p>
  );
}
