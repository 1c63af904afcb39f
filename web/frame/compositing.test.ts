import { describe, expect, it } from "vitest";
import { compositingOf } from "./compositing";

describe("compositing judged by the graphics renderer", () => {
  it.each([
    ["llvmpipe (LLVM 15.0.6, 256 bits)", "software"],
    ["ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", "software"],
    ["Mesa softpipe", "software"],
    ["", "software"],
    [null, "software"],
    ["Apple GPU", "software"],
    ["WebKit WebGL", "software"],
    ["Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "hardware"],
    ["AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", "hardware"],
  ] as const)("%s", (renderer, expected) => {
    expect(compositingOf(renderer)).toBe(expected);
  });
});
