// The workspace's own writes of an invoice status when incoming payments are booked or released.

import type { Invoice, InvoicingData } from "../../invoicing/records";
import { invoiceAmountDue, noReceivedPayments, type ReceivedPayments } from "../../invoicing/open-amounts";

/** Statuses of an issued invoice; drafts and cancelled invoices are never paid or reopened here. */
const issuedStatuses: ReadonlySet<string> = new Set(["finalized", "sent", "paid"]);

/** Sets an issued invoice to "paid"; any other invoice stays as it is. */
export function markInvoicePaid(data: InvoicingData, invoiceId: string): InvoicingData {
  return writeStatus(data, invoiceId, (status) => (issuedStatuses.has(status) && status !== "paid" ? "paid" : null));
}

/** Sets a paid invoice back to "sent"; any other invoice stays as it is. */
export function reopenPaidInvoice(data: InvoicingData, invoiceId: string): InvoicingData {
  return writeStatus(data, invoiceId, (status) => (status === "paid" ? "sent" : null));
}

/**
 * Sets a paid invoice back to "sent" unless the bank payments still linked to it (`received`)
 * settle it within 1 euro of what it asks; any other invoice stays as it is.
 */
export function reopenUnlessSettled(
  data: InvoicingData,
  invoiceId: string,
  received: ReceivedPayments = noReceivedPayments,
): InvoicingData {
  const invoice = data.invoices.find((entry) => entry.id === invoiceId);
  if (!invoice || invoice.status !== "paid") return data;
  return settledWithinEuro(data, invoice, received) ? data : reopenPaidInvoice(data, invoiceId);
}

/**
 * Whether the bank payments linked to the invoice settle it within 1 euro of what it asks. Where
 * it asks something, nothing received settles nothing, however little it asks.
 */
function settledWithinEuro(data: InvoicingData, invoice: Invoice, received: ReceivedPayments): boolean {
  const paid = received.get(invoice.id) ?? 0;
  const due = Math.round(invoiceAmountDue(invoice, data.creditNotes) * 100);
  return (paid > 0 || due <= 0) && due - paid <= 100;
}

/**
 * Sets an issued invoice paid again when the bank payments linked to it (`received`) settle it
 * within 1 euro of what it asks: after a booked return of its payment was undone.
 */
export function markPaidIfSettled(data: InvoicingData, invoiceId: string, received: ReceivedPayments): InvoicingData {
  const invoice = data.invoices.find((entry) => entry.id === invoiceId);
  return invoice && settledWithinEuro(data, invoice, received) ? markInvoicePaid(data, invoiceId) : data;
}

/**
 * The statuses after a payment was booked: the invoice it no longer pays set back from paid
 * (`reopenUnlessSettled`), then the invoice it settles marked paid, in one store.
 */
export function withPaymentStatuses(
  data: InvoicingData,
  result: { paidInvoiceId?: string; reopenInvoiceId?: string },
  received: ReceivedPayments = noReceivedPayments,
): InvoicingData {
  const reopened = result.reopenInvoiceId ? reopenUnlessSettled(data, result.reopenInvoiceId, received) : data;
  return result.paidInvoiceId ? markInvoicePaid(reopened, result.paidInvoiceId) : reopened;
}

/**
 * True when a payment settles the invoice: an issued invoice whose amount due (its gross less
 * its issued credit notes) differs by at most 1 euro.
 */
export function paymentSettlesInvoice(data: InvoicingData, invoiceId: string, paymentAmount: number): boolean {
  const invoice = data.invoices.find((entry) => entry.id === invoiceId);
  if (!invoice || !issuedStatuses.has(invoice.status)) return false;
  return Math.round(Math.abs(Math.abs(paymentAmount) - invoiceAmountDue(invoice, data.creditNotes)) * 100) <= 100;
}

function writeStatus(
  data: InvoicingData,
  invoiceId: string,
  next: (status: string) => "paid" | "sent" | null,
): InvoicingData {
  const index = data.invoices.findIndex((entry) => entry.id === invoiceId);
  if (index < 0) return data;
  const status = next(data.invoices[index].status);
  if (!status) return data;
  const invoices = data.invoices.slice();
  invoices[index] = { ...invoices[index], status };
  return { ...data, invoices };
}
