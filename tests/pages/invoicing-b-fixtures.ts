import type { Page } from "playwright-core";
import { signedInStorage, testAccount, type FakeDesktop, type PageHarness } from "./browser";
import { invoicingKey } from "./invoicing-invoice-fixtures";
import { month, toursDismissed, workspaceDocument } from "./workspace-fixtures";

// Stores and pages of the invoicing page tests for customers, quotes and payments.

export { notice, storedInvoicing } from "./invoicing-invoice-fixtures";

export const storeKey = invoicingKey();

export function invoicingStore(parts: Record<string, unknown[]> = {}) {
  return { customers: [], invoices: [], quotes: [], documents: [], creditNotes: [], auditLog: [], ...parts };
}

export function customer(id: string, companyName: string, extra: Record<string, unknown> = {}) {
  return {
    id,
    companyName,
    contactName: "",
    email: "",
    street: "Hauptstr. 1",
    postalCode: "50667",
    city: "Köln",
    country: "Deutschland",
    buyerReference: "",
    paymentTermsDays: 14,
    ...extra,
  };
}

export function sentInvoice(
  id: string,
  invoiceNumber: string,
  customerId: string,
  unitPrice: number,
  extra: Record<string, unknown> = {},
) {
  return {
    id,
    customerId,
    invoiceNumber,
    invoiceDate: "2026-03-10",
    serviceDate: "2026-03-10",
    paymentTermsDays: 3650,
    status: "sent",
    note: "",
    items: [{ id: `item-${id}`, description: "Beratung", quantity: 1, unitPrice, vatRate: 19 }],
    finalizedAt: "2026-03-10T09:00:00.000Z",
    ...extra,
  };
}

/** Opens an invoicing route of a signed-in account with March 2026 active and the given store. */
export async function openInvoicing(
  harness: PageHarness,
  path: string,
  store: unknown = invoicingStore(),
  desktop?: FakeDesktop,
): Promise<Page> {
  const document = workspaceDocument({ periods: [month(2026, 3)] });
  const storage = {
    ...signedInStorage(document),
    ...toursDismissed(testAccount.userId),
    [storeKey]: JSON.stringify(store),
  };
  // In the desktop the storage mirror replaces the page's storage with the snapshot's values.
  const shell = desktop && {
    ...desktop,
    results: {
      load_desktop_storage_snapshot: { version: 1, installationId: "zantor-1-1", updatedAt: "1", values: storage },
      ...desktop.results,
    },
  };
  const { page } = await harness.openPage({ storage, desktop: shell });
  await page.goto(`${harness.baseUrl}${path}`);
  await page.locator("[data-quorvel-header]").waitFor();
  return page;
}
