import fc from "fast-check";
import { describe, expect, it, vi } from "vitest";
import { roundProductToCents } from "../accounting/money";
import type { Customer } from "../invoicing/records";
import { documentFigureProblems, invoiceTotals } from "../invoicing/totals";
import { validateEInvoices, validatorSkipped } from "./document-test-support";
import { unitPriceText } from "./document-texts";
import { buildFacturXXml } from "./facturx-xml";
import type { SenderProfile } from "./sender-profile";
import { germanCustomer, germanSender, invoiceWith, item } from "./xrechnung-fixtures";
import {
  buildXRechnungCreditNote,
  buildXRechnungInvoice,
  countryCode,
  documentFileNamePart,
  escapeXmlText,
} from "./xrechnung-writer";

function between(xml: string, tag: string): string[] {
  return [...xml.matchAll(new RegExp(`<${tag}[^>]*>([^<]*)</${tag}>`, "g"))].map((match) => match[1]);
}

const taxNumberOnlySender: SenderProfile = { ...germanSender, vatId: undefined };
const austrianCustomer: Customer = {
  ...germanCustomer,
  companyName: "Alpen Handel GmbH",
  street: "Ringstraße 7/2",
  postalCode: "1010",
  city: "Wien",
  country: "Österreich",
  vatId: "ATU12345678",
};

// The example invoice: a gross price of 10.07 entered at 19 %, twice.
const exampleInvoice = invoiceWith([item("i1", 'Gestaltung <Flyer> & "Plakat"', 2, 10.07 / 1.19, 19)]);
const threeRateInvoice = invoiceWith(
  [
    item("i1", "Fachbuch", 1, 42.5, 7),
    item("i2", "Beratung", 3, 10.07 / 1.19, 19),
    item("i3", "Ausfuhrlieferung", 2, 15, 0),
    item("i4", "Schulung\u0007\u001b", 1.5, 80, 19),
  ],
  { invoiceNumber: "RE 2026/002" },
);
const creditedInvoice = invoiceWith([item("credit-note-item-qv-inv-1", "Gutschrift zu RE-2026-001", 1, 84.03, 19)]);

describe("XRechnung files pass the official rules", () => {
  it.skipIf(validatorSkipped)(
    "example invoice, three-rate invoice from a sender with tax number only to an Austrian customer, credit note",
    async () => {
      const invoice = buildXRechnungInvoice(exampleInvoice, germanCustomer, germanSender);
      const threeRates = buildXRechnungInvoice(threeRateInvoice, austrianCustomer, taxNumberOnlySender);
      const creditNote = buildXRechnungCreditNote(
        creditedInvoice,
        { ...germanCustomer, vatId: "27/456/78901" },
        { ...germanSender, country: "AT", vatId: "ATU99999999" },
        { creditNoteNumber: "GS-2026-001", issueDate: "2026-04-02", reason: "Preisnachlass" },
      );
      for (const result of [invoice, threeRates, creditNote]) expect(result.ok).toBe(true);
      // One Java start per rule set for the three files.
      const findings = validateEInvoices(
        [invoice, threeRates, creditNote].map((result) => ({
          name: result.fileName,
          xml: result.xml,
          xrechnung: true,
        })),
      );
      for (const result of [invoice, threeRates, creditNote])
        expect(findings.get(result.fileName), result.fileName).toEqual([]);
    },
    240_000,
  );
});

describe("buildXRechnungInvoice", () => {
  it("writes the example invoice's amounts and the price that multiplies to the line amount", () => {
    const result = buildXRechnungInvoice(exampleInvoice, germanCustomer, germanSender);
    expect(result).toMatchObject({ ok: true, fileName: "xrechnung-RE-2026-001.xml", issues: [] });
    const xml = result.xml;
    expect(
      xml.startsWith(
        '<?xml version="1.0" encoding="UTF-8"?>\n<Invoice xmlns="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2"\n  xmlns:cac=',
      ),
    ).toBe(true);
    expect(xml.endsWith("</Invoice>")).toBe(true);
    expect(between(xml, "cbc:LineExtensionAmount")).toEqual(["16.92", "16.92"]);
    expect(between(xml, "cbc:TaxableAmount")).toEqual(["16.92"]);
    expect(between(xml, "cbc:TaxAmount")).toEqual(["3.21", "3.21"]);
    expect(between(xml, "cbc:PayableAmount")).toEqual(["20.13"]);
    expect(between(xml, "cbc:PriceAmount")).toEqual(["8.46"]);
    expect(between(xml, "cbc:InvoicedQuantity")).toEqual(["2.0000"]);
    expect(between(xml, "cbc:DueDate")).toEqual(["2026-04-14"]);
    expect(between(xml, "cbc:ActualDeliveryDate")).toEqual(["2026-03-20"]);
    expect(between(xml, "cbc:EndpointID")).toEqual(["rechnung@lindenkamp.example", "einkauf@berg.example"]);
    expect(xml).toContain("<cbc:Name>Gestaltung &lt;Flyer&gt; &amp; &quot;Plakat&quot;</cbc:Name>");
    expect(xml).toContain(
      "<cac:PayeeFinancialAccount><cbc:ID>DE02120300000000202051</cbc:ID><cbc:Name>Lindenkamp Design GmbH</cbc:Name></cac:PayeeFinancialAccount>",
    );
    expect(xml).toContain(
      "\n        <cbc:StreetName>Musterstraße 12</cbc:StreetName>\n        \n        <cbc:CityName>",
    );
    expect(xml).not.toContain("AdditionalStreetName");
    expect(xml).toContain("<cac:PaymentTerms><cbc:Note>Zahlbar bis 2026-04-14</cbc:Note></cac:PaymentTerms>");
  });

  it("groups VAT by rate, highest first, with category Z for 0 %", () => {
    const xml = buildXRechnungInvoice(threeRateInvoice, austrianCustomer, taxNumberOnlySender).xml;
    expect(between(xml, "cbc:Percent")).toEqual(["19.00", "7.00", "0.00", "7.00", "19.00", "0.00", "19.00"]);
    expect(between(xml, "cbc:TaxableAmount")).toEqual(["145.39", "42.50", "30.00"]);
    expect(between(xml, "cbc:TaxAmount")).toEqual(["30.60", "27.62", "2.98", "0.00"]);
    expect(xml).toContain("<cac:TaxCategory><cbc:ID>Z</cbc:ID><cbc:Percent>0.00</cbc:Percent>");
    expect(between(xml, "cbc:PriceAmount")).toEqual(["42.50", "8.462", "15.00", "80.00"]);
    // Control characters are dropped from texts.
    expect(xml).toContain("<cbc:Name>Schulung</cbc:Name>");
  });

  it("writes the tax number as tax registration when there is no VAT id, and the countries of both parties", () => {
    const xml = buildXRechnungInvoice(threeRateInvoice, austrianCustomer, taxNumberOnlySender).xml;
    expect(xml).toContain(
      "<cac:PartyTaxScheme><cbc:CompanyID>30/123/45678</cbc:CompanyID><cac:TaxScheme><cbc:ID>FC</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>",
    );
    expect(between(xml, "cbc:CompanyID")).toEqual(["30/123/45678", "30/123/45678", "ATU12345678"]);
    expect(between(xml, "cbc:IdentificationCode")).toEqual(["DE", "AT"]);
    expect(between(xml, "cbc:StreetName")).toEqual(["Musterstraße 12", "Ringstraße 7/2"]);
    const austrianSender = buildXRechnungInvoice(exampleInvoice, germanCustomer, {
      ...germanSender,
      country: "AT",
    }).xml;
    expect(between(austrianSender, "cbc:IdentificationCode")).toEqual(["AT", "DE"]);
  });

  it("writes texts typed with blanks around them trimmed, as the Factur-X file does", () => {
    const customer = {
      ...germanCustomer,
      companyName: " Berg & Söhne KG ",
      city: " Hamburg ",
      postalCode: " 20457 ",
      buyerReference: " 04011000-1 ",
    };
    const invoice = invoiceWith([item("a", " Beratung ", 1, 100, 19)]);
    const ubl = buildXRechnungInvoice(invoice, customer, {
      ...germanSender,
      name: " Lindenkamp Design GmbH ",
      phone: " +49 30 1 ",
    }).xml;
    const cii =
      buildFacturXXml(invoice, customer, { ...germanSender, name: " Lindenkamp Design GmbH ", phone: " +49 30 1 " })
        .xml ?? "";
    for (const text of [
      "Berg &amp; Söhne KG",
      "Hamburg",
      "20457",
      "04011000-1",
      "Beratung",
      "Lindenkamp Design GmbH",
      "+49 30 1",
      "rechnung@lindenkamp.example",
    ]) {
      expect(ubl, text).toMatch(new RegExp(`>${text.replace(/[+.]/g, "\\$&")}<`));
      expect(cii, text).toMatch(new RegExp(`>${text.replace(/[+.]/g, "\\$&")}<`));
    }
  });

  it("writes a buyer identifier only when it is a VAT id, and VAT ids alike in both syntaxes", () => {
    const taxNumber = buildXRechnungInvoice(
      exampleInvoice,
      { ...germanCustomer, vatId: "27/456/78901" },
      germanSender,
    ).xml;
    expect(taxNumber).not.toContain("27/456/78901");
    // A prefix that is no country code would make the file invalid (BR-CO-09).
    for (const vatId of ["QQ12345", "UK123456789"]) {
      const customer = { ...germanCustomer, vatId };
      expect(buildXRechnungInvoice(exampleInvoice, customer, germanSender).xml).not.toContain(vatId);
      expect(buildFacturXXml(exampleInvoice, customer, germanSender).xml).not.toContain(vatId);
    }
    const vatId = buildXRechnungInvoice(
      exampleInvoice,
      { ...germanCustomer, vatId: " DE987654321 " },
      germanSender,
    ).xml;
    expect(between(vatId, "cbc:CompanyID")).toEqual(["DE123456789", "30/123/45678", "DE987654321"]);
    const spacedSender = { ...germanSender, vatId: " de 123 456 789" };
    expect(between(buildXRechnungInvoice(exampleInvoice, germanCustomer, spacedSender).xml, "cbc:CompanyID")[0]).toBe(
      "DE123456789",
    );
    expect(buildFacturXXml(exampleInvoice, germanCustomer, spacedSender).xml).toContain(
      '<ram:ID schemeID="VA">DE123456789</ram:ID>',
    );
    // Written with blanks or in lower case, the id is the same in both syntaxes.
    for (const written of ["at u123 456 78", "ATU12345678"]) {
      const customer = { ...germanCustomer, vatId: written };
      expect(between(buildXRechnungInvoice(exampleInvoice, customer, germanSender).xml, "cbc:CompanyID")[2]).toBe(
        "ATU12345678",
      );
      expect(buildFacturXXml(exampleInvoice, customer, germanSender).xml).toContain(
        '<ram:ID schemeID="VA">ATU12345678</ram:ID></ram:SpecifiedTaxRegistration></ram:BuyerTradeParty>',
      );
    }
  });

  it("uses the company name as buyer reference and warns", () => {
    const result = buildXRechnungInvoice(exampleInvoice, { ...germanCustomer, buyerReference: "" }, germanSender);
    expect(result.ok).toBe(true);
    expect(between(result.xml, "cbc:BuyerReference")).toEqual(["Berg &amp; Söhne KG"]);
    expect(result.issues.map((issue) => issue.severity)).toEqual(["warning"]);
  });

  it("writes nothing when a check fails", () => {
    const result = buildXRechnungInvoice(exampleInvoice, germanCustomer, {
      ...germanSender,
      iban: "DE03120300000000202051",
    });
    expect(result).toMatchObject({ ok: false, fileName: "xrechnung-RE-2026-001.xml", xml: "" });
    expect(result.issues.map((issue) => issue.field)).toEqual(["IBAN"]);
    const noCustomer = buildXRechnungInvoice(exampleInvoice, null, germanSender);
    expect(noCustomer.ok).toBe(false);
  });

  it("keeps the line of an absent optional element", () => {
    const xml = buildXRechnungInvoice(
      exampleInvoice,
      { ...germanCustomer, street: "Hafenweg" },
      { ...germanSender, taxNumber: undefined },
    ).xml;
    expect(xml).toContain("<cbc:StreetName>Hafenweg</cbc:StreetName>\n        \n        <cbc:CityName>");
    expect(xml).toContain(
      "<cbc:RegistrationName>Lindenkamp Design GmbH</cbc:RegistrationName>\n        \n      </cac:PartyLegalEntity>",
    );
  });
});

describe("figures of generated invoices in both syntaxes", () => {
  // Quantities with up to 4 decimals, prices with up to 4, lines up to the 12-digit limit.
  const entry = fc.record({
    quantity: fc.integer({ min: 1, max: 10 ** 9 }).map((value) => value / 10_000),
    unitPrice: fc
      .oneof(fc.integer({ min: 0, max: 10 ** 8 }), fc.integer({ min: 0, max: 10 ** 15 }))
      .map((value) => value / 10_000),
    vatRate: fc.constantFrom(0, 5.5, 7, 10, 13, 19, 20),
  });
  const items = fc
    .array(entry, { minLength: 1, maxLength: 8 })
    .map((entries) =>
      entries.map((entry, index) => item(`g${index}`, "Posten", entry.quantity, entry.unitPrice, entry.vatRate)),
    )
    .filter((entries) => documentFigureProblems(entries).length === 0);
  const cents = (value: string | number) => Math.round(Number(value) * 100);
  const sum = (texts: readonly string[]) => texts.reduce((total, text) => total + cents(text), 0);

  it("add up to the invoicing totals, each line being quantity × stated price and each VAT basis × rate", () => {
    fc.assert(
      fc.property(items, (entries) => {
        const invoice = invoiceWith(entries);
        const totals = invoiceTotals(entries);
        const ubl = buildXRechnungInvoice(invoice, germanCustomer, germanSender);
        const cii = buildFacturXXml(invoice, germanCustomer, germanSender).xml ?? "";
        expect(ubl.issues.filter((issue) => issue.severity === "error")).toEqual([]);
        const [net, ...lines] = between(ubl.xml, "cbc:LineExtensionAmount");
        const [vat, ...taxes] = between(ubl.xml, "cbc:TaxAmount");
        expect([sum(lines), cents(net)]).toEqual([cents(totals.net), cents(totals.net)]);
        expect([sum(taxes), cents(vat)]).toEqual([cents(totals.vat), cents(totals.vat)]);
        expect(cents(between(ubl.xml, "cbc:PayableAmount")[0])).toBe(cents(totals.gross));
        const quantities = between(ubl.xml, "cbc:InvoicedQuantity");
        between(ubl.xml, "cbc:PriceAmount").forEach((price, index) =>
          expect(roundProductToCents(Number(quantities[index]), Number(price))).toBe(Number(lines[index])),
        );
        const bases = between(ubl.xml, "cbc:TaxableAmount");
        const rates = between(ubl.xml, "cbc:Percent").slice(0, bases.length);
        bases.forEach((basis, index) =>
          expect(roundProductToCents(Number(basis), Number(rates[index]), 100)).toBe(Number(taxes[index])),
        );
        // The CII states the same lines, VAT and gross.
        const ciiLines = between(cii, "ram:LineTotalAmount");
        expect(ciiLines.slice(0, -1)).toEqual(lines);
        expect(sum(between(cii, "ram:CalculatedAmount"))).toBe(cents(vat));
        expect(between(cii, "ram:GrandTotalAmount")).toEqual(between(ubl.xml, "cbc:PayableAmount"));
      }),
      { numRuns: 300 },
    );
  });
});

describe("buildXRechnungCreditNote", () => {
  it("refers to the invoice and numbers itself after it by default", () => {
    // Half past midnight in Berlin on 1 January: the UTC time stamp is still the old year.
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2027, 0, 1, 0, 30));
    const result = buildXRechnungCreditNote(creditedInvoice, germanCustomer, germanSender);
    vi.useRealTimers();
    const today = "2027-01-01";
    expect(result).toMatchObject({ ok: true, fileName: "xgutschrift-GS-RE-2026-001.xml" });
    const xml = result.xml;
    expect(xml).toContain('<CreditNote xmlns="urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2"');
    expect(between(xml, "cbc:ID").slice(0, 2)).toEqual(["GS-RE-2026-001", "RE-2026-001"]);
    expect(between(xml, "cbc:IssueDate")).toEqual([today, "2026-03-31"]);
    expect(xml).toContain("<cbc:CreditNoteTypeCode>381</cbc:CreditNoteTypeCode>\n  <cbc:DocumentCurrencyCode>");
    expect(xml).toContain(
      "<cac:BillingReference>\n    <cac:InvoiceDocumentReference>\n      <cbc:ID>RE-2026-001</cbc:ID>",
    );
    expect(xml).not.toContain("DueDate");
    expect(xml).not.toContain("PaymentTerms");
    expect(between(xml, "cbc:CreditedQuantity")).toEqual(["1.0000"]);
    expect(between(xml, "cbc:PayableAmount")).toEqual(["100.00"]);
    const withReason = buildXRechnungCreditNote(creditedInvoice, germanCustomer, germanSender, { reason: "Mangel" });
    expect(withReason.xml).toContain(
      "<cbc:CreditNoteTypeCode>381</cbc:CreditNoteTypeCode>\n  <cbc:Note>Mangel</cbc:Note>",
    );
  });

  it("refuses an issue date that is no calendar day", () => {
    const result = buildXRechnungCreditNote(creditedInvoice, germanCustomer, germanSender, { issueDate: "2026-04-31" });
    expect(result).toMatchObject({ ok: false, xml: "" });
    expect(result.issues).toContainEqual({
      severity: "error",
      field: "Gutschriftdatum",
      message: "Gutschriftdatum muss im Format JJJJ-MM-TT vorliegen.",
    });
  });
});

describe("text and number forms", () => {
  it.each([
    ["Leopoldstraße 120", "Leopoldstraße 120"],
    ["  Am Markt  ", "Am Markt"],
    ["Hauptstr. 5a-7", "Hauptstr. 5a-7"],
    ["Dorfplatz", "Dorfplatz"],
  ])("street %j is written whole as street name", (street, streetName) => {
    const xml = buildXRechnungInvoice(exampleInvoice, { ...germanCustomer, street }, germanSender).xml;
    expect(between(xml, "cbc:StreetName")).toEqual(["Musterstraße 12", streetName]);
    expect(xml).not.toContain("AdditionalStreetName");
  });

  it.each([
    [undefined, "DE"],
    ["", "DE"],
    ["Deutschland", "DE"],
    ["at", "AT"],
    ["Österreich", "AT"],
    ["Schweiz", "CH"],
    ["Türkei", "TR"],
    ["USA", "US"],
  ])("country %j is %s", (country, code) => {
    expect(countryCode(country)).toBe(code);
  });

  it("writes a customer's country outside Europe by its code and refuses one that names no country", () => {
    for (const [country, code] of [
      ["Ungarn", "HU"],
      ["Schweden", "SE"],
      ["USA", "US"],
      ["Türkei", "TR"],
    ]) {
      const xml = buildXRechnungInvoice(exampleInvoice, { ...germanCustomer, country }, germanSender).xml;
      expect(between(xml, "cbc:IdentificationCode")).toEqual(["DE", code]);
    }
    const unknown = buildXRechnungInvoice(exampleInvoice, { ...germanCustomer, country: "Atlantis" }, germanSender);
    expect(unknown.ok).toBe(false);
    expect(unknown.xml).toBe("");
    expect(unknown.issues).toContainEqual({
      severity: "error",
      field: "Kundenadresse",
      message:
        "Land des Kunden „Atlantis“ ist unbekannt. Bitte den Ländernamen (zum Beispiel Österreich) oder den ISO-Code (AT) eintragen.",
    });
    const sender = buildXRechnungInvoice(exampleInvoice, germanCustomer, { ...germanSender, country: "Mordor" });
    expect(sender.issues.map((issue) => issue.field)).toContain("Absenderadresse");
  });

  it("names files after the number", () => {
    expect(documentFileNamePart("RE 2026/001")).toBe("RE-2026-001");
    expect(documentFileNamePart("--/--")).toBe("rechnung");
    expect(
      buildXRechnungInvoice(
        invoiceWith(exampleInvoice.items, { invoiceNumber: "RE 2026/001" }),
        germanCustomer,
        germanSender,
      ).fileName,
    ).toBe("xrechnung-RE-2026-001.xml");
  });

  it("drops characters XML 1.0 forbids and escapes markup", () => {
    expect(escapeXmlText("a\u0000b\u0008c\td\ne\u000bf\ud800g'")).toBe("abc\td\nefg&apos;");
    expect(escapeXmlText("😀")).toBe("😀");
  });

  it("writes the unit price the print shows: as entered, a worked-out net price as short as the line allows", () => {
    const items = [
      item("1", "Silikon", 0.5, 13.3912, 19),
      item("2", "Dübel", 1.25, 0.0125, 19),
      item("3", "Brutto 9,99", 7, 9.99 / 1.07, 7),
      item("4", "Stunden", 7.5, 65, 19),
      item("5", "Brutto 10,07", 2, 10.07 / 1.19, 19),
    ];
    const xml = buildXRechnungInvoice(invoiceWith(items), germanCustomer, germanSender).xml;
    const prices = [...xml.matchAll(/<cbc:PriceAmount currencyID="EUR">([^<]+)</g)].map((match) => match[1]);
    expect(prices).toEqual(["13.3912", "0.0125", "9.33645", "65.00", "8.46"]);
    expect(items.map((entry) => unitPriceText(entry))).toEqual([
      "13,3912\u00a0€",
      "0,0125\u00a0€",
      "9,33645\u00a0€",
      "65,00\u00a0€",
      "8,46\u00a0€",
    ]);
  });
});
