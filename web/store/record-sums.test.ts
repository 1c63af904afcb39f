import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { sumRecords, sumWhole } from "./record-sums";

interface Row {
  key: string;
  amount: number;
  /** A record may add to a second key too, as a collective payment adds to each of its receipts. */
  also: number;
}
const amountOf = (row: Row): (readonly [string, number])[] => [
  ...(row.amount > 0 ? [[row.key, row.amount] as const] : []),
  ...(row.also > 0 ? [["e", row.also] as const] : []),
];

const row = fc.record({ key: fc.constantFrom("a", "b", "c", "d"), amount: fc.nat(500), also: fc.nat(3) });
/** One change of a list as the workspace makes them: an edit, insert or delete of a stretch. */
const change = fc.record({ at: fc.nat(), remove: fc.nat(6), insert: fc.array(row, { maxLength: 6 }) });

describe("sumRecords", () => {
  it("gives the sums of a sum from scratch after any run of changes", () => {
    fc.assert(
      fc.property(fc.array(row, { maxLength: 200 }), fc.array(change, { maxLength: 10 }), (start, changes) => {
        let list: Row[] = start;
        let sums = sumRecords(list, amountOf);
        for (const step of changes) {
          const at = list.length === 0 ? 0 : step.at % (list.length + 1);
          const next = [...list.slice(0, at), ...step.insert, ...list.slice(at + step.remove)];
          const kept = sumRecords(next, amountOf, sums);
          expect(kept.sums).toEqual(sumWhole(next, amountOf).sums);
          // A change that adds to no key keeps the sums as they were.
          if (![...list.slice(at, at + step.remove), ...step.insert].some((entry) => amountOf(entry).length > 0))
            expect(kept.sums).toBe(sums.sums);
          list = next;
          sums = kept;
        }
      }),
      { numRuns: 300 },
    );
  });
});
