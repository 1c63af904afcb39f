import { formatDate } from "../accounting/money";
import { normalizeSearchText } from "../accounting/search";
import type { VatPeriod } from "../store/types";
import { inMonth } from "../invoicing/document-dates";
import type { Customer, Invoice, InvoicingData } from "../invoicing/records";
import { amountSearchForms, customerSearchFields, matchesSearch } from "../invoicing/search";
import { invoiceTotals } from "../invoicing/totals";

// The lists of the invoices view: the month's invoices that are not cancelled, filtered by
// the search, and the month's cancelled invoices by their cancellation date.

type PeriodMonth = Pick<VatPeriod, "year" | "month"> | null | undefined;

const listedByMonth = new WeakMap<readonly Invoice[], Map<string, Invoice[]>>();

/** Kept per invoice list and month: the view opened again, or its search, filters no store. */
export function listedInvoices(data: InvoicingData, period: PeriodMonth): Invoice[] {
  const key = period ? `${period.year}-${period.month}` : "";
  let byMonth = listedByMonth.get(data.invoices);
  if (!byMonth) listedByMonth.set(data.invoices, (byMonth = new Map()));
  const known = byMonth.get(key);
  if (known) return known;
  const listed = data.invoices.filter(
    (invoice) => invoice.status !== "cancelled" && inMonth(invoice.invoiceDate, period),
  );
  byMonth.set(key, listed);
  return listed;
}

function invoiceSearchFields(invoice: Invoice, customer: Customer | undefined): unknown[] {
  return [
    invoice.id,
    invoice.invoiceNumber,
    invoice.invoiceDate,
    formatDate(invoice.invoiceDate),
    invoice.serviceDate,
    formatDate(invoice.serviceDate),
    invoice.note,
    invoice.status,
    ...customerSearchFields(customer),
    ...amountSearchForms(invoiceTotals(invoice.items).gross),
  ];
}

export function shownInvoices(data: InvoicingData, period: PeriodMonth, search: string): Invoice[] {
  const query = normalizeSearchText(search);
  const listed = listedInvoices(data, period);
  if (!query.trim()) return listed;
  const customers = new Map<string, Customer>();
  for (const customer of data.customers) if (!customers.has(customer.id)) customers.set(customer.id, customer);
  return listed.filter((invoice) =>
    matchesSearch(invoiceSearchFields(invoice, customers.get(invoice.customerId)), query),
  );
}

export function cancelledInvoices(data: InvoicingData, period: PeriodMonth): Invoice[] {
  return data.invoices.filter(
    (invoice) =>
      invoice.status === "cancelled" && Boolean(invoice.cancellationDate) && inMonth(invoice.cancellationDate, period),
  );
}
