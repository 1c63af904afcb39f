import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { roundToCents } from "../../accounting/money";
import type { BankTransaction, Receipt, SalesEntry } from "../../accounting/records";
import { buildSalesEntry, salesEntriesGross } from "../../accounting/vat-summary";
import type { WorkspaceData } from "../../store/types";
import { workspaceScope } from "../shared/scope";
import { booking, business, period, receipt, workspaceDocument } from "../shared/test-fixtures";
import { buildYearOverview } from "./dashboard-model";

// The year overview's rows, made from the lists' months, against each month's own view (its
// scope over the whole lists) and the gross summed line by line over the whole sales list; also
// after records changed in the middle of the lists, as an edit, a delete and an import make them.

const seed = Number(process.env.ZANTOR_SAMPLE_SEED);
const months = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12];
const businesses = [business("business-default", "Mein Betrieb"), business("business-nord", "Nord – Café Müller")];
const periods = businesses.flatMap((entry) => months.map((month) => period(2026, month, entry.id, entry.name)));
const cents = (min: number, max: number) => fc.integer({ min, max }).map((value) => value / 100);

const line = fc
  .record({
    vatRate: fc.constantFrom(0, 7, 10, 13, 16, 19, 20, 5.5),
    net: cents(-500_000, 2_000_000),
    vat: cents(-95_000, 380_000),
  })
  .map(({ vatRate, net, vat }) => ({ vatRate, net, vat, gross: roundToCents(net + vat) }));

const saleOf = fc.record({
  month: fc.constantFrom(...periods.map((entry) => entry.id)),
  lines: fc.array(line, { minLength: 0, maxLength: 3 }),
  perRate: fc.option(fc.record({ gross19: cents(-10_000, 500_000), gross7: cents(0, 100_000) }), { nil: undefined }),
});

const receiptOf = fc.record({
  month: fc.constantFrom(...periods.map((entry) => entry.id)),
  gross: cents(1, 300_000),
  status: fc.constantFrom<Receipt["status"]>("new", "checked", "not_deductible", "needs_review"),
});

const bookingOf = fc.record({
  month: fc.constantFrom(...periods.map((entry) => entry.id)),
  amount: cents(-300_000, 300_000),
  manualVat: fc.option(cents(0, 40_000), { nil: undefined }),
  ignored: fc.boolean(),
});

const plan = fc.record({
  sales: fc.array(saleOf, { maxLength: 30 }),
  receipts: fc.array(receiptOf, { maxLength: 20 }),
  bookings: fc.array(bookingOf, { maxLength: 20 }),
});

type Plan = typeof plan extends fc.Arbitrary<infer T> ? T : never;

let serial = 0;
function records(plan: Plan): Pick<WorkspaceData, "salesEntries" | "receipts" | "bankTransactions"> {
  const salesEntries: SalesEntry[] = plan.sales.map((entry) => {
    serial += 1;
    return buildSalesEntry({
      id: `s${serial}`,
      periodId: entry.month,
      description: "Umsatz „Spätschicht“ 1.234,50 €",
      ...(entry.perRate ? entry.perRate : { vatBreakdown: entry.lines }),
    });
  });
  const receipts: Receipt[] = plan.receipts.map((entry) => {
    serial += 1;
    return receipt(`r${serial}`, entry.month, entry.gross, { status: entry.status });
  });
  const bankTransactions: BankTransaction[] = plan.bookings.map((entry) => {
    serial += 1;
    return booking(`b${serial}`, entry.month, entry.amount, {
      ...(entry.ignored ? { status: "ignored" } : {}),
      ...(entry.manualVat !== undefined
        ? {
            manualInputVat: {
              grossAmount: roundToCents(entry.manualVat * 6.26),
              vatAmount: entry.manualVat,
              vatRate: 19,
            },
          }
        : {}),
    } as Partial<BankTransaction>);
  });
  return { salesEntries, receipts, bankTransactions };
}

function expectRowsOfMonthViews(document: WorkspaceData): void {
  const rows = buildYearOverview(document);
  for (const row of rows) {
    const shown = periods.find(
      (entry) =>
        entry.month === row.month &&
        (document.activeBusinessId === "all-businesses" || entry.businessId === document.activeBusinessId),
    );
    const month = { ...document, activePeriodId: shown?.id ?? "" };
    const scope = workspaceScope(month);
    const ids = new Set(scope.periodIds);
    const context = `month ${row.month}`;
    expect(row.grossSales, context).toBe(
      salesEntriesGross((document.salesEntries ?? []).filter((entry) => ids.has(entry.periodId))),
    );
    expect(
      { outputVat: row.outputVat, inputVat: row.inputVat, payable: row.payable, refund: row.refund },
      context,
    ).toEqual({
      outputVat: scope.summary.totalOutputVat,
      inputVat: scope.summary.inputVat,
      payable: scope.summary.payable,
      refund: scope.summary.refund,
    });
  }
}

describe("year overview from the lists' months", () => {
  it("gives each month the figures of its own view, alone and combined, also after changes in the middle", () => {
    fc.assert(
      fc.property(
        plan,
        plan,
        fc.constantFrom("business-default", "business-nord", "all-businesses"),
        fc.nat(),
        (first, added, activeBusinessId, at) => {
          const base = records(first);
          const document = workspaceDocument({ businesses, periods, activeBusinessId, ...base });
          expectRowsOfMonthViews(document);
          // Records replaced, removed and put in at one place of each list, the rest the same objects.
          const more = records(added);
          const spliced = <T>(list: readonly T[] | undefined, extra: readonly T[]) => {
            const kept = [...(list ?? [])];
            const place = kept.length === 0 ? 0 : at % kept.length;
            kept.splice(place, Math.min(2, kept.length - place), ...extra.slice(0, 5));
            return kept;
          };
          expectRowsOfMonthViews({
            ...document,
            salesEntries: spliced(document.salesEntries, more.salesEntries ?? []),
            receipts: spliced(document.receipts, more.receipts ?? []),
            bankTransactions: spliced(document.bankTransactions, more.bankTransactions ?? []),
          });
        },
      ),
      { seed, numRuns: 150 },
    );
  });
});
