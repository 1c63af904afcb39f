import { useState } from "react";
import type { BankTransaction, Receipt } from "../../accounting/records";
import {
  bankDifference,
  emptySplitTexts,
  hasReceiptMix,
  isFormEntered,
  mixRates,
  receiptEditorAmounts,
  receiptFormProblems,
  type ReceiptForm,
} from "../shared/receipt-editor-model";
import { receiptFileAccept } from "../../reading/receipt-files";
import { warningLabels } from "../shared/receipt-texts";
import { AmountField, TextField } from "../../ui/fields";
import { GrossSplitFields, RateChips } from "../shared/shared-pieces";
import { ReceiptDoubts } from "../shared/receipt-doubts";
import { Drawer } from "../../ui/drawer";
import { ReceiptCheckSection, ReceiptProofSection } from "./receipt-editor-parts";

// The drawer "beleg-formular" in which a receipt is entered, read from a file or corrected.

export interface ReceiptEditorDrawerProps {
  form: ReceiptForm;
  editingId: string;
  stored?: Receipt;
  bookings: readonly BankTransaction[];
  receipts: readonly Receipt[];
  receiptRates: readonly number[];
  /** The month the receipt is saved in. */
  periodId?: string;
  message: string;
  warnings: readonly string[];
  /** What the reading doubts while the figures stay as read; saving asks first. */
  doubts: readonly string[];
  busy: boolean;
  onChange: (patch: Partial<ReceiptForm>) => void;
  onFile: (file: File | null) => void;
  onSave: () => void;
  onClose: () => void;
  onRemoveManual: () => void;
  /** Drops the file reference from the form; the stored file stays. */
  onRemoveFile: () => void;
  onUnassign: (bookingId: string) => void;
}

export function ReceiptEditorDrawer(props: ReceiptEditorDrawerProps) {
  const { form, stored, busy } = props;
  const editing = Boolean(props.editingId);
  const amounts = receiptEditorAmounts(form, stored);
  const linked = props.bookings.find((booking) => booking.id === form.bankTransactionId);
  const bankDiff = linked ? bankDifference(linked, props.receipts, props.editingId, amounts.gross) : 0;
  const problems = receiptFormProblems(form, amounts, props.receiptRates, props.periodId);
  // Missing required values are named at their field once saving was tried.
  const [saveTried, setSaveTried] = useState(false);
  const missing = (empty: boolean, text: string) => (saveTried && empty ? text : undefined);
  const labels = warningLabels(props.warnings);
  return (
    <Drawer
      id="beleg-formular"
      label={editing ? "Eingangsrechnung bearbeiten" : "Eingangsrechnung erfassen"}
      eyebrow={editing ? "Beleg bearbeiten" : "Neuer Beleg"}
      title={editing ? "Eingangsrechnung bearbeiten" : "Eingangsrechnung erfassen"}
      description="Datei hochladen oder Werte sauber nachtragen. ZANTOR berechnet Netto, Vorsteuer und Brutto direkt mit."
      onClose={props.onClose}
      className="max-w-2xl"
      footer={
        <>
          <button type="button" className="rounded-full border px-4 py-2 text-sm" onClick={props.onClose}>
            Abbrechen
          </button>
          <button
            type="button"
            disabled={busy}
            className="rounded-full bg-slate-900 px-4 py-2 text-sm text-white disabled:opacity-50"
            onClick={() => {
              setSaveTried(true);
              props.onSave();
            }}
          >
            {editing ? "Änderungen speichern" : "Beleg speichern"}
          </button>
        </>
      }
    >
      {editing ? (
        <p className="mt-3 rounded-xl bg-amber-50 p-2 text-sm">
          Bearbeitungsmodus aktiv. Speichern aktualisiert diesen vorhandenen Beleg.
        </p>
      ) : null}
      <ReceiptDoubts doubts={props.doubts} className="mt-3" />
      {stored?.manualBookedAt ? (
        <div className="mt-3 rounded-xl bg-sky-50 p-3 text-sm">
          <p className="font-medium">Manuelle Buchung aktiv</p>
          <p>{stored.manualPaymentMethod || "Zahlungsart offen"}</p>
          <p>Zählt aktuell zur Vorsteuer und zu den geklärten Ausgaben ohne Bankzuordnung.</p>
          <button type="button" className="mt-2 rounded-full border px-3 py-1" onClick={props.onRemoveManual}>
            Entfernen
          </button>
        </div>
      ) : null}
      {editing && stored ? (
        <ReceiptProofSection
          form={form}
          stored={stored}
          bookings={props.bookings}
          linked={linked}
          onUnassign={props.onUnassign}
          onRemoveFile={props.onRemoveFile}
        />
      ) : null}
      <section className="mt-4 rounded-xl border p-3 text-sm">
        <p className="font-medium">
          Belegdatei <span className="text-slate-500">PDF oder Foto</span>
        </p>
        <p>{form.fileName || "Noch keine Datei hinterlegt."}</p>
        <label className="mt-2 inline-flex cursor-pointer rounded-full border px-3 py-1">
          {editing ? "Datei ersetzen" : "Datei hochladen"}
          <input
            type="file"
            className="sr-only"
            accept={receiptFileAccept}
            onChange={(event) => {
              const file = event.target.files?.[0] ?? null;
              event.target.value = "";
              props.onFile(file);
            }}
          />
        </label>
      </section>
      <section className="mt-4 space-y-3">
        <div>
          <p className="text-xs uppercase tracking-widest text-slate-500">Erkannte Werte prüfen</p>
          <p className="font-medium">
            Rechnungsdaten bearbeiten <span className="ml-2 rounded-full bg-slate-100 px-2 text-xs">Ausgabe</span>
          </p>
          <p className="text-sm text-slate-600">
            Kontrolliere Lieferant, Datum, Betrag und Steuersatz, bevor der Beleg gespeichert wird.
          </p>
        </div>
        <TextField
          look="stacked"
          label="Lieferant"
          required
          error={missing(!form.supplier.trim(), "Bitte den Lieferanten eintragen.")}
          value={form.supplier}
          onChange={(supplier) => props.onChange({ supplier })}
        />
        <TextField
          look="stacked"
          label="Rechnungsdatum"
          type="date"
          required
          error={missing(!form.date.trim(), "Bitte das Rechnungsdatum eintragen.")}
          value={form.date}
          onChange={(date) => props.onChange({ date })}
        />
        <TextField
          look="stacked"
          label="Rechnungsnummer optional"
          value={form.invoiceNumber}
          onChange={(invoiceNumber) => props.onChange({ invoiceNumber })}
        />
        <RateChips
          label="Steuersatz"
          value={form.vatRate}
          options={props.receiptRates.map(String)}
          withMix={hasReceiptMix(props.receiptRates)}
          onChange={(vatRate) => props.onChange({ vatRate, ...emptySplitTexts })}
        />
        <AmountField
          label="Betrag brutto"
          required
          error={missing(amounts.gross === 0, "Bitte den Bruttobetrag eintragen.")}
          value={form.gross}
          onChange={(gross) => props.onChange({ gross })}
        />
        <TextField look="stacked" label="Notiz" value={form.note} onChange={(note) => props.onChange({ note })} />
        {form.vatRate === "mixed" && hasReceiptMix(props.receiptRates) ? (
          <GrossSplitFields rates={mixRates(props.receiptRates)} value={form} onChange={props.onChange} />
        ) : null}
      </section>
      {busy ? (
        <div className="mt-4 rounded-xl bg-amber-50 p-3 text-sm">
          <p className="font-medium">Beleganalyse läuft...</p>
          <p>Dokument wird gelesen und die Felder werden vorbereitet.</p>
          <p>
            Datei empfangen · <strong>Dokument lesen</strong> · Felder füllen
          </p>
        </div>
      ) : null}
      {props.message ? (
        <p
          role="status"
          data-receipt-editor-status
          className={`mt-4 rounded-xl p-3 text-sm ${labels.length ? "bg-rose-50 text-rose-800" : "bg-slate-50"}`}
        >
          {props.message}
        </p>
      ) : null}
      {labels.length ? <p className="mt-1 text-sm text-rose-700">{labels.slice(0, 4).join(" · ")}</p> : null}
      {isFormEntered(form, amounts) && !busy ? (
        <ReceiptCheckSection
          form={form}
          amounts={amounts}
          problems={problems}
          linked={linked}
          bankDiff={bankDiff}
          warnings={props.warnings}
        />
      ) : null}
    </Drawer>
  );
}
