import fc from "fast-check";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { readInvoicingData, saveInvoicingData } from "./store";
import { emptyInvoicingData, type InvoicingData } from "./records";
import { readStoredAppData, unreadableKeyPrefix, writeStoredAppData } from "../store/data-store";
import { MemoryStorage } from "../store/memory-storage";
import { currentStorageNotices, dismissStorageNotice } from "../store/storage-notices";
import { beforeSplitKey, forgetStoredParts, formatMember, partKeyPrefix } from "../store/stored-parts";
import type { WorkspaceData } from "../store/types";

// The version before the parted store on today's data: it took every "<key>:part:…" entry for a
// document of its own and moved it aside as unreadable, read the head as the whole document (its
// lists empty) and wrote the document whole over the head, keeping members it did not know. Its
// invoicing store kept only the members it knew.

const key = "melkar-data-v1";
const storeKey = `${key}:quorvel:business-default`;
const lists = ["salesEntries", "bankTransactions", "receipts", "menuSplits", "importBatches", "auditLog"] as const;

let clock = 1_700_000_000_000;

function entries(storage: MemoryStorage): [string, string][] {
  return Array.from({ length: storage.length }, (_, index) => {
    const name = storage.key(index) as string;
    return [name, storage.getItem(name) as string];
  });
}

function olderStart(storage: MemoryStorage): void {
  for (const [name, text] of entries(storage)) {
    if (!name.startsWith(partKeyPrefix(key)) || name === beforeSplitKey(key)) continue;
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      parsed = undefined;
    }
    if (typeof parsed === "object" && parsed !== null && !Array.isArray(parsed)) continue;
    clock += 1;
    storage.setItem(`${unreadableKeyPrefix}${name}:${clock}`, text);
    storage.setItem(unreadableKeyPrefix + name, `${unreadableKeyPrefix}${name}:${clock}`);
    storage.removeItem(name);
  }
}

function olderDocument(storage: MemoryStorage): Record<string, unknown> {
  const stored = JSON.parse(storage.getItem(key) as string) as Record<string, unknown>;
  for (const list of lists) if (!Array.isArray(stored[list])) stored[list] = [];
  return stored;
}

function olderInvoicing(storage: MemoryStorage): InvoicingData {
  const text = storage.getItem(storeKey);
  const stored = text ? (JSON.parse(text) as Record<string, unknown>) : {};
  const data = emptyInvoicingData();
  for (const list of Object.keys(data) as (keyof InvoicingData)[])
    if (Array.isArray(stored[list])) (data[list] as unknown[]) = stored[list] as unknown[];
  return data;
}

function receipt(id: string, periodId: string) {
  return { id, periodId, supplier: `Baumarkt Müller ${id} – 2 × €`, grossAmount: 11.9, status: "new" };
}

function customer(id: string) {
  return { id, name: `Kundin ${id} Größl`, email: "", address: "Hauptstraße 1", zip: "10115", city: "Berlin" };
}

function baseDocument(): WorkspaceData {
  return {
    activePeriodId: "2026-03",
    periods: ["2026-02", "2026-03"].map((id) => ({
      id,
      label: id,
      year: 2026,
      month: Number(id.slice(5)),
      status: "open",
    })),
    salesEntries: [],
    bankTransactions: [],
    receipts: [],
    menuSplits: [],
    importBatches: [],
    auditLog: [],
    company: { name: "Größl", country: "DE", businessType: "Handwerk", filingFrequency: "monatlich" },
  } as unknown as WorkspaceData;
}

/** A fresh page of today's version. */
function newPage(): void {
  forgetStoredParts();
  for (const notice of currentStorageNotices()) dismissStorageNotice(notice);
}

function newRead(storage: MemoryStorage): WorkspaceData {
  newPage();
  const result = readStoredAppData(storage, key);
  expect(result.error).toBeUndefined();
  return result.data as WorkspaceData;
}

const ids = (records: readonly unknown[] | undefined) =>
  (records ?? []).map((record) => (record as { id: string }).id).sort();

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

describe("an older version on today's data", () => {
  it("takes back the parts the older version moved aside and the records it wrote into the head", () => {
    const storage = new MemoryStorage();
    newPage();
    const start = baseDocument();
    const today = {
      ...start,
      receipts: [receipt("r-1", "2026-02"), receipt("r-2", "2026-03")],
      salesEntries: Array.from({ length: 700 }, (_, n) => ({
        id: `s-${n}`,
        periodId: "2026-03",
        description: "Kasse",
      })),
    } as unknown as WorkspaceData;
    writeStoredAppData(storage, today, key);
    expect(JSON.parse(storage.getItem(key) as string)[formatMember]).toMatchObject({ version: 1 });

    olderStart(storage);
    const older = olderDocument(storage);
    expect(older.receipts).toEqual([]);
    older.receipts = [receipt("r-old", "2026-03")];
    storage.setItem(key, JSON.stringify(older));

    const back = newRead(storage);
    expect(ids(back.receipts)).toEqual(["r-1", "r-2", "r-old"]);
    expect(back.salesEntries).toHaveLength(700);
    const notices = currentStorageNotices().join(" ");
    expect(notices).toContain("beiseitegelegt hatte, wurden von dort zurückgeholt (Umsätze 2026-03");
    expect(notices).toContain("wurden übernommen (Belege)");
    expect(notices).not.toContain("fehlen oder sind nicht lesbar");

    // Saved once, the next start reads everything from the parts, without a notice.
    writeStoredAppData(storage, back, key, { base: { text: storage.getItem(key), document: back } });
    const again = newRead(storage);
    expect(ids(again.receipts)).toEqual(["r-1", "r-2", "r-old"]);
    expect(again.salesEntries).toHaveLength(700);
    expect(currentStorageNotices()).toEqual([]);
  });

  it("takes a month whose parts are gone from the copy kept before the split, and says so", () => {
    const storage = new MemoryStorage();
    newPage();
    const whole = { ...baseDocument(), receipts: [receipt("r-1", "2026-02"), receipt("r-2", "2026-03")] };
    storage.setItem(key, JSON.stringify(whole));
    // The first write of today's version splits the document; the old text stays beside it.
    writeStoredAppData(storage, newRead(storage), key);
    storage.setItem(beforeSplitKey(key), JSON.stringify(whole));
    for (const [name] of entries(storage))
      if (name.startsWith(partKeyPrefix(key)) && name !== beforeSplitKey(key)) storage.removeItem(name);

    const back = newRead(storage);
    expect(ids(back.receipts)).toEqual(["r-1", "r-2"]);
    expect(currentStorageNotices().join(" ")).toContain(
      "aus dem Datenstand vor der Umstellung auf die neue Speicherform zurückgeholt (Belege 2026-02, Belege 2026-03)",
    );
  });

  it("keeps every record either version saved, over any sequence of starts", () => {
    fc.assert(
      fc.property(
        fc.array(fc.record({ older: fc.boolean(), months: fc.subarray(["2026-02", "2026-03"], { minLength: 1 }) }), {
          minLength: 1,
          maxLength: 6,
        }),
        (starts) => {
          const storage = new MemoryStorage();
          newPage();
          writeStoredAppData(storage, baseDocument(), key);
          const saved: string[] = [];
          const customers: string[] = [];
          starts.forEach(({ older, months }, n) => {
            const added = months.map((month) => receipt(`r-${n}-${month}`, month));
            saved.push(...added.map((record) => record.id));
            customers.push(`c-${n}`);
            if (older) {
              olderStart(storage);
              const document = olderDocument(storage);
              document.receipts = [...(document.receipts as unknown[]), ...added];
              storage.setItem(key, JSON.stringify(document));
              const store = olderInvoicing(storage);
              store.customers = [...store.customers, customer(`c-${n}`) as never];
              storage.setItem(storeKey, JSON.stringify(store));
              return;
            }
            const document = newRead(storage);
            const next = { ...document, receipts: [...document.receipts, ...added] } as WorkspaceData;
            writeStoredAppData(storage, next, key, { base: { text: storage.getItem(key), document } });
            const store = readInvoicingData(storage, "business-default").data;
            saveInvoicingData(
              storage,
              { ...store, customers: [...store.customers, customer(`c-${n}`) as never] },
              "business-default",
              store,
            );
          });
          // Today's version starts last.
          const books = newRead(storage);
          expect(ids(books.receipts)).toEqual([...saved].sort());
          expect(ids(readInvoicingData(storage, "business-default").data.customers)).toEqual([...customers].sort());
        },
      ),
      { numRuns: 120 },
    );
  });
});

describe("a stored form later than this version's", () => {
  const later = (text: string) => {
    const head = JSON.parse(text) as Record<string, unknown>;
    head[formatMember] = { version: 7, writtenBy: "ZANTOR 9.0" };
    return JSON.stringify(head);
  };

  it("is read by no writer and left exactly as it is", () => {
    const storage = new MemoryStorage();
    newPage();
    writeStoredAppData(storage, { ...baseDocument(), receipts: [receipt("r-1", "2026-03")] } as never, key);
    saveInvoicingData(storage, { ...emptyInvoicingData(), customers: [customer("c-1") as never] }, "business-default");
    storage.setItem(key, later(storage.getItem(key) as string));
    storage.setItem(storeKey, later(storage.getItem(storeKey) as string));
    const before = new Map(entries(storage));

    newPage();
    const read = readStoredAppData(storage, key);
    expect(read.data).toBeUndefined();
    expect(read.error).toContain("von einer neueren Version von ZANTOR (ZANTOR 9.0) gespeichert");
    expect(() => writeStoredAppData(storage, baseDocument(), key)).toThrow("neueren Version von ZANTOR");
    const invoicing = readInvoicingData(storage, "business-default");
    expect(invoicing.notice?.message).toContain("neueren Version von ZANTOR (ZANTOR 9.0)");
    expect(() => saveInvoicingData(storage, emptyInvoicingData(), "business-default")).toThrow(
      "neueren Version von ZANTOR",
    );
    expect(new Map(entries(storage))).toEqual(before);
  });

  it("is also told by parts of a later layout, never taken for a whole document", () => {
    const storage = new MemoryStorage();
    newPage();
    writeStoredAppData(storage, { ...baseDocument(), receipts: [receipt("r-1", "2026-03")] } as never, key);
    const head = JSON.parse(storage.getItem(key) as string) as Record<string, { version: number }>;
    head.storedParts.version = 2;
    delete head[formatMember];
    storage.setItem(key, JSON.stringify(head));
    newPage();
    expect(readStoredAppData(storage, key).error).toContain("neueren Version von ZANTOR gespeichert");
  });
});
