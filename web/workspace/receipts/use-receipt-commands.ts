import { useCallback, useMemo } from "react";
import type { WorkspaceData } from "../../store/types";
import { changeContext } from "../shared/record-changes";
import { useWorkspace } from "../shared/workspace-context";

// What every part of the receipts view changes the document with: the change context, the
// commit of an action's result and the month guard in front of an action.

export function useReceiptCommands() {
  const ws = useWorkspace();
  const ctx = useCallback(() => changeContext(ws.scope.activeBusiness.id), [ws.scope.activeBusiness.id]);
  const { commit, ensureChangeAllowed } = ws;
  // One object while the business and the workspace's stable functions stay: the rows built from
  // it are not drawn again for a render that changed nothing of theirs (a job's progress).
  return useMemo(
    () => ({
      ctx,
      apply: (next: WorkspaceData | null) => {
        if (next) commit(next);
      },
      rowAction: (action: string, run: () => void) => {
        if (ensureChangeAllowed(action)) run();
      },
    }),
    [commit, ensureChangeAllowed, ctx],
  );
}

export type ReceiptCommands = ReturnType<typeof useReceiptCommands>;
