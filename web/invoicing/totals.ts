import { roundToCents } from "../accounting/money";
import type { EffectiveInvoiceStatus, Invoice, InvoiceItem, InvoiceTotals } from "./records";

function finiteOr(value: unknown, fallback: number): number {
  const number = typeof value === "number" ? value : Number(value);
  return Number.isFinite(number) ? number : fallback;
}

/**
 * Net, VAT and gross of a list of items. Line amounts stay unrounded; the running net and
 * VAT are rounded to cents after every item, and gross is net plus VAT, so a document never
 * states a total that differs from the sum of its net and VAT amounts.
 */
export function invoiceTotals(items: readonly InvoiceItem[] | null | undefined): InvoiceTotals {
  return runningTotals(items).at(-1) ?? { net: 0, vat: 0, gross: 0 };
}

/** The totals after each item, in item order. */
function runningTotals(items: readonly InvoiceItem[] | null | undefined): InvoiceTotals[] {
  let net = 0;
  let vat = 0;
  return (items ?? []).map((item) => {
    const lineNet = finiteOr(item.quantity, 0) * finiteOr(item.unitPrice, 0);
    const lineVat = lineNet * (finiteOr(item.vatRate, 0) / 100);
    net = roundToCents(net + lineNet);
    vat = roundToCents(vat + lineVat);
    return { net, vat, gross: roundToCents(net + vat) };
  });
}

/**
 * The gross each item adds to the running totals. Printed as line amounts they add up to the
 * gross of `invoiceTotals` to the cent; an item priced in whole cents gets its own gross.
 */
export function itemGrossShares(items: readonly InvoiceItem[] | null | undefined): number[] {
  let previous = 0;
  return runningTotals(items).map((totals) => {
    const share = roundToCents(totals.gross - previous);
    previous = totals.gross;
    return share;
  });
}

const isoDatePattern = /^(\d{4})-(\d{2})-(\d{2})/;

/**
 * The ISO date a number of days after (or, negative, before) the given one, in UTC calendar
 * arithmetic. A text that is not an ISO date is returned unchanged.
 */
export function addDays(isoDate: string, days: number): string {
  const match = isoDatePattern.exec(String(isoDate ?? "").trim());
  if (!match) return isoDate;
  const shift = Math.trunc(finiteOr(days, 0));
  const moment = new Date(0);
  moment.setUTCFullYear(Number(match[1]), Number(match[2]) - 1, Number(match[3]) + shift);
  if (Number.isNaN(moment.getTime())) return isoDate;
  return moment.toISOString().slice(0, 10);
}

/** The due date of an invoice: invoice date plus its payment term. */
export function invoiceDueDate(invoice: Pick<Invoice, "invoiceDate" | "paymentTermsDays">): string {
  return addDays(invoice.invoiceDate, invoice.paymentTermsDays);
}

/** The last moment of a due date: 23:59:59 local time; null for a text that is no date. */
function endOfDueDate(isoDate: string): Date | null {
  const match = isoDatePattern.exec(isoDate);
  if (!match) return null;
  const end = new Date(2000, 0, 1, 23, 59, 59, 0);
  end.setFullYear(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  return Number.isNaN(end.getTime()) ? null : end;
}

/** The status shown: a sent invoice is "overdue" from the second after its due date. */
export function effectiveInvoiceStatus(
  invoice: Pick<Invoice, "status" | "invoiceDate" | "paymentTermsDays">,
  now: Date = new Date(),
): EffectiveInvoiceStatus {
  if (invoice.status !== "sent") return invoice.status;
  const end = endOfDueDate(invoiceDueDate(invoice));
  if (!end) return "sent";
  return now.getTime() > end.getTime() ? "overdue" : "sent";
}

/** The shown status of many invoices at one moment; each payment term's end is worked out once. */
export function effectiveStatusesAt(
  now: Date = new Date(),
): (invoice: Pick<Invoice, "status" | "invoiceDate" | "paymentTermsDays">) => EffectiveInvoiceStatus {
  const byTerm = new Map<string, EffectiveInvoiceStatus>();
  return (invoice) => {
    if (invoice.status !== "sent") return invoice.status;
    const key = `${invoice.invoiceDate}\u0000${typeof invoice.paymentTermsDays}:${invoice.paymentTermsDays}`;
    let status = byTerm.get(key);
    if (status === undefined) {
      status = effectiveInvoiceStatus(invoice, now);
      byTerm.set(key, status);
    }
    return status;
  };
}

/** Invoices still to be paid ("sent" or "overdue"), in their given order. */
export function openInvoices<T extends Invoice>(invoices: readonly T[], now: Date = new Date()): T[] {
  const statusOf = effectiveStatusesAt(now);
  return invoices.filter((invoice) => {
    const status = statusOf(invoice);
    return status === "sent" || status === "overdue";
  });
}

/** The gross amount of all open invoices. */
export function openInvoiceAmount(invoices: readonly Invoice[], now: Date = new Date()): number {
  let sum = 0;
  for (const invoice of openInvoices(invoices, now)) sum += invoiceTotals(invoice.items).gross;
  return roundToCents(sum);
}
