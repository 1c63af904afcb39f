// The lines of an incoming UBL e-invoice or credit note for its readable page in the print folder:
// item name, quantity, net amount and rate, found by element name with any prefix.

import { readEInvoiceAmount, readEInvoiceNumber } from "../../documents/xrechnung-reader";

export interface EInvoiceLine {
  name: string;
  quantity?: number;
  net?: number;
  percent?: number;
}

function elements(text: string, name: string): string[] {
  const pattern = new RegExp(`<(?:[\\w.-]+:)?${name}(?:\\s[^>]*)?>([\\s\\S]*?)</(?:[\\w.-]+:)?${name}>`, "g");
  return [...text.matchAll(pattern)].map((match) => match[1]);
}

function first(text: string, name: string): string | undefined {
  return elements(text, name)[0];
}

function plain(text: string | undefined): string {
  return String(text ?? "")
    .replace(/<!\[CDATA\[([\s\S]*?)\]\]>/g, "$1")
    .replace(/<[^>]*>/g, " ")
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
