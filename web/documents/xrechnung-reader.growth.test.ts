import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { linearBound, measureGrowth } from "../base/growth-test-support";
import { hostileXmlPieces as pieces, hostileXmlPlaces as places } from "./hostile-xml-test-support";
import { readXRechnung, rootElementName } from "./xrechnung-reader";

const readers: [string, (text: string) => unknown, [string, string][]][] = [
  ["readXRechnung", readXRechnung, places],
  ["rootElementName", rootElementName, places.slice(0, 1)],
];

describe("e-invoice readers on hostile files", () => {
  it("read a second document type with bracket groups at once", () => {
    for (const group of ["[]", "[x]", " [ ]"]) {
      const xml = `<?xml version="1.0"?><!DOCTYPE Invoice><!DOCTYPE x ${group.repeat(40)}<Invoice><cbc:ID>R-1</cbc:ID></Invoice>`;
      expect(readXRechnung(xml).format).toBe("unknown");
      expect(rootElementName(xml)).toBeUndefined();
    }
  });

  it("grow linearly with each hostile piece repeated in each place", () => {
    for (const [name, read, where] of readers)
      for (const [before, after] of where)
        for (const piece of pieces) {
          const growth = measureGrowth((size) => before + piece.repeat(size) + after, read, 200);
          expect(
            growth.ratio,
            `${name} on ${JSON.stringify(before)} + ${JSON.stringify(piece)} × ${growth.size}`,
          ).toBeLessThan(linearBound());
        }
  }, 180_000);

  it("grow linearly with generated runs of mixed pieces", () => {
    fc.assert(
      fc.property(
        fc.array(fc.constantFrom(...pieces), { minLength: 2, maxLength: 4 }),
        fc.constantFrom(...places),
        (unit, [before, after]) => {
          const run = unit.join("");
          for (const [name, read] of readers) {
            const growth = measureGrowth((size) => before + run.repeat(size) + after, read, 100);
            expect(
              growth.ratio,
              `${name} on ${JSON.stringify(before)} + ${JSON.stringify(run)} × ${growth.size}`,
            ).toBeLessThan(linearBound());
          }
        },
      ),
      { numRuns: 20, seed: 54 },
    );
  }, 120_000);
});
