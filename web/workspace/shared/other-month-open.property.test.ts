import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { receiptOpenAmounts } from "../../accounting/allocation";
import type { BankTransaction, Receipt } from "../../accounting/records";
import { documentOpenAmountOf } from "./other-month-receipts";
import { allocation, booking, receipt, workspaceDocument } from "./test-fixtures";

// The open amounts the lists show, kept in step with the booking list a change made, against the
// open amounts worked out from scratch over every receipt and booking.

const receiptIds = ["r0", "r1", "r2", "r3", "r4"];
const cents = fc.integer({ min: 1, max: 50000 }).map((value) => value / 100);

const plannedReceipt = fc.record({
  gross: cents,
  allocated: fc.option(cents, { nil: undefined }),
});

const plannedBooking = fc.record({
  amount: fc.integer({ min: -50000, max: 20000 }).map((value) => value / 100),
  ignored: fc.boolean(),
  link: fc.option(
    fc.record({ receipt: fc.constantFrom(...receiptIds), amount: fc.option(cents, { nil: undefined }), gross: cents }),
    { nil: undefined },
  ),
});

type PlannedBooking = typeof plannedBooking extends fc.Arbitrary<infer T> ? T : never;

let serial = 0;
function bookingOf(plan: PlannedBooking): BankTransaction {
  serial += 1;
  const link = plan.link;
  return booking(`b${serial}`, "2026-04", plan.amount, {
    ...(plan.ignored ? { status: "ignored" } : {}),
    ...(link
      ? {
          otherMonthReceipt: {
            receiptId: link.receipt,
            periodId: "2026-03",
            supplier: "Lieferant GmbH",
            invoiceDate: "2026-03-09",
            grossAmount: link.gross,
            ...(link.amount === undefined ? {} : { amount: link.amount }),
            linkedAt: "2026-04-02T09:00:00.000Z",
          },
        }
      : {}),
  });
}

/** A change of the booking list as the workspace makes one: an edit, insert or delete of a stretch. */
const change = fc.record({
  at: fc.nat(),
  remove: fc.nat(3),
  insert: fc.array(plannedBooking, { maxLength: 3 }),
  // The receipts replaced too (a receipt edited), the bookings left as they are.
  receipts: fc.option(fc.array(plannedReceipt, { minLength: 5, maxLength: 5 }), { nil: undefined }),
});

function receiptsOf(plans: readonly { gross: number; allocated?: number }[]): Receipt[] {
  return plans.map((plan, index) =>
    receipt(
      receiptIds[index],
      "2026-03",
      plan.gross,
      plan.allocated ? { bankAllocations: [allocation("x", plan.allocated)] } : {},
    ),
  );
}

describe("documentOpenAmountOf", () => {
  it("gives each receipt's open amount from scratch after any run of changes to the bookings", () => {
    fc.assert(
      fc.property(
        fc.array(plannedReceipt, { minLength: 5, maxLength: 5 }),
        fc.array(plannedBooking, { maxLength: 90 }),
        fc.array(change, { maxLength: 8 }),
        (plannedReceipts, plannedBookings, changes) => {
          let receipts = receiptsOf(plannedReceipts);
          let bookings = plannedBookings.map(bookingOf);
          const expectFromScratch = () => {
            const openOf = documentOpenAmountOf(workspaceDocument({ receipts, bankTransactions: bookings }));
            const whole = receiptOpenAmounts(receipts, bookings);
            for (const entry of receipts)
              expect({ id: entry.id, open: openOf(entry) }).toEqual({ id: entry.id, open: whole.get(entry.id) });
          };
          expectFromScratch();
          for (const step of changes) {
            const at = bookings.length === 0 ? 0 : step.at % (bookings.length + 1);
            bookings = [...bookings.slice(0, at), ...step.insert.map(bookingOf), ...bookings.slice(at + step.remove)];
            if (step.receipts) receipts = receiptsOf(step.receipts);
            expectFromScratch();
          }
        },
      ),
      { numRuns: 200 },
    );
  });
});
