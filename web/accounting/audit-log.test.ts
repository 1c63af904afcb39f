import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  appendAuditEntries,
  appendAuditEntry,
  auditValueText,
  compactChanges,
  createAuditEntry,
  fieldChange,
  isWholeAuditEntry,
  normalizeAuditLog,
  queryAuditLog,
} from "./audit-log";
import type { AuditLogEntry } from "./records";

const at = (minute: number) => `2026-01-31T10:${String(minute).padStart(2, "0")}:00.000Z`;

function entry(id: string, timestamp: string, fields: Partial<AuditLogEntry> = {}): AuditLogEntry {
  return {
    id,
    businessId: "business-default",
    periodId: "2026-01",
    entityType: "receipt",
    entityId: "receipt-7",
    entityLabel: "RE-7",
    action: "assigned",
    timestamp,
    changes: [],
    ...fields,
  };
}

describe("createAuditEntry", () => {
  const base = { businessId: "business-default", periodId: "2026-01", action: "unassigned", timestamp: at(0) };

  it("builds the id from kind, record, action and time and trims the reason", () => {
    const created = createAuditEntry({
      ...base,
      entityType: "receipt",
      entityId: "receipt-7",
      entityLabel: "RE-7",
      reason: "  Beleg gelöst ",
    });
    expect(created).toEqual({
      id: "accounting-audit-receipt-receipt-7-unassigned-2026-01-31T10:00:00.000Z",
      businessId: "business-default",
      periodId: "2026-01",
      entityType: "receipt",
      entityId: "receipt-7",
      entityLabel: "RE-7",
      action: "unassigned",
      timestamp: at(0),
      reason: "Beleg gelöst",
      changes: [],
    });
    expect(
      createAuditEntry({ ...base, entityType: "receipt", entityId: "r", entityLabel: "x", reason: "   " }),
    ).not.toHaveProperty("reason");
  });

  it("defaults the time stamp to now", () => {
    const { timestamp } = createAuditEntry({
      ...base,
      timestamp: undefined,
      entityType: "receipt",
      entityId: "r",
      entityLabel: "x",
    });
    expect(timestamp).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
  });

  it.each([
    ["", "bank-1", "bank_transaction", "bank-1"],
    ["   ", "receipt-3", "receipt", "receipt-3"],
    [undefined, "", "vat_period", "Monat"],
    [undefined, "", "bank_transaction", "Bankbuchung"],
  ])("label %j of %j (%s) is stored as %s and survives normalising", (entityLabel, entityId, entityType, label) => {
    const created = createAuditEntry({ ...base, entityType, entityId, entityLabel });
    expect(created.entityLabel).toBe(label);
    if (entityId) expect(normalizeAuditLog([created])).toEqual([created]);
  });
});

describe("change records", () => {
  it.each([
    [19, "19", undefined],
    [undefined, "", undefined],
    [null, "-", undefined],
    [false, true, { before: "Nein", after: "Ja" }],
    [1 / 0, 3, { before: "-", after: "3" }],
    [12.5, -3, { before: "12.5", after: "-3" }],
    [0.1 + 0.2, 0.3, { before: "0.30000000000000004", after: "0.3" }],
    ["new", "checked", { before: "new", after: "checked" }],
  ])("%j -> %j", (before, after, texts) => {
    const change = fieldChange("status", "Status", before, after);
    expect(change).toEqual(texts ? { field: "status", label: "Status", ...texts } : undefined);
  });

  it("writes display texts and drops empty slots", () => {
    expect([undefined, "", Number.NaN, true, 0, "Text"].map(auditValueText)).toEqual([
      "-",
      "-",
      "-",
      "Ja",
      "0",
      "Text",
    ]);
    expect([12.5, -3, 0.1, -0, 1e-7, -2.5e-8, 1e21].map(auditValueText)).toEqual([
      "12.5",
      "-3",
      "0.1",
      "0",
      "0.0000001",
      "-0.000000025",
      "1000000000000000000000",
    ]);
    const changes = compactChanges([fieldChange("a", "A", 1, 1), fieldChange("b", "B", 1, 2), undefined, null]);
    expect(changes).toEqual([{ field: "b", label: "B", before: "1", after: "2" }]);
  });
});

describe("appending and reading", () => {
  const log = [entry("e2", at(2)), entry("e1", at(1))];
  const document = { activePeriodId: "2026-01", auditLog: log };

  it("looks up the ids of the log it is given, also after another log was made from it", () => {
    const base = { auditLog: [entry("a", at(1))] };
    const first = appendAuditEntries(base, [entry("b", at(2))]);
    expect(appendAuditEntries(first, [entry("b", at(3))])).toBe(first);
    // Made from the same log again: "b" is not in it.
    expect(appendAuditEntries(base, [entry("b", at(2))]).auditLog?.map((item) => item.id)).toEqual(["b", "a"]);
    expect(appendAuditEntries(first, [entry("a", at(4)), entry("c", at(4))]).auditLog?.map((item) => item.id)).toEqual([
      "c",
      "b",
      "a",
    ]);
  });

  it("puts new entries first in their order and returns the same document when nothing is new", () => {
    const appended = appendAuditEntries(document, [entry("n1", at(3)), entry("n2", at(5)), entry("n3", at(4))]);
    expect(appended.auditLog.map((item) => item.id)).toEqual(["n1", "n2", "n3", "e2", "e1"]);
    expect(appended.activePeriodId).toBe("2026-01");
    expect(document.auditLog).toHaveLength(2);
    expect(appendAuditEntry(document, entry("e1", at(9)))).toBe(document);
    expect(appendAuditEntries(document, [])).toBe(document);
    expect(appendAuditEntry({} as { auditLog?: AuditLogEntry[] }, entry("x", at(0))).auditLog).toHaveLength(1);
  });

  it("filters by the given fields and sorts newest first", () => {
    const mixed = {
      auditLog: [
        entry("a", at(1)),
        entry("b", at(3), { entityType: "bank_transaction", entityId: "bank-1" }),
        entry("c", at(2), { businessId: "business-x" }),
        entry("d", at(4), { periodId: "2026-02" }),
      ],
    };
    expect(queryAuditLog(mixed, {}).map((item) => item.id)).toEqual(["d", "b", "c", "a"]);
    expect(
      queryAuditLog(mixed, { businessId: "business-default", periodId: "2026-01" }).map((item) => item.id),
    ).toEqual(["b", "a"]);
    expect(queryAuditLog(mixed, { entityType: "bank_transaction", entityId: "" }).map((item) => item.id)).toEqual([
      "b",
    ]);
    expect(queryAuditLog({}, { entityId: "x" })).toEqual([]);
  });
});

describe("normalizeAuditLog", () => {
  it("reads a read log with entries put in front as it reads the same entries from scratch, whatever their times", () => {
    const added = fc.array(
      fc.record({
        minute: fc.integer({ min: 0, max: 59 }),
        reason: fc.constantFrom(undefined, "Beleg zugeordnet", 7),
        changes: fc.constantFrom([], [{ field: "status", label: "Status", before: 1, after: "checked" }]),
      }),
      { minLength: 1, maxLength: 4 },
    );
    fc.assert(
      fc.property(fc.array(added, { minLength: 1, maxLength: 8 }), (steps) => {
        let document: { auditLog?: AuditLogEntry[] } = {};
        steps.forEach((entries, step) => {
          const made = entries.map(
            ({ minute, reason, changes }, n) =>
              ({ ...entry(`e-${step}-${n}`, at(minute)), reason, changes }) as unknown as AuditLogEntry,
          );
          const appended = appendAuditEntries(document, made).auditLog;
          const fresh = normalizeAuditLog(JSON.parse(JSON.stringify(appended)));
          expect(normalizeAuditLog(appended)).toEqual(fresh);
          // The next entries go in front of the log as read, or of the list as the change left it.
          document = { auditLog: step % 2 === 0 ? normalizeAuditLog(appended) : appended };
        });
      }),
    );
  });

  it("keeps a log that reads as it is the same list", () => {
    const stored = [entry("new", at(2)), entry("old", at(1))];
    expect(normalizeAuditLog(stored)).toBe(stored);
    const appended = appendAuditEntries({ auditLog: stored }, [entry("newest", at(3))]).auditLog ?? [];
    expect(normalizeAuditLog(appended)).toBe(appended);
  });

  it("keeps complete entries newest first and drops the others", () => {
    const { entityLabel: _label, ...withoutLabel } = entry("no-label", at(5));
    const { changes: _changes, ...withoutChanges } = entry("no-changes", at(6));
    const stored = [
      entry("old", at(1)),
      withoutLabel,
      withoutChanges,
      entry("empty-action", at(7), { action: "" }),
      null,
      "text",
      entry("new", at(3)),
    ];
    expect(normalizeAuditLog(stored).map((item) => item.id)).toEqual(["new", "old"]);
  });

  it.each([undefined, null, {}, "[]", 3])("gives an empty log for %j", (stored) => {
    expect(normalizeAuditLog(stored)).toEqual([]);
  });

  it("shows a kept entry's changes and reason as texts, leaving out those that hold none", () => {
    const change = { field: "status", label: "Status", before: "Offen", after: "Geprüft" };
    const stored = entry("damaged", at(4), {
      reason: { text: "Beleg zugeordnet" } as never,
      changes: [
        null,
        change,
        "Betrag 19",
        { ...change, field: "grossAmount", label: "Brutto", before: 19, after: null },
        { ...change, field: "note", after: { text: "Notiz" } },
        { ...change, label: undefined },
      ] as never,
    });
    const [read] = normalizeAuditLog([stored]);
    expect(read.changes).toEqual([change, { field: "grossAmount", label: "Brutto", before: "19", after: "-" }]);
    expect(read).not.toHaveProperty("reason");
    expect(isWholeAuditEntry(stored)).toBe(false);
    const whole = entry("whole", at(4), { reason: "Beleg zugeordnet", changes: [change] });
    expect(isWholeAuditEntry(whole)).toBe(true);
    expect(normalizeAuditLog([whole])[0]).toBe(whole);
    // A change left empty in a list built in memory (no JSON null) is left out as well.
    const holed = entry("holed", at(4), { changes: [undefined, change] as never });
    expect(normalizeAuditLog([holed])[0].changes).toEqual([change]);
  });

  // Ten years of changes as the workspace appends them, a few entries per action, then stored
  // as text and damaged in places.
  const action = fc.record({
    minutes: fc.integer({ min: 0, max: 6 * 24 * 60 }),
    count: fc.integer({ min: 1, max: 4 }),
    reason: fc.constantFrom(undefined, "Beleg zugeordnet", "  Bankstatus manuell geändert ", "   "),
  });
  const damage = fc.oneof(
    fc.constant(null),
    fc.anything(),
    fc.record({ changes: fc.array(fc.anything(), { maxLength: 3 }) }),
    fc.record({ reason: fc.anything() }),
    fc.record({ timestamp: fc.constantFrom("", 17, "gestern") }),
  );

  it("reads back ten years of entries in order, whatever is damaged, each shown as texts", () => {
    fc.assert(
      fc.property(
        fc.array(action, { minLength: 1, maxLength: 600 }),
        fc.array(fc.tuple(fc.nat(), damage), { maxLength: 8 }),
        (actions, damages) => {
          let document: { auditLog?: AuditLogEntry[] } = {};
          let time = Date.UTC(2016, 0, 1);
          actions.forEach((step, index) => {
            time += step.minutes * 60_000 * 10;
            const timestamp = new Date(time).toISOString();
            const entries = Array.from({ length: step.count }, (_, part) =>
              createAuditEntry({
                businessId: "business-default",
                periodId: timestamp.slice(0, 7),
                entityType: "bank_transaction",
                entityId: `bank-${index}-${part}`,
                entityLabel: "SEPA-Lastschrift Telekom Deutschland GmbH",
                action: "assigned",
                reason: step.reason,
                changes: compactChanges([fieldChange("receipt", "Beleg", "Nicht zugeordnet", `RE-${index}`)]),
                timestamp,
              }),
            );
            document = appendAuditEntries(document, entries);
          });
          const written = JSON.parse(JSON.stringify(document.auditLog)) as unknown[];
          expect(normalizeAuditLog(written)).toEqual(document.auditLog);

          const damaged = [...written];
          for (const [at, hurt] of damages) {
            const index = at % damaged.length;
            const record = damaged[index];
            damaged[index] =
              typeof hurt === "object" && hurt !== null && !Array.isArray(hurt) && typeof record === "object"
                ? { ...(record as object), ...(hurt as object) }
                : hurt;
          }
          const read = normalizeAuditLog(damaged);
          for (const kept of read) {
            for (const key of ["id", "businessId", "periodId", "entityType", "entityId", "entityLabel", "action"])
              expect(typeof kept[key as keyof AuditLogEntry]).toBe("string");
            if (kept.reason !== undefined) expect(typeof kept.reason).toBe("string");
            for (const change of kept.changes)
              expect([change.field, change.label, change.before, change.after].map((value) => typeof value)).toEqual([
                "string",
                "string",
                "string",
                "string",
              ]);
          }
          const timestamps = read.map((kept) => kept.timestamp);
          expect(timestamps).toEqual([...timestamps].sort().reverse());
          // Every entry left whole is read back as it was stored; equal times keep the stored order.
          const whole = damaged.filter(isWholeAuditEntry) as AuditLogEntry[];
          const newestFirst = whole
            .map((kept, index) => ({ kept, index }))
            .sort((a, b) =>
              a.kept.timestamp < b.kept.timestamp ? 1 : a.kept.timestamp > b.kept.timestamp ? -1 : a.index - b.index,
            )
            .map(({ kept }) => kept);
          expect(read.filter((kept) => whole.includes(kept))).toEqual(newestFirst);
        },
      ),
      { numRuns: 100 },
    );
  });
});
