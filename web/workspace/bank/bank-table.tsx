import { memo, useMemo } from "react";
import { DataTable } from "../../ui/data-table";
import { useRowWindow } from "../../ui/row-window";
import { useWorkspace } from "../shared/workspace-context";
import type { BankSelection } from "./bank-list-model";
import { BankRow } from "./bank-row";
import { ReceiptPicker, type ReceiptPickerState } from "./receipt-picker";
import type { BankRowActions } from "./use-bank-row-actions";

// The booking list of the bank view: one row per booking with its receipt or invoice, its
// actions and the private switch.

/** Built again only when its props or the workspace change, not on keys typed into the view's forms. */
export const BankTable = memo(function BankTable({
  selection,
  searching,
  picker,
  actions,
}: {
  selection: BankSelection;
  searching: boolean;
  picker: ReceiptPickerState;
  actions: BankRowActions;
}) {
  const ws = useWorkspace();
  const { bankFilters: filters } = ws;
  const receipts = ws.scope.receipts;
  const invoicesById = useMemo(
    () => new Map(ws.invoicingData.invoices.map((entry) => [entry.id, entry])),
    [ws.invoicingData.invoices],
  );
  const customersById = useMemo(
    () => new Map(ws.invoicingData.customers.map((entry) => [entry.id, entry])),
    [ws.invoicingData.customers],
  );
  const rowWindow = useRowWindow(selection.results.length, selection.results);
  const emptyText =
    selection.beforeSearch === 0
      ? filters.direction === "incoming"
        ? "Keine Eingänge in dieser Ansicht. Lade oben einen Kontoauszug hoch oder wechsle den Filter."
        : "Keine Ausgänge in dieser Ansicht. Lade oben einen Kontoauszug hoch oder wechsle den Filter."
      : "Keine Kontoauszug-Buchung passt zur aktuellen Suche. Probiere einen Lieferanten, Buchungstext, Betrag oder eine Notiz.";
  // Layout and paint stay inside the list: a key typed into the search field above lays out and
  // repaints the field, not the rows (without it, WebKit works through the whole list per key).
  return (
    <section
      data-contextual-tour="statements-table"
      className="overflow-x-auto rounded-3xl border bg-white p-4 shadow-sm [contain:layout_paint]"
    >
      {selection.results.length === 0 ? (
        <p className="text-sm text-slate-600">{emptyText}</p>
      ) : (
        <DataTable
          look="list"
          tableProps={{ "data-bank-table": true }}
          headers={[
            ...(searching ? ["Treffer"] : []),
            "Richtung",
            "Datum",
            "Buchungstext",
            "Notiz",
            "Betrag",
            "Beleg",
            "Aktion",
            "Privat",
          ]}
          rows={selection.results.slice(rowWindow.from, rowWindow.to)}
          before={rowWindow.above}
          after={rowWindow.below}
          renderRow={({ item: info, score, matchedText }) => {
            const booking = info.booking;
            const invoice = booking.linkedInvoiceId ? invoicesById.get(booking.linkedInvoiceId) : undefined;
            return (
              <BankRow
                key={booking.id}
                info={info}
                searching={searching}
                score={score}
                matchedText={matchedText}
                invoice={invoice}
                customer={invoice ? customersById.get(invoice.customerId) : undefined}
                picker={
                  picker.pickerId === booking.id ? (
                    <ReceiptPicker
                      booking={booking}
                      info={info}
                      receipts={receipts}
                      picker={picker}
                      commands={actions.commands}
                      openDialog={actions.openDialog}
                    />
                  ) : null
                }
                actions={actions}
              />
            );
          }}
        />
      )}
    </section>
  );
});
