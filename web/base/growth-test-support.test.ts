import { describe, expect, it } from "vitest";
import { linearBound, measureGrowth } from "./growth-test-support";

// A reader whose cost is known: the clock advances by its cost, so the bound is checked without timing.
function growthOf(cost: (size: number) => number): number {
  let now = 0;
  const clock = () => now;
  return measureGrowth(
    (size) => size,
    (size) => {
      now += cost(size);
    },
    1000,
    undefined,
    clock,
  ).ratio;
}

describe("the growth bound", () => {
  it.each([
    ["linear", (n: number) => n / 100, true],
    ["linear with a fixed start", (n: number) => 2 + n / 100, true],
    ["n log n", (n: number) => (n * Math.log2(n)) / 1000, true],
    // A quadratic term worth a fifth of the smaller reading (3 ms at 1,000).
    ["a fifth quadratic", (n: number) => (n / 1000) * 2.4 + (n / 1000) ** 2 * 0.6, false],
    ["quadratic", (n: number) => (n / 1000) ** 2, false],
  ])("%s", (_name, cost, within) => {
    expect(growthOf(cost) < linearBound()).toBe(within);
  });
});
