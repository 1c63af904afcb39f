import { useState } from "react";
import type { BankTransaction } from "../../accounting/records";
import { useWorkspace } from "../shared/workspace-context";
import {
  bookingChangeMonths,
  bookingEditorForm,
  bookingEditorProblem,
  saveBookingEditor,
  type BookingEditorForm,
} from "./bank-actions";
import { bookingEditorElementId } from "./bank-booking-editor";
import { useBankCommands } from "./use-bank-commands";

// The editor drawer of one booking: which booking, its form, opening, closing and saving.

export function useBookingEditor() {
  const ws = useWorkspace();
  const { scope } = ws;
  const bookings = scope.bankTransactions;
  const { ctx, commit } = useBankCommands();
  const [editorId, setEditorId] = useState("");
  const [editorForm, setEditorForm] = useState<BookingEditorForm | null>(null);

  const openEditor = (booking: BankTransaction) => {
    setEditorId(booking.id);
    setEditorForm(bookingEditorForm(booking, ws.currentDocument().salesEntries, scope.salesRates));
    setTimeout(() => {
      window.document.getElementById(bookingEditorElementId)?.scrollIntoView({ behavior: "smooth", block: "start" });
    }, 50);
  };
  const closeEditor = () => {
    setEditorId("");
    setEditorForm(null);
  };
  const saveEditor = () => {
    if (!editorForm || !editorId) return;
    // An amount that does not read never replaces the booking's: the editor stays open.
    const unreadable = bookingEditorProblem(editorForm);
    if (unreadable) return ws.setStatusLine("receiptBatchStatus", unreadable);
    const months = bookingChangeMonths(ws.currentDocument(), [editorId], editorForm.date);
    if (!ws.ensureChangeAllowed("Bankbuchung bearbeiten", months)) return;
    commit(saveBookingEditor(ws.currentDocument(), editorId, editorForm, scope.activeBusiness, ctx()));
    closeEditor();
  };

  const editorBooking = editorId ? bookings.find((booking) => booking.id === editorId) : undefined;

  return { editorId, editorForm, setEditorForm, editorBooking, openEditor, closeEditor, saveEditor };
}

export type BookingEditorState = ReturnType<typeof useBookingEditor>;
