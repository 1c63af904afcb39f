import { useState } from "react";
import { isFullyAllocated } from "../../accounting/allocation";
import { bankList } from "../shared/bank-rows";
import type { BankTransaction, Receipt } from "../../accounting/records";
import { MetricTile } from "../../ui/figure-cards";
import { useWorkspace } from "../shared/workspace-context";
import { bookReceiptManually, listedBucketCounts, manualBookingProblems, removeManualBooking } from "./receipt-actions";
import { ManualBookingDialog } from "./receipt-drawers";
import { receiptDoubts } from "../../accounting/receipt-figures";
import { doubtsQuestion } from "../shared/receipt-texts";
import { heldReadingReason } from "../shared/receipt-note";
import { documentOpenAmountOf } from "../shared/other-month-receipts";
import { isWithoutBankBooking } from "../shared/receipt-bookings";
import type { ReceiptCommands } from "./use-receipt-commands";

// Pieces of the receipts view: the month's key figures, the filter chips and the manual booking
// of a receipt without bank booking.

/** The month's key figures, made once per receipt and booking list: the view opened again finds them ready. */
const figures = new WeakMap<
  readonly Receipt[],
  { bookings: readonly BankTransaction[]; withoutBank: number; assigned: number; openDebits: number }
>();

function summaryOf(receipts: readonly Receipt[], bookings: readonly BankTransaction[]) {
  const known = figures.get(receipts);
  if (known?.bookings === bookings) return known;
  // The debits' rows are the bank view's: a booking whose receipts stay the same keeps its row.
  const openDebits = bankList(bookings, receipts).infos.filter(
    ({ booking, reconciliation }) =>
      booking.amount < 0 &&
      booking.status !== "ignored" &&
      !reconciliation.isBalanced &&
      Math.max(0, reconciliation.remainingAmount) > 1,
  ).length;
  const made = {
    bookings,
    withoutBank: receipts.filter(isWithoutBankBooking).length,
    assigned: receipts.filter((receipt) => receipt.grossAmount > 0 && isFullyAllocated(receipt)).length,
    openDebits,
  };
  figures.set(receipts, made);
  return made;
}

export function ReceiptSummary({
  receipts,
  bankTransactions,
}: {
  receipts: readonly Receipt[];
  bankTransactions: readonly BankTransaction[];
}) {
  const { withoutBank, assigned, openDebits } = summaryOf(receipts, bankTransactions);
  return (
    <div className="mb-6 grid gap-3 sm:grid-cols-4">
      <MetricTile label="Belege im Monat" value={String(receipts.length)} />
      <MetricTile
        label="Noch ohne Kontoauszug"
        value={String(withoutBank)}
        tone={withoutBank > 0 ? "tomato" : "basil"}
      />
      <MetricTile label="Bereits zugeordnet" value={String(assigned)} />
      <MetricTile label="Offene Abbuchungen" value={String(openDebits)} tone={openDebits > 0 ? "tomato" : "basil"} />
    </div>
  );
}

/** The filter chips with their counts, and the notice of a filter set by the closing view. */
export function ReceiptFilterChips({ receipts }: { receipts: readonly Receipt[] }) {
  const ws = useWorkspace();
  const openOf = documentOpenAmountOf(ws.document);
  const counts = listedBucketCounts(receipts, openOf);
  return (
    <>
      <div data-contextual-tour="receipts-filters" className="mb-4 flex flex-wrap gap-2 text-sm">
        {(
          [
            ["all", "Alle Belege"],
            ["open", "Offen"],
            ["assigned", "Zugeordnet"],
            ["manual", "Manuell gebucht"],
            ["private", "Privat"],
          ] as const
        ).map(([key, label]) => (
          <button
            key={key}
            type="button"
            data-receipt-filter={key}
            aria-pressed={ws.receiptFilters.filter === key}
            className={`rounded-full border px-3 py-1 ${ws.receiptFilters.filter === key ? "bg-slate-900 text-white" : "bg-white"}`}
            onClick={() => ws.setReceiptFilters({ filter: key, issue: "" })}
          >
            {label} {counts[key]}
          </button>
        ))}
      </div>
      {ws.receiptFilters.issue ? (
        <p className="mb-4 rounded-2xl bg-amber-50 p-3 text-sm text-amber-900">
          Abschlussfilter aktiv:{" "}
          {ws.receiptFilters.issue === "mixed"
            ? "Es werden nur gemischte Belege ohne abgeschlossene fachliche Prüfung oder vollständige Steueraufteilung gezeigt."
            : "Es werden nur noch nicht anderweitig gebuchte Belege ohne vollständige Bankzuordnung gezeigt."}{" "}
          <button
            type="button"
            className="underline"
            onClick={() => ws.setReceiptFilters({ ...ws.receiptFilters, issue: "" })}
          >
            Filter aufheben
          </button>
        </p>
      ) : null}
    </>
  );
}

/** The drawer that books a receipt by cash, card or another way, or removes that booking. */
export function ReceiptManualBooking({
  receipt,
  commands,
  onClose,
}: {
  receipt: Receipt;
  commands: ReceiptCommands;
  onClose: () => void;
}) {
  const ws = useWorkspace();
  const { scope } = ws;
  const { ctx, apply, rowAction } = commands;
  const [method, setMethod] = useState(receipt.manualPaymentMethod || "Barzahlung");
  const [note, setNote] = useState("");
  return (
    <ManualBookingDialog
      receipt={receipt}
      problems={manualBookingProblems(receipt, scope.receiptRates)}
      method={method}
      note={note}
      onMethod={setMethod}
      onNote={setNote}
      onClose={onClose}
      onBook={() =>
        rowAction("Eingangsrechnung manuell buchen", () => {
          const problems = manualBookingProblems(receipt, scope.receiptRates);
          const held = heldReadingReason(receipt);
          const doubts = [...receiptDoubts(receipt), ...(held ? [held] : [])];
          const asked = problems.length > 0 || doubts.length > 0;
          if (asked && !window.confirm(doubtsQuestion(doubts, problems, "buchen", receipt.grossAmount < 0))) return;
          apply(bookReceiptManually(ws.currentDocument(), receipt.id, method, note, ctx(), asked));
          ws.setStatusLine("receiptBatchStatus", `Beleg wurde als ${method} gebucht.`);
          onClose();
        })
      }
      onRemove={() =>
        rowAction("Manuelle Belegbuchung entfernen", () => {
          apply(removeManualBooking(ws.currentDocument(), receipt.id, ctx()));
          ws.setStatusLine("receiptBatchStatus", "Manuelle Buchung wurde entfernt. Der Beleg ist wieder offen.");
          onClose();
        })
      }
    />
  );
}
