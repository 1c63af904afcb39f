import { timedStep } from "../../base/step-marks";
import type { WorkspaceData } from "../../store/types";
import { changeContext } from "../shared/record-changes";
import { useWorkspace } from "../shared/workspace-context";
import { bookingChangeMonths } from "./bank-actions";
import { receivedPaymentsOf, type ReceivedPayments } from "../../invoicing/open-amounts";
import type { InvoicingData } from "../../invoicing/records";
import { markPaidIfSettled, reopenUnlessSettled } from "./invoice-status";

// What every part of the bank view changes the document with: the change context, the commit of
// an action's result, the reopening of invoices a booking no longer pays, and the month guard.

export function useBankCommands() {
  const ws = useWorkspace();
  const ctx = () => changeContext(ws.scope.activeBusiness.id);
  const commit = (next: WorkspaceData | null) => {
    if (next) ws.commit(next);
  };
  /** After the commit: each invoice's status as `write` sets it from what the bank payments now pay of it. */
  const writeStatuses = (
    ids: readonly string[],
    write: (data: InvoicingData, id: string, received: ReceivedPayments) => InvoicingData,
  ) => {
    if (ids.length === 0) return;
    const received = receivedPaymentsOf(ws.currentDocument(), ws.scope.activeBusiness.id);
    const data = ids.reduce((current, id) => write(current, id, received), ws.invoicingData);
    if (data !== ws.invoicingData) ws.setInvoicingData(data);
  };
  /** The invoices the changed bookings no longer settle, set back from paid. */
  const reopen = (ids: readonly string[]) => writeStatuses(ids, reopenUnlessSettled);
  /** An invoice the payments linked to it settle again, marked paid. */
  const settle = (id: string | undefined) => writeStatuses(id ? [id] : [], markPaidIfSettled);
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
