import { describe, expect, it } from "vitest";
import { popoverPosition } from "./popover";

const window = { width: 1000, height: 600 };
const panel = { width: 320, height: 260 };

describe("where a pop-up stands", () => {
  it.each([
    ["below its place where it fits", { top: 100, bottom: 120, left: 40 }, { top: 128, left: 40 }],
    ["above its place near the window's foot", { top: 500, bottom: 520, left: 40 }, { top: 232, left: 40 }],
    ["as far down as fits when neither does", { top: 200, bottom: 380, left: 40 }, { top: 332, left: 40 }],
    ["moved left to end inside the window", { top: 100, bottom: 120, left: 900 }, { top: 128, left: 672 }],
    ["never left of the window", { top: 100, bottom: 120, left: -50 }, { top: 128, left: 8 }],
  ])("%s", (_, place, expected) => {
    expect(popoverPosition(place, panel, window)).toEqual(expected);
  });

  it("a panel higher than the window starts at its top", () => {
    expect(popoverPosition({ top: 300, bottom: 320, left: 0 }, { width: 100, height: 900 }, window).top).toBe(8);
  });
});
