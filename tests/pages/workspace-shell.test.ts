import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startPageHarness, storedDocument, testAccount, type PageHarness } from "./browser";
import { grossSale, hardwareStoreReceipt, month, openWorkspacePage, workspaceDocument } from "./workspace-fixtures";

let harness: PageHarness;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGE_WEB_DIR);
});

afterAll(async () => {
  await harness?.close();
});

interface Stored {
  activePeriodId: string;
  company: { name: string };
  periods: { id: string; year: number; month: number }[];
  bankTransactions: { id: string; reviewNote?: string; status: string }[];
  receipts: { id: string; status: string }[];
  auditLog: unknown[];
}

function open(path: string, document?: unknown): Promise<Page> {
  return openWorkspacePage(harness, document, path);
}

function outgoing(id: string, extra: Record<string, unknown> = {}) {
  return {
    id,
    periodId: "2026-03",
    date: "2026-03-05",
    bookingText: "Lieferung",
    amount: -119,
    category: "Sonstiges",
    status: "new",
    ...extra,
  };
}

describe("workspace loading", () => {
  it("stores a new document of the current month when nothing is stored", async () => {
    const page = await open("/monate");
    await expect.poll(async () => ((await storedDocument(page)) as Stored | null)?.company.name).toBe("Mein Betrieb");
    const stored = (await storedDocument(page)) as Stored;
    const today = new Date();
    expect(stored.periods).toHaveLength(1);
    expect([stored.periods[0].year, stored.periods[0].month]).toEqual([today.getFullYear(), today.getMonth() + 1]);
    expect(stored.activePeriodId).toBe(stored.periods[0].id);
  });

  it("repairs repeated booking ids, drops sample records and confirms matching receipts once", async () => {
    const document = {
      ...workspaceDocument(),
      bankTransactions: [
        outgoing("a", { status: "cleared" }),
        outgoing("a", { amount: -5, status: "cleared" }),
        outgoing("bank-003"),
        outgoing("b1"),
      ],
      receipts: [
        {
          id: "r1",
          periodId: "2026-03",
          source: "manual",
          supplier: "Lieferant GmbH",
          invoiceDate: "2026-03-05",
          grossAmount: 119,
          netAmount: 100,
          vatAmount: 19,
          vatRate: 19,
          category: "Sonstiges",
          status: "new",
          note: "Belegsumme passt zur Bankbuchung.",
          bankTransactionId: "b1",
        },
        { id: "receipt-001", periodId: "2026-03", supplier: "Demo", grossAmount: 1, status: "new", note: "" },
      ],
    };
    const page = await open("/ustva", document);
    await expect
      .poll(async () => ((await storedDocument(page)) as Stored).bankTransactions.map((booking) => booking.id))
      .toEqual(["a", "a-dup-2", "b1"]);
    const stored = (await storedDocument(page)) as Stored;
    expect(stored.bankTransactions[1].reviewNote).toBe("Interne Doppel-ID automatisch bereinigt.");
    expect(stored.bankTransactions[2].status).toBe("cleared");
    expect(stored.receipts.map((receipt) => [receipt.id, receipt.status])).toEqual([["r1", "checked"]]);
    expect(stored.auditLog).toEqual([]);
  });

  it("selects the month of a valid period event and ignores invalid ones", async () => {
    const page = await open("/monate", workspaceDocument({ periods: [month(2026, 1)] }));
    const send = (detail: unknown) =>
      page.evaluate(
        (value) => window.dispatchEvent(new CustomEvent("ustva-period-selection-change", { detail: value })),
        detail,
      );
    for (const detail of [
      { year: 2026, month: 0 },
      { year: 2026, month: 13 },
      { year: 1999, month: 3 },
      { year: 3000, month: 3 },
      null,
    ]) {
      await send(detail);
    }
    await send({ year: 2026, month: 3 });
    await expect.poll(() => page.getByText("März 2026", { exact: true }).count()).toBe(1);
    // The pick is drawn first and stored after the frame.
    await expect.poll(async () => ((await storedDocument(page)) as Stored).activePeriodId).toBe("2026-03");
    const stored = (await storedDocument(page)) as Stored;
    expect(stored.periods.map((period) => period.id)).toEqual(["2026-01", "2026-03"]);
  });

  it("reloads the document when a background job announces its write", async () => {
    const page = await open("/ustva", workspaceDocument());
    await expect.poll(async () => ((await storedDocument(page)) as Stored | null)?.activePeriodId).toBe("2026-03");
    const written = workspaceDocument({ salesEntries: [grossSale("2026-03", 238)] });
    await page.evaluate(
      ({ key, text }) => {
        window.localStorage.setItem(key, text);
        window.dispatchEvent(
          new CustomEvent("zantor-statement-import-data-changed", { detail: { periodId: "2026-03", rowCount: 1 } }),
        );
      },
      { key: `melkar-local-account-data-v1:${testAccount.userId}`, text: JSON.stringify(written) },
    );
    await expect.poll(() => page.getByRole("row", { name: /Kz 81/ }).textContent()).toContain("200\u00a0€");
  });

  it("shows only the header and notice of a per-business view in the combined view", async () => {
    const page = await open("/abschluss", workspaceDocument({ activeBusinessId: "all-businesses" }));
    expect(await page.getByRole("heading", { level: 1, name: "Monatsabschluss" }).count()).toBe(1);
    expect(
      await page
        .getByText(
          "Aktive Ansicht: Alle Betriebe zusammen. Monatsabschluss ist nur verfügbar, wenn oben ein einzelner Betrieb ausgewählt ist.",
        )
        .count(),
    ).toBe(1);
    expect(await page.getByText("Nur pro Betrieb").count()).toBe(1);
    await expect.poll(() => page.locator("[data-closing-step]").count()).toBe(0);
  });
});

describe("navigation", () => {
  it("a route change starts the new view at its top", async () => {
    const sales = Array.from({ length: 80 }, (_, index) =>
      grossSale("2026-03", 100 + index, 19, { entryType: "day", description: `Tageskasse ${index}` }),
    );
    const page = await open("/umsaetze", workspaceDocument({ salesEntries: sales }));
    await page.evaluate(() => window.scrollTo({ top: document.documentElement.scrollHeight, behavior: "instant" }));
    await expect.poll(() => page.evaluate(() => window.scrollY)).toBeGreaterThan(500);
    await page.getByRole("link", { name: "Belege" }).first().click();
    await page.waitForURL(`${harness.baseUrl}/belege`);
    await page.locator('[data-workspace-view="receipts"]').waitFor();
    expect(await page.evaluate(() => window.scrollY)).toBe(0);
  });

  it("a view moved to by a link opens with its filters, and from the navigation as freshly opened", async () => {
    const receipt = (id: string, status: string) => ({ ...hardwareStoreReceipt(id), status });
    const page = await open("/umsaetze", {
      ...workspaceDocument(),
      receipts: [receipt("open-1", "new"), receipt("private-1", "not_deductible")],
    });
    const rows = () =>
      page
        .locator("[data-receipt-row]")
        .evaluateAll((found) => found.map((row) => row.getAttribute("data-receipt-row")));
    const pressed = () =>
      page.locator('[data-receipt-filter][aria-pressed="true"]').getAttribute("data-receipt-filter");
    // A link of the workspace within the mounted root, as the next steps and the closing view hold them.
    await page.evaluate(() => {
      history.pushState({}, "", "/belege?status=private");
      dispatchEvent(new PopStateEvent("popstate"));
    });
    await expect.poll(rows).toEqual(["private-1"]);
    expect(await pressed()).toBe("private");
    const sidebar = page.locator("[data-frame-sidebar]");
    await sidebar.getByRole("link", { name: "Kontoauszüge" }).click();
    await page.locator('[data-workspace-view="bank"]').waitFor();
    await sidebar.getByRole("link", { name: "Belege" }).click();
    await expect.poll(rows).toEqual(["open-1", "private-1"]);
    expect(await pressed()).toBe("all");
  });
});
