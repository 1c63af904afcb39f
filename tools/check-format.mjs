// Format check: prettier over the TypeScript/JavaScript files and clang-format 14 over the C++
// files changed against the merge base with origin/main (FORMAT_BASE overrides it); where there
// is no base, or the base is HEAD itself (a fresh clone), over the whole tree. Also checks that
// the commit subjects since the base keep to 72 characters. Writes its verdict for the test
// summary. Usage: node tools/check-format.mjs [report.count]
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, writeFileSync } from "node:fs";

const git = (...args) => execFileSync("git", args, { encoding: "utf8" }).trim();
const tryGit = (...args) => {
  try {
    return execFileSync("git", args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();
  } catch {
    return "";
  }
};

const head = tryGit("rev-parse", "HEAD");
const wanted = process.env.FORMAT_BASE || "origin/main";
const base = tryGit("merge-base", "HEAD", wanted);
const whole = !base || base === head;

const prettierFile = /\.(ts|tsx|mts|mjs|js|jsx|json|css)$/;
const prettierRoots = /^(web|app|tests|tools)\/|^[^/]+\.(ts|mjs)$/;
const cppFile = /^native\/.*\.(cpp|h|hpp)$/;

const listed = whole ? git("ls-files").split("\n") : git("diff", "--name-only", "--diff-filter=ACMR", base).split("\n");
const files = listed.filter((f) => f && existsSync(f) && !f.includes("/fixtures/"));
const prettierFiles = files.filter(
  (f) => prettierFile.test(f) && prettierRoots.test(f) && !f.endsWith("package-lock.json"),
);
const cppFiles = files.filter((f) => cppFile.test(f));

const problems = [];
function run(command, args, what) {
  if (!args.length) return;
  const result = spawnSync(command, args, { encoding: "utf8", maxBuffer: 64 * 1024 * 1024 });
  if (result.error) problems.push(`${what}: ${command} could not run (${result.error.message})`);
  else if (result.status !== 0) problems.push(`${what}:\n${(result.stdout + result.stderr).trim()}`);
}
run("npx", ["prettier", "--check", "--log-level", "warn", ...prettierFiles], "prettier");
run("clang-format-14", ["--dry-run", "--Werror", ...cppFiles], "clang-format");

let subjects = 0;
if (!whole) {
  for (const line of git("log", "--format=%h %s", `${base}..HEAD`).split("\n").filter(Boolean)) {
    subjects++;
    const subject = line.slice(line.indexOf(" ") + 1);
    if (subject.length > 72) problems.push(`commit ${line.split(" ")[0]}: subject longer than 72 characters`);
  }
}

for (const p of problems) console.log(p);
const scope = whole ? "the whole tree" : `the changes since ${base.slice(0, 10)}`;
console.log(
  `Format check over ${scope}: ${prettierFiles.length} prettier and ${cppFiles.length} C++ files, ${subjects} commit subjects: ` +
    (problems.length ? `${problems.length} offence(s).` : "clean."),
);
if (process.argv[2])
  writeFileSync(process.argv[2], JSON.stringify({ passed: problems.length ? 0 : 1, failed: problems.length ? 1 : 0 }));
process.exit(problems.length ? 1 : 0);
