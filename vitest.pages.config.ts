import { defineConfig } from "vitest/config";
import { availableParallelism } from "node:os";
import { fileURLToPath } from "node:url";

const root = fileURLToPath(new URL(".", import.meta.url));

// Page tests: the built front end served on loopback, driven in Debian's chromium; one server and
// one chromium for the run (tests/pages/shared-browser.ts), each file in contexts of its own. Half
// the cores run a worker, two at least (a test spends much of its time waiting on its browser);
// waits are sized for a loaded two-core machine here, in one place: a poll waits 30 s, a page's
// action 60 s (tests/pages/browser.ts).
const workers = Math.max(2, Math.floor(availableParallelism() / 2));
export default defineConfig({
  resolve: {
    alias: { "@app": `${root}app`, "@web": `${root}web` },
  },
  test: {
    include: ["tests/pages/**/*.test.ts"],
    globalSetup: ["tests/pages/shared-browser.ts"],
    environment: "node",
    env: { TZ: "Europe/Berlin" },
    testTimeout: 240000,
    hookTimeout: 120000,
    expect: { poll: { timeout: 30000, interval: 100 } },
    fileParallelism: true,
    maxWorkers: workers,
  },
});
