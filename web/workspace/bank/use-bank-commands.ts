import { timedStep } from "../../base/step-marks";
import type { WorkspaceData } from "../../store/types";
import { changeContext } from "../shared/record-changes";
import { useWorkspace } from "../shared/workspace-context";
import { bookingChangeMonths } from "./bank-actions";
import { receivedPaymentsOf } from "../../invoicing/open-amounts";
import { markPaidIfSettled, reopenUnlessSettled } from "./invoice-status";

// What every part of the bank view changes the document with: the change context, the commit of
// an action's result, the reopening of invoices a booking no longer pays, and the month guard.

export function useBankCommands() {
  const ws = useWorkspace();
  const ctx = () => changeContext(ws.scope.activeBusiness.id);
  const commit = (next: WorkspaceData | null) => {
    if (next) ws.commit(next);
  };
  /** After the commit: the invoices the changed bookings no longer settle, set back from paid. */
  const reopen = (ids: readonly string[]) => {
    if (ids.length === 0) return;
    const received = receivedPaymentsOf(ws.currentDocument(), ws.scope.activeBusiness.id);
    const data = ids.reduce((current, id) => reopenUnlessSettled(current, id, received), ws.invoicingData);
    if (data !== ws.invoicingData) ws.setInvoicingData(data);
  };
  /** After the commit: an invoice the payments linked to it settle again, marked paid. */
  const settle = (id: string | undefined) => {
    if (!id) return;
    const received = receivedPaymentsOf(ws.currentDocument(), ws.scope.activeBusiness.id);
    const data = markPaidIfSettled(ws.invoicingData, id, received);
    if (data !== ws.invoicingData) ws.setInvoicingData(data);
  };
  /** Runs the change unless it is refused; `bookingIds`: the bookings whose sales it may touch. */
  const guarded = (action: string, run: () => void, bookingIds: readonly string[] = []) => {
    const allowed = timedStep("guard", () =>
      ws.ensureChangeAllowed(action, bookingChangeMonths(ws.currentDocument(), bookingIds)),
    );
    if (allowed) timedStep("change", run);
  };

  return { ctx, commit, reopen, settle, guarded };
}

export type BankCommands = ReturnType<typeof useBankCommands>;
