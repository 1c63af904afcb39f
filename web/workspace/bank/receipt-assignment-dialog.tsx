import { Loader2 } from "lucide-react";
import { useId, type ChangeEvent, type ReactNode } from "react";
import { carriesNoInputVat } from "../../accounting/categories";
import { formatDate, formatEuro } from "../../accounting/money";
import type { BankTransaction, Receipt } from "../../accounting/records";
import { assignmentStatusTone, type DialogFigures, type ReceiptAssignmentForm } from "./receipt-assignment-model";
import { editorAmounts, hasReceiptMix, mixRates } from "../shared/receipt-editor-model";
import { LinkedReceiptRows } from "./bank-booking-editor";
import { receiptFileAccept } from "../../reading/receipt-files";
import { warningLabels } from "../shared/receipt-texts";
import { AmountField, TextField } from "../../ui/fields";
import { GrossSplitFields, RateChips } from "../shared/shared-pieces";
import { Drawer } from "../../ui/drawer";
import { OtherMonthSection } from "./other-month-section";
import { ReceiptDoubts } from "../shared/receipt-doubts";

// The panel "Beleg zuordnen" over the bank view: upload and read a receipt for one outgoing
// booking, enter it by hand, attach a proof, book without receipt or ignore the booking.

function pickFile(run: (file: File) => void) {
  return (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (file) run(file);
  };
}

export function ReceiptAssignmentDialog({
  booking,
  form,
  figures,
  linkedReceipts,
  receiptRates,
  message,
  warnings,
  doubts,
  reading,
  onChange,
  onUpload,
  onAttachProof,
  onSave,
  onIgnore,
  onClose,
  onPreview,
  onRelease,
  otherMonth,
  corrections,
}: {
  booking: BankTransaction;
  form: ReceiptAssignmentForm;
  figures: DialogFigures;
  linkedReceipts: readonly Receipt[];
  receiptRates: readonly number[];
  message: string;
  warnings: readonly string[];
  /** What the reading was unsure of while the figures stay as read; saving asks first. */
  doubts: readonly string[];
  reading: boolean;
  onChange: (form: ReceiptAssignmentForm) => void;
  onUpload: (file: File) => void;
  onAttachProof: (file: File) => void;
  onSave: () => void;
  onIgnore: () => void;
  onClose: () => void;
  onPreview: (receiptId: string) => void;
  onRelease: (receiptId: string) => void;
  /** Receipts of other months: offered, asked about, linked. */
  otherMonth: Omit<Parameters<typeof OtherMonthSection>[0], "booking" | "distinctLabel">;
  /** A refund or a returned payment this debit may be instead of a purchase. */
  corrections?: ReactNode;
}) {
  const set = (patch: Partial<ReceiptAssignmentForm>) => onChange({ ...form, ...patch });
  const amounts = editorAmounts(form);
  const tone = assignmentStatusTone(message, warnings, reading);
  const toneClass =
    tone === "progress"
      ? "bg-amber-50 text-amber-900"
      : tone === "problem"
        ? "bg-rose-50 text-rose-800"
        : "bg-slate-50";
  const labels = warningLabels(warnings).slice(0, 4);
  const namesFile = Boolean(form.fileName || form.attachmentId);
  const noInputVat = carriesNoInputVat(booking);
  const figuresId = useId();
  return (
    <Drawer
      label="Beleg zuordnen"
      compact
      eyebrow="Beleg zuordnen"
      title={booking.bookingText}
      description={
        <p>
          {formatDate(booking.date)} · {formatEuro(booking.amount)}
        </p>
      }
      onClose={onClose}
      data-assignment-dialog={booking.id}
    >
      <section className="mt-4 space-y-2">
        <p className="font-medium">Beleg wählen</p>
        {reading ? (
          <span className="inline-flex items-center gap-1 rounded-full bg-slate-200 px-3 py-1.5 text-sm">
            <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> Beleg wird gelesen...
          </span>
        ) : (
          <label className="inline-flex cursor-pointer items-center rounded-full bg-slate-900 px-3 py-1.5 text-sm text-white">
            + Beleg
            <input
              type="file"
              className="sr-only"
              data-assignment-upload
              accept={receiptFileAccept}
              onChange={pickFile(onUpload)}
            />
          </label>
        )}
        {form.fileName ? (
          <div data-assignment-file className="rounded-xl border p-2 text-sm">
            <p className="font-medium">{form.fileName}</p>
            <p>{message}</p>
          </div>
        ) : null}
        {corrections}
        <OtherMonthSection
          booking={booking}
          distinctLabel={namesFile ? "Trotzdem als eigenen Beleg speichern" : "Trotzdem ohne Beleg buchen"}
          {...otherMonth}
        />
        {linkedReceipts.length > 0 ? (
          <div>
            <p className="text-sm font-medium">Bereits zugeordnet</p>
            <LinkedReceiptRows
              bookingId={booking.id}
              receipts={linkedReceipts}
              onPreview={onPreview}
              onRelease={onRelease}
            />
          </div>
        ) : null}
      </section>

      <section className="mt-4 space-y-2">
        <p className="font-medium">Manuell zuordnen</p>
        <TextField look="stacked" label="Lieferant" value={form.supplier} onChange={(supplier) => set({ supplier })} />
        <AmountField label="Gesamtbetrag" value={form.gross} onChange={(gross) => set({ gross })} />
        <RateChips
          label="Steuersatz"
          value={form.vatRate}
          options={receiptRates.map(String)}
          withMix={hasReceiptMix(receiptRates)}
          onChange={(vatRate) =>
            set({ vatRate, gross0: "", gross7: "", gross19: "", gross10: "", gross13: "", gross20: "" })
          }
        />
        {form.vatRate === "mixed" && hasReceiptMix(receiptRates) ? (
          <GrossSplitFields rates={mixRates(receiptRates)} value={form} onChange={set} />
        ) : null}
        <TextField look="stacked" label="Notiz" value={form.note} onChange={(note) => set({ note })} />
        <label
          className={`inline-flex items-center rounded-full border px-3 py-1 text-sm ${reading ? "opacity-50" : "cursor-pointer"}`}
        >
          Nachweis anhängen ohne KI
          <input
            type="file"
            className="sr-only"
            data-assignment-proof
            disabled={reading}
            accept={receiptFileAccept}
            onChange={pickFile(onAttachProof)}
          />
        </label>
        {form.fileName ? <p className="text-sm text-slate-600">Datei für Druckmappe: {form.fileName}</p> : null}
        {noInputVat && form.vatRate === "0" ? (
          <p data-assignment-no-input-vat className="text-sm text-slate-600">
            {booking.category && booking.category !== "Sonstiges" ? `${booking.category}: ` : ""}Diese Zahlung enthält
            keine Vorsteuer, daher ist 0 % vorbelegt.
          </p>
        ) : null}
        <p id={figuresId} data-assignment-figures className="text-sm">
          Netto: {formatEuro(amounts.net)} · Vorsteuer: {formatEuro(amounts.vat)} · Restbetrag:{" "}
          {formatEuro(figures.rest)}
        </p>
        <ReceiptDoubts doubts={doubts} />
        <button
          type="button"
          aria-describedby={figuresId}
          disabled={!figures.canSave || reading}
          className="rounded-full bg-slate-900 px-4 py-2 text-sm text-white disabled:opacity-50"
          onClick={onSave}
        >
          {namesFile ? "Beleg zuordnen" : "Ohne Beleg buchen"}
        </button>
      </section>

      <section className="mt-6 rounded-xl border p-3 text-sm">
        <p className="font-medium">Abbuchung ignorieren</p>
        <p className="text-slate-600">
          Nutze das nur, wenn die Zahlung privat, doppelt oder nicht betriebsrelevant ist. Die Buchung wandert nach
          „Ignoriert“, verschwindet aus „Offen“ und wird nicht in die Beleg-/Vorsteuerprüfung einbezogen.
        </p>
        <button
          type="button"
          disabled={reading}
          className="mt-2 rounded-full border px-3 py-1 disabled:opacity-50"
          onClick={onIgnore}
        >
          Abbuchung ignorieren
        </button>
      </section>

      {reading ? (
        <section data-assignment-reading className="mt-4 rounded-xl bg-amber-50 p-3 text-sm">
          <p className="font-medium">Beleganalyse läuft...</p>
          <p>
            Die Datei wird gelesen, per OCR/KI analysiert und danach werden die Felder vorbereitet. Bitte diese Seite
            offen lassen.
          </p>
          <ol className="mt-1">
            <li>1. Datei empfangen</li>
            <li>2. Dokument wird gelesen</li>
            <li>3. Felder werden vorbereitet</li>
          </ol>
        </section>
      ) : null}

      <p role="status" data-assignment-status className={`mt-3 rounded-xl p-2 text-sm ${toneClass}`}>
        {message}
      </p>
      {labels.length ? (
        <p
          data-assignment-warnings
          className={`mt-1 rounded-xl p-2 text-sm ${tone === "problem" ? "bg-rose-50 text-rose-800" : "bg-amber-50 text-amber-900"}`}
        >
          {labels.join(" · ")}
        </p>
      ) : null}
      {figures.overcovered ? (
        <p className="mt-1 text-sm text-rose-700">
          Diese Abbuchung hat bereits Belege in Höhe von {formatEuro(figures.receiptTotal)}. Mit diesem neuen Beleg wäre
          die Bankbuchung überdeckt. Bitte vorhandenen Beleg unter „Belege“ bearbeiten oder dort die Datei/Zuordnung
          lösen.
        </p>
      ) : null}
      {figures.rest > 1 ? (
        <p className="mt-1 text-sm text-amber-900">
          Die Sammelzahlung ist nach diesem Beleg noch nicht vollständig ausgeglichen. Der Beleg kann trotzdem
          gespeichert werden; die Bankbuchung bleibt offen, bis die Belegsumme passt oder bewusst abgeschlossen wird.
        </p>
      ) : null}
    </Drawer>
  );
}
