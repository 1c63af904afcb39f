import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { readFields } from "../base/record-fields";
import { readStoredAppData, writeStoredAppData } from "./data-store";
import { MemoryStorage } from "./memory-storage";
import { readRecordList, workspaceLists } from "./record-shapes";
import { forgetStoredParts } from "./stored-parts";
import type { WorkspaceData } from "./types";

const receipts = workspaceLists.find((list) => list.field === "receipts")!;
const receipt = (n: number) => ({ id: `r${n}`, periodId: "2026-03", supplier: `Lieferant ${n}`, grossAmount: 11.9 });

describe("a list made from one read before", () => {
  it("reads every record it does not share at the same place", () => {
    const first = [receipt(1), receipt(2), receipt(3)];
    expect(readRecordList(receipts, first)).toBe(first);
    // One record edited into another shape, one moved, one added at the end.
    const damaged = { ...first[1], supplier: { name: "kaputt" }, grossAmount: "12,50" };
    const next = [first[0], damaged, first[2], { ...receipt(4), id: 4 }, receipt(5)];
    const read = readRecordList<Record<string, unknown>>(receipts, next);
    expect(read.map((entry) => entry.id)).toEqual(["r1", "r2", "r3", "r5"]);
    expect(read[0]).toBe(first[0]);
    expect(read[1].supplier).toBe("");
    expect(read[1].grossAmount).toBe(0);
    const shifted = [{ ...first[2], supplier: 7 }, first[0], first[1]];
    expect(readRecordList<Record<string, unknown>>(receipts, shifted)[0].supplier).toBe("");
  });

  it("reads as a list read from scratch, whatever was edited, added, removed or damaged since", () => {
    const entry = fc.oneof(
      { weight: 4, arbitrary: fc.nat(50).map(receipt) },
      fc.nat(50).map((n) => ({ ...receipt(n), grossAmount: "12,50" })),
      fc.constantFrom(null, 7, { supplier: "ohne Kennung" }),
    );
    const change = fc.record({ at: fc.nat(), remove: fc.nat(3), insert: fc.array(entry, { maxLength: 3 }) });
    fc.assert(
      fc.property(fc.array(fc.nat(50), { maxLength: 30 }), fc.array(change, { maxLength: 6 }), (ids, changes) => {
        let list: unknown[] = ids.map(receipt);
        expect(readRecordList(receipts, list)).toBe(list);
        for (const { at, remove, insert } of changes) {
          const index = at % (list.length + 1);
          list = [...list.slice(0, index), ...insert, ...list.slice(index + remove)];
          const fresh = list
            .filter(
              (item) => typeof item === "object" && item !== null && typeof (item as { id?: unknown }).id === "string",
            )
            .map((item) => readFields(item as Record<string, unknown>, receipts.fields));
          expect(readRecordList(receipts, list)).toEqual(fresh);
        }
      }),
    );
  });
});

describe("a payment's links to receipts of other months", () => {
  const bookings = workspaceLists.find((list) => list.field === "bankTransactions")!;
  const link = (receiptId: string, amount?: number) => ({
    receiptId,
    periodId: "2026-05",
    supplier: "Kaffeerösterei Brandt",
    invoiceDate: "2026-05-12",
    grossAmount: 428,
    linkedAt: "2026-06-03T09:00:00.000Z",
    ...(amount === undefined ? {} : { amount }),
  });
  const collective = {
    id: "b-juni",
    periodId: "2026-06",
    date: "2026-06-02",
    bookingText: "Sammelzahlung",
    category: "Wareneinkauf",
    status: "cleared",
    amount: -314,
    otherMonthReceipts: [link("a", 100), link("b", 214)],
  };

  it("read as stored, a damaged one left out, and kept whole by a reader that does not know the list", () => {
    const older = { ...collective, id: "b-alt", otherMonthReceipts: undefined, otherMonthReceipt: link("a") };
    const list = [collective, older];
    expect(readRecordList(bookings, list)).toBe(list);
    const damaged = { ...collective, otherMonthReceipts: [7, { ...link("a"), amount: "100.5" }] };
    expect(readRecordList<typeof collective>(bookings, [damaged])[0].otherMonthReceipts).toEqual([
      { ...link("a"), amount: 100.5 },
    ]);
    // The previous version's table has no such field: it keeps the list as stored.
    const { otherMonthReceipts: _list, ...previousFields } = bookings.fields;
    expect(readFields(collective, previousFields)).toBe(collective);
  });

  it("come back from storage as they were saved", () => {
    forgetStoredParts();
    const storage = new MemoryStorage();
    const document = {
      activePeriodId: "2026-06",
      periods: [],
      salesEntries: [],
      bankTransactions: [collective],
      receipts: [],
      menuSplits: [],
      importBatches: [],
      company: { name: "Café", country: "DE", businessType: "Sonstiges", filingFrequency: "monatlich" },
    } as unknown as WorkspaceData;
    writeStoredAppData(storage, document);
    forgetStoredParts();
    const read = readStoredAppData(storage);
    expect(read.error).toBeUndefined();
    expect((read.data as WorkspaceData).bankTransactions).toEqual([collective]);
  });
});
