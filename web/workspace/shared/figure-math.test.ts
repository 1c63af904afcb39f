import { describe, expect, it } from "vitest";
import { countUpValue, donutRing, valueSizeClass } from "../../ui/figure-math";
import { formatDateTime } from "./labels";
import { outputVatSegments } from "./scope";

describe("figure cards", () => {
  it("counts up along the ease-out curve and stops at the target", () => {
    expect(countUpValue(1000, 0)).toBe(0);
    expect(countUpValue(1000, 800)).toBe(875);
    expect(countUpValue(1000, 1600)).toBe(1000);
    expect(countUpValue(1000, 5000)).toBe(1000);
  });

  it("draws one colour without badges for 19 % alone", () => {
    const ring = donutRing(outputVatSegments([{ vatRate: 19, net: 100, vat: 19, gross: 119 }]));
    expect(ring.badges).toEqual([]);
    expect(ring.background).toBe("conic-gradient(from 0deg, #061426 0.00deg 360.00deg)");
  });

  it("gives 19 % and 7 % two badges whose shares add up to about 100", () => {
    const ring = donutRing(
      outputVatSegments([
        { vatRate: 19, net: 1000, vat: 190, gross: 1190 },
        { vatRate: 7, net: 100, vat: 7, gross: 107 },
      ]),
    );
    expect(ring.total).toBe(197);
    expect(ring.badges.map((badge) => [badge.label, badge.share, badge.position])).toEqual([
      ["19 % USt", "96%", "top-right"],
      ["7 % USt", "4%", "bottom-left"],
    ]);
  });

  it("greys the ring without positive segments", () => {
    expect(donutRing([])).toEqual({ total: 0, background: "conic-gradient(#e2e8f0 0deg 360deg)", badges: [] });
  });

  it.each([
    ["12", false, "text-5xl"],
    ["0,00 €", false, "text-3xl"],
    ["190,00 €", false, "text-2xl"],
    ["1.190,00 €", false, "text-xl"],
    ["12.345.678,00 €", false, "text-lg"],
  ])("sizes %j as %s", (value, large, size) => {
    expect(valueSizeClass(value, large)).toBe(size);
  });

  it("shows time stamps as local German date and time, other texts as stored", () => {
    expect(formatDateTime("2026-04-02T09:30:00.000Z")).toBe("02.04.2026, 11:30");
    expect(formatDateTime("gestern")).toBe("gestern");
  });
});
