import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { formatAmountText } from "../accounting/money";
import {
  itemWithRate,
  priceInMode,
  priceTextProblem,
  shownPriceText,
  unitPriceFromText,
  unreadablePriceMessage,
} from "./item-prices";
import { invoiceTotals } from "./totals";

const item = (unitPrice: number, vatRate: number) => ({ id: "i", description: "x", quantity: 1, unitPrice, vatRate });

describe("item prices", () => {
  it.each([
    [450, 19, "450,00", "535,50"],
    [100, 19, "100,00", "119,00"],
    [100, 7, "100,00", "107,00"],
    [100, 0, "100,00", "100,00"],
    [100, 10, "100,00", "110,00"],
    [100, 13, "100,00", "113,00"],
    [100, 20, "100,00", "120,00"],
    [0.05, 10, "0,05", "0,06"],
    [12.34, 13, "12,34", "13,94"],
    [19.99, 7, "19,99", "21,39"],
    [99.99, 20, "99,99", "119,99"],
    [0.01, 19, "0,01", "0,01"],
    [1.005, 0, "1,01", "1,01"],
    [1234.5, 0, "1234,50", "1234,50"],
    [100, Number.NaN, "100,00", "100,00"],
    [Number.NaN, 19, "", ""],
  ])("net %d at %d %% shows %j net and %j gross", (unitPrice, rate, net, gross) => {
    expect(shownPriceText(item(unitPrice, rate), "net", undefined)).toBe(net);
    expect(shownPriceText(item(unitPrice, rate), "gross", undefined)).toBe(gross);
    expect(shownPriceText(item(unitPrice, rate), "gross", "53")).toBe("53");
  });

  it.each([
    ["119", "gross", 19, 100],
    ["119,00", "gross", 19, 100],
    ["110,00", "gross", 10, 100],
    ["113", "gross", 13, 100],
    ["120", "gross", 20, 100],
    ["107", "gross", 0, 107],
    ["1.234,50", "net", 19, 1234.5],
    ["1.234,5", "net", 7, 1234.5],
    ["1000000000000", "net", 19, 1e12],
    ["abc", "gross", 19, undefined],
    ["1e3", "net", 19, undefined],
    ["", "net", 19, undefined],
  ] as const)("takes %j in %s mode at %d %% as the net %d", (text, mode, rate, net) => {
    const value = unitPriceFromText(text, mode, rate);
    if (net === undefined) expect(value).toBeUndefined();
    else expect(value).toBeCloseTo(net, 10);
  });

  it("stores a typed gross divided by the rate, unrounded, and the totals give that gross", () => {
    const net = unitPriceFromText("100", "gross", 7) as number;
    expect(net).toBe(100 / 1.07);
    expect(invoiceTotals([item(net, 7)])).toEqual({ net: 93.46, vat: 6.54, gross: 100 });
  });

  it("shows a typed gross again as typed, at every rate", () => {
    const rates = fc.constantFrom(0, 7, 10, 13, 19, 20);
    fc.assert(
      fc.property(fc.integer({ min: 0, max: 10_000_000 }), rates, (cents, rate) => {
        const unitPrice = unitPriceFromText(formatAmountText(cents / 100), "gross", rate) as number;
        expect(priceInMode(item(unitPrice, rate), "gross")).toBe(cents / 100);
      }),
      { numRuns: 200 },
    );
  });

  it("keeps the shown gross when the rate changes in gross mode, the net in net mode", () => {
    const at19 = item(100, 19);
    expect(itemWithRate(at19, "gross", 7, "119,00")).toEqual({ ...at19, vatRate: 7, unitPrice: 119 / 1.07 });
    expect(itemWithRate(at19, "gross", 7, "x")).toEqual({ ...at19, vatRate: 7, unitPrice: 119 / 1.07 });
    expect(itemWithRate(at19, "gross", 20, undefined)).toEqual({ ...at19, vatRate: 20, unitPrice: 119 / 1.2 });
    expect(itemWithRate(at19, "net", 7, "100")).toEqual({ ...at19, vatRate: 7 });
    const at7 = itemWithRate(item(unitPriceFromText("119,00", "gross", 19) as number, 19), "gross", 7, undefined);
    expect(at7.unitPrice).toBeCloseTo(111.214953271, 9);
    expect(shownPriceText(at7, "gross", undefined)).toBe("119,00");
  });
});

describe("typed prices that do not read", () => {
  it.each<[string | undefined, string | null]>([
    [undefined, null],
    ["119,00", null],
    ["1.234,5", null],
    ["", "Bitte einen Preis eingeben."],
    ["12,3,4", "Kein gültiger Betrag, zum Beispiel 119,00."],
    ["1e3", "Kein gültiger Betrag, zum Beispiel 119,00."],
  ])("%o gives %o", (typed, problem) => {
    expect(priceTextProblem(typed)).toBe(problem);
  });

  it("names every item whose typed price does not read, by position", () => {
    const items = [{ id: "a" }, { id: "b" }, { id: "c" }];
    expect(unreadablePriceMessage(items, { a: "10,00", c: "zehn" })).toBe(
      "Bitte Beträge prüfen: Position 3: Der Einzelpreis „zehn“ ist kein gültiger Betrag.",
    );
    expect(unreadablePriceMessage(items, { a: "10,00" })).toBeNull();
  });
});
