// The two refusal sentences of the workspace and the decision whether a change may run.

import type { VatPeriod, WorkspaceData } from "../../store/types";
import { isAllBusinessesView } from "../../store/businesses";
import { isPeriodLocked, lockedPeriodMessage } from "../../store/month-lock";
import { activePeriodOf } from "./scope";

export function combinedViewMessage(action: string): string {
  return `${action} ist in "Alle Betriebe zusammen" nicht möglich. Bitte oben einen einzelnen Betrieb auswählen.`;
}

export { lockedPeriodMessage };

/**
 * Null when the change may run, else the German refusal. The combined view is refused first;
 * then the active month, and every further month the change writes into (a day entry dated in
 * another month), must not be locked.
 */
export function changeRefusal(
  document: WorkspaceData,
  action: string,
  targetPeriods: readonly (VatPeriod | null | undefined)[] = [],
): string | null {
  if (isAllBusinessesView(document)) return combinedViewMessage(action);
  const active = activePeriodOf(document);
  for (const period of [active, ...targetPeriods]) {
    if (period && isPeriodLocked(period)) return lockedPeriodMessage(action, period.label);
  }
  return null;
}

/** Null when a month's status may change (only the combined view refuses). */
export function periodStatusRefusal(document: WorkspaceData): string | null {
  return isAllBusinessesView(document) ? combinedViewMessage("Monatsstatus ändern") : null;
}
