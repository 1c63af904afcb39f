import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";

const root = fileURLToPath(new URL(".", import.meta.url));

// Page tests: the built front end served on loopback, driven in Debian's chromium.
export default defineConfig({
  resolve: {
    alias: { "@app": `${root}app`, "@web": `${root}web` },
  },
  test: {
    include: ["tests/pages/**/*.test.ts"],
    environment: "node",
    env: { TZ: "Europe/Berlin" },
    testTimeout: 90000,
    hookTimeout: 90000,
    fileParallelism: true,
    maxWorkers: 4,
  },
});
