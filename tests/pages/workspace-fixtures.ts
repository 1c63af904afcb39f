// Data documents for the workspace page tests, and the signed-in opening of a workspace page.

import type { Page } from "playwright-core";
import { createPeriod } from "../../web/store/businesses";
import { signedInStorage, testAccount, type PageHarness } from "./browser";
import { configuredVault } from "./frame-fixtures";

export const mainCompany = { name: "Haupt GmbH", country: "DE", businessType: "Handel", filingFrequency: "monatlich" };

export function month(
  year: number,
  monthNumber: number,
  extra: Record<string, unknown> = {},
  businessId = "business-default",
  name = "Haupt GmbH",
) {
  return { ...createPeriod(year, monthNumber, name, businessId), ...extra };
}

export function grossSale(periodId: string, gross: number, rate = 19, extra: Record<string, unknown> = {}) {
  const net = Math.round((gross / (1 + rate / 100)) * 100) / 100;
  const vat = Math.round((gross - net) * 100) / 100;
  return {
    id: `sale-${periodId}-${gross}-${rate}`,
    periodId,
    entryType: "month",
    date: "2026-03-31",
    description: "Monatsumsatz",
    paymentMethod: "Überweisung/Rechnung",
    net7: rate === 7 ? net : 0,
    vat7: rate === 7 ? vat : 0,
    gross7: rate === 7 ? gross : 0,
    net19: rate === 19 ? net : 0,
    vat19: rate === 19 ? vat : 0,
    gross19: rate === 19 ? gross : 0,
    net0: rate === 0 ? gross : 0,
    vat0: 0,
    gross0: rate === 0 ? gross : 0,
    vatBreakdown: [{ vatRate: rate, net, vat, gross }],
    totalNet: net,
    totalVat: vat,
    totalGross: gross,
    ...extra,
  };
}

/** A one-business document with the given months, the first one active. */
/** A checked receipt of 119 euros from a hardware store, not yet linked. */
export const hardwareStoreReceipt = (id: string) => ({
  id,
  periodId: "2026-03",
  source: "manual",
  supplier: "Baumarkt Nord GmbH",
  invoiceDate: "2026-03-09",
  grossAmount: 119,
  netAmount: 100,
  vatAmount: 19,
  vatRate: 19,
  category: "Material",
  status: "checked",
});

/** An outgoing March booking still without its receipt. */
export const openDebit = (id: string, bookingText: string, amount: number) => ({
  id,
  periodId: "2026-03",
  date: "2026-03-10",
  bookingText,
  amount,
  category: "Sonstiges",
  status: "receipt_missing",
});

export function workspaceDocument(
  options: {
    periods?: Record<string, unknown>[];
    salesEntries?: Record<string, unknown>[];
    company?: Record<string, unknown>;
    businesses?: Record<string, unknown>[];
    activeBusinessId?: string;
    activePeriodId?: string;
  } = {},
) {
  const company = options.company ?? mainCompany;
  const periods = options.periods ?? [month(2026, 3)];
  return {
    activeBusinessId: options.activeBusinessId ?? "business-default",
    activePeriodId: options.activePeriodId ?? (periods[0].id as string),
    businesses: options.businesses ?? [{ ...company, id: "business-default" }],
    periods,
    salesEntries: options.salesEntries ?? [],
    bankTransactions: [],
    receipts: [],
    menuSplits: [],
    importBatches: [],
    auditLog: [],
    company,
    localVault: configuredVault,
  };
}

/** Storage entries that mark the setup tour and the contextual tours of an account as dismissed. */
export function toursDismissed(accountId: string): Record<string, string> {
  const done = JSON.stringify({ status: "dismissed", updatedAt: "2026-01-01T00:00:00.000Z" });
  return {
    [`zantor-setup-tour-v1:${accountId}`]: done,
    [`zantor-contextual-tour-v1:${accountId}:sales`]: done,
    [`zantor-contextual-tour-v1:${accountId}:receipts`]: done,
    [`zantor-contextual-tour-v1:${accountId}:statements`]: done,
  };
}

/**
 * Opens a workspace page signed in with the document and the tours dismissed, once the workspace
 * has loaded; `storage` adds entries, `notifications` grants the page's notification permission.
 */
export async function openWorkspacePage(
  harness: PageHarness,
  document: unknown,
  path: string,
  options: { storage?: Record<string, string>; notifications?: boolean } = {},
): Promise<Page> {
  const { context, page } = await harness.openPage({
    storage: { ...signedInStorage(document), ...toursDismissed(testAccount.userId), ...options.storage },
  });
  if (options.notifications) await context.grantPermissions(["notifications"], { origin: harness.baseUrl });
  await page.goto(`${harness.baseUrl}${path}`);
  await page.locator('[data-workspace-loaded="true"]').waitFor();
  return page;
}
