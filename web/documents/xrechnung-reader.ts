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

const rootPattern = /^<(?:[A-Za-z_][\w.-]*:)?([A-Za-z_][\w.-]*)(?=[\s/>])/;

function startsDoctype(text: string, at: number): boolean {
  return text.slice(at, at + 9).toUpperCase() === "<!DOCTYPE";
}

/**
 * The end (after its ">") of the declaration that starts at `start`, or the text's length when it
 * is not closed (also at a tag outside its brackets, which no declaration holds). Quoted texts,
 * comments, processing instructions and the bracketed internal subset are stepped over in one
 * pass, whatever they hold.
 */
function declarationEnd(text: string, start: number): number {
  let depth = 0;
  let at = start + 2;
  const skipTo = (close: string, from: number) => {
    const end = text.indexOf(close, from);
    return end < 0 ? text.length : end + close.length;
  };
  while (at < text.length) {
    const char = text[at];
    if (char === '"' || char === "'") at = skipTo(char, at + 1);
    else if (text.startsWith("<!--", at)) at = skipTo("-->", at + 4);
    else if (text.startsWith("<?", at)) at = skipTo("?>", at + 2);
    else if (char === ">" && depth === 0) return at + 1;
    else if (char === "<" && depth === 0) return text.length;
    else {
      if (char === "[") depth += 1;
      else if (char === "]" && depth > 0) depth -= 1;
      at += 1;
    }
  }
  return text.length;
}

/**
 * Where the root element may start: after the byte order mark, the declaration, processing
 * instructions, comments, document types and white space. At an unclosed one of them.
 */
function prologEnd(text: string): number {
  let at = 0;
  while (at < text.length) {
    const [open, close] = text.startsWith("<?", at) ? ["<?", "?>"] : text.startsWith("<!--", at) ? ["<!--", "-->"] : [];
    if (open && close) {
      const end = text.indexOf(close, at + open.length);
      if (end < 0) return at;
      at = end + close.length;
    } else if (startsDoctype(text, at)) {
      at = declarationEnd(text, at);
    } else if (text[at] === "\uFEFF" || /\s/.test(text[at])) {
      at += 1;
    } else {
      return at;
    }
  }
  return at;
}

/** The local name of the root element, or undefined when the text does not start like XML. */
export function rootElementName(text: string): string | undefined {
  return rootPattern.exec(text.slice(prologEnd(text)))?.[1];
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

/**
 * The raw content of each child of the root that holds no element (number, date), by lower-case
 * local name, the first of each name. A nested "ID" or "IssueDate" (a tax scheme, the credited
 * invoice) is no part of the document's head.
 */
function headValues(text: string): Map<string, string> {
  const found = new Map<string, string>();
  const tag = /<!\[CDATA\[|<(\/?)(?:[\w-]+:)?([A-Za-z_][\w.-]*)(?:\s[^<>]*)?>/g;
  let depth = 0;
  let open: { name: string; from: number } | undefined;
  for (let match = tag.exec(text); match; match = tag.exec(text)) {
    const [whole, closing, name] = match;
    if (name === undefined) {
      // A CDATA section is text, whatever tags it shows; one left open holds the rest.
      const end = text.indexOf("]]>", tag.lastIndex);
      if (end < 0) break;
      tag.lastIndex = end + 3;
      continue;
    }
    if (closing) {
      if (depth === 2 && open && open.name === name.toLowerCase() && !found.has(open.name))
        found.set(open.name, text.slice(open.from, match.index));
      open = undefined;
      depth -= 1;
    } else if (whole.endsWith("/>")) {
      open = undefined;
    } else {
      // Text before a start tag: the element before it was never closed (a broken file) and ends here.
      if (open && /\S/.test(text.slice(open.from, match.index))) depth -= 1;
      depth += 1;
      open = depth === 2 ? { name: name.toLowerCase(), from: match.index + whole.length } : undefined;
    }
  }
  return found;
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

/**
 * Markup text and CDATA sections in turn, the CDATA ones at odd places; a section left open is
 * markup text. Found by position, so that many open sections cost no more than one pass.
 */
export function cdataParts(content: string): string[] {
  const parts: string[] = [];
  let from = 0;
  for (let start = content.indexOf("<![CDATA[", from); start >= 0; start = content.indexOf("<![CDATA[", from)) {
    const end = content.indexOf("]]>", start + 9);
    if (end < 0) break;
    parts.push(content.slice(from, start), content.slice(start + 9, end));
    from = end + 3;
  }
  parts.push(content.slice(from));
  return parts;
}

/**
 * The text with every tag ("<" up to the next ">") replaced; a "<" without ">" after it stays.
 * Found by position, so that many unclosed "<" cost one pass.
 */
export function withoutTags(text: string, replacement = ""): string {
  let kept = "";
  let from = 0;
  for (let open = text.indexOf("<"); open >= 0; open = text.indexOf("<", from)) {
    const close = text.indexOf(">", open + 1);
    if (close < 0) break;
    kept += text.slice(from, open) + replacement;
    from = close + 1;
  }
  return kept + text.slice(from);
}

function value(text: string, localName: string): string | undefined {
  return plainValue(section(text, localName));
}

/** An element's content as text: tags removed, references decoded, CDATA as written, trimmed. */
function plainValue(content: string | undefined): string | undefined {
  if (content === undefined) return undefined;
  // A CDATA section holds its text as written: no tags, no references.
  const parts = cdataParts(content);
  const result = parts
    .map((part, index) => (index % 2 === 1 ? part : decodeEntities(withoutTags(part))))
    .join("")
    .trim();
  return result === "" ? undefined : result;
}

/** A number as found: the first comma as decimal point, only digits, "." and "-" kept; not rounded. */
export function readEInvoiceNumber(text: string | undefined): number | undefined {
  // A reference left undecoded names an entity of the file's own ("&betrag1;"): its digits are no amount.
  if (text === undefined || /&[\w.-]*;/.test(text)) return undefined;
  const cleaned = text.replace(",", ".").replace(/[^\d.-]/g, "");
  if (!/\d/.test(cleaned)) return undefined;
  const number = Number(cleaned);
  return Number.isFinite(number) ? number : undefined;
}

/** An amount as found (`readEInvoiceNumber`), rounded to cents. */
export function readEInvoiceAmount(text: string | undefined): number | undefined {
  const number = readEInvoiceNumber(text);
  return number === undefined ? undefined : roundToCents(number);
}

function countStartTags(text: string, localName: string): number {
  const pattern = new RegExp(`<(?:[\\w-]+:)?${escapeRegExp(localName)}\\b`, "gi");
  return (text.match(pattern) ?? []).length;
}

// A comment may hold an element with old figures: it is no part of the document. Nor are the
// extensions before its fields (a signature, a writer's own data with an "ID" of its own).
const commentPattern = /<!--[\s\S]*?(?:-->|$)/g;
/**
 * The text without its document type declarations, and whether it had one. They are ignored,
 * never expanded: their entities may define any text.
 */
function withoutDoctypes(text: string): { text: string; doctype: boolean } {
  const start = /<!DOCTYPE/gi;
  let kept = "";
  let from = 0;
  let doctype = false;
  for (let match = start.exec(text); match; match = start.exec(text)) {
    doctype = true;
    kept += text.slice(from, match.index);
    from = declarationEnd(text, match.index);
    start.lastIndex = from;
  }
  return { text: kept + text.slice(from), doctype };
}

/**
 * The text without its extension blocks. Each end tag is looked for once from its start tag,
 * so that a file of unclosed blocks is read in one pass; from one without end on, all is kept.
 */
function withoutExtensions(text: string): string {
  const start = /<(?:[\w-]+:)?UBLExtensions\b/g;
  const end = /<\/(?:[\w-]+:)?UBLExtensions\s*>/g;
  let kept = "";
  let from = 0;
  for (let match = start.exec(text); match; match = start.exec(text)) {
    end.lastIndex = match.index;
    const close = end.exec(text);
    if (!close) break;
    kept += text.slice(from, match.index);
    from = close.index + close[0].length;
    start.lastIndex = from;
  }
  return kept + text.slice(from);
}

/**
 * The VAT total in the document's currency: beside it a document may state its VAT once more in
 * the tax currency (TaxCurrencyCode), without breakdown, in either order. Else the first one.
 */
function documentTaxTotal(text: string, currency: string): string {
  const start = /<(?:[\w-]+:)?TaxTotal\b(?:[^<>]*[^/<>])?>/gi;
  const end = /<\/(?:[\w-]+:)?TaxTotal\s*>/gi;
  let first: string | undefined;
  for (let match = start.exec(text); match; match = start.exec(text)) {
    end.lastIndex = match.index + match[0].length;
    const close = end.exec(text);
    if (!close) break;
    const content = text.slice(match.index + match[0].length, close.index);
    first ??= content;
    const stated = /<(?:[\w-]+:)?TaxAmount\b[^<>]*\bcurrencyID\s*=\s*["']\s*([A-Za-z]{3})\s*["']/i.exec(content)?.[1];
    if (stated === undefined || stated.toUpperCase() === currency) return content;
    start.lastIndex = close.index + close[0].length;
  }
  return first ?? "";
}

/**
 * The invoice or credit note inside a business document envelope, as a network access point
 * delivers it (StandardBusinessDocument: a routing header, then the document); else the text.
 */
function unwrapped(text: string): string {
  if (rootElementName(text) !== "StandardBusinessDocument") return text;
  const header = /<\/(?:[\w-]+:)?StandardBusinessDocumentHeader\s*>/.exec(text);
  const from = header ? header.index + header[0].length : 0;
  const start = /<((?:[\w-]+:)?(?:Invoice|CreditNote))(?=[\s/>])/.exec(text.slice(from));
  if (!start) return text;
  const inner = text.slice(from + start.index);
  const ends = [...inner.matchAll(new RegExp(`</${escapeRegExp(start[1])}\\s*>`, "g"))];
  const end = ends.at(-1);
  return end ? inner.slice(0, end.index + end[0].length) : inner;
}

/** Whether the text ends with the root element's end tag: a cut-off file does not. */
function endsWithRoot(text: string, root: string): boolean {
  return new RegExp(`</(?:[\\w-]+:)?${escapeRegExp(root)}\\s*>\\s*$`).test(text);
}

export function readXRechnung(fileText: string): IncomingEInvoiceSummary {
  const { text: declared, doctype } = withoutDoctypes(String(fileText ?? "").replace(commentPattern, ""));
  const text = unwrapped(withoutExtensions(declared).trim());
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
  const head = headValues(text);
  const headValue = (localName: string) => plainValue(head.get(localName.toLowerCase()));
  const currency = value(text, "DocumentCurrencyCode")?.toUpperCase() ?? "EUR";
  const taxTotal = documentTaxTotal(text, currency);

  const summary: IncomingEInvoiceSummary = { format, lineCount: 0, issues: [] };
  const assign = <K extends keyof IncomingEInvoiceSummary>(key: K, entry: IncomingEInvoiceSummary[K] | undefined) => {
    if (entry !== undefined) summary[key] = entry;
  };
  assign("typeCode", value(text, format === "xrechnung-credit-note-ubl" ? "CreditNoteTypeCode" : "InvoiceTypeCode"));
  assign("invoiceNumber", headValue("ID"));
  assign("invoiceDate", headValue("IssueDate"));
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
  summary.currency = currency;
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
  if (doctype) {
    summary.issues.push({
      severity: "warning",
      field: "Datei",
      message:
        "E-Rechnung enthält eine DOCTYPE-Deklaration; deren Entitäten werden nicht aufgelöst. Werte bitte prüfen.",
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
