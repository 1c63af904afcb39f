import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";
import { randomInt } from "node:crypto";
import { readdirSync, readFileSync } from "node:fs";
import { availableParallelism } from "node:os";

const root = fileURLToPath(new URL(".", import.meta.url));

// The seed of the generated cases: ZANTOR_SAMPLE_SEED when set, otherwise a fresh one per run. A
// file with a failing test prints it (tools/sample-seed-setup.ts), so the run can be replayed.
function sampleSeed(given = process.env.ZANTOR_SAMPLE_SEED?.trim()): string {
  if (!given) return String(randomInt(2 ** 31 - 1));
  if (!/^-?\d+$/.test(given)) throw new Error(`ZANTOR_SAMPLE_SEED ist keine ganze Zahl: ${given}`);
  return given;
}

// The logic test files: beside the code in web/ and app/, and the tools' own.
const testFile = /^(web|app)\/.*\.test\.tsx?$|^tools\/[^/]+\.test\.mjs$/;
const testFiles = ["web", "app", "tools"]
  .flatMap((folder) =>
    readdirSync(`${root}${folder}`, { recursive: true, encoding: "utf8" }).map((f) => `${folder}/${f}`),
  )
  .filter((file) => testFile.test(file))
  .sort();

// A file that mocks modules, spies, stubs or fakes globals, timers or the environment, or runs in a
// DOM, runs in a process of its own. The others share their worker's loaded modules (a third less
// time than a process per file): their modules hold no state a test changes.
const changesGlobals =
  /vi\.(mock|doMock|stubGlobal|stubEnv|useFakeTimers|spyOn|fn)\b|@vitest-environment|setSystemTime|\b(globalThis|window)\.\w+\s*=[^=]|defineProperty\((globalThis|window)\b|process\.env\.\w+\s*=[^=]/;
const isolated = testFiles.filter((file) => changesGlobals.test(readFileSync(`${root}${file}`, "utf8")));
const shared = testFiles.filter((file) => !isolated.includes(file));

// Logic tests: pure TypeScript beside the code, Node environment, Berlin time.
export default defineConfig({
  resolve: {
    alias: { "@app": `${root}app`, "@web": `${root}web` },
  },
  test: {
    environment: "node",
    env: { TZ: "Europe/Berlin", ZANTOR_SAMPLE_SEED: sampleSeed() },
    setupFiles: ["tools/sample-seed-setup.ts"],
    // Processes, not threads (TZ takes effect per process); a worker per core less one, two at
    // least, so one long file does not hold up the rest on a two-core machine.
    pool: "forks",
    maxWorkers: Math.max(2, availableParallelism() - 1),
    // Sized for a loaded two-core machine: pinned to two cores beside other work (load 22 on 8
    // cores), tests on this default took up to 10 s. The tests that run the Java e-invoice
    // validator, build large PDFs or generate many documents set their own, longer time-outs.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    projects: [
      { extends: true, test: { name: "isolated", include: isolated } },
      { extends: true, test: { name: "shared", include: shared, isolate: false } },
    ],
  },
});
