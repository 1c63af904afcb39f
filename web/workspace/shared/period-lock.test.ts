import { describe, expect, it } from "vitest";
import { applyPeriodStatus, defaultLockNote, lockPeriodInDocument, reopenPeriodInDocument } from "./period-lock";
import { buildReadinessChecks, readinessSummary } from "./readiness";
import { allocation, booking, period, receipt, sale, workspaceDocument } from "./test-fixtures";

const nbsp = "\u00a0";
const now = new Date("2026-04-02T09:30:00.000Z");

function march(status = "open", extra = {}) {
  const month = { ...period(2026, 3), status, ...extra };
  return workspaceDocument({ activePeriodId: month.id, periods: [month] });
}

describe("month status changes", () => {
  it("marks a month ready and records the status change", () => {
    const document = applyPeriodStatus(march("in_review"), "2026-03", "ready_for_elster", now);
    expect(document.periods[0].status).toBe("ready_for_elster");
    expect(document.auditLog![0]).toMatchObject({
      businessId: "business-default",
      periodId: "2026-03",
      entityType: "vat_period",
      entityLabel: "März 2026",
      action: "status_changed",
      reason: "Monatsstatus geändert",
      timestamp: now.toISOString(),
      changes: [{ field: "status", label: "Status", before: "In Prüfung", after: "Bereit für ELSTER" }],
    });
  });

  it("keeps a lock when a locked month is marked ready", () => {
    const locked = march("submitted", { lockedAt: "2026-04-01T00:00:00.000Z", lockedNote: "x" });
    const document = applyPeriodStatus(locked, "2026-03", "ready_for_elster", now);
    expect(document.periods[0]).toMatchObject({ status: "ready_for_elster", lockedAt: "2026-04-01T00:00:00.000Z" });
  });

  it("locks from the months select with the default note and a status change entry", () => {
    const document = applyPeriodStatus(march("in_review"), "2026-03", "submitted", now);
    expect(document.periods[0]).toMatchObject({
      status: "submitted",
      lockedAt: now.toISOString(),
      lockedNote: defaultLockNote,
    });
    expect(document.auditLog![0].action).toBe("status_changed");
  });

  it("changes nothing for the same status or a missing month", () => {
    const document = march("open");
    expect(applyPeriodStatus(document, "2026-03", "open", now)).toBe(document);
    expect(applyPeriodStatus(document, "2030-01", "submitted", now)).toBe(document);
  });

  it("locks with five changes of the month's figures", () => {
    const document = lockPeriodInDocument(
      march("ready_for_elster"),
      "2026-03",
      { totalOutputVat: 250, inputVat: 0, payable: 250, refund: 0 },
      now,
    );
    expect(document.periods[0].status).toBe("submitted");
    const entry = document.auditLog![0];
    expect(entry).toMatchObject({ action: "locked", reason: "Monat abgeschlossen und gesperrt" });
    expect(entry.changes).toEqual([
      { field: "status", label: "Status", before: "Bereit für ELSTER", after: "Abgeschlossen und gesperrt" },
      { field: "totalOutputVat", label: "Umsatzsteuer gesamt", before: "-", after: `250,00${nbsp}€` },
      { field: "inputVat", label: "Vorsteuer gesamt", before: "-", after: `0,00${nbsp}€` },
      { field: "payable", label: "Zahllast", before: "-", after: `250,00${nbsp}€` },
      { field: "refund", label: "Erstattung", before: "-", after: `0,00${nbsp}€` },
    ]);
    expect(lockPeriodInDocument(document, "2026-03", { totalOutputVat: 0, inputVat: 0, payable: 0, refund: 0 })).toBe(
      document,
    );
  });

  it("reopens to In Prüfung and records that status", () => {
    const locked = march("submitted", { lockedAt: "2026-04-01T00:00:00.000Z", lockedNote: defaultLockNote });
    const document = reopenPeriodInDocument(locked, "2026-03", now);
    expect(document.periods[0]).toEqual({ ...period(2026, 3), status: "in_review" });
    expect(document.auditLog![0]).toMatchObject({
      action: "unlocked",
      reason: "Monat zur Korrektur wieder geöffnet",
      changes: [{ field: "status", label: "Status", before: "Abgeschlossen und gesperrt", after: "In Prüfung" }],
    });
  });
});

describe("readiness checks", () => {
  it("blocks an empty month and warns about the missing statement", () => {
    const checks = buildReadinessChecks(march(), "2026-03");
    expect(checks.map((check) => check.status)).toEqual(["error", "ok", "ok", "ok", "ok", "warning"]);
    expect(checks[0].detail).toBe("Noch keine Umsätze für diesen Zeitraum erfasst.");
    expect(readinessSummary(checks, true)).toEqual({ warningCount: 1, hasBlockingErrors: true, canMarkReady: false });
  });

  it("needs accepted warnings before a month with warnings can be marked ready", () => {
    const document = {
      ...march(),
      salesEntries: [sale("2026-03", 1190), sale("2026-03", 50, 19, { id: "s2", note: "Aus Bankbuchung übernommen" })],
      bankTransactions: [booking("b1", "2026-03", -119, { importSource: "statement_pdf" })],
      receipts: [
        receipt("r1", "2026-03", 20, { vatRate: "mixed" }),
        receipt("r2", "2026-03", 119, { status: "checked", bankAllocations: [allocation("b9", 119)] }),
      ],
    };
    const checks = buildReadinessChecks(document, "2026-03");
    expect(checks.map((check) => [check.label, check.status])).toEqual([
      ["Umsätze erfasst", "ok"],
      ["Doppelte Umsätze vermeiden", "warning"],
      ["Ausgänge mit Beleg", "warning"],
      ["Belege geprüft", "warning"],
      ["Gemischte Belege", "warning"],
      ["Ablage-Druckmappe", "ok"],
    ]);
    expect(checks[0].detail).toBe(`2 Umsatzzeile(n), gesamt 1.240,00${nbsp}€ brutto.`);
    expect(checks[4].detail).toBe("1 gemischte Beleg(e) offen, 1 ohne gespeicherte 7-/19-%-Aufteilung.");
    expect(readinessSummary(checks, false).canMarkReady).toBe(false);
    expect(readinessSummary(checks, true)).toEqual({ warningCount: 4, hasBlockingErrors: false, canMarkReady: true });
  });
});
