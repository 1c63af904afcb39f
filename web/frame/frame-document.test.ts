import fc from "fast-check";
import { describe, expect, it, vi } from "vitest";
import { demoWorkspaceData } from "../store/demo-data";
import { createInitialWorkspaceData, normalizeCompanyProfile } from "../store/company";
import { unreadableCopyKey } from "../store/data-store";
import { listKeptDocuments } from "../store/kept-documents";
import { MemoryStorage } from "../store/memory-storage";
import type { WorkspaceData } from "../store/types";
import {
  blankStoragePathMessage,
  needsStorageLocation,
  readFrameSelection,
  readUnlessUnchanged,
  saveStorageLocation,
  storeSelection,
} from "./frame-document";
import { shiftMonth } from "./month-picker";
import { storedWholeText } from "../store/stored-parts";

const key = "melkar-local-account-data-v1:local-test";
const now = new Date("2026-05-14T09:30:00.000Z");

function storedDocument(storage: MemoryStorage): WorkspaceData {
  return JSON.parse(storedWholeText(storage, key) ?? "null") as WorkspaceData;
}

function twoBusinessDocument(): WorkspaceData {
  const base = createInitialWorkspaceData(normalizeCompanyProfile({ name: "Haupt GmbH" }), { now });
  return {
    ...base,
    businesses: [...(base.businesses ?? []), { ...base.company, id: "business-zweit", name: "Zweitbetrieb" }],
  };
}

describe("frame selection", () => {
  it("shows the demo month where nothing is stored and the active month of a stored document", () => {
    const storage = new MemoryStorage();
    expect(readFrameSelection(storage, key)).toEqual({
      month: { year: 2026, month: 1 },
      business: {
        activeBusinessId: "business-default",
        businesses: [expect.objectContaining({ name: "Imbiss Lindenkamp" })],
      },
    });
    storage.setItem(key, JSON.stringify(twoBusinessDocument()));
    expect(readFrameSelection(storage, key).month).toEqual({ year: 2026, month: 5 });
    expect(readFrameSelection(storage, key).business.businesses.map((business) => business.id)).toEqual([
      "business-default",
      "business-zweit",
    ]);
  });

  it("shows the business of a document from before months were kept, and a pick adds the month", () => {
    const storage = new MemoryStorage();
    storage.setItem(key, JSON.stringify({ company: { name: "ohne Monate" }, salesEntries: [{ id: "s1" }] }));
    expect(readFrameSelection(storage, key)).toEqual({
      month: { year: 2026, month: 1 },
      business: {
        activeBusinessId: "business-default",
        businesses: [{ id: "business-default", name: "ohne Monate" }],
      },
    });
    storeSelection(storage, key, { year: 2030, month: 12 }, "business-default", now);
    expect(storedDocument(storage)).toMatchObject({
      activePeriodId: "2030-12",
      periods: [expect.objectContaining({ id: "2030-12", year: 2030, month: 12 })],
      salesEntries: [{ id: "s1" }],
    });
  });

  it("offers the stored businesses and picks any month of 2024 to 2030 in damaged or older documents", () => {
    const business = fc.record({ id: fc.constantFrom("business-default", "business-b"), name: fc.string() });
    const list = <T>(entry: fc.Arbitrary<T>) =>
      fc.oneof(
        fc.constant(undefined),
        fc.constant(null),
        fc.jsonValue({ maxDepth: 1 }),
        fc.array(fc.oneof(entry, fc.jsonValue({ maxDepth: 1 }))),
      );
    const period = fc.record(
      { id: fc.string(), year: fc.oneof(fc.integer(), fc.string()), month: fc.integer(), businessId: fc.string() },
      { requiredKeys: [] },
    );
    const stored = fc.record(
      {
        activeBusinessId: fc.oneof(fc.string(), fc.constant("business-b")),
        activePeriodId: fc.jsonValue({ maxDepth: 0 }),
        businesses: list(business),
        periods: list(period),
        company: fc.oneof(fc.record({ name: fc.string() }), fc.jsonValue({ maxDepth: 1 })),
        receipts: list(fc.record({ id: fc.string(), periodId: fc.string() })),
      },
      { requiredKeys: [] },
    );
    const picked = fc.record({ year: fc.integer({ min: 2024, max: 2030 }), month: fc.integer({ min: 1, max: 12 }) });
    fc.assert(
      fc.property(stored, picked, (generated, month) => {
        const storage = new MemoryStorage();
        storage.setItem(key, JSON.stringify(generated));
        // What was stored, as it reads back (-0 is stored as 0).
        const document = JSON.parse(storedWholeText(storage, key) as string) as typeof generated;
        const selection = readFrameSelection(storage, key);
        expect(selection.business.businesses.length).toBeGreaterThan(0);
        // A business without a text id cannot be picked: it is left out (and the text kept aside).
        const stored = Array.isArray(document.businesses)
          ? document.businesses.filter(
              (entry) =>
                entry &&
                typeof entry === "object" &&
                !Array.isArray(entry) &&
                typeof (entry as { id?: unknown }).id === "string",
            )
          : [];
        if (stored.length > 0) expect(selection.business.businesses).toEqual(stored);
        const target = selection.business.businesses[0].id;
        storeSelection(storage, key, month, target, now);
        const written = storedDocument(storage);
        expect(written.periods.find((entry) => entry.id === written.activePeriodId)).toMatchObject(month);
        // The receipts stay as stored, or the stored text was kept aside before they were read anew.
        const text = JSON.stringify(generated);
        const keptAside = listKeptDocuments(storage).some((kept) => storage.getItem(kept.copyKey) === text);
        if (!keptAside) expect(written.receipts).toEqual(document.receipts);
      }),
      { numRuns: 120 },
    );
  });

  it("stores the combined view with the first business's month as active period", () => {
    const storage = new MemoryStorage();
    storage.setItem(key, JSON.stringify(twoBusinessDocument()));
    const state = storeSelection(storage, key, { year: 2026, month: 12 }, "all-businesses", now);
    expect(state.activeBusinessId).toBe("all-businesses");
    const stored = storedDocument(storage);
    expect(stored.activeBusinessId).toBe("all-businesses");
    expect(stored.activePeriodId).toBe("2026-12");
  });

  it("never writes the demo document: a pick with nothing stored starts from an empty document", () => {
    const storage = new MemoryStorage();
    storeSelection(storage, key, { year: 2026, month: 3 }, "business-default", now);
    const stored = storedDocument(storage);
    expect(stored.salesEntries).toEqual([]);
    expect(stored.menuSplits).toEqual([]);
    expect(stored.company.name).toBe("Mein Betrieb");
    expect(stored.activePeriodId).toBe("2026-03");
  });

  it("reads the document again after any write that changed its text, in a counting storage and a plain one", () => {
    for (const counting of [true, false]) {
      const memory = new MemoryStorage();
      // A plain Storage has no write count: the text decides.
      const storage = counting ? memory : ({ getItem: (name: string) => memory.getItem(name) } as Storage);
      const read = vi.fn((from: Storage, name: string) => from.getItem(name));
      const cached = readUnlessUnchanged(read);
      memory.setItem(key, "a");
      expect([cached(storage, key), cached(storage, key)]).toEqual(["a", "a"]);
      memory.setItem(key, "a");
      memory.setItem("other", "x");
      expect(cached(storage, key)).toBe("a");
      memory.setItem(key, "b");
      expect(cached(storage, key)).toBe("b");
      memory.removeItem(key);
      expect(cached(storage, key)).toBeNull();
      expect(read).toHaveBeenCalledTimes(3);
    }
  });

  it("month arrows cross year boundaries in both directions", () => {
    expect(shiftMonth(2026, 12, 1)).toEqual({ year: 2027, month: 1 });
    expect(shiftMonth(2000, 1, -1)).toEqual({ year: 1999, month: 12 });
    expect(shiftMonth(2026, 6, 1)).toEqual({ year: 2026, month: 7 });
  });
});

describe("storage location", () => {
  it("is needed for the demo document and for a new account's document, not once configured", () => {
    const storage = new MemoryStorage();
    expect(needsStorageLocation(storage, key)).toBe(true);
    storage.setItem(
      key,
      JSON.stringify({
        ...twoBusinessDocument(),
        localVault: { status: "configured", mode: "custom", displayPath: "  ", configuredAt: "", note: "" },
      }),
    );
    expect(needsStorageLocation(storage, key)).toBe(true);
    storage.setItem(
      key,
      JSON.stringify({
        ...twoBusinessDocument(),
        localVault: { status: "configured", mode: "custom", displayPath: "/daten", configuredAt: "", note: "" },
      }),
    );
    expect(needsStorageLocation(storage, key)).toBe(false);
  });

  it("with nothing stored saves a new empty document with the location, never the sample figures", async () => {
    const storage = new MemoryStorage();
    const record = await saveStorageLocation(storage, key, "recommended", "", async () => null, now);
    expect(record).toEqual({
      status: "configured",
      mode: "recommended",
      displayPath: "ZANTOR Standardordner auf diesem Rechner",
      configuredAt: "2026-05-14T09:30:00.000Z",
      note: "Desktop: lokaler App-Ordner. Browser: geschützter Browserspeicher.",
    });
    const stored = storedDocument(storage);
    expect(stored.localVault).toEqual(record);
    expect(stored.salesEntries).toEqual([]);
    expect(stored.company.name).not.toBe(demoWorkspaceData.company.name);
    expect(stored.periods.map((period) => period.id)).toEqual(["2026-05"]);
  });

  it("keeps a stored JSON null aside like unreadable text: no first-start dialog, writes start from a new document", async () => {
    const storage = new MemoryStorage();
    storage.setItem(key, "null");
    expect(needsStorageLocation(storage, key)).toBe(false);
    expect(storage.getItem(unreadableCopyKey(storage, key) as string)).toBe("null");
    storeSelection(storage, key, { year: 2026, month: 4 }, "business-default", now);
    expect(storedDocument(storage)).toMatchObject({
      activePeriodId: "2026-04",
      salesEntries: [],
      company: { name: "Mein Betrieb" },
    });
    storage.setItem(key, "null");
    await saveStorageLocation(storage, key, "recommended", "", async () => null, now);
    const stored = storedDocument(storage);
    expect(stored.periods.map((period) => period.id)).toEqual(["2026-05"]);
    expect(stored.localVault?.mode).toBe("recommended");
  });

  it("keeps a stored document and takes the prepared root path and message in the desktop", async () => {
    const storage = new MemoryStorage();
    const document = twoBusinessDocument();
    storage.setItem(key, JSON.stringify(document));
    const prepare = vi.fn(async () => ({ rootPath: "/home/anna/Buchhaltung", message: "Speicherort ist bereit." }));
    await saveStorageLocation(storage, key, "custom", "  /home/anna/Buchhaltung ", prepare, now);
    expect(prepare).toHaveBeenCalledWith("/home/anna/Buchhaltung");
    const stored = storedDocument(storage);
    expect(stored.businesses).toEqual(document.businesses);
    expect(stored.localVault).toMatchObject({
      mode: "custom",
      displayPath: "/home/anna/Buchhaltung",
      note: "Speicherort ist bereit.",
    });
  });

  it("refuses a blank custom path and a failed preparation without writing", async () => {
    const storage = new MemoryStorage();
    const prepare = vi.fn(async () => null);
    await expect(saveStorageLocation(storage, key, "custom", "   ", prepare, now)).rejects.toThrow(
      blankStoragePathMessage,
    );
    expect(prepare).not.toHaveBeenCalled();
    const failing = async () => {
      throw new Error("Speicherordner konnte nicht angelegt werden: Permission denied");
    };
    await expect(saveStorageLocation(storage, key, "recommended", "", failing, now)).rejects.toThrow(
      "Permission denied",
    );
    expect(storage.getItem(key)).toBeNull();
  });
});
