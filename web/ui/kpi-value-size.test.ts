import { describe, expect, it } from "vitest";
import { formatEuro } from "../accounting/money";
import { kpiValueSize } from "./kpi-value-size";

describe("kpiValueSize", () => {
  it.each([
    ["12", "3rem"],
    ["999", "3rem"],
    ["1234", "2.25rem"],
    ["12/345", "2.25rem"],
    ["1234567", "1.875rem"],
    ["123456789", "1.5rem"],
    ["12345678901", "1.125rem"],
    [formatEuro(1234.56), "1.5rem"],
    [formatEuro(1234567.89), "1.25rem"],
    [formatEuro(123456789.01), "1.125rem"],
  ])("sizes %j as %s", (value, size) => {
    expect(kpiValueSize(value)).toBe(size);
  });
});
