// A month with every row state for the accessibility page tests.

import { signedInStorage, testAccount } from "./browser";
import { customer, invoicingStore, sentInvoice, storeKey } from "./invoicing-b-fixtures";
import { grossSale, month, toursDismissed, workspaceDocument } from "./workspace-fixtures";

const unreadNote = "Werte konnten nicht sicher gelesen werden. Bitte prüfen.";

/** Private, not deductible, checked, unread and open rows, six-digit totals. */
export const fullMonthDocument = {
  ...workspaceDocument({
    salesEntries: [
      grossSale("2026-03", 238095.24, 19, { id: "sale-month", description: "Monatsumsatz Großhandel" }),
      grossSale("2026-03", 1190, 19, {
        id: "sale-day-1",
        entryType: "day",
        date: "2026-03-02",
        description: "Tageskasse Café",
      }),
      grossSale("2026-03", 214, 7, {
        id: "sale-day-2",
        entryType: "day",
        date: "2026-03-03",
        description: "Außer-Haus-Verkauf",
      }),
    ],
  }),
  bankTransactions: [
    {
      id: "bank-1",
      periodId: "2026-03",
      date: "2026-03-04",
      bookingText: "SEPA-Lastschrift Bäckerei Müller GmbH",
      amount: -119,
      category: "Wareneinkauf",
      status: "cleared",
    },
    {
      id: "bank-2",
      periodId: "2026-03",
      date: "2026-03-06",
      bookingText: "Kartenzahlung Bürobedarf Nord",
      amount: -45.9,
      category: "Sonstiges",
      status: "receipt_missing",
    },
    {
      id: "bank-3",
      periodId: "2026-03",
      date: "2026-03-09",
      bookingText: "Gutschrift Kunde Schröder",
      amount: 595,
      category: "Umsatz",
      status: "new",
    },
    {
      id: "bank-4",
      periodId: "2026-03",
      date: "2026-03-11",
      bookingText: "Überweisung Privatentnahme Inhaberin",
      amount: -1200,
      category: "Privat",
      status: "ignored",
    },
    {
      id: "bank-5",
      periodId: "2026-03",
      date: "2026-03-12",
      bookingText: "Überweisung Lieferant Großküchen Technik Brandenburg",
      amount: -184320.55,
      category: "Wareneinkauf",
      status: "receipt_missing",
    },
  ],
  receipts: [
    {
      id: "receipt-1",
      periodId: "2026-03",
      source: "manual",
      supplier: "Bäckerei Müller GmbH",
      invoiceNumber: "R-2026-117",
      invoiceDate: "2026-03-03",
      grossAmount: 119,
      netAmount: 100,
      vatAmount: 19,
      vatRate: 19,
      category: "Wareneinkauf",
      status: "checked",
      bankAllocations: [
        { id: "alloc-1", bankTransactionId: "bank-1", amount: 119, createdAt: "2026-03-04T10:00:00.000Z" },
      ],
    },
    {
      id: "receipt-2",
      periodId: "2026-03",
      source: "manual",
      supplier: "Druckerei Öztürk",
      invoiceNumber: "RE-1",
      invoiceDate: "2026-03-08",
      grossAmount: 53.5,
      netAmount: 50,
      vatAmount: 3.5,
      vatRate: 7,
      category: "Sonstiges",
      status: "new",
    },
    {
      id: "receipt-3",
      periodId: "2026-03",
      source: "manual",
      supplier: "Möbelhaus Privat KG",
      invoiceDate: "2026-03-10",
      grossAmount: 899,
      netAmount: 755.46,
      vatAmount: 143.54,
      vatRate: 19,
      category: "Privat",
      status: "not_deductible",
    },
    {
      id: "receipt-4",
      periodId: "2026-03",
      source: "upload",
      supplier: "",
      fileName: "scan-0312.pdf",
      invoiceDate: "2026-03-12",
      grossAmount: 0,
      netAmount: 0,
      vatAmount: 0,
      vatRate: 19,
      category: "Sonstiges",
      status: "new",
      note: unreadNote,
    },
  ],
};

export const fullMonthStore = invoicingStore({
  customers: [
    customer("customer-1", "Schröder & Söhne Großhandelsgesellschaft KG", { email: "buchhaltung@schroeder.example" }),
  ],
  invoices: [
    sentInvoice("invoice-1", "RE-2026-0001", "customer-1", 20111.18),
    sentInvoice("invoice-2", "RE-2026-0002", "customer-1", 500, { status: "draft", finalizedAt: undefined }),
  ],
  quotes: [
    {
      id: "quote-1",
      quoteNumber: "AN-2026-0001",
      customerId: "customer-1",
      quoteDate: "2026-03-05",
      validUntil: "2026-04-05",
      status: "open",
      note: "",
      items: [{ id: "quote-item-1", description: "Wartung Kühltheke", quantity: 1, unitPrice: 840, vatRate: 19 }],
    },
  ],
});

/** Storage of a signed-in account with the full month and its invoicing, tours answered. */
export const fullMonthStorage = {
  ...signedInStorage(fullMonthDocument),
  ...toursDismissed(testAccount.userId),
  [storeKey]: JSON.stringify(fullMonthStore),
};

/** The same month submitted and locked. */
export const lockedMonthStorage = {
  ...fullMonthStorage,
  ...signedInStorage({
    ...fullMonthDocument,
    periods: [
      month(2026, 3, { status: "submitted", lockedAt: "2026-04-05T09:00:00.000Z", lockedBy: testAccount.email }),
    ],
  }),
};

/** A signed-in account whose data has no storage location yet: the first-start dialog shows. */
export const noStorageLocation = {
  ...signedInStorage({ ...fullMonthDocument, localVault: undefined }),
  ...toursDismissed(testAccount.userId),
};
