import { Mail, Printer, X } from "lucide-react";
import { useId, useState } from "react";
import { DialogHeader, ModalFrame } from "../ui/modal";
import { buttonClass } from "../ui/buttons";
import { TextAreaField } from "../ui/fields";

// Dialogs shared by the quotes and invoices views: the two mail-text editors and the
// document preview.

interface MailTemplateDialogProps {
  template: string;
  onClose: () => void;
  onSave: (text: string) => void;
}

interface MailTemplateTexts {
  eyebrow: string;
  description: string;
  placeholders: readonly string[];
}

const quoteMailTexts: MailTemplateTexts = {
  eyebrow: "Angebote",
  description:
    "Dieser Text wird verwendet, wenn du bei einem Angebot auf E-Mail klickst. Die Angebots-PDF speicherst du separat über Vorschau oder PDF und hängst sie manuell an.",
  placeholders: ["{kontakt}", "{kunde}", "{angebotsnummer}", "{betrag}", "{gültig_bis}", "{absender}"],
};

const invoiceMailTexts: MailTemplateTexts = {
  eyebrow: "Rechnungen",
  description:
    "Dieser Text wird verwendet, wenn du bei einer Rechnung auf E-Mail klickst. Die Rechnungs-PDF wird vorher heruntergeladen und muss dann manuell angehängt werden.",
  placeholders: ["{kontakt}", "{kunde}", "{rechnungsnummer}", "{betrag}", "{fällig_bis}", "{absender}"],
};

/** Appends a placeholder, after a blank unless the text is empty or ends with a line feed. */
export function appendPlaceholder(text: string, placeholder: string): string {
  if (text === "" || text.endsWith("\n")) return text + placeholder;
  return `${text} ${placeholder}`;
}

function MailTemplateDialog({
  template,
  onClose,
  onSave,
  texts,
}: MailTemplateDialogProps & { texts: MailTemplateTexts }) {
  const titleId = useId();
  const [text, setText] = useState(template);
  return (
    <ModalFrame labelledBy={titleId} onClose={onClose} size="lg">
      <DialogHeader
        titleId={titleId}
        eyebrow={texts.eyebrow}
        title="E-Mail-Text bearbeiten"
        description={texts.description}
        onClose={onClose}
      />
      <div className="mt-4">
        <TextAreaField label="Mailtext" rows={11} value={text} onChange={setText} />
      </div>
      <div className="mt-3 rounded-2xl border border-line bg-paper p-3">
        <p className="text-xs font-semibold text-slate-600">Verfügbare Platzhalter</p>
        <div className="mt-2 flex flex-wrap gap-2">
          {texts.placeholders.map((placeholder) => (
            <button
              key={placeholder}
              type="button"
              className={buttonClass.small}
              onClick={() => setText((current) => appendPlaceholder(current, placeholder))}
            >
              {placeholder}
            </button>
          ))}
        </div>
      </div>
      <footer className="mt-5 flex justify-end gap-2">
        <button type="button" className={buttonClass.secondary} onClick={onClose}>
          Abbrechen
        </button>
        <button type="button" className={buttonClass.primary} onClick={() => onSave(text)}>
          Text speichern
        </button>
      </footer>
    </ModalFrame>
  );
}

export function QuoteMailTemplateDialog(props: MailTemplateDialogProps) {
  return <MailTemplateDialog {...props} texts={quoteMailTexts} />;
}

export function InvoiceMailTemplateDialog(props: MailTemplateDialogProps) {
  return <MailTemplateDialog {...props} texts={invoiceMailTexts} />;
}

export interface DocumentPreview {
  title: string;
  html: string;
  onPrint?: () => void;
  onMail?: () => void;
}

/** A large modal showing a document's HTML in a frame; the page there runs without access to the app. */
export function DocumentPreviewDialog({ preview, onClose }: { preview: DocumentPreview; onClose: () => void }) {
  const titleId = useId();
  return (
    <ModalFrame labelledBy={titleId} onClose={onClose} size="xl">
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <p className="text-xs font-bold uppercase tracking-wide text-basil">Vorschau</p>
          <h2 id={titleId} className="mt-1 text-xl font-semibold text-ink">
            {preview.title}
          </h2>
        </div>
        <div className="flex flex-wrap items-center gap-2">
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
          <button
            type="button"
            className="rounded-full border border-line bg-white p-2 text-ink hover:bg-paper"
            aria-label="Vorschau schließen"
            onClick={onClose}
          >
            <X className="h-4 w-4" aria-hidden="true" />
          </button>
        </div>
      </header>
      <iframe
        title={preview.title}
        srcDoc={preview.html}
        sandbox="allow-scripts allow-modals"
        className="mt-4 h-[70vh] w-full rounded-2xl border border-line bg-white"
      />
    </ModalFrame>
  );
}
