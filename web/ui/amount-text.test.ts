import { describe, expect, it } from "vitest";
import { amountTextProblem, formatAmountText, parseAmountText } from "./amount-text";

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
    ["999.999.999.999,99", 999999999999.99],
    ["1.037.452.008.507106,80", 0],
    ["1037452008507106800000", 0],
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

  it.each([
    ["", null],
    ["1.234,56", null],
    ["000000000000012,00", null],
    ["999999999999", null],
    ["1000000000000", "Betrag zu groß: höchstens 12 Stellen vor dem Komma."],
    ["-1.037.452.008.507106,80", "Betrag zu groß: höchstens 12 Stellen vor dem Komma."],
    ["12 Euro", "Kein gültiger Betrag. Bitte z. B. 1.234,56 eingeben."],
  ])("hints for %j: %j", (text, hint) => {
    expect(amountTextProblem(text)).toBe(hint);
  });

  it("reads back what it writes", () => {
    for (const value of [0.1, 12.34, 1234.5, 99999.99]) expect(parseAmountText(formatAmountText(value))).toBe(value);
  });
});
