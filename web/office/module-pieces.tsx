import { History, Mail, Plus } from "lucide-react";
import type { ReactNode } from "react";
import { DataTable } from "../ui/data-table";
import { useRowWindow } from "../ui/row-window";
import type { EffectiveInvoiceStatus } from "../invoicing/records";
import { buttonClass } from "../ui/buttons";
import { invoiceStatusLabels } from "./module-labels";

// The invoicing module's own pieces: the status badge, the notice line, the fact tiles of the
// document dialogs, their editor sections and the button that opens a change history.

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

/** A labelled fact of a document dialog (its customer, its amount, its number). */
export function FactTile({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="apple-soft rounded-2xl border p-3">
      <p className="text-xs font-semibold text-slate-500">{label}</p>
      <p className="font-semibold text-ink">{children}</p>
    </div>
  );
}

/** A titled group of an editor dialog's fields; `paper` on a tinted ground, else on white. */
export function EditorSection({
  title,
  description,
  tone = "white",
  children,
}: {
  title: string;
  description: string;
  tone?: "white" | "paper";
  children: ReactNode;
}) {
  return (
    <section className={`rounded-2xl border border-line p-4 ${tone === "paper" ? "bg-paper/60" : "bg-white/70"}`}>
      <h3 className="text-sm font-semibold text-ink">{title}</h3>
      <p className="text-xs text-slate-500">{description}</p>
      <div className="mt-3 space-y-3">{children}</div>
    </section>
  );
}

/** The button that opens a document's change history; `describedBy` names the document it is for. */
export function HistoryButton({ describedBy, onClick }: { describedBy?: string; onClick: () => void }) {
  return (
    <button type="button" aria-describedby={describedBy} className={buttonClass.small} onClick={onClick}>
      <History className="h-3.5 w-3.5" aria-hidden="true" />
      Änderungsverlauf
    </button>
  );
}

/** The actions of a document list: its mail text and a new document. */
export function ListActions({
  newLabel,
  onMailText,
  onNew,
}: {
  newLabel: string;
  onMailText: () => void;
  onNew: () => void;
}) {
  return (
    <>
      <button type="button" className={buttonClass.secondary} onClick={onMailText}>
        <Mail className="h-4 w-4" aria-hidden="true" />
        E-Mail-Text
      </button>
      <button type="button" className={buttonClass.primary} onClick={onNew}>
        <Plus className="h-4 w-4" aria-hidden="true" />
        {newLabel}
      </button>
    </>
  );
}

/**
 * A module table in its own scrolling region (reachable by keyboard, named by `label`) that renders
 * only the rows near the screen.
 */
export function RegionTable<T>({
  label,
  minWidth,
  headers,
  emptyText,
  rows,
  renderRow,
}: {
  label: string;
  minWidth: string;
  headers: readonly string[];
  emptyText: string;
  rows: readonly T[];
  renderRow: (row: T) => ReactNode;
}) {
  const rowWindow = useRowWindow(rows.length);
  return (
    <div className="overflow-x-auto" tabIndex={0} role="region" aria-label={label}>
      <DataTable
        look="module"
        minWidth={minWidth}
        headers={headers}
        emptyText={emptyText}
        rows={rows.slice(rowWindow.from, rowWindow.to)}
        before={rowWindow.above}
        after={rowWindow.below}
        renderRow={renderRow}
      />
    </div>
  );
}
