import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  autoCheckConfirmedReceipts,
  confirmedSumNote,
  duplicateIdNote,
  loadStepsRepaired,
  prepareStoredDocument,
  resolveDuplicateBankIds,
} from "./load-steps";
import { auditEntry } from "../../accounting/test-fixtures";
import { allocation, booking, period, receipt, workspaceDocument } from "./test-fixtures";
import { workspaceScope } from "./scope";
import { allocatedReceiptAmount, isFullyAllocated, reconcileTransaction } from "../../accounting/allocation";
import { defaultDataStorageKey, readStoredAppData, writeStoredAppData } from "../../store/data-store";
import { listKeptDocuments } from "../../store/kept-documents";
import { MemoryStorage } from "../../store/memory-storage";
import { demoBankTransactions, demoReceipts } from "../../store/demo-data";
import { storedWholeText } from "../../store/stored-parts";

describe("loading steps", () => {
  it("renames repeated booking ids and notes it", () => {
    const document = workspaceDocument({
      bankTransactions: [
        booking("a", "2026-03", -1),
        booking("a", "2026-03", -2, { reviewNote: "Prüfen." }),
        booking("a", "2026-03", -3),
      ],
    });
    const result = resolveDuplicateBankIds(document).bankTransactions;
    expect(result.map((entry) => entry.id)).toEqual(["a", "a-dup-2", "a-dup-3"]);
    expect(result[1].reviewNote).toBe(`Prüfen. ${duplicateIdNote}`);
    expect(result[2].reviewNote).toBe(duplicateIdNote);
    const unique = workspaceDocument({ bankTransactions: [booking("x", "2026-03", -1)] });
    expect(resolveDuplicateBankIds(unique)).toBe(unique);
  });

  it("removes the sample records and keeps the others", () => {
    const prepared = prepareStoredDocument(
      workspaceDocument({
        bankTransactions: [booking("bank-003", "2026-01", -1), booking("bank-mine", "2026-01", -1)],
        receipts: [receipt("receipt-001", "2026-01", 1), receipt("receipt-mine", "2026-01", 1)],
      }),
    )!;
    expect(prepared.bankTransactions.map((entry) => entry.id)).toEqual(["bank-mine"]);
    expect(prepared.receipts.map((entry) => entry.id)).toEqual(["receipt-mine"]);
  });

  it("reads damaged lists as empty and refuses a value that is no document", () => {
    const prepared = prepareStoredDocument({
      activePeriodId: "2026-03",
      periods: "kaputt",
      company: { name: "A", country: "DE" },
    })!;
    expect(prepared.periods).toEqual([]);
    expect(prepared.salesEntries).toEqual([]);
    expect(prepareStoredDocument([1, 2])).toBeNull();
    expect(prepareStoredDocument("text")).toBeNull();
  });

  it("repairs what a document read again adds to lists prepared before", () => {
    // A job's write: the prepared document with records put in front of its lists.
    const prepared = prepareStoredDocument(
      workspaceDocument({
        bankTransactions: [booking("a", "2026-03", -1), booking("b", "2026-03", -2)],
        receipts: [receipt("r1", "2026-03", 1)],
        auditLog: [{ ...auditEntry, id: "e1", timestamp: "2026-03-01T10:00:00.000Z" }],
      }),
    )!;
    expect(prepareStoredDocument(prepared)!.bankTransactions).toBe(prepared.bankTransactions);
    const again = prepareStoredDocument({
      ...prepared,
      bankTransactions: [booking("b", "2026-03", -3), demoBankTransactions[0], ...prepared.bankTransactions],
      receipts: [
        demoReceipts[0],
        null,
        { ...receipt("r2", "2026-03", 2), bankAllocations: "kaputt" },
        ...prepared.receipts,
      ],
      auditLog: [{ ...auditEntry, id: "e2", timestamp: "2026-03-02T10:00:00.000Z" }, ...prepared.auditLog!],
    })!;
    expect(again.bankTransactions.map((entry) => entry.id)).toEqual(["b", "a", "b-dup-2"]);
    expect(again.receipts.map((entry) => [entry.id, entry.bankAllocations])).toEqual([
      ["r2", undefined],
      ["r1", undefined],
    ]);
    expect(again.receipts[1]).toBe(prepared.receipts[0]);
    expect(again.auditLog!.map((entry) => entry.id)).toEqual(["e2", "e1"]);
    // Bookings put in front twice: each time only they are checked against the ones before.
    const imported = prepareStoredDocument({
      ...prepared,
      bankTransactions: [booking("c", "2026-03", -4), ...prepared.bankTransactions],
    })!;
    const twice = prepareStoredDocument({
      ...imported,
      bankTransactions: [booking("a", "2026-03", -5), ...imported.bankTransactions],
    })!;
    expect(twice.bankTransactions.map((entry) => entry.id)).toEqual(["a", "c", "a-dup-2", "b"]);
  });
});

describe("repairs the load writes back", () => {
  const confirmed = receipt("r1", "2026-03", 119, {
    bankTransactionId: "b1",
    note: "Belegsumme passt zur Bankbuchung.",
  });
  it.each([
    ["nothing to repair", [booking("b1", "2026-03", -50)], [receipt("r1", "2026-03", 10)], false],
    ["a sample booking", [booking("bank-003", "2026-03", -1)], [], true],
    ["a repeated booking id", [booking("a", "2026-03", -1), booking("a", "2026-03", -2)], [], true],
    ["a receipt confirmed", [booking("b1", "2026-03", -119)], [confirmed], true],
  ])("%s", (_name, bankTransactions, receipts, repaired) => {
    const stored = JSON.parse(JSON.stringify(workspaceDocument({ bankTransactions, receipts })));
    const prepared = autoCheckConfirmedReceipts(prepareStoredDocument(stored)!);
    expect(loadStepsRepaired(stored, prepared)).toBe(repaired);
  });
});

describe("automatic receipt check after loading", () => {
  const confirmed = (extra = {}) =>
    receipt("r1", "2026-03", 119, { bankTransactionId: "b1", note: "Belegsumme passt zur Bankbuchung.", ...extra });

  function load(receiptFields = {}, periodFields = {}) {
    const month = { ...period(2026, 3), ...periodFields };
    return autoCheckConfirmedReceipts(
      workspaceDocument({
        activePeriodId: month.id,
        periods: [month],
        bankTransactions: [booking("b1", "2026-03", -119, { status: "new" })],
        receipts: [confirmed(receiptFields)],
      }),
    );
  }

  it("checks a confirmed receipt and clears its booking, without an audit entry", () => {
    const document = load();
    expect(document.receipts[0].status).toBe("checked");
    expect(document.bankTransactions[0].status).toBe("cleared");
    expect(document.auditLog).toEqual([]);
  });

  it("recomputes only the checked receipt's booking and keeps every note it did not write", () => {
    const month = period(2026, 3);
    const loaded = prepareStoredDocument(
      workspaceDocument({
        activePeriodId: month.id,
        periods: [month],
        bankTransactions: [
          booking("b1", "2026-03", -119, {
            status: "new",
            reviewNote:
              "1 Beleg(e) zugeordnet. Summe passt, aber mindestens ein Beleg ist noch nicht geprüft. Rechnung per Mail erhalten.",
          }),
          booking("b2", "2026-03", -40, { status: "new", reviewNote: "Privat? Bitte klären." }),
          booking("b2", "2026-03", -15, { status: "new" }),
        ],
        receipts: [confirmed()],
      }),
    )!;
    const document = autoCheckConfirmedReceipts(loaded);
    expect(document.receipts[0].status).toBe("checked");
    expect(document.bankTransactions.map((entry) => [entry.id, entry.status, entry.reviewNote])).toEqual([
      [
        "b1",
        "cleared",
        "1 Beleg(e) zugeordnet. Summe 119,00\u00a0€ passt zur Bankbuchung. Rechnung per Mail erhalten.",
      ],
      ["b2", "new", "Privat? Bitte klären."],
      ["b2-dup-2", "new", duplicateIdNote],
    ]);
  });

  it.each([[{ grossAmount: 0 }], [{ supplier: "" }], [{ note: "Sonstiges" }]])("keeps %j new", (fields) => {
    expect(load(fields).receipts[0].status).toBe("new");
  });

  it("never changes a receipt or booking of a locked month", () => {
    const document = load({}, { status: "submitted", lockedAt: "2026-04-01T00:00:00.000Z" });
    expect(document.receipts[0].status).toBe("new");
    expect(document.bankTransactions[0].status).toBe("new");
  });
});

describe("stored documents that read only in part", () => {
  const company = { name: "Café", country: "DE", businessType: "Sonstiges", filingFrequency: "monatlich" };
  const keptCopies = (storage: MemoryStorage) =>
    listKeptDocuments(storage).map((kept) => storage.getItem(kept.copyKey));

  it("never lets a write drop what the workspace leaves out of a stored document", () => {
    const list = <T>(entry: fc.Arbitrary<T>) =>
      fc.oneof(
        fc.constant(undefined),
        fc.jsonValue({ maxDepth: 1 }),
        fc.array(fc.oneof(entry, entry, fc.jsonValue({ maxDepth: 1 }))),
      );
    const record = fc.record({ id: fc.string({ maxLength: 3 }), periodId: fc.constant("2026-01") });
    const stored = fc.record(
      {
        periods: list(fc.record({ id: fc.constant("2026-01"), year: fc.constant(2026), month: fc.constant(1) })),
        salesEntries: list(record),
        bankTransactions: list(record),
        receipts: list(record),
        menuSplits: list(record),
        importBatches: list(record),
        auditLog: list(
          fc.oneof(
            fc.constant(auditEntry),
            fc.jsonValue({ maxDepth: 0 }).map((timestamp) => ({ ...auditEntry, timestamp })),
          ),
        ),
      },
      { requiredKeys: [] },
    );
    fc.assert(
      fc.property(stored, (value) => {
        const storage = new MemoryStorage();
        const text = JSON.stringify({ company: company, ...value });
        storage.setItem(defaultDataStorageKey, text);
        const prepared = prepareStoredDocument(readStoredAppData(storage).data);
        if (!prepared) throw new Error("no document");
        writeStoredAppData(storage, prepared);
        const written = JSON.parse(storedWholeText(storage, defaultDataStorageKey) as string) as Record<
          string,
          unknown
        >;
        // Every stored entry that carries anything is written again, or the stored text is kept aside.
        const carried = Object.entries(value).every(([field, entries]) => {
          if (entries === undefined || entries === null) return true;
          const count = (list: unknown) => (Array.isArray(list) ? list.filter((entry) => entry !== null).length : -1);
          return count(entries) === count(written[field]);
        });
        expect(carried || keptCopies(storage).includes(text)).toBe(true);
      }),
      { numRuns: 150 },
    );
  });
});

describe("bank allocations of another shape", () => {
  const keptCopies = (storage: MemoryStorage) =>
    listKeptDocuments(storage).map((kept) => storage.getItem(kept.copyKey));

  it("reads a receipt with the allocations that are records, shows its month and keeps the stored text", () => {
    const allocations = fc.oneof(
      fc.jsonValue({ maxDepth: 2 }),
      fc.array(fc.oneof(fc.jsonValue({ maxDepth: 1 }), fc.constant(allocation("b1", 30)))),
    );
    fc.assert(
      fc.property(allocations, (bankAllocations) => {
        const storage = new MemoryStorage();
        const document = workspaceDocument({
          periods: [period(2026, 3)],
          bankTransactions: [booking("b1", "2026-03", -50)],
          receipts: [receipt("r1", "2026-03", 50, { bankTransactionId: "b1", bankAllocations } as never)],
        });
        const text = JSON.stringify(document);
        storage.setItem(defaultDataStorageKey, text);
        const prepared = prepareStoredDocument(readStoredAppData(storage).data);
        if (!prepared) throw new Error("no document");
        const scope = workspaceScope(autoCheckConfirmedReceipts(prepared));
        expect(() => scope.receipts.map(isFullyAllocated)).not.toThrow();
        expect(() => reconcileTransaction(scope.bankTransactions[0], scope.receipts)).not.toThrow();
        const records = Array.isArray(bankAllocations)
          ? bankAllocations.filter((entry) => typeof entry === "object" && entry !== null && !Array.isArray(entry))
          : [];
        // Counted as if only the allocations that are records were stored.
        expect(allocatedReceiptAmount(prepared.receipts[0])).toBe(
          allocatedReceiptAmount({ grossAmount: 50, bankTransactionId: "b1", bankAllocations: records as never }),
        );
        const whole =
          bankAllocations === null || (Array.isArray(bankAllocations) && records.length === bankAllocations.length);
        if (!whole) {
          writeStoredAppData(storage, prepared);
          expect(keptCopies(storage)).toContain(text);
        }
      }),
      { numRuns: 200 },
    );
  });
});

describe("the repair at every start", () => {
  it("repairs once: the next start finds nothing to write and no audit entry is added", () => {
    const ids = fc.constantFrom("b1", "b2", "b3", demoBankTransactions[0].id);
    const stored = fc.record({
      bookings: fc.array(fc.tuple(ids, fc.integer({ min: -50000, max: 50000 })), { maxLength: 6 }),
      receipts: fc.array(
        fc.record({
          id: fc.constantFrom("r1", "r2", demoReceipts[0].id),
          bookingId: fc.constantFrom("b1", "b2", "b3"),
          gross: fc.integer({ min: 1, max: 50000 }),
          confirmed: fc.boolean(),
        }),
        { maxLength: 4 },
      ),
    });
    fc.assert(
      fc.property(stored, ({ bookings, receipts }) => {
        const document = workspaceDocument({
          periods: [period(2026, 3)],
          bankTransactions: bookings.map(([id, cents]) => booking(id, "2026-03", cents / 100)),
          receipts: receipts.map((entry) =>
            receipt(entry.id, "2026-03", entry.gross / 100, {
              status: "new",
              bankTransactionId: entry.bookingId,
              supplier: "Markt",
              invoiceDate: "2026-03-02",
              ...(entry.confirmed ? { note: confirmedSumNote } : {}),
            }),
          ),
          auditLog: [],
        });
        const start = (value: unknown) => {
          const prepared = prepareStoredDocument(value);
          if (!prepared) throw new Error("no document");
          return autoCheckConfirmedReceipts(prepared);
        };
        const first = start(JSON.parse(JSON.stringify(document)));
        const written = JSON.parse(JSON.stringify(first)) as unknown;
        const second = start(written);
        expect(loadStepsRepaired(written, second)).toBe(false);
        expect(second.auditLog).toEqual([]);
        expect(second.bankTransactions).toEqual(first.bankTransactions);
        expect(second.receipts).toEqual(first.receipts);
      }),
      { numRuns: 150 },
    );
  });
});
