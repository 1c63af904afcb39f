import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  allBusinessesId,
  businessIdOfPeriodId,
  createPeriod,
  lastDayOfMonth,
  listBusinesses,
  monthName,
  periodFromDate,
  periodId,
} from "../store/businesses";
import { createInitialWorkspaceData, normalizeCompanyProfile } from "../store/company";
import { readStoredAppData, writeStoredAppData } from "../store/data-store";
import { demoWorkspaceData } from "../store/demo-data";
import { MemoryStorage } from "../store/memory-storage";
import type { Receipt } from "../accounting/records";
import type { WorkspaceData } from "../store/types";
import { readFrameSelection, storeSelection } from "./frame-document";
import { shiftMonth } from "./month-picker";
import {
  addBusinessToDocument,
  deleteBusinessFromDocument,
  documentForChange,
  editFormFromBusiness,
  saveBusinessInDocument,
  sectionDocumentFrom,
} from "../onboarding/business-form-model";

// Long use of one account: businesses added, renamed and deleted on the account page, picks in
// the frame and records written into the active month, all through the functions the views call,
// checked against a plain model of which business owns what.

const key = "melkar-local-account-data-v1:local-lange-nutzung";

type Operation =
  | { kind: "add"; name: string }
  | { kind: "rename"; index: number; name: string }
  | { kind: "delete"; index: number }
  | { kind: "pickBusiness"; index: number }
  | { kind: "pickAll" }
  | { kind: "shiftMonth"; delta: number }
  | { kind: "jumpTo"; year: number; month: number }
  | { kind: "record" };

interface Model {
  /** Businesses in list order with their names. */
  businesses: { id: string; name: string }[];
  /** Record id → owning business id. */
  records: Map<string, string>;
  active: string;
  month: { year: number; month: number };
}

const names = [
  "Café Süd",
  "Cafe Sud",
  "Müller & Söhne",
  "&&&",
  "Foto 2026",
  "x-2026-03",
  "Default",
  "all businesses",
  "Ärzte-Praxis Dr. Öztürk",
  "Ein sehr langer Betriebsname, der über die achtundvierzig Zeichen hinausgeht",
];

const operation: fc.Arbitrary<Operation> = fc.oneof(
  { weight: 3, arbitrary: fc.constantFrom(...names).map((name) => ({ kind: "add" as const, name })) },
  {
    weight: 2,
    arbitrary: fc
      .record({ index: fc.nat(40), name: fc.constantFrom(...names, " Neu umbenannt ") })
      .map((entry) => ({ kind: "rename" as const, ...entry })),
  },
  { weight: 2, arbitrary: fc.nat(40).map((index) => ({ kind: "delete" as const, index })) },
  { weight: 3, arbitrary: fc.nat(40).map((index) => ({ kind: "pickBusiness" as const, index })) },
  { weight: 1, arbitrary: fc.constant({ kind: "pickAll" as const }) },
  {
    weight: 3,
    arbitrary: fc.constantFrom(-13, -12, -1, 1, 11, 12, 25).map((delta) => ({ kind: "shiftMonth" as const, delta })),
  },
  {
    weight: 1,
    arbitrary: fc
      .record({ year: fc.integer({ min: 2019, max: 2040 }), month: fc.integer({ min: 1, max: 12 }) })
      .map((entry) => ({ kind: "jumpTo" as const, ...entry })),
  },
  { weight: 3, arbitrary: fc.constant({ kind: "record" as const }) },
);

function stored(storage: MemoryStorage): WorkspaceData {
  return readStoredAppData(storage, key).data as WorkspaceData;
}

/** What the account page applies a change to: the stored document read afresh. */
function pageBase(storage: MemoryStorage): WorkspaceData {
  const read = readStoredAppData(storage, key);
  const base = documentForChange(read, sectionDocumentFrom(read, demoWorkspaceData), demoWorkspaceData);
  if ("error" in base) throw new Error(base.error);
  return base.data;
}

function shift(year: number, month: number, delta: number) {
  const index = year * 12 + month - 1 + delta;
  return { year: Math.floor(index / 12), month: (index % 12) + 1 };
}

function apply(storage: MemoryStorage, model: Model, op: Operation, serial: number): void {
  const list = model.businesses;
  switch (op.kind) {
    case "add": {
      const change = addBusinessToDocument(pageBase(storage), { ...normalizeCompanyProfile({}), name: op.name });
      if (change.error !== undefined) throw new Error(change.error);
      writeStoredAppData(storage, change.data, key);
      expect(list.some((business) => business.id === change.business.id)).toBe(false);
      list.push({ id: change.business.id, name: op.name.trim() });
      model.active = change.business.id;
      break;
    }
    case "rename": {
      const target = list[op.index % list.length];
      const business = listBusinesses(pageBase(storage)).find((entry) => entry.id === target.id);
      const change = saveBusinessInDocument(pageBase(storage), { ...editFormFromBusiness(business!), name: op.name });
      if (change.error !== undefined) throw new Error(change.error);
      writeStoredAppData(storage, change.data, key);
      target.name = op.name.trim();
      break;
    }
    case "delete": {
      const target = list[op.index % list.length];
      const change = deleteBusinessFromDocument(pageBase(storage), target.id);
      if (target === list[0]) {
        expect(change.error).toBeTruthy();
        break;
      }
      if (change.error !== undefined) throw new Error(change.error);
      writeStoredAppData(storage, change.data, key);
      list.splice(list.indexOf(target), 1);
      for (const [id, owner] of model.records) if (owner === target.id) model.records.delete(id);
      if (model.active === target.id || model.active === allBusinessesId) model.active = list[0].id;
      break;
    }
    case "pickBusiness": {
      model.active = list[op.index % list.length].id;
      storeSelection(storage, key, model.month, model.active);
      break;
    }
    case "pickAll":
      model.active = allBusinessesId;
      storeSelection(storage, key, model.month, model.active);
      break;
    case "shiftMonth":
    case "jumpTo": {
      model.month =
        op.kind === "jumpTo"
          ? { year: op.year, month: op.month }
          : shift(model.month.year, model.month.month, op.delta);
      storeSelection(storage, key, model.month, model.active);
      break;
    }
    case "record": {
      const data = stored(storage);
      if (model.active === allBusinessesId) break;
      const receipt = { id: `receipt-${serial}`, periodId: data.activePeriodId } as Receipt;
      writeStoredAppData(storage, { ...data, receipts: [receipt, ...data.receipts] }, key);
      model.records.set(receipt.id, model.active);
      break;
    }
  }
}

function check(storage: MemoryStorage, model: Model): void {
  const data = stored(storage);
  const businesses = listBusinesses(data);
  expect(businesses.map((business) => [business.id, business.name])).toEqual(
    model.businesses.map((business) => [business.id, business.name]),
  );
  const ids = new Set(businesses.map((business) => business.id));
  const periodIds = data.periods.map((period) => period.id);
  expect(new Set(periodIds).size).toBe(periodIds.length);
  for (const period of data.periods) {
    expect(ids.has(period.businessId!)).toBe(true);
    expect(period.id).toBe(periodId(period.year, period.month, period.businessId));
    expect(businessIdOfPeriodId(period.id)).toBe(period.businessId);
    expect(period.label).toBe(`${monthName(period.month)} ${period.year}`);
    expect(period.businessName).toBe(model.businesses.find((business) => business.id === period.businessId)?.name);
  }
  // Every record lies in a month of the business it was written for, and nothing else is there.
  const owners = new Map(data.periods.map((period) => [period.id, period.businessId]));
  expect(new Map(data.receipts.map((receipt) => [receipt.id, owners.get(receipt.periodId)]))).toEqual(model.records);
  expect(data.activeBusinessId).toBe(model.active);
  const active = data.periods.find((period) => period.id === data.activePeriodId);
  expect(active).toBeDefined();
  const owner = model.active === allBusinessesId ? model.businesses[0].id : model.active;
  expect(active!.businessId).toBe(owner);

  // A restart shows the same business and month.
  const selection = readFrameSelection(storage, key);
  expect(selection.business.activeBusinessId).toBe(model.active);
  expect(selection.month).toEqual({ year: active!.year, month: active!.month });
  model.month = selection.month;
}

describe("businesses and months over long use", () => {
  it("keep every record with its business, every month continuous and the selection across restarts", () => {
    const start = fc.record({
      year: fc.integer({ min: 2019, max: 2040 }),
      month: fc.integer({ min: 1, max: 12 }),
      day: fc.constantFrom(1, 28, 29, 31),
    });
    fc.assert(
      fc.property(start, fc.array(operation, { minLength: 1, maxLength: 60 }), (first, operations) => {
        const storage = new MemoryStorage();
        // A first start on a clock far from today, late on the month's last evening.
        const now = new Date(first.year, first.month - 1, first.day, 23, 30);
        const profile = normalizeCompanyProfile({ name: "Haupt GmbH" });
        writeStoredAppData(storage, createInitialWorkspaceData(profile, { now }), key);
        const month = { year: now.getFullYear(), month: now.getMonth() + 1 };
        expect(stored(storage).activePeriodId).toBe(periodId(month.year, month.month));
        const model: Model = {
          businesses: [{ id: "business-default", name: "Haupt GmbH" }],
          records: new Map(),
          active: "business-default",
          month,
        };
        operations.forEach((op, serial) => {
          apply(storage, model, op, serial);
          check(storage, model);
        });
      }),
      { numRuns: 150 },
    );
  });

  it("step month by month from 2019 to 2040 without a gap, through year ends and leap days", () => {
    const ids: string[] = [];
    let month = { year: 2019, month: 1 };
    while (month.year <= 2040) {
      const period = createPeriod(month.year, month.month, "Foto", "business-foto-studio");
      const last = lastDayOfMonth(month.year, month.month);
      const days = new Date(Date.UTC(month.year, month.month, 0)).getUTCDate();
      expect(last).toBe(`${month.year}-${String(month.month).padStart(2, "0")}-${days}`);
      expect(periodFromDate(last, "Foto", "business-foto-studio")).toEqual(period);
      expect(businessIdOfPeriodId(period.id)).toBe("business-foto-studio");
      const next = shiftMonth(month.year, month.month, 1);
      expect(shiftMonth(next.year, next.month, -1)).toEqual(month);
      ids.push(period.id);
      month = next;
    }
    expect(ids).toHaveLength(22 * 12);
    expect([...ids].sort()).toEqual(ids);
    expect(lastDayOfMonth(2024, 2)).toBe("2024-02-29");
    expect(lastDayOfMonth(2040, 2)).toBe("2040-02-29");
    expect(lastDayOfMonth(2039, 2)).toBe("2039-02-28");
  });
});
