import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";

const root = fileURLToPath(new URL(".", import.meta.url));

// Logic tests: pure TypeScript beside the code, Node environment, Berlin time.
export default defineConfig({
  resolve: {
    alias: { "@app": `${root}app`, "@web": `${root}web` },
  },
  test: {
    include: ["web/**/*.test.ts", "web/**/*.test.tsx", "app/**/*.test.ts", "app/**/*.test.tsx", "tools/*.test.mjs"],
    environment: "node",
    env: { TZ: "Europe/Berlin" },
    // Seconds, sized for a slow two-core machine; the tests that run the Java e-invoice validator,
    // build large PDFs or read a scan by OCR set their own, longer time-outs.
    testTimeout: 20_000,
  },
});
