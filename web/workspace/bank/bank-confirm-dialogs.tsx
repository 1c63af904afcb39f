import type { ReactNode } from "react";
import { formatMoney } from "../shared/labels";
import { useWorkspace } from "../shared/workspace-context";
import { deleteAllBookings, ignoreAllIncoming, incomingToIgnore, monthChangeMonths } from "./bank-actions";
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

/** A question of the bank view before a change to the whole month: its text, cancel and the action. */
function MonthConfirmation({
  title,
  action,
  actionClass,
  onCancel,
  onConfirm,
  children,
}: {
  title: string;
  action: string;
  actionClass: string;
  onCancel: () => void;
  onConfirm: () => void;
  children: ReactNode;
}) {
  return (
    <ModalFrame label={title} onClose={onCancel} size="sm" className="p-6 text-sm">
      <p className="text-xs uppercase tracking-widest text-slate-500">Kontoauszug</p>
      <h2 className="text-lg font-semibold">{title}</h2>
      <p>{children}</p>
      <div className="mt-4 flex gap-2">
        <button type="button" className="rounded-full border px-3 py-1" onClick={onCancel}>
          Abbrechen
        </button>
        <button type="button" className={`rounded-full px-3 py-1 text-white ${actionClass}`} onClick={onConfirm}>
          {action}
        </button>
      </div>
    </ModalFrame>
  );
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
    <MonthConfirmation
      title="Alle Eingänge ignorieren?"
      action="Eingänge ignorieren"
      actionClass="bg-slate-900"
      onCancel={() => setConfirmIgnore(null)}
      onConfirm={() => {
        const current = ws.currentDocument();
        const ids = incomingToIgnore(current, confirmIgnore.periodId).map((booking) => booking.id);
        if (
          !ws.ensureChangeAllowed("Alle Eingänge ignorieren", monthChangeMonths(current, confirmIgnore.periodId, ids))
        )
          return;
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
      {confirmIgnore.count} Eingangsbuchung(en) über {formatMoney(confirmIgnore.total)} für {confirmIgnore.label} werden
      ignoriert. Aus diesen Eingängen erzeugte Umsatzzeilen werden entfernt, damit Umsätze aus Kasse oder Monatsumsatz
      nicht doppelt zählen.
    </MonthConfirmation>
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
    <MonthConfirmation
      title="Alle Buchungen löschen?"
      action="Buchungen löschen"
      actionClass="bg-rose-700"
      onCancel={() => setConfirmDelete(null)}
      onConfirm={() => {
        const before = ws.currentDocument();
        const ids = before.bankTransactions.filter((b) => b.periodId === confirmDelete.periodId).map((b) => b.id);
        if (!ws.ensureChangeAllowed("Alle Buchungen löschen", monthChangeMonths(before, confirmDelete.periodId, ids)))
          return;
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
      {confirmDelete.count} Kontoauszug-Buchung(en) für {confirmDelete.label} werden entfernt. Belege bleiben
      gespeichert, verlieren aber ihre Bankzuordnung. Aus Bankeingängen erzeugte Umsatzzeilen werden ebenfalls entfernt.
    </MonthConfirmation>
  );
}
