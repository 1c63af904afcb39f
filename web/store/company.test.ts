import { describe, expect, it } from "vitest";
import { addBusiness } from "./businesses";
import {
  createEmptyCompanyProfile,
  createInitialWorkspaceData,
  normalizeCompanyProfile,
  updateCompanyProfile,
} from "./company";

describe("company profiles", () => {
  it("cleans a form: fallback name, owner from the contact, blank fields left out", () => {
    expect(
      normalizeCompanyProfile({
        ...createEmptyCompanyProfile(),
        name: "   ",
        contactFirstName: " Anna ",
        contactLastName: "Berg",
        contactEmail: "   ",
        city: " Köln ",
        taxAdvisorName: "Kanzlei",
      }),
    ).toEqual({
      name: "Mein Betrieb",
      ownerName: "Anna Berg",
      contactFirstName: "Anna",
      contactLastName: "Berg",
      country: "DE",
      businessType: "Sonstiges",
      city: "Köln",
      filingFrequency: "monatlich",
    });
    const blanksOwner = normalizeCompanyProfile({ name: "X", ownerName: "   ", contactFirstName: "Anna" }, "F");
    expect(blanksOwner.ownerName).toBeUndefined();
    expect(blanksOwner.country).toBe("DE");
  });

  it("makes the first document in the local month", () => {
    // 00:30 on 1 January in Berlin is still 31 December in UTC.
    const data = createInitialWorkspaceData(normalizeCompanyProfile({ name: "Café Süd" }), {
      now: new Date(2027, 0, 1, 0, 30),
    });
    expect(data.activePeriodId).toBe("2027-01");
    expect(data.periods).toEqual([
      expect.objectContaining({
        id: "2027-01",
        businessId: "business-default",
        businessName: "Café Süd",
        status: "open",
      }),
    ]);
    expect(data.businesses).toEqual([expect.objectContaining({ id: "business-default", name: "Café Süd" })]);
    expect(data.localVault).toBeUndefined();
    for (const list of [
      "salesEntries",
      "bankTransactions",
      "receipts",
      "menuSplits",
      "importBatches",
      "auditLog",
    ] as const) {
      expect(data[list]).toEqual([]);
    }
  });

  it("renames the first business and its months only", () => {
    let data = createInitialWorkspaceData(normalizeCompanyProfile({ name: "Alt" }), { now: new Date(2026, 2, 5) });
    data = addBusiness(data, "Zweiter").data;
    data = {
      ...data,
      periods: [
        ...data.periods,
        {
          id: "business-zweiter-2026-03",
          businessId: "business-zweiter",
          businessName: "Zweiter",
          label: "März 2026",
          year: 2026,
          month: 3,
          status: "open",
        },
      ],
    };
    const updated = updateCompanyProfile(data, normalizeCompanyProfile({ name: "Neu", city: "Bonn" }));
    expect(updated.company.name).toBe("Neu");
    expect(updated.businesses?.map((entry) => [entry.id, entry.name])).toEqual([
      ["business-default", "Neu"],
      ["business-zweiter", "Zweiter"],
    ]);
    expect(updated.periods.map((period) => [period.id, period.businessName])).toEqual([
      ["2026-03", "Neu"],
      ["business-zweiter-2026-03", "Zweiter"],
    ]);
  });
});
