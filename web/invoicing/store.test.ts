import fc from "fast-check";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { InvoicingData } from "./records";
import {
  emptyInvoicingData,
  invoicingBackupKey,
  invoicingDataKey,
  legacyInvoicingDataKey,
  loadAllBusinessInvoicingData,
  loadInvoicingData,
  readInvoicingData,
  removeInvoicingData,
  saveInvoicingData,
  type InvoicingStorage,
} from "./store";
import { storedWholeText } from "../store/stored-parts";
import { listsLeftOut } from "./normalize";
import { testCreditNote, testData, testInvoice, testQuote } from "./test-fixtures";
import { invoiceTotals } from "./totals";

class MemoryStorage implements InvoicingStorage {
  readonly values = new Map<string, string>();
  failWrites = false;
  getItem(key: string): string | null {
    return this.values.has(key) ? (this.values.get(key) as string) : null;
  }
  setItem(key: string, value: string): void {
    if (this.failWrites) throw new Error("QuotaExceededError");
    this.values.set(key, String(value));
  }
  removeItem(key: string): void {
    this.values.delete(key);
  }
  get length() {
    return this.values.size;
  }
  clear() {
    this.values.clear();
  }
  key(index: number) {
    return [...this.values.keys()][index] ?? null;
  }
}

const twoBusinesses = {
  activeBusinessId: "business-nord",
  activePeriodId: "business-nord-2026-03",
  company: { name: "Haupt GmbH" },
  businesses: [
    { id: "business-default", name: "Haupt GmbH" },
    { id: "business-nord", name: "Nord" },
  ],
  periods: [],
};

function signedIn(storage: MemoryStorage, document: object = twoBusinesses): MemoryStorage {
  storage.setItem(
    "melkar-local-accounts-v1",
    JSON.stringify([
      { id: "u1", email: "a@example.de", displayName: "A", passwordHash: "x", createdAt: "2026-01-01T00:00:00.000Z" },
    ]),
  );
  storage.setItem(
    "melkar-local-session-v1",
    JSON.stringify({ userId: "u1", email: "a@example.de", displayName: "A", signedInAt: "2026-01-01T00:00:00.000Z" }),
  );
  storage.setItem("melkar-local-active-account-v1", "u1");
  storage.setItem("melkar-local-account-data-v1:u1", JSON.stringify(document));
  return storage;
}

const storeWithInvoice: InvoicingData = testData({
  invoices: [testInvoice({ status: "sent", invoiceNumber: "RE-2026-001" })],
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("store keys", () => {
  it("derives keys from the account's data document key", () => {
    const signedOut = new MemoryStorage();
    expect(invoicingDataKey(signedOut, "business-default")).toBe("melkar-data-v1:quorvel:business-default");
    expect(legacyInvoicingDataKey(signedOut)).toBe("zantor-quorvel-data-v1");
    const account = signedIn(new MemoryStorage());
    expect(invoicingDataKey(account)).toBe("melkar-local-account-data-v1:u1:quorvel:business-nord");
    expect(legacyInvoicingDataKey(account)).toBe("melkar-local-account-data-v1:u1:quorvel");
  });

  it("saves the business shown when the stored active business was deleted in another window", () => {
    // Shown: the first business; its store must take the invoice, not a key of the deleted one.
    const storage = signedIn(new MemoryStorage(), { ...twoBusinesses, activeBusinessId: "business-weg" });
    saveInvoicingData(storage, storeWithInvoice);
    expect(storage.getItem("melkar-local-account-data-v1:u1:quorvel:business-weg")).toBeNull();
    expect(loadInvoicingData(storage, "business-default").invoices).toHaveLength(1);
  });
});

describe("migration from the older single store", () => {
  it("copies the older store into the first business only, once, and keeps it", () => {
    const storage = signedIn(new MemoryStorage());
    const legacyKey = "melkar-local-account-data-v1:u1:quorvel";
    storage.setItem(
      legacyKey,
      JSON.stringify({ invoices: [testInvoice({ status: "overdue" as never, invoiceNumber: "RE-2026-001" })] }),
    );

    expect(loadInvoicingData(storage, "business-nord")).toEqual(emptyInvoicingData());
    const first = loadInvoicingData(storage, "business-default");
    expect(first.invoices[0].status).toBe("sent");
    expect(storage.getItem("melkar-local-account-data-v1:u1:quorvel:business-default")).toBe(JSON.stringify(first));
    expect(storage.getItem(legacyKey)).not.toBeNull();

    saveInvoicingData(storage, testData(), "business-default");
    expect(loadInvoicingData(storage, "business-default").invoices).toEqual([]);
  });

  it("copies into business-default when the account document lists another first business", () => {
    const storage = signedIn(new MemoryStorage(), {
      ...twoBusinesses,
      businesses: [{ id: "business-sued", name: "Süd" }],
    });
    storage.setItem("melkar-local-account-data-v1:u1:quorvel", JSON.stringify(storeWithInvoice));
    expect(loadInvoicingData(storage, "business-sued").invoices).toHaveLength(1);
    expect(loadInvoicingData(storage, "business-default").invoices).toHaveLength(1);
  });

  it("signed out uses the default keys and the demo document", () => {
    const storage = new MemoryStorage();
    storage.setItem("zantor-quorvel-data-v1", JSON.stringify(storeWithInvoice));
    expect(loadInvoicingData(storage).invoices).toHaveLength(1);
    expect(storage.getItem("melkar-data-v1:quorvel:business-default")).not.toBeNull();
  });

  it("sets an unreadable older store aside with a notice", () => {
    const storage = new MemoryStorage();
    storage.setItem("zantor-quorvel-data-v1", "{kaputt");
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { data, notice } = readInvoicingData(storage, "business-default");
    expect(data).toEqual(emptyInvoicingData());
    expect(storage.getItem("zantor-quorvel-data-v1")).toBeNull();
    expect(storage.getItem("zantor-quorvel-data-v1:unreadable-backup")).toBe("{kaputt");
    expect(notice?.message).toContain("zantor-quorvel-data-v1:unreadable-backup");
  });
});

describe("unreadable stores are kept, never silently replaced", () => {
  it.each(["{kein json", "null", "[1,2]", "42"])("%j is moved to the backup key with a German notice", (text) => {
    const storage = signedIn(new MemoryStorage());
    const key = "melkar-local-account-data-v1:u1:quorvel:business-nord";
    storage.setItem(key, text);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});

    expect(loadInvoicingData(storage, "business-nord")).toEqual(emptyInvoicingData());
    expect(storage.getItem(key)).toBeNull();
    expect(storage.getItem(invoicingBackupKey(key))).toBe(text);
    expect(warn).toHaveBeenCalledWith(
      `Gespeicherte Rechnungsdaten konnten nicht gelesen werden. Der bisherige Inhalt wurde unter „${key}:unreadable-backup“ gesichert; bitte vor neuen Rechnungsnummern prüfen.`,
    );
  });

  it("keeps an earlier backup when a second different text fails", () => {
    const storage = new MemoryStorage();
    const key = "melkar-data-v1:quorvel:business-default";
    storage.setItem(key, "{erste");
    expect(readInvoicingData(storage, "business-default").notice).not.toBeNull();
    storage.setItem(key, "{zweite");
    const { notice } = readInvoicingData(storage, "business-default");
    expect(storage.getItem(`${key}:unreadable-backup`)).toBe("{erste");
    expect(notice?.backupKey).toMatch(/^melkar-data-v1:quorvel:business-default:unreadable-backup-\d+$/);
    expect(storage.getItem(notice!.backupKey!)).toBe("{zweite");
  });

  it("leaves the text in place and refuses to overwrite it when no backup can be written", () => {
    const storage = new MemoryStorage();
    const key = "melkar-data-v1:quorvel:business-default";
    storage.setItem(key, "{kaputt");
    storage.failWrites = true;
    const { notice } = readInvoicingData(storage, "business-default");
    expect(notice?.backupKey).toBeNull();
    expect(storage.getItem(key)).toBe("{kaputt");
    expect(() => saveInvoicingData(storage, storeWithInvoice, "business-default")).toThrow(
      "Rechnungsdaten wurden nicht gespeichert: Die bisher gespeicherten Daten sind nicht lesbar und konnten nicht gesichert werden.",
    );
    expect(storage.getItem(key)).toBe("{kaputt");
  });

  it("keeps a store whose lists read only in part before the load's save replaces it", () => {
    const storage = new MemoryStorage();
    const key = "melkar-data-v1:quorvel:business-default";
    const invoice = testInvoice({ status: "sent", invoiceNumber: "RE-2026-001" });
    const text = JSON.stringify({ invoices: [invoice, "RE-2026-002 kaputt"], customers: { c1: { name: "Kunde" } } });
    storage.setItem(key, text);
    const { data, notice } = readInvoicingData(storage, "business-default");
    expect(data.invoices.map((entry) => entry.invoiceNumber)).toEqual(["RE-2026-001"]);
    expect(notice?.message).toBe(
      `In den gespeicherten Rechnungsdaten waren Einträge nicht lesbar (Kunden, Rechnungen); sie werden ohne die unlesbaren Angaben oder gar nicht angezeigt. Der bisherige Inhalt wurde unverändert unter „${key}:unreadable-backup“ gesichert.`,
    );
    saveInvoicingData(storage, data, "business-default");
    expect(storage.getItem(`${key}:unreadable-backup`)).toBe(text);
    // Once replaced by a store that reads whole, nothing more is kept or announced.
    expect(readInvoicingData(storage, "business-default").notice).toBeNull();
  });

  it("never lets a save replace the only copy of what a stored store holds", () => {
    const list = fc.oneof(
      fc.jsonValue({ maxDepth: 2 }),
      fc.array(fc.oneof(fc.jsonValue({ maxDepth: 1 }), fc.record({ id: fc.string(), status: fc.constant("sent") }))),
    );
    const auditEntry = fc.record({
      id: fc.constantFrom("a1", "a2"),
      entityType: fc.constant("invoice"),
      entityId: fc.constant("inv-1"),
      documentNumber: fc.constantFrom("RE-2026-001", ""),
      action: fc.constant("sent"),
      timestamp: fc.constant("2026-03-02T10:00:00.000Z"),
      changes: fc.constant([]),
    });
    const wholeList = fc.array(
      fc.oneof(fc.constant(null), fc.record({ id: fc.string(), status: fc.constant("sent") })),
    );
    const stored = fc.record(
      {
        invoices: fc.oneof(wholeList, list),
        customers: fc.oneof(wholeList, list),
        quotes: list,
        documents: wholeList,
        creditNotes: list,
        auditLog: fc.oneof(fc.array(auditEntry), list),
      },
      { requiredKeys: [] },
    );
    const readsWhole = (value: Record<string, unknown>) => listsLeftOut(value).length === 0;
    vi.spyOn(console, "warn").mockImplementation(() => {});
    fc.assert(
      fc.property(stored, fc.boolean(), (value, viaLoad) => {
        const storage = new MemoryStorage();
        const key = "melkar-data-v1:quorvel:business-default";
        const text = JSON.stringify(value);
        storage.setItem(key, text);
        const data = viaLoad ? loadInvoicingData(storage, "business-default") : emptyInvoicingData();
        saveInvoicingData(
          storage,
          { ...data, customers: [...data.customers, { id: "neu" }] } as InvoicingData,
          "business-default",
        );
        const saved = JSON.parse(storedWholeText(storage, key) as string) as Record<string, unknown[]>;
        const kept = [...storage.values.values()].includes(text);
        // Every stored record is in the saved store (with every field it had; normalising may add
        // some), or the stored text is kept whole.
        const holds = (savedEntry: unknown, entry: unknown) =>
          JSON.stringify(savedEntry) === JSON.stringify(entry) ||
          (typeof entry === "object" &&
            entry !== null &&
            !Array.isArray(entry) &&
            typeof savedEntry === "object" &&
            savedEntry !== null &&
            Object.entries(entry).every(
              ([field, fieldValue]) =>
                JSON.stringify((savedEntry as Record<string, unknown>)[field]) === JSON.stringify(fieldValue),
            ));
        const carried = Object.entries(value).every(([name, entries]) => {
          if (entries === null) return true;
          if (!Array.isArray(entries)) return false;
          const now = Array.isArray(saved[name]) ? saved[name] : [];
          return entries.every((entry) => entry === null || now.some((savedEntry) => holds(savedEntry, entry)));
        });
        // A save without a reading replaces a store that reads whole: the last writer wins.
        expect(kept || (viaLoad ? carried : readsWhole(value))).toBe(true);
      }),
      { numRuns: 150 },
    );
  });

  it("reads documents whose item lines are of another shape with the lines that read, and keeps the text", () => {
    const items = fc.oneof(
      fc.jsonValue({ maxDepth: 2 }).filter((value) => !Array.isArray(value)),
      fc.array(fc.oneof(fc.jsonValue({ maxDepth: 1 }), fc.constant({ quantity: 2, unitPrice: 12.5, vatRate: 19 }))),
    );
    vi.spyOn(console, "warn").mockImplementation(() => {});
    fc.assert(
      fc.property(items, items, (invoiceItems, quoteItems) => {
        const storage = new MemoryStorage();
        const key = "melkar-data-v1:quorvel:business-default";
        const invoice = { ...testInvoice({ status: "sent", invoiceNumber: "RE-2026-001" }), items: invoiceItems };
        const quote = { ...testQuote(), items: quoteItems };
        const text = JSON.stringify({ invoices: [invoice], quotes: [quote] });
        storage.setItem(key, text);
        const { data, notice } = readInvoicingData(storage, "business-default");
        const shown = [...data.invoices, ...data.quotes];
        for (const document of shown) {
          expect(Array.isArray(document.items)).toBe(true);
          expect(Number.isFinite(invoiceTotals(document.items).gross)).toBe(true);
        }
        // Lines that are no records carry nothing a document shows; none at all (null) loses nothing.
        const isItem = (item: unknown) => typeof item === "object" && item !== null && !Array.isArray(item);
        const leftOut = (list: unknown) => list !== null && !(Array.isArray(list) && list.every(isItem));
        const names = [...(leftOut(invoiceItems) ? ["Rechnungen"] : []), ...(leftOut(quoteItems) ? ["Angebote"] : [])];
        if (names.length > 0) {
          expect(notice?.message).toContain(`(${names.join(", ")})`);
          saveInvoicingData(storage, data, "business-default");
          expect(storage.getItem(invoicingBackupKey(key))).toBe(text);
        } else {
          expect(notice).toBeNull();
        }
      }),
      { numRuns: 300 },
    );
  });

  it("keeps each text that does not read whole once, however often it is read or saved over", () => {
    const invoice = testInvoice({ status: "sent", invoiceNumber: "RE-2026-001" });
    const texts = [
      "{kaputt",
      '{"invoices":[',
      JSON.stringify({ invoices: [invoice, "RE-2026-002 kaputt"] }),
      JSON.stringify({ invoices: [invoice], customers: { c1: { name: "Kunde" } } }),
      JSON.stringify(storeWithInvoice),
    ];
    const step = fc.record({
      text: fc.nat(texts.length - 1),
      reads: fc.integer({ min: 1, max: 3 }),
      save: fc.boolean(),
    });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    fc.assert(
      fc.property(fc.array(step, { maxLength: 12 }), (steps) => {
        const storage = new MemoryStorage();
        const key = "melkar-data-v1:quorvel:business-default";
        const notWhole = new Set<string>();
        for (const { text, reads, save } of steps) {
          storage.setItem(key, texts[text]);
          if (text < texts.length - 1) notWhole.add(texts[text]);
          let data = emptyInvoicingData();
          for (let i = 0; i < reads; i++) data = readInvoicingData(storage, "business-default").data;
          if (save) saveInvoicingData(storage, data, "business-default");
        }
        const kept = [...storage.values].filter(([name]) => name.startsWith(invoicingBackupKey(key)));
        const keptTexts = kept.map(([, text]) => text);
        expect(new Set(keptTexts).size).toBe(keptTexts.length);
        expect(new Set(keptTexts)).toEqual(notWhole);
      }),
      { numRuns: 200 },
    );
  });

  it("keeps a store nested deeper than a save could store again aside, and saves after it", () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const storage = new MemoryStorage();
    const key = "melkar-data-v1:quorvel:business-default";
    const deep = `{"invoices":[{"id":"inv-1","status":"sent","notiz":${"[".repeat(100000)}${"]".repeat(100000)}}]}`;
    storage.setItem(key, deep);
    const { data, notice } = readInvoicingData(storage, "business-default");
    expect(data).toEqual(emptyInvoicingData());
    expect(notice?.message).toContain(`„${key}:unreadable-backup“`);
    expect(storage.getItem(`${key}:unreadable-backup`)).toBe(deep);
    expect(() => saveInvoicingData(storage, storeWithInvoice, "business-default")).not.toThrow();
    expect(loadInvoicingData(storage, "business-default").invoices).toHaveLength(1);
  });

  it("backs up unreadable text before a save replaces it", () => {
    const storage = new MemoryStorage();
    const key = "melkar-data-v1:quorvel:business-default";
    storage.setItem(key, "{kaputt");
    saveInvoicingData(storage, storeWithInvoice, "business-default");
    expect(storage.getItem(`${key}:unreadable-backup`)).toBe("{kaputt");
    expect(loadInvoicingData(storage, "business-default").invoices).toHaveLength(1);
  });
});

describe("save, load and remove", () => {
  it("saves the normalised store without changing the caller's object", () => {
    const storage = signedIn(new MemoryStorage());
    const data = {
      ...testData({ invoices: [testInvoice({ invoiceNumber: "Entwurf 3" })], creditNotes: [testCreditNote()] }),
      extra: true,
    } as InvoicingData;
    const before = JSON.stringify(data);
    saveInvoicingData(storage, data);
    expect(JSON.stringify(data)).toBe(before);
    const stored = JSON.parse(
      storedWholeText(storage, "melkar-local-account-data-v1:u1:quorvel:business-nord") as string,
    );
    expect(Object.keys(stored)).toEqual(["customers", "invoices", "quotes", "documents", "creditNotes", "auditLog"]);
    expect(stored.invoices[0].invoiceNumber).toBe("ENT-2026-003");
    expect(stored.auditLog).toHaveLength(1);
    expect(loadInvoicingData(storage)).toEqual(stored);
  });

  it("reports a refused write in German and keeps the old store", () => {
    const storage = new MemoryStorage();
    saveInvoicingData(storage, storeWithInvoice, "business-default");
    const before = storage.getItem("melkar-data-v1:quorvel:business-default");
    storage.failWrites = true;
    expect(() => saveInvoicingData(storage, testData(), "business-default")).toThrow(
      "Rechnungsdaten konnten nicht gespeichert werden: QuotaExceededError",
    );
    expect(storage.getItem("melkar-data-v1:quorvel:business-default")).toBe(before);
  });

  it("writes, reads and removes nothing for the combined view", () => {
    const storage = new MemoryStorage();
    storage.setItem("zantor-quorvel-data-v1", JSON.stringify(storeWithInvoice));
    saveInvoicingData(storage, storeWithInvoice, "all-businesses");
    expect(loadInvoicingData(storage, "all-businesses")).toEqual(emptyInvoicingData());
    removeInvoicingData(storage, "all-businesses");
    expect([...storage.values.keys()]).toEqual(["zantor-quorvel-data-v1"]);
  });

  it("removes only the business's own key", () => {
    const storage = signedIn(new MemoryStorage());
    saveInvoicingData(storage, storeWithInvoice, "business-nord");
    storage.setItem("melkar-local-account-data-v1:u1:quorvel:business-nord:payment-matches", "[]");
    removeInvoicingData(storage, "business-nord");
    expect(storage.getItem("melkar-local-account-data-v1:u1:quorvel:business-nord")).toBeNull();
    expect(storage.getItem("melkar-local-account-data-v1:u1:quorvel:business-nord:payment-matches")).toBe("[]");
  });

  it("loads every business's store in list order", () => {
    const storage = signedIn(new MemoryStorage());
    saveInvoicingData(storage, storeWithInvoice, "business-nord");
    expect(
      loadAllBusinessInvoicingData(storage).map((entry) => [
        entry.businessId,
        entry.businessName,
        entry.data.invoices.length,
      ]),
    ).toEqual([
      ["business-default", "Haupt GmbH", 0],
      ["business-nord", "Nord", 1],
    ]);
  });
});
