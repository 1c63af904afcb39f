import { useCallback, useEffect, useMemo, useState } from "react";
import { announce } from "../../ui/announcer";
import type { VatPeriodStatus, WorkspaceData } from "../../store/types";
import { periodStatusRefusal } from "./guards";
import { applyPeriodStatus, lockPeriodInDocument, reopenPeriodInDocument } from "./period-lock";
import type { PeriodStatusPanelProps } from "./period-status-panel";
import { buildReadinessChecks, readinessSummary, type ReadinessCheck } from "./readiness";
import { workspaceScope, type WorkspaceScope } from "./scope";

// The active month's status: its readiness checks, the warnings the user accepted for it, and
// marking it ready, locking and reopening it (refused in the combined view).

export function usePeriodStatus(options: {
  document: WorkspaceData;
  scope: WorkspaceScope;
  /** Whether the view shows the readiness checks; they are built only then. */
  withChecks: boolean;
  currentDocument: () => WorkspaceData;
  commit: (next: WorkspaceData) => void;
  refuse: (message: string) => void;
}): {
  checks: ReadinessCheck[];
  statusPanel: PeriodStatusPanelProps;
  setPeriodStatus: (next: VatPeriodStatus) => void;
  /** Whether the reopen dialog is open. */
  unlockOpen: boolean;
  closeUnlock: () => void;
  reopenPeriod: () => void;
} {
  const { document, scope, withChecks, currentDocument, commit, refuse } = options;
  const activePeriod = scope.activePeriod;
  const [unlockOpen, setUnlockOpen] = useState(false);
  // Accepted warnings belong to one month: the acceptance names the month it was given for.
  const [warningsAcceptedFor, setWarningsAcceptedFor] = useState<string | null>(null);

  const periodRefusal = periodStatusRefusal(document);
  const setPeriodStatus = useCallback(
    (next: VatPeriodStatus) => {
      const refusal = periodStatusRefusal(currentDocument());
      if (refusal) return void refuse(refusal);
      const current = currentDocument();
      commit(applyPeriodStatus(current, workspaceScope(current).activePeriod.id, next));
    },
    [commit, currentDocument, refuse],
  );
  const lockPeriod = useCallback(() => {
    const refusal = periodStatusRefusal(currentDocument());
    if (refusal) return void refuse(refusal);
    const current = currentDocument();
    const currentScope = workspaceScope(current);
    commit(lockPeriodInDocument(current, currentScope.activePeriod.id, currentScope.summary));
    announce(`${currentScope.activePeriod.label} abgeschlossen und gesperrt.`);
  }, [commit, currentDocument, refuse]);
  const reopenPeriod = useCallback(() => {
    const refusal = periodStatusRefusal(currentDocument());
    if (refusal) {
      refuse(refusal);
      setUnlockOpen(false);
      return;
    }
    const current = currentDocument();
    commit(reopenPeriodInDocument(current, workspaceScope(current).activePeriod.id));
    announce(`${workspaceScope(current).activePeriod.label} wieder geöffnet.`);
    setWarningsAcceptedFor(null);
    setUnlockOpen(false);
  }, [commit, currentDocument, refuse]);

  useEffect(() => {
    setWarningsAcceptedFor((accepted) => (accepted === activePeriod.id ? accepted : null));
  }, [activePeriod.id]);

  const checks = useMemo(
    () => (withChecks ? buildReadinessChecks(document, scope.periodIds, scope.receiptRates) : []),
    [withChecks, document, scope.periodIds, scope.receiptRates],
  );
  const warningsAccepted = warningsAcceptedFor === activePeriod.id;
  const readiness = readinessSummary(checks, warningsAccepted);
  const statusPanel: PeriodStatusPanelProps = {
    periodStatus: activePeriod.status,
    periodLockedAt: activePeriod.lockedAt,
    canMarkReady: readiness.canMarkReady,
    warningCount: readiness.warningCount,
    hasBlockingErrors: readiness.hasBlockingErrors,
    warningsAccepted,
    onWarningsAcceptedChange: (accepted) => setWarningsAcceptedFor(accepted ? activePeriod.id : null),
    onMarkReady: () => setPeriodStatus("ready_for_elster"),
    onMarkSubmitted: lockPeriod,
    onUnlockPeriod: () => setUnlockOpen(true),
    refusal: periodRefusal,
    profile: scope.profile,
  };
  return {
    checks,
    statusPanel,
    setPeriodStatus,
    unlockOpen,
    closeUnlock: () => setUnlockOpen(false),
    reopenPeriod,
  };
}
