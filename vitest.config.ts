import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";
import { randomInt } from "node:crypto";
import { availableParallelism } from "node:os";

const root = fileURLToPath(new URL(".", import.meta.url));

// The seed of the generated cases: ZANTOR_SAMPLE_SEED when set, otherwise a fresh one per run. A
// file with a failing test prints it (tools/sample-seed-setup.ts), so the run can be replayed.
function sampleSeed(given = process.env.ZANTOR_SAMPLE_SEED?.trim()): string {
  if (!given) return String(randomInt(2 ** 31 - 1));
  if (!/^-?\d+$/.test(given)) throw new Error(`ZANTOR_SAMPLE_SEED ist keine ganze Zahl: ${given}`);
  return given;
}

// Logic tests: pure TypeScript beside the code, Node environment, Berlin time.
export default defineConfig({
  resolve: {
    alias: { "@app": `${root}app`, "@web": `${root}web` },
  },
  test: {
    include: ["web/**/*.test.ts", "web/**/*.test.tsx", "app/**/*.test.ts", "app/**/*.test.tsx", "tools/*.test.mjs"],
    environment: "node",
    env: { TZ: "Europe/Berlin", ZANTOR_SAMPLE_SEED: sampleSeed() },
    setupFiles: ["tools/sample-seed-setup.ts"],
    // A process per file (TZ takes effect per process, not per thread); a worker per core less
    // one, two at least, so one long file does not hold up the rest on a two-core machine.
    pool: "forks",
    maxWorkers: Math.max(2, availableParallelism() - 1),
    // Sized for a loaded two-core machine: pinned to two cores beside other work (load 22 on 8
    // cores), tests on this default took up to 10 s. The tests that run the Java e-invoice
    // validator, build large PDFs or generate many documents set their own, longer time-outs.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
