// Whether a month is locked, and the sentence that refuses a change of a locked month. The
// workspace's guards and the import jobs, which write a month long after the view let them
// start, both refuse with it.

import type { VatPeriod, WorkspaceData } from "./types";

export function isPeriodLocked(period: Pick<VatPeriod, "status" | "lockedAt"> | null | undefined): boolean {
  return Boolean(period) && (period!.status === "submitted" || Boolean(period!.lockedAt));
}

export function lockedPeriodMessage(action: string, periodLabel: string): string {
  return `${action} ist nicht möglich, solange ${periodLabel} abgeschlossen ist. Bitte im Monatsabschluss zuerst die Sperre lösen.`;
}

/**
 * The refusal when one of the months a write goes into is locked in the document as it is
 * stored now, else null. A stored document is read as it is: periods that are no records count
 * as unknown, never as locked.
 */
export function lockedMonthRefusal(
  document: Partial<WorkspaceData> | null | undefined,
  periodIds: Iterable<string>,
  action: string,
): string | null {
  const periods = Array.isArray(document?.periods) ? document.periods : [];
  for (const periodId of new Set(periodIds)) {
    const period = periods.find((entry) => Boolean(entry) && typeof entry === "object" && entry.id === periodId);
    if (period && isPeriodLocked(period)) return lockedPeriodMessage(action, String(period.label || periodId));
  }
  return null;
}
