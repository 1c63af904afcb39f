import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startPageHarness, type PageHarness } from "./browser";
import { openDebit, openWorkspacePage, workspaceDocument } from "./workspace-fixtures";

let harness: PageHarness;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGE_WEB_DIR);
});

afterAll(async () => {
  await harness?.close();
});

describe("the polite status line", () => {
  it("tells a saved and a deleted sale and a deleted booking, present before it speaks", async () => {
    const booking = openDebit("bank-1", "Baumarkt Nord", -119);
    const page = await openWorkspacePage(harness, { ...workspaceDocument(), bankTransactions: [booking] }, "/umsaetze");
    const line = page.locator("[data-polite-status]");
    expect(await line.getAttribute("aria-live")).toBe("polite");
    expect(await line.textContent()).toBe("");

    await page.getByLabel("Bruttobetrag").fill("1.190,00");
    await page.getByRole("button", { name: "Umsatz speichern" }).click();
    await expect.poll(() => line.textContent()).toBe("Umsatz gespeichert.");
    await page
      .locator("[data-sales-row]")
      .getByRole("button", { name: /löschen/ })
      .click();
    await expect.poll(() => line.textContent()).toBe("Umsatz gelöscht.");

    await page.getByRole("link", { name: "Kontoauszüge", exact: true }).first().click();
    await page
      .locator('[data-bank-row="bank-1"]')
      .getByRole("button", { name: /löschen$/ })
      .click();
    await expect.poll(() => line.textContent()).toBe("Bankbuchung gelöscht.");
  });
});
