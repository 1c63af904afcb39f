import { useCallback, useMemo } from "react";
import type { WorkspaceData } from "../../store/types";
import { changeContext } from "../shared/record-changes";
import { useWorkspace } from "../shared/workspace-context";

// What every part of the receipts view changes the document with: the change context, the
// commit of an action's result and the month guard in front of an action.

export function useReceiptCommands() {
  const ws = useWorkspace();
  const ctx = useCallback(() => changeContext(ws.scope.activeBusiness.id), [ws.scope.activeBusiness.id]);
  // One object while the workspace stays the same: what is built from it is built again only then.
  return useMemo(
    () => ({
      ctx,
      apply: (next: WorkspaceData | null) => {
        if (next) ws.commit(next);
      },
      rowAction: (action: string, run: () => void) => {
        if (ws.ensureChangeAllowed(action)) run();
      },
    }),
    [ws, ctx],
  );
}

export type ReceiptCommands = ReturnType<typeof useReceiptCommands>;
