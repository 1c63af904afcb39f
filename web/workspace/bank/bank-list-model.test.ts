import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { receiptsByTransaction, reconcileTransaction } from "../../accounting/allocation";
import type { Receipt } from "../../accounting/records";
import { allocation, booking, receipt } from "../shared/test-fixtures";
import { bankList } from "./bank-list-model";

// The rows of a month's list after each change of its receipts: the receipts each row links and
// its reconciliation are those a pass over the whole list gives.

const bookings = ["b0", "b1", "b2", "b3"].map((id, n) => booking(id, "2026-03", n % 2 ? 40 : -40));
const receiptArb = fc
  .record({
    id: fc.constantFrom("r0", "r1", "r2", "r3", "r4"),
    links: fc.array(fc.tuple(fc.constantFrom("b0", "b1", "b2", "b3", "b9"), fc.constantFrom(0, 10, 40)), {
      maxLength: 3,
    }),
    direct: fc.option(fc.constantFrom("b0", "b2"), { nil: undefined }),
  })
  .map(({ id, links, direct }) =>
    receipt(id, "2026-03", 40, {
      ...(links.length > 0 ? { bankAllocations: links.map(([to, amount]) => allocation(to, amount)) } : {}),
      ...(direct ? { bankTransactionId: direct } : {}),
    }),
  );
const change = fc.record({ at: fc.nat(), remove: fc.nat(3), insert: fc.array(receiptArb, { maxLength: 3 }) });

describe("bankList", () => {
  it("links each row to the receipts a pass over the whole list finds, after any run of changes", () => {
    fc.assert(
      fc.property(fc.array(receiptArb, { maxLength: 12 }), fc.array(change, { maxLength: 6 }), (start, changes) => {
        let receipts: Receipt[] = start;
        for (const step of [null, ...changes]) {
          if (step) {
            const at = step.at % (receipts.length + 1);
            receipts = [...receipts.slice(0, at), ...step.insert, ...receipts.slice(at + step.remove)];
          }
          const paidBy = receiptsByTransaction(receipts);
          for (const info of bankList(bookings, receipts).infos) {
            const linked = paidBy.get(info.booking.id) ?? [];
            expect(info.linked).toEqual(linked);
            expect(info.reconciliation).toEqual(reconcileTransaction(info.booking, linked));
          }
        }
      }),
      { numRuns: 300 },
    );
  });
});
