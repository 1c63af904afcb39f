import { describe, expect, it, vi } from "vitest";
import {
  defaultDataStorageKey,
  isOversizedLogoDataUrl,
  readSharedAppData,
  removeStoredAppData,
  sharedAppData,
  readStoredAppData,
  unreadableAppDataMessage,
  unreadableCopyKey,
  writeStoredAppData,
} from "./data-store";
import { auditEntry } from "../accounting/test-fixtures";
import { partsLeftOutMessage } from "./document-parts";
import { listKeptDocuments } from "./kept-documents";
import { currentStorageNotices } from "./storage-notices";
import { MemoryStorage } from "./memory-storage";
import type { WorkspaceData } from "./types";
import { storedWholeText } from "./stored-parts";

const logo = (length: number) => "data:image/png;base64," + "A".repeat(length - "data:image/png;base64,".length);

function document(extra: Partial<WorkspaceData> = {}): WorkspaceData {
  return {
    activePeriodId: "2026-01",
    periods: [],
    salesEntries: [],
    bankTransactions: [],
    receipts: [],
    menuSplits: [],
    importBatches: [],
    company: { name: "Café", country: "DE", businessType: "Sonstiges", filingFrequency: "monatlich" },
    ...extra,
  };
}

describe("reading the data document", () => {
  it("reads nothing or the stored object; empty text and JSON of another shape are kept like unreadable text", () => {
    const storage = new MemoryStorage();
    expect(readStoredAppData(storage)).toEqual({});
    storage.setItem(defaultDataStorageKey, '{"periods":[]}');
    expect(readStoredAppData(storage)).toEqual({ data: { periods: [] } });
    // Also a document nested deeper than any write could store it again.
    const deep = `{"periods":[],"notiz":${"[".repeat(100000)}${"]".repeat(100000)}}`;
    for (const text of ["", "null", "[]", "42", '"text"', "true", deep]) {
      storage.clear();
      storage.setItem(defaultDataStorageKey, text);
      expect(readStoredAppData(storage)).toEqual({ error: unreadableAppDataMessage });
      expect(storage.getItem(unreadableCopyKey(storage) as string)).toBe(text);
      expect(storage.getItem(defaultDataStorageKey)).toBeNull();
      expect(() => writeStoredAppData(storage, document())).not.toThrow();
    }
    expect(unreadableAppDataMessage).not.toMatch(/Support/);
  });

  it("sets unreadable text aside under a key of its own and keeps reporting it until a document is written", () => {
    const storage = new MemoryStorage();
    storage.setItem("melkar-data-v1", '{"salesEntries":[{"id":"s1"');
    expect(readStoredAppData(storage)).toEqual({ error: unreadableAppDataMessage });
    const copyKey = unreadableCopyKey(storage) as string;
    expect(copyKey).toMatch(/^melkar-unreadable-v1:melkar-data-v1:\d+$/);
    expect(storage.getItem(copyKey)).toBe('{"salesEntries":[{"id":"s1"');
    expect(storage.getItem("melkar-data-v1")).toBeNull();
    expect(readStoredAppData(storage)).toEqual({ error: unreadableAppDataMessage });
    expect(currentStorageNotices()).toContain(unreadableAppDataMessage);
    writeStoredAppData(storage, document());
    expect(readStoredAppData(storage).data).toEqual(document());
    expect(storage.getItem(copyKey)).toBe('{"salesEntries":[{"id":"s1"');
  });

  it("leaves unreadable text in place when no copy can be stored", () => {
    const storage = new MemoryStorage();
    storage.setItem("k", "{kaputt");
    const full = Object.assign(Object.create(storage) as MemoryStorage, {
      setItem: () => {
        throw new Error("QuotaExceededError");
      },
      getItem: (key: string) => storage.getItem(key),
      removeItem: (key: string) => storage.removeItem(key),
    });
    expect(readStoredAppData(full, "k")).toEqual({ error: unreadableAppDataMessage });
    expect(storage.getItem("k")).toBe("{kaputt");
  });

  it("shares one parse of an unchanged text among its readers and reads a changed or unreadable text anew", () => {
    const storage = new MemoryStorage();
    writeStoredAppData(storage, document());
    const first = readSharedAppData(storage).data;
    expect(first).toEqual(document());
    expect(readSharedAppData(storage).data).toBe(first);
    writeStoredAppData(storage, document({ activePeriodId: "2026-02" }));
    expect(readSharedAppData(storage).data).toEqual(document({ activePeriodId: "2026-02" }));
    storage.setItem(defaultDataStorageKey, '{"receipts":[');
    expect(readSharedAppData(storage)).toEqual({ error: unreadableAppDataMessage });
    expect(storage.getItem(defaultDataStorageKey)).toBeNull();
    expect(storage.getItem(unreadableCopyKey(storage) as string)).toBe('{"receipts":[');
  });

  it("keeps the shared parse only while its key holds its text", () => {
    const storage = new MemoryStorage();
    writeStoredAppData(storage, document());
    const firstText = storage.getItem(defaultDataStorageKey) as string;
    const first = readSharedAppData(storage).data;
    // The same document written again, or another key written: the parse stays shared.
    writeStoredAppData(storage, document());
    writeStoredAppData(storage, document({ activePeriodId: "2026-05" }), "melkar-data-v1:other");
    expect(readSharedAppData(storage).data).toBe(first);
    // Another document written: the replaced parse is let go, so the text put back is parsed anew.
    writeStoredAppData(storage, document({ activePeriodId: "2026-02" }));
    storage.setItem(defaultDataStorageKey, firstText);
    expect(sharedAppData(storage)).toBeNull();
    const again = readSharedAppData(storage).data;
    expect(again).not.toBe(first);
    expect(again).toEqual(first);
    removeStoredAppData(storage);
    storage.setItem(defaultDataStorageKey, firstText);
    expect(sharedAppData(storage)).toBeNull();
  });
});

describe("documents that read only in part", () => {
  const keptCopies = (storage: MemoryStorage) =>
    listKeptDocuments(storage).map((kept) => storage.getItem(kept.copyKey));

  it.each([
    ["receipts as an object", { receipts: { r1: { id: "r1" } } }, "Belege"],
    ["a booking that is text", { bankTransactions: [{ id: "b1" }, "b2 kaputt"] }, "Bankbuchungen"],
    ["months as a number", { periods: 3 }, "Monate"],
    ["an audit entry with a number", { auditLog: [auditEntry, { ...auditEntry, id: 7 }] }, "Änderungsprotokoll"],
    ["an audit change that is no record", { auditLog: [{ ...auditEntry, changes: [null] }] }, "Änderungsprotokoll"],
  ])("keeps a document with %s aside once and names what is not shown", (_, damage, name) => {
    const storage = new MemoryStorage();
    const key = `melkar-local-account-data-v1:local-${name}`;
    const text = JSON.stringify(document(damage as Partial<WorkspaceData>));
    storage.setItem(key, text);
    expect(readStoredAppData(storage, key).data).toEqual(JSON.parse(text));
    readStoredAppData(storage, key);
    expect(keptCopies(storage)).toEqual([text]);
    expect(storage.getItem(key)).toBe(text);
    expect(currentStorageNotices()).toContain(partsLeftOutMessage([name]));
  });

  it("keeps one copy of the same text across starts", async () => {
    const storage = new MemoryStorage();
    const text = JSON.stringify(document({ receipts: { r1: { id: "r1" } } } as unknown as Partial<WorkspaceData>));
    storage.setItem("k", text);
    for (let start = 0; start < 3; start += 1) {
      vi.resetModules();
      const store = await import("./data-store");
      expect(store.readStoredAppData(storage, "k").data).toEqual(JSON.parse(text));
    }
    expect(keptCopies(storage)).toEqual([text]);
  });

  it.each([[[true]], [false], [{}]])(
    "keeps a receipt's bank allocations %j aside again in a storage that lacks the earlier copy",
    (bankAllocations) => {
      const receipt = { id: "r1", grossAmount: 50, bankAllocations };
      const text = JSON.stringify(document({ receipts: [receipt] as never }));
      for (const round of [1, 2]) {
        const storage = new MemoryStorage();
        storage.setItem(defaultDataStorageKey, text);
        readStoredAppData(storage);
        expect(keptCopies(storage), `round ${round}`).toEqual([text]);
      }
      expect(currentStorageNotices()).toContain(partsLeftOutMessage(["Belege"]));
    },
  );

  it("keeps nothing aside for whole documents, also older ones without lists", () => {
    const storage = new MemoryStorage();
    for (const stored of [document({ auditLog: [auditEntry] }), { company: { name: "alt" } }]) {
      storage.setItem(defaultDataStorageKey, JSON.stringify(stored));
      readStoredAppData(storage);
    }
    expect(listKeptDocuments(storage)).toEqual([]);
    // A null in a list is left out by the readers, so a later write would drop it: kept aside.
    const withNull = JSON.stringify(document({ receipts: [null] as never }));
    storage.setItem(defaultDataStorageKey, withNull);
    readStoredAppData(storage);
    expect(listKeptDocuments(storage).map((kept) => storage.getItem(kept.copyKey))).toEqual([withNull]);
  });
});

describe("writing the data document", () => {
  it("keeps a logo of exactly 300000 characters and drops a longer one in the stored copy only", () => {
    const storage = new MemoryStorage();
    const data = document({
      company: { ...document().company, logoDataUrl: logo(300001), logoFileName: "logo.png" },
      businesses: [
        { ...document().company, id: "business-default", logoDataUrl: logo(300000) },
        { ...document().company, id: "business-b", logoDataUrl: logo(300001) },
        { ...document().company, id: "business-c", logoDataUrl: "asset://localhost/" + "x".repeat(400000) },
      ],
    });
    writeStoredAppData(storage, data);
    const stored = JSON.parse(storedWholeText(storage, defaultDataStorageKey) as string) as WorkspaceData;
    expect(stored.company.logoDataUrl).toBeUndefined();
    expect(stored.company.logoFileName).toBe("logo.png");
    expect(stored.businesses?.map((entry) => entry.logoDataUrl?.length)).toEqual([300000, undefined, 400018]);
    expect(data.company.logoDataUrl).toHaveLength(300001);
    expect(storage.getItem(defaultDataStorageKey)).not.toContain("\n");
  });

  it("guards a document without businesses on the company alone", () => {
    const storage = new MemoryStorage();
    writeStoredAppData(storage, document(), "melkar-local-account-data-v1:u");
    expect(readStoredAppData(storage, "melkar-local-account-data-v1:u").data).toEqual(document());
  });

  it("reads an older single-entry text as before and writes onto a newer one in parts that read the same", () => {
    const storage = new MemoryStorage();
    const key = "melkar-local-account-data-v1:u";
    const older = {
      ...document(),
      salesEntries: [{ id: "s1", description: "Trinkgeld 0,50 € – bar 😀" }],
    } as unknown as WorkspaceData;
    // As an older version stored it: the characters as they are.
    storage.setItem(key, JSON.stringify(older));
    const base = { text: storage.getItem(key), document: readStoredAppData(storage, key).data };
    expect(base.document).toEqual(older);
    // Another writer stores its own text meanwhile.
    const theirs = { ...older, receipts: [{ id: "r1", supplier: "Bäckerei „Kühn“ €" }] } as unknown as WorkspaceData;
    storage.setItem(key, JSON.stringify(theirs));
    writeStoredAppData(storage, { ...older, activePeriodId: "2026-02" }, key, { base });
    expect(readStoredAppData(storage, key).data).toEqual({ ...theirs, activePeriodId: "2026-02" });
  });

  it.each([
    [logo(300001), true],
    [logo(300000), false],
    ["data:application/pdf;base64," + "A".repeat(400000), false],
    [undefined, false],
  ])("judges the size of a logo value", (value, oversized) => {
    expect(isOversizedLogoDataUrl(value)).toBe(oversized);
  });
});
