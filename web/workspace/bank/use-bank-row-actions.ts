import { announce } from "../../ui/announcer";
import { useLayoutEffect, useMemo, useRef } from "react";
import type { BankTransaction } from "../../accounting/records";
import { useWorkspace } from "../shared/workspace-context";
import { deleteBooking, toggleBookingPrivate, undoIncoming, undoOutgoing } from "./bank-actions";
import { invoiceReopenedByReturn } from "./corrections";
import { releaseIncomeLink } from "./payment-booking";
import type { ReceiptPickerState } from "./receipt-picker";
import type { AssignmentDialogState } from "./use-assignment-dialog";
import type { BankCommands } from "./use-bank-commands";
import type { BookingEditorState } from "./use-booking-editor";
import type { PaymentPanelState } from "./use-payment-panel";

// What the buttons of the bank list's rows do.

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
      settle: (id) => now().commands.settle(id),
      guarded: (action, run, bookingIds) => now().commands.guarded(action, run, bookingIds),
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
      },
      releaseIncome: (bookingId) =>
        commands.guarded(
          "Rechnungszuordnung lösen",
          () => commands.commit(releaseIncomeLink(now().ws.currentDocument(), bookingId, commands.ctx())),
          [bookingId],
        ),
      undoIncoming: (bookingId) =>
        commands.guarded(
          "Bankeingang zurückbuchen",
          () => {
            const { ws } = now();
            const result = undoIncoming(ws.currentDocument(), bookingId, commands.ctx());
            if (!result) return;
            ws.commit(result.document);
            commands.reopen(result.reopenInvoiceIds);
          },
          [bookingId],
        ),
      undoOutgoing: (booking) => {
        if (!(booking.amount < 0)) return;
        commands.guarded("Ausgangsbuchung zurückbuchen", () => {
          const undone = undoOutgoing(now().ws.currentDocument(), booking.id, commands.ctx());
          commands.commit(undone);
          // A returned payment counts again: its invoice is paid again when that settles it.
          if (undone) commands.settle(invoiceReopenedByReturn(booking));
          now().picker.setPickerId("");
          closeDialogOf(booking.id, "Ausgangsbuchung wurde zurückgebucht. Der Beleg ist nicht mehr zugeordnet.");
        });
      },
      remove: (bookingId) =>
        commands.guarded(
          "Bankbuchung löschen",
          () => {
            const document = now().ws.currentDocument();
            const returned = document.bankTransactions.find((entry) => entry.id === bookingId);
            const next = deleteBooking(document, bookingId, commands.ctx());
            commands.commit(next);
            if (next && returned) commands.settle(invoiceReopenedByReturn(returned));
            closeDialogOf(bookingId, "Die ausgewählte Bankbuchung wurde gelöscht.");
            announce("Bankbuchung gelöscht.");
            const { payment, editor } = now();
            if (payment.paymentId === bookingId) payment.closePayment();
            if (editor.editorId === bookingId) editor.closeEditor();
          },
          [bookingId],
        ),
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
          [booking.id],
        ),
    };
  }, []);
}
