import { formatMoney } from "../shared/labels";
import { useWorkspace } from "../shared/workspace-context";
import { deleteAllBookings, ignoreAllIncoming } from "./bank-actions";
import type { AssignmentDialogState } from "./use-assignment-dialog";
import type { BankCommands } from "./use-bank-commands";
import type { PaymentPanelState } from "./use-payment-panel";
import { ModalFrame } from "../../ui/modal";

// The confirmations before all incoming bookings of a month are ignored or all its bookings deleted.

export interface ConfirmIgnore {
  periodId: string;
  label: string;
  count: number;
  total: number;
}

export interface ConfirmDelete {
  periodId: string;
  label: string;
  count: number;
}

export function ConfirmIgnoreDialog({
  confirmIgnore,
  setConfirmIgnore,
  payment,
  commands,
}: {
  confirmIgnore: ConfirmIgnore;
  setConfirmIgnore: (confirm: ConfirmIgnore | null) => void;
  payment: PaymentPanelState;
  commands: BankCommands;
}) {
  const ws = useWorkspace();
  const { paymentId, closePayment } = payment;
  const { ctx, reopen } = commands;
  return (
    <ModalFrame
      label="Alle Eingänge ignorieren?"
      onClose={() => setConfirmIgnore(null)}
      size="sm"
      className="p-6 text-sm"
    >
      <p className="text-xs uppercase tracking-widest text-slate-500">Kontoauszug</p>
      <h2 className="text-lg font-semibold">Alle Eingänge ignorieren?</h2>
      <p>
        {confirmIgnore.count} Eingangsbuchung(en) über {formatMoney(confirmIgnore.total)} für {confirmIgnore.label}{" "}
        werden ignoriert. Aus diesen Eingängen erzeugte Umsatzzeilen werden entfernt, damit Umsätze aus Kasse oder
        Monatsumsatz nicht doppelt zählen.
      </p>
      <div className="mt-4 flex gap-2">
        <button type="button" className="rounded-full border px-3 py-1" onClick={() => setConfirmIgnore(null)}>
          Abbrechen
        </button>
        <button
          type="button"
          className="rounded-full bg-slate-900 px-3 py-1 text-white"
          onClick={() => {
            if (!ws.ensureChangeAllowed("Alle Eingänge ignorieren")) return;
            const result = ignoreAllIncoming(ws.currentDocument(), confirmIgnore.periodId, ctx());
            setConfirmIgnore(null);
            if (!result) return;
            ws.commit(result.document);
            reopen(result.reopenInvoiceIds);
            if (paymentId && result.document.bankTransactions.some((b) => b.id === paymentId && b.status === "ignored"))
              closePayment();
            ws.setBankFilters({ direction: "incoming", bucket: "ignored", issue: "" });
            ws.setStatusLine("statementStatus", `${result.ignoredCount} Eingangsbuchung(en) wurden ignoriert.`);
          }}
        >
          Eingänge ignorieren
        </button>
      </div>
    </ModalFrame>
  );
}

export function ConfirmDeleteDialog({
  confirmDelete,
  setConfirmDelete,
  assignment,
  commands,
}: {
  confirmDelete: ConfirmDelete;
  setConfirmDelete: (confirm: ConfirmDelete | null) => void;
  assignment: AssignmentDialogState;
  commands: BankCommands;
}) {
  const ws = useWorkspace();
  const { dialog, closeDialog } = assignment;
  const { ctx } = commands;
  return (
    <ModalFrame
      label="Alle Buchungen löschen?"
      onClose={() => setConfirmDelete(null)}
      size="sm"
      className="p-6 text-sm"
    >
      <p className="text-xs uppercase tracking-widest text-slate-500">Kontoauszug</p>
      <h2 className="text-lg font-semibold">Alle Buchungen löschen?</h2>
      <p>
        {confirmDelete.count} Kontoauszug-Buchung(en) für {confirmDelete.label} werden entfernt. Belege bleiben
        gespeichert, verlieren aber ihre Bankzuordnung. Aus Bankeingängen erzeugte Umsatzzeilen werden ebenfalls
        entfernt.
      </p>
      <div className="mt-4 flex gap-2">
        <button type="button" className="rounded-full border px-3 py-1" onClick={() => setConfirmDelete(null)}>
          Abbrechen
        </button>
        <button
          type="button"
          className="rounded-full bg-rose-700 px-3 py-1 text-white"
          onClick={() => {
            if (!ws.ensureChangeAllowed("Alle Buchungen löschen")) return;
            const before = ws.currentDocument();
            const count = before.bankTransactions.filter((b) => b.periodId === confirmDelete.periodId).length;
            const next = deleteAllBookings(before, confirmDelete.periodId, ctx());
            setConfirmDelete(null);
            if (!next) return;
            ws.commit(next);
            if (
              dialog.bankTransactionId &&
              before.bankTransactions.some(
                (b) => b.id === dialog.bankTransactionId && b.periodId === confirmDelete.periodId,
              )
            ) {
              closeDialog();
              ws.setStatusLine("receiptReadingStatus", "Alle Bankbuchungen des Monats wurden gelöscht.");
            }
            ws.setStatusLine("statementStatus", `${count} Kontoauszug-Buchung(en) wurden gelöscht.`);
          }}
        >
          Buchungen löschen
        </button>
      </div>
    </ModalFrame>
  );
}
