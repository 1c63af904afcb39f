// The month lock and the three user changes of a month's status, each with its audit entry.

import { appendAuditEntry, compactChanges, createAuditEntry, fieldChange } from "../../accounting/audit-log";
import type { AuditChange } from "../../accounting/records";
import { isPeriodLocked } from "../../store/month-lock";
import type { VatPeriod, VatPeriodStatus, WorkspaceData } from "../../store/types";
import { formatMoney, periodStatusLabel } from "./labels";

export const defaultLockNote = "Monat abgeschlossen. Spätere Änderungen müssen bewusst geprüft werden.";

export { isPeriodLocked };

export function withPeriodLock(period: VatPeriod, now: Date = new Date()): VatPeriod {
  return {
    ...period,
    status: "submitted",
    lockedAt: now.toISOString(),
    lockedNote: period.lockedNote || defaultLockNote,
  };
}

export function withoutPeriodLock(period: VatPeriod, status: VatPeriodStatus = "in_review"): VatPeriod {
  const { lockedAt: _lockedAt, lockedNote: _lockedNote, ...rest } = period;
  return { ...rest, status };
}

/** The month's VAT figures written into the lock entry. */
export interface LockFigures {
  totalOutputVat: number;
  inputVat: number;
  payable: number;
  refund: number;
}

interface PeriodChange {
  action: "status_changed" | "locked" | "unlocked";
  reason: string;
  changes: AuditChange[];
}

function replacePeriod(
  document: WorkspaceData,
  before: VatPeriod,
  after: VatPeriod,
  change: PeriodChange,
  now: Date,
): WorkspaceData {
  const periods = document.periods.map((period) => (period.id === before.id ? after : period));
  const entry = createAuditEntry({
    businessId: before.businessId || document.activeBusinessId || "business-default",
    periodId: before.id,
    entityType: "vat_period",
    entityId: before.id,
    entityLabel: before.label,
    action: change.action,
    timestamp: now.toISOString(),
    reason: change.reason,
    changes: change.changes,
  });
  return appendAuditEntry({ ...document, periods }, entry);
}

function findPeriod(document: WorkspaceData, periodId: string): VatPeriod | undefined {
  return (document.periods ?? []).find((period) => period.id === periodId);
}

/** Sets a month's status; "submitted" locks, "open" and "in_review" unlock, "ready_for_elster" keeps a lock. */
export function applyPeriodStatus(
  document: WorkspaceData,
  periodId: string,
  status: VatPeriodStatus,
  now: Date = new Date(),
): WorkspaceData {
  const before = findPeriod(document, periodId);
  if (!before || before.status === status) return document;
  let after: VatPeriod;
  if (status === "submitted") after = withPeriodLock(before, now);
  else if (status === "open" || status === "in_review") after = withoutPeriodLock(before, status);
  else after = { ...before, status };
  return replacePeriod(
    document,
    before,
    after,
    {
      action: "status_changed",
      reason: "Monatsstatus geändert",
      changes: compactChanges([
        fieldChange("status", "Status", periodStatusLabel(before.status), periodStatusLabel(after.status)),
      ]),
    },
    now,
  );
}

export function lockPeriodInDocument(
  document: WorkspaceData,
  periodId: string,
  figures: LockFigures,
  now: Date = new Date(),
): WorkspaceData {
  const before = findPeriod(document, periodId);
  if (!before || isPeriodLocked(before)) return document;
  const changes: AuditChange[] = [
    { field: "status", label: "Status", before: periodStatusLabel(before.status), after: "Abgeschlossen und gesperrt" },
    { field: "totalOutputVat", label: "Umsatzsteuer gesamt", before: "-", after: formatMoney(figures.totalOutputVat) },
    { field: "inputVat", label: "Vorsteuer gesamt", before: "-", after: formatMoney(figures.inputVat) },
    { field: "payable", label: "Zahllast", before: "-", after: formatMoney(figures.payable) },
    { field: "refund", label: "Erstattung", before: "-", after: formatMoney(figures.refund) },
  ];
  return replacePeriod(
    document,
    before,
    withPeriodLock(before, now),
    { action: "locked", reason: "Monat abgeschlossen und gesperrt", changes },
    now,
  );
}

/** Reopens a month for correction; the entry names the status it really gets ("In Prüfung"). */
export function reopenPeriodInDocument(
  document: WorkspaceData,
  periodId: string,
  now: Date = new Date(),
): WorkspaceData {
  const before = findPeriod(document, periodId);
  if (!before) return document;
  const after = withoutPeriodLock(before, "in_review");
  return replacePeriod(
    document,
    before,
    after,
    {
      action: "unlocked",
      reason: "Monat zur Korrektur wieder geöffnet",
      changes: [
        {
          field: "status",
          label: "Status",
          before: periodStatusLabel(before.status),
          after: periodStatusLabel(after.status),
        },
      ],
    },
    now,
  );
}
