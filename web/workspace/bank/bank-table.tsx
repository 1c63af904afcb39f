import { memo, useLayoutEffect, useMemo, useRef, type ReactNode } from "react";
import { formatDate } from "../../accounting/money";
import type { BankTransaction } from "../../accounting/records";
import type { Customer, Invoice } from "../../invoicing/records";
import { useRowWindow } from "../../ui/row-window";
import { formatMoney } from "../shared/labels";
import { bookingNoteText } from "../shared/reconciliation";
import { InvoiceCell, ReceiptCell, SearchScoreBadge } from "../shared/reconciliation-cells";
import { useWorkspace } from "../shared/workspace-context";
import {
  bookingDisplayText,
  bookingTooltip,
  deleteBooking,
  toggleBookingPrivate,
  undoIncoming,
  undoOutgoing,
  type BankRowInfo,
  type BankSelection,
} from "./bank-actions";
import { releaseIncomeLink } from "./payment-booking";
import { ReceiptPicker, type ReceiptPickerState } from "./receipt-picker";
import type { AssignmentDialogState } from "./use-assignment-dialog";
import type { BankCommands } from "./use-bank-commands";
import type { BookingEditorState } from "./use-booking-editor";
import type { PaymentPanelState } from "./use-payment-panel";

// The booking list of the bank view: one row per booking with its receipt or invoice, its
// actions and the private switch.

interface RowActionSources {
  picker: ReceiptPickerState;
  assignment: AssignmentDialogState;
  payment: PaymentPanelState;
  editor: BookingEditorState;
  commands: BankCommands;
  setPreviewId: (receiptId: string) => void;
}

/** What the rows' buttons do. */
export interface BankRowActions {
  commands: BankCommands;
  openDialog: (booking: BankTransaction) => void;
  openPayment: (booking: BankTransaction) => void;
  openEditor: (booking: BankTransaction) => void;
  preview: (receiptId: string) => void;
  togglePicker: (bookingId: string) => void;
  releaseIncome: (bookingId: string) => void;
  undoIncoming: (bookingId: string) => void;
  undoOutgoing: (booking: BankTransaction) => void;
  remove: (bookingId: string) => void;
  togglePrivate: (booking: BankTransaction) => void;
}

/**
 * The row actions as one object for the view's whole life, so that a key typed into the view's
 * forms builds no row again; each action works with the state of the last render.
 */
export function useBankRowActions(sources: RowActionSources): BankRowActions {
  const ws = useWorkspace();
  const latest = useRef({ ...sources, ws });
  useLayoutEffect(() => {
    latest.current = { ...sources, ws };
  });
  return useMemo(() => {
    const now = () => latest.current;
    const commands: BankCommands = {
      ctx: () => now().commands.ctx(),
      commit: (next) => now().commands.commit(next),
      reopen: (ids) => now().commands.reopen(ids),
      guarded: (action, run) => now().commands.guarded(action, run),
    };
    const closeDialogOf = (bookingId: string, message: string) => {
      const { assignment, ws } = now();
      if (assignment.dialog.bankTransactionId !== bookingId) return;
      assignment.closeDialog();
      ws.setStatusLine("receiptReadingStatus", message);
    };
    return {
      commands,
      openDialog: (booking) => now().assignment.openDialog(booking),
      openPayment: (booking) => now().payment.openPayment(booking),
      openEditor: (booking) => now().editor.openEditor(booking),
      preview: (receiptId) => now().setPreviewId(receiptId),
      togglePicker: (bookingId) => {
        const { picker } = now();
        picker.setPickerId(picker.pickerId === bookingId ? "" : bookingId);
        picker.setPickerSearch("");
      },
      releaseIncome: (bookingId) =>
        commands.guarded("Rechnungszuordnung lösen", () =>
          commands.commit(releaseIncomeLink(now().ws.currentDocument(), bookingId, commands.ctx())),
        ),
      undoIncoming: (bookingId) =>
        commands.guarded("Bankeingang zurückbuchen", () => {
          const { ws } = now();
          const result = undoIncoming(ws.currentDocument(), bookingId, commands.ctx());
          if (!result) return;
          ws.commit(result.document);
          commands.reopen(result.reopenInvoiceIds);
        }),
      undoOutgoing: (booking) => {
        if (!(booking.amount < 0)) return;
        commands.guarded("Ausgangsbuchung zurückbuchen", () => {
          commands.commit(undoOutgoing(now().ws.currentDocument(), booking.id, commands.ctx()));
          now().picker.setPickerId("");
          closeDialogOf(booking.id, "Ausgangsbuchung wurde zurückgebucht. Der Beleg ist nicht mehr zugeordnet.");
        });
      },
      remove: (bookingId) =>
        commands.guarded("Bankbuchung löschen", () => {
          commands.commit(deleteBooking(now().ws.currentDocument(), bookingId, commands.ctx()));
          closeDialogOf(bookingId, "Die ausgewählte Bankbuchung wurde gelöscht.");
          const { payment, editor } = now();
          if (payment.paymentId === bookingId) payment.closePayment();
          if (editor.editorId === bookingId) editor.closeEditor();
        }),
      togglePrivate: (booking) =>
        commands.guarded(
          booking.status === "ignored"
            ? "Bankbewegung wieder geschäftlich anzeigen"
            : "Bankbewegung als privat ausblenden",
          () => {
            commands.commit(toggleBookingPrivate(now().ws.currentDocument(), booking.id, commands.ctx()));
            const { picker } = now();
            if (booking.status !== "ignored" && picker.pickerId === booking.id) picker.setPickerId("");
          },
        ),
    };
  }, []);
}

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
  const rowWindow = useRowWindow(selection.results.length);
  const emptyText =
    selection.beforeSearch === 0
      ? filters.direction === "incoming"
        ? "Keine Eingänge in dieser Ansicht. Lade oben einen Kontoauszug hoch oder wechsle den Filter."
        : "Keine Ausgänge in dieser Ansicht. Lade oben einen Kontoauszug hoch oder wechsle den Filter."
      : "Keine Kontoauszug-Buchung passt zur aktuellen Suche. Probiere einen Lieferanten, Buchungstext, Betrag oder eine Notiz.";
  return (
    <section
      data-contextual-tour="statements-table"
      className="overflow-x-auto rounded-3xl border bg-white p-4 shadow-sm"
    >
      {selection.results.length === 0 ? (
        <p className="text-sm text-slate-600">{emptyText}</p>
      ) : (
        <table className="w-full text-left text-sm" data-bank-table>
          <thead>
            <tr className="border-b text-slate-500">
              {[
                ...(searching ? ["Treffer"] : []),
                "Richtung",
                "Datum",
                "Buchungstext",
                "Notiz",
                "Betrag",
                "Beleg",
                "Aktion",
                "Privat",
              ].map((h, i) => (
                <th key={`${h}-${i}`} className="px-2 py-2 font-medium">
                  {h}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {rowWindow.above}
            {selection.results.slice(rowWindow.from, rowWindow.to).map(({ item: info, score, matchedText }) => {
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
            })}
            {rowWindow.below}
          </tbody>
        </table>
      )}
    </section>
  );
});

/** One booking's row; built again only when its booking, receipts, invoice or open picker change. */
const BankRow = memo(function BankRow({
  info,
  searching,
  score,
  matchedText,
  invoice,
  customer,
  picker,
  actions,
}: {
  info: BankRowInfo;
  searching: boolean;
  score: number;
  matchedText: string;
  invoice: Invoice | undefined;
  customer: Customer | undefined;
  picker: ReactNode;
  actions: BankRowActions;
}) {
  const booking = info.booking;
  const linked = info.linked;
  const needs = booking.amount < 0 && booking.status !== "ignored" && !info.reconciliation.isBalanced;
  const note = bookingNoteText(booking);
  const rowName = `Buchung ${bookingDisplayText(booking)} vom ${formatDate(booking.date)}`;
  return (
    <tr data-bank-row={booking.id} className={`border-b align-top ${needs ? "bg-rose-50/60" : ""}`}>
      {searching ? (
        <td className="px-2 py-2">
          <SearchScoreBadge score={score} matchedText={matchedText} />
        </td>
      ) : null}
      <td className="px-2 py-2" title={booking.amount >= 0 ? "Eingang" : "Ausgang"}>
        <span aria-hidden="true">{booking.amount >= 0 ? "↙" : "↗"}</span>
        <span className="sr-only">{booking.amount >= 0 ? "Eingang" : "Ausgang"}</span>
      </td>
      <td className="px-2 py-2">
        {formatDate(booking.date)}
        {booking.statementPage ? <p className="text-xs text-slate-500">S. {booking.statementPage}</p> : null}
      </td>
      <td className="px-2 py-2">
        <p className="line-clamp-3" title={bookingTooltip(booking)}>
          {bookingDisplayText(booking)}
        </p>
        <p className="text-xs text-slate-500">
          {booking.partner ?? ""} {booking.reference ? `Re-Nr./Ref. ${booking.reference}` : ""}
        </p>
      </td>
      <td className="px-2 py-2">{note || "-"}</td>
      <td className={`px-2 py-2 ${booking.amount >= 0 ? "text-emerald-700" : "text-rose-700"}`}>
        {booking.amount >= 0 ? "+" : "-"}
        {formatMoney(Math.abs(booking.amount))}
      </td>
      <td className="relative px-2 py-2" data-receipt-picker-root="true">
        {booking.amount > 0 ? (
          <InvoiceCell
            booking={booking}
            invoice={invoice}
            customer={customer}
            onAssign={() => actions.openPayment(booking)}
            onUnlink={booking.incomeDocumentSource ? () => actions.releaseIncome(booking.id) : undefined}
          />
        ) : (
          <ReceiptCell
            booking={booking}
            reconciliation={info.reconciliation}
            linkedReceipts={linked}
            onPreview={actions.preview}
            onMissingClick={needs ? () => actions.togglePicker(booking.id) : undefined}
            onAddClick={needs && linked.length ? () => actions.togglePicker(booking.id) : undefined}
          />
        )}
        {picker}
      </td>
      <td className="px-2 py-2">
        <div className="flex flex-wrap gap-1">
          {booking.status === "ignored" ? (
            <button
              type="button"
              className="rounded-full border px-2"
              aria-label={`${rowName} wieder geschäftlich anzeigen`}
              onClick={() => actions.togglePrivate(booking)}
            >
              Rückgängig
            </button>
          ) : booking.amount > 0 && booking.status === "new" ? (
            <button
              type="button"
              className="rounded-full border px-2"
              aria-label={`${rowName} manuell buchen`}
              onClick={() => actions.openPayment(booking)}
            >
              Manuell buchen
            </button>
          ) : booking.amount > 0 ? (
            <button
              type="button"
              className="rounded-full border px-2"
              aria-label={`${rowName} rückgängig machen`}
              onClick={() => actions.undoIncoming(booking.id)}
            >
              Rückgängig
            </button>
          ) : (
            <>
              {booking.status === "cleared" ? (
                <button
                  type="button"
                  className="rounded-full border px-2"
                  aria-label={`${rowName} rückgängig machen`}
                  onClick={() => actions.undoOutgoing(booking)}
                >
                  Rückgängig
                </button>
              ) : null}
              {needs ? (
                <button
                  type="button"
                  className="rounded-full border px-2"
                  aria-label={`${rowName} manuell buchen`}
                  onClick={() => actions.openDialog(booking)}
                >
                  Manuell buchen
                </button>
              ) : null}
            </>
          )}
          <button
            type="button"
            className="rounded-full border px-2"
            aria-label={`${rowName} bearbeiten`}
            onClick={() => actions.openEditor(booking)}
          >
            Bearbeiten
          </button>
          <button
            type="button"
            className="rounded-full border px-2 text-rose-700"
            aria-label={`${rowName} löschen`}
            onClick={() => actions.remove(booking.id)}
          >
            Löschen
          </button>
        </div>
      </td>
      <td className="px-2 py-2">
        <button
          type="button"
          title={booking.status === "ignored" ? "Wieder geschäftlich anzeigen" : "Privat ausblenden"}
          aria-label={
            booking.status === "ignored" ? `${rowName} wieder geschäftlich anzeigen` : `${rowName} privat ausblenden`
          }
          onClick={() => actions.togglePrivate(booking)}
        >
          {booking.status === "ignored" ? "Privat" : "-"}
        </button>
      </td>
    </tr>
  );
});
