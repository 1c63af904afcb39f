import { CircleHelp } from "lucide-react";
import { formatVatRate } from "../../accounting/money";
import type { SalesEntry } from "../../accounting/records";
import { formatMoney } from "../shared/labels";
import type { SalesEdit, SalesForm } from "./sales-form-model";
import { AmountField, TextField } from "../../ui/fields";
import { StatusLine } from "../shared/shared-pieces";
import { startContextualTour } from "../shared/views";
import { SalesTable } from "./sales-table";

// The sales view: the entry form with its live preview, and the month's entries.

export interface SalesViewProps {
  entries: readonly SalesEntry[];
  rates: readonly number[];
  form: SalesForm;
  edit: SalesEdit | null;
  preview: SalesEntry;
  status: string;
  onFormChange: (patch: Partial<SalesForm>) => void;
  onChooseEntryType: (entryType: "month" | "day") => void;
  onSave: () => void;
  onCancel: () => void;
  onEdit: (entry: SalesEntry) => void;
  onDelete: (entry: SalesEntry) => void;
}

export function SalesView(props: SalesViewProps) {
  const { form, edit, preview } = props;
  const editing = Boolean(edit);
  return (
    <div data-workspace-view="sales">
      <section
        id="umsatz-formular"
        data-contextual-tour="sales-header"
        className="mb-6 rounded-3xl border border-slate-200 bg-white p-6 shadow-sm"
      >
        <div className="flex flex-wrap items-start justify-between gap-3">
          <div>
            <p className="text-xs font-semibold uppercase tracking-[0.2em] text-slate-500">ZANTOR</p>
            <h1 className="mt-1 text-2xl font-semibold text-slate-950">
              {editing ? "Umsatz bearbeiten" : "Umsatz erfassen"}
            </h1>
            <p className="mt-2 max-w-2xl text-sm text-slate-600">
              Bruttobetrag eingeben, Steuersatz wählen, fertig. Netto und Umsatzsteuer berechnet die App automatisch.
              Die Steuersätze richten sich nach dem ausgewählten Land des Betriebs.
            </p>
          </div>
          <button
            type="button"
            title="Umsatz-Tour starten"
            className="inline-flex items-center gap-1 rounded-full border border-slate-300 px-3 py-1.5 text-sm"
            onClick={() => startContextualTour("sales")}
          >
            <CircleHelp className="h-4 w-4" aria-hidden="true" /> Hilfe
          </button>
        </div>

        <StatusLine text={props.status} />

        {edit ? (
          <div className="mt-4 rounded-2xl bg-amber-50 p-3 text-sm text-amber-900">
            <p>
              Bearbeitungsmodus aktiv für Umsatz <strong>{edit.id}</strong>. Speichern aktualisiert den vorhandenen
              Eintrag.
            </p>
            {edit.keptLines.length > 0 ? (
              <p data-sales-kept-lines className="mt-1">
                Weitere Steuersätze dieses Eintrags bleiben erhalten:{" "}
                {edit.keptLines
                  .map((line) => `${formatVatRate(line.vatRate)} mit ${formatMoney(line.gross)} brutto`)
                  .join(", ")}
                .
              </p>
            ) : null}
          </div>
        ) : null}

        <div data-contextual-tour="sales-entry-type" className="mt-5">
          <p className="mb-2 text-sm font-medium text-slate-700">Erfassung</p>
          <div className="flex flex-wrap gap-2">
            {(
              [
                ["month", "Monatsumsatz", "ein Betrag für den Monat"],
                ["day", "Tages-/Einzeleintrag", "optional für einzelne Tage"],
              ] as const
            ).map(([type, label, hint]) => (
              <button
                key={type}
                type="button"
                aria-pressed={form.entryType === type}
                className={`flex flex-col rounded-2xl border px-4 py-2 text-left ${
                  form.entryType === type
                    ? "border-slate-900 bg-slate-900 text-white"
                    : "border-slate-300 bg-white text-slate-900"
                }`}
                onClick={() => props.onChooseEntryType(type)}
              >
                <span className="font-medium">{label}</span>
                <span className="text-xs opacity-80">{hint}</span>
              </button>
            ))}
          </div>
        </div>

        <div data-contextual-tour="sales-vat-rate" className="mt-5">
          <p className="mb-2 text-sm font-medium text-slate-700">Steuersatz</p>
          <div className="flex flex-wrap gap-2">
            {props.rates.map((rate) => {
              const chosen = String(rate) === form.vatRate;
              return (
                <button
                  key={rate}
                  type="button"
                  aria-label={`Steuersatz ${rate} Prozent`}
                  aria-pressed={chosen}
                  className={`h-14 w-14 rounded-full border text-sm font-semibold ${
                    chosen ? "border-slate-900 bg-slate-900 text-white" : "border-slate-300 bg-white text-slate-900"
                  }`}
                  onClick={() => props.onFormChange({ vatRate: String(rate) })}
                >
                  {rate}%
                </button>
              );
            })}
          </div>
        </div>

        <div className="mt-5 grid gap-4 md:grid-cols-2">
          <TextField
            look="stacked"
            label={form.entryType === "month" ? "Monatsabschluss" : "Datum"}
            type="date"
            value={form.date}
            onChange={(date) => props.onFormChange({ date })}
          />
          <TextField
            look="stacked"
            label="Beschreibung"
            value={form.description}
            onChange={(description) => props.onFormChange({ description })}
          />
          <AmountField label="Bruttobetrag" value={form.gross} onChange={(gross) => props.onFormChange({ gross })} />
          <TextField
            look="stacked"
            label="Notiz / Herkunft optional"
            value={form.note}
            onChange={(note) => props.onFormChange({ note })}
          />
        </div>

        <div data-contextual-tour="sales-save" className="mt-5">
          {form.gross.trim() ? (
            <div data-sales-preview className="flex flex-wrap gap-4 rounded-2xl bg-slate-50 p-4 text-sm text-slate-800">
              <span>Netto: {formatMoney(preview.totalNet)}</span>
              <span>USt: {formatMoney(preview.totalVat)}</span>
              <span className="font-semibold">Brutto: {formatMoney(preview.totalGross)}</span>
            </div>
          ) : (
            <p className="rounded-2xl bg-slate-50 p-4 text-sm text-slate-600">
              Gib einen Bruttobetrag ein, dann berechnet ZANTOR Netto und Umsatzsteuer.
            </p>
          )}
          <div className="mt-4 flex flex-wrap gap-2">
            <button
              type="button"
              className="rounded-full bg-slate-900 px-5 py-2 text-sm font-medium text-white"
              onClick={props.onSave}
            >
              {editing ? "Änderungen speichern" : "Umsatz speichern"}
            </button>
            {editing ? (
              <button
                type="button"
                className="rounded-full border border-slate-300 px-5 py-2 text-sm"
                onClick={props.onCancel}
              >
                Bearbeitung abbrechen
              </button>
            ) : null}
          </div>
        </div>
      </section>

      <SalesTable entries={props.entries} onEdit={props.onEdit} onDelete={props.onDelete} />
    </div>
  );
}
