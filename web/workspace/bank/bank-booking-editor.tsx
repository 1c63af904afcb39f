import { allocatedAmountForTransaction } from "../../accounting/allocation";
import type { BankTransaction, Receipt, SalesEntry } from "../../accounting/records";
import type { BookingEditorForm } from "./bank-actions";
import { formatMoney, salesEntryLines } from "../shared/labels";
import { emptyGrossTexts, grossTextRates } from "../shared/reconciliation";
import { AmountField, TextField } from "../../ui/fields";
import { RateChips, RateGrossFields } from "../shared/shared-pieces";
import { Drawer } from "../../ui/drawer";

// The drawer "Bankbuchung bearbeiten": corrects a booking, releases its receipts and keeps the
// sales entry derived from an incoming booking in step.

export const bookingEditorElementId = "bankbuchung-bearbeiten";

export function LinkedReceiptRows({
  bookingId,
  receipts,
  onPreview,
  onRelease,
}: {
  bookingId: string;
  receipts: readonly Receipt[];
  onPreview: (receiptId: string) => void;
  onRelease: (receiptId: string) => void;
}) {
  return (
    <ul className="mt-2 space-y-2">
      {receipts.map((receipt) => {
        const allocated = allocatedAmountForTransaction(receipt, bookingId);
        return (
          <li
            key={receipt.id}
            data-linked-receipt={receipt.id}
            className="flex items-start justify-between gap-2 rounded-xl bg-slate-50 p-2 text-sm"
          >
            <div>
              <p className="font-medium">{receipt.fileName || receipt.supplier || "Beleg"}</p>
              <p className="text-xs text-slate-600">
                {receipt.supplier || "Lieferant offen"} · {formatMoney(allocated || receipt.grossAmount)}
              </p>
            </div>
            <div className="flex gap-1">
              <button type="button" className="rounded-full border px-2 py-0.5" onClick={() => onPreview(receipt.id)}>
                Anzeigen
              </button>
              <button type="button" className="rounded-full border px-2 py-0.5" onClick={() => onRelease(receipt.id)}>
                Zuordnung lösen
              </button>
            </div>
          </li>
        );
      })}
    </ul>
  );
}

export function BookingEditorDrawer({
  booking,
  form,
  linkedReceipts,
  derivedSale,
  salesRates,
  standardRate,
  onChange,
  onSave,
  onClose,
  onPreview,
  onRelease,
}: {
  booking: BankTransaction;
  form: BookingEditorForm;
  linkedReceipts: readonly Receipt[];
  derivedSale: SalesEntry | undefined;
  salesRates: readonly number[];
  standardRate: number;
  onChange: (form: BookingEditorForm) => void;
  onSave: () => void;
  onClose: () => void;
  onPreview: (receiptId: string) => void;
  onRelease: (receiptId: string) => void;
}) {
  const set = (patch: Partial<BookingEditorForm>) => onChange({ ...form, ...patch });
  const mixedSale = derivedSale
    ? salesEntryLines(derivedSale).filter((line) => line.gross > 0 || line.net > 0 || line.vat > 0).length >= 2
    : false;
  return (
    <Drawer
      id={bookingEditorElementId}
      label="Bankbuchung bearbeiten"
      eyebrow="Kontoauszug"
      title="Bankbuchung bearbeiten"
      description="Korrigiere erkannte Buchungen und löse falsche Belegzuordnungen direkt hier."
      onClose={onClose}
      data-booking-editor={booking.id}
      footer={
        <>
          <button type="button" className="rounded-full bg-slate-900 px-4 py-2 text-sm text-white" onClick={onSave}>
            Änderungen speichern
          </button>
          <button type="button" className="rounded-full border px-4 py-2 text-sm" onClick={onClose}>
            Abbrechen
          </button>
        </>
      }
    >
      {linkedReceipts.length > 0 ? (
        <section className="mt-4 rounded-2xl border p-3">
          <p className="text-xs uppercase tracking-widest text-slate-500">Belegzuordnung</p>
          <p className="font-medium">Zugeordnete Belege</p>
          <LinkedReceiptRows
            bookingId={booking.id}
            receipts={linkedReceipts}
            onPreview={onPreview}
            onRelease={onRelease}
          />
        </section>
      ) : null}

      <section className="mt-4 space-y-2 rounded-2xl border p-3">
        <p className="text-xs uppercase tracking-widest text-slate-500">Erkannte Werte</p>
        <p className="font-medium">Buchungsdaten bearbeiten</p>
        <div className="grid gap-2 sm:grid-cols-2">
          <TextField look="stacked" label="Datum" type="date" value={form.date} onChange={(date) => set({ date })} />
          <AmountField label="Betrag" value={form.amount} onChange={(amount) => set({ amount })} />
        </div>
        <TextField
          look="stacked"
          label="Buchungstext"
          value={form.bookingText}
          onChange={(bookingText) => set({ bookingText })}
        />
        <TextField
          look="stacked"
          label="Zahlungspartner"
          value={form.partner}
          onChange={(partner) => set({ partner })}
        />
        <div className="grid gap-2 sm:grid-cols-2">
          <TextField look="stacked" label="IBAN optional" value={form.iban} onChange={(iban) => set({ iban })} />
          <TextField
            look="stacked"
            label="Referenz optional"
            value={form.reference}
            onChange={(reference) => set({ reference })}
          />
        </div>
        {derivedSale ? (
          <>
            <RateChips
              label="Umsatz-Steuersatz"
              value={form.incomeVatRate || String(standardRate)}
              options={salesRates.map(String)}
              onChange={(incomeVatRate) =>
                set({ incomeVatRate, incomeGross: emptyGrossTexts(Object.keys(form.incomeGross).map(Number)) })
              }
            />
            {form.incomeVatRate === "mixed" ? (
              <RateGrossFields value={form.incomeGross} onChange={(incomeGross) => set({ incomeGross })} />
            ) : null}
          </>
        ) : null}
        <TextField look="stacked" label="Notiz optional" value={form.note} onChange={(note) => set({ note })} />
        {derivedSale ? (
          <p className="rounded-xl bg-sky-50 p-2 text-sm text-sky-900">
            {mixedSale
              ? `Diese Eingangsbuchung ist mit einer gemischten Umsatzsteuer-Aufteilung verknüpft. Beim Speichern bleiben die ${grossTextRates(form.incomeGross).join("-/")}-%-Zeilen erhalten.`
              : "Diese Eingangsbuchung ist mit einem Umsatz verknüpft. Beim Speichern werden Datum, Betrag, Beschreibung und Umsatz-Steuersatz in der Umsatzliste aktualisiert."}
          </p>
        ) : null}
      </section>
    </Drawer>
  );
}
