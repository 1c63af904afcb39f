import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { roundToCents } from "../accounting/money";
import { splitLines } from "../accounting/receipt-figures";
import { computeVatSummary } from "../accounting/vat-summary";
import { readXRechnung } from "../documents/xrechnung-reader";
import { buildEInvoiceReceipt, readEInvoiceText } from "./einvoice-receipt";

// E-invoices as other issuers' software writes them: UBL invoices and credit notes with their own
// namespace habits, lines with four-decimal quantities and a price base quantity, discounts and
// charges on the whole document at their own rate, exempt and zero-rated parts, prepayments and
// rounding, a second VAT total in the tax currency, comments, CDATA, line breaks in amounts and
// other encodings. Read the way the receipts view reads a chosen file, such a document counts
// exactly with its own figures when it is sound, else it stays open with a German reason.

const march = { id: "2026-03", year: 2026, month: 3 };
const countries = { DE: [19, 7, 0], AT: [20, 13, 10, 0] } as const;
const basic = "urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2";
const aggregate = "urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2";

interface Line {
  /** Index into the country's rates; the 0 % ones carry a category of their own. */
  rate: number;
  zeroCategory: "Z" | "E" | "O" | "G";
  quantity: number;
  priceCents: number;
  baseQuantity: 1 | 100;
}

interface Issuer {
  country: keyof typeof countries;
  style: "cac-cbc" | "default-per-element" | "odd-prefixes" | "root-prefixed";
  kind: "invoice" | "credit-note" | "invoice-381";
  lines: Line[];
  /** Document-level discount (negative) or charge (positive) at the rate of the first line. */
  allowanceCharge: number;
  prepaidCents: number;
  roundingCents: number;
  currency: "EUR" | "USD";
  taxCurrencyFirst: boolean;
  noise: "none" | "breaks" | "comments" | "cdata";
  encoding: "utf-8" | "utf-8-bom" | "utf-16le" | "latin1";
  reverseCharge: boolean;
  /** Delivered by a network access point inside its business document envelope. */
  envelope: boolean;
}

interface Part {
  percent: number;
  category: string;
  basisCents: number;
  vatCents: number;
}

const cents = (value: number) => (value / 100).toFixed(2);

/** The document's parts per category and rate, and its totals in cents, as a careful issuer computes them. */
function figures(doc: Issuer) {
  const rates = countries[doc.country];
  const lineNets = doc.lines.map((line) => Math.round((line.quantity * line.priceCents) / line.baseQuantity));
  const parts = new Map<string, Part>();
  doc.lines.forEach((line, index) => {
    const percent = rates[line.rate % rates.length];
    const category = doc.reverseCharge ? "AE" : percent === 0 ? line.zeroCategory : "S";
    const key = `${category}/${doc.reverseCharge ? 0 : percent}`;
    const part = parts.get(key) ?? {
      percent: doc.reverseCharge ? 0 : percent,
      category,
      basisCents: 0,
      vatCents: 0,
    };
    part.basisCents += lineNets[index];
    parts.set(key, part);
  });
  const first = [...parts.values()][0];
  first.basisCents += doc.allowanceCharge;
  for (const part of parts.values()) part.vatCents = Math.round((part.basisCents * part.percent) / 100);
  const lineTotal = lineNets.reduce((sum, net) => sum + net, 0);
  const net = lineTotal + doc.allowanceCharge;
  const vat = [...parts.values()].reduce((sum, part) => sum + part.vatCents, 0);
  return { parts: [...parts.values()], lineNets, lineTotal, net, vat, gross: net + vat };
}

function write(doc: Issuer): string {
  const { parts, lineNets, lineTotal, net, vat, gross } = figures(doc);
  const root = doc.kind === "credit-note" ? "CreditNote" : "Invoice";
  const lineName = doc.kind === "credit-note" ? "CreditNoteLine" : "InvoiceLine";
  const quantityName = doc.kind === "credit-note" ? "CreditedQuantity" : "InvoicedQuantity";
  const [c, a] =
    doc.style === "odd-prefixes" ? ["b", "ns2"] : doc.style === "default-per-element" ? ["", ""] : ["cbc", "cac"];
  const r = doc.style === "root-prefixed" ? "ubl:" : "";
  const b = (name: string, content: string, attributes = "") =>
    doc.style === "default-per-element"
      ? `<${name} xmlns="${basic}"${attributes}>${content}</${name}>`
      : `<${c}:${name}${attributes}>${content}</${c}:${name}>`;
  const g = (name: string, content: string) =>
    doc.style === "default-per-element"
      ? `<${name} xmlns="${aggregate}">${content}</${name}>`
      : `<${a}:${name}>${content}</${a}:${name}>`;
  const text = (value: string) => (doc.noise === "cdata" ? `<![CDATA[${value}]]>` : value.replace(/&/g, "&amp;"));
  const amount = (value: number, currency = doc.currency) => {
    const figure = cents(value);
    const written =
      doc.noise === "breaks"
        ? `\n        ${figure}\n      `
        : doc.noise === "comments"
          ? `<!-- Betrag -->${figure}`
          : doc.noise === "cdata"
            ? `<![CDATA[${figure}]]>`
            : figure;
    return [written, ` currencyID="${currency}"`] as const;
  };
  const money = (name: string, value: number, currency = doc.currency) => b(name, ...amount(value, currency));
  const category = (part: { category: string; percent: number }, name = "TaxCategory") =>
    g(
      name,
      b("ID", part.category) +
        (part.category === "O" ? "" : b("Percent", String(part.percent))) +
        (["E", "O", "G", "AE"].includes(part.category)
          ? b("TaxExemptionReasonCode", `VATEX-EU-${part.category}`)
          : "") +
        g("TaxScheme", b("ID", "VAT")),
    );
  const party = (name: string, vatId: string) =>
    g(
      "Party",
      b("EndpointID", "rechnung@example.org", ' schemeID="EM"') +
        g("PartyName", b("Name", text(name))) +
        g(
          "PostalAddress",
          b("StreetName", "Ringstraße 4") + b("CityName", "Graz") + g("Country", b("IdentificationCode", "AT")),
        ) +
        g("PartyTaxScheme", b("CompanyID", vatId) + g("TaxScheme", b("ID", "VAT"))) +
        g("PartyLegalEntity", b("RegistrationName", text(`${name} Handels GmbH`))),
    );
  const vatTotal = g(
    "TaxTotal",
    money("TaxAmount", vat) +
      parts
        .map((part) =>
          g(
            "TaxSubtotal",
            money("TaxableAmount", part.basisCents) + money("TaxAmount", part.vatCents) + category(part),
          ),
        )
        .join(""),
  );
  // The VAT once more in euros, as a document in another currency with TaxCurrencyCode states it.
  const euroTotal = doc.currency === "EUR" ? "" : g("TaxTotal", money("TaxAmount", Math.round(vat * 0.92), "EUR"));
  const rates = countries[doc.country];
  const lines = doc.lines
    .map((line, index) => {
      const percent = rates[line.rate % rates.length];
      const lineCategory = doc.reverseCharge ? "AE" : percent === 0 ? line.zeroCategory : "S";
      return g(
        lineName,
        b("ID", String(index + 1)) +
          b(quantityName, line.quantity.toFixed(4), ' unitCode="HUR"') +
          money("LineExtensionAmount", lineNets[index]) +
          g(
            "Item",
            b("Name", text(`Leistung ${index + 1} <Teil> & Zubehör`)) +
              category({ category: lineCategory, percent: doc.reverseCharge ? 0 : percent }, "ClassifiedTaxCategory"),
          ) +
          g(
            "Price",
            b("PriceAmount", ...amount(line.priceCents)) +
              b("BaseQuantity", String(line.baseQuantity), ' unitCode="HUR"'),
          ),
      );
    })
    .join("\n  ");
  const firstPart = parts[0];
  const allowance =
    doc.allowanceCharge === 0
      ? ""
      : g(
          "AllowanceCharge",
          b("ChargeIndicator", doc.allowanceCharge > 0 ? "true" : "false") +
            b("AllowanceChargeReason", doc.allowanceCharge > 0 ? "Fracht" : "Skonto-Rabatt") +
            money("Amount", Math.abs(doc.allowanceCharge)) +
            category(firstPart),
        );
  const rootOpen =
    doc.style === "root-prefixed"
      ? `<ubl:${root} xmlns:ubl="urn:oasis:names:specification:ubl:schema:xsd:${root}-2" xmlns:cac="${aggregate}" xmlns:cbc="${basic}">`
      : doc.style === "odd-prefixes"
        ? `<${root} xmlns="urn:oasis:names:specification:ubl:schema:xsd:${root}-2" xmlns:ns2="${aggregate}" xmlns:b="${basic}">`
        : doc.style === "default-per-element"
          ? `<${root} xmlns="urn:oasis:names:specification:ubl:schema:xsd:${root}-2">`
          : `<${root} xmlns="urn:oasis:names:specification:ubl:schema:xsd:${root}-2" xmlns:cac="${aggregate}" xmlns:cbc="${basic}">`;
  const declaration = `<?xml version="1.0" encoding="${doc.encoding === "latin1" ? "ISO-8859-1" : doc.encoding === "utf-16le" ? "UTF-16" : "UTF-8"}"?>`;
  const totals = [vatTotal, euroTotal];
  if (doc.taxCurrencyFirst) totals.reverse();
  const payable = gross - doc.prepaidCents + doc.roundingCents;
  const envelope = doc.envelope
    ? '<sh:StandardBusinessDocument xmlns:sh="http://www.unece.org/cefact/namespaces/StandardBusinessDocumentHeader">' +
      "<sh:StandardBusinessDocumentHeader><sh:HeaderVersion>1.0</sh:HeaderVersion>" +
      "<sh:DocumentIdentification><sh:InstanceIdentifier>4c1f0e2a</sh:InstanceIdentifier><sh:Type>Invoice</sh:Type>" +
      "<sh:CreationDateAndTime>2026-03-12T08:00:00Z</sh:CreationDateAndTime></sh:DocumentIdentification>" +
      "</sh:StandardBusinessDocumentHeader>"
    : "";
  return [
    declaration,
    "<!-- erzeugt von einer Warenwirtschaft -->",
    envelope,
    rootOpen,
    b("CustomizationID", "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0"),
    b("ID", "2026/0815-A"),
    b("IssueDate", "2026-03-12"),
    doc.kind === "credit-note"
      ? b("CreditNoteTypeCode", "381")
      : b("InvoiceTypeCode", doc.kind === "invoice" ? "380" : "381"),
    b("Note", text("Vielen Dank für Ihren Auftrag! Ünïcødé ✓ עברית Кириллица")),
    b("DocumentCurrencyCode", doc.currency),
    doc.currency === "EUR" ? "" : b("TaxCurrencyCode", "EUR"),
    b("BuyerReference", "Bestellung 4711"),
    doc.kind === "invoice"
      ? ""
      : g("BillingReference", g("InvoiceDocumentReference", b("ID", "2026/0700") + b("IssueDate", "2026-01-20"))),
    g("AccountingSupplierParty", party("Bergwerk Öl & Gas", "ATU12345678")),
    g("AccountingCustomerParty", party("Kundin Mitte", "DE123456789")),
    allowance,
    ...totals,
    g(
      "LegalMonetaryTotal",
      money("LineExtensionAmount", lineTotal) +
        money("TaxExclusiveAmount", net) +
        money("TaxInclusiveAmount", gross) +
        (doc.allowanceCharge < 0 ? money("AllowanceTotalAmount", -doc.allowanceCharge) : "") +
        (doc.allowanceCharge > 0 ? money("ChargeTotalAmount", doc.allowanceCharge) : "") +
        (doc.prepaidCents ? money("PrepaidAmount", doc.prepaidCents) : "") +
        (doc.roundingCents ? money("PayableRoundingAmount", doc.roundingCents) : "") +
        money("PayableAmount", payable),
    ),
    lines,
    `</${r}${root}>`,
    doc.envelope ? "</sh:StandardBusinessDocument>" : "",
  ].join("\n  ");
}

function bytes(doc: Issuer, xml: string) {
  if (doc.encoding === "utf-16le") return Buffer.from(`\ufeff${xml}`, "utf16le");
  if (doc.encoding === "utf-8-bom") return Buffer.from(`\ufeff${xml}`, "utf8");
  // Latin-1 has no emoji, Hebrew or Cyrillic: such an issuer writes character references.
  if (doc.encoding === "latin1")
    return Buffer.from(
      xml.replace(/[^\u0000-\u00ff]/gu, (ch) => `&#${ch.codePointAt(0)};`),
      "latin1",
    );
  return Buffer.from(xml, "utf8");
}

const lines = fc.array(
  fc.record({
    rate: fc.nat(3),
    zeroCategory: fc.constantFrom("Z", "E", "O", "G"),
    // Four decimals; a returned item now and then.
    quantity: fc.oneof(
      { weight: 5, arbitrary: fc.integer({ min: 1, max: 2_000_000 }).map((q) => q / 10_000) },
      { weight: 1, arbitrary: fc.integer({ min: -30_000, max: -1 }).map((q) => q / 10_000) },
    ),
    priceCents: fc.integer({ min: 1, max: 250_000 }),
    baseQuantity: fc.constantFrom(1, 1, 100),
  }),
  { minLength: 1, maxLength: 7 },
);

const issuers: fc.Arbitrary<Issuer> = fc.record({
  country: fc.constantFrom("DE", "AT"),
  style: fc.constantFrom("cac-cbc", "default-per-element", "odd-prefixes", "root-prefixed"),
  kind: fc.constantFrom("invoice", "invoice", "credit-note", "invoice-381"),
  lines,
  allowanceCharge: fc.oneof(fc.constant(0), fc.integer({ min: -2_000, max: 5_000 })),
  prepaidCents: fc.constantFrom(0, 0, 5_000),
  roundingCents: fc.constantFrom(0, 0, 1, -2),
  currency: fc.constantFrom("EUR", "EUR", "EUR", "USD"),
  taxCurrencyFirst: fc.boolean(),
  noise: fc.constantFrom("none", "breaks", "comments", "cdata"),
  encoding: fc.constantFrom("utf-8", "utf-8-bom", "utf-16le", "latin1"),
  reverseCharge: fc.constantFrom(false, false, false, true),
  envelope: fc.constantFrom(false, false, true),
});

describe("e-invoices of other issuers", () => {
  it("count with their own figures per rate when sound, else stay open with a reason", async () => {
    await fc.assert(
      fc.asyncProperty(issuers, async (doc) => {
        const { parts, net, vat, gross } = figures(doc);
        // Returned items may outweigh a rate's sales; such a document is no plain invoice.
        fc.pre(parts.every((part) => part.basisCents > 0));
        const rates = countries[doc.country];
        const xml = write(doc);
        const text = await readEInvoiceText(new Blob([bytes(doc, xml)]));
        const { receipt, openReasons } = buildEInvoiceReceipt(
          { name: "eingang.xml" },
          readXRechnung(text),
          march,
          rates,
        );
        const sign = doc.kind === "invoice" ? 1 : -1;
        const inputVat = computeVatSummary(march.id, [], [receipt]).inputVat;
        const sound = doc.currency === "EUR" && !doc.reverseCharge;
        if (!sound) {
          expect(receipt.status).toBe("new");
          expect(receipt.note).toMatch(doc.reverseCharge ? /Reverse Charge/ : /Fremdwährung USD/);
          expect(inputVat).toBe(0);
          return;
        }
        expect(openReasons).toEqual([]);
        expect(receipt).toMatchObject({
          status: "checked",
          invoiceNumber: "2026/0815-A",
          invoiceDate: "2026-03-12",
          supplier: "Bergwerk Öl & Gas",
          grossAmount: roundToCents((sign * gross) / 100),
          netAmount: roundToCents((sign * net) / 100),
          vatAmount: roundToCents((sign * vat) / 100),
        });
        expect(inputVat).toBe(roundToCents((sign * vat) / 100));
        const byRate = new Map<number, { net: number; vat: number }>();
        for (const part of parts) {
          const entry = byRate.get(part.percent) ?? { net: 0, vat: 0 };
          byRate.set(part.percent, { net: entry.net + part.basisCents, vat: entry.vat + part.vatCents });
        }
        if (byRate.size > 1) {
          expect(receipt.vatRate).toBe("mixed");
          const read = splitLines(receipt.vatSplit).map((line) => [line.rate, line.net, line.vat]);
          const expected = [...byRate].map(([rate, sums]) => [
            rate,
            roundToCents((sign * sums.net) / 100),
            roundToCents((sign * sums.vat) / 100),
          ]);
          expect(read.sort()).toEqual(expected.sort());
        } else {
          expect(receipt.vatRate).toBe([...byRate.keys()][0]);
        }
      }),
      { numRuns: 250 },
    );
  });
});
