import { issuerRateProblems } from "../invoicing/countries";
import { formatDate } from "../accounting/money";
import { normalizeSearchText } from "../accounting/search";
import { safeDocumentFileName } from "../documents/file-handoff";
import { nextQuoteNumber } from "../invoicing/numbering";
import {
  recordsById,
  type Customer,
  type Invoice,
  type InvoiceItem,
  type InvoiceNumbering,
  type Quote,
} from "../invoicing/records";
import { amountSearchForms, customerSearchFields, matchesSearch } from "../invoicing/search";
import { addDays, documentFigureProblems, invoiceTotals } from "../invoicing/totals";

// Pure rules of the quotes view: new quotes (numbered by the invoicing numbering), search and the
// editor's checks.

export { nextQuoteNumber };

/** A new line at the business's standard rate (19 % unless given). */
export function newQuoteItem(now: number = Date.now(), vatRate = 19): InvoiceItem {
  return { id: `qv-item-quote-${now}`, description: "Leistung / Produkt", quantity: 1, unitPrice: 450, vatRate };
}

/** Item ids carry the creation time; two items added in one millisecond must still differ. */
export function uniqueItemStamp(items: readonly InvoiceItem[]): number {
  let stamp = Date.now();
  while (items.some((item) => item.id === `qv-item-quote-${stamp}`)) stamp += 1;
  return stamp;
}

export function newQuote(
  customer: Pick<Customer, "id"> | null | undefined,
  quotes: readonly Quote[],
  date: string,
  now: number = Date.now(),
  vatRate = 19,
  numbering?: InvoiceNumbering,
): Quote {
  return {
    id: `qv-quote-${now}`,
    quoteNumber: nextQuoteNumber(quotes, date, numbering),
    customerId: customer?.id ?? "",
    quoteDate: date,
    validUntil: addDays(date, 30),
    note: "",
    items: [newQuoteItem(now, vatRate)],
  };
}

/** The invoice made from the quote, while it exists. */
export function convertedInvoiceOf(quote: Quote, invoices: readonly Invoice[]): Invoice | undefined {
  if (!quote.convertedInvoiceId) return undefined;
  return recordsById(invoices).get(quote.convertedInvoiceId);
}

/** True when every word of the search occurs in the quote's texts, its customer and its amount forms. */
export function quoteMatchesSearch(
  quote: Quote,
  customer: Customer | undefined,
  invoices: readonly Invoice[],
  search: string,
): boolean {
  const query = normalizeSearchText(String(search ?? ""));
  if (!query) return true;
  const fields = [
    quote.id,
    quote.quoteNumber,
    quote.quoteDate,
    formatDate(quote.quoteDate),
    quote.validUntil,
    formatDate(quote.validUntil),
    quote.note,
    convertedInvoiceOf(quote, invoices)?.invoiceNumber,
    ...customerSearchFields(customer),
    ...amountSearchForms(invoiceTotals(quote.items).gross),
  ];
  return matchesSearch(fields, query);
}

export const newCustomerNameMissing = "Bitte für den neuen Kunden mindestens Firma oder Name eintragen.";

function isValidItem(item: InvoiceItem): boolean {
  return (
    String(item.description ?? "").trim() !== "" &&
    Number.isFinite(item.quantity) &&
    item.quantity > 0 &&
    Number.isFinite(item.unitPrice) &&
    item.unitPrice >= 0 &&
    Number.isFinite(item.vatRate) &&
    item.vatRate >= 0
  );
}

/** The editor's check before saving: a German error, or null when the quote may be stored. */
export function quoteSaveError(
  quote: Quote,
  newCustomer: Customer | null,
  issuer?: { country?: string | null } | null,
): string | null {
  if (newCustomer && !newCustomer.companyName.trim()) return newCustomerNameMissing;
  const missing: string[] = [];
  const customerId = newCustomer ? newCustomer.id : quote.customerId;
  if (!customerId) missing.push("Kunde");
  if (!String(quote.quoteNumber ?? "").trim()) missing.push("Angebotsnummer");
  if (!quote.quoteDate) missing.push("Angebotsdatum");
  if (!quote.validUntil) missing.push("Gültig bis");
  if (quote.items.length === 0) missing.push("Positionen");
  else if (!quote.items.every(isValidItem)) missing.push("Positionsdaten");
  if (missing.length > 0) return `Bitte Pflichtfelder prüfen: ${missing.join(", ")}.`;
  // Figures an invoice cannot hold are refused here already, so a quote turns into an invoice as it is.
  const problems = [...documentFigureProblems(quote.items), ...issuerRateProblems(quote.items, issuer)];
  return problems.length > 0 ? `Bitte Beträge prüfen: ${problems.join(" ")}` : null;
}

/** File-name part of a quote's documents: its number, else its id. */
export function quoteFileNamePart(quote: Pick<Quote, "quoteNumber" | "id">): string {
  return safeDocumentFileName(String(quote.quoteNumber ?? "").trim() || quote.id);
}
