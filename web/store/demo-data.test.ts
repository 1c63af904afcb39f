import { describe, expect, it } from "vitest";
import { computeVatSummary, ustvaFieldValues } from "../accounting/vat-summary";
import { listBusinesses, normalizeWorkspaceData } from "./businesses";
import { demoBankTransactions, demoReceipts, demoWorkspaceData } from "./demo-data";

describe("demo document", () => {
  it("gives the demo month's figures from its sales alone", () => {
    const summary = computeVatSummary("2026-01", demoWorkspaceData.salesEntries, demoWorkspaceData.receipts);
    expect(summary).toMatchObject({ totalOutputVat: 1364.6, inputVat: 0, payable: 1364.6, refund: 0 });
    expect(ustvaFieldValues(summary)).toMatchObject({ kz86: 10510, kz81: 3310, kz66: 0 });
  });

  it("holds exactly the sample fields and derived amounts", () => {
    expect(Object.keys(demoWorkspaceData).sort()).toEqual(
      [
        "activePeriodId",
        "auditLog",
        "bankTransactions",
        "company",
        "importBatches",
        "importTestReports",
        "menuSplits",
        "periods",
        "receipts",
        "salesEntries",
      ].sort(),
    );
    const [food, drinks] = demoWorkspaceData.salesEntries;
    expect(food).toMatchObject({ id: "sale-001", net7: 10510, vat7: 735.7, gross19: 0, totalGross: 11245.7 });
    expect(drinks).toMatchObject({ id: "sale-002", net19: 3310, vat19: 628.9, gross7: 0, totalGross: 3938.9 });
    expect(food.vatBreakdown).toHaveLength(1);
    expect(
      demoWorkspaceData.menuSplits.map((split) => [
        split.foodGross,
        split.foodNet,
        split.foodVat,
        split.drinkGross,
        split.drinkNet,
        split.drinkVat,
      ]),
    ).toEqual([
      [9.03, 8.44, 0.59, 3.87, 3.25, 0.62],
      [11.81, 11.04, 0.77, 4.59, 3.86, 0.73],
      [10.06, 9.4, 0.66, 4.74, 3.98, 0.76],
    ]);
  });

  it("cannot be changed in place, and normalising derives one business from its company", () => {
    expect(() => {
      (demoWorkspaceData.periods as unknown[]).push({});
    }).toThrow();
    const normalized = normalizeWorkspaceData(demoWorkspaceData);
    expect(listBusinesses(normalized).map((business) => [business.id, business.name])).toEqual([
      ["business-default", "Imbiss Lindenkamp"],
    ]);
    expect(demoWorkspaceData).not.toHaveProperty("businesses");
  });

  it("lists the sample ids that loading removes", () => {
    expect(demoBankTransactions.map((entry) => entry.id)).toEqual(
      Array.from({ length: 14 }, (_, i) => `bank-${String(i + 1).padStart(3, "0")}`),
    );
    expect(demoReceipts.map((entry) => entry.id)).toEqual(
      Array.from({ length: 13 }, (_, i) => `receipt-${String(i + 1).padStart(3, "0")}`),
    );
    expect(demoReceipts.find((entry) => entry.id === "receipt-005")).not.toHaveProperty("bankTransactionId");
  });
});
