import { useCallback } from "react";
import type { WorkspaceData } from "../../store/types";
import { changeContext } from "../shared/record-changes";
import { useWorkspace } from "../shared/workspace-context";

// What every part of the receipts view changes the document with: the change context, the
// commit of an action's result and the month guard in front of an action.

export function useReceiptCommands() {
  const ws = useWorkspace();
  const ctx = useCallback(() => changeContext(ws.scope.activeBusiness.id), [ws.scope.activeBusiness.id]);
  const apply = (next: WorkspaceData | null) => {
    if (next) ws.commit(next);
  };
  const rowAction = (action: string, run: () => void) => {
    if (ws.ensureChangeAllowed(action)) run();
  };
  return { ctx, apply, rowAction };
}

export type ReceiptCommands = ReturnType<typeof useReceiptCommands>;
