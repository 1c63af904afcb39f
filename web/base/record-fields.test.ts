import { describe, expect, it } from "vitest";
import { fieldsFit, readFields, readStoredNumber, type FieldTable } from "./record-fields";

describe("readStoredNumber", () => {
  it.each([
    [12.5, 12.5],
    ["12.5", 12.5],
    [" -3 ", -3],
    ["0.0725", 0.0725],
    // German forms and a point that may be a thousands separator are no amounts.
    ["12,50", undefined],
    ["1.000", undefined],
    ["1.000,00", undefined],
    ["12 €", undefined],
    ["", undefined],
    ["1e3", undefined],
    [Number.NaN, undefined],
    [true, undefined],
  ])("%j → %j", (value, expected) => {
    expect(readStoredNumber(value)).toBe(expected);
  });
});

describe("readFields", () => {
  const table: FieldTable = {
    supplier: { kind: "text", empty: "" },
    invoiceNumber: { kind: "text" },
    grossAmount: { kind: "number", empty: 0 },
    lines: { kind: "records", fields: { net: { kind: "number", empty: 0 } } },
  };

  it("answers a fitting record itself and reads the rest as missing or empty", () => {
    const fitting = { id: "r", supplier: "Metro", grossAmount: 5, lines: [{ net: 4 }], extra: { kept: true } };
    expect(readFields(fitting, table)).toBe(fitting);
    expect(fieldsFit(fitting, table)).toBe(true);

    const stored = {
      id: "r",
      supplier: { a: 1 },
      invoiceNumber: 17,
      grossAmount: "12,50",
      lines: [{ net: null }, 3],
      extra: [1],
    };
    expect(fieldsFit(stored, table)).toBe(false);
    expect(readFields(stored, table)).toEqual({
      id: "r",
      supplier: "",
      grossAmount: 0,
      lines: [{ net: 0 }],
      extra: [1],
    });
    // The stored record is never changed in place.
    expect(stored.supplier).toEqual({ a: 1 });
  });

  it("reads a point decimal text as its number without counting it unreadable", () => {
    const stored = { grossAmount: "59.50" };
    expect(fieldsFit(stored, table)).toBe(true);
    expect(readFields(stored, table)).toEqual({ grossAmount: 59.5 });
  });

  it("leaves a null where the field may be missing, and counts it where it may not", () => {
    expect(fieldsFit({ invoiceNumber: null }, table)).toBe(true);
    expect(fieldsFit({ grossAmount: null }, table)).toBe(false);
    expect(readFields({ grossAmount: null }, table)).toEqual({ grossAmount: 0 });
  });
});
