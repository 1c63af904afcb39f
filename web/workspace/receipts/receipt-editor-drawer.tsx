import { useState } from "react";
import { allocatedAmountForTransaction } from "../../accounting/allocation";
import { formatDate, formatEuro } from "../../accounting/money";
import type { BankTransaction, Receipt } from "../../accounting/records";
import { formatMoney } from "../shared/labels";
import { splitLines } from "../../accounting/receipt-figures";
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
import { DrawerFrame } from "../../ui/modal";

// The drawer "beleg-formular" in which a receipt is entered, read from a file or corrected.

export interface ReceiptEditorDrawerProps {
  form: ReceiptForm;
  editingId: string;
  stored?: Receipt;
  bookings: readonly BankTransaction[];
  receipts: readonly Receipt[];
  receiptRates: readonly number[];
  message: string;
  warnings: readonly string[];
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

type Tone = "ok" | "bad" | "neutral";
const toneClass: Record<Tone, string> = {
  ok: "bg-emerald-50 text-emerald-800",
  bad: "bg-rose-50 text-rose-800",
  neutral: "bg-slate-50 text-slate-600",
};

export function ReceiptEditorDrawer(props: ReceiptEditorDrawerProps) {
  const { form, stored, busy } = props;
  const editing = Boolean(props.editingId);
  const amounts = receiptEditorAmounts(form, stored);
  const linked = props.bookings.find((booking) => booking.id === form.bankTransactionId);
  const bankDiff = linked ? bankDifference(linked, props.receipts, props.editingId, amounts.gross) : 0;
  const problems = receiptFormProblems(form, amounts, props.receiptRates);
  const checked = problems.length === 0;
  const requiredOk = Boolean(form.supplier.trim() && form.date.trim() && amounts.gross > 0);
  // Missing required values are named at their field once saving was tried.
  const [saveTried, setSaveTried] = useState(false);
  const missing = (empty: boolean, text: string) => (saveTried && empty ? text : undefined);
  const rows: [string, string, Tone][] = [
    ["Quelle", form.fileName || "manuelle Eingabe", form.fileName ? "ok" : "neutral"],
    [
      "Pflichtfelder",
      requiredOk ? "Lieferant, Datum und Brutto vorhanden" : "Lieferant, Datum oder Brutto fehlt",
      requiredOk ? "ok" : "bad",
    ],
    ["Rechnungsnummer", form.invoiceNumber || "optional nicht erkannt", form.invoiceNumber ? "ok" : "neutral"],
    [
      "Steuersatz",
      amounts.rate === "mixed" ? "gemischt, bitte prüfen" : `${amounts.rate} %`,
      amounts.rate === "mixed" ? "neutral" : "ok",
    ],
    [
      "Steuerrechnung",
      `${formatEuro(amounts.net)} + ${formatEuro(amounts.vat)} = ${formatEuro(amounts.gross)}`,
      problems.length === 0 ? "ok" : "bad",
    ],
    [
      "Bankabgleich",
      linked
        ? bankDiff <= 1
          ? "Belegsumme passt zur Bankbuchung"
          : `Rest/Differenz ${formatEuro(bankDiff)}`
        : "keine Bankbuchung verknüpft",
      linked ? (bankDiff <= 1 ? "ok" : "bad") : "neutral",
    ],
  ];
  const allocations = stored?.bankAllocations ?? [];
  const olderLink =
    stored?.bankTransactionId && !allocations.some((a) => a.bankTransactionId === stored.bankTransactionId)
      ? stored.bankTransactionId
      : "";
  const bookingLine = (id: string) => {
    const booking = props.bookings.find((entry) => entry.id === id);
    return booking
      ? `${formatDate(booking.date)} · ${booking.bookingText} · Bank ${formatMoney(booking.amount)}`
      : `Bankbuchung ${id}`;
  };
  const labels = warningLabels(props.warnings);
  return (
    <DrawerFrame
      id="beleg-formular"
      label={editing ? "Eingangsrechnung bearbeiten" : "Eingangsrechnung erfassen"}
      onClose={props.onClose}
      className="max-w-2xl"
    >
      <div className="flex items-start justify-between gap-3">
        <div>
          <p className="text-xs font-semibold uppercase tracking-[0.2em] text-slate-500">
            {editing ? "Beleg bearbeiten" : "Neuer Beleg"}
          </p>
          <h2 className="mt-1 text-xl font-semibold">
            {editing ? "Eingangsrechnung bearbeiten" : "Eingangsrechnung erfassen"}
          </h2>
          <p className="text-sm text-slate-600">
            Datei hochladen oder Werte sauber nachtragen. ZANTOR berechnet Netto, Vorsteuer und Brutto direkt mit.
          </p>
        </div>
        <button type="button" className="rounded-full border px-3 py-1 text-sm" onClick={props.onClose}>
          Schließen
        </button>
      </div>
      {editing ? (
        <p className="mt-3 rounded-xl bg-amber-50 p-2 text-sm">
          Bearbeitungsmodus aktiv. Speichern aktualisiert diesen vorhandenen Beleg.
        </p>
      ) : null}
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
        <section className="mt-4 grid gap-3 sm:grid-cols-2">
          <p className="sm:col-span-2 text-sm font-medium">
            Zuordnung und Datei <span className="text-slate-500">Nachweis verwalten</span>
          </p>
          <div className="rounded-xl border p-3 text-sm">
            <p className="font-medium">Bankbuchung</p>
            {allocations.map((allocation) => (
              <div key={allocation.id} className="mt-1">
                <p>{formatMoney(allocatedAmountForTransaction(stored, allocation.bankTransactionId))} zugeordnet</p>
                <p className="text-slate-500">{bookingLine(allocation.bankTransactionId)}</p>
                <button
                  type="button"
                  className="underline"
                  onClick={() => props.onUnassign(allocation.bankTransactionId)}
                >
                  Zuordnung lösen
                </button>
              </div>
            ))}
            {olderLink ? (
              <div className="mt-1">
                <p>
                  {formatMoney(Math.abs(props.bookings.find((b) => b.id === olderLink)?.amount ?? stored.grossAmount))}{" "}
                  · Ältere Vollzuordnung
                </p>
                <p className="text-slate-500">{bookingLine(olderLink)}</p>
                <button type="button" className="underline" onClick={() => props.onUnassign(olderLink)}>
                  Zuordnung lösen
                </button>
              </div>
            ) : null}
            {allocations.length === 0 && !olderLink ? (
              <p>{linked ? bookingLine(linked.id) : "Keine Bankbuchung verknüpft"}</p>
            ) : null}
          </div>
          <div className="rounded-xl border p-3 text-sm">
            <p className="font-medium">Belegdatei</p>
            <p>{form.fileName || "Keine Datei hinterlegt"}</p>
            {form.attachmentId ? (
              <button type="button" className="underline" onClick={props.onRemoveFile}>
                Datei entfernen
              </button>
            ) : null}
          </div>
        </section>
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
        <section className="mt-4 space-y-2 text-sm">
          <p>
            Netto {formatEuro(amounts.net)} · USt {formatEuro(amounts.vat)} · Brutto {formatEuro(amounts.gross)}
          </p>
          {amounts.rate === "mixed" && amounts.splitGross > 0 ? (
            <ul>
              {splitLines(amounts.split).map((line) =>
                line.rate === 0 ? (
                  <li key={line.rate}>0 % Anteil: {formatEuro(line.gross)}</li>
                ) : (
                  <li key={line.rate}>
                    {line.rate} % Anteil: {formatEuro(line.net)} netto + {formatEuro(line.vat)} USt ={" "}
                    {formatEuro(line.gross)}
                  </li>
                ),
              )}
            </ul>
          ) : null}
          <div data-receipt-check-card className="rounded-xl border p-3">
            <p className="font-medium">Prüfung vor dem Speichern</p>
            <p>
              {checked
                ? "Dieser Beleg würde nach dem Speichern in die Vorsteuer eingehen."
                : "Dieser Beleg bleibt zur Prüfung offen und zählt noch nicht zur Vorsteuer."}{" "}
              <span className="rounded-full bg-slate-100 px-2 text-xs">
                {checked ? "manuell bestätigt" : "noch prüfen"}
              </span>
            </p>
            <ul className="mt-2 space-y-1">
              {rows.map(([label, value, tone]) => (
                <li key={label} className={`flex justify-between rounded-lg px-2 py-1 ${toneClass[tone]}`}>
                  <span>{label}</span>
                  <span>{value}</span>
                </li>
              ))}
            </ul>
            {problems.length ? (
              <p data-receipt-figure-problems className="mt-2 text-xs text-rose-800">
                {problems.join(" · ")}
              </p>
            ) : null}
            {props.warnings.length ? <p className="mt-2 text-xs">{props.warnings.slice(0, 6).join(" ")}</p> : null}
          </div>
        </section>
      ) : null}
      <div className="mt-6 flex gap-2">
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
      </div>
    </DrawerFrame>
  );
}
