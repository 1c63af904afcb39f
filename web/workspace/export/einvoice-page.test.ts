import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { readEInvoiceLines } from "./einvoice-page";

const sample = (name: string) => readFileSync(join(__dirname, "../../reading/einvoice-samples", name), "utf8");

describe("e-invoice lines for the print folder", () => {
  it("reads invoice and credit note lines with any prefix, and never fails on other text", () => {
    expect(readEInvoiceLines(sample("rechnung-mehrere-saetze.xml"))).toEqual([
      { name: "Fachbuch Steuerrecht", quantity: 2, net: 99.8, percent: 7 },
      { name: "Schulung Lohnbuchhaltung", quantity: 1, net: 350, percent: 19 },
      { name: "Versandkosten", quantity: 1, net: 5, percent: 19 },
    ]);
    expect(readEInvoiceLines(sample("gutschrift.xml"))).toEqual([
      expect.objectContaining({ name: "Rücknahme Toner", quantity: 2 }),
    ]);
    const prefixed =
      "<u:Invoice><u:InvoiceLine><u:Item><u:Name>Miete &amp; Strom</u:Name></u:Item></u:InvoiceLine></u:Invoice>";
    expect(readEInvoiceLines(prefixed)).toEqual([{ name: "Miete & Strom" }]);
    expect(readEInvoiceLines("kein XML <InvoiceLine> ohne Ende")).toEqual([]);
    // Lines left open by the thousand are read in one pass, not once per line.
    expect(readEInvoiceLines(`<Invoice>${"<cac:InvoiceLine><cbc:Name><![CDATA[".repeat(50_000)}`)).toEqual([]);
    // Quantities as metered or timed, to four decimals.
    const metered = sample("rechnung-mehrere-saetze.xml").replace(
      '<cbc:InvoicedQuantity unitCode="C62">2</cbc:InvoicedQuantity>',
      '<cbc:InvoicedQuantity unitCode="KWH">1234.5678</cbc:InvoicedQuantity>',
    );
    expect(readEInvoiceLines(metered)[0]).toMatchObject({ quantity: 1234.5678, net: 99.8 });
  });
});
