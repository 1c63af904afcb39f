import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { normalizeInvoicingData } from "../invoicing/normalize";
import { cancelInvoice, deleteInvoice, upsertInvoice } from "../invoicing/operations";
import { createDraftInvoice, emptyInvoicingData, type InvoicingData } from "../invoicing/records";
import { finalizeOnOutput } from "./invoice-outputs";

// Final invoice numbers over the turn of a year as the invoices view gives them: drafts made,
// deleted and issued by their first output (which may fail), issued ones cancelled, the store
// read back in between. Each year's numbers run from 001 without a gap or a repeat.

const seed = Number(process.env.ZANTOR_SAMPLE_SEED);
const dates = ["2026-12-30", "2026-12-31", "2027-01-01", "2027-01-02"];

type Step =
  | { kind: "new"; date: number }
  | { kind: "delete" | "cancel"; pick: number }
  | { kind: "output"; pick: number; ok: boolean }
  | { kind: "reload" };

const step: fc.Arbitrary<Step> = fc.oneof(
  { arbitrary: fc.record({ kind: fc.constant("new" as const), date: fc.nat(dates.length - 1) }), weight: 3 },
  fc.record({ kind: fc.constantFrom("delete" as const, "cancel" as const), pick: fc.nat(9) }),
  { arbitrary: fc.record({ kind: fc.constant("output" as const), pick: fc.nat(9), ok: fc.boolean() }), weight: 3 },
  fc.constant({ kind: "reload" as const }),
);

function finalNumbers(data: InvoicingData): string[] {
  return data.invoices.filter((invoice) => invoice.status !== "draft").map((invoice) => invoice.invoiceNumber);
}

describe("final invoice numbers over a year change", () => {
  it("run per year from 001 without gap or repeat, whatever is deleted, cancelled or fails", async () => {
    await fc.assert(
      fc.asyncProperty(fc.array(step, { minLength: 1, maxLength: 30 }), async (steps) => {
        let data = emptyInvoicingData();
        let clock = 1_790_000_000_000;
        for (const action of steps) {
          const drafts = data.invoices.filter((invoice) => invoice.status === "draft");
          const issued = data.invoices.filter((invoice) => invoice.status !== "draft");
          if (action.kind === "new") {
            clock += 1;
            data = upsertInvoice(data, createDraftInvoice(null, dates[action.date], clock));
          } else if (action.kind === "delete" && drafts.length > 0) {
            data = deleteInvoice(data, drafts[action.pick % drafts.length].id);
          } else if (action.kind === "cancel" && issued.length > 0) {
            const target = issued[action.pick % issued.length];
            data = cancelInvoice(data, target.id, target.invoiceDate, "Fehler in der Anschrift");
          } else if (action.kind === "output" && drafts.length > 0) {
            const target = drafts[action.pick % drafts.length];
            const outcome = await finalizeOnOutput(data.invoices, target.id, async () => action.ok);
            if (outcome.kind === "finalized") data = upsertInvoice(data, outcome.invoice);
          } else if (action.kind === "reload") {
            data = normalizeInvoicingData(JSON.parse(JSON.stringify(data)));
          }
        }
        const numbers = finalNumbers(data);
        for (const year of ["2026", "2027"]) {
          const ofYear = numbers
            .filter((number) => number.startsWith(`RE-${year}-`))
            .map((number) => Number(number.slice(8)))
            .sort((a, b) => a - b);
          expect(ofYear).toEqual(ofYear.map((_, index) => index + 1));
        }
        expect(numbers.every((number) => /^RE-202[67]-\d{3}$/.test(number))).toBe(true);
        // Each issued invoice carries the year of its own date.
        for (const invoice of data.invoices.filter((entry) => entry.status !== "draft"))
          expect(invoice.invoiceNumber.slice(3, 7)).toBe(invoice.invoiceDate.slice(0, 4));
      }),
      { seed, numRuns: 200 },
    );
  });
});
