import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { accountDataStorageKey, activeAccountStorageKey, localSessionStorageKey } from "../../web/store/accounts";
import { signedInStorage, startPageHarness, testAccount, type PageHarness } from "./browser";
import { configuredVault, frameDocument } from "./frame-fixtures";

// Routes, retired routes and the sign-in gate of the frame.

let harness: PageHarness;

beforeAll(async () => {
  harness = await startPageHarness();
});

afterAll(async () => {
  await harness?.close();
});

async function historyLengthOfDirectVisit(path: string): Promise<number> {
  const { page, context } = await harness.openPage();
  await page.goto(`${harness.baseUrl}${path}`);
  const length = await page.evaluate(() => history.length);
  await context.close();
  return length;
}

describe("sign-in gate", () => {
  it("sends /dashboard without a session to / by replacement", async () => {
    const expected = await historyLengthOfDirectVisit("/");
    const { page } = await harness.openPage();
    await page.goto(`${harness.baseUrl}/dashboard`);
    await page.waitForURL(`${harness.baseUrl}/`);
    expect(await page.evaluate(() => history.length)).toBe(expected);
    await page.goBack();
    expect(page.url()).not.toContain("/dashboard");
  });

  it("shows /konto (also with a trailing slash) without a session: frame, no pickers, no storage dialog", async () => {
    const { page } = await harness.openPage();
    for (const path of ["/konto", "/konto/"]) {
      await page.goto(`${harness.baseUrl}${path}`);
      await expect.poll(() => page.getByRole("link", { name: "Start", exact: true }).count()).toBe(1);
      expect(page.url()).toBe(`${harness.baseUrl}${path}`);
      await expect.poll(() => page.getByRole("heading", { name: "Konto", level: 1 }).count()).toBe(1);
      await expect.poll(() => page.locator('[data-setup-tour="business"], [data-setup-tour="period"]').count()).toBe(0);
      await expect.poll(() => page.getByText("Speicherort einrichten").count()).toBe(0);
    }
  });

  it("signed in, the workspace routes without a navigation entry render the frame with their page title", async () => {
    const { page } = await harness.openPage({
      storage: signedInStorage({
        activePeriodId: "2026-01",
        periods: [{ id: "2026-01", label: "Januar 2026", year: 2026, month: 1, status: "open" }],
        salesEntries: [],
        bankTransactions: [],
        receipts: [],
        menuSplits: [],
        importBatches: [],
        company: { name: "Testbetrieb", country: "DE", businessType: "Handel", filingFrequency: "monatlich" },
        localVault: configuredVault,
      }),
    });
    for (const [path, title] of [
      ["/monate", "Monate"],
      ["/matching", "Matching"],
      ["/import-test", "Import-Test"],
      ["/quorvel/zahlungen/", "Zahlungen"],
    ]) {
      await page.goto(`${harness.baseUrl}${path}`);
      await expect.poll(() => page.getByRole("heading", { name: title, level: 1 }).count()).toBe(1);
      expect(await page.locator('[data-setup-tour="period"]').count()).toBe(1);
    }
  });
});

describe("frame across routes", () => {
  it("stays mounted from view to view, yet follows a month and a sign-out stored in between", async () => {
    const { page } = await harness.openPage({ storage: signedInStorage(frameDocument({ year: 2026, month: 1 })) });
    await page.goto(`${harness.baseUrl}/monate`);
    await page.locator('[data-workspace-loaded="true"]').waitFor();
    await page.evaluate(() => Object.assign(document.querySelector("[data-frame-header]")!, { keptMark: true }));
    const headerKept = () =>
      page.evaluate(
        () => (document.querySelector("[data-frame-header]") as { keptMark?: boolean } | null)?.keptMark === true,
      );
    const go = async (name: string, path: string) => {
      await page.getByRole("link", { name, exact: true }).first().click();
      await page.waitForURL(`${harness.baseUrl}${path}`);
    };

    await go("Belege", "/belege");
    await page.getByRole("heading", { name: "Belege", level: 1 }).waitFor();
    expect(await headerKept()).toBe(true);
    // The workspace's root stays mounted too; a search typed in a view is gone when it is opened again.
    await page.evaluate(() => Object.assign(document.querySelector("[data-workspace-loaded]")!, { keptMark: true }));
    const rootKept = () =>
      page.evaluate(
        () => (document.querySelector("[data-workspace-loaded]") as { keptMark?: boolean } | null)?.keptMark === true,
      );
    await page.getByLabel("Suche in Belegen").fill("Bäckerei");
    await go("Abschluss", "/abschluss");
    await go("Belege", "/belege");
    await expect.poll(() => page.getByLabel("Suche in Belegen").inputValue()).toBe("");
    expect(await rootKept()).toBe(true);

    // Another window of the same profile stores March, then signs out.
    await page.evaluate(({ key, document }) => window.localStorage.setItem(key, JSON.stringify(document)), {
      key: accountDataStorageKey(testAccount.userId),
      document: frameDocument({ year: 2026, month: 3 }),
    });
    await go("Umsätze", "/umsaetze");
    await expect.poll(() => page.locator('[data-setup-tour="period"]').textContent()).toContain("März");
    expect(await headerKept()).toBe(true);
    // The view shows the document the other window stored, from the same root.
    await expect
      .poll(() => page.locator("[data-workspace-period]").getAttribute("data-workspace-period"))
      .toBe("2026-03");
    expect(await rootKept()).toBe(true);

    await page.evaluate(
      (keys) => keys.forEach((key) => window.localStorage.removeItem(key)),
      [localSessionStorageKey, activeAccountStorageKey],
    );
    // The move may pass through /kontoauszuege too briefly to be seen: only where it ends counts.
    await page.getByRole("link", { name: "Kontoauszüge", exact: true }).first().click();
    await page.waitForURL(`${harness.baseUrl}/`);
  });
});

describe("account copy and desktop start", () => {
  it("on /konto signs in an account known only from the browser database's copy", async () => {
    const { page } = await harness.openPage();
    await page.goto(`${harness.baseUrl}/konto`);
    await page.getByRole("link", { name: "Start", exact: true }).waitFor();
    await expect.poll(() => page.locator('[data-setup-tour="period"]').count()).toBe(0);
    await page.evaluate(async (account) => {
      const record = {
        id: "current",
        accounts: [
          {
            id: account.userId,
            email: account.email,
            displayName: account.displayName,
            passwordHash: "x",
            createdAt: "2026-01-01T00:00:00.000Z",
          },
        ],
        session: {
          userId: account.userId,
          email: account.email,
          displayName: account.displayName,
          signedInAt: "2026-01-01T00:00:00.000Z",
        },
        activeAccountId: account.userId,
        updatedAt: "2026-01-01T00:00:00.000Z",
      };
      await new Promise<void>((resolve, reject) => {
        const request = indexedDB.open("melkar-local-accounts", 1);
        request.onupgradeneeded = () => {
          if (!request.result.objectStoreNames.contains("snapshots"))
            request.result.createObjectStore("snapshots", { keyPath: "id" });
        };
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
          const transaction = request.result.transaction("snapshots", "readwrite");
          transaction.objectStore("snapshots").put(record);
          transaction.oncomplete = () => {
            request.result.close();
            resolve();
          };
          transaction.onerror = () => reject(transaction.error);
        };
      });
      window.localStorage.clear();
    }, testAccount);
    await page.reload();
    await page.locator('[data-setup-tour="period"]').waitFor();
    expect(await page.getByText("Januar").count()).toBeGreaterThan(0);
  });

  it("in the desktop shows the preparation text until the storage snapshot is applied", async () => {
    const values = signedInStorage({ ...frameDocument(), localVault: configuredVault });
    const { page } = await harness.openPage({
      desktop: {
        results: {
          load_desktop_storage_snapshot: { version: 1, installationId: "zantor-1-1", updatedAt: "1", values },
        },
        // Long enough to outlast loading the page's code on a slow machine: the load starts first.
        delays: { load_desktop_storage_snapshot: 4000 },
      },
    });
    await page.goto(`${harness.baseUrl}/dashboard`);
    await page.getByText("ZANTOR wird vorbereitet...").waitFor();
    await page.locator('[data-setup-tour="period"]').waitFor();
    expect(page.url()).toBe(`${harness.baseUrl}/dashboard`);
  });
});

describe("static files", () => {
  it("serves the fonts, the colour profile and the logos with their licences", async () => {
    const { page } = await harness.openPage();
    await page.goto(`${harness.baseUrl}/konto`);
    const answers = await page.evaluate(async () => {
      const paths = [
        "/fonts/inter/inter-latin-400-normal.woff",
        "/fonts/inter/inter-latin-700-normal.woff",
        "/fonts/inter/inter-latin-ext-400-normal.woff",
        "/fonts/inter/inter-latin-ext-700-normal.woff",
        "/fonts/inter/inter-cyrillic-400-normal.woff",
        "/fonts/inter/inter-cyrillic-700-normal.woff",
        "/fonts/inter/inter-greek-400-normal.woff",
        "/fonts/inter/inter-greek-700-normal.woff",
        "/fonts/inter/LICENSE",
        "/color/sRGB2014.icc",
        "/color/ICC-sRGB2014-LICENSE.txt",
        "/zantor-logo.png",
        "/zantor-mark.png",
      ];
      return Promise.all(
        paths.map(async (path) => {
          const bytes = new Uint8Array(await (await fetch(path)).arrayBuffer());
          return [path, String.fromCharCode(...bytes.slice(0, 4)), String.fromCharCode(...bytes.slice(36, 40))];
        }),
      );
    });
    const byPath = Object.fromEntries(answers.map(([path, head, at36]) => [path, { head, at36 }]));
    expect(byPath["/fonts/inter/inter-latin-400-normal.woff"].head).toBe("wOFF");
    expect(byPath["/fonts/inter/inter-latin-700-normal.woff"].head).toBe("wOFF");
    expect(byPath["/fonts/inter/inter-latin-ext-400-normal.woff"].head).toBe("wOFF");
    expect(byPath["/fonts/inter/inter-latin-ext-700-normal.woff"].head).toBe("wOFF");
    for (const script of ["cyrillic", "greek"])
      for (const weight of [400, 700])
        expect(byPath[`/fonts/inter/inter-${script}-${weight}-normal.woff`].head).toBe("wOFF");
    expect(byPath["/color/sRGB2014.icc"].at36).toBe("acsp");
    expect(byPath["/zantor-logo.png"].head).toBe("\u0089PNG");
    expect(byPath["/zantor-mark.png"].head).toBe("\u0089PNG");
    expect(byPath["/fonts/inter/LICENSE"].head).not.toBe("<!do");
    expect(byPath["/color/ICC-sRGB2014-LICENSE.txt"].head).not.toBe("<!do");
  });
});

describe("retired routes", () => {
  const cases: [string, string][] = [
    ["/einstellungen", "/konto"],
    ["/pruefung", "/konto"],
    ["/rechnungseingang", "/belege"],
    ["/quorvel/dokumente", "/quorvel/rechnungen"],
    ["/quorvel/rechnungscheck", "/quorvel/rechnungen"],
    ["/quorvel/mahnungen", "/quorvel/zahlungen"],
  ];

  it("each replaces itself by its target, leaving no history entry behind", async () => {
    const { page } = await harness.openPage({
      storage: signedInStorage({
        activePeriodId: "2026-01",
        periods: [],
        salesEntries: [],
        bankTransactions: [],
        receipts: [],
        menuSplits: [],
        importBatches: [],
        company: { name: "T", country: "DE", businessType: "Handel", filingFrequency: "monatlich" },
        localVault: configuredVault,
      }),
    });
    await page.goto(`${harness.baseUrl}/konto`);
    await expect.poll(() => page.getByRole("link", { name: "Start", exact: true }).count()).toBe(1);
    for (const [retired, target] of cases) {
      const before = await page.evaluate(() => history.length);
      await page.evaluate((path) => {
        history.pushState(null, "", path);
        window.dispatchEvent(new PopStateEvent("popstate"));
      }, retired);
      await page.waitForURL(`${harness.baseUrl}${target}`);
      expect(await page.evaluate(() => history.length), retired).toBe(before + 1);
      await page.goBack();
      await page.waitForURL(`${harness.baseUrl}/konto`);
      await page.goForward();
      await page.waitForURL(`${harness.baseUrl}${target}`);
      await page.goto(`${harness.baseUrl}/konto`);
    }
  });

  it("a direct visit of a retired path lands on its target", async () => {
    const { page } = await harness.openPage();
    await page.goto(`${harness.baseUrl}/einstellungen`);
    await page.waitForURL(`${harness.baseUrl}/konto`);
  });

  it("an unknown path shows the not-found page, marked noindex", async () => {
    const { page } = await harness.openPage();
    await page.goto(`${harness.baseUrl}/gibt-es-nicht`);
    await expect.poll(() => page.getByText("This page could not be found.").count()).toBe(1);
    expect(await page.locator('meta[name="robots"][content="noindex"]').count()).toBe(1);
    expect(await page.evaluate(() => [document.documentElement.lang, document.title])).toEqual([
      "de",
      "Seite nicht gefunden – ZANTOR",
    ]);
  });
});
