import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { readEInvoiceAllowanceCharges, readEInvoiceLines } from "./einvoice-page";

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

  it("reads the allowances and charges of the whole document, not those of a line or its price", () => {
    expect(readEInvoiceAllowanceCharges(sample("rechnung-rabatt-steuerfrei.xml"))).toEqual([
      { name: "Nachlass: Treuerabatt", net: -50, percent: 19 },
      { name: "Zuschlag: Anfahrt", net: 20, percent: 19 },
    ]);
    const allowance = (reason: string, amount: string) =>
      `<cac:AllowanceCharge><cbc:ChargeIndicator>false</cbc:ChargeIndicator>${reason}<cbc:Amount currencyID="EUR">${amount}</cbc:Amount><cbc:BaseAmount currencyID="EUR">999.00</cbc:BaseAmount></cac:AllowanceCharge>`;
    // In an envelope, with allowances on a line and on its price beside the document's one.
    const wrapped = `<StandardBusinessDocument><StandardBusinessDocumentHeader/><Invoice>${allowance(
      "<cbc:AllowanceChargeReasonCode>95</cbc:AllowanceChargeReasonCode>",
      "12.50",
    )}<cac:InvoiceLine><cbc:ID>1</cbc:ID>${allowance("<cbc:AllowanceChargeReason>Zeile</cbc:AllowanceChargeReason>", "3.00")}<cac:Price>${allowance("", "1.00")}</cac:Price></cac:InvoiceLine></Invoice></StandardBusinessDocument>`;
    expect(readEInvoiceAllowanceCharges(wrapped)).toEqual([{ name: "Nachlass: 95", net: -12.5 }]);
    expect(readEInvoiceAllowanceCharges(sample("rechnung-mehrere-saetze.xml"))).toEqual([]);
    expect(readEInvoiceAllowanceCharges("<Invoice><cac:AllowanceCharge>ohne Ende")).toEqual([]);
  });
});
