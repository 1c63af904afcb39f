import { fileSizeText } from "../shared/attachment-preview";
import { startContextualTour } from "../shared/views";
import { receiptFileAccept } from "../../reading/receipt-files";
import type { ReceiptUploads } from "./use-receipt-uploads";
import { useWorkspace } from "../shared/workspace-context";
import { TourHelpButton } from "../../ui/tour-help-button";

// The head of the receipts view with the uploads and the manual entry, and the inbox folder panel.

export function ReceiptsHeader({
  onUpload,
  onEInvoice,
  onManualEntry,
}: {
  onUpload: (files: File[]) => void;
  onEInvoice: (file: File) => void;
  onManualEntry: () => void;
}) {
  return (
    <section
      data-contextual-tour="receipts-header"
      className="mb-6 rounded-3xl border border-slate-200 bg-white p-6 shadow-sm"
    >
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold text-slate-950">Belege und Rechnungen</h1>
          <p className="mt-2 max-w-2xl text-sm text-slate-600">
            Hier liegt der Belegordner für den aktiven Monat. Lade alle Rechnungen hoch oder erfasse Sonderfälle
            manuell; die automatische Zuordnung passiert danach bei den Kontoauszügen.
          </p>
        </div>
        <div className="flex flex-wrap gap-2 text-sm">
          <TourHelpButton title="Beleg-Tour starten" onStart={() => startContextualTour("receipts")} />
          <label
            data-contextual-tour="receipts-upload"
            className="cursor-pointer rounded-full bg-slate-900 px-3 py-1.5 text-white"
          >
            Belege hochladen
            <input
              type="file"
              multiple
              accept={receiptFileAccept}
              className="sr-only"
              data-receipt-upload
              onChange={(event) => {
                const files = Array.from(event.target.files ?? []);
                event.target.value = "";
                onUpload(files);
              }}
            />
          </label>
          <label data-contextual-tour="receipts-einvoice" className="cursor-pointer rounded-full border px-3 py-1.5">
            E-Rechnung hochladen
            <input
              type="file"
              accept=".xml,application/xml,text/xml,.pdf,application/pdf"
              className="sr-only"
              data-einvoice-upload
              onChange={(event) => {
                const file = event.target.files?.[0];
                event.target.value = "";
                if (file) onEInvoice(file);
              }}
            />
          </label>
          <button type="button" className="rounded-full border px-3 py-1.5" onClick={onManualEntry}>
            + Manuell erfassen
          </button>
        </div>
      </div>
    </section>
  );
}

export function ReceiptInboxPanel({ uploads, running }: { uploads: ReceiptUploads; running: boolean }) {
  const ws = useWorkspace();
  const period = ws.scope.activePeriod;
  const { inboxFiles, inboxStatus, checking, inboxLabel, scanReceiptInbox, readInboxReceipts, showReceiptInboxFolder } =
    uploads;
  return (
    <section
      data-contextual-tour="receipts-folder"
      className={`mb-6 rounded-3xl border bg-white p-6 shadow-sm ${inboxFiles.length ? "border-amber-400" : "border-slate-200"}`}
    >
      <p className="text-xs font-semibold uppercase tracking-[0.2em] text-slate-500">Beleg-Eingang {period.year}</p>
      <h2 className="mt-1 text-lg font-semibold">Eingangsordner für {inboxLabel}</h2>
      <p className="text-sm text-slate-600">
        Lege Fotos oder PDFs in den Monatsordner Eingang. ZANTOR prüft nur diesen Betrieb und Monat und verschiebt
        fertige Dateien danach in den passenden Verarbeitet-Ordner.
      </p>
      <p data-inbox-status className="mt-2 text-sm">
        {checking ? "Eingangsordner wird geprüft..." : inboxStatus}
      </p>
      {inboxFiles.length ? (
        <p className="mt-1 text-sm text-slate-700">
          {inboxFiles
            .slice(0, 3)
            .map((file) => `${file.fileName} (${fileSizeText(file.size)})`)
            .join(" · ")}
          {inboxFiles.length > 3 ? ` · +${inboxFiles.length - 3} weitere` : ""}
        </p>
      ) : null}
      <div className="mt-3 flex flex-wrap gap-2 text-sm">
        <button type="button" className="rounded-full border px-3 py-1" onClick={() => void showReceiptInboxFolder()}>
          Eingangsordner öffnen
        </button>
        <button
          type="button"
          disabled={checking}
          className="rounded-full border px-3 py-1 disabled:opacity-50"
          onClick={() => void scanReceiptInbox(false)}
        >
          Neue Belege prüfen
        </button>
        <button
          type="button"
          disabled={inboxFiles.length === 0 || running}
          className="rounded-full bg-slate-900 px-3 py-1 text-white disabled:opacity-50"
          onClick={() => void readInboxReceipts()}
        >
          Jetzt auslesen
        </button>
      </div>
    </section>
  );
}
