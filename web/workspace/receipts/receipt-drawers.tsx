import type { Receipt } from "../../accounting/records";
import { formatDate } from "../../accounting/money";
import { formatMoney } from "../shared/labels";
import { manualPaymentMethods } from "./receipt-actions";
import { shownReceiptNote } from "../shared/receipt-note";
import { rateFacts } from "../shared/receipt-preview-drawer";
import { Drawer } from "../../ui/drawer";
import { receiptDoubts } from "../../accounting/receipt-figures";
import { ReceiptDoubts } from "../shared/receipt-doubts";

// The manual booking dialog of the receipts area.

export function ManualBookingDialog({
  receipt,
  problems,
  method,
  note,
  onMethod,
  onNote,
  onBook,
  onRemove,
  onClose,
}: {
  receipt: Receipt;
  /** What does not add up; booking then asks first, as it does for the receipt's doubts. */
  problems: readonly string[];
  method: string;
  note: string;
  onMethod: (method: string) => void;
  onNote: (note: string) => void;
  onBook: () => void;
  onRemove: () => void;
  onClose: () => void;
}) {
  const booked = Boolean(receipt.manualBookedAt);
  return (
    <Drawer
      label="Eingangsrechnung buchen"
      eyebrow="Beleg ohne Bankbuchung"
      title="Eingangsrechnung buchen"
      onClose={onClose}
      className="max-w-lg"
      footer={
        <>
          <button type="button" className="rounded-full bg-slate-900 px-4 py-2 text-sm text-white" onClick={onBook}>
            Buchen
          </button>
          {booked ? (
            <button type="button" className="rounded-full border px-4 py-2 text-sm" onClick={onRemove}>
              Buchung entfernen
            </button>
          ) : null}
          <button type="button" className="rounded-full border px-4 py-2 text-sm" onClick={onClose}>
            Abbrechen
          </button>
        </>
      }
    >
      <p className="mt-2 text-sm text-slate-600">
        Nutze das für Barzahlungen, Kreditkartenzahlungen oder Belege, die nicht im importierten Kontoauszug auftauchen.
      </p>
      {booked ? (
        <p className="mt-2 text-sm text-sky-800">
          Bereits manuell gebucht: {receipt.manualPaymentMethod || "Zahlungsart offen"}.
        </p>
      ) : null}
      <ul className="my-4 space-y-1 text-sm">
        <li>Lieferant: {receipt.supplier || "offen"}</li>
        <li>Datum: {receipt.invoiceDate ? formatDate(receipt.invoiceDate) : "offen"}</li>
        <li>Betrag brutto: {formatMoney(receipt.grossAmount)}</li>
        <li>USt: {rateFacts(receipt)}</li>
        <li>Notiz: {shownReceiptNote(receipt.note).text || "-"}</li>
        <li>Datei: {receipt.fileName || "ohne Datei"}</li>
      </ul>
      <ReceiptDoubts doubts={receiptDoubts(receipt)} className="mb-4" />
      {problems.length > 0 ? (
        <div role="alert" data-manual-booking-problems className="mb-4 rounded-xl bg-rose-50 p-3 text-sm text-rose-800">
          <p className="font-medium">Die Werte dieses Belegs stimmen nicht:</p>
          <ul className="mt-1 list-disc pl-5">
            {problems.map((problem) => (
              <li key={problem}>{problem}</li>
            ))}
          </ul>
          <p className="mt-1">Vor dem Buchen wird nachgefragt. Besser: Beleg unter Bearbeiten korrigieren.</p>
        </div>
      ) : null}
      <fieldset className="space-y-2">
        <legend className="text-sm font-medium">
          Bezahlt mit <span className="text-slate-500">Zahlungsart wählen</span>{" "}
          <span className="rounded-full bg-sky-100 px-2 text-xs text-sky-800">manuelle Buchung</span>
        </legend>
        {manualPaymentMethods.map((entry) => (
          <label key={entry.value} className="flex items-center gap-2 text-sm">
            <input
              type="radio"
              name="manual-payment"
              checked={method === entry.value}
              onChange={() => onMethod(entry.value)}
            />
            <span className="font-medium">{entry.value}</span>
            <span className="text-slate-500">{entry.description}</span>
          </label>
        ))}
      </fieldset>
      <label className="mt-4 flex flex-col gap-1 text-sm">
        <span>Notiz optional</span>
        <input className="rounded-xl border px-3 py-2" value={note} onChange={(e) => onNote(e.target.value)} />
      </label>
      <p className="mt-3 text-sm text-slate-600">
        Nach dem Buchen zählt dieser Beleg als geprüfte Eingangsrechnung und fließt in die Vorsteuer sowie in die
        geklärten Ausgaben ein. Die Bankzuordnung bleibt leer.
      </p>
    </Drawer>
  );
}
