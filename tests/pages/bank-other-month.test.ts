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

/** A locked May whose receipt KR-05/118 (428,00 € at 7 %) is half paid there, and June's rest. */
function juneDocument() {
  const may = month(2026, 5, { status: "locked", lockedAt: "2026-06-01T08:00:00.000Z" });
  const june = month(2026, 6);
  return {
    ...workspaceDocument({ periods: [may, june], activePeriodId: june.id }),
    receipts: [
      {
        id: "kr-118",
        periodId: may.id,
        source: "manual",
        supplier: "Kaffeerösterei Brandt",
        invoiceNumber: "KR-05/118",
        invoiceDate: "2026-05-12",
        grossAmount: 428,
        netAmount: 400,
        vatAmount: 28,
        vatRate: 7,
        category: "Wareneinkauf",
        status: "checked",
        note: "",
        bankAllocations: [
          { id: "a-mai", bankTransactionId: "b-mai", amount: 214, createdAt: "2026-05-20T08:00:00.000Z" },
        ],
      },
    ],
    bankTransactions: [
      {
        id: "b-mai",
        periodId: may.id,
        date: "2026-05-20",
        bookingText: "ONLINE-UEBERWEISUNG KR-05/118 1/2",
        amount: -214,
        category: "Wareneinkauf",
        status: "cleared",
        receiptId: "kr-118",
      },
      {
        id: "b-juni",
        periodId: june.id,
        date: "2026-06-19",
        bookingText: "ONLINE-UEBERWEISUNG KR-05/118 2/2",
        amount: -214,
        category: "Wareneinkauf",
        status: "receipt_missing",
      },
    ],
  };
}

describe("June's instalment of a May receipt", () => {
  it("is offered with what is open, asked about before booking without it, and settles without new VAT", async () => {
    const page = await openWorkspacePage(harness, juneDocument(), "/kontoauszuege");
    await page.locator('[data-bank-row="b-juni"]').getByRole("button", { name: "Manuell buchen" }).click();
    const dialog = page.locator('[data-assignment-dialog="b-juni"]');
    const offer = dialog.locator('[data-other-month-offer="kr-118"]');
    await expect.poll(() => offer.textContent()).toContain("Beleg KR-05/118 vom 12.05.2026 ist bereits im Mai gebucht");
    expect((await offer.textContent())?.replace(/\s/g, " ")).toContain("428,00 € · offen 214,00 €");

    await dialog.getByRole("button", { name: "Ohne Beleg buchen" }).click();
    const question = dialog.locator("[data-assignment-other-month]");
    await expect.poll(() => question.textContent()).toContain("Diese Abbuchung mit dem Beleg verknüpfen?");
    await question.getByRole("button", { name: "Mit diesem Beleg verknüpfen" }).click();
    await expect.poll(async () => (await stored(page)).bankTransactions[1].status).toBe("cleared");
    const document = (await storedDocument(page)) as Stored & {
      bankTransactions: { otherMonthReceipt?: { receiptId: string; amount?: number } }[];
    };
    expect(document.bankTransactions[1].otherMonthReceipt).toMatchObject({ receiptId: "kr-118", amount: 214 });
    expect(document.bankTransactions[1].manualInputVat).toBeUndefined();
    expect(document.receipts).toEqual(juneDocument().receipts);
    expect(document.auditLog[0]).toMatchObject({ action: "assigned", entityId: "b-juni", periodId: "2026-06" });

    await page.goto(`${harness.baseUrl}/ustva`);
    await page.locator('[data-workspace-loaded="true"]').waitFor();
    await expect.poll(() => page.getByRole("row", { name: /Kz 66/ }).textContent()).toContain("0,00\u00a0€");
    await page.close();
  });
});

describe("January's receipt picker", () => {
  it("offers December's receipt the booking names, with its month, and links it", async () => {
    const december = month(2025, 12, { status: "locked", lockedAt: "2026-01-05T08:00:00.000Z" });
    const january = month(2026, 1);
    const base = {
      ...workspaceDocument({ periods: [december, january], activePeriodId: january.id }),
      receipts: [
        {
          id: "sd-4711",
          periodId: december.id,
          source: "manual",
          supplier: "Softwaredienst Nord",
          invoiceNumber: "SD-4711-2026",
          invoiceDate: "2025-12-22",
          grossAmount: 119,
          netAmount: 100,
          vatAmount: 19,
          vatRate: 19,
          category: "Software",
          status: "checked",
          note: "",
        },
      ],
      bankTransactions: [
        {
          id: "b-januar",
          periodId: january.id,
          date: "2026-01-08",
          bookingText: "LASTSCHRIFT SD-4711-2026",
          amount: -119,
          category: "Software",
          status: "receipt_missing",
        },
      ],
    };
    const page = await openWorkspacePage(harness, base, "/kontoauszuege");
    const row = page.locator('[data-bank-row="b-januar"]');
    await row.getByRole("button", { name: "Beleg fehlt" }).click();
    const candidate = page.locator('[data-picker-candidate="sd-4711"]');
    await expect.poll(() => candidate.textContent()).toContain("Re-Nr. SD-4711-2026 · aus Dezember 2025");
    expect(await page.locator("[data-receipt-picker]").textContent()).not.toContain("Kein offener Beleg gefunden.");
    await candidate.click();
    await expect.poll(async () => (await stored(page)).bankTransactions[0].status).toBe("cleared");
    const document = await stored(page);
    expect(document.bankTransactions[0].otherMonthReceipt?.receiptId).toBe("sd-4711");
    expect(document.receipts).toEqual(base.receipts);
    await page.close();
  });
});

describe("June's transfer of May's rest and a June receipt", () => {
  it("links May's rest, keeps the dialog open for the rest of 100,00 € and settles it with June's receipt", async () => {
    const base = juneDocument();
    const transfer = {
      ...base.bankTransactions[1],
      amount: -314,
      bookingText: "ONLINE-UEBERWEISUNG KR-05/118 2/2 + GH-0617",
    };
    const start = { ...base, bankTransactions: [base.bankTransactions[0], transfer] };
    const page = await openWorkspacePage(harness, start, "/kontoauszuege");
    await page.locator('[data-bank-row="b-juni"]').getByRole("button", { name: "Manuell buchen" }).click();
    const dialog = page.locator('[data-assignment-dialog="b-juni"]');
    const offer = dialog.locator('[data-other-month-offer="kr-118"]');
    await expect.poll(() => offer.textContent().then((text) => text?.replace(/\s/g, " "))).toContain("offen 214,00 €");
    await offer.getByRole("button", { name: "Verknüpfen" }).click();

    const link = dialog.locator('[data-assignment-other-month-link="kr-118"]');
    await expect
      .poll(() => link.textContent().then((text) => text?.replace(/\s/g, " ")))
      .toContain("214,00 € von 428,00 €");
    await expect.poll(() => dialog.getByLabel("Gesamtbetrag").inputValue()).toBe("100,00");
    expect(await dialog.locator("[data-other-month-offer]").count()).toBe(0);
    let document = (await storedDocument(page)) as Stored & {
      bankTransactions: { status: string; otherMonthReceipt?: { receiptId: string; amount?: number } }[];
    };
    expect(document.bankTransactions[1]).toMatchObject({
      status: "receipt_missing",
      otherMonthReceipt: { receiptId: "kr-118", amount: 214 },
    });

    await dialog.getByLabel("Lieferant").fill("Getränke Hoff");
    await dialog
      .locator("[data-assignment-proof]")
      .setInputFiles({ name: "gh-0617.pdf", mimeType: "application/pdf", buffer: Buffer.from("%PDF-1.4\n%%EOF\n") });
    await dialog.getByRole("button", { name: "Beleg zuordnen" }).click();
    await expect.poll(async () => (await stored(page)).bankTransactions[1].status).toBe("cleared");
    document = (await storedDocument(page)) as typeof document;
    const own = document.receipts.find((receipt) => receipt.periodId === "2026-06") as unknown as {
      grossAmount: number;
      bankAllocations: { bankTransactionId: string; amount: number }[];
    };
    expect(own).toMatchObject({ grossAmount: 100, bankAllocations: [{ bankTransactionId: "b-juni", amount: 100 }] });
    expect(document.bankTransactions[1].otherMonthReceipt).toMatchObject({ receiptId: "kr-118", amount: 214 });
    expect(document.receipts.find((receipt) => receipt.id === "kr-118")).toEqual(base.receipts[0]);

    // June's input VAT is the June receipt's alone; May's counts once, in May.
    await page.goto(`${harness.baseUrl}/ustva`);
    await page.locator('[data-workspace-loaded="true"]').waitFor();
    await expect.poll(() => page.getByRole("row", { name: /Kz 66/ }).textContent()).toContain("15,97\u00a0€");
    await page.close();
  });

  it("offers May's rest in the receipt picker for what June's receipt leaves", async () => {
    const base = juneDocument();
    const juneReceipt = {
      ...base.receipts[0],
      id: "gh-0617",
      periodId: "2026-06",
      supplier: "Getränke Hoff",
      invoiceNumber: "GH-0617",
      invoiceDate: "2026-06-17",
      grossAmount: 100,
      netAmount: 84.03,
      vatAmount: 15.97,
      vatRate: 19,
      bankAllocations: [
        { id: "a-juni", bankTransactionId: "b-juni", amount: 100, createdAt: "2026-06-19T08:00:00.000Z" },
      ],
    };
    const transfer = {
      ...base.bankTransactions[1],
      amount: -314,
      bookingText: "ONLINE-UEBERWEISUNG KR-05/118 2/2 + GH-0617",
      receiptId: "gh-0617",
    };
    const start = {
      ...base,
      receipts: [...base.receipts, juneReceipt],
      bankTransactions: [base.bankTransactions[0], transfer],
    };
    const page = await openWorkspacePage(harness, start, "/kontoauszuege");
    await page.locator('[data-bank-row="b-juni"]').getByRole("button", { name: "+ Rest zuordnen" }).click();
    const candidate = page.locator('[data-picker-candidate="kr-118"]');
    await expect.poll(() => candidate.textContent()).toContain("aus Mai");
    await candidate.click();
    await expect.poll(async () => (await stored(page)).bankTransactions[1].status).toBe("cleared");
    const document = (await storedDocument(page)) as {
      bankTransactions: { otherMonthReceipt?: { receiptId: string; amount?: number } }[];
      receipts: unknown[];
    };
    expect(document.bankTransactions[1].otherMonthReceipt).toMatchObject({ receiptId: "kr-118", amount: 214 });
    expect(document.receipts).toEqual(start.receipts);
    await page.close();
  });
});
