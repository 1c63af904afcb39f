import type { InvoiceNumbering, InvoicingData, Quote } from "./records";
import { escapeRegExp } from "../base/regexp";

// The series of issued numbers of a store and the highest number of each: invoices
// ("RE-2026-" to 7 for RE-2026-007), quotes ("2026-" to 12 for 2026-012) and the credit notes of
// one invoice ("GS-RE-2026-001" to 2 for GS-RE-2026-001-2). A store restored from an older copy
// keeps the highest numbers of the state it replaced in `numbering`, so no number is issued twice.

/** The highest number held for a series: by the store's records or its kept numbering. */
export function numberingFloor(numbering: InvoiceNumbering | undefined, prefix: string): number {
  const value = numbering?.[prefix];
  return typeof value === "number" && Number.isSafeInteger(value) && value > 0 ? value : 0;
}

/** The number after the prefix's leading digits, or 0. */
function numberAfter(number: unknown, prefix: string): number {
  if (typeof number !== "string" || !number.startsWith(prefix)) return 0;
  const digits = /^\d+/.exec(number.slice(prefix.length))?.[0];
  return digits ? Number.parseInt(digits, 10) : 0;
}

/** The credit note series of an invoice, "GS-" and its number. */
export function creditNoteSeries(invoice: { id: string; invoiceNumber?: string }): string {
  return `GS-${invoice.invoiceNumber || invoice.id}`;
}

/** Which number of its series a credit note number is (the base number counts 1), or -1 outside it. */
export function creditNoteSuffix(number: unknown, series: string): number {
  const match = new RegExp(`^${escapeRegExp(series)}(?:-(\\d+))?$`).exec(typeof number === "string" ? number : "");
  if (!match) return -1;
  return match[1] === undefined ? 1 : Number.parseInt(match[1], 10);
}

function raise(out: Record<string, number>, prefix: string, value: number): void {
  if (value > (out[prefix] ?? 0)) out[prefix] = value;
}

/** The highest number of every series the store's records and its kept numbering hold. */
export function issuedNumbering(
  data: Pick<InvoicingData, "invoices" | "quotes" | "creditNotes" | "numbering">,
): Record<string, number> {
  const out: Record<string, number> = {};
  for (const prefix of Object.keys(data.numbering ?? {})) raise(out, prefix, numberingFloor(data.numbering, prefix));
  for (const invoice of data.invoices) {
    if (invoice.status === "draft") continue;
    const year = /^RE-(\d{4})-/.exec(invoice.invoiceNumber ?? "")?.[1];
    if (year) raise(out, `RE-${year}-`, numberAfter(invoice.invoiceNumber, `RE-${year}-`));
  }
  for (const quote of data.quotes) {
    const year = /^(\d{4})-/.exec(String(quote.quoteNumber ?? ""))?.[1];
    if (year) raise(out, `${year}-`, numberAfter(quote.quoteNumber, `${year}-`));
  }
  const invoices = new Map(data.invoices.map((invoice) => [invoice.id, invoice]));
  for (const note of data.creditNotes) {
    const invoice = invoices.get(note.invoiceId);
    if (!invoice) continue;
    const series = creditNoteSeries(invoice);
    raise(out, series, creditNoteSuffix(note.creditNoteNumber, series));
  }
  return out;
}

/**
 * The numbering a restored store keeps: the series in which the replaced store (or an earlier
 * kept numbering) went higher than the restored records; undefined when there is none.
 */
export function keptNumbering(
  restored: InvoicingData,
  replaced: readonly InvoicingData[],
): InvoiceNumbering | undefined {
  const own = issuedNumbering({ ...restored, numbering: undefined });
  const out: Record<string, number> = {};
  for (const store of [restored, ...replaced])
    for (const [prefix, value] of Object.entries(issuedNumbering(store)))
      if (value > (own[prefix] ?? 0)) raise(out, prefix, value);
  return Object.keys(out).length > 0 ? out : undefined;
}

function yearOf(date: string): number {
  const year = Number(String(date ?? "").slice(0, 4));
  return Number.isInteger(year) && year > 0 ? year : new Date().getFullYear();
}

/** The next number "<year>-<NNN>" of the date's year over all quotes of the business and its kept numbering. */
export function nextQuoteNumber(
  quotes: readonly Pick<Quote, "quoteNumber">[],
  date: string,
  numbering?: InvoiceNumbering,
): string {
  const prefix = `${yearOf(date)}-`;
  let greatest = numberingFloor(numbering, prefix);
  for (const quote of quotes) {
    const number = String(quote.quoteNumber ?? "");
    if (!number.startsWith(prefix)) continue;
    const digits = /^\d+/.exec(number.slice(prefix.length));
    if (digits) greatest = Math.max(greatest, Number(digits[0]));
  }
  return `${prefix}${String(greatest + 1).padStart(3, "0")}`;
}
