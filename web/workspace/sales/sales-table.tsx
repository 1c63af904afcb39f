import { useMemo, useRef } from "react";
import { formatDate } from "../../accounting/money";
import type { SalesEntry } from "../../accounting/records";
import { DataTable } from "../../ui/data-table";
import { useRowWindow } from "../../ui/row-window";
import { formatMoney } from "../shared/labels";

// The month's sales entries: one row per entry with its figures per rate and its actions.

const headers = [
  "Typ",
  "Datum",
  "Beschreibung",
  "Netto 7 %",
  "USt 7 %",
  "Brutto 7 %",
  "Netto 19 %",
  "USt 19 %",
  "Brutto 19 %",
  "Netto 0 %",
  "USt 0 %",
  "Brutto 0 %",
  "Gesamt netto",
  "Gesamt USt",
  "Gesamt brutto",
  "Notiz",
  "Aktion",
];

function amount(value: unknown): string {
  return formatMoney(typeof value === "number" ? value : 0);
}

export function SalesTable(props: {
  entries: readonly SalesEntry[];
  onEdit: (entry: SalesEntry) => void;
  onDelete: (entry: SalesEntry) => void;
}) {
  const rowWindow = useRowWindow(props.entries.length);
  // The rows are built again when the entries change, not on every key typed into the form.
  const latest = useRef(props);
  latest.current = props;
  const rows = useMemo(
    () =>
      props.entries.slice(rowWindow.from, rowWindow.to).map((entry) => (
        <tr key={entry.id} data-sales-row={entry.id} className="border-b border-slate-100">
          <td className="px-2 py-2">{entry.entryType === "month" ? "Monatsumsatz" : "Tages-/Einzeleintrag"}</td>
          <td className="px-2 py-2">{formatDate(entry.date)}</td>
          <td className="px-2 py-2">{entry.description}</td>
          <td className="px-2 py-2">{amount(entry.net7)}</td>
          <td className="px-2 py-2">{amount(entry.vat7)}</td>
          <td className="px-2 py-2">{amount(entry.gross7)}</td>
          <td className="px-2 py-2">{amount(entry.net19)}</td>
          <td className="px-2 py-2">{amount(entry.vat19)}</td>
          <td className="px-2 py-2">{amount(entry.gross19)}</td>
          <td className="px-2 py-2">{amount(entry.net0)}</td>
          <td className="px-2 py-2">{amount(entry.vat0)}</td>
          <td className="px-2 py-2">{amount(entry.gross0)}</td>
          <td className="px-2 py-2">{amount(entry.totalNet)}</td>
          <td className="px-2 py-2">{amount(entry.totalVat)}</td>
          <td className="px-2 py-2 font-semibold">{amount(entry.totalGross)}</td>
          <td className="px-2 py-2">{entry.note ?? ""}</td>
          <td className="whitespace-nowrap px-2 py-2">
            <button
              type="button"
              className="mr-2 underline"
              aria-label={`Umsatz ${entry.description} vom ${formatDate(entry.date)} bearbeiten`}
              onClick={() => latest.current.onEdit(entry)}
            >
              Bearbeiten
            </button>
            <button
              type="button"
              className="text-rose-700 underline"
              aria-label={`Umsatz ${entry.description} vom ${formatDate(entry.date)} löschen`}
              onClick={() => latest.current.onDelete(entry)}
            >
              Löschen
            </button>
          </td>
        </tr>
      )),
    [props.entries, rowWindow.from, rowWindow.to],
  );
  return (
    <section data-contextual-tour="sales-table" className="rounded-3xl border border-slate-200 bg-white p-4 shadow-sm">
      {/* A frame that scrolls sideways can be reached and scrolled from the keyboard. */}
      <div className="overflow-x-auto" tabIndex={0} role="region" aria-label="Umsätze des Monats">
        <DataTable
          look="list"
          dense
          tableProps={{ "data-sales-table": true }}
          headers={headers}
          rows={rows}
          renderRow={(row) => row}
          before={rowWindow.above}
          after={rowWindow.below}
        />
      </div>
    </section>
  );
}
