import type { Invoice } from "../invoicing/records";
import { buttonClass } from "../ui/buttons";
import { ModalFrame } from "../ui/modal";
import type { InvoiceOutputAction } from "./invoice-outputs";

// The question before a draft's first output: it then gets its final number and is locked.

const confirmLabels: Record<InvoiceOutputAction, string> = {
  email: "E-Mail vorbereiten",
  xml: "XML erzeugen",
  pdf: "PDF erzeugen",
};

export function FinalizeDialog({
  invoice,
  action,
  busy,
  refusal = "",
  onCancel,
  onConfirm,
}: {
  invoice: Invoice;
  action: InvoiceOutputAction;
  busy: boolean;
  /** Why the last try gave no output. */
  refusal?: string;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  return (
    <ModalFrame labelledBy="finalize-dialog-title" onClose={onCancel} busy={busy} size="sm">
      <p className="text-xs font-bold uppercase tracking-wide text-basil">Rechnung finalisieren</p>
      <h2 id="finalize-dialog-title" className="mt-1 text-lg font-semibold text-ink">
        {invoice.invoiceNumber} endgültig ausgeben?
      </h2>
      <p className="mt-2 text-sm text-slate-600">
        ZANTOR vergibt jetzt die nächste endgültige Rechnungsnummer. Danach kann diese Rechnung nicht mehr bearbeitet
        oder gelöscht werden.
      </p>
      {refusal ? (
        <p
          role="alert"
          data-finalize-refusal
          className="mt-3 rounded-2xl border border-tomato/30 bg-tomato/10 px-3 py-2 text-sm text-tomato"
        >
          {refusal}
        </p>
      ) : null}
      <div className="mt-5 flex justify-end gap-2">
        <button type="button" className={buttonClass.secondary} onClick={onCancel} disabled={busy}>
          Abbrechen
        </button>
        <button type="button" className={buttonClass.primary} onClick={onConfirm} disabled={busy}>
          {busy ? "Wird erzeugt ..." : confirmLabels[action]}
        </button>
      </div>
    </ModalFrame>
  );
}
