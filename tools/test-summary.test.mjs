import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";

// The closing line sums every suite; a suite or check whose report is missing or broken counts as
// a failure instead of vanishing.

const folders = [];
afterAll(() => {
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
});

const ok = { passed: 1, failed: 0 };
const vitestReport = (tests, extra = {}) => ({
  success: !tests.includes("failed"),
  numPassedTests: tests.filter((status) => status === "passed").length,
  numFailedTests: tests.filter((status) => status === "failed").length,
  numPendingTests: tests.filter((status) => status === "skipped").length,
  numTodoTests: 0,
  testResults: [
    { name: "/r/a.test.ts", status: "passed", assertionResults: tests.map((status) => ({ status, fullName: "t" })) },
  ],
  ...extra,
});
const good = {
  "ctest.log": "100% tests passed, 0 tests failed out of 3\n",
  "unit.json": vitestReport(["passed", "passed"]),
  "pages.json": vitestReport(["passed"]),
  "web.count": ok,
  "build.count": ok,
  "imports.count": ok,
  "tsc.count": ok,
  "format.count": ok,
  "eslint.count": ok,
};

function summary(changes, env = {}) {
  const folder = mkdtempSync(join(tmpdir(), "test-summary-"));
  folders.push(folder);
  for (const [name, content] of Object.entries({ ...good, ...changes }))
    if (content !== undefined)
      writeFileSync(join(folder, name), typeof content === "string" ? content : JSON.stringify(content));
  const run = spawnSync(process.execPath, ["tools/test-summary.mjs", folder], {
    encoding: "utf8",
    env: { ...process.env, CI: "", ...env },
  });
  const lines = run.stdout.trim().split("\n");
  return { status: run.status, last: lines.at(-1), lines };
}

describe("the closing line", () => {
  it("sums every suite and check when all passed", () => {
    expect(summary({})).toMatchObject({ status: 0, last: "12 passed, 0 failed" });
  });

  it.each([
    [
      "a missing unit report",
      { "unit.json": undefined },
      "unit (no report): 0 passed, 1 failed",
      "10 passed, 1 failed",
    ],
    [
      "a ctest log without its summary",
      { "ctest.log": "Segmentation fault\n" },
      "native: 0 passed, 1 failed",
      "9 passed, 1 failed",
    ],
    [
      "a failed front-end build",
      { "web.count": { passed: 0, failed: 1 } },
      "front-end build: 0 passed, 1 failed",
      "11 passed, 1 failed",
    ],
    [
      "a build that wrote no verdict",
      { "build.count": undefined },
      "native build (no report): 0 passed, 1 failed",
      "11 passed, 1 failed",
    ],
    [
      "a test file that did not load",
      {
        "pages.json": {
          ...vitestReport(["passed"]),
          testResults: [{ name: "/r/b.test.ts", status: "failed", assertionResults: [] }],
        },
      },
      "pages: 1 passed, 1 failed",
      "12 passed, 1 failed",
    ],
    [
      "an error outside the tests",
      { "unit.json": vitestReport(["passed", "passed"], { success: false }) },
      "unit: 2 passed, 1 failed",
      "12 passed, 1 failed",
    ],
    [
      "a failed test",
      { "unit.json": vitestReport(["passed", "failed"]) },
      "unit: 1 passed, 1 failed",
      "11 passed, 1 failed",
    ],
  ])("counts %s as a failure", (_, changes, line, last) => {
    const result = summary(changes);
    expect(result.lines).toContain(line);
    expect(result).toMatchObject({ status: 1, last });
  });

  it("counts a skipped test as a failure in CI only", () => {
    const skipped = { "unit.json": vitestReport(["passed", "skipped"]) };
    expect(summary(skipped)).toMatchObject({ status: 0, last: "11 passed, 0 failed" });
    expect(summary(skipped, { CI: "true" })).toMatchObject({ status: 1, last: "11 passed, 1 failed" });
  });
});
