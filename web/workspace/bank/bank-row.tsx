import { memo, type ReactNode } from "react";
import { formatDate } from "../../accounting/money";
import type { Customer, Invoice } from "../../invoicing/records";
import { formatMoney } from "../shared/labels";
import { bookingNoteText } from "../shared/reconciliation";
import { InvoiceCell, ReceiptCell, SearchScoreBadge } from "../shared/reconciliation-cells";
import { bookingDisplayText, bookingTooltip, type BankRowInfo } from "./bank-list-model";
import { receiptPickerId } from "./receipt-picker";
import type { BankRowActions } from "./use-bank-row-actions";

// One row of the bank list: the booking, its receipt or invoice, its actions and the private switch.

/**
 * One booking's row; built again only when its booking, receipts, invoice, open picker or hit
 * change. Entering or leaving the search adds or drops the hit cell only: the booking's cells
 * stay as they are.
 */
export const BankRow = memo(function BankRow({
  info,
  searching,
  score,
  matchedText,
  ...cells
}: BankCellsProps & { searching: boolean; score: number; matchedText: string }) {
  const booking = info.booking;
  const needs = needsReceipt(info);
  return (
    <tr data-bank-row={booking.id} className={`border-b align-top ${needs ? "bg-rose-50/60" : ""}`}>
      {searching ? (
        <td className="px-2 py-2">
          <SearchScoreBadge score={score} matchedText={matchedText} />
        </td>
      ) : null}
      <BankCells info={info} {...cells} />
    </tr>
  );
});

interface BankCellsProps {
  info: BankRowInfo;
  invoice: Invoice | undefined;
  customer: Customer | undefined;
  picker: ReactNode;
  actions: BankRowActions;
}

const needsReceipt = (info: BankRowInfo) =>
  info.booking.amount < 0 && info.booking.status !== "ignored" && !info.reconciliation.isBalanced;

/** The booking's cells of its row, after the hit cell. */
const BankCells = memo(function BankCells({ info, invoice, customer, picker, actions }: BankCellsProps) {
  const booking = info.booking;
  const linked = info.linked;
  const needs = needsReceipt(info);
  const note = bookingNoteText(booking);
  const rowName = `Buchung ${bookingDisplayText(booking)} vom ${formatDate(booking.date)}`;
  return (
    <>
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
            picker={needs ? { id: receiptPickerId(booking.id), open: Boolean(picker) } : undefined}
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
    </>
  );
});
