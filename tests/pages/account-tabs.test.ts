import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { accountsStorageKey, activeAccountStorageKey, localSessionStorageKey } from "../../web/store/accounts";
import { accountChangedMessage } from "../../web/store/page-account";
import { keptSignedOutMessage } from "../../web/store/kept-documents";
import { startPageHarness, type PageHarness } from "./browser";
import { openInvoicing, storeKey } from "./invoicing-b-fixtures";

// Two people on one computer: a tab left open on one account never writes once another tab has
// signed out or signed in someone else, and the account page offers nothing while signed out.

let harness: PageHarness;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGE_WEB_DIR);
});

afterAll(async () => {
  await harness?.close();
});

const salon = { id: "local-salon-example-test-2", email: "salon@example.test", displayName: "Salon Süd" };

describe("tabs of two accounts", () => {
  it("a tab whose account was replaced elsewhere goes to the start page with a notice and writes nothing", async () => {
    const page = await openInvoicing(harness, "/quorvel/kunden");
    const storedBefore = await page.evaluate((key) => window.localStorage.getItem(key), storeKey);
    // Another tab of the same browser: signs out and signs up the salon.
    const other = await page.context().newPage();
    await other.goto(`${harness.baseUrl}/`);
    await other.evaluate(
      ({ keys, account }) => {
        const accounts = JSON.parse(window.localStorage.getItem(keys.accounts) ?? "[]") as unknown[];
        window.localStorage.removeItem(keys.session);
        window.localStorage.removeItem(keys.active);
        window.localStorage.setItem(
          keys.accounts,
          JSON.stringify([...accounts, { ...account, passwordHash: "pbkdf2-sha256$1$AA$AA", createdAt: "2026-02-01" }]),
        );
        window.localStorage.setItem(
          keys.session,
          JSON.stringify({
            userId: account.id,
            email: account.email,
            displayName: account.displayName,
            signedInAt: "x",
          }),
        );
        window.localStorage.setItem(keys.active, account.id);
      },
      {
        keys: { accounts: accountsStorageKey, session: localSessionStorageKey, active: activeAccountStorageKey },
        account: salon,
      },
    );
    await expect.poll(() => page.url(), { timeout: 30000 }).toBe(`${harness.baseUrl}/`);
    await page.getByText(accountChangedMessage).waitFor();
    const keys = await page.evaluate(() => Object.keys(window.localStorage));
    expect(keys.filter((key) => key.includes(salon.id))).toEqual([]);
    expect(await page.evaluate((key) => window.localStorage.getItem(key), storeKey)).toBe(storedBefore);
  });

  it("signed out, the account page offers no kept data and no restore", async () => {
    const { page } = await harness.openPage({
      storage: {
        "melkar-unreadable-v1:melkar-local-account-data-v1:local-anna-example-test-1:5": '{"salesEntries":[]}',
      },
    });
    await page.goto(`${harness.baseUrl}/konto`);
    await page.getByText(keptSignedOutMessage).waitFor();
    await expect.poll(() => page.getByRole("button", { name: "Als Datei sichern" }).count()).toBe(0);
    await expect
      .poll(() => page.getByRole("button", { name: "Datenstand aus Datei wiederherstellen" }).count())
      .toBe(0);
  });
});
