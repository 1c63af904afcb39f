import { describe, expect, it } from "vitest";
import { signedInStorage, testAccount, fileHarness, nbsp } from "./browser";
import {
  buyer,
  invoiceRecord,
  invoicingDocument,
  invoicingKey,
  invoicingStore,
  issuingCompany,
  openInvoicing,
  startClock,
} from "./invoicing-invoice-fixtures";
import { month, toursDismissed } from "./workspace-fixtures";

const harness = fileHarness();

function figure(page: import("playwright-core").Page, label: string) {
  return page.locator(`[data-kpi-card="${label}"] [data-kpi-value]`);
}

describe("office dashboard", () => {
  it("shows the month's figures and the first six next steps in order", async () => {
    const invoices = [
      // The page's clock stands in June 2026, so a sent May invoice with 14 days is overdue.
      invoiceRecord("qv-inv-001", { status: "sent", invoiceNumber: "RE-2026-001" }),
      invoiceRecord("qv-inv-002", { status: "sent", invoiceNumber: "RE-2026-002", paymentTermsDays: 5000 }),
      invoiceRecord("qv-inv-003", { status: "finalized", invoiceNumber: "RE-2026-003" }),
      invoiceRecord("qv-inv-004", { status: "draft", invoiceNumber: "ENT-2026-004", customerId: "gone" }),
      invoiceRecord("qv-inv-005", { status: "paid", invoiceNumber: "RE-2026-005" }),
      invoiceRecord("qv-inv-006", { status: "sent", invoiceNumber: "RE-2026-006", invoiceDate: "2026-04-30" }),
    ];
    const quotes = ["a", "b", "c"].map((suffix, index) => ({
      id: `qv-quote-${suffix}`,
      quoteNumber: `2026-00${index + 1}`,
      customerId: buyer.id,
      quoteDate: "2026-05-03",
      validUntil: `2026-06-0${3 - index}`,
      note: "",
      items: [],
    }));
    const page = await openInvoicing(harness(), "/quorvel", invoicingStore({ invoices, quotes }));
    await expect(page.locator("h1").filter({ hasText: "Office-Dashboard" }).count()).resolves.toBe(1);
    await expect.poll(() => figure(page, "Nicht bezahlt").textContent()).toBe("2");
    await expect.poll(() => figure(page, "Überfällig").textContent()).toBe("1");
    await expect.poll(() => figure(page, "Rechnungen Entwurf").textContent()).toBe("1");
    await expect.poll(() => figure(page, "Offener Betrag").textContent()).toBe(`2.380,00${nbsp}€`);
    await expect.poll(() => figure(page, "Kunden").textContent()).toBe("1");
    // A one-to-three digit value uses the large size, a euro text of ten characters at most 1.5rem,
    // smaller where its ring is too narrow for it.
    await expect(figure(page, "Kunden").evaluate((element) => getComputedStyle(element).fontSize)).resolves.toBe(
      "48px",
    );
    await expect(
      figure(page, "Offener Betrag").evaluate((element) => (element as HTMLElement).style.fontSize),
    ).resolves.toMatch(/^min\(1\.5rem, /);

    await expect(page.getByText("Rechnungen werden für Mai 2026 ausgewertet.").count()).resolves.toBe(1);
    const steps = await page
      .locator("[data-next-step]")
      .evaluateAll((cards) => cards.map((card) => card.getAttribute("data-next-step")));
    expect(steps).toEqual([
      "invoice-overdue-qv-inv-001",
      "invoice-draft-qv-inv-004",
      "invoice-finalized-qv-inv-003",
      "quote-qv-quote-c",
      "quote-qv-quote-b",
      "quote-qv-quote-a",
    ]);
    await expect
      .poll(() => page.locator('[data-next-step="invoice-draft-qv-inv-004"]').textContent())
      .toContain("Rechnung ENT-2026-004 für Kunde prüfen.");
    await expect
      .poll(() => page.locator('[data-next-step="invoice-overdue-qv-inv-001"]').textContent())
      .toContain(`Fällig seit 26.05.2026. Offener Betrag: 1.190,00${nbsp}€.`);
  });

  it("sums all businesses in the combined view and refuses the per-business views there", async () => {
    const document = invoicingDocument(issuingCompany, {
      businesses: [
        { ...issuingCompany, id: "business-default" },
        { ...issuingCompany, id: "business-zwei", name: "Zweitbetrieb" },
      ],
      activeBusinessId: "all-businesses",
      periods: [month(2026, 5)],
    });
    const storage = {
      ...signedInStorage(document),
      ...toursDismissed(testAccount.userId),
      [invoicingKey()]: JSON.stringify(
        invoicingStore({
          invoices: [
            invoiceRecord("qv-inv-001", { status: "sent", invoiceDate: "2025-01-10", invoiceNumber: "RE-2025-001" }),
          ],
        }),
      ),
      [invoicingKey("business-zwei")]: JSON.stringify(
        invoicingStore({ customers: [], invoices: [invoiceRecord("qv-inv-101", { status: "draft" })] }),
      ),
    };
    const { page } = await harness().openPage({ storage });
    await startClock(page);
    await page.goto(`${harness().baseUrl}/quorvel`);
    await page.getByText("Alle Betriebe zusammen").waitFor();
    await expect.poll(() => figure(page, "Nicht bezahlt").textContent()).toBe("1");
    await expect.poll(() => figure(page, "Rechnungen Entwurf").textContent()).toBe("1");
    const rows = await page
      .locator("table tbody tr")
      .evaluateAll((lines) =>
        lines.map((line) => (line as HTMLElement).innerText.split("\t").map((cell) => cell.trim())),
      );
    expect(rows).toEqual([
      ["Lindenkamp Design GmbH", "1", "0", "1", `1.190,00${nbsp}€`, "1"],
      ["Zweitbetrieb", "0", "1", "0", `0,00${nbsp}€`, "0"],
    ]);

    await page.goto(`${harness().baseUrl}/quorvel/rechnungen`);
    await page.locator("[data-combined-view-notice]").waitFor();
    await expect(page.getByText("Rechnungen ist nur pro Betrieb verfügbar").count()).resolves.toBe(1);
    await expect(page.locator("[data-invoice-table]").count()).resolves.toBe(0);
    // Nothing is written under the combined selection.
    const keys = await page.evaluate(() =>
      Object.keys(window.localStorage).filter((key) => key.includes(":quorvel:all-businesses")),
    );
    expect(keys).toEqual([]);
  });
});
