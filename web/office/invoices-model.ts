import { formatDate } from "../accounting/money";
import { normalizeSearchText } from "../accounting/search";
import type { VatPeriod } from "../store/types";
import { inMonth } from "../invoicing/document-dates";
import { idsWithAuditHistory } from "../invoicing/audit-history";
import type { Customer, Invoice, InvoicingData } from "../invoicing/records";
import { amountSearchForms, customerSearchFields, matchesSearch } from "../invoicing/search";
import { invoiceTotals } from "../invoicing/totals";
import type { InvoiceOutputAction } from "./invoice-outputs";

// The lists of the invoices view: the month's invoices that are not cancelled, filtered by
// the search, and the month's cancelled invoices by their cancellation date; the notice of a
// finalising output.

type PeriodMonth = Pick<VatPeriod, "year" | "month"> | null | undefined;

type MonthLists = WeakMap<readonly Invoice[], Map<string, Invoice[]>>;

/** A month's list of an invoice list, worked out once for that list (a store's list is replaced on every change). */
function keptForMonth(
  kept: MonthLists,
  invoices: readonly Invoice[],
  period: PeriodMonth,
  build: () => Invoice[],
): Invoice[] {
  const key = period ? `${period.year}-${period.month}` : "";
  let byMonth = kept.get(invoices);
  if (!byMonth) kept.set(invoices, (byMonth = new Map()));
  const known = byMonth.get(key);
  if (known) return known;
  const list = build();
  byMonth.set(key, list);
  return list;
}

const listedByMonth: MonthLists = new WeakMap();
const cancelledByMonth: MonthLists = new WeakMap();
const withHistoryByLog = new WeakMap<object, Set<string>>();

/** Kept per invoice list and month: the view opened again, or its search, filters no store. */
export function listedInvoices(data: InvoicingData, period: PeriodMonth): Invoice[] {
  return keptForMonth(listedByMonth, data.invoices, period, () =>
    data.invoices.filter((invoice) => invoice.status !== "cancelled" && inMonth(invoice.invoiceDate, period)),
  );
}

/** Ids of the invoices with an audit history, kept per audit log, so opening the view reads no log. */
export function invoicesWithHistory(data: InvoicingData): ReadonlySet<string> {
  const log = data.auditLog;
  if (!Array.isArray(log)) return idsWithAuditHistory(data, "invoice");
  let ids = withHistoryByLog.get(log);
  if (!ids) withHistoryByLog.set(log, (ids = idsWithAuditHistory(data, "invoice")));
  return ids;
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

/** Kept per invoice list and month, as the listed ones. */
export function cancelledInvoices(data: InvoicingData, period: PeriodMonth): Invoice[] {
  return keptForMonth(cancelledByMonth, data.invoices, period, () =>
    data.invoices.filter(
      (invoice) =>
        invoice.status === "cancelled" &&
        Boolean(invoice.cancellationDate) &&
        inMonth(invoice.cancellationDate, period),
    ),
  );
}

/** The notice once an output has finalised a draft under its final number. */
export function finalizedNotice(action: InvoiceOutputAction, number: string): string {
  if (action === "email")
    return `Rechnung ${number} wurde finalisiert und gesperrt. E-Mail wird geöffnet; die gespeicherte E-Rechnung bitte anhängen.`;
  if (action === "xml") return `Rechnung ${number} wurde finalisiert und als XML gespeichert.`;
  return `Rechnung ${number} wurde finalisiert, gespeichert und gesperrt.`;
}
