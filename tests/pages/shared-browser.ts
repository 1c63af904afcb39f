import type { Server } from "node:http";
import type { AddressInfo } from "node:net";
import { resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { chromium } from "playwright-core";
import type { TestProject } from "vitest/node";
import { chromiumArgs, chromiumPath } from "./chromium";

declare module "vitest" {
  export interface ProvidedContext {
    /** The folder the shared server serves, its address, and the shared chromium's endpoint. */
    sharedWebDir: string;
    sharedBaseUrl: string;
    sharedBrowserEndpoint: string;
  }
}

// One server of build/web and one chromium for the whole page run: each test file connects and
// opens contexts of its own (own storage and cache) instead of starting both again.
export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const repoRoot = resolve(fileURLToPath(new URL(".", import.meta.url)), "../..");
  const { startServer } = (await import(pathToFileURL(resolve(repoRoot, "tools/serve.mjs")).href)) as {
    startServer: (dir: string, port: number) => Promise<Server>;
  };
  const webDir = resolve(repoRoot, "build/web");
  const server = await startServer(webDir, 0);
  const browser = await chromium.launchServer({ executablePath: chromiumPath, headless: true, args: chromiumArgs });
  project.provide("sharedWebDir", webDir);
  project.provide("sharedBaseUrl", `http://127.0.0.1:${(server.address() as AddressInfo).port}`);
  project.provide("sharedBrowserEndpoint", browser.wsEndpoint());
  return async () => {
    await browser.close().catch(() => undefined);
    await new Promise<void>((done) => server.close(() => done()));
  };
}
