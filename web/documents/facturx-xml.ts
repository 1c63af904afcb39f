import type { Customer, Invoice, InvoiceItem } from "../invoicing/records";
import { addDays, documentUnitPriceText, documentVatRate, invoiceAmounts } from "../invoicing/totals";
import { checkFacturXData, facturXIssueDate, givenText, type FacturXXmlOptions } from "./facturx-checks";
import { accountHolderName, type SenderProfile } from "./sender-profile";
import { vatIdentifier, type EInvoiceIssue } from "./xrechnung-checks";
import { amountText, buyerVatIdentifier, countryCode, escapeXmlText } from "./xrechnung-writer";

// The CII XML (UN/CEFACT Cross Industry Invoice, profile EN 16931) of a Factur-X invoice,
// written as one line.

export type { FacturXXmlOptions } from "./facturx-checks";

export interface FacturXXmlResult {
  ok: boolean;
  issues: EInvoiceIssue[];
  xml?: string;
}

const namespaces: ReadonlyArray<readonly [string, string]> = [
  ["xmlns:rsm", "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100"],
  ["xmlns:ram", "urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100"],
  ["xmlns:udt", "urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100"],
  ["xmlns:qdt", "urn:un:unece:uncefact:data:standard:QualifiedDataType:100"],
];

type Attributes = ReadonlyArray<readonly [string, string]>;

function attributeText(attributes: Attributes): string {
  return attributes.map(([name, value]) => ` ${name}="${escapeXmlText(value)}"`).join("");
}

/** An element with escaped text content. */
function leaf(name: string, value: unknown, attributes: Attributes = []): string {
  return `<${name}${attributeText(attributes)}>${escapeXmlText(value)}</${name}>`;
}

/** An element around already written children. */
function node(name: string, ...children: string[]): string {
  return `<${name}>${children.join("")}</${name}>`;
}

function textOf(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function trimmed(value: unknown): string {
  return textOf(value).trim();
}

function compactUpper(value: unknown): string {
  return textOf(value).replace(/\s+/g, "").toUpperCase();
}

function finite(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

/** Integers in plain digits, other quantities with four decimals. */
export function ciiQuantityText(quantity: number): string {
  const value = finite(quantity);
  return Number.isInteger(value) ? value.toFixed(0) : value.toFixed(4);
}

/** Integer rates in plain digits, other rates with two decimals. */
export function ciiRateText(rate: number): string {
  const value = finite(rate);
  return Number.isInteger(value) ? value.toFixed(0) : value.toFixed(2);
}

function dateElement(prefix: "udt" | "qdt", isoDate: string): string {
  return leaf(`${prefix}:DateTimeString`, isoDate.replace(/-/g, ""), [["format", "102"]]);
}

function categoryCode(rate: number): string {
  return rate === 0 ? "Z" : "S";
}

export interface CiiVatGroup {
  rate: number;
  basis: number;
  tax: number;
}

/** The VAT breakdown of the invoicing totals, in the order the rates first occur. */
export function ciiVatGroups(items: readonly InvoiceItem[]): CiiVatGroup[] {
  const groups = new Map(invoiceAmounts(items).groups.map((group) => [group.rate, group]));
  const order = [...new Set(items.map((item) => documentVatRate(item.vatRate)))];
  return order.flatMap((rate) => {
    const group = groups.get(rate);
    return group ? [{ rate, basis: group.basis, tax: group.vat }] : [];
  });
}

interface PartyValues {
  name: string;
  legalId?: string;
  tradingName?: string;
  personName: string;
  telephone?: string;
  email: string;
  postalCode: string;
  street: string;
  city: string;
  country: string;
  taxRegistrations: ReadonlyArray<readonly [scheme: string, id: string]>;
}

function party(element: string, values: PartyValues): string {
  const contact = [
    values.personName ? leaf("ram:PersonName", values.personName) : "",
    values.telephone ? node("ram:TelephoneUniversalCommunication", leaf("ram:CompleteNumber", values.telephone)) : "",
    values.email ? node("ram:EmailURIUniversalCommunication", leaf("ram:URIID", values.email)) : "",
  ];
  return node(
    element,
    leaf("ram:Name", values.name),
    values.legalId || values.tradingName
      ? node(
          "ram:SpecifiedLegalOrganization",
          values.legalId ? leaf("ram:ID", values.legalId) : "",
          values.tradingName ? leaf("ram:TradingBusinessName", values.tradingName) : "",
        )
      : "",
    node("ram:DefinedTradeContact", ...contact),
    node(
      "ram:PostalTradeAddress",
      values.postalCode ? leaf("ram:PostcodeCode", values.postalCode) : "",
      leaf("ram:LineOne", values.street),
      leaf("ram:CityName", values.city),
      leaf("ram:CountryID", values.country),
    ),
    values.email ? node("ram:URIUniversalCommunication", leaf("ram:URIID", values.email, [["schemeID", "EM"]])) : "",
    ...values.taxRegistrations.map(([scheme, id]) =>
      node("ram:SpecifiedTaxRegistration", leaf("ram:ID", id, [["schemeID", scheme]])),
    ),
  );
}

function sellerValues(sender: SenderProfile): PartyValues {
  const name = trimmed(sender.name);
  const vatId = vatIdentifier(textOf(sender.vatId));
  const taxNumber = trimmed(sender.taxNumber);
  const registrations: Array<readonly [string, string]> = [];
  if (vatId) registrations.push(["VA", vatId]);
  if (taxNumber) registrations.push(["FC", taxNumber]);
  return {
    name,
    // Without a VAT id the tax number is the identifier by which the buyer finds the seller.
    legalId: vatId ? undefined : taxNumber || undefined,
    tradingName: name,
    personName: trimmed(sender.ownerName) || name,
    telephone: trimmed(sender.phone),
    email: trimmed(sender.email),
    postalCode: trimmed(sender.postalCode),
    street: trimmed(sender.street),
    city: trimmed(sender.city),
    country: countryCode(sender.country),
    taxRegistrations: registrations,
  };
}

function buyerValues(customer: Customer): PartyValues {
  const name = trimmed(customer.companyName);
  // A customer's tax field may hold a tax number; only a VAT id (country prefix) goes under "VA".
  const vatId = buyerVatIdentifier(customer.vatId);
  return {
    name,
    personName: trimmed(customer.contactName) || name,
    email: trimmed(customer.email),
    postalCode: trimmed(customer.postalCode),
    street: trimmed(customer.street),
    city: trimmed(customer.city),
    country: countryCode(customer.country),
    taxRegistrations: vatId ? [["VA", vatId]] : [],
  };
}

function buyerReference(customer: Customer, invoice: Invoice): string {
  return trimmed(customer.buyerReference) || trimmed(customer.companyName) || trimmed(invoice.invoiceNumber);
}

function lineItem(item: InvoiceItem, index: number, lineTotal: number): string {
  const quantity = ciiQuantityText(item.quantity);
  const rate = documentVatRate(item.vatRate);
  return node(
    "ram:IncludedSupplyChainTradeLineItem",
    node("ram:AssociatedDocumentLineDocument", leaf("ram:LineID", String(index + 1))),
    node("ram:SpecifiedTradeProduct", leaf("ram:Name", trimmed(item.description))),
    node(
      "ram:SpecifiedLineTradeAgreement",
      node("ram:NetPriceProductTradePrice", leaf("ram:ChargeAmount", documentUnitPriceText(item))),
    ),
    node("ram:SpecifiedLineTradeDelivery", leaf("ram:BilledQuantity", quantity, [["unitCode", "C62"]])),
    node(
      "ram:SpecifiedLineTradeSettlement",
      node(
        "ram:ApplicableTradeTax",
        leaf("ram:TypeCode", "VAT"),
        leaf("ram:CategoryCode", categoryCode(rate)),
        leaf("ram:RateApplicablePercent", ciiRateText(rate)),
      ),
      node("ram:SpecifiedTradeSettlementLineMonetarySummation", leaf("ram:LineTotalAmount", amountText(lineTotal))),
    ),
  );
}

function writeCii(invoice: Invoice, customer: Customer, sender: SenderProfile, options: FacturXXmlOptions): string {
  const items = invoice.items;
  const number = givenText(options.documentNumber) ? options.documentNumber.trim() : trimmed(invoice.invoiceNumber);
  const issueDate = facturXIssueDate(invoice, options);
  const serviceDate = givenText(options.serviceDate) ? options.serviceDate : textOf(invoice.serviceDate) || issueDate;
  const dueDate = addDays(issueDate, invoice.paymentTermsDays);
  // Only the note given for this document is written; the invoice's own note is internal.
  const note = trimmed(options.note);
  const paymentTerms = trimmed(options.paymentTermsDescription) || `Zahlbar bis ${dueDate}`;
  const totals = invoiceAmounts(items);
  const iban = compactUpper(sender.iban);
  const holder = accountHolderName(sender);
  const originalNumber = trimmed(options.originalInvoiceNumber);

  const settlement = node(
    "ram:ApplicableHeaderTradeSettlement",
    leaf("ram:PaymentReference", number),
    leaf("ram:InvoiceCurrencyCode", "EUR"),
    node(
      "ram:SpecifiedTradeSettlementPaymentMeans",
      leaf("ram:TypeCode", "58"),
      node(
        "ram:PayeePartyCreditorFinancialAccount",
        leaf("ram:IBANID", iban),
        holder ? leaf("ram:AccountName", holder) : "",
      ),
    ),
    ...ciiVatGroups(items).map((group) =>
      node(
        "ram:ApplicableTradeTax",
        leaf("ram:CalculatedAmount", amountText(group.tax)),
        leaf("ram:TypeCode", "VAT"),
        leaf("ram:BasisAmount", amountText(group.basis)),
        leaf("ram:CategoryCode", categoryCode(group.rate)),
        leaf("ram:RateApplicablePercent", ciiRateText(group.rate)),
      ),
    ),
    node(
      "ram:SpecifiedTradePaymentTerms",
      leaf("ram:Description", paymentTerms),
      node("ram:DueDateDateTime", dateElement("udt", dueDate)),
    ),
    node(
      "ram:SpecifiedTradeSettlementHeaderMonetarySummation",
      leaf("ram:LineTotalAmount", amountText(totals.net)),
      leaf("ram:TaxBasisTotalAmount", amountText(totals.net)),
      leaf("ram:TaxTotalAmount", amountText(totals.vat), [["currencyID", "EUR"]]),
      leaf("ram:GrandTotalAmount", amountText(totals.gross)),
      leaf("ram:DuePayableAmount", amountText(totals.gross)),
    ),
    // The preceding invoice of a credit note or cancellation.
    originalNumber
      ? node(
          "ram:InvoiceReferencedDocument",
          leaf("ram:IssuerAssignedID", originalNumber),
          givenText(options.originalInvoiceDate)
            ? node("ram:FormattedIssueDateTime", dateElement("qdt", options.originalInvoiceDate))
            : "",
        )
      : "",
  );

  const root = `rsm:CrossIndustryInvoice${attributeText(namespaces)}`;
  return (
    '<?xml version="1.0" encoding="UTF-8"?>' +
    `<${root}>` +
    node(
      "rsm:ExchangedDocumentContext",
      node("ram:GuidelineSpecifiedDocumentContextParameter", leaf("ram:ID", "urn:cen.eu:en16931:2017")),
    ) +
    node(
      "rsm:ExchangedDocument",
      leaf("ram:ID", number),
      leaf("ram:TypeCode", givenText(options.typeCode) ? options.typeCode : "380"),
      node("ram:IssueDateTime", dateElement("udt", issueDate)),
      note ? node("ram:IncludedNote", leaf("ram:Content", note)) : "",
    ) +
    node(
      "rsm:SupplyChainTradeTransaction",
      ...items.map((item, index) => lineItem(item, index, totals.lines[index])),
      node(
        "ram:ApplicableHeaderTradeAgreement",
        leaf("ram:BuyerReference", buyerReference(customer, invoice)),
        party("ram:SellerTradeParty", sellerValues(sender)),
        party("ram:BuyerTradeParty", buyerValues(customer)),
      ),
      node(
        "ram:ApplicableHeaderTradeDelivery",
        node("ram:ActualDeliverySupplyChainEvent", node("ram:OccurrenceDateTime", dateElement("udt", serviceDate))),
      ),
      settlement,
    ) +
    "</rsm:CrossIndustryInvoice>"
  );
}

/** Checks, then the one-line CII XML when no check found an error. */
export function buildFacturXXml(
  invoice: Invoice,
  customer: Customer | null | undefined,
  sender: SenderProfile,
  options: FacturXXmlOptions = {},
): FacturXXmlResult {
  const issues = checkFacturXData(invoice, customer, sender, options);
  if (!customer || issues.some((issue) => issue.severity === "error")) return { ok: false, issues };
  return { ok: true, issues, xml: writeCii(invoice, customer, sender, options) };
}
