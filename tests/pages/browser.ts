import type { Server } from "node:http";
import type { AddressInfo } from "node:net";
import { join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { chromium, type Browser, type BrowserContext, type Download, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, inject } from "vitest";
import {
  accountDataStorageKey,
  accountsStorageKey,
  activeAccountStorageKey,
  localSessionStorageKey,
} from "../../web/store/accounts";
import { contextualTourStorageKey, setupTourStorageKey, tourAreas } from "../../web/onboarding/tour-state";
import { storedWholeText } from "../../web/store/stored-parts";
import { chromiumArgs, chromiumPath } from "./chromium";

// Shared harness of the page tests: the built front end (build/web) served on loopback, Debian's
// chromium driven by playwright-core, and an optional fake desktop bridge injected before the
// page's own scripts.

export const repoRoot = resolve(fileURLToPath(new URL(".", import.meta.url)), "../..");

export { chromiumArgs } from "./chromium";

/** The fake desktop bridge: answers per command, failures as bare texts like the shell. */
export interface FakeDesktop {
  /** Command name -> result. Commands not listed answer null. */
  results?: Record<string, unknown>;
  /** Command name -> failure text (the promise rejects with this string). */
  failures?: Record<string, string>;
  /** Command name -> milliseconds to wait before answering. */
  delays?: Record<string, number>;
}

export interface PageOptions {
  /** Window size; 1280 x 900 by default. */
  viewport?: { width: number; height: number };
  /** Device pixels per CSS pixel; 1 by default. */
  deviceScaleFactor?: number;
  /** Entries written into localStorage before the first page script runs (once per context). */
  storage?: Record<string, string>;
  /** Injects `window.__ZANTOR_INTERNALS__`; calls are recorded in `window.__ZANTOR_CALLS__`. */
  desktop?: FakeDesktop;
}

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

export interface PageHarness {
  baseUrl: string;
  browser: Browser;
  /** A fresh context (own storage) and page. */
  openPage(options?: PageOptions): Promise<{ context: BrowserContext; page: Page }>;
  /** The contexts open now. */
  openContexts(): BrowserContext[];
  close(): Promise<void>;
}

function injectDesktop(desktop: FakeDesktop) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const target = window as unknown as Record<string, unknown>;
  target.__ZANTOR_CALLS__ = calls;
  target.__ZANTOR_INTERNALS__ = {
    platform: "linux",
    convertFileSrc: (path: string) => `asset://localhost/${encodeURIComponent(path)}`,
    invoke: (command: string, args: Record<string, unknown> = {}) => {
      // Bytes (sent as a Uint8Array) are recorded as their number list.
      calls.push({
        command,
        args: JSON.parse(
          JSON.stringify(args ?? {}, (_, value) => (value instanceof Uint8Array ? Array.from(value) : value)),
        ),
      });
      const wait = desktop.delays?.[command] ?? 0;
      return new Promise((resolvePromise, rejectPromise) => {
        setTimeout(() => {
          if (desktop.failures && command in desktop.failures) rejectPromise(desktop.failures[command]);
          else resolvePromise(desktop.results && command in desktop.results ? desktop.results[command] : null);
        }, wait);
      });
    },
  };
}

function seedStorage(entries: Record<string, string>) {
  const marker = "__zantor_test_seeded__";
  if (window.sessionStorage.getItem(marker)) return;
  window.sessionStorage.setItem(marker, "1");
  for (const [key, value] of Object.entries(entries)) window.localStorage.setItem(key, value);
}

// The harnesses of the test file. The pages a test opened close when it ends, so they take no
// CPU from the next test; those opened outside a test (before all of a group) stay for the file.
const harnesses = new Set<PageHarness>();
let openBeforeTest = new Set<BrowserContext>();
beforeEach(() => {
  openBeforeTest = new Set([...harnesses].flatMap((harness) => harness.openContexts()));
});
afterEach(async () => {
  for (const context of [...harnesses].flatMap((harness) => harness.openContexts()))
    if (!openBeforeTest.has(context)) await context.close().catch(() => undefined);
});

/** The run's chromium (shared-browser.ts) and its server of build/web, or for another folder a
 * server of the folder on a free loopback port; outside that setup a chromium of its own. */
export async function startPageHarness(webDir: string = join(repoRoot, "build/web")): Promise<PageHarness> {
  const sharedBrowser = inject("sharedBrowserEndpoint");
  let server: Server | undefined;
  let baseUrl = inject("sharedBaseUrl");
  if (!sharedBrowser || inject("sharedWebDir") !== resolve(webDir)) {
    const serveUrl = pathToFileURL(join(repoRoot, "tools/serve.mjs")).href;
    const { startServer } = (await import(/* @vite-ignore */ serveUrl)) as {
      startServer: (dir: string, port: number) => Promise<Server>;
    };
    server = await startServer(webDir, 0);
    baseUrl = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  }
  // playwright gives every launch a fresh temporary user-data-dir of its own.
  const browser = sharedBrowser
    ? await chromium.connect(sharedBrowser)
    : await chromium.launch({ executablePath: chromiumPath, headless: true, args: chromiumArgs });
  const contexts = new Set<BrowserContext>();
  const harness: PageHarness = {
    baseUrl,
    browser,
    async openPage(options = {}) {
      const context = await browser.newContext({
        viewport: options.viewport ?? { width: 1280, height: 900 },
        deviceScaleFactor: options.deviceScaleFactor ?? 1,
        locale: "de-DE",
      });
      contexts.add(context);
      // Actions and navigations may take long on a loaded 2-core machine.
      context.setDefaultTimeout(60_000);
      context.setDefaultNavigationTimeout(60_000);
      if (options.desktop) await context.addInitScript(injectDesktop, options.desktop);
      if (options.storage) await context.addInitScript(seedStorage, options.storage);
      const page = await context.newPage();
      context.on("close", () => contexts.delete(context));
      return { context, page };
    },
    openContexts: () => [...contexts],
    async close() {
      harnesses.delete(harness);
      for (const context of contexts) await context.close().catch(() => undefined);
      // A connected browser closes the contexts of this file and disconnects.
      await browser.close().catch(() => undefined);
      if (server) await new Promise<void>((done) => server.close(() => done()));
    },
  };
  harnesses.add(harness);
  return harness;
}

/** The bytes of a finished download (read through playwright, which works for a connected browser). */
export async function downloadedBytes(download: Download): Promise<Buffer> {
  const chunks: Buffer[] = [];
  for await (const chunk of await download.createReadStream()) chunks.push(chunk as Buffer);
  return Buffer.concat(chunks);
}

/** The calls the fake desktop bridge has recorded so far. */
export function desktopCalls(page: Page): Promise<RecordedCall[]> {
  return page.evaluate(() =>
    ((window as unknown as { __ZANTOR_CALLS__?: RecordedCall[] }).__ZANTOR_CALLS__ ?? []).slice(),
  );
}

export interface TestAccount {
  userId: string;
  email: string;
  displayName: string;
}

export const testAccount: TestAccount = {
  userId: "local-anna-example-test-1",
  email: "anna@example.test",
  displayName: "Anna Beispiel",
};

/** Stored outcomes of the setup tour and the three area tours of an account. */
export function answeredTourEntries(userId: string): Record<string, string> {
  const answered = JSON.stringify({ status: "completed", updatedAt: "2026-01-01T00:00:00.000Z" });
  return Object.fromEntries(
    [setupTourStorageKey(userId), ...tourAreas.map((area) => contextualTourStorageKey(userId, area))].map((key) => [
      key,
      answered,
    ]),
  );
}

/** Storage entries of a signed-in local account, with its data document when one is given. */
export function signedInStorage(document?: unknown, account: TestAccount = testAccount): Record<string, string> {
  const entries: Record<string, string> = {
    [accountsStorageKey]: JSON.stringify([
      {
        id: account.userId,
        email: account.email,
        displayName: account.displayName,
        passwordHash: "pbkdf2-sha256$1$AA$AA",
        createdAt: "2026-01-01T00:00:00.000Z",
      },
    ]),
    [localSessionStorageKey]: JSON.stringify({
      userId: account.userId,
      email: account.email,
      displayName: account.displayName,
      signedInAt: "2026-01-01T00:00:00.000Z",
    }),
    [activeAccountStorageKey]: account.userId,
    // The tours have been answered, so no invitation covers the page; tour tests remove these.
    ...answeredTourEntries(account.userId),
  };
  if (document !== undefined) entries[accountDataStorageKey(account.userId)] = JSON.stringify(document);
  return entries;
}

/** The object stored under a key, its head and parts joined, parsed; null when none. */
export async function storedJoined(page: Page, key: string): Promise<unknown> {
  const entries = await page.evaluate(() =>
    Object.fromEntries(Object.keys(window.localStorage).map((name) => [name, window.localStorage.getItem(name)])),
  );
  const text = storedWholeText(
    { getItem: (name) => entries[name] ?? null, setItem: () => undefined, removeItem: () => undefined },
    key,
  );
  return text === null ? null : JSON.parse(text);
}

/** The account's stored data document, parsed, or null. */
export function storedDocument(page: Page, account: TestAccount = testAccount): Promise<unknown> {
  return storedJoined(page, accountDataStorageKey(account.userId));
}

/** The no-break space German amounts are written with ("12,50\u00a0€"). */
export const nbsp = "\u00a0";

/**
 * One harness for the whole test file, started before its tests and closed after them. Call it at
 * the top of the file; the answer gives the harness inside the tests.
 */
export function fileHarness(): () => PageHarness {
  let harness: PageHarness | undefined;
  beforeAll(async () => {
    harness = await startPageHarness(process.env.ZANTOR_PAGE_WEB_DIR);
  });
  afterAll(async () => {
    await harness?.close();
  });
  return () => {
    if (!harness) throw new Error("The page harness has not started.");
    return harness;
  };
}
