import { useMemo } from "react";
import { receiptsByTransaction } from "../../accounting/allocation";
import { formatDate } from "../../accounting/money";
import { useRowWindow } from "../../frame/row-window";
import { formatMoney } from "../shared/labels";
import { bookingNoteText } from "../shared/reconciliation";
import { InvoiceCell, ReceiptCell, SearchScoreBadge } from "../shared/reconciliation-cells";
import { useWorkspace } from "../shared/workspace-context";
import {
  bookingDisplayText,
  bookingTooltip,
  deleteBooking,
  selectBankRows,
  toggleBookingPrivate,
  undoIncoming,
  undoOutgoing,
} from "./bank-actions";
import { releaseIncomeLink } from "./payment-booking";
import { ReceiptPicker, type ReceiptPickerState } from "./receipt-picker";
import type { AssignmentDialogState } from "./use-assignment-dialog";
import type { BankCommands } from "./use-bank-commands";
import type { BookingEditorState } from "./use-booking-editor";
import type { PaymentPanelState } from "./use-payment-panel";

// The booking list of the bank view: one row per booking with its receipt or invoice, its
// actions and the private switch.

export function BankTable({
  selection,
  search,
  picker,
  assignment,
  payment,
  editor,
  commands,
  setPreviewId,
}: {
  selection: ReturnType<typeof selectBankRows>;
  search: string;
  picker: ReceiptPickerState;
  assignment: AssignmentDialogState;
  payment: PaymentPanelState;
  editor: BookingEditorState;
  commands: BankCommands;
  setPreviewId: (receiptId: string) => void;
}) {
  const ws = useWorkspace();
  const { bankFilters: filters } = ws;
  const receipts = ws.scope.receipts;
  const { pickerId, setPickerId, setPickerSearch } = picker;
  const { dialog, openDialog, closeDialog } = assignment;
  const { paymentId, openPayment, closePayment } = payment;
  const { editorId, openEditor, closeEditor } = editor;
  const { ctx, commit, reopen, guarded } = commands;
  const paidBy = useMemo(() => receiptsByTransaction(receipts), [receipts]);
  const invoicesById = useMemo(() => new Map(ws.invoicingData.invoices.map((entry) => [entry.id, entry])), [ws.invoicingData.invoices]);
  const customersById = useMemo(() => new Map(ws.invoicingData.customers.map((entry) => [entry.id, entry])), [ws.invoicingData.customers]);
  const rowWindow = useRowWindow(selection.results.length);
  const emptyText =
    selection.beforeSearch === 0
      ? filters.direction === "incoming"
        ? "Keine Eingänge in dieser Ansicht. Lade oben einen Kontoauszug hoch oder wechsle den Filter."
        : "Keine Ausgänge in dieser Ansicht. Lade oben einen Kontoauszug hoch oder wechsle den Filter."
      : "Keine Kontoauszug-Buchung passt zur aktuellen Suche. Probiere einen Lieferanten, Buchungstext, Betrag oder eine Notiz.";
  return (
    <section data-contextual-tour="statements-table" className="rounded-3xl border bg-white p-4 shadow-sm">
      {selection.results.length === 0 ? (
        <p className="text-sm text-slate-600">{emptyText}</p>
      ) : (
        <table className="w-full text-left text-sm" data-bank-table>
          <thead>
            <tr className="border-b text-slate-500">
              {[...(search.trim() ? ["Treffer"] : []), "", "Datum", "Buchungstext", "Notiz", "Betrag", "Beleg", "Aktion", "Privat"].map((h, i) => (
                <th key={`${h}-${i}`} className="px-2 py-2 font-medium">
                  {h}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {selection.results.slice(0, rowWindow.limit).map(({ item: info, score, matchedText }) => {
              const booking = info.booking;
              const linked = paidBy.get(booking.id) ?? [];
              const needs = booking.amount < 0 && booking.status !== "ignored" && !info.reconciliation.isBalanced;
              const invoice = booking.linkedInvoiceId ? invoicesById.get(booking.linkedInvoiceId) : undefined;
              const customer = invoice ? customersById.get(invoice.customerId) : undefined;
              const note = bookingNoteText(booking);
              return (
                <tr key={booking.id} data-bank-row={booking.id} className={`border-b align-top ${needs ? "bg-rose-50/60" : ""}`}>
                  {search.trim() ? (
                    <td className="px-2 py-2">
                      <SearchScoreBadge score={score} matchedText={matchedText} />
                    </td>
                  ) : null}
                  <td className="px-2 py-2">{booking.amount >= 0 ? "↙" : "↗"}</td>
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
                        onAssign={() => openPayment(booking)}
                        onUnlink={
                          booking.incomeDocumentSource
                            ? () => guarded("Rechnungszuordnung lösen", () => commit(releaseIncomeLink(ws.currentDocument(), booking.id, ctx())))
                            : undefined
                        }
                      />
                    ) : (
                      <ReceiptCell
                        booking={booking}
                        reconciliation={info.reconciliation}
                        linkedReceipts={linked}
                        onPreview={setPreviewId}
                        onMissingClick={needs ? () => (setPickerId(pickerId === booking.id ? "" : booking.id), setPickerSearch("")) : undefined}
                        onAddClick={needs && linked.length ? () => (setPickerId(pickerId === booking.id ? "" : booking.id), setPickerSearch("")) : undefined}
                      />
                    )}
                    {pickerId === booking.id ? (
                      <ReceiptPicker booking={booking} info={info} receipts={receipts} picker={picker} commands={commands} openDialog={openDialog} />
                    ) : null}
                  </td>
                  <td className="px-2 py-2">
                    <div className="flex flex-wrap gap-1">
                      {booking.status === "ignored" ? (
                        <button type="button" className="rounded-full border px-2" onClick={() => guarded("Bankbewegung wieder geschäftlich anzeigen", () => commit(toggleBookingPrivate(ws.currentDocument(), booking.id, ctx())))}>
                          Rückgängig
                        </button>
                      ) : booking.amount > 0 && booking.status === "new" ? (
                        <button type="button" className="rounded-full border px-2" onClick={() => openPayment(booking)}>
                          Manuell buchen
                        </button>
                      ) : booking.amount > 0 ? (
                        <button
                          type="button"
                          className="rounded-full border px-2"
                          onClick={() =>
                            guarded("Bankeingang zurückbuchen", () => {
                              const result = undoIncoming(ws.currentDocument(), booking.id, ctx());
                              if (!result) return;
                              ws.commit(result.document);
                              reopen(result.reopenInvoiceIds);
                            })
                          }
                        >
                          Rückgängig
                        </button>
                      ) : (
                        <>
                          {booking.status === "cleared" ? (
                            <button
                              type="button"
                              className="rounded-full border px-2"
                              onClick={() =>
                                booking.amount < 0 &&
                                guarded("Ausgangsbuchung zurückbuchen", () => {
                                  commit(undoOutgoing(ws.currentDocument(), booking.id, ctx()));
                                  setPickerId("");
                                  if (dialog.bankTransactionId === booking.id) {
                                    closeDialog();
                                    ws.setStatusLine("receiptReadingStatus", "Ausgangsbuchung wurde zurückgebucht. Der Beleg ist nicht mehr zugeordnet.");
                                  }
                                })
                              }
                            >
                              Rückgängig
                            </button>
                          ) : null}
                          {needs ? (
                            <button type="button" className="rounded-full border px-2" onClick={() => openDialog(booking)}>
                              Manuell buchen
                            </button>
                          ) : null}
                        </>
                      )}
                      <button type="button" className="rounded-full border px-2" onClick={() => openEditor(booking)}>
                        Bearbeiten
                      </button>
                      <button
                        type="button"
                        className="rounded-full border px-2 text-rose-700"
                        onClick={() =>
                          guarded("Bankbuchung löschen", () => {
                            commit(deleteBooking(ws.currentDocument(), booking.id, ctx()));
                            if (dialog.bankTransactionId === booking.id) {
                              closeDialog();
                              ws.setStatusLine("receiptReadingStatus", "Die ausgewählte Bankbuchung wurde gelöscht.");
                            }
                            if (paymentId === booking.id) closePayment();
                            if (editorId === booking.id) closeEditor();
                          })
                        }
                      >
                        Löschen
                      </button>
                    </div>
                  </td>
                  <td className="px-2 py-2">
                    <button
                      type="button"
                      title={booking.status === "ignored" ? "Wieder geschäftlich anzeigen" : "Privat ausblenden"}
                      onClick={() =>
                        guarded(booking.status === "ignored" ? "Bankbewegung wieder geschäftlich anzeigen" : "Bankbewegung als privat ausblenden", () => {
                          commit(toggleBookingPrivate(ws.currentDocument(), booking.id, ctx()));
                          if (booking.status !== "ignored" && pickerId === booking.id) setPickerId("");
                        })
                      }
                    >
                      {booking.status === "ignored" ? "Privat" : "-"}
                    </button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      {rowWindow.end}
    </section>
  );
}
