import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { accountDataStorageKey } from "../../web/store/accounts";
import { startPageHarness, storedDocument, storedJoined, testAccount, type PageHarness } from "./browser";
import { grossSale, month, openWorkspacePage, workspaceDocument } from "./workspace-fixtures";

let harness: PageHarness;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGE_WEB_DIR);
});

afterAll(async () => {
  await harness?.close();
});

const invoicingKey = `${accountDataStorageKey(testAccount.userId)}:quorvel:business-default`;

interface Stored {
  bankTransactions: {
    id: string;
    status: string;
    manualInputVat?: unknown;
    linkedInvoiceId?: string;
    linkedCreditNoteId?: string;
    returnsBookingId?: string;
  }[];
  salesEntries: { id: string; periodId: string; totalNet: number; totalVat: number; totalGross: number }[];
  auditLog: { action: string; entityId: string; reason: string }[];
}

const stored = async (page: Page) => (await storedDocument(page)) as Stored;

const customer = { id: "qv-cust-1", companyName: "Sonnig GmbH", contactName: "Eva Sonnig", email: "eva@sonnig.test" };

function invoice(id: string, invoiceNumber: string, unitPrice: number, status: string) {
  return {
    id,
    customerId: customer.id,
    invoiceNumber,
    invoiceDate: "2026-03-02",
    serviceDate: "2026-03-02",
    status,
    paymentTermsDays: 14,
    note: "",
    items: [{ id: `${id}-item`, description: "Montage", quantity: 1, unitPrice, vatRate: 19 }],
  };
}

/** March with an incoming payment linked to the invoice and the sale it booked; April with the debit. */
function document(invoiceId: string, invoiceNumber: string, gross: number, debit: Record<string, unknown>) {
  const march = month(2026, 3, { status: "locked", lockedAt: "2026-04-02T08:00:00.000Z" });
  const april = month(2026, 4);
  return {
    ...workspaceDocument({
      periods: [march, april],
      activePeriodId: april.id,
      salesEntries: [grossSale(march.id, gross, 19, { id: `sale-bank-in-1-invoice-${invoiceId}`, entryType: "day" })],
    }),
    bankTransactions: [
      {
        id: "in-1",
        periodId: march.id,
        date: "2026-03-12",
        bookingText: "LASTSCHRIFT Sonnig GmbH",
        amount: gross,
        category: "Umsatz",
        status: "cleared",
        linkedInvoiceId: invoiceId,
        linkedInvoiceNumber: invoiceNumber,
        incomeDocumentSource: "quorvel",
      },
      {
        id: "out-1",
        periodId: april.id,
        date: "2026-04-20",
        amount: -gross,
        category: "Sonstiges",
        status: "receipt_missing",
        ...debit,
      },
    ],
  };
}

async function openDialog(page: Page) {
  await page.locator('[data-bank-row="out-1"]').getByRole("button", { name: "Manuell buchen" }).click();
  return page.locator('[data-assignment-dialog="out-1"]');
}

describe("April's refund of a credit note to a paid March invoice", () => {
  it("is booked as a negative sale at the credit note's rate, without input VAT", async () => {
    const base = document("inv-41", "RE-2026-041", 2567.45, {
      amount: -357,
      bookingText: "Erstattung GS-RE-2026-041-1",
    });
    const invoicing = {
      customers: [customer],
      invoices: [invoice("inv-41", "RE-2026-041", 2157.52, "paid")],
      quotes: [],
      documents: [],
      creditNotes: [
        {
          id: "gs-1",
          invoiceId: "inv-41",
          creditNoteNumber: "GS-RE-2026-041-1",
          issueDate: "2026-04-15",
          draft: { gross: "357,00", vatRate: "19", reason: "Minderung" },
          sent: true,
          status: "sent",
        },
      ],
      auditLog: [],
    };
    const page = await openWorkspacePage(harness, base, "/kontoauszuege", {
      storage: { [invoicingKey]: JSON.stringify(invoicing) },
    });
    const dialog = await openDialog(page);
    const target = dialog.locator('[data-refund-target="gs-1"]');
    await expect.poll(() => target.textContent()).toContain("Gutschrift GS-RE-2026-041-1 zu Rechnung RE-2026-041");
    expect((await target.textContent())?.replace(/\s/g, " ")).toContain("erstattbar 357,00 €");
    await target.getByRole("button", { name: "Als Erstattung buchen" }).click();
    await expect.poll(async () => (await stored(page)).bankTransactions[1].status).toBe("cleared");
    const after = await stored(page);
    expect(after.bankTransactions[1]).toMatchObject({ linkedInvoiceId: "inv-41", linkedCreditNoteId: "gs-1" });
    expect(after.bankTransactions[1].manualInputVat).toBeUndefined();
    expect(after.salesEntries.find((sale) => sale.id === "sale-bank-out-1-invoice-inv-41")).toMatchObject({
      periodId: "2026-04",
      totalNet: -300,
      totalVat: -57,
      totalGross: -357,
    });
    expect(after.auditLog[0]).toMatchObject({ action: "assigned", entityId: "out-1" });

    // The invoices view names the credit note refunded.
    await page.goto(`${harness.baseUrl}/quorvel/rechnungen`);
    const row = page.locator('[data-credit-note-row="gs-1"]');
    await expect.poll(() => row.locator("[data-credit-note-refunded]").textContent()).toBe("erstattet");
    await page.close();
  });
});

describe("April's Rücklastschrift of a March payment", () => {
  it("reverses the sale and sets the invoice open again; undone, the invoice is paid again", async () => {
    const base = document("inv-33", "RE-2026-033", 595, { bookingText: "RUECKLASTSCHRIFT RE-2026-033 MD06" });
    const invoicing = {
      customers: [customer],
      invoices: [invoice("inv-33", "RE-2026-033", 500, "paid")],
      quotes: [],
      documents: [],
      creditNotes: [],
      auditLog: [],
    };
    const page = await openWorkspacePage(harness, base, "/kontoauszuege", {
      storage: { [invoicingKey]: JSON.stringify(invoicing) },
    });
    const dialog = await openDialog(page);
    const section = dialog.locator("[data-assignment-return]");
    await expect.poll(() => section.textContent()).toContain("Zahlungseingang vom 12.03.2026");
    // Booked without a receipt it takes no input VAT: the dialog says where to book it.
    await dialog.getByRole("button", { name: "19 %", exact: true }).click();
    await dialog.getByRole("button", { name: "Ohne Beleg buchen" }).click();
    await expect
      .poll(() => dialog.locator("[data-assignment-status]").textContent())
      .toContain("enthält keine Vorsteuer. Bitte „Als Rücklastschrift buchen“ wählen");
    expect((await stored(page)).bankTransactions[1].status).toBe("receipt_missing");
    await section.getByRole("button", { name: "Als Rücklastschrift buchen" }).click();
    await expect.poll(async () => (await stored(page)).bankTransactions[1].status).toBe("cleared");
    const after = await stored(page);
    expect(after.bankTransactions[1]).toMatchObject({ returnsBookingId: "in-1", linkedInvoiceId: "inv-33" });
    expect(after.salesEntries.find((sale) => sale.id === "sale-bank-out-1-invoice-inv-33")).toMatchObject({
      periodId: "2026-04",
      totalNet: -500,
      totalVat: -95,
    });
    await expect
      .poll(
        async () => ((await storedJoined(page, invoicingKey)) as { invoices: { status: string }[] }).invoices[0].status,
      )
      .toBe("sent");
    await page.getByRole("button", { name: /^Gebucht/ }).click();
    const row = page.locator('[data-bank-row="out-1"]');
    await expect.poll(() => row.textContent()).toContain("Rücklastschrift · Rechnung RE-2026-033");

    // Undone, the payment counts again and settles the invoice.
    await row.getByRole("button", { name: /rückgängig machen$/ }).click();
    await expect.poll(async () => (await stored(page)).bankTransactions[1].status).toBe("receipt_missing");
    await expect
      .poll(
        async () => ((await storedJoined(page, invoicingKey)) as { invoices: { status: string }[] }).invoices[0].status,
      )
      .toBe("paid");
    await page.close();
  });
});
