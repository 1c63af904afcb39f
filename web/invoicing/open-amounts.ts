import { readAmountFigure, roundToCents } from "../accounting/money";
import { readStoredNumber } from "../base/record-fields";
import { businessIdOfPeriodId, defaultBusinessId } from "../store/businesses";
import type { WorkspaceData } from "../store/types";
import type { CreditNote, CreditNoteDraft, Invoice, InvoiceItem } from "./records";
import { creditNoteStatus } from "./statuses";
import { invoiceAmounts, invoiceTotals, openInvoices } from "./totals";

// What a credit note credits and what of an invoice is still owed: the one computation the
// dashboards, payment matching and reminders take the open amount from.

function firstItemRate(invoice: Invoice): number {
  const rate = invoice.items?.[0]?.vatRate;
  return typeof rate === "number" && Number.isFinite(rate) ? rate : 19;
}

/** The rate of a draft: its text when it reads as a finite number, else the invoice's first item rate. */
export function creditNoteRate(invoice: Invoice, draft: CreditNoteDraft): number {
  const text = String(draft?.vatRate ?? "").trim();
  if (text !== "") {
    const value = Number(text.replace(",", "."));
    if (Number.isFinite(value)) return value;
  }
  return invoice.items?.length ? firstItemRate(invoice) : 19;
}

function sameFigures(a: readonly InvoiceItem[], b: readonly InvoiceItem[]): boolean {
  const figures = (items: readonly InvoiceItem[]) => JSON.stringify(invoiceAmounts(items).groups);
  return figures(a) === figures(b);
}

/**
 * The invoice from which every output of a credit note takes its amounts: one item from the
 * typed gross and rate. A credit note of the invoice's whole gross whose one item would split
 * net and VAT otherwise than the invoice (several rates, or a cent apart) carries the
 * invoice's items instead, so that it credits every rate's basis and VAT exactly.
 */
export function creditNoteInvoice(invoice: Invoice, draft: CreditNoteDraft): Invoice {
  const invoiceGross = invoiceTotals(invoice.items).gross;
  const gross = readAmountFigure(draft?.gross) ?? invoiceGross;
  const rate = creditNoteRate(invoice, draft);
  const reason = String(draft?.reason ?? "").trim();
  // The net in cents whose gross is the typed one; next to the quotient a cent may reach it.
  const quotient = roundToCents(gross / (1 + rate / 100));
  const grossOf = (net: number) =>
    invoiceTotals([{ id: "", description: "", quantity: 1, unitPrice: net, vatRate: rate }]).gross;
  const unitPrice =
    [quotient, roundToCents(quotient - 0.01), roundToCents(quotient + 0.01)].find(
      (net) => grossOf(net) === roundToCents(gross),
    ) ?? quotient;
  const oneItem: InvoiceItem[] = [
    {
      id: `credit-note-item-${invoice.id}`,
      description: reason || `Gutschrift zur Rechnung ${invoice.invoiceNumber}`,
      quantity: 1,
      unitPrice,
      vatRate: rate,
    },
  ];
  const invoiceItems = Array.isArray(invoice.items) ? invoice.items : [];
  const whole = invoiceItems.length > 0 && roundToCents(gross) === invoiceGross && !sameFigures(oneItem, invoiceItems);
  const items = whole
    ? invoiceItems.map((item, index) => ({ ...item, id: `credit-note-item-${invoice.id}-${index + 1}` }))
    : oneItem;
  return { ...invoice, note: "", items };
}

/**
 * The gross a credit note states: with its invoice, the gross of its document (a typed gross
 * that no net amount in cents reaches at the rate is stated as the nearest one that is);
 * without, the typed gross; 0 when that does not read. An issued note always lists what its
 * document credits.
 */
export function creditNoteListGross(creditNote: CreditNote, invoice?: Invoice | null): number {
  const typed = readAmountFigure(creditNote.draft?.gross);
  if (invoice && (typed !== undefined || isIssuedCreditNote(creditNote))) {
    return invoiceTotals(creditNoteInvoice(invoice, creditNote.draft).items).gross;
  }
  return typed ?? 0;
}

/** True for a credit note that counts against its invoice: issued, neither a draft nor cancelled. */
export function isIssuedCreditNote(creditNote: CreditNote): boolean {
  const status = creditNoteStatus(creditNote);
  return status !== "draft" && status !== "cancelled";
}

function cents(amount: number): number {
  return Math.round(amount * 100);
}

/**
 * The gross of an invoice's issued credit notes, in cents; `except` leaves one credit note out.
 */
export function creditedCents(
  invoice: Invoice,
  creditNotes: readonly CreditNote[] | null | undefined,
  except?: string,
): number {
  let sum = 0;
  for (const note of creditNotes ?? []) {
    if (note.invoiceId !== invoice.id || note.id === except || !isIssuedCreditNote(note)) continue;
    sum += cents(creditNoteListGross(note, invoice));
  }
  return sum;
}

/**
 * What an invoice asks to be paid: its gross less the gross of its issued credit notes, to the
 * cent, never below 0, whatever its status.
 */
export function invoiceAmountDue(invoice: Invoice, creditNotes: readonly CreditNote[] | null | undefined): number {
  const due = cents(invoiceTotals(invoice.items).gross) - creditedCents(invoice, creditNotes);
  return due > 0 ? due / 100 : 0;
}

/** The id of the sale that a bank payment linked to an invoice books for it. */
export function invoicePaymentSaleId(bookingId: string, invoiceId: string): string {
  return `sale-bank-${bookingId}-invoice-${invoiceId}`;
}

/** What the bank payments linked to each invoice booked of it, in cents, by invoice id. */
export type ReceivedPayments = ReadonlyMap<string, number>;

export const noReceivedPayments: ReceivedPayments = new Map();

/**
 * The part of each invoice that incoming bank payments of one business paid: per linked
 * payment the gross of the sale it booked for the invoice (a part payment its share, an
 * overpayment only the rest it settled), summed in cents.
 */
export function receivedPaymentsOf(
  document: Partial<Pick<WorkspaceData, "bankTransactions" | "salesEntries" | "periods">> | null | undefined,
  businessId: string,
): ReceivedPayments {
  // Kept per bookings, sales and months lists (a document's lists are replaced on every change):
  // the same object for the same lists, so what is worked out from it is kept as well.
  const bookings = document?.bankTransactions;
  if (!Array.isArray(bookings)) return paymentsReceived(document, businessId);
  let kept = receivedKept.get(bookings);
  if (!kept || kept.sales !== document?.salesEntries || kept.periods !== document?.periods) {
    kept = { sales: document?.salesEntries, periods: document?.periods, byBusiness: new Map() };
    receivedKept.set(bookings, kept);
  }
  let received = kept.byBusiness.get(businessId);
  if (!received) kept.byBusiness.set(businessId, (received = paymentsReceived(document, businessId)));
  return received;
}

const receivedKept = new WeakMap<
  readonly unknown[],
  { sales: unknown; periods: unknown; byBusiness: Map<string, ReceivedPayments> }
>();

function paymentsReceived(
  document: Partial<Pick<WorkspaceData, "bankTransactions" | "salesEntries" | "periods">> | null | undefined,
  businessId: string,
): ReceivedPayments {
  const received = new Map<string, number>();
  // A month not listed belongs to the business its id names.
  const businessOfPeriod = new Map<string, string>();
  for (const period of Array.isArray(document?.periods) ? document.periods : [])
    if (period && typeof period.id === "string")
      businessOfPeriod.set(period.id, period.businessId || defaultBusinessId);
  const ofBusiness = (periodId: string) =>
    (businessOfPeriod.get(periodId) ?? businessIdOfPeriodId(periodId)) === businessId;
  const sales = new Map<string, number>();
  for (const sale of Array.isArray(document?.salesEntries) ? document.salesEntries : []) {
    // A total of another type (a list, true, "595,00") paid nothing: `Number` would read [595] as 595.
    const gross = readStoredNumber(sale?.totalGross);
    if (typeof sale?.id === "string" && gross !== undefined) sales.set(sale.id, cents(gross));
  }
  for (const booking of Array.isArray(document?.bankTransactions) ? document.bankTransactions : []) {
    const invoiceId = booking?.linkedInvoiceId;
    if (typeof invoiceId !== "string" || !invoiceId || !ofBusiness(booking.periodId)) continue;
    const paid = sales.get(invoicePaymentSaleId(booking.id, invoiceId));
    if (paid) received.set(invoiceId, (received.get(invoiceId) ?? 0) + paid);
  }
  return received;
}

/**
 * The credit notes of one business that outgoing bank payments refunded (a payment linked to
 * the credit note, neither ignored nor incoming).
 */
export function refundedCreditNotesOf(
  document: Partial<Pick<WorkspaceData, "bankTransactions" | "periods">> | null | undefined,
  businessId: string,
): ReadonlySet<string> {
  const businessOfPeriod = new Map<string, string>();
  for (const period of Array.isArray(document?.periods) ? document.periods : [])
    if (period && typeof period.id === "string")
      businessOfPeriod.set(period.id, period.businessId || defaultBusinessId);
  const refunded = new Set<string>();
  for (const booking of Array.isArray(document?.bankTransactions) ? document.bankTransactions : []) {
    const id = booking?.linkedCreditNoteId;
    if (typeof id !== "string" || !id || !(Number(booking.amount) < 0) || booking.status === "ignored") continue;
    if ((businessOfPeriod.get(booking.periodId) ?? businessIdOfPeriodId(booking.periodId)) === businessId)
      refunded.add(id);
  }
  return refunded;
}

/**
 * The amount still owed on an invoice: for an issued or sent one what it asks to be paid
 * (`invoiceAmountDue`) less what bank payments paid of it, never below 0; a draft, a paid and
 * a cancelled invoice owe nothing.
 */
export function invoiceOpenAmount(
  invoice: Invoice,
  creditNotes: readonly CreditNote[] | null | undefined,
  received: ReceivedPayments = noReceivedPayments,
): number {
  if (invoice.status !== "finalized" && invoice.status !== "sent") return 0;
  const open = cents(invoiceAmountDue(invoice, creditNotes)) - (received.get(invoice.id) ?? 0);
  return open > 0 ? open / 100 : 0;
}

/** Invoices still to be paid ("sent" or "overdue") with something left owing, in their given order. */
export function invoicesWithOpenAmount<T extends Invoice>(
  invoices: readonly T[],
  creditNotes: readonly CreditNote[] | null | undefined,
  now: Date = new Date(),
  received: ReceivedPayments = noReceivedPayments,
): T[] {
  return openInvoices(invoices, now).filter((invoice) => invoiceOpenAmount(invoice, creditNotes, received) > 0);
}

/** The amount still owed on all open invoices. */
export function openInvoiceAmount(
  invoices: readonly Invoice[],
  creditNotes: readonly CreditNote[] | null | undefined,
  now: Date = new Date(),
  received: ReceivedPayments = noReceivedPayments,
): number {
  let sum = 0;
  for (const invoice of openInvoices(invoices, now)) sum += cents(invoiceOpenAmount(invoice, creditNotes, received));
  return sum / 100;
}
