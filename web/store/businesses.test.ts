import { describe, expect, it, vi } from "vitest";
import { businessSelectionChangedEvent } from "../accounting/window-events";
import {
  addBusiness,
  allBusinessesId,
  businessNotFoundMessage,
  createPeriod,
  lastDayOfMonth,
  listBusinesses,
  mainBusinessStaysMessage,
  monthName,
  normalizeWorkspaceData,
  notifyBusinessSelectionChanged,
  periodFromDate,
  periodIdsInScope,
  removeBusiness,
  selectPeriod,
} from "./businesses";
import type { CompanyProfile, WorkspaceData } from "./types";

const company: CompanyProfile = {
  name: "Café Süd",
  country: "DE",
  businessType: "Gastronomie",
  filingFrequency: "monatlich",
  city: "Köln",
};

function document(extra: Partial<WorkspaceData> = {}): WorkspaceData {
  return {
    activePeriodId: "2026-03",
    periods: [createPeriod(2026, 3, "Café Süd")],
    salesEntries: [],
    bankTransactions: [],
    receipts: [],
    menuSplits: [],
    importBatches: [],
    company,
    ...extra,
  };
}

describe("periods", () => {
  it("makes ids and German labels per business", () => {
    expect(createPeriod(2026, 3, "Café")).toMatchObject({ id: "2026-03", label: "März 2026", status: "open" });
    expect(createPeriod(2026, 3, "Foto", "business-foto-studio").id).toBe("business-foto-studio-2026-03");
    expect(periodFromDate("2026-12-31", "Café")?.id).toBe("2026-12");
    expect(periodFromDate("2026-13-01", "Café")).toBeNull();
    expect(periodFromDate("26-01-01", "Café")).toBeNull();
  });

  it.each(["2026-01-99", "2026-02-29", "0026-11-30", "0001-12-01", "1999-12-31", "3000-01-01", ""])(
    "makes no month from %o",
    (date) => {
      expect(periodFromDate(date, "Café")).toBeNull();
    },
  );

  it.each([
    [2023, 2, "2023-02-28"],
    [2024, 2, "2024-02-29"],
    [2026, 12, "2026-12-31"],
    [2026, 13, "2027-01-31"],
    [26, 11, "0026-11-30"],
    [4, 2, "0004-02-29"],
  ])("lastDayOfMonth(%i, %i) = %s", (year, month, expected) => {
    expect(lastDayOfMonth(year, month)).toBe(expected);
  });

  it("names months outside 1 to 12 by number", () => {
    expect([monthName(0), monthName(5), monthName(13)]).toEqual(["Monat 0", "Mai", "Monat 13"]);
  });
});

describe("normalising", () => {
  it("stores the company as the only business and completes the periods", () => {
    const data = document({
      businesses: [],
      periods: [{ id: "2026-01", label: "Januar 2026", year: 2026, month: 1, status: "open" }],
    });
    expect(listBusinesses(data)).toEqual([{ id: "business-default", ...company }]);
    const normalized = normalizeWorkspaceData(data);
    expect(normalized.businesses).toEqual([{ id: "business-default", ...company }]);
    expect(normalized.activeBusinessId).toBe("business-default");
    expect(normalized.periods[0]).toMatchObject({ businessId: "business-default", businessName: "Café Süd" });
    expect(normalized.auditLog).toEqual([]);
  });

  it("drops an empty open month no date can give, and keeps one that holds a record or is locked", () => {
    const phantom = (year: number, month: number, businessId?: string) =>
      createPeriod(year, month, "Café Süd", businessId);
    const sale = { id: "s1", periodId: "1-12" } as WorkspaceData["salesEntries"][number];
    const data = document({
      activePeriodId: "26-11",
      periods: [
        createPeriod(2026, 3, "Café Süd"),
        createPeriod(2026, 10, "Café Süd"),
        phantom(26, 11),
        phantom(1, 12),
        { ...phantom(2, 1), status: "locked" },
      ],
      salesEntries: [sale],
    });
    const normalized = normalizeWorkspaceData(data);
    expect(normalized.periods.map((period) => period.id)).toEqual(["2026-03", "2026-10", "1-12", "2-01"]);
    expect(normalized.activePeriodId).toBe("2026-10");
    expect(normalized.salesEntries).toEqual([sale]);
    expect(normalizeWorkspaceData(document()).periods.map((period) => period.id)).toEqual(["2026-03"]);
  });
});

describe("adding and removing businesses", () => {
  it("derives ids from the name with numbered repeats", () => {
    let data = document();
    const ids: string[] = [];
    for (let round = 0; round < 3; round += 1) {
      const added = addBusiness(data, "Müller & Söhne");
      ids.push(added.business.id);
      data = added.data;
    }
    expect(ids).toEqual(["business-muller-sohne", "business-muller-sohne-2", "business-muller-sohne-3"]);
    expect(addBusiness(document(), "&&&").business.id).toBe("business-betrieb-2");
    expect(addBusiness(document(), "x".repeat(60)).business.id).toBe(`business-${"x".repeat(48)}`);
    const byName = addBusiness(document(), " Neu ");
    expect(byName.business).toMatchObject({ name: " Neu ", city: "Köln" });
    expect(byName.data.periods).toHaveLength(1);
  });

  it("refuses the main business, a single business and unknown ids", () => {
    const one = document();
    expect(removeBusiness(one, "business-default").error).toBe(mainBusinessStaysMessage);
    const two = addBusiness(one, "Zweiter").data;
    expect(removeBusiness(two, "business-default").error).toBe(mainBusinessStaysMessage);
    expect(removeBusiness(two, "business-fremd").error).toBe(businessNotFoundMessage);
  });

  it("removes the business with its months and records, and leaves the combined view", () => {
    let data = addBusiness(document(), "Zweiter").data;
    data = selectPeriod(data, 2026, 3, "business-zweiter").data;
    data = {
      ...data,
      activeBusinessId: allBusinessesId,
      salesEntries: [
        { id: "s1", periodId: "business-zweiter-2026-03" },
        { id: "s2", periodId: "2026-03" },
      ] as never,
      receipts: [{ id: "r1", periodId: "business-zweiter-2026-03" }] as never,
      auditLog: [
        {
          id: "a1",
          businessId: "business-zweiter",
          periodId: "p",
          entityType: "receipt",
          entityId: "r1",
          entityLabel: "R",
          action: "created",
          timestamp: "2026-03-01T00:00:00Z",
          changes: [],
        },
      ] as never,
    };
    const result = removeBusiness(data, "business-zweiter");
    expect(result.business?.id).toBe("business-zweiter");
    expect(result.data.activeBusinessId).toBe("business-default");
    expect(result.data.activePeriodId).toBe("2026-03");
    expect(result.data.periods.map((period) => period.id)).toEqual(["2026-03"]);
    expect(result.data.salesEntries.map((entry) => entry.id)).toEqual(["s2"]);
    expect(result.data.receipts).toEqual([]);
    expect(result.data.auditLog).toEqual([]);
  });

  it("selects a month of the business that becomes active, never another business's", () => {
    // An older document whose main business has no month: further businesses got the first ones.
    let data = addBusiness(addBusiness(document({ periods: [], activePeriodId: "" }), "B").data, "C").data;
    data = selectPeriod(data, 2026, 3, "business-b").data;
    data = selectPeriod(data, 2026, 4, "business-c").data;
    const result = removeBusiness(data, "business-c");
    expect(result.data.activeBusinessId).toBe("business-default");
    expect(result.data.activePeriodId).toBe("2026-03");
    expect(result.data.periods.map((period) => period.id)).toEqual(["business-b-2026-03", "2026-03"]);
    // A month of its own is taken as it is.
    const own = selectPeriod(selectPeriod(data, 2025, 12, "business-default").data, 2026, 4, "business-c").data;
    expect(removeBusiness(own, "business-c").data.activePeriodId).toBe("2025-12");
  });

  it("makes January 2026 when no month remains", () => {
    let data = addBusiness(document({ periods: [] }), "Zweiter").data;
    data = selectPeriod(data, 2026, 5, "business-zweiter").data;
    const result = removeBusiness(data, "business-zweiter");
    expect(result.data.periods.map((period) => period.id)).toEqual(["2026-01"]);
    expect(result.data.activePeriodId).toBe("2026-01");
  });
});

describe("selecting months", () => {
  it("keeps a stored month and appends a new one", () => {
    const locked = document({
      periods: [{ ...createPeriod(2026, 3, "Café Süd"), status: "submitted", lockedAt: "t" }],
    });
    const kept = selectPeriod(locked, 2026, 3);
    expect(kept.period).toMatchObject({ status: "submitted", lockedAt: "t" });
    expect(kept.data.periods).toHaveLength(1);
    const added = selectPeriod(locked, 2026, 4);
    expect(added.data.periods.map((period) => period.id)).toEqual(["2026-03", "2026-04"]);
    expect(added.data.activePeriodId).toBe("2026-04");
  });

  it("never keeps a business id that no business has as the active one", () => {
    const data = addBusiness(document(), "Zweiter").data;
    expect(normalizeWorkspaceData({ ...data, activeBusinessId: "business-weg" }).activeBusinessId).toBe(
      "business-default",
    );
    expect(normalizeWorkspaceData({ ...data, activeBusinessId: allBusinessesId }).activeBusinessId).toBe(
      allBusinessesId,
    );
    // A pick of a business deleted meanwhile selects the first business's month and the first business.
    const picked = selectPeriod(data, 2026, 5, "business-weg");
    expect(picked.period.id).toBe("2026-05");
    expect(picked.data.activeBusinessId).toBe("business-default");
  });

  it("in the combined view selects the first business's month and widens the scope", () => {
    let data = addBusiness(document(), "Zweiter").data;
    data = selectPeriod(data, 2026, 3, "business-zweiter").data;
    const combined = selectPeriod(data, 2026, 3, allBusinessesId);
    expect(combined.data.activeBusinessId).toBe(allBusinessesId);
    expect(combined.period.id).toBe("2026-03");
    expect(periodIdsInScope(combined.data, combined.period)).toEqual(["2026-03", "business-zweiter-2026-03"]);
    expect(periodIdsInScope(data, combined.period)).toEqual(["2026-03"]);
  });
});

describe("the business event", () => {
  it("dispatches synchronously without detail", () => {
    const target = new EventTarget();
    vi.stubGlobal("window", target);
    const seen: unknown[] = [];
    target.addEventListener(businessSelectionChangedEvent, (event) => seen.push((event as CustomEvent).detail));
    notifyBusinessSelectionChanged();
    vi.unstubAllGlobals();
    expect(seen).toEqual([null]);
  });
});
