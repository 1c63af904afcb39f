import { describe, expect, it } from "vitest";
import { buildFacturXXml, ciiVatGroups } from "./facturx-xml";
import { describeEInvoiceIssues } from "./facturx-writer";
import { buildXRechnungInvoice } from "./xrechnung-writer";
import { germanCustomer, germanSender, invoiceWith, item } from "./xrechnung-fixtures";

/** The contents of every element of that name (elements that do not nest themselves). */
function values(xml: string, name: string): string[] {
  return Array.from(xml.matchAll(new RegExp(`<${name}(?: [^>]*)?>(.*?)</${name}>`, "g")), (match) => match[1]);
}

function xmlOf(...args: Parameters<typeof buildFacturXXml>): string {
  const result = buildFacturXXml(...args);
  if (!result.ok || !result.xml) throw new Error(JSON.stringify(result.issues));
  return result.xml;
}

const headerTax = (xml: string) => values(xml, "ram:ApplicableHeaderTradeSettlement")[0];

describe("Factur-X CII XML", () => {
  it("takes the basis from the rounded line and its VAT once from the basis, as the XRechnung writer does", () => {
    const invoice = invoiceWith([item("a", "Beratung", 2, 10.07 / 1.19, 19)]);
    const xml = xmlOf(invoice, germanCustomer, germanSender);
    const settlement = headerTax(xml);
    expect(values(settlement, "ram:BasisAmount")).toEqual(["16.92"]);
    expect(values(settlement, "ram:CalculatedAmount")).toEqual(["3.21"]);
    expect(values(settlement, "ram:TaxTotalAmount")).toEqual(["3.21"]);
    expect(values(settlement, "ram:GrandTotalAmount")).toEqual(["20.13"]);
    expect(values(settlement, "ram:DuePayableAmount")).toEqual(["20.13"]);
    const xrechnung = buildXRechnungInvoice(invoice, germanCustomer, germanSender).xml;
    expect(values(xrechnung, "cbc:TaxAmount")).toEqual(["3.21", "3.21"]);
    expect(values(xml, "ram:ChargeAmount")).toEqual(["8.46"]);
    expect(values(xml, "ram:LineTotalAmount")).toEqual(["16.92", "16.92"]);
  });

  it("keeps the categories in the order their rates first occur and joins rates equal to the cent", () => {
    const items = [
      item("a", "Buch", 3, 0.35, 7),
      item("b", "Beratung", 1, 0.35, 19),
      item("c", "Zuschlag", 1, 0.35, 19.001),
      item("d", "Porto", 1, 1, 0),
      item("e", "Buch", 1, 0.35, 7),
    ];
    expect(ciiVatGroups(items)).toEqual([
      { rate: 7, basis: 1.4, tax: 0.1 },
      { rate: 19, basis: 0.7, tax: 0.13 },
      { rate: 0, basis: 1, tax: 0 },
    ]);
    const xml = xmlOf(invoiceWith(items), germanCustomer, germanSender);
    const settlement = headerTax(xml);
    expect(values(settlement, "ram:RateApplicablePercent")).toEqual(["7", "19", "0"]);
    expect(values(settlement, "ram:CategoryCode")).toEqual(["S", "S", "Z"]);
    const categories = values(settlement, "ram:CalculatedAmount").map(Number);
    const total = Number(values(settlement, "ram:TaxTotalAmount")[0]);
    expect(Math.round(categories.reduce((sum, amount) => sum + amount, 0) * 100)).toBe(Math.round(total * 100));
  });

  it("writes quantities and rates in their short forms", () => {
    const xml = xmlOf(
      invoiceWith([item("a", "Stunden", 2, 80, 7), item("b", "Halbe", 1.5, 80, 7.5)]),
      germanCustomer,
      germanSender,
    );
    expect(values(xml, "ram:BilledQuantity")).toEqual(["2", "1.5000"]);
    const lineRates = Array.from(
      xml.matchAll(/<ram:SpecifiedLineTradeSettlement>.*?<ram:RateApplicablePercent>(.*?)</g),
      (m) => m[1],
    );
    expect(lineRates).toEqual(["7", "7.50"]);
  });

  it("writes the parties, dates and payment data", () => {
    const xml = xmlOf(invoiceWith([item("a", "Beratung", 1, 100, 19)]), germanCustomer, germanSender);
    expect(xml.startsWith('<?xml version="1.0" encoding="UTF-8"?><rsm:CrossIndustryInvoice xmlns:rsm=')).toBe(true);
    expect(xml).not.toContain("\n");
    expect(values(xml, "ram:BuyerReference")).toEqual(["04011000-12345-67"]);
    expect(values(xml, "udt:DateTimeString")).toEqual(["20260331", "20260320", "20260414"]);
    expect(xml).toContain('<udt:DateTimeString format="102">20260331</udt:DateTimeString>');
    expect(values(xml, "ram:IBANID")).toEqual(["DE02120300000000202051"]);
    // The payee is the account holder, not the bank.
    expect(values(xml, "ram:AccountName")).toEqual(["Lindenkamp Design GmbH"]);
    expect(values(xml, "ram:Description")).toEqual(["Zahlbar bis 2026-04-14"]);
    const seller = values(xml, "ram:SellerTradeParty")[0];
    expect(seller).toContain('<ram:URIID schemeID="EM">rechnung@lindenkamp.example</ram:URIID>');
    expect(seller).toContain(
      '<ram:ID schemeID="VA">DE123456789</ram:ID></ram:SpecifiedTaxRegistration><ram:SpecifiedTaxRegistration><ram:ID schemeID="FC">30/123/45678</ram:ID>',
    );
    expect(values(seller, "ram:TradingBusinessName")).toEqual(["Lindenkamp Design GmbH"]);
    const buyer = values(xml, "ram:BuyerTradeParty")[0];
    expect(values(buyer, "ram:Name")).toEqual(["Berg &amp; Söhne KG"]);
    expect(values(buyer, "ram:PersonName")).toEqual(["Otto Berg"]);
    expect(buyer).not.toContain("SpecifiedTaxRegistration");
  });

  it("never writes the invoice's internal note, only the note given for the document", () => {
    const invoice = invoiceWith([item("a", "Beratung", 1, 100, 19)], { note: "Kunde zahlt immer spät" });
    expect(xmlOf(invoice, germanCustomer, germanSender)).not.toContain("IncludedNote");
    const withNote = xmlOf(invoice, germanCustomer, germanSender, { note: "  Rücksendung  " });
    expect(values(withNote, "ram:IncludedNote")).toEqual(["<ram:Content>Rücksendung</ram:Content>"]);
    expect(withNote).not.toContain("spät");
  });

  it("refers a credit note to its invoice in the settlement's invoice reference", () => {
    const xml = xmlOf(invoiceWith([item("a", "Gutschrift", 1, 50, 19)]), germanCustomer, germanSender, {
      documentNumber: " GS-RE-2026-001 ",
      typeCode: "381",
      issueDate: "2026-04-02",
      serviceDate: "2026-04-02",
      originalInvoiceNumber: " RE-2026-001 ",
      originalInvoiceDate: "2026-03-31",
      paymentTermsDescription: "Gutschrift / Korrektur",
    });
    expect(values(xml, "ram:TypeCode")[0]).toBe("381");
    expect(values(xml, "ram:PaymentReference")).toEqual(["GS-RE-2026-001"]);
    expect(xml).not.toContain("AdditionalReferencedDocument");
    expect(xml).toMatch(
      /<\/ram:SpecifiedTradeSettlementHeaderMonetarySummation><ram:InvoiceReferencedDocument><ram:IssuerAssignedID>RE-2026-001<\/ram:IssuerAssignedID><ram:FormattedIssueDateTime><qdt:DateTimeString format="102">20260331<\/qdt:DateTimeString><\/ram:FormattedIssueDateTime><\/ram:InvoiceReferencedDocument><\/ram:ApplicableHeaderTradeSettlement>/,
    );
    expect(values(xml, "ram:Description")).toEqual(["Gutschrift / Korrektur"]);
  });

  it("names a seller without VAT id by its tax number", () => {
    const xml = xmlOf(invoiceWith([item("a", "Beratung", 1, 100, 19)]), germanCustomer, { ...germanSender, vatId: "" });
    const seller = values(xml, "ram:SellerTradeParty")[0];
    expect(values(seller, "ram:SpecifiedLegalOrganization")).toEqual([
      "<ram:ID>30/123/45678</ram:ID><ram:TradingBusinessName>Lindenkamp Design GmbH</ram:TradingBusinessName>",
    ]);
    expect(seller).not.toContain('schemeID="VA"');
  });

  it.each([
    ["Deutschland", "DE"],
    ["Germany", "DE"],
    ["at", "AT"],
    ["Österreich", "AT"],
    ["Türkei", "TR"],
    ["", "DE"],
  ])("writes the buyer country %j as %s", (country, code) => {
    const xml = xmlOf(invoiceWith([item("a", "Beratung", 1, 100, 19)]), { ...germanCustomer, country }, germanSender);
    expect(values(values(xml, "ram:BuyerTradeParty")[0], "ram:CountryID")).toEqual([code]);
  });

  it("refuses a buyer country that names no country", () => {
    const result = buildFacturXXml(
      invoiceWith([item("a", "Beratung", 1, 100, 19)]),
      { ...germanCustomer, country: "Ostland" },
      germanSender,
    );
    expect(result.ok).toBe(false);
    expect(result.issues.map((issue) => issue.message)).toContain(
      "Land des Kunden „Ostland“ ist unbekannt. Bitte den Ländernamen (zum Beispiel Österreich) oder den ISO-Code (AT) eintragen.",
    );
  });

  it("uses the company name as buyer reference with the Factur-X warning", () => {
    const customer = { ...germanCustomer, buyerReference: "" };
    const result = buildFacturXXml(invoiceWith([item("a", "Beratung", 1, 100, 19)]), customer, germanSender);
    expect(result.ok).toBe(true);
    expect(values(result.xml!, "ram:BuyerReference")).toEqual(["Berg &amp; Söhne KG"]);
    expect(result.issues).toEqual([
      {
        severity: "warning",
        field: "BuyerReference",
        message:
          "Leitweg-ID/Buyer Reference fehlt. Für B2B wird der Kundenname als Referenz verwendet; für Behördenkunden echte Leitweg-ID eintragen.",
      },
    ]);
    expect(describeEInvoiceIssues(result.issues)).toBe("E-Rechnung wurde erstellt, bitte Hinweise prüfen.");
    const nameless = buildFacturXXml(
      invoiceWith([item("a", "Beratung", 1, 100, 19)]),
      { ...customer, companyName: " " },
      germanSender,
    );
    expect(nameless.ok).toBe(false);
    expect(nameless.issues.map((issue) => issue.message)).toContain("Kundenname fehlt.");
  });

  it("drops control characters from texts", () => {
    const xml = xmlOf(invoiceWith([item("a", "Bera\u000btung <1>", 1, 100, 19)]), germanCustomer, germanSender);
    expect(values(xml, "ram:Name")[0]).toBe("Beratung &lt;1&gt;");
  });

  it("reports the Factur-X checks after those of the XRechnung writer", () => {
    const invoice = invoiceWith([item("a", "Beratung", 1, Number.NaN, 19)], { serviceDate: "" });
    const sender = { ...germanSender, iban: "  ", email: "info@beispiel" };
    const customer = { ...germanCustomer, email: "ein kauf@berg.example" };
    const result = buildFacturXXml(invoice, customer, sender, {
      documentNumber: "   ",
      originalInvoiceDate: "31.03.2026",
    });
    expect(result.ok).toBe(false);
    expect(result.xml).toBeUndefined();
    expect(result.issues.map((issue) => issue.message)).toEqual([
      "Leistungsdatum fehlt.",
      "Position 1 ist unvollständig oder ungültig.",
      "IBAN fehlt. Für SEPA-Zahlung in der XRechnung ist ein Zahlungskonto erforderlich.",
      "Leistungsdatum muss im Format JJJJ-MM-TT vorliegen.",
      "Datum der Originalrechnung muss im Format JJJJ-MM-TT vorliegen.",
      "Beschreibung, Menge, Einzelpreis und USt-Satz müssen gültig sein.",
      "IBAN des Absenders fehlt.",
      "E-Mail des Absenders ist formal ungültig.",
      "E-Mail des Kunden ist formal ungültig.",
      "Dokumentnummer fehlt.",
    ]);
    expect(describeEInvoiceIssues(result.issues)).toBe(
      `E-Rechnung noch nicht bereit: ${result.issues.map((issue) => issue.message).join(" ")}` +
        " Bitte unter Konto > Hauptbetrieb bearbeiten Kontakt-E-Mail, Telefon und IBAN speichern." +
        " Bitte unter Kunden die Daten des Kunden ergänzen. Bitte das Dokument im Editor korrigieren.",
    );
    // A further business's invoice points to that business, not to the main one.
    expect(describeEInvoiceIssues(result.issues, { accountBusinessName: "Café Wien OG" })).toContain(
      " Bitte unter Konto > Café Wien OG bearbeiten Kontakt-E-Mail, Telefon und IBAN speichern.",
    );
    // An item error points at the document, not at the account's contact data.
    const itemError = buildFacturXXml(
      invoiceWith([item("a", "Beratung", 1e12, 1e12, 19)]),
      germanCustomer,
      germanSender,
    );
    expect(describeEInvoiceIssues(itemError.issues)).toBe(
      "E-Rechnung noch nicht bereit: Position 1: Die Menge ist keine gültige Zahl oder hat mehr als 12 Stellen vor dem Komma." +
        " Position 1: Der Einzelpreis ist keine gültige Zahl oder hat mehr als 12 Stellen vor dem Komma. Bitte das Dokument im Editor korrigieren.",
    );
    const noItems = buildFacturXXml(invoiceWith([]), germanCustomer, germanSender);
    expect(noItems.issues.map((issue) => issue.message)).toEqual([
      "Mindestens eine Rechnungsposition ist erforderlich.",
      "Mindestens eine Rechnungsposition ist nötig.",
    ]);
    const issueDate = buildFacturXXml(invoiceWith([item("a", "Beratung", 1, 100, 19)]), germanCustomer, germanSender, {
      issueDate: "2026-4-1",
    });
    expect(issueDate.issues.map((issue) => issue.message)).toEqual([
      "Rechnungsdatum muss im Format JJJJ-MM-TT vorliegen.",
    ]);
  });

  it("falls back to the invoice number for an empty document number", () => {
    const xml = xmlOf(invoiceWith([item("a", "Beratung", 1, 100, 19)]), germanCustomer, germanSender, {
      documentNumber: "",
    });
    expect(values(values(xml, "rsm:ExchangedDocument")[0], "ram:ID")).toEqual(["RE-2026-001"]);
  });
});
