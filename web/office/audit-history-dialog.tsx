import { History, X } from "lucide-react";
import type { MouseEvent } from "react";
import { auditHistoryBlocks } from "../invoicing/audit-history-view";
import type { InvoiceAuditEntry } from "../invoicing/records";
import { DialogLayer } from "../ui/modal";

export interface AuditHistoryDialogProps {
  /** "Rechnung" or "E-Gutschrift". */
  documentLabel: string;
  documentNumber: string;
  /** Entries of one document, newest first. */
  entries: readonly InvoiceAuditEntry[];
  onClose: () => void;
}

export function AuditHistoryDialog({ documentLabel, documentNumber, entries, onClose }: AuditHistoryDialogProps) {
  const blocks = auditHistoryBlocks(entries);
  const stop = (event: MouseEvent) => event.stopPropagation();
  return (
    <DialogLayer
      className="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/40 p-4"
      onClose={onClose}
      data-testid="audit-history-backdrop"
    >
      <section
        role="dialog"
        aria-modal="true"
        aria-labelledby="audit-history-title"
        tabIndex={-1}
        className="modal-surface flex max-h-[85vh] w-full max-w-xl flex-col rounded-xl bg-white shadow-xl"
        onClick={stop}
      >
        <header className="flex items-start justify-between gap-4 border-b border-slate-200 px-5 py-4">
          <div>
            <p className="flex items-center gap-1.5 text-xs font-semibold uppercase tracking-wide text-slate-500">
              <History className="h-3.5 w-3.5" aria-hidden="true" />
              Änderungsverlauf
            </p>
            <h2 id="audit-history-title" className="mt-1 text-lg font-semibold text-slate-900">
              {documentLabel} {documentNumber}
            </h2>
            <p className="mt-1 text-sm text-slate-600">Automatisch protokollierte fachliche Änderungen.</p>
          </div>
          <button
            type="button"
            onClick={onClose}
            aria-label="Änderungsverlauf schließen"
            title="Änderungsverlauf schließen"
            className="rounded-md p-1.5 text-slate-500 hover:bg-slate-100 hover:text-slate-900"
          >
            <X className="h-5 w-5" aria-hidden="true" />
          </button>
        </header>
        <ol className="space-y-3 overflow-y-auto px-5 py-4">
          {blocks.map((block) => (
            <li key={block.key} className="rounded-lg border border-slate-200 px-4 py-3">
              <div className="flex flex-wrap items-baseline justify-between gap-2">
                <p className="font-medium text-slate-900">{block.title}</p>
                <p className="text-xs text-slate-500">{block.time}</p>
              </div>
              <p className="text-xs text-slate-500">{block.documentLine}</p>
              {block.changes.length > 0 && (
                <dl className="mt-2 space-y-1 text-sm">
                  {block.changes.map((change) => (
                    <div key={change.key} className="flex flex-wrap gap-x-2">
                      <dt className="text-slate-500">{change.label}</dt>
                      <dd className="text-slate-700">
                        {change.before} → <strong className="font-semibold text-slate-900">{change.after}</strong>
                      </dd>
                    </div>
                  ))}
                </dl>
              )}
              {block.reasonLine && <p className="mt-2 text-sm text-slate-600">{block.reasonLine}</p>}
            </li>
          ))}
        </ol>
      </section>
    </DialogLayer>
  );
}
