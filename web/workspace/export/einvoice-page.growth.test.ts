import { describe, expect, it } from "vitest";
import { linearBound, measureGrowth } from "../../base/growth-test-support";
import { hostileXmlPieces, hostileXmlPlaces } from "../../documents/hostile-xml-test-support";
import { readEInvoiceAllowanceCharges, readEInvoiceLines } from "./einvoice-page";

describe("print folder e-invoice page on hostile files", () => {
  it("reads lines and allowances in time linear in the file", () => {
    const read = (text: string) => [readEInvoiceLines(text), readEInvoiceAllowanceCharges(text)];
    for (const [before, after] of hostileXmlPlaces.slice(1))
      for (const piece of [...hostileXmlPieces, "<cac:InvoiceLine><cbc:Name>&lt;<"]) {
        const growth = measureGrowth((size) => before + piece.repeat(size) + after, read, 200);
        expect(growth.ratio, `${JSON.stringify(before)} + ${JSON.stringify(piece)} × ${growth.size}`).toBeLessThan(
          linearBound(),
        );
      }
  }, 180_000);
});
