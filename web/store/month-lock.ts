// Whether a month is locked, and the sentences that refuse a change of a locked month or of a
// month whose business was deleted. The workspace's guards and the import jobs, which write a
// month long after the view let them start, refuse with them.

import { businessIdOfPeriodId, defaultBusinessId, listBusinesses } from "./businesses";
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

export const deletedBusinessReason =
  "Der Betrieb dieses Monats wurde inzwischen gelöscht; in diesen Monat wird nichts gespeichert.";

/**
 * The refusal when a write goes into a month that is locked, or whose business was deleted, in
 * the document as it is stored now; else null. Records of a deleted business's month would stay
 * behind unseen, under ids a later business of the same name could take.
 */
export function monthWriteRefusal(
  document: Partial<WorkspaceData> | null | undefined,
  periodIds: Iterable<string>,
  action: string,
): string | null {
  const ids = [...new Set(periodIds)];
  const locked = lockedMonthRefusal(document, ids, action);
  if (locked || !document) return locked;
  const periods = Array.isArray(document.periods) ? document.periods : [];
  const listed = new Set(listBusinesses(document as WorkspaceData).map((business) => business.id));
  for (const periodId of ids) {
    const period = periods.find((entry) => Boolean(entry) && typeof entry === "object" && entry.id === periodId);
    const owner = (typeof period?.businessId === "string" && period.businessId) || businessIdOfPeriodId(periodId);
    // The main business is never deleted; months of documents without businesses belong to it.
    if (owner !== defaultBusinessId && !listed.has(owner))
      return `${action} ist nicht möglich: ${deletedBusinessReason}`;
  }
  return null;
}
