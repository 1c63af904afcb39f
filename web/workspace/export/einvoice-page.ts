// The lines of an incoming UBL e-invoice or credit note for its readable page in the print folder:
// item name, quantity, net amount and rate, found by element name with any prefix, and the
// allowances and charges on the whole document, which explain a net total beside the lines.

import { cdataParts, readEInvoiceAmount, readEInvoiceNumber, withoutTags } from "../../documents/xrechnung-reader";

export interface EInvoiceLine {
  name: string;
  quantity?: number;
  net?: number;
  percent?: number;
}

/**
 * The contents of the elements with this name, in order. Each end tag is looked for once from its
 * start tag, so that a file of unclosed elements is read in one pass; from one without end on,
 * none is read.
 */
function elementSpans(text: string, name: string): { from: number; to: number; inner: string }[] {
  const start = new RegExp(`<(?:[\\w.-]+:)?${name}(?:\\s[^<>]*)?>`, "g");
  const end = new RegExp(`</(?:[\\w.-]+:)?${name}>`, "g");
  const found: { from: number; to: number; inner: string }[] = [];
  for (let match = start.exec(text); match; match = start.exec(text)) {
    end.lastIndex = match.index + match[0].length;
    const close = end.exec(text);
    if (!close) break;
    const to = close.index + close[0].length;
    found.push({ from: match.index, to, inner: text.slice(match.index + match[0].length, close.index) });
    start.lastIndex = to;
  }
  return found;
}

function elements(text: string, name: string): string[] {
  return elementSpans(text, name).map((span) => span.inner);
}

function first(text: string, name: string): string | undefined {
  return elements(text, name)[0];
}

function plain(text: string | undefined): string {
  return withoutTags(cdataParts(String(text ?? "")).join(""), " ")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&quot;/g, '"')
    .replace(/&apos;/g, "'")
    .replace(/&amp;/g, "&")
    .replace(/\s+/g, " ")
    .trim();
}

/** Every InvoiceLine or CreditNoteLine of the document, in document order; never fails. */
/** Beyond this size the lines are not read (the page then shows the totals only). */
const maxLinesText = 5_000_000;

export function readEInvoiceLines(xml: string): EInvoiceLine[] {
  const text = String(xml ?? "");
  if (text.length > maxLinesText) return [];
  return [...elements(text, "InvoiceLine"), ...elements(text, "CreditNoteLine")].map((line) => {
    const item = first(line, "Item") ?? "";
    const tax = first(item, "ClassifiedTaxCategory") ?? "";
    // A quantity keeps its decimals (0.0007 hours, 1234.5678 kWh); only money is in cents.
    const quantity = readEInvoiceNumber(plain(first(line, "InvoicedQuantity") ?? first(line, "CreditedQuantity")));
    const net = readEInvoiceAmount(plain(first(line, "LineExtensionAmount")));
    const percent = readEInvoiceAmount(plain(first(tax, "Percent")));
    return {
      name: plain(first(item, "Name")) || plain(first(item, "Description")) || "Position",
      ...(quantity !== undefined ? { quantity } : {}),
      ...(net !== undefined ? { net } : {}),
      ...(percent !== undefined ? { percent } : {}),
    };
  });
}

/** The document without its lines, so that allowances inside a line or its price are left out. */
function outsideLines(text: string): string {
  return ["InvoiceLine", "CreditNoteLine"].reduce((rest, name) => {
    let kept = "";
    let from = 0;
    for (const line of elementSpans(rest, name)) {
      kept += rest.slice(from, line.from);
      from = line.to;
    }
    return kept + rest.slice(from);
  }, text);
}

/**
 * The allowances (negative) and charges (positive) on the whole document, in document order,
 * each with its reason and rate; never fails.
 */
export function readEInvoiceAllowanceCharges(xml: string): EInvoiceLine[] {
  const text = String(xml ?? "");
  if (text.length > maxLinesText) return [];
  return elements(outsideLines(text), "AllowanceCharge").map((entry) => {
    const charge = plain(first(entry, "ChargeIndicator")).toLowerCase() === "true";
    const amount = readEInvoiceAmount(plain(first(entry, "Amount")));
    const percent = readEInvoiceAmount(plain(first(first(entry, "TaxCategory") ?? "", "Percent")));
    const reason = plain(first(entry, "AllowanceChargeReason")) || plain(first(entry, "AllowanceChargeReasonCode"));
    const kind = charge ? "Zuschlag" : "Nachlass";
    return {
      name: reason ? `${kind}: ${reason}` : kind,
      ...(amount !== undefined ? { net: charge ? amount : -amount } : {}),
      ...(percent !== undefined ? { percent } : {}),
    };
  });
}
