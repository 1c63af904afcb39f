// Sums the suites' reports into one closing line and sets the exit status. A suite whose
// report is missing counts as one failure; skipped tests are named per suite. In CI (CI set and
// not "false") a skipped test is a failure: every check must run there.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";

const dir = process.argv[2] ?? "build/reports";
let passed = 0;
let failed = 0;
const lines = [];

const inCi = Boolean(process.env.CI) && process.env.CI !== "false";
const skippedNames = [];

function add(name, p, f, skipped = 0) {
  passed += p;
  failed += f;
  lines.push(`${name}: ${p} passed, ${f} failed` + (skipped ? `, ${skipped} skipped` : ""));
  if (skipped && inCi) {
    failed += skipped;
    lines.push(`${name}: ${skipped} skipped in CI, counted as failed`);
  }
}

function readJson(file) {
  try {
    return JSON.parse(readFileSync(file, "utf8"));
  } catch {
    return null;
  }
}

const ctestLog = join(dir, "ctest.log");
if (existsSync(ctestLog)) {
  const text = readFileSync(ctestLog, "utf8");
  const m = text.match(/(\d+)% tests passed, (\d+) tests? failed out of (\d+)/);
  const skippedLines = text.split("\n").filter((line) => /\*\*\*Skipped|\*\*\*Not Run \(Disabled\)/.test(line));
  const skipped = skippedLines.length;
  for (const line of skippedLines)
    skippedNames.push(`native: ${/Test\s+#\d+:\s*(\S+)/.exec(line)?.[1] ?? line.trim()}`);
  if (m) add("native", Number(m[3]) - Number(m[2]) - skipped, Number(m[2]), skipped);
  else add("native", 0, 1);
} else add("native", 0, 1);

// The page suite runs whenever there are page tests; its report missing is a failure too.
const pageTests = existsSync("tests/pages") && readdirSync("tests/pages").some((f) => f.endsWith(".test.ts"));
for (const suite of ["unit", ...(pageTests ? ["pages"] : [])]) {
  const r = readJson(join(dir, `${suite}.json`));
  if (!r) {
    add(`${suite} (no report)`, 0, 1);
    continue;
  }
  // A file that failed to load counts as a failure of its own.
  const broken = (r.testResults ?? []).filter(
    (t) => t.status === "failed" && (t.assertionResults ?? []).length === 0,
  ).length;
  for (const file of r.testResults ?? [])
    for (const test of file.assertionResults ?? [])
      if (test.status !== "passed" && test.status !== "failed")
        skippedNames.push(`${suite}: ${relative(process.cwd(), file.name)} > ${test.fullName}`);
  // A run that failed with every test passed (an error outside the tests) counts once.
  const failedTests = (r.numFailedTests ?? 0) + broken;
  const outside = r.success === false && failedTests === 0 ? 1 : 0;
  add(suite, r.numPassedTests ?? 0, failedTests + outside, (r.numPendingTests ?? 0) + (r.numTodoTests ?? 0));
}

// Each build and check writes its verdict; one that did not run counts as a failure.
for (const [name, file] of [
  ["front-end build", "web.count"],
  ["native build", "build.count"],
  ["import boundaries", "imports.count"],
  ["typecheck", "tsc.count"],
  ["format", "format.count"],
  ["hooks rules", "eslint.count"],
]) {
  const c = readJson(join(dir, file));
  add(c ? name : `${name} (no report)`, c?.passed ?? 0, c?.failed ?? 1);
}

for (const name of skippedNames) console.log(`skipped: ${name}`);
for (const l of lines) console.log(l);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 ? 1 : 0);
