import { Mail, Printer, X } from "lucide-react";
import { useId, useState } from "react";
import { buttonClass, ModalFrame } from "./kit";

// The document preview and the mail-text dialog of the invoices view.

export interface DocumentPreview {
  title: string;
  html: string;
  onPrint?: () => void;
  onMail?: () => void;
}

export function DocumentPreviewDialog({ preview, onClose }: { preview: DocumentPreview; onClose: () => void }) {
  const titleId = useId();
  return (
    <ModalFrame labelledBy={titleId} onClose={onClose} size="xl">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <p className="text-xs font-bold uppercase tracking-wide text-basil">Vorschau</p>
          <h2 id={titleId} className="mt-1 text-lg font-semibold text-ink">
            {preview.title}
          </h2>
        </div>
        <div className="flex items-center gap-2">
          {preview.onMail ? (
            <button type="button" className={buttonClass.secondary} onClick={preview.onMail}>
              <Mail className="h-4 w-4" aria-hidden="true" />
              E-Mail
            </button>
          ) : null}
          {preview.onPrint ? (
            <button type="button" className={buttonClass.primary} onClick={preview.onPrint}>
              <Printer className="h-4 w-4" aria-hidden="true" />
              Drucken / PDF
            </button>
          ) : null}
          <button type="button" className={buttonClass.icon} aria-label="Vorschau schließen" title="Vorschau schließen" onClick={onClose}>
            <X className="h-4 w-4" aria-hidden="true" />
          </button>
        </div>
      </div>
      <iframe title={preview.title} srcDoc={preview.html} className="mt-4 h-[70vh] w-full rounded-2xl border border-line bg-white" />
    </ModalFrame>
  );
}

const invoicePlaceholders = ["{kontakt}", "{kunde}", "{rechnungsnummer}", "{betrag}", "{fällig_bis}", "{absender}"];

export function InvoiceMailTemplateDialog({
  template,
  onClose,
  onSave,
}: {
  template: string;
  onClose: () => void;
  onSave: (text: string) => void;
}) {
  const titleId = useId();
  const [text, setText] = useState(template);
  const append = (placeholder: string) =>
    setText((current) => (current === "" || current.endsWith("\n") ? current + placeholder : `${current} ${placeholder}`));
  return (
    <ModalFrame labelledBy={titleId} onClose={onClose} size="lg">
      <p className="text-xs font-bold uppercase tracking-wide text-basil">Rechnungen</p>
      <h2 id={titleId} className="mt-1 text-lg font-semibold text-ink">
        E-Mail-Text bearbeiten
      </h2>
      <p className="mt-1 text-sm text-slate-600">
        Dieser Text wird verwendet, wenn du bei einer Rechnung auf E-Mail klickst. Die Rechnungs-PDF wird vorher heruntergeladen und
        muss dann manuell angehängt werden.
      </p>
      <label className="mt-4 block text-xs font-semibold text-slate-600">
        Mailtext
        <textarea
          rows={11}
          className="apple-input mt-1 w-full rounded-xl border px-3 py-2 text-sm font-normal text-ink"
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
      </label>
      <div className="apple-soft mt-3 rounded-2xl border p-3">
        <p className="text-xs font-semibold text-slate-600">Verfügbare Platzhalter</p>
        <div className="mt-2 flex flex-wrap gap-2">
          {invoicePlaceholders.map((placeholder) => (
            <button key={placeholder} type="button" className={buttonClass.small} onClick={() => append(placeholder)}>
              {placeholder}
            </button>
          ))}
        </div>
      </div>
      <div className="mt-4 flex justify-end gap-2">
        <button type="button" className={buttonClass.secondary} onClick={onClose}>
          Abbrechen
        </button>
        <button type="button" className={buttonClass.primary} onClick={() => onSave(text)}>
          Text speichern
        </button>
      </div>
    </ModalFrame>
  );
}
