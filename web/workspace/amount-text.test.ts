import { describe, expect, it } from "vitest";
import { formatAmountText, parseAmountText } from "./amount-text";

describe("amount texts", () => {
  it.each([
    ["1.234,50", 1234.5],
    ["1234.50", 1234.5],
    ["1,2", 1.2],
    ["", 0],
    ["abc", 0],
    ["  1.190,00 ", 1190],
    ["1190.5", 1190.5],
    ["-12,30", -12.3],
    ["1.2.3", 0],
    ["12abc", 0],
  ])("reads %j as %d", (text, value) => {
    expect(parseAmountText(text)).toBe(value);
  });

  it.each([
    [1234.5, "1.234,50"],
    [0, "0,00"],
    [1190, "1.190,00"],
    [1234567.891, "1.234.567,89"],
    [-5.5, "-5,50"],
    [0.005, "0,01"],
  ])("writes %d as %s", (value, text) => {
    expect(formatAmountText(value)).toBe(text);
  });

  it("reads back what it writes", () => {
    for (const value of [0.1, 12.34, 1234.5, 99999.99]) expect(parseAmountText(formatAmountText(value))).toBe(value);
  });
});
