import fc from "fast-check";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { damagedPartsMessage, readStoredAppData, unreadableKeyPrefix, writeStoredAppData } from "./data-store";
import { MemoryStorage } from "./memory-storage";
import { currentStorageNotices } from "./storage-notices";
import {
  beforeSplitKey,
  carriedChunkBounds,
  chunkRecords,
  forgetStoredParts,
  isPartKey,
  partKeysOf,
  storedWholeText,
} from "./stored-parts";
import type { WorkspaceData } from "./types";

const key = "melkar-local-account-data-v1:u";

/** A storage that notes the keys written and can refuse writes from the n-th on. */
class WatchedStorage extends MemoryStorage {
  writes: string[] = [];
  refuseFrom = Infinity;
  override setItem(name: string, value: string): void {
    if (this.writes.length >= this.refuseFrom) throw new Error("QuotaExceededError");
    this.writes.push(name);
    super.setItem(name, value);
  }
}

function document(months: Record<string, number>, extra: Partial<WorkspaceData> = {}): WorkspaceData {
  const sales = Object.entries(months).flatMap(([periodId, count]) =>
    Array.from({ length: count }, (_, n) => ({
      id: `s-${periodId}-${n}`,
      periodId,
      description: `Kasse ${n} – 2 × €`,
    })),
  );
  return {
    activePeriodId: "2026-03",
    periods: Object.keys(months).map((id) => ({
      id,
      label: id,
      year: 2026,
      month: Number(id.slice(5)),
      status: "open",
    })),
    salesEntries: sales,
    bankTransactions: [],
    receipts: sales
      .slice(0, 3)
      .map((sale) => ({ id: `r-${sale.id}`, periodId: sale.periodId, supplier: "Bäckerei Kühn" })),
    menuSplits: [],
    importBatches: [],
    auditLog: [],
    company: { name: "Größl", country: "DE", businessType: "Handwerk", filingFrequency: "monatlich" },
    ...extra,
  } as unknown as WorkspaceData;
}

const partsWritten = (storage: WatchedStorage) => storage.writes.filter(isPartKey);

beforeEach(() => forgetStoredParts());

describe("the document in parts", () => {
  it("joins to the same JSON value, whatever the lists hold and however their months interleave", () => {
    const record = fc.record(
      {
        id: fc.string({ maxLength: 4 }),
        periodId: fc.constantFrom("2026-01", "2026-02", "a:b/ü", ""),
        note: fc.string({ unit: "binary", maxLength: 6 }),
        amount: fc.double({ noNaN: true, noDefaultInfinity: true }),
      },
      { requiredKeys: ["id"] },
    );
    const entry = fc.oneof({ weight: 6, arbitrary: record }, fc.constant(null), fc.integer(), fc.string());
    fc.assert(
      fc.property(
        fc.dictionary(fc.constantFrom("salesEntries", "receipts", "auditLog", "menuSplits", "extra"), fc.array(entry)),
        fc.jsonValue(),
        (lists, loose) => {
          forgetStoredParts();
          const storage = new MemoryStorage();
          const value = { ...document({}), ...lists, loose };
          writeStoredAppData(storage, value as unknown as WorkspaceData, key);
          const wanted = JSON.parse(JSON.stringify(value)) as unknown;
          expect(JSON.parse(storedWholeText(storage, key) as string)).toEqual(wanted);
          // Read by a fresh page, from the stored texts alone.
          forgetStoredParts();
          expect(readStoredAppData(storage, key).data).toEqual(wanted);
        },
      ),
      { numRuns: 150 },
    );
  });

  it("reads back what was written after edits, deletes and inserts anywhere in months of several chunks", () => {
    const change = fc.record({
      kind: fc.constantFrom("edit", "delete", "insert"),
      at: fc.nat(),
      month: fc.constantFrom("2026-01", "2026-02"),
    });
    fc.assert(
      fc.property(
        fc.integer({ min: chunkRecords - 20, max: 2 * chunkRecords + 300 }),
        fc.integer({ min: 0, max: 40 }),
        fc.array(change, { minLength: 1, maxLength: 8 }),
        (long, short, changes) => {
          forgetStoredParts();
          const storage = new MemoryStorage();
          let current = document({ "2026-01": long, "2026-02": short });
          writeStoredAppData(storage, current, key);
          changes.forEach(({ kind, at, month }, n) => {
            const sales = [...current.salesEntries];
            const index = sales.length === 0 ? 0 : at % sales.length;
            if (kind === "insert")
              sales.splice(index, 0, { id: `neu-${n}`, periodId: month, description: `Nachtrag ${n} – €` } as never);
            else if (sales.length > 0 && kind === "delete") sales.splice(index, 1);
            else if (sales.length > 0) sales[index] = { ...sales[index], description: `Änderung ${n}` };
            current = { ...current, salesEntries: sales };
            writeStoredAppData(storage, current, key);
          });
          forgetStoredParts();
          expect(readStoredAppData(storage, key).data).toEqual(JSON.parse(JSON.stringify(current)));
        },
      ),
      { numRuns: 40 },
    );
  });

  it("writes only the parts an edit, a delete, an import or a month pick changed", () => {
    const storage = new WatchedStorage();
    let current = document({ "2026-01": 40, "2026-02": chunkRecords + 40, "2026-03": 40 });
    writeStoredAppData(storage, current, key);
    const step = (next: WorkspaceData) => {
      storage.writes = [];
      writeStoredAppData(storage, next, key);
      current = next;
      return partsWritten(storage);
    };
    // A month pick: the head alone.
    expect(step({ ...current, activePeriodId: "2026-01" })).toEqual([]);
    expect(storage.writes).toEqual([key]);
    // An edit in the middle of February's second chunk: that chunk alone.
    const at = current.salesEntries.findIndex((sale) => sale.id === `s-2026-02-${chunkRecords + 10}`);
    const edited = current.salesEntries.map((sale, index) =>
      index === at ? { ...sale, description: "geändert" } : sale,
    );
    expect(step({ ...current, salesEntries: edited })).toEqual([
      expect.stringMatching(/:part:salesEntries:2026-02:\d+:/),
    ]);
    // A delete near the start of that long month: one part, not every part after it.
    const shortened = current.salesEntries.filter((sale) => sale.id !== "s-2026-02-5");
    expect(step({ ...current, salesEntries: shortened })).toEqual([
      expect.stringMatching(/:part:salesEntries:2026-02:0:/),
    ]);
    // A delete in January: January's part alone.
    const deleted = current.salesEntries.filter((sale) => sale.id !== "s-2026-01-7");
    expect(step({ ...current, salesEntries: deleted })).toEqual([
      expect.stringMatching(/:part:salesEntries:2026-01:0:/),
    ]);
    // An import touching two months: those two, with the head in the same write.
    const added = [
      { ...current.salesEntries[0], id: "neu-1", periodId: "2026-03" },
      { ...current.salesEntries[0], id: "neu-2", periodId: "2026-01" },
    ];
    const written = step({ ...current, salesEntries: [...added, ...current.salesEntries] });
    expect(written.sort()).toEqual([
      expect.stringMatching(/:part:salesEntries:2026-01:0:/),
      expect.stringMatching(/:part:salesEntries:2026-03:0:/),
    ]);
    expect(storage.writes.at(-1)).toBe(key);
    // Every entry the head no longer names is gone, and what is stored reads as written.
    const named = new Set([key, ...partKeysOf(key, JSON.parse(storage.getItem(key) as string))]);
    expect([...storage.entries()].map(([name]) => name).filter((name) => !named.has(name))).toEqual([]);
    forgetStoredParts();
    expect(readStoredAppData(storage, key).data).toEqual(JSON.parse(JSON.stringify(current)));
  });

  it("passes over an unchanged month's records by identity alone, without reading them", () => {
    const storage = new WatchedStorage();
    let reads = 0;
    const watched = <T extends object>(record: T): T =>
      new Proxy(record, {
        get(target, name, receiver) {
          if (name !== "periodId") reads += 1;
          return Reflect.get(target, name, receiver) as unknown;
        },
      });
    const first = document({ "2026-01": chunkRecords + 40, "2026-03": 40 });
    const sales = first.salesEntries.map((sale) => (sale.periodId === "2026-01" ? watched(sale) : sale));
    writeStoredAppData(storage, { ...first, salesEntries: sales }, key);
    const at = sales.findIndex((sale) => sale.periodId === "2026-03");
    const edited = sales.map((sale, index) => (index === at + 3 ? { ...sale, description: "geändert" } : sale));
    reads = 0;
    storage.writes = [];
    writeStoredAppData(storage, { ...first, salesEntries: edited }, key);
    expect(partsWritten(storage)).toEqual([expect.stringMatching(/:part:salesEntries:2026-03:0:/)]);
    expect(reads).toBe(0);
    forgetStoredParts();
    expect((readStoredAppData(storage, key).data as WorkspaceData).salesEntries).toEqual(
      JSON.parse(JSON.stringify(edited)),
    );
  });

  it("saves a change of several parts whole or not at all", () => {
    const storage = new WatchedStorage();
    const before = document({ "2026-01": 3, "2026-02": 3 });
    writeStoredAppData(storage, before, key);
    const stored = [...storage.entries()];
    storage.writes = [];
    storage.refuseFrom = 1;
    const next = { ...before, salesEntries: before.salesEntries.map((sale) => ({ ...sale, note: "x" })) };
    expect(() => writeStoredAppData(storage, next, key)).toThrow("QuotaExceededError");
    expect([...storage.entries()]).toEqual(stored);
  });

  it("reads a document stored in one entry and splits it at the first write, the old entry kept until the next", () => {
    const storage = new MemoryStorage();
    const older = document({ "2026-01": 2, "2026-02": 2 });
    const text = JSON.stringify(older);
    storage.setItem(key, text);
    expect(readStoredAppData(storage, key).data).toEqual(older);
    const next = { ...older, activePeriodId: "2026-02" };
    writeStoredAppData(storage, next, key);
    expect(storage.getItem(beforeSplitKey(key))).toBe(text);
    expect(JSON.parse(storage.getItem(key) as string).salesEntries).toBeUndefined();
    writeStoredAppData(storage, { ...next, activePeriodId: "2026-01" }, key);
    expect(storage.getItem(beforeSplitKey(key))).toBeNull();
    forgetStoredParts();
    expect(readStoredAppData(storage, key).data).toEqual({ ...older, activePeriodId: "2026-01" });
  });

  it("lays a stale writer's change onto each part another tab stored since, record by record", () => {
    const storage = new MemoryStorage();
    const start = document({ "2026-01": 4, "2026-02": 4 });
    writeStoredAppData(storage, start, key);
    // Two tabs read the same stored document.
    const base = { text: storage.getItem(key), document: readStoredAppData(storage, key).data };
    const tab = base.document as WorkspaceData;
    const edit = (doc: WorkspaceData, id: string, description: string) => ({
      ...doc,
      salesEntries: doc.salesEntries.map((sale) => (sale.id === id ? { ...sale, description } : sale)),
    });
    // The first edits January's first sale and adds a receipt in February.
    const first = edit(tab, "s-2026-01-0", "erster Tab");
    writeStoredAppData(
      storage,
      { ...first, receipts: [...first.receipts, { id: "r-neu", periodId: "2026-02" } as never] },
      key,
      { base },
    );
    // The second, from its stale copy, edits another sale of the same month and one of February.
    const second = edit(edit(tab, "s-2026-01-3", "zweiter Tab"), "s-2026-02-1", "zweiter Tab");
    writeStoredAppData(storage, second, key, { base });
    forgetStoredParts();
    const stored = readStoredAppData(storage, key).data as WorkspaceData;
    const description = (id: string) => stored.salesEntries.find((sale) => sale.id === id)?.description;
    expect([description("s-2026-01-0"), description("s-2026-01-3"), description("s-2026-02-1")]).toEqual([
      "erster Tab",
      "zweiter Tab",
      "zweiter Tab",
    ]);
    expect(stored.receipts.map((receipt) => receipt.id)).toContain("r-neu");
  });

  it.each([
    ["not JSON", (text: string) => text.slice(0, -3)],
    ["of another length", (text: string) => text.replace("]", ",null]")],
    ["missing", () => null],
  ])("loads the other parts when one is %s, keeps what it held aside and names it", (_, damage) => {
    const storage = new MemoryStorage();
    const stored = document({ "2026-01": 2, "2026-02": 2 });
    writeStoredAppData(storage, stored, key);
    const part = partKeysOf(key, JSON.parse(storage.getItem(key) as string)).find((name) =>
      name.includes(":salesEntries:2026-02:"),
    ) as string;
    const text = storage.getItem(part) as string;
    const damaged = damage(text);
    if (damaged === null) storage.removeItem(part);
    else storage.setItem(part, damaged);
    forgetStoredParts();
    const read = readStoredAppData(storage, key).data as WorkspaceData;
    expect(read.salesEntries.map((sale) => sale.id)).toEqual(["s-2026-01-0", "s-2026-01-1"]);
    expect(read.receipts).toHaveLength(3);
    expect(currentStorageNotices().some((notice) => notice.includes("(Umsätze 2026-02)"))).toBe(true);
    // A later write keeps the copy: nothing that could not be read is lost.
    writeStoredAppData(storage, { ...read, activePeriodId: "2026-01" }, key);
    const copy = storage.getItem(unreadableKeyPrefix + part);
    if (damaged === null) expect(copy).toBeNull();
    else expect(storage.getItem(copy as string)).toBe(damaged);
  });

  it.each([
    ["not JSON", (text: string) => text.slice(0, -3)],
    ["of another length", (text: string) => text.replace("]", ",null]")],
  ])("with the set-aside keys refused, a part %s stays where it is through every later write", (_, damage) => {
    const storage = new MemoryStorage();
    writeStoredAppData(storage, document({ "2026-01": 2, "2026-02": 2 }), key);
    const part = partKeysOf(key, JSON.parse(storage.getItem(key) as string)).find((name) =>
      name.includes(":salesEntries:2026-02:"),
    ) as string;
    const damaged = damage(storage.getItem(part) as string);
    storage.setItem(part, damaged);
    const setItem = storage.setItem.bind(storage);
    storage.setItem = (name: string, value: string) => {
      if (name.startsWith(unreadableKeyPrefix)) throw new Error("QuotaExceededError");
      setItem(name, value);
    };
    forgetStoredParts();
    const read = readStoredAppData(storage, key).data as WorkspaceData;
    expect(currentStorageNotices()).toContain(damagedPartsMessage(["Umsätze 2026-02"], false));
    expect([...storage.entries()].some(([name]) => name.startsWith(unreadableKeyPrefix))).toBe(false);
    // Writes that change the damaged month and others, then a fresh page's read and write.
    writeStoredAppData(storage, { ...read, activePeriodId: "2026-01" }, key);
    writeStoredAppData(
      storage,
      { ...read, salesEntries: [...read.salesEntries, { id: "neu", periodId: "2026-02" }] } as WorkspaceData,
      key,
    );
    forgetStoredParts();
    writeStoredAppData(storage, readStoredAppData(storage, key).data as WorkspaceData, key);
    expect(storage.getItem(part)).toBe(damaged);
  });

  it("removes parts no head names at the next write, but never those of an unreadable head kept aside", () => {
    const storage = new MemoryStorage();
    const stored = document({ "2026-01": 2, "2026-02": 2 });
    writeStoredAppData(storage, stored, key);
    // Left by a write that stopped before its head.
    storage.setItem(`${key}:part:salesEntries:2026-01:0:verwaist`, "[]");
    writeStoredAppData(storage, { ...stored, activePeriodId: "2026-02" }, key);
    expect(storage.getItem(`${key}:part:salesEntries:2026-01:0:verwaist`)).toBeNull();

    // A head that no longer reads: set aside; a new document written after it keeps its parts.
    const parts = partKeysOf(key, JSON.parse(storage.getItem(key) as string));
    storage.setItem(key, (storage.getItem(key) as string).slice(0, -2));
    forgetStoredParts();
    expect(readStoredAppData(storage, key).error).toBeDefined();
    writeStoredAppData(storage, document({ "2026-05": 1 }), key);
    writeStoredAppData(storage, { ...document({ "2026-05": 1 }), activePeriodId: "2026-05" }, key);
    for (const part of parts) expect(storage.getItem(part)).not.toBeNull();
  });
});

// Each page has its own module instance, so its own reading of the parts: a writer never takes
// what its page cached for what is stored.
describe("chunks carried from an earlier list", () => {
  it("are the chunks found from scratch, the kept ones holding the same records as before", () => {
    const record = fc.record({ id: fc.string({ minLength: 1, maxLength: 8 }) });
    const change = fc.record({ at: fc.nat(), remove: fc.nat(8), insert: fc.array(record, { maxLength: 8 }) });
    const fresh = (records: readonly unknown[]) => carriedChunkBounds([], [], records);
    fc.assert(
      fc.property(
        fc.array(record, { maxLength: 3 * chunkRecords }),
        fc.array(change, { minLength: 1, maxLength: 3 }),
        (before, changes) => {
          let after: unknown[] = before;
          for (const { at, remove, insert } of changes) {
            const place = at % (after.length + 1);
            after = [...after.slice(0, place), ...insert, ...after.slice(place + remove)];
          }
          const earlier = fresh(before);
          const carried = carriedChunkBounds(
            before,
            earlier.map(([from, to]) => to - from),
            after,
          );
          expect(carried.map(([from, to]) => [from, to])).toEqual(fresh(after).map(([from, to]) => [from, to]));
          for (const [from, to, kept] of carried) {
            if (kept < 0) continue;
            const [was, wasTo] = earlier[kept];
            expect(after.slice(from, to)).toEqual(before.slice(was, wasTo));
            expect(after.slice(from, to).every((entry, n) => entry === before[was + n])).toBe(true);
          }
        },
      ),
      { numRuns: 300 },
    );
  });
});

describe("two pages writing one document", () => {
  it.each([
    ["with a base", true],
    ["without a base", false],
  ])("%s, the head names only entries that are stored", async (_name, withBase) => {
    const storage = new MemoryStorage();
    vi.resetModules();
    const first = await import("./data-store");
    vi.resetModules();
    const second = await import("./data-store");
    const parts = await import("./stored-parts");
    const start = document({ "2026-02": 3, "2026-03": 700 });
    first.writeStoredAppData(storage, start, key);
    const read = (page: typeof first) => {
      const text = storage.getItem(key);
      return { text, document: page.readStoredAppData(storage, key).data as WorkspaceData };
    };
    const one = read(first);
    const two = read(second);
    // The second page stores a new layout of March's sales: an insert near the start and a delete.
    const sales = [...two.document.salesEntries];
    sales.splice(1, 2, { id: "s-neu", periodId: "2026-03", description: "Nachtrag – Größe" } as never);
    second.writeStoredAppData(storage, { ...two.document, salesEntries: sales }, key, { base: two });
    // The first page writes with its lists as it read them.
    const next = { ...one.document, activePeriodId: "2026-02" };
    first.writeStoredAppData(storage, next, key, withBase ? { base: one } : {});
    const head = JSON.parse(storage.getItem(key) as string);
    for (const part of parts.partKeysOf(key, head)) expect(storage.getItem(part), part).not.toBeNull();
    vi.resetModules();
    const fresh = await import("./data-store");
    const stored = fresh.readStoredAppData(storage, key).data as WorkspaceData;
    expect(stored.activePeriodId).toBe("2026-02");
    const ids = stored.salesEntries.map((sale) => sale.id);
    if (withBase) expect(ids).toEqual(sales.map((sale) => sale.id));
    else expect(ids).toEqual(start.salesEntries.map((sale) => sale.id));
  });
});
