// Sums the suites' reports into one closing line and sets the exit status.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";

const dir = process.argv[2] ?? "build/reports";
let passed = 0;
let failed = 0;
const lines = [];

function add(name, p, f) {
  passed += p;
  failed += f;
  lines.push(`${name}: ${p} passed, ${f} failed`);
}

const ctestLog = join(dir, "ctest.log");
if (existsSync(ctestLog)) {
  const text = readFileSync(ctestLog, "utf8");
  const m = text.match(/(\d+)% tests passed, (\d+) tests? failed out of (\d+)/);
  if (m) add("native", Number(m[3]) - Number(m[2]), Number(m[2]));
  else add("native", 0, 1);
} else add("native", 0, 1);

for (const suite of ["unit", "pages"]) {
  const file = join(dir, `${suite}.json`);
  if (!existsSync(file)) {
    if (suite === "unit") add(suite, 0, 1);
    continue;
  }
  try {
    const r = JSON.parse(readFileSync(file, "utf8"));
    // A file that failed to load counts as a failure of its own.
    const broken = (r.testResults ?? []).filter(
      (t) => t.status === "failed" && (t.assertionResults ?? []).length === 0,
    ).length;
    add(suite, r.numPassedTests ?? 0, (r.numFailedTests ?? 0) + broken);
  } catch {
    add(suite, 0, 1);
  }
}

const build = join(dir, "build.count");
if (existsSync(build)) {
  const c = JSON.parse(readFileSync(build, "utf8"));
  add("native build", c.passed, c.failed);
}

// The import check writes its verdict; a check that did not run counts as a failure.
const imports = join(dir, "imports.count");
if (existsSync(imports)) {
  const c = JSON.parse(readFileSync(imports, "utf8"));
  add("import boundaries", c.passed, c.failed);
} else add("import boundaries", 0, 1);

const tsc = join(dir, "tsc.count");
if (existsSync(tsc)) {
  const c = JSON.parse(readFileSync(tsc, "utf8"));
  add("typecheck", c.passed, c.failed);
}

for (const l of lines) console.log(l);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 ? 1 : 0);
