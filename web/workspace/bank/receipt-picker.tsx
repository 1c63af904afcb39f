import { settlesAny } from "../../accounting/allocation";
import { useEffect, useMemo, useState } from "react";
import { amountInCents, formatDate } from "../../accounting/money";
import type { BankTransaction, Receipt, TransactionReconciliation } from "../../accounting/records";
import { periodMonthText } from "../../store/businesses";
import { linkMatchSuggestion } from "../shared/matching-actions";
import { linkOtherMonthReceipt, otherMonthRefusal } from "../shared/other-month-receipts";
import { formatMoney } from "../shared/labels";
import { Popover } from "../../ui/popover";
import { useWorkspace } from "../shared/workspace-context";
import { candidateSearch, noReceiptRequired, pickerOpenAmount, rankedCandidates } from "./bank-actions";
import { bankRowInfos } from "./bank-list-model";
import type { BankCommands } from "./use-bank-commands";

// The receipt picker beneath an outgoing booking: open receipts to link, a new receipt for the
// rest, or no receipt needed. A press outside any picker closes it, and so does Escape.

/** The id of a booking's picker, which its opener names. */
export const receiptPickerId = (bookingId: string) => `receipt-picker-${bookingId}`;

export function useReceiptPicker() {
  const [pickerId, setPickerId] = useState("");

  useEffect(() => {
    const onPointer = (event: PointerEvent) => {
      if (!(event.target instanceof Element) || !event.target.closest('[data-receipt-picker-root="true"]'))
        setPickerId("");
    };
    window.addEventListener("pointerdown", onPointer);
    return () => window.removeEventListener("pointerdown", onPointer);
  }, []);

  // The same object while the open picker stays, so the booking list is not built again; its
  // search is the picker's own, so a key typed into it renders the picker alone.
  return useMemo(() => ({ pickerId, setPickerId }), [pickerId]);
}

export type ReceiptPickerState = ReturnType<typeof useReceiptPicker>;

export function ReceiptPicker({
  booking,
  info,
  receipts,
  picker,
  commands,
  openDialog,
}: {
  booking: BankTransaction;
  info: { reconciliation: TransactionReconciliation };
  receipts: readonly Receipt[];
  picker: ReceiptPickerState;
  commands: BankCommands;
  openDialog: (booking: BankTransaction) => void;
}) {
  const ws = useWorkspace();
  const { setPickerId } = picker;
  const [pickerSearch, setPickerSearch] = useState("");
  const document = ws.document;
  const search = useMemo(
    () => candidateSearch(rankedCandidates(booking, receipts, document)),
    [booking, receipts, document],
  );
  const list = useMemo(() => search(pickerSearch), [search, pickerSearch]);
  const { ctx, commit, guarded } = commands;
  return (
    <Popover
      id={receiptPickerId(booking.id)}
      label="Beleg manuell zuordnen"
      onClose={() => setPickerId("")}
      data-receipt-picker
      data-receipt-picker-root="true"
      className="w-80 rounded-2xl border bg-white p-3 shadow-xl"
    >
      <p className="font-medium">Beleg manuell zuordnen</p>
      <input
        className="mt-1 w-full rounded-xl border px-2 py-1"
        placeholder="Beleg suchen..."
        aria-label="Beleg suchen"
        value={pickerSearch}
        onChange={(e) => setPickerSearch(e.target.value)}
      />
      <p className="mt-1">
        {settlesAny(info.reconciliation) ? "Offener Rest" : "Bankbetrag"}{" "}
        {formatMoney(pickerOpenAmount(info.reconciliation))}
      </p>
      {settlesAny(info.reconciliation) ? (
        <p>
          Bereits zugeordnet: {formatMoney(info.reconciliation.receiptGrossTotal)} von{" "}
          {formatMoney(Math.abs(booking.amount))}.
        </p>
      ) : null}
      {list.length === 0 ? (
        <p className="text-slate-500">Kein offener Beleg gefunden.</p>
      ) : (
        list.map((candidate) => (
          <button
            key={candidate.receipt.id}
            type="button"
            data-picker-candidate={candidate.receipt.id}
            className="mt-1 block w-full rounded-xl border p-2 text-left"
            onClick={() =>
              guarded("Offenen Beleg mit Bankbewegung verknüpfen", () => {
                if (candidate.otherMonth) {
                  const linked = linkOtherMonthReceipt(ws.currentDocument(), booking.id, candidate.receipt.id, ctx());
                  if (!linked) return void ws.setStatusLine("statementStatus", otherMonthRefusal);
                  ws.commit(linked);
                  return void setPickerId("");
                }
                const next = linkMatchSuggestion(
                  ws.currentDocument(),
                  booking.id,
                  candidate.receipt.id,
                  ctx(),
                  "Manuell aus Kontoauszug-Belegauswahl zugeordnet.",
                  "Beleg manuell zugeordnet",
                );
                if (!next) return;
                ws.commit(next);
                const after = bankRowInfos([booking], next.receipts)[0].reconciliation;
                if (!(after.remainingAmount > 1 && !after.isBalanced)) setPickerId("");
              })
            }
          >
            {candidate.restFits ? <span className="text-emerald-700">Restbetrag passt </span> : null}
            <span className="font-medium">{candidate.receipt.supplier || "Beleg"}</span>
            <span className="block text-xs">
              {formatDate(candidate.receipt.invoiceDate)}
              {candidate.receipt.invoiceNumber
                ? ` · Re-Nr. ${candidate.receipt.invoiceNumber}`
                : candidate.receipt.fileName
                  ? ` · ${candidate.receipt.fileName}`
                  : ""}
              {candidate.otherMonth ? ` · aus ${periodMonthText(candidate.receipt.periodId, booking.periodId)}` : ""}
            </span>
            <span>{formatMoney(candidate.open)}</span>
            {amountInCents(candidate.open) < amountInCents(candidate.receipt.grossAmount) - 1 ? (
              <span> Rest von {formatMoney(candidate.receipt.grossAmount)}</span>
            ) : null}
            <span className={candidate.restFits ? "text-emerald-700" : "text-rose-700"}>
              {" "}
              {candidate.restFits ? "passt" : `Diff. ${formatMoney(candidate.difference)}`}
            </span>
          </button>
        ))
      )}
      <button
        type="button"
        className="mt-2 block w-full rounded-xl border p-2 text-left"
        onClick={() => (openDialog(booking), setPickerId(""))}
      >
        Neuen Beleg für Rest erfassen{" "}
        <span className="block text-xs">PDF/Foto hochladen oder Betrag manuell buchen.</span>
      </button>
      <button
        type="button"
        className="mt-1 block w-full rounded-xl border p-2 text-left"
        onClick={() => {
          setPickerId("");
          guarded("Bankbuchung ohne Vorsteuer abschließen", () =>
            commit(noReceiptRequired(ws.currentDocument(), booking.id, ctx())),
          );
        }}
      >
        Kein Beleg erforderlich <span className="block text-xs">Abschließen ohne Vorsteuer. 0,00 €</span>
      </button>
    </Popover>
  );
}
