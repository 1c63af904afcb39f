import { describe, expect, it } from "vitest";
import { germanCustomer, germanSender, invoiceWith, item } from "./xrechnung-fixtures";
import { readEInvoiceAmount, readXRechnung, rootElementName } from "./xrechnung-reader";
import { buildXRechnungCreditNote, buildXRechnungInvoice } from "./xrechnung-writer";

const notUbl = [{ severity: "error", field: "Format", message: "Keine UBL-XRechnung oder UBL-Gutschrift erkannt." }];

describe("readXRechnung", () => {
  it("reads back every field of the writer's invoice and credit note", () => {
    const invoice = invoiceWith([item("i1", "Beratung", 2, 10.07 / 1.19, 19), item("i2", "Buch", 1, 20, 7)]);
    const written = buildXRechnungInvoice(invoice, germanCustomer, germanSender);
    expect(readXRechnung(written.xml)).toEqual({
      format: "xrechnung-ubl",
      invoiceNumber: "RE-2026-001",
      invoiceDate: "2026-03-31",
      sellerName: "Lindenkamp Design GmbH",
      buyerName: "Berg & Söhne KG",
      buyerReference: "04011000-12345-67",
      typeCode: "380",
      netAmount: 36.92,
      vatAmount: 4.61,
      grossAmount: 41.53,
      payableAmount: 41.53,
      taxSubtotals: [
        { category: "S", percent: 19, taxableAmount: 16.92, taxAmount: 3.21 },
        { category: "S", percent: 7, taxableAmount: 20, taxAmount: 1.4 },
      ],
      currency: "EUR",
      lineCount: 2,
      issues: [],
    });
    const credit = buildXRechnungCreditNote(invoice, germanCustomer, germanSender, {
      creditNoteNumber: "GS-2026-004",
      issueDate: "2026-04-02",
    });
    expect(readXRechnung(credit.xml)).toMatchObject({
      format: "xrechnung-credit-note-ubl",
      invoiceNumber: "GS-2026-004",
      invoiceDate: "2026-04-02",
      grossAmount: 41.53,
      lineCount: 2,
      issues: [],
    });
  });

  it("finds elements with any prefix or none, and German amounts", () => {
    const xml = `\uFEFF<?xml version="1.0"?>
<!-- Lieferant: Muster -->
<ubl:Invoice xmlns:ubl="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2" xmlns:c="urn:a" xmlns:b="urn:b">
  <b:CustomizationID>x</b:CustomizationID>
  <b:ID schemeID="x">R-77</b:ID>
  <b:IssueDate>2026-02-01</b:IssueDate>
  <AccountingSupplierParty><Party><PartyName><Name>M&amp;M &lt;GmbH&gt;</Name></PartyName></Party></AccountingSupplierParty>
  <c:AccountingCustomerParty><c:Party><c:PartyName><b:name>Kunde</b:name></c:PartyName></c:Party></c:AccountingCustomerParty>
  <c:TaxTotal><b:TaxAmount currencyID="EUR">19,00</b:TaxAmount></c:TaxTotal>
  <c:LegalMonetaryTotal>
    <b:LineExtensionAmount currencyID="EUR">100,00</b:LineExtensionAmount>
    <b:TaxInclusiveAmount currencyID="EUR">119,00</b:TaxInclusiveAmount>
  </c:LegalMonetaryTotal>
  <c:InvoiceLine/><c:InvoiceLine></c:InvoiceLine><c:INVOICELINE></c:INVOICELINE>
</ubl:Invoice>`;
    expect(readXRechnung(xml)).toEqual({
      format: "xrechnung-ubl",
      invoiceNumber: "R-77",
      invoiceDate: "2026-02-01",
      sellerName: "M&M <GmbH>",
      buyerName: "Kunde",
      netAmount: 100,
      vatAmount: 19,
      grossAmount: 119,
      currency: "EUR",
      lineCount: 3,
      issues: [],
    });
  });

  it("counts credit-note lines and warns about what is missing", () => {
    const xml =
      '<cn:CreditNote xmlns:cn="urn:x"><cac:CreditNoteLine>1</cac:CreditNoteLine><cac:CreditNoteLine>2</cac:CreditNoteLine>' +
      "<cac:CreditNoteLine>3</cac:CreditNoteLine></cn:CreditNote>";
    expect(readXRechnung(xml)).toEqual({
      format: "xrechnung-credit-note-ubl",
      currency: "EUR",
      lineCount: 3,
      issues: [
        { severity: "warning", field: "Rechnungsnummer", message: "Rechnungsnummer wurde nicht gefunden." },
        { severity: "warning", field: "Rechnungsdatum", message: "Rechnungsdatum wurde nicht gefunden." },
        { severity: "warning", field: "Brutto", message: "Bruttobetrag wurde nicht gefunden." },
      ],
    });
  });

  it.each([
    ["plain text", "Rechnung Nr. 4711 über 119,00 EUR"],
    ["empty", "   "],
    [
      "a CII invoice",
      '<?xml version="1.0"?><rsm:CrossIndustryInvoice xmlns:rsm="urn:x"><ram:Invoice/></rsm:CrossIndustryInvoice>',
    ],
    ["another root", "<Order><Invoice>1</Invoice></Order>"],
  ])("reports %s as not UBL", (_name, text) => {
    expect(readXRechnung(text)).toEqual({ format: "unknown", lineCount: 0, issues: notUbl });
  });

  it("never fails on broken XML", () => {
    const broken =
      "<Invoice><cbc:ID>RE-1<cbc:IssueDate>2026-01-01</cbc:IssueDate><cac:LegalMonetaryTotal><cbc:PayableAmount>abc";
    const summary = readXRechnung(broken);
    expect(summary.format).toBe("xrechnung-ubl");
    expect(summary.invoiceNumber).toBeUndefined();
    expect(summary.invoiceDate).toBe("2026-01-01");
    // A file cut off before its root's end tag is named as incomplete.
    expect(summary.issues.map((issue) => issue.field)).toEqual(["Rechnungsnummer", "Brutto", "Datei"]);
    const many = `<Invoice>${"<cbc:ID>".repeat(20000)}`;
    expect(readXRechnung(many).invoiceNumber).toBeUndefined();
    // Blocks left open by the thousand are read in one pass, not once per block.
    for (const open of ["<ext:UBLExtensions>", "<!DOCTYPE ", "<![CDATA[", "<cac:TaxTotal>"]) {
      const summary = readXRechnung(`<Invoice><cbc:ID>RE-1</cbc:ID>${open.repeat(100_000)}`);
      expect(summary.format, open).toBe("xrechnung-ubl");
    }
  });

  describe("reads the document's own head, totals in its currency, and never a declared entity", () => {
    const invoice = invoiceWith([item("i1", "Beratung", 2, 50, 19)]);
    const written = buildXRechnungInvoice(invoice, germanCustomer, germanSender).xml;
    const credit = buildXRechnungCreditNote(invoice, germanCustomer, germanSender, {
      creditNoteNumber: "GS-2026-004",
      issueDate: "2026-04-02",
    }).xml;
    const fields = (text: string) => {
      const { invoiceNumber, invoiceDate, vatAmount, netAmount, grossAmount, issues } = readXRechnung(text);
      return { invoiceNumber, invoiceDate, vatAmount, netAmount, grossAmount, issues: issues.map((i) => i.field) };
    };
    const dropHead = (text: string, name: string) =>
      text.replace(new RegExp(`\\n  <cbc:${name}>[^<]*</cbc:${name}>`), "");

    it.each([
      // A nested ID (the seller's tax scheme "VAT") or date (the credited invoice's) is not the document's.
      [
        "an invoice without its number",
        dropHead(written, "ID"),
        { invoiceNumber: undefined, issues: ["Rechnungsnummer"] },
      ],
      [
        "a credit note without its date",
        dropHead(credit, "IssueDate"),
        { invoiceNumber: "GS-2026-004", invoiceDate: undefined, issues: ["Rechnungsdatum"] },
      ],
      [
        "a note whose CDATA shows a tag before its number and date",
        written.replace(
          "<cbc:ID>RE-2026-001</cbc:ID>",
          "<cbc:Note><![CDATA[<br>Danke]]></cbc:Note><cbc:ID>RE-2026-001</cbc:ID>",
        ),
        { invoiceNumber: "RE-2026-001", invoiceDate: "2026-03-31", issues: [] },
      ],
      [
        "a second VAT total in the tax currency before the first",
        written.replace(
          "<cac:TaxTotal>",
          '<cac:TaxTotal><cbc:TaxAmount currencyID="CHF">17.60</cbc:TaxAmount></cac:TaxTotal><cac:TaxTotal>',
        ),
        { vatAmount: 19, grossAmount: 119, issues: [] },
      ],
      [
        "a document type declaring entities",
        written
          .replace(
            /^<\?xml[^>]*\?>/,
            '<?xml version="1.0"?><!DOCTYPE Invoice [<!ENTITY n "<cbc:ID>X-1</cbc:ID>"><!ENTITY ust19 "19.00"><!ENTITY a "a"><!ENTITY b "&a;&a;&a;&a;">]>',
          )
          .replace(">19.00</cbc:TaxAmount>", ">&ust19;</cbc:TaxAmount>")
          .replace("<cbc:Name>Lindenkamp Design GmbH</cbc:Name>", "<cbc:Name>&b;</cbc:Name>"),
        { invoiceNumber: "RE-2026-001", vatAmount: undefined, netAmount: 100, issues: ["Datei"] },
      ],
    ])("%s", (_name, text, expected) => {
      expect(fields(text)).toMatchObject(expected);
    });

    it("reads the document inside a business document envelope as the document itself", () => {
      const envelope = (document: string, end = "</StandardBusinessDocument>") =>
        '<?xml version="1.0" encoding="UTF-8"?>\n<StandardBusinessDocument xmlns="http://www.unece.org/cefact/namespaces/StandardBusinessDocumentHeader">' +
        "<StandardBusinessDocumentHeader><HeaderVersion>1.0</HeaderVersion><Sender><Identifier>0088:4035811991014</Identifier></Sender>" +
        "<DocumentIdentification><InstanceIdentifier>ENV-77</InstanceIdentifier><Type>Invoice</Type><CreationDateAndTime>2026-02-01T10:00:00</CreationDateAndTime></DocumentIdentification>" +
        `</StandardBusinessDocumentHeader>${document.replace(/^<\?xml[^>]*\?>\s*/, "")}${end}`;
      expect(readXRechnung(envelope(written))).toEqual(readXRechnung(written));
      expect(readXRechnung(envelope(credit))).toEqual(readXRechnung(credit));
      // Cut off inside the document: named as incomplete, as without the envelope.
      expect(readXRechnung(envelope(written.slice(0, -20), "")).issues.map((issue) => issue.field)).toEqual(["Datei"]);
    });

    it("keeps a declared entity unexpanded", () => {
      const doctype = '<?xml version="1.0"?><!DOCTYPE Invoice [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]>';
      const summary = readXRechnung(
        written.replace(/^<\?xml[^>]*\?>/, doctype).replace("Lindenkamp Design GmbH</cbc:Name>", "&b;</cbc:Name>"),
      );
      expect(summary.sellerName).toBe("&b;");
      expect(summary.issues[0].message).toBe(
        "E-Rechnung enthält eine DOCTYPE-Deklaration; deren Entitäten werden nicht aufgelöst. Werte bitte prüfen.",
      );
    });
  });

  it("reads amounts and root names", () => {
    expect(readEInvoiceAmount("119,00")).toBe(119);
    expect(readEInvoiceAmount(" -12.345 EUR")).toBe(-12.35);
    expect(readEInvoiceAmount("EUR")).toBeUndefined();
    expect(readEInvoiceAmount("&betrag19;")).toBeUndefined();
    expect(rootElementName('<?xml version="1.0"?><!DOCTYPE x><ns:Invoice a="1">')).toBe("Invoice");
  });
});
