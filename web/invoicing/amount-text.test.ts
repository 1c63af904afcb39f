import { describe, expect, it } from "vitest";
import { formatAmountText, parseAmountText } from "./amount-text";

describe("parseAmountText", () => {
  it.each([
    ["1.234,50", 1234.5],
    ["1234.50", 1234.5],
    ["1 234,50", 1234.5],
    [" 1\u00a0234,50 ", 1234.5],
    ["1,2", 1.2],
    ["-12,5", -12.5],
    ["0", 0],
  ])("reads %j as %d", (text, expected) => {
    expect(parseAmountText(text)).toBe(expected);
  });

  it.each(["", "   ", "abc", "12abc", "1,2,3", "€ 12", null, undefined])("gives nothing for %j", (text) => {
    expect(parseAmountText(text)).toBeUndefined();
  });
});

describe("formatAmountText", () => {
  it.each([
    [0.1, "0,10"],
    [1234.5, "1234,50"],
    [2.675, "2,68"],
    [-2.125, "-2,12"],
    [119, "119,00"],
  ])("writes %d as %j", (value, expected) => {
    expect(formatAmountText(value)).toBe(expected);
  });

  it("gives an empty text for a value that is not a finite number", () => {
    expect(formatAmountText(Number.NaN)).toBe("");
    expect(formatAmountText(Number.POSITIVE_INFINITY)).toBe("");
    expect(formatAmountText(undefined)).toBe("");
  });
});
