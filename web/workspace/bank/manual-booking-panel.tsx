import { AmountField, TextField } from "../../ui/fields";
import { useWorkspace } from "../shared/workspace-context";
import { addManualBooking, manualBookingProblem, type ManualBookingForm } from "./bank-actions";
import type { BankCommands } from "./use-bank-commands";

// The form of a booking entered by hand.

export function ManualBookingPanel({
  manualForm,
  setManualForm,
  setManualOpen,
  commands,
}: {
  manualForm: ManualBookingForm;
  setManualForm: (form: ManualBookingForm) => void;
  setManualOpen: (open: boolean) => void;
  commands: BankCommands;
}) {
  const ws = useWorkspace();
  const { scope } = ws;
  const { ctx, guarded } = commands;
  return (
    <section data-manual-booking className="mt-6 rounded-3xl border bg-white p-4">
      <h2 className="mb-2 font-semibold">Bankbuchung manuell erfassen</h2>
      <div className="grid gap-2 sm:grid-cols-5">
        <TextField
          look="stacked"
          label="Datum"
          type="date"
          value={manualForm.date}
          onChange={(date) => setManualForm({ ...manualForm, date })}
        />
        <TextField
          look="stacked"
          label="Buchungstext"
          value={manualForm.bookingText}
          onChange={(bookingText) => setManualForm({ ...manualForm, bookingText })}
        />
        <AmountField
          label="Betrag"
          value={manualForm.amount}
          onChange={(amount) => setManualForm({ ...manualForm, amount })}
        />
        <TextField
          look="stacked"
          label="Zahlungspartner"
          value={manualForm.partner}
          onChange={(partner) => setManualForm({ ...manualForm, partner })}
        />
        <TextField
          look="stacked"
          label="Referenz"
          value={manualForm.reference}
          onChange={(reference) => setManualForm({ ...manualForm, reference })}
        />
      </div>
      <div className="mt-2 flex gap-2">
        <button
          type="button"
          className="rounded-full bg-slate-900 px-4 py-1.5 text-sm text-white"
          onClick={() => {
            // A locked month is named first: no field needs mending for a booking that cannot be saved.
            guarded("Manuelle Bankbuchung speichern", () => {
              const unreadable = manualBookingProblem(manualForm);
              if (unreadable) return ws.setStatusLine("receiptBatchStatus", unreadable);
              ws.commit(addManualBooking(ws.currentDocument(), manualForm, scope.activePeriod.id, ctx()));
            });
          }}
        >
          Buchung speichern
        </button>
        <button type="button" className="rounded-full border px-4 py-1.5 text-sm" onClick={() => setManualOpen(false)}>
          Schließen
        </button>
      </div>
    </section>
  );
}
