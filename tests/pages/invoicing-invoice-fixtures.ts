import type { Page } from "playwright-core";
import { accountDataStorageKey } from "../../web/store/accounts";
import { signedInStorage, storedJoined, testAccount, type PageHarness } from "./browser";
import { month, toursDismissed, workspaceDocument } from "./workspace-fixtures";

// Data documents and invoicing stores for the invoices, credit-note and dashboard page tests.

export const issuingCompany = {
  name: "Lindenkamp Design GmbH",
  ownerName: "Selin Arda",
  contactEmail: "rechnung@lindenkamp.example",
  phone: "+49 30 1234567",
  street: "Musterstraße 12",
  postalCode: "10115",
  city: "Berlin",
  country: "DE",
  businessType: "Dienstleistung",
  filingFrequency: "monatlich",
  taxNumber: "30/123/45678",
  vatId: "DE123456789",
  taxOffice: "Finanzamt Berlin Mitte",
  bankName: "Berliner Bank",
  iban: "DE02120300000000202051",
};

export const buyer = {
  id: "qv-cust-1",
  companyName: "Berg & Söhne KG",
  contactName: "Otto Berg",
  email: "einkauf@berg.example",
  street: "Hafenweg 3a",
  postalCode: "20457",
  city: "Hamburg",
  country: "Deutschland",
  buyerReference: "04011000-12345-67",
  paymentTermsDays: 14,
  vatId: "DE987654321",
};

export function invoiceRecord(id: string, overrides: Record<string, unknown> = {}) {
  return {
    id,
    customerId: buyer.id,
    invoiceNumber: `ENT-2026-${id.slice(-3)}`,
    invoiceDate: "2026-05-12",
    serviceDate: "2026-05-10",
    paymentTermsDays: 14,
    status: "draft",
    note: "",
    items: [{ id: `${id}-item`, description: "Gestaltung Broschüre", quantity: 1, unitPrice: 1000, vatRate: 19 }],
    ...overrides,
  };
}

export function invoicingStore(overrides: Record<string, unknown> = {}) {
  return { customers: [buyer], invoices: [], quotes: [], documents: [], creditNotes: [], auditLog: [], ...overrides };
}

export function invoicingKey(businessId = "business-default"): string {
  return `${accountDataStorageKey(testAccount.userId)}:quorvel:${businessId}`;
}

export const may2026 = month(2026, 5);

export function invoicingDocument(
  company: Record<string, unknown> = issuingCompany,
  extra: Parameters<typeof workspaceDocument>[0] = {},
) {
  return workspaceDocument({ company, periods: [may2026], ...extra });
}

/** Lets the page's clock run from a fixed moment (mid June 2026 by default). */
export async function startClock(page: Page, now = "2026-06-15T10:00:00.000Z"): Promise<void> {
  await page.clock.install({ time: new Date(now) });
  await page.clock.resume();
}

/** Opens an invoicing route with the given store and waits for the module. */
export async function openInvoicing(
  harness: PageHarness,
  path: string,
  store: unknown,
  options: { document?: unknown; extraStorage?: Record<string, string>; now?: string } = {},
): Promise<Page> {
  const document = options.document ?? invoicingDocument();
  const { page } = await harness.openPage({
    storage: {
      ...signedInStorage(document),
      ...toursDismissed(testAccount.userId),
      [invoicingKey()]: JSON.stringify(store),
      ...options.extraStorage,
    },
  });
  await startClock(page, options.now);
  await page.goto(`${harness.baseUrl}${path}`);
  await page.locator("[data-quorvel-header]").waitFor();
  return page;
}

export interface StoredInvoicing {
  customers: Array<Record<string, unknown> & { id: string }>;
  invoices: Array<Record<string, unknown> & { id: string; invoiceNumber: string; status: string }>;
  creditNotes: Array<Record<string, unknown> & { id: string; creditNoteNumber: string; status: string }>;
  quotes: Array<Record<string, unknown> & { id: string }>;
  auditLog: Array<{ action: string; entityId: string; documentNumber: string }>;
}

export async function storedInvoicing(page: Page, businessId = "business-default"): Promise<StoredInvoicing> {
  return (await storedJoined(page, invoicingKey(businessId))) as StoredInvoicing;
}

/** The notice line of the module header. */
export function notice(page: Page) {
  return page.locator("[data-quorvel-notice]");
}
