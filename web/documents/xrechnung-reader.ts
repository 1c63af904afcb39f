import { roundToCents } from "../accounting/money";
import type { EInvoiceIssue } from "./xrechnung-checks";
import { escapeRegExp } from "../base/regexp";

// Tolerant reader of incoming UBL invoices and credit notes: finds a few elements by pattern,
// with any prefix, and never fails.

export type IncomingEInvoiceFormat = "xrechnung-ubl" | "xrechnung-credit-note-ubl" | "unknown";

/** One VAT breakdown of the document (category code such as "S", "Z", "AE", "K"; percent; base and VAT). */
export interface IncomingTaxSubtotal {
  category?: string;
  percent?: number;
  taxableAmount?: number;
  taxAmount?: number;
}

export interface IncomingEInvoiceSummary {
  format: IncomingEInvoiceFormat;
  /** InvoiceTypeCode or CreditNoteTypeCode as found, e.g. "380" or "381". */
  typeCode?: string;
  invoiceNumber?: string;
  invoiceDate?: string;
  sellerName?: string;
  buyerName?: string;
  buyerReference?: string;
  netAmount?: number;
  vatAmount?: number;
  /** The invoice total with VAT (TaxInclusiveAmount; PayableAmount only when the total is missing). */
  grossAmount?: number;
  /** The amount still due after prepayments and rounding (PayableAmount). */
  payableAmount?: number;
  prepaidAmount?: number;
  roundingAmount?: number;
  taxSubtotals?: IncomingTaxSubtotal[];
  /** DocumentCurrencyCode as found, upper case; "EUR" when none is given. */
  currency?: string;
  lineCount: number;
  issues: EInvoiceIssue[];
}

const notUblMessage = "Keine UBL-XRechnung oder UBL-Gutschrift erkannt.";

// Everything before the root element: byte order mark, declaration, processing
// instructions, comments, document type and white space.
const prologPattern = /^(?:\uFEFF|\s|<\?[\s\S]*?\?>|<!--[\s\S]*?-->|<!DOCTYPE(?:[^<>[\]]|\[[\s\S]*?\])*>)*/i;
const rootPattern = /^<(?:[A-Za-z_][\w.-]*:)?([A-Za-z_][\w.-]*)(?=[\s/>])/;

/** The local name of the root element, or undefined when the text does not start like XML. */
export function rootElementName(text: string): string | undefined {
  const prolog = prologPattern.exec(text);
  const rest = text.slice(prolog ? prolog[0].length : 0);
  return rootPattern.exec(rest)?.[1];
}

/** The raw content of the first element with this local name (any prefix), if any. */
function section(text: string, localName: string): string | undefined {
  const name = escapeRegExp(localName);
  const start = new RegExp(`<(?:[\\w-]+:)?${name}\\b(?:[^<>]*[^/<>])?>`, "i").exec(text);
  if (!start) return undefined;
  const from = start.index + start[0].length;
  // No end tag after the first start tag means none after any later one either.
  const end = new RegExp(`</(?:[\\w-]+:)?${name}\\s*>`, "i").exec(text.slice(from));
  return end ? text.slice(from, from + end.index) : undefined;
}

/** The raw contents of every element with this local name (any prefix), in document order. */
function sections(text: string, localName: string): string[] {
  const found: string[] = [];
  let rest = text;
  const start = new RegExp(`<(?:[\\w-]+:)?${escapeRegExp(localName)}\\b(?:[^<>]*[^/<>])?>`, "i");
  for (let match = start.exec(rest); match; match = start.exec(rest)) {
    const content = section(rest.slice(match.index), localName);
    if (content === undefined) break;
    found.push(content);
    rest = rest.slice(match.index + match[0].length + content.length);
  }
  return found;
}

/** The seller's or buyer's company: trading name, else registered name; never a contact person. */
function partyName(party: string): string | undefined {
  return (
    value(section(party, "PartyName") ?? "", "Name") ??
    value(section(party, "PartyLegalEntity") ?? "", "RegistrationName")
  );
}

function taxSubtotal(content: string): IncomingTaxSubtotal {
  const category = section(content, "TaxCategory") ?? "";
  const entry: IncomingTaxSubtotal = {};
  const code = value(category, "ID");
  if (code !== undefined) entry.category = code.toUpperCase();
  const percent = readEInvoiceAmount(value(category, "Percent"));
  if (percent !== undefined) entry.percent = percent;
  const taxable = readEInvoiceAmount(value(content, "TaxableAmount"));
  if (taxable !== undefined) entry.taxableAmount = taxable;
  const tax = readEInvoiceAmount(value(content, "TaxAmount"));
  if (tax !== undefined) entry.taxAmount = tax;
  return entry;
}

function codePointText(code: number): string | undefined {
  return Number.isInteger(code) && code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff)
    ? String.fromCodePoint(code)
    : undefined;
}

function decodeEntities(text: string): string {
  return text
    .replace(/&#(\d{1,7});/g, (reference, digits: string) => codePointText(Number(digits)) ?? reference)
    .replace(/&#x([\da-f]{1,6});/gi, (reference, digits: string) => codePointText(parseInt(digits, 16)) ?? reference)
    .replace(/&apos;/g, "'")
    .replace(/&quot;/g, '"')
    .replace(/&gt;/g, ">")
    .replace(/&lt;/g, "<")
    .replace(/&amp;/g, "&");
}

// A CDATA section holds its text as written: no tags, no references.
const cdataPattern = /<!\[CDATA\[([\s\S]*?)\]\]>/g;

function value(text: string, localName: string): string | undefined {
  const content = section(text, localName);
  if (content === undefined) return undefined;
  const parts = content.split(cdataPattern);
  const result = parts
    .map((part, index) => (index % 2 === 1 ? part : decodeEntities(part.replace(/<[^>]*>/g, ""))))
    .join("")
    .trim();
  return result === "" ? undefined : result;
}

/** An amount as found: the first comma as decimal point, only digits, "." and "-" kept. */
export function readEInvoiceAmount(text: string | undefined): number | undefined {
  if (text === undefined) return undefined;
  const cleaned = text.replace(",", ".").replace(/[^\d.-]/g, "");
  if (!/\d/.test(cleaned)) return undefined;
  const number = Number(cleaned);
  return Number.isFinite(number) ? roundToCents(number) : undefined;
}

function countStartTags(text: string, localName: string): number {
  const pattern = new RegExp(`<(?:[\\w-]+:)?${escapeRegExp(localName)}\\b`, "gi");
  return (text.match(pattern) ?? []).length;
}

// A comment may hold an element with old figures: it is no part of the document. Nor are the
// extensions before its fields (a signature, a writer's own data with an "ID" of its own).
const commentPattern = /<!--[\s\S]*?(?:-->|$)/g;
const extensionsPattern = /<(?:[\w-]+:)?UBLExtensions\b[\s\S]*?<\/(?:[\w-]+:)?UBLExtensions\s*>/g;

/** Whether the text ends with the root element's end tag: a cut-off file does not. */
function endsWithRoot(text: string, root: string): boolean {
  return new RegExp(`</(?:[\\w-]+:)?${escapeRegExp(root)}\\s*>\\s*$`).test(text);
}

export function readXRechnung(fileText: string): IncomingEInvoiceSummary {
  const text = String(fileText ?? "")
    .replace(commentPattern, "")
    .replace(extensionsPattern, "")
    .trim();
  const root = rootElementName(text);
  // The root element decides the kind; a CII invoice or any other XML is not UBL.
  const format: IncomingEInvoiceFormat =
    root === "CreditNote" ? "xrechnung-credit-note-ubl" : root === "Invoice" ? "xrechnung-ubl" : "unknown";
  if (format === "unknown") {
    return { format, lineCount: 0, issues: [{ severity: "error", field: "Format", message: notUblMessage }] };
  }

  const supplier = section(text, "AccountingSupplierParty") ?? "";
  const customer = section(text, "AccountingCustomerParty") ?? "";
  const totals = section(text, "LegalMonetaryTotal") ?? "";
  const taxTotal = section(text, "TaxTotal") ?? "";

  const summary: IncomingEInvoiceSummary = { format, lineCount: 0, issues: [] };
  const assign = <K extends keyof IncomingEInvoiceSummary>(key: K, entry: IncomingEInvoiceSummary[K] | undefined) => {
    if (entry !== undefined) summary[key] = entry;
  };
  assign("typeCode", value(text, format === "xrechnung-credit-note-ubl" ? "CreditNoteTypeCode" : "InvoiceTypeCode"));
  assign("invoiceNumber", value(text, "ID"));
  assign("invoiceDate", value(text, "IssueDate"));
  assign("sellerName", partyName(supplier));
  assign("buyerName", partyName(customer));
  assign("buyerReference", value(text, "BuyerReference"));
  assign(
    "netAmount",
    readEInvoiceAmount(value(totals, "TaxExclusiveAmount")) ?? readEInvoiceAmount(value(totals, "LineExtensionAmount")),
  );
  assign("vatAmount", readEInvoiceAmount(value(taxTotal, "TaxAmount")));
  const payable = readEInvoiceAmount(value(totals, "PayableAmount"));
  assign("grossAmount", readEInvoiceAmount(value(totals, "TaxInclusiveAmount")) ?? payable);
  assign("payableAmount", payable);
  assign("prepaidAmount", readEInvoiceAmount(value(totals, "PrepaidAmount")));
  assign("roundingAmount", readEInvoiceAmount(value(totals, "PayableRoundingAmount")));
  const subtotals = sections(taxTotal, "TaxSubtotal").map(taxSubtotal);
  if (subtotals.length > 0) summary.taxSubtotals = subtotals;
  summary.currency = value(text, "DocumentCurrencyCode")?.toUpperCase() ?? "EUR";
  summary.lineCount = countStartTags(text, format === "xrechnung-credit-note-ubl" ? "CreditNoteLine" : "InvoiceLine");

  if (summary.invoiceNumber === undefined) {
    summary.issues.push({
      severity: "warning",
      field: "Rechnungsnummer",
      message: "Rechnungsnummer wurde nicht gefunden.",
    });
  }
  if (summary.invoiceDate === undefined) {
    summary.issues.push({
      severity: "warning",
      field: "Rechnungsdatum",
      message: "Rechnungsdatum wurde nicht gefunden.",
    });
  }
  if (summary.grossAmount === undefined) {
    summary.issues.push({ severity: "warning", field: "Brutto", message: "Bruttobetrag wurde nicht gefunden." });
  }
  if (summary.currency !== "EUR") {
    const named = /^[A-Z]{3}$/.test(summary.currency) ? `Fremdwährung ${summary.currency}` : "unbekannter Währung";
    summary.issues.push({
      severity: "warning",
      field: "Währung",
      message: `Rechnung in ${named}: Beträge bitte in Euro prüfen und selbst erfassen.`,
    });
  }
  if (!endsWithRoot(text, format === "xrechnung-credit-note-ubl" ? "CreditNote" : "Invoice")) {
    summary.issues.push({
      severity: "warning",
      field: "Datei",
      message: "E-Rechnung ist unvollständig: Das Ende der Datei fehlt.",
    });
  }
  return summary;
}
