import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { BankTransaction, Receipt } from "../../accounting/records";
import type { VatPeriod } from "../../store/types";
import { recomputeChangedStatuses, recomputeOutgoingStatuses, type BankRecords } from "./reconciliation";
import { allocation, booking, period, receipt } from "./test-fixtures";

// A change recomputes only the bookings it touched; what it gives must be what recomputing every
// booking gives, down to which bookings stay the same objects.

const march = period(2026, 3);
const april = { ...period(2026, 4), status: "submitted" } as VatPeriod;
const periods = [march, april];

// Ids b0..b5 and one no booking holds, so that a receipt may name a booking that comes later.
const bookingId = fc.integer({ min: 0, max: 6 }).map((n) => `b${n}`);
const euros = fc.oneof(
  fc.constantFrom(10, 30, 50, 100),
  fc.integer({ min: 1, max: 20_000 }).map((c) => c / 100),
);
const month = fc.constantFrom(march.id, march.id, april.id);

const bookingArb = (id: string): fc.Arbitrary<BankTransaction> =>
  fc
    .record({
      amount: fc.oneof(
        euros.map((value) => -value),
        euros,
      ),
      status: fc.constantFrom("new", "receipt_missing", "cleared", "ignored"),
      periodId: month,
      receiptId: fc.option(fc.constantFrom("r0", "r1"), { nil: undefined }),
      manual: fc.option(euros, { nil: undefined }),
    })
    .map(({ amount, status, periodId, receiptId, manual }) =>
      booking(id, periodId, amount, {
        status,
        ...(receiptId ? { receiptId } : {}),
        ...(manual
          ? { manualInputVat: { grossAmount: manual, netAmount: manual, vatAmount: 0, vatRate: 0, bookedAt: "x" } }
          : {}),
      }),
    );

// Receipts paid by up to three bookings, or by the older direct link.
const receiptArb = (id: string): fc.Arbitrary<Receipt> =>
  fc
    .record({
      gross: euros,
      status: fc.constantFrom("new", "checked", "not_deductible"),
      links: fc.array(fc.tuple(bookingId, euros), { maxLength: 3 }),
      direct: fc.option(bookingId, { nil: undefined }),
    })
    .map(({ gross, status, links, direct }) =>
      receipt(id, march.id, gross, {
        status,
        ...(links.length > 0 ? { bankAllocations: links.map(([to, amount]) => allocation(to, amount)) } : {}),
        ...(direct ? { bankTransactionId: direct } : {}),
      }),
    );

type Edit =
  | { kind: "replaceReceipt" | "replaceBooking" | "insertReceipt" | "insertBooking"; at: number; seed: number }
  | { kind: "removeReceipt" | "removeBooking"; at: number };

const edit: fc.Arbitrary<Edit> = fc.oneof(
  fc.record({
    kind: fc.constantFrom("replaceReceipt", "replaceBooking", "insertReceipt", "insertBooking"),
    at: fc.nat(8),
    seed: fc.integer(),
  }),
  fc.record({ kind: fc.constantFrom("removeReceipt", "removeBooking"), at: fc.nat(8) }),
) as fc.Arbitrary<Edit>;

function sample<T>(arb: fc.Arbitrary<T>, seed: number): T {
  return fc.sample(arb, { seed, numRuns: 1 })[0];
}

function applyEdit(records: BankRecords, change: Edit, serial: number): BankRecords {
  const bookings = [...records.bookings];
  const receipts = [...records.receipts];
  const place = (list: readonly unknown[]) => change.at % Math.max(1, list.length);
  switch (change.kind) {
    case "replaceReceipt":
      if (receipts.length > 0)
        receipts[place(receipts)] = sample(receiptArb(receipts[place(receipts)].id), change.seed);
      break;
    case "insertReceipt":
      receipts.splice(change.at % (receipts.length + 1), 0, sample(receiptArb(`r-new-${serial}`), change.seed));
      break;
    case "removeReceipt":
      if (receipts.length > 0) receipts.splice(place(receipts), 1);
      break;
    case "replaceBooking":
      if (bookings.length > 0)
        bookings[place(bookings)] = sample(bookingArb(bookings[place(bookings)].id), change.seed);
      break;
    case "insertBooking": {
      const free = ["b0", "b1", "b2", "b3", "b4", "b5", "b6"].find((id) => !bookings.some((b) => b.id === id));
      if (free) bookings.splice(change.at % (bookings.length + 1), 0, sample(bookingArb(free), change.seed));
      break;
    }
    case "removeBooking":
      if (bookings.length > 0) bookings.splice(place(bookings), 1);
      break;
  }
  return { bookings, receipts };
}

describe("recomputing the bookings a change touched", () => {
  it("gives what recomputing every booking gives and keeps the same objects", () => {
    fc.assert(
      fc.property(
        fc
          .uniqueArray(fc.integer({ min: 0, max: 5 }), { minLength: 1, maxLength: 6 })
          .chain((ids) => fc.tuple(...ids.map((n) => bookingArb(`b${n}`)))),
        fc
          .integer({ min: 0, max: 6 })
          .chain((count) => fc.tuple(...Array.from({ length: count }, (_, n) => receiptArb(`r${n}`)))),
        fc.array(edit, { minLength: 1, maxLength: 3 }),
        (bookings, receipts, edits) => {
          // The document as every write leaves it: its bookings recomputed.
          const before = { bookings: recomputeOutgoingStatuses(bookings, receipts, periods), receipts };
          const after = edits.reduce(applyEdit, before);
          const scoped = recomputeChangedStatuses(before, after, periods);
          const full = recomputeOutgoingStatuses(after.bookings, after.receipts, periods);
          expect(scoped).toEqual(full);
          const same = (list: readonly BankTransaction[]) => list.map((entry, at) => entry === after.bookings[at]);
          expect(same(scoped)).toEqual(same(full));
        },
      ),
      { numRuns: 2000 },
    );
  });
});
