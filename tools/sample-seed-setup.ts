// Runs before each test file: fast-check draws from the run's seed (vitest.config.ts), and the
// first failing test of the file prints the seed that replays it.
import fc from "fast-check";
import { beforeEach } from "vitest";

const seed = Number(process.env.ZANTOR_SAMPLE_SEED);
if (!Number.isInteger(seed)) throw new Error("ZANTOR_SAMPLE_SEED fehlt: die Tests laufen nur über vitest.config.ts.");
fc.configureGlobal({ seed });

let printed = false;
beforeEach(({ onTestFailed }) => {
  onTestFailed(() => {
    if (printed) return;
    printed = true;
    console.error(`Fehlgeschlagen mit ZANTOR_SAMPLE_SEED=${seed} (zum Wiederholen setzen).`);
  });
});
