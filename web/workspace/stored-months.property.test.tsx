// @vitest-environment jsdom
import fc from "fast-check";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { defaultDataStorageKey, readStoredAppData, writeStoredAppData } from "../store/data-store";
import { listKeptDocuments } from "../store/kept-documents";
import { MemoryStorage } from "../store/memory-storage";
import { MonthFigureCards } from "./dashboard/dashboard-cards";
import { buildYearOverview, dashboardFigures } from "./dashboard/dashboard-model";
import { autoCheckConfirmedReceipts, prepareStoredDocument } from "./shared/load-steps";
import { workspaceScope } from "./shared/scope";
import { booking, period, receipt, sale, workspaceDocument } from "./shared/test-fixtures";

// Months whose stored id, label, year or month is of another shape (a number, a list, an object,
// nothing): the workspace opens with the months that read, shows them under a label, and the
// stored text is kept aside before a write replaces it.

const value = fc.oneof(fc.jsonValue({ maxDepth: 1 }), fc.constant(undefined));
const field = fc.constantFrom("id", "label", "year", "month");

describe("stored months of another shape", () => {
  it("open the workspace with the months that read and keep the stored text", () => {
    let run = 0;
    fc.assert(
      fc.property(fc.array(fc.tuple(field, value), { minLength: 1, maxLength: 3 }), fc.boolean(), (changes, second) => {
        const march = period(2026, 3);
        const april = period(2026, 4);
        const damaged: Record<string, unknown> = { ...(second ? april : march) };
        for (const [name, replacement] of changes) damaged[name] = replacement;
        const document = workspaceDocument({
          activePeriodId: march.id,
          periods: second ? [march, damaged as never] : [damaged as never, april],
          salesEntries: [sale(march.id, 119), sale(april.id, 107, 7)],
          bankTransactions: [booking("b1", march.id, -59.5)],
          receipts: [receipt("r1", march.id, 59.5, { bankTransactionId: "b1" })],
        });
        const text = JSON.stringify(document);
        const storage = new MemoryStorage();
        // A key of its own per run: a page keeps each text aside once.
        const key = `${defaultDataStorageKey}:${(run += 1)}`;
        storage.setItem(key, text);
        const prepared = prepareStoredDocument(readStoredAppData(storage, key).data);
        if (!prepared) throw new Error("no document");
        const shown = autoCheckConfirmedReceipts(prepared);
        const scope = workspaceScope(shown);
        expect(() =>
          renderToStaticMarkup(<MonthFigureCards scope={scope} figures={dashboardFigures(scope)} />),
        ).not.toThrow();
        expect(() => buildYearOverview(shown)).not.toThrow();
        for (const month of shown.periods) {
          expect(typeof month.id).toBe("string");
          expect(typeof month.label).toBe("string");
        }
        const stored = JSON.parse(text) as { periods: Record<string, unknown>[] };
        const readsWhole = stored.periods.every(
          (entry) => typeof entry.id === "string" && (entry.label === undefined || typeof entry.label === "string"),
        );
        if (!readsWhole) {
          writeStoredAppData(storage, shown, key);
          expect(listKeptDocuments(storage).map((kept) => storage.getItem(kept.copyKey))).toContain(text);
        }
      }),
      { numRuns: 250 },
    );
    // 250 documents read, drawn and written: sized for a loaded two-core machine.
  }, 120_000);
});
