import { describe, expect, it } from "vitest";
import { MemoryStorage } from "../store/memory-storage";
import {
  contextualDialogMetrics,
  dialogPlacement,
  findTourTarget,
  highlightFrame,
  setupDialogMetrics,
  type TourBox,
} from "./tour-layout";
import {
  contextualTourShouldInvite,
  contextualTourStorageKey,
  setupTourShouldInvite,
  setupTourStorageKey,
  writeTourState,
  type TourStorage,
} from "./tour-state";
import { austrianTaxProfile, germanTaxProfile } from "../accounting/country-profiles";
import { contextualTourAreas, setupTourSteps } from "./tour-steps";

const failingStorage: TourStorage = {
  getItem: () => {
    throw new Error("blocked");
  },
  setItem: () => {
    throw new Error("quota");
  },
};

function box(top: number, left: number, width: number, height: number): TourBox {
  return { top, left, width, height, bottom: top + height, right: left + width };
}

describe("stored tour outcomes", () => {
  it("names the keys per account and area", () => {
    expect(setupTourStorageKey("local-anna-1")).toBe("zantor-setup-tour-v1:local-anna-1");
    expect(contextualTourStorageKey("local-anna-1", "receipts")).toBe(
      "zantor-contextual-tour-v1:local-anna-1:receipts",
    );
  });

  it("writes {status, updatedAt} in this order", () => {
    const storage = new MemoryStorage();
    expect(writeTourState(storage, "k", "completed", new Date("2026-02-03T04:05:06.000Z"))).toBe(true);
    expect(storage.getItem("k")).toBe('{"status":"completed","updatedAt":"2026-02-03T04:05:06.000Z"}');
    expect(writeTourState(failingStorage, "k", "dismissed")).toBe(false);
  });

  it("the setup tour invites until anything is stored, and also when storage cannot be read", () => {
    const storage = new MemoryStorage();
    expect(setupTourShouldInvite(storage, "a")).toBe(true);
    storage.setItem(setupTourStorageKey("a"), "not json");
    expect(setupTourShouldInvite(storage, "a")).toBe(false);
    expect(setupTourShouldInvite(storage, "b")).toBe(true);
    expect(setupTourShouldInvite(failingStorage, "a")).toBe(true);
  });

  it("a contextual tour invites only after the setup tour was answered, once per area", () => {
    const storage = new MemoryStorage();
    expect(contextualTourShouldInvite(storage, "a", "sales")).toBe(false);
    writeTourState(storage, setupTourStorageKey("a"), "dismissed");
    expect(contextualTourShouldInvite(storage, "a", "sales")).toBe(true);
    writeTourState(storage, contextualTourStorageKey("a", "sales"), "completed");
    expect(contextualTourShouldInvite(storage, "a", "sales")).toBe(false);
    expect(contextualTourShouldInvite(storage, "a", "statements")).toBe(true);
    expect(contextualTourShouldInvite(failingStorage, "a", "statements")).toBe(false);
  });

  it("has nine setup steps and 5, 6 and 6 area steps", () => {
    expect(setupTourSteps(germanTaxProfile).map((step) => step.target)).toEqual([
      "business",
      "period",
      "nav-office",
      "nav-invoices",
      "nav-statements",
      "nav-receipts",
      "nav-ustva",
      "nav-closing",
      "nav-export",
    ]);
    expect(
      [contextualTourAreas.sales, contextualTourAreas.receipts, contextualTourAreas.statements].map(
        (area) => area.steps.length,
      ),
    ).toEqual([5, 6, 6]);
  });

  it("names each country's return and portal, and Kennzahlen only for the German form", () => {
    const returnStep = (profile: typeof germanTaxProfile) =>
      setupTourSteps(profile).find((step) => step.target === "nav-ustva")!;
    expect(returnStep(germanTaxProfile).title).toBe("UStVA vorbereiten");
    expect(returnStep(germanTaxProfile).description).toMatch(/Kennzahlen.*Mein ELSTER/);
    const austrian = setupTourSteps(austrianTaxProfile)
      .map((step) => `${step.title} ${step.description}`)
      .join(" ");
    expect(returnStep(austrianTaxProfile).title).toBe("UVA vorbereiten");
    expect(austrian).toContain("FinanzOnline");
    expect(austrian).not.toMatch(/Kennzahl|ELSTER|UStVA/);
  });
});

describe("tour geometry", () => {
  it("grows the highlight by 6 and keeps it 6 from the top and left edges", () => {
    expect(highlightFrame(box(100, 200, 50, 20))).toEqual({ top: 94, left: 194, width: 62, height: 32 });
    expect(highlightFrame(box(2, 0, 50, 20))).toEqual({ top: 6, left: 6, width: 62, height: 32 });
  });

  it.each([
    // [name, box, viewport, metrics, expected]
    [
      "setup dialog below the target",
      box(100, 200, 80, 40),
      { width: 1280, height: 900 },
      setupDialogMetrics,
      { top: 154, left: 200, width: 360 },
    ],
    [
      "setup dialog on a 320 window",
      box(100, 100, 80, 40),
      { width: 320, height: 900 },
      setupDialogMetrics,
      { top: 154, left: 16, width: 288 },
    ],
    [
      "setup dialog above a target 200 above the lower edge",
      box(620, 40, 80, 80),
      { width: 1280, height: 900 },
      setupDialogMetrics,
      { top: 361, left: 40, width: 360 },
    ],
    [
      "setup dialog above, kept 16 from the top",
      box(50, 40, 80, 700),
      { width: 1280, height: 900 },
      setupDialogMetrics,
      { top: 16, left: 40, width: 360 },
    ],
    [
      "setup dialog kept inside the right edge",
      box(100, 1200, 60, 40),
      { width: 1280, height: 900 },
      setupDialogMetrics,
      { top: 154, left: 904, width: 360 },
    ],
    [
      "contextual dialog on a 340 window",
      box(100, 100, 80, 40),
      { width: 340, height: 900 },
      contextualDialogMetrics,
      { top: 154, left: 16, width: 308 },
    ],
    [
      "contextual dialog above a target 260 above the lower edge",
      box(560, 40, 80, 80),
      { width: 1280, height: 900 },
      contextualDialogMetrics,
      { top: 291, left: 40, width: 370 },
    ],
  ])("%s", (_name, target, viewport, metrics, expected) => {
    expect(dialogPlacement(target, viewport, metrics)).toEqual(expected);
  });
});

describe("finding a target", () => {
  type Fake = { value: string; rect: TourBox; visibility?: string; display?: string; name: string };
  const scopeOf = (fakes: Fake[]) => {
    const elements = fakes.map((fake) => ({
      name: fake.name,
      getAttribute: () => fake.value,
      getBoundingClientRect: () => fake.rect,
      style: { visibility: fake.visibility ?? "visible", display: fake.display ?? "block" },
    }));
    return {
      scope: { querySelectorAll: () => elements as unknown as Element[] },
      style: (element: Element) => (element as unknown as { style: { visibility: string; display: string } }).style,
    };
  };

  it("takes the first shown element with that value and skips hidden, undisplayed and empty ones", () => {
    const { scope, style } = scopeOf([
      { name: "other", value: "nav-export", rect: box(0, 0, 10, 10) },
      { name: "collapsed", value: "nav-ustva", rect: box(0, 0, 0, 10) },
      { name: "hidden", value: "nav-ustva", rect: box(0, 0, 10, 10), visibility: "hidden" },
      { name: "undisplayed", value: "nav-ustva", rect: box(0, 0, 10, 10), display: "none" },
      { name: "shown", value: "nav-ustva", rect: box(0, 0, 10, 10) },
      { name: "later", value: "nav-ustva", rect: box(0, 0, 10, 10) },
    ]);
    const found = findTourTarget("data-setup-tour", "nav-ustva", scope, style) as unknown as { name: string };
    expect(found.name).toBe("shown");
    expect(findTourTarget("data-setup-tour", "period", scope, style)).toBeNull();
  });
});
