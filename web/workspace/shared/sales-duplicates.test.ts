import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { SalesEntry } from "../../accounting/records";
import { bankSalesIn, isBankSale } from "./sales-duplicates";

describe("bankSalesIn", () => {
  it("gives the list's bank sales in order after any run of edits, inserts and deletes", () => {
    const sale = fc
      .tuple(fc.boolean(), fc.nat(40))
      .map(([bank, n]) => ({ id: bank ? `sale-bank-b${n}-19` : `sale-${n}`, periodId: "2026-03" }) as SalesEntry);
    const change = fc.record({ at: fc.nat(), remove: fc.nat(3), insert: fc.array(sale, { maxLength: 3 }) });
    fc.assert(
      fc.property(fc.array(sale, { maxLength: 40 }), fc.array(change, { maxLength: 8 }), (start, changes) => {
        let sales = start;
        expect(bankSalesIn(sales)).toEqual(sales.filter(isBankSale));
        for (const { at, remove, insert } of changes) {
          const index = at % (sales.length + 1);
          sales = [...sales.slice(0, index), ...insert, ...sales.slice(index + remove)];
          expect(bankSalesIn(sales)).toEqual(sales.filter(isBankSale));
        }
      }),
    );
  });
});
