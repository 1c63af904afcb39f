import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startPageHarness, type PageHarness } from "./browser";
import { hardwareStoreReceipt, openDebit, openWorkspacePage, workspaceDocument } from "./workspace-fixtures";

let harness: PageHarness;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGE_WEB_DIR);
});

afterAll(async () => {
  await harness?.close();
});

const booking = openDebit("bank-1", "Baumarkt Nord", -119);

describe("the receipt picker of the bank list", () => {
  it("in a month of one booking opens whole inside the window, takes focus and gives it back on Escape", async () => {
    const month = {
      ...workspaceDocument(),
      bankTransactions: [booking],
      receipts: [hardwareStoreReceipt("receipt-1"), { ...hardwareStoreReceipt("receipt-2"), supplier: "Holz Ost" }],
    };
    const page = await openWorkspacePage(harness, month, "/kontoauszuege");
    const opener = page.locator('[data-bank-row="bank-1"]').getByRole("button", { name: "Beleg fehlt" });
    expect(await opener.getAttribute("aria-expanded")).toBe("false");
    await opener.focus();
    await page.keyboard.press("Enter");

    const picker = page.getByRole("dialog", { name: "Beleg manuell zuordnen" });
    await picker.waitFor();
    expect(await opener.getAttribute("aria-expanded")).toBe("true");
    expect(await opener.getAttribute("aria-controls")).toBe(await picker.getAttribute("id"));
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label")))
      .toBe("Beleg suchen");

    // Every part of it can be seen: inside the window and the topmost element at its place.
    for (const name of [/Neuen Beleg für Rest erfassen/, /Kein Beleg erforderlich/, /Baumarkt Nord GmbH/]) {
      const button = picker.getByRole("button", { name });
      const seen = await button.evaluate((element) => {
        const box = element.getBoundingClientRect();
        const inside = box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth;
        const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return inside && (top === element || element.contains(top));
      });
      expect(seen, String(name)).toBe(true);
    }

    await page.keyboard.press("Escape");
    await picker.waitFor({ state: "detached" });
    expect(await opener.getAttribute("aria-expanded")).toBe("false");
    expect(await opener.evaluate((element) => element === document.activeElement)).toBe(true);
  });

  it("hands focus back to the row's opener when the dialog it opened closes", async () => {
    const month = {
      ...workspaceDocument(),
      bankTransactions: [booking],
      receipts: [hardwareStoreReceipt("receipt-1")],
    };
    const page = await openWorkspacePage(harness, month, "/kontoauszuege");
    const opener = page.locator('[data-bank-row="bank-1"]').getByRole("button", { name: "Beleg fehlt" });
    await opener.focus();
    await page.keyboard.press("Enter");
    const picker = page.getByRole("dialog", { name: "Beleg manuell zuordnen" });
    await picker.getByRole("button", { name: /Neuen Beleg für Rest erfassen/ }).focus();
    await page.keyboard.press("Enter");
    const dialog = page.locator('[data-assignment-dialog="bank-1"]');
    await dialog.waitFor();
    await expect.poll(() => dialog.evaluate((element) => element.contains(document.activeElement))).toBe(true);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await expect.poll(() => opener.evaluate((element) => element === document.activeElement)).toBe(true);
    await page.close();
  });
});
