import { createRequire } from "node:module";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { pageRoutes } from "../../app/routes";
import { signedInStorage, startPageHarness, testAccount, type PageHarness } from "./browser";
import { customer, invoicingStore, sentInvoice, storeKey } from "./invoicing-b-fixtures";
import { grossSale, toursDismissed, workspaceDocument } from "./workspace-fixtures";

// Every route on a seeded month, checked by axe-core inside chromium: no serious or critical finding.

const axeScript = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

const document = {
  ...workspaceDocument({
    salesEntries: [
      grossSale("2026-03", 1190, 19, { entryType: "day", date: "2026-03-02", description: "Tageskasse Café" }),
      grossSale("2026-03", 214, 7, { entryType: "day", date: "2026-03-03", description: "Außer-Haus-Verkauf" }),
    ],
  }),
  bankTransactions: [
    { id: "bank-1", periodId: "2026-03", date: "2026-03-04", bookingText: "SEPA-Lastschrift Bäckerei Müller GmbH", amount: -119, category: "Wareneinkauf", status: "cleared" },
    { id: "bank-2", periodId: "2026-03", date: "2026-03-06", bookingText: "Kartenzahlung Bürobedarf Nord", amount: -45.9, category: "Sonstiges", status: "receipt_missing" },
    { id: "bank-3", periodId: "2026-03", date: "2026-03-09", bookingText: "Gutschrift Kunde Schröder", amount: 595, category: "Umsatz", status: "new" },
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
      bankAllocations: [{ id: "alloc-1", bankTransactionId: "bank-1", amount: 119, createdAt: "2026-03-04T10:00:00.000Z" }],
    },
    { id: "receipt-2", periodId: "2026-03", source: "manual", supplier: "Druckerei Öztürk", invoiceDate: "2026-03-08", grossAmount: 53.5, netAmount: 50, vatAmount: 3.5, vatRate: 7, category: "Sonstiges", status: "new" },
  ],
};

const store = invoicingStore({
  customers: [customer("customer-1", "Schröder & Söhne KG", { email: "buchhaltung@schroeder.example" })],
  invoices: [sentInvoice("invoice-1", "RE-2026-0001", "customer-1", 500)],
});

let harness: PageHarness;
let page: Page;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGE_WEB_DIR);
  const storage = { ...signedInStorage(document), ...toursDismissed(testAccount.userId), [storeKey]: JSON.stringify(store) };
  page = (await harness.openPage({ storage })).page;
});

afterAll(async () => {
  await harness?.close();
});

interface Finding {
  id: string;
  impact: string;
  help: string;
  targets: string[];
}

async function seriousFindings(): Promise<Finding[]> {
  await page.addScriptTag({ path: axeScript });
  return page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run(context: unknown, options: unknown): Promise<{ violations: { id: string; impact: string; help: string; nodes: { target: string[] }[] }[] }> } }).axe;
    const result = await axe.run(window.document, { resultTypes: ["violations"] });
    return result.violations
      .filter((violation) => violation.impact === "serious" || violation.impact === "critical")
      .map((violation) => ({ id: violation.id, impact: violation.impact, help: violation.help, targets: violation.nodes.slice(0, 5).map((node) => node.target.join(" ")) }));
  });
}

describe("accessibility of every route on a seeded month", () => {
  it.each(pageRoutes.map((route) => route.path))("%s", async (path) => {
    await page.goto(`${harness.baseUrl}${path}`);
    const ready = path === "/" ? page.getByTestId("signed-in") : page.locator('[data-workspace-loaded="true"], [data-quorvel-header], main h1');
    await ready.first().waitFor({ timeout: 30000 });
    expect(await seriousFindings()).toEqual([]);
  });
});
