import { formatDate } from "../../accounting/money";
import { normalizeSearchText } from "../../accounting/search";
import type { VatPeriod } from "../../store/types";
import { inMonth } from "../document-dates";
import type { Invoice, InvoicingData } from "../records";
import { amountSearchForms, customerSearchFields, matchesSearch } from "../search";
import { invoiceTotals } from "../totals";

// The lists of the invoices view: the month's invoices that are not cancelled, filtered by
// the search, and the month's cancelled invoices by their cancellation date.

type PeriodMonth = Pick<VatPeriod, "year" | "month"> | null | undefined;

export function listedInvoices(data: InvoicingData, period: PeriodMonth): Invoice[] {
  return data.invoices.filter((invoice) => invoice.status !== "cancelled" && inMonth(invoice.invoiceDate, period));
}

export function invoiceSearchFields(invoice: Invoice, data: InvoicingData): unknown[] {
  const customer = data.customers.find((entry) => entry.id === invoice.customerId);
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
  return listedInvoices(data, period).filter((invoice) => matchesSearch(invoiceSearchFields(invoice, data), query));
}

export function cancelledInvoices(data: InvoicingData, period: PeriodMonth): Invoice[] {
  return data.invoices.filter(
    (invoice) => invoice.status === "cancelled" && Boolean(invoice.cancellationDate) && inMonth(invoice.cancellationDate, period),
  );
}
