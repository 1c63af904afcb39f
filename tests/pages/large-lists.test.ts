import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startPageHarness, type PageHarness } from "./browser";
import { customer, invoicingStore, openInvoicing, sentInvoice } from "./invoicing-b-fixtures";
import { grossSale, openWorkspacePage, workspaceDocument } from "./workspace-fixtures";

// Every list view with 2,000 rows of one month: the page holds the rows on and near the screen,
// whichever part of the list is scrolled to, and a search finds the last one.

const count = 2000;
const numbers = Array.from({ length: count }, (_, index) => index + 1);

let harness: PageHarness;

beforeAll(async () => {
  harness = await startPageHarness(process.env.ZANTOR_PAGE_WEB_DIR);
});

afterAll(async () => {
  await harness?.close();
});

const day = (n: number) => `2026-03-${String((n % 28) + 1).padStart(2, "0")}`;

const bookings = numbers.map((n) => ({
  id: `bank-${n}`,
  periodId: "2026-03",
  date: day(n),
  bookingText: n === count ? "Zahnarztpraxis Überlingen" : `Lastschrift Lieferant ${n}`,
  amount: -(10 + n / 100),
  category: "Sonstiges",
  status: "receipt_missing",
}));

const receipts = numbers.map((n) => ({
  id: `receipt-${n}`,
  periodId: "2026-03",
  source: "manual",
  supplier: n === count ? "Zahnarztpraxis Überlingen" : `Bürobedarf Nord ${n}`,
  invoiceDate: day(n),
  grossAmount: 10 + n / 100,
  netAmount: 0,
  vatAmount: 0,
  vatRate: 19,
  category: "Bürobedarf",
  status: "checked",
}));

const sales = numbers.map((n) =>
  grossSale("2026-03", 100 + n, 19, { entryType: "day", date: day(n), description: `Tageskasse ${n}` }),
);

const customers = numbers.map((n) =>
  customer(`customer-${n}`, n === count ? "Zahnarztpraxis Überlingen" : `Kunde ${n} GmbH`),
);
const invoices = numbers.map((n) =>
  sentInvoice(`invoice-${n}`, `RE-2026-${String(n).padStart(4, "0")}`, `customer-${n}`, 100 + n),
);

async function openView(path: string): Promise<Page> {
  if (path.startsWith("/quorvel")) return openInvoicing(harness, path, invoicingStore({ customers, invoices }));
  return openWorkspacePage(
    harness,
    { ...workspaceDocument({ salesEntries: sales }), bankTransactions: bookings, receipts },
    path,
  );
}

/** The ids of the whole list in its order, as printing builds it. */
async function printedOrder(page: Page, row: string): Promise<(string | null)[]> {
  const rows = page.locator(`[${row}]`);
  await page.evaluate(() => window.dispatchEvent(new Event("beforeprint")));
  const order = await rows.evaluateAll((nodes, name) => nodes.map((node) => node.getAttribute(name)), row);
  expect(order).toHaveLength(count);
  await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
  await expect.poll(() => rows.count()).toBeLessThan(count);
  return order;
}

describe("list views with 2,000 rows", () => {
  const views = [
    {
      view: "bank bookings",
      path: "/kontoauszuege",
      row: "data-bank-row",
      search: "Transaktionen suchen",
      term: "Zahnarztpraxis Überlingen",
      last: "bank-2000",
    },
    {
      view: "receipts",
      path: "/belege",
      row: "data-receipt-row",
      search: "Suche in Belegen",
      term: "Zahnarztpraxis Überlingen",
      last: "receipt-2000",
    },
    { view: "sales", path: "/umsaetze", row: "data-sales-row", search: "", term: "", last: "" },
    {
      view: "invoices",
      path: "/quorvel/rechnungen",
      row: "data-invoice-row",
      search: "Rechnungen suchen",
      term: "RE-2026-2000",
      last: "invoice-2000",
    },
    {
      view: "customers",
      path: "/quorvel/kunden",
      row: "data-customer-row",
      search: "Kunden suchen",
      term: "Zahnarztpraxis Überlingen",
      last: "customer-2000",
    },
    { view: "payments", path: "/quorvel/zahlungen", row: "data-reminder-row", search: "", term: "", last: "" },
  ];

  it.each(views)(
    "$view: the page holds the rows on screen wherever the list is scrolled to, in list order",
    async ({ path, row, search, term, last }) => {
      const page = await openView(path);
      const rows = page.locator(`[${row}]`);
      await rows.first().waitFor();
      expect(await rows.count()).toBeLessThan(count);
      const nodesAtOpen = await page.evaluate(() => document.querySelectorAll("*").length);
      const order = await printedOrder(page, row);

      for (const share of [0.3, 0.62, 0.05, 1]) {
        await page.evaluate(
          (share) =>
            window.scrollTo({
              top: share * (document.documentElement.scrollHeight - window.innerHeight),
              behavior: "instant",
            }),
          share,
        );
        // The rendered rows are one run of the list, and they cover the screen (or end with the list).
        await expect
          .poll(() =>
            rows.evaluateAll((nodes, name) => {
              const ids = nodes.map((node) => node.getAttribute(name));
              const first = nodes[0].getBoundingClientRect();
              const lastRow = nodes[nodes.length - 1].getBoundingClientRect();
              return { ids, above: first.top <= 0, below: lastRow.bottom >= window.innerHeight };
            }, row),
          )
          .toSatisfy(({ ids, above, below }: { ids: (string | null)[]; above: boolean; below: boolean }) => {
            const at = order.indexOf(ids[0]);
            const run = order.slice(at, at + ids.length);
            return at >= 0 && run.join() === ids.join() && (above || at === 0) && (below || at + ids.length === count);
          });
        const nodes = await page.evaluate(() => document.querySelectorAll("*").length);
        expect(nodes).toBeLessThan(nodesAtOpen * 3);
        expect(await rows.count()).toBeLessThan(200);
      }
      // Scrolled to the end, the last row is on screen.
      const lastShown = rows.last();
      await expect.poll(() => lastShown.getAttribute(row)).toBe(order[count - 1]);
      expect(await lastShown.isVisible()).toBe(true);
      if (!search) return;
      await page.getByLabel(search).fill(term);
      await expect.poll(() => page.locator(`[${row}="${last}"]`).isVisible()).toBe(true);
    },
  );

  it("keeps the bank rows and their cells on the page when the search adds its hit column", async () => {
    const page = await openView("/kontoauszuege");
    const first = page.locator('[data-bank-row="bank-1"]');
    await first.waitFor();
    type Marked = HTMLTableRowElement & {
      kept?: boolean;
      cells: HTMLCollectionOf<HTMLTableCellElement & { kept?: boolean }>;
    };
    await first.evaluate((row: Marked) => {
      row.kept = true;
      row.cells[2].kept = true;
    });
    await page.getByLabel("Transaktionen suchen").fill("Lastschrift");
    await expect.poll(() => page.getByText(/^1999 Treffer in Ausgängen/).count()).toBe(1);
    await expect.poll(() => first.locator("td").first().textContent()).toContain("Suche 98 %");
    // The booking text cell is the fourth now, the same element as before the search.
    expect(
      await first.evaluate((row: Marked) => [row.kept, row.cells[3].kept, row.cells[3].textContent?.trim()]),
    ).toEqual([true, true, "Lastschrift Lieferant 1"]);
  });

  it("builds a search's new bank rows for the screen, and the screens around once scrolled", async () => {
    const page = await openView("/kontoauszuege");
    const rows = page.locator("[data-bank-row]");
    await rows.first().waitFor();
    // The table's first rows on screen, the search field above them.
    await page.evaluate(() => {
      const table = document.querySelector("[data-bank-table]") as HTMLElement;
      window.scrollTo({ top: table.getBoundingClientRect().top + window.scrollY - 300, behavior: "instant" });
    });
    const cover = () =>
      rows.evaluateAll((nodes) => {
        const table = (document.querySelector("[data-bank-table] tbody") as HTMLElement).getBoundingClientRect();
        return {
          ids: nodes.map((node) => node.getAttribute("data-bank-row")),
          fromTop: nodes[0].getBoundingClientRect().top <= Math.max(0, table.top) + 1,
          // How far below the screen's bottom the rendered rows reach, in screens.
          beyond: (nodes[nodes.length - 1].getBoundingClientRect().bottom - window.innerHeight) / window.innerHeight,
        };
      });
    // The scroll drawn: rows built down to the screen's bottom, the same rows two frames later.
    const frames = () =>
      page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await expect
      .poll(async () => {
        const built = await rows.count();
        await frames();
        const now = await cover();
        return now.beyond >= 0 && now.ids.length === built;
      })
      .toBe(true);
    const before = await rows.count();
    await page.getByLabel("Transaktionen suchen").fill("Lieferant");
    await expect.poll(() => page.getByText(/^1999 Treffer in Ausgängen/).count()).toBe(1);
    await expect.poll(() => rows.first().locator("td").first().textContent()).toContain("Suche");
    const searched = await cover();
    expect(searched.fromTop).toBe(true);
    expect(searched.beyond).toBeGreaterThanOrEqual(0);
    expect(searched.ids.length).toBeLessThan(before);
    // A scroll past the rows built: the rows on screen follow on from those before, and the next screen is there.
    await page.mouse.move(640, 450);
    await page.mouse.wheel(0, 900);
    await expect
      .poll(cover)
      .toSatisfy(
        ({ ids, beyond }: { ids: (string | null)[]; beyond: number }) =>
          beyond >= 0.5 && ids[0] === searched.ids[0] && ids.length > searched.ids.length,
      );
  });

  it("builds every row while the page prints, and only a part again afterwards", async () => {
    const page = await openView("/belege");
    const rows = page.locator("[data-receipt-row]");
    await rows.first().waitFor();
    await page.evaluate(() => window.dispatchEvent(new Event("beforeprint")));
    expect(await rows.count()).toBe(count);
    await expect(rows.last().getAttribute("data-receipt-row")).resolves.toBe(`receipt-${count}`);
    await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
    await expect.poll(() => rows.count()).toBeLessThan(count);
  });

  it("adds rows without a scroll once the end of the list comes on screen, as when the window grows", async () => {
    const page = await openView("/quorvel/kunden");
    const rows = page.locator("[data-customer-row]");
    await rows.first().waitFor();
    const first = await rows.count();
    await page.setViewportSize({ width: 1280, height: 4000 });
    await expect.poll(() => rows.count()).toBeGreaterThan(first);
  });

  it("walks on with Tab past the last rendered row: the focused row brings the next ones", async () => {
    const page = await openView("/quorvel/kunden");
    const rows = page.locator("[data-customer-row]");
    await rows.first().waitFor();
    const order = await printedOrder(page, "data-customer-row");
    for (let step = 0; step < 3; step += 1) {
      const lastId = await rows.last().getAttribute("data-customer-row");
      await rows.last().locator("button").last().focus();
      await page.keyboard.press("Tab");
      const focusedRow = await page.evaluate(
        () => document.activeElement?.closest("[data-customer-row]")?.getAttribute("data-customer-row") ?? "",
      );
      expect(focusedRow).toBe(order[order.indexOf(lastId) + 1]);
    }
  });
});
