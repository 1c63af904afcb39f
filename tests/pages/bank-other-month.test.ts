import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startPageHarness, storedDocument, type PageHarness } from "./browser";
import { month, openWorkspacePage, workspaceDocument } from "./workspace-fixtures";

let harness: PageHarness;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGE_WEB_DIR);
});

afterAll(async () => {
  await harness?.close();
});

interface Stored {
  receipts: { id: string; periodId: string; status: string }[];
  bankTransactions: {
    id: string;
    status: string;
    manualInputVat?: { vatAmount: number };
    otherMonthReceipt?: { receiptId: string };
    confirmedDistinctFrom?: string[];
  }[];
  auditLog: { action: string; entityId: string; periodId: string }[];
}

const stored = async (page: Page) => (await storedDocument(page)) as Stored;

/** A locked March with the checked receipt RE-2026-3301 and an open April whose statement pays it. */
function aprilDocument() {
  const march = month(2026, 3, { status: "locked", lockedAt: "2026-04-02T08:00:00.000Z" });
  const april = month(2026, 4);
  return {
    ...workspaceDocument({ periods: [march, april], activePeriodId: april.id }),
    receipts: [
      {
        id: "r-maerz",
        periodId: march.id,
        source: "manual",
        supplier: "Büro Müller & Söhne KG",
        invoiceNumber: "RE-2026-3301",
        invoiceDate: "2026-03-28",
        grossAmount: 238,
        netAmount: 200,
        vatAmount: 38,
        vatRate: 19,
        category: "Bürobedarf",
        status: "checked",
        note: "",
      },
    ],
    bankTransactions: [
      {
        id: "b-april",
        periodId: april.id,
        date: "2026-04-02",
        bookingText: "Überweisung",
        partner: "Büro Müller und Söhne",
        reference: "RE-2026-3301",
        amount: -238,
        category: "Bürobedarf",
        status: "receipt_missing",
      },
    ],
  };
}

async function openDialog(page: Page) {
  await page.locator('[data-bank-row="b-april"]').getByRole("button", { name: "Manuell buchen" }).click();
  const dialog = page.locator('[data-assignment-dialog="b-april"]');
  await expect.poll(() => dialog.locator("[data-other-month-offer]").count()).toBe(1);
  return dialog;
}

describe("April's assignment dialog", () => {
  it("offers March's receipt, asks before booking without it, and links it without new input VAT", async () => {
    const page = await openWorkspacePage(harness, aprilDocument(), "/kontoauszuege");
    const dialog = await openDialog(page);
    expect(await dialog.locator("[data-other-month-offer]").textContent()).toContain(
      "Beleg RE-2026-3301 vom 28.03.2026 ist bereits im März gebucht",
    );

    await dialog.getByRole("button", { name: "Ohne Beleg buchen" }).click();
    const question = dialog.locator("[data-assignment-other-month]");
    await expect
      .poll(() => question.textContent())
      .toContain(
        "Beleg RE-2026-3301 vom 28.03.2026 ist bereits im März gebucht. Diese Abbuchung mit dem Beleg verknüpfen?",
      );
    // Nothing booked while the question is open.
    expect((await stored(page)).bankTransactions[0].manualInputVat).toBeUndefined();

    await question.getByRole("button", { name: "Mit diesem Beleg verknüpfen" }).click();
    await expect.poll(async () => (await stored(page)).bankTransactions[0].status).toBe("cleared");
    const document = await stored(page);
    expect(document.bankTransactions[0].otherMonthReceipt?.receiptId).toBe("r-maerz");
    expect(document.bankTransactions[0].manualInputVat).toBeUndefined();
    expect(document.receipts).toEqual(aprilDocument().receipts);
    expect(document.auditLog[0]).toMatchObject({ action: "assigned", entityId: "b-april", periodId: "2026-04" });

    await page.goto(`${harness.baseUrl}/ustva`);
    await page.locator('[data-workspace-loaded="true"]').waitFor();
    await expect.poll(() => page.getByRole("row", { name: /Kz 66/ }).textContent()).toContain("0,00\u00a0€");
    await page.close();
  });

  it("books without receipt once the user says it is another invoice", async () => {
    const page = await openWorkspacePage(harness, aprilDocument(), "/kontoauszuege");
    const dialog = await openDialog(page);
    await dialog.getByRole("button", { name: "Ohne Beleg buchen" }).click();
    await dialog.getByRole("button", { name: "Trotzdem ohne Beleg buchen" }).click();
    await expect.poll(async () => (await stored(page)).bankTransactions[0].status).toBe("cleared");
    expect((await stored(page)).bankTransactions[0]).toMatchObject({
      manualInputVat: { vatAmount: 38 },
      confirmedDistinctFrom: ["r-maerz"],
    });
    await page.close();
  });
});

describe("April's repeat of March's receipt", () => {
  it("waits uncounted on Belege until it is confirmed as another invoice", async () => {
    const base = aprilDocument();
    const repeat = {
      ...base.receipts[0],
      id: "r-april",
      periodId: "2026-04",
      status: "new",
      repeatsOtherMonthReceipt: "r-maerz",
      note: "Beleg RE-2026-3301 vom 28.03.2026 ist bereits im März gebucht.",
      manualPaymentMethod: "Barzahlung",
      manualBookedAt: "2026-04-03T09:00:00.000Z",
    };
    const page = await openWorkspacePage(harness, { ...base, receipts: [repeat, ...base.receipts] }, "/belege");
    const row = page.locator('[data-receipt-row="r-april"]');
    await row.getByRole("button", { name: "Beleg RE-2026-3301 als eigenen Beleg bestätigen" }).click();
    await expect
      .poll(async () => (await stored(page)).receipts.find((r) => r.id === "r-april")?.status)
      .toBe("checked");
    const document = (await storedDocument(page)) as {
      receipts: { id: string; confirmedDistinctFrom?: string[]; repeatsOtherMonthReceipt?: string }[];
    };
    expect(document.receipts.find((r) => r.id === "r-april")).toMatchObject({ confirmedDistinctFrom: ["r-maerz"] });
    expect(document.receipts.find((r) => r.id === "r-april")?.repeatsOtherMonthReceipt).toBeUndefined();
    await expect.poll(() => row.getByRole("button", { name: /als eigenen Beleg bestätigen/ }).count()).toBe(0);
    await page.close();
  });
});
