import { isoCountryCode } from "../invoicing/countries";
import type { Customer, Invoice, InvoiceItem } from "../invoicing/records";
import { roundToCents } from "../accounting/money";
import { addDays, documentUnitPriceText, documentVatRate, invoiceAmounts } from "../invoicing/totals";
import { isIsoCalendarDate } from "../invoicing/document-dates";
import { todayIsoDate } from "../invoicing/today";
import {
  checkXRechnungData,
  dateFormMessage,
  forbiddenXmlCharacters,
  normalizeIban,
  vatIdentifier,
  type EInvoiceIssue,
} from "./xrechnung-checks";
import { accountHolderName, type SenderProfile } from "./sender-profile";

// XRechnung 3.0 in the UBL 2.1 syntax: an Invoice (380) for an invoice and a CreditNote (381)
// for an e-credit note. Pure functions of invoice, customer and sender.

export interface XRechnungResult {
  ok: boolean;
  fileName: string;
  xml: string;
  issues: EInvoiceIssue[];
}

export interface XRechnungCreditNoteOptions {
  creditNoteNumber?: string;
  issueDate?: string;
  reason?: string;
}

const customizationId = "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
const profileId = "urn:fdc:peppol.eu:2017:poacc:billing:01:1.0";
const cacNamespace = "urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2";
const cbcNamespace = "urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2";

// ---------------------------------------------------------------------------------------
// Text and number forms

/** Text for element content and attributes: forbidden characters removed, markup escaped. */
export function escapeXmlText(value: unknown): string {
  return String(value ?? "")
    .replace(forbiddenXmlCharacters, "")
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&apos;");
}

function finite(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

/** Two decimals; toFixed rounds the exact binary value, halfway cases away from zero. */
export function amountText(amount: number): string {
  const text = roundToCents(finite(amount)).toFixed(2);
  return text === "-0.00" ? "0.00" : text;
}

function quantityText(quantity: number): string {
  return finite(quantity).toFixed(4);
}

function percentText(rate: number): string {
  return finite(rate).toFixed(2);
}

function isEmpty(value: unknown): boolean {
  return typeof value !== "string" || value.trim() === "";
}

function textOf(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/** ISO country code of a country text (a code or a name); undefined when empty or unknown. */
export function knownCountryCode(country: string | null | undefined): string | undefined {
  return isoCountryCode(country);
}

/**
 * ISO country code of an address's country text; "DE" only when it is empty (the checks
 * refuse an unknown country before anything is written).
 */
export function countryCode(country: string | null | undefined): string {
  return knownCountryCode(country) ?? "DE";
}

/**
 * A buyer's VAT id as both e-invoice syntaxes write it: blanks removed, upper case; absent
 * unless it is a country prefix and letters or digits (a tax number is no VAT id).
 */
export function buyerVatIdentifier(value: unknown): string | undefined {
  return vatIdentifier(textOf(value));
}

export function documentFileNamePart(number: string): string {
  const part = number.replace(/[^A-Za-z0-9._-]+/g, "-").replace(/^-+|-+$/g, "");
  return part === "" ? "rechnung" : part;
}

// ---------------------------------------------------------------------------------------
// Amounts

interface VatGroup {
  rate: number;
  taxable: number;
  tax: number;
}

interface DocumentAmounts {
  net: number;
  vat: number;
  payable: number;
  lines: number[];
  groups: VatGroup[];
}

/** The document's figures from the invoicing totals, in the names of the UBL elements. */
export function documentAmounts(items: readonly InvoiceItem[]): DocumentAmounts {
  const amounts = invoiceAmounts(items);
  return {
    net: amounts.net,
    vat: amounts.vat,
    payable: amounts.gross,
    lines: amounts.lines,
    groups: amounts.groups.map((group) => ({ rate: group.rate, taxable: group.basis, tax: group.vat })),
  };
}

function taxCategory(rate: number): string {
  return rate === 0 ? "Z" : "S";
}

// ---------------------------------------------------------------------------------------
// Layout

class XmlLines {
  private readonly lines: string[] = [];
  private level = 1;

  private indent(): string {
    return "  ".repeat(this.level);
  }

  open(name: string): void {
    this.lines.push(`${this.indent()}<${name}>`);
    this.level += 1;
  }

  close(name: string): void {
    this.level -= 1;
    this.lines.push(`${this.indent()}</${name}>`);
  }

  /** One element with text content; attributes are given already escaped. */
  leaf(name: string, value: unknown, attributes = ""): void {
    this.lines.push(`${this.indent()}${element(name, value, attributes)}`);
  }

  /** A prepared single-line element. */
  raw(markup: string): void {
    this.lines.push(`${this.indent()}${markup}`);
  }

  /** An absent optional element keeps its line, indentation only. */
  stay(): void {
    this.lines.push(this.indent());
  }

  text(root: string, namespace: string): string {
    return [
      '<?xml version="1.0" encoding="UTF-8"?>',
      `<${root} xmlns="${namespace}"`,
      `  xmlns:cac="${cacNamespace}"`,
      `  xmlns:cbc="${cbcNamespace}">`,
      ...this.lines,
      `</${root}>`,
    ].join("\n");
  }
}

function element(name: string, value: unknown, attributes = ""): string {
  return `<${name}${attributes}>${escapeXmlText(value)}</${name}>`;
}

const eur = ' currencyID="EUR"';

function taxSchemeMarkup(id: string): string {
  return `<cac:TaxScheme>${element("cbc:ID", id)}</cac:TaxScheme>`;
}

function categoryMarkup(name: string, rate: number): string {
  return `<${name}>${element("cbc:ID", taxCategory(rate))}${element("cbc:Percent", percentText(rate))}${taxSchemeMarkup("VAT")}</${name}>`;
}

function partyTaxSchemeMarkup(companyId: string, scheme: string): string {
  return `<cac:PartyTaxScheme>${element("cbc:CompanyID", companyId)}${taxSchemeMarkup(scheme)}</cac:PartyTaxScheme>`;
}

// The street line goes whole into the street name (house number included, as the user wrote
// it); the second address line stays empty, since no split guesses right for "Am Markt".
function writeAddress(
  xml: XmlLines,
  street: string | undefined,
  city: unknown,
  postalCode: unknown,
  country: string,
): void {
  xml.open("cac:PostalAddress");
  xml.leaf("cbc:StreetName", textOf(street).trim());
  xml.stay();
  xml.leaf("cbc:CityName", textOf(city).trim());
  xml.leaf("cbc:PostalZone", textOf(postalCode).trim());
  xml.raw(`<cac:Country>${element("cbc:IdentificationCode", country)}</cac:Country>`);
  xml.close("cac:PostalAddress");
}

function writeEndpoint(xml: XmlLines, email: unknown): void {
  const address = textOf(email).trim();
  if (address) xml.leaf("cbc:EndpointID", address, ' schemeID="EM"');
  else xml.stay();
}

function writeSupplier(xml: XmlLines, sender: SenderProfile): void {
  xml.open("cac:AccountingSupplierParty");
  xml.open("cac:Party");
  writeEndpoint(xml, sender.email);
  xml.raw(`<cac:PartyName>${element("cbc:Name", textOf(sender.name).trim())}</cac:PartyName>`);
  writeAddress(xml, sender.street, sender.city, sender.postalCode, countryCode(sender.country));
  // Blanks removed and upper case, as the Factur-X file writes it.
  const vatId = vatIdentifier(textOf(sender.vatId));
  const taxNumber = isEmpty(sender.taxNumber) ? undefined : textOf(sender.taxNumber).trim();
  if (vatId) xml.raw(partyTaxSchemeMarkup(vatId, "VAT"));
  // Without a VAT id the tax number is the seller's tax registration ("FC").
  else if (taxNumber) xml.raw(partyTaxSchemeMarkup(taxNumber.trim(), "FC"));
  else xml.stay();
  xml.open("cac:PartyLegalEntity");
  xml.leaf("cbc:RegistrationName", textOf(sender.name).trim());
  if (taxNumber) xml.leaf("cbc:CompanyID", taxNumber);
  else xml.stay();
  xml.close("cac:PartyLegalEntity");
  xml.open("cac:Contact");
  xml.leaf("cbc:Name", (isEmpty(sender.ownerName) ? textOf(sender.name) : textOf(sender.ownerName)).trim());
  xml.leaf("cbc:Telephone", textOf(sender.phone).trim());
  xml.leaf("cbc:ElectronicMail", textOf(sender.email).trim());
  xml.close("cac:Contact");
  xml.close("cac:Party");
  xml.close("cac:AccountingSupplierParty");
}

function writeCustomer(xml: XmlLines, customer: Customer): void {
  xml.open("cac:AccountingCustomerParty");
  xml.open("cac:Party");
  writeEndpoint(xml, customer.email);
  xml.raw(`<cac:PartyName>${element("cbc:Name", textOf(customer.companyName).trim())}</cac:PartyName>`);
  writeAddress(xml, customer.street, customer.city, customer.postalCode, countryCode(customer.country));
  const vatId = buyerVatIdentifier(customer.vatId);
  if (vatId) xml.raw(partyTaxSchemeMarkup(vatId, "VAT"));
  else xml.stay();
  xml.open("cac:PartyLegalEntity");
  xml.leaf("cbc:RegistrationName", textOf(customer.companyName).trim());
  xml.stay();
  xml.close("cac:PartyLegalEntity");
  xml.close("cac:Party");
  xml.close("cac:AccountingCustomerParty");
}

function buyerReference(customer: Customer): string {
  if (!isEmpty(customer.buyerReference)) return textOf(customer.buyerReference).trim();
  if (!isEmpty(customer.companyName)) return textOf(customer.companyName).trim();
  return "nicht-angegeben";
}

type DocumentKind = "invoice" | "creditNote";

interface DocumentInput {
  kind: DocumentKind;
  invoice: Invoice;
  customer: Customer;
  sender: SenderProfile;
  number: string;
  issueDate: string;
  reason?: string;
}

function writeDocument(input: DocumentInput): string {
  const { kind, invoice, customer, sender } = input;
  const items = invoice.items;
  const amounts = documentAmounts(items);
  const dueDate = addDays(invoice.invoiceDate, invoice.paymentTermsDays);
  const xml = new XmlLines();

  xml.leaf("cbc:CustomizationID", customizationId);
  xml.leaf("cbc:ProfileID", profileId);
  xml.leaf("cbc:ID", input.number);
  xml.leaf("cbc:IssueDate", input.issueDate);
  if (kind === "invoice") {
    xml.leaf("cbc:DueDate", dueDate);
    xml.leaf("cbc:InvoiceTypeCode", "380");
  } else {
    xml.leaf("cbc:CreditNoteTypeCode", "381");
    if (input.reason) xml.leaf("cbc:Note", input.reason);
  }
  xml.leaf("cbc:DocumentCurrencyCode", "EUR");
  xml.leaf("cbc:BuyerReference", buyerReference(customer));
  if (kind === "creditNote") {
    xml.open("cac:BillingReference");
    xml.open("cac:InvoiceDocumentReference");
    xml.leaf("cbc:ID", invoice.invoiceNumber);
    xml.leaf("cbc:IssueDate", invoice.invoiceDate);
    xml.close("cac:InvoiceDocumentReference");
    xml.close("cac:BillingReference");
  }
  writeSupplier(xml, sender);
  writeCustomer(xml, customer);
  xml.open("cac:Delivery");
  xml.leaf("cbc:ActualDeliveryDate", invoice.serviceDate);
  xml.close("cac:Delivery");

  xml.open("cac:PaymentMeans");
  xml.leaf("cbc:PaymentMeansCode", "58");
  const holder = accountHolderName(sender);
  const holderName = holder === "" ? "" : element("cbc:Name", holder);
  xml.raw(
    `<cac:PayeeFinancialAccount>${element("cbc:ID", normalizeIban(sender.iban))}${holderName}</cac:PayeeFinancialAccount>`,
  );
  xml.close("cac:PaymentMeans");
  if (kind === "invoice")
    xml.raw(`<cac:PaymentTerms>${element("cbc:Note", `Zahlbar bis ${dueDate}`)}</cac:PaymentTerms>`);

  xml.open("cac:TaxTotal");
  xml.leaf("cbc:TaxAmount", amountText(amounts.vat), eur);
  for (const group of amounts.groups) {
    xml.open("cac:TaxSubtotal");
    xml.leaf("cbc:TaxableAmount", amountText(group.taxable), eur);
    xml.leaf("cbc:TaxAmount", amountText(group.tax), eur);
    xml.raw(categoryMarkup("cac:TaxCategory", group.rate));
    xml.close("cac:TaxSubtotal");
  }
  xml.close("cac:TaxTotal");

  xml.open("cac:LegalMonetaryTotal");
  xml.leaf("cbc:LineExtensionAmount", amountText(amounts.net), eur);
  xml.leaf("cbc:TaxExclusiveAmount", amountText(amounts.net), eur);
  xml.leaf("cbc:TaxInclusiveAmount", amountText(amounts.payable), eur);
  xml.leaf("cbc:PayableAmount", amountText(amounts.payable), eur);
  xml.close("cac:LegalMonetaryTotal");

  const lineName = kind === "invoice" ? "cac:InvoiceLine" : "cac:CreditNoteLine";
  const quantityName = kind === "invoice" ? "cbc:InvoicedQuantity" : "cbc:CreditedQuantity";
  items.forEach((item, index) => {
    const quantity = quantityText(item.quantity);
    const lineAmount = amounts.lines[index];
    xml.open(lineName);
    xml.leaf("cbc:ID", String(index + 1));
    xml.leaf(quantityName, quantity, ' unitCode="C62"');
    xml.leaf("cbc:LineExtensionAmount", amountText(lineAmount), eur);
    xml.open("cac:Item");
    xml.leaf("cbc:Name", textOf(item.description).trim());
    xml.raw(categoryMarkup("cac:ClassifiedTaxCategory", documentVatRate(item.vatRate)));
    xml.close("cac:Item");
    xml.raw(`<cac:Price>${element("cbc:PriceAmount", documentUnitPriceText(item), eur)}</cac:Price>`);
    xml.close(lineName);
  });

  return kind === "invoice"
    ? xml.text("Invoice", "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2")
    : xml.text("CreditNote", "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2");
}

function hasError(issues: readonly EInvoiceIssue[]): boolean {
  return issues.some((issue) => issue.severity === "error");
}

export function buildXRechnungInvoice(
  invoice: Invoice,
  customer: Customer | null | undefined,
  sender: SenderProfile,
): XRechnungResult {
  const issues = checkXRechnungData(invoice, customer, sender);
  const number = textOf(invoice?.invoiceNumber) || textOf(invoice?.id);
  const fileName = `xrechnung-${documentFileNamePart(number)}.xml`;
  if (hasError(issues) || !customer) return { ok: false, fileName, xml: "", issues };
  const xml = writeDocument({
    kind: "invoice",
    invoice,
    customer,
    sender,
    number: textOf(invoice.invoiceNumber),
    issueDate: invoice.invoiceDate,
  });
  return { ok: true, fileName, xml, issues };
}

export function buildXRechnungCreditNote(
  invoice: Invoice,
  customer: Customer | null | undefined,
  sender: SenderProfile,
  options: XRechnungCreditNoteOptions = {},
): XRechnungResult {
  const givenNumber = textOf(options.creditNoteNumber).trim();
  const number = givenNumber || `GS-${textOf(invoice?.invoiceNumber) || textOf(invoice?.id)}`;
  const issueDate = textOf(options.issueDate) || todayIsoDate();
  const fileName = `xgutschrift-${documentFileNamePart(number)}.xml`;
  const issues = checkXRechnungData(invoice, customer, sender);
  if (!isIsoCalendarDate(issueDate))
    issues.push({ severity: "error", field: "Gutschriftdatum", message: dateFormMessage("Gutschriftdatum") });
  if (hasError(issues) || !customer) return { ok: false, fileName, xml: "", issues };
  const reason = textOf(options.reason);
  const xml = writeDocument({
    kind: "creditNote",
    invoice,
    customer,
    sender,
    number,
    issueDate,
    reason: reason.trim() === "" ? undefined : reason,
  });
  return { ok: true, fileName, xml, issues };
}
