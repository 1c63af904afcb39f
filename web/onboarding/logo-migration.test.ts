import { describe, expect, it } from "vitest";
import { MemoryStorage } from "../store/memory-storage";
import type { WorkspaceData } from "../store/types";
import { migrateStoredLogos, storedDataDocumentKeys } from "./logo-migration";
import { storedWholeText } from "../store/stored-parts";

const big = (tag: string) => "data:image/png;base64," + tag.repeat(300001);

function document(logos: string[]): WorkspaceData {
  return {
    activePeriodId: "2026-01",
    periods: [],
    salesEntries: [],
    bankTransactions: [],
    receipts: [],
    menuSplits: [],
    importBatches: [],
    company: {
      name: "A",
      country: "DE",
      businessType: "Sonstiges",
      filingFrequency: "monatlich",
      logoDataUrl: logos[0],
    },
    businesses: logos.map((logo, index) => ({
      id: `business-${index}`,
      name: "A",
      country: "DE",
      businessType: "Sonstiges",
      filingFrequency: "monatlich",
      logoDataUrl: logo,
    })),
  };
}

describe("logo migration over stored documents", () => {
  it("collects data documents only, never invoicing stores", () => {
    const storage = new MemoryStorage();
    for (const key of [
      "melkar-data-v1",
      "melkar-data-v1:x",
      "melkar-data-v10",
      "melkar-local-account-data-v1:local-a-1",
      "melkar-local-account-data-v1:local-a-1:quorvel:business-default",
      "melkar-local-accounts-v1",
    ]) {
      storage.setItem(key, "{}");
    }
    expect(storedDataDocumentKeys(storage)).toEqual([
      "melkar-data-v1",
      "melkar-data-v1:x",
      "melkar-local-account-data-v1:local-a-1",
    ]);
  });

  it("leaves a document untouched when no logo moved (no store, browser)", async () => {
    const storage = new MemoryStorage();
    const text = JSON.stringify(document([big("A")]));
    storage.setItem("melkar-data-v1", text);
    storage.setItem("melkar-local-account-data-v1:u", "{kaputt");
    await migrateStoredLogos(storage, async () => null);
    expect(storage.getItem("melkar-data-v1")).toBe(text);
    expect(storage.getItem("melkar-local-account-data-v1:u")).toBeNull();
  });

  it("replaces only the logos that moved and keeps those whose move failed", async () => {
    const storage = new MemoryStorage();
    const failing = big("B");
    storage.setItem("melkar-local-account-data-v1:u", JSON.stringify(document([big("A"), failing])));
    await migrateStoredLogos(storage, async (data) => ({
      ...data,
      company: { ...data.company, logoDataUrl: "asset://localhost/logo-a" },
      businesses: [{ ...data.businesses![0], logoDataUrl: "asset://localhost/logo-a" }, data.businesses![1]],
    }));
    const stored = JSON.parse(storedWholeText(storage, "melkar-local-account-data-v1:u") as string) as WorkspaceData;
    expect(stored.company.logoDataUrl).toBe("asset://localhost/logo-a");
    expect(stored.businesses?.map((entry) => entry.logoDataUrl)).toEqual(["asset://localhost/logo-a", failing]);
  });

  it("keeps what another view stored while a logo was being moved", async () => {
    const storage = new MemoryStorage();
    const key = "melkar-local-account-data-v1:u";
    storage.setItem(key, JSON.stringify(document([big("A")])));
    await migrateStoredLogos(storage, async (data) => {
      // Signed in meanwhile: the workspace stores a receipt and the frame a new month.
      const now = JSON.parse(storedWholeText(storage, key) as string) as WorkspaceData;
      storage.setItem(
        key,
        JSON.stringify({ ...now, activePeriodId: "2026-02", receipts: [{ id: "r-neu", periodId: "2026-02" }] }),
      );
      return { ...data, company: { ...data.company, logoDataUrl: "asset://localhost/logo-a" } };
    });
    const stored = JSON.parse(storedWholeText(storage, key) as string) as WorkspaceData;
    expect(stored.company.logoDataUrl).toBe("asset://localhost/logo-a");
    expect(stored.activePeriodId).toBe("2026-02");
    expect(stored.receipts.map((receipt) => receipt.id)).toEqual(["r-neu"]);
  });
});
