import type { VatPeriod } from "../store/types";
import { inMonth } from "../invoicing/document-dates";
import { setInvoiceStatus } from "../invoicing/operations";
import { formatDate, roundToCents } from "../accounting/money";
import { payableInvoices, type PaymentMatch } from "../invoicing/payment-matching";
import { invoiceOpenAmount, noReceivedPayments, type ReceivedPayments } from "../invoicing/open-amounts";
import type { CreditNote, Invoice, InvoicingData } from "../invoicing/records";
import { effectiveStatusesAt } from "../invoicing/totals";
import { invoicesInMonth, invoiceStatusLabels } from "./module-labels";

// Pure steps of the payments view: the month's suggestions and marking suggested invoices paid.

type PeriodMonth = Pick<VatPeriod, "year" | "month"> | null | undefined;

export interface PaymentsMonthLists {
  monthInvoices: Invoice[];
  /** Issued, sent or overdue with something still owed, in list order. */
  open: Invoice[];
  /** What is owed on the open invoices after their issued credit notes and bank payments. */
  openAmount: number;
  overdueCount: number;
  paid: Invoice[];
  /** What is owed on one of the month's invoices after its issued credit notes and bank payments. */
  openAmountOf: (invoice: Invoice) => number;
}

type MonthLists = Omit<PaymentsMonthLists, "overdueCount"> & { overdue?: { minute: number; count: number } };

/** The credit notes of the given invoices, by invoice id. */
function creditNotesOf(creditNotes: readonly CreditNote[], invoiceIds: ReadonlySet<string>): Map<string, CreditNote[]> {
  const byInvoice = new Map<string, CreditNote[]>();
  for (const note of creditNotes) {
    if (!invoiceIds.has(note.invoiceId)) continue;
    const notes = byInvoice.get(note.invoiceId);
    if (notes) notes.push(note);
    else byInvoice.set(note.invoiceId, [note]);
  }
  return byInvoice;
}

function buildMonthLists(
  invoices: readonly Invoice[],
  creditNotes: readonly CreditNote[],
  period: PeriodMonth,
  at: Date,
  received: ReceivedPayments,
): MonthLists {
  const monthInvoices = invoicesInMonth(invoices, period);
  // Sent and overdue invoices are both payable, so the list holds at any moment. An invoice
  // stays open whatever month is picked until it is paid, credited or cancelled.
  const open = payableInvoices(invoices, creditNotes, at, received);
  // What an invoice owes depends on its own credit notes only.
  const notesOf = creditNotesOf(creditNotes, new Set([...monthInvoices, ...open].map((invoice) => invoice.id)));
  const owed = new Map<Invoice, number>();
  let openAmount = 0;
  for (const invoice of open) {
    const amount = invoiceOpenAmount(invoice, notesOf.get(invoice.id), received);
    owed.set(invoice, amount);
    openAmount += amount;
  }
  return {
    monthInvoices,
    open,
    openAmount: roundToCents(openAmount),
    paid: monthInvoices.filter((invoice) => invoice.status === "paid"),
    openAmountOf: (invoice) => owed.get(invoice) ?? invoiceOpenAmount(invoice, notesOf.get(invoice.id), received),
  };
}

const keptLists = new WeakMap<
  readonly Invoice[],
  WeakMap<readonly CreditNote[], WeakMap<ReceivedPayments, Map<string, MonthLists>>>
>();

/**
 * The month's invoice lists of the payments view at a moment. They are kept for the same invoice
 * and credit note lists (a store's lists are replaced on every change) and month, so opening the
 * view again on unchanged data goes through no invoice; the overdue count is kept for the minute.
 */
export function paymentsMonthLists(
  invoices: readonly Invoice[],
  creditNotes: readonly CreditNote[],
  period: PeriodMonth,
  at: Date,
  received: ReceivedPayments = noReceivedPayments,
): PaymentsMonthLists {
  const month = period ? `${period.year}-${period.month}` : "";
  let byNotes = keptLists.get(invoices);
  if (!byNotes) keptLists.set(invoices, (byNotes = new WeakMap()));
  let byReceived = byNotes.get(creditNotes);
  if (!byReceived) byNotes.set(creditNotes, (byReceived = new WeakMap()));
  let byMonth = byReceived.get(received);
  if (!byMonth) byReceived.set(received, (byMonth = new Map()));
  let lists = byMonth.get(month);
  if (!lists) byMonth.set(month, (lists = buildMonthLists(invoices, creditNotes, period, at, received)));
  const minute = Math.floor(at.getTime() / 60000);
  if (lists.overdue?.minute !== minute) {
    const statusOf = effectiveStatusesAt(at);
    lists.overdue = { minute, count: lists.open.filter((invoice) => statusOf(invoice) === "overdue").length };
  }
  const { overdue, ...shown } = lists;
  return { ...shown, overdueCount: overdue.count };
}

/** The booking of a suggestion as read: date, partner and purpose; older stored suggestions keep their line. */
export function matchBookingText(match: PaymentMatch): string {
  if (!match.date) return match.line;
  const partner = match.partner && !(match.purpose ?? "").includes(match.partner) ? match.partner : "";
  return [formatDate(match.date), partner, match.purpose ?? ""].filter((part) => part !== "").join(" · ");
}

/**
 * The suggestions shown with the month: those whose invoice (as stored in the suggestion) is
 * dated in the month or is among the open invoices, which stay in every month.
 */
export function monthPaymentMatches(
  matches: readonly PaymentMatch[],
  period: PeriodMonth,
  open: readonly Pick<Invoice, "id">[] = [],
): PaymentMatch[] {
  const openIds = new Set(open.map((invoice) => invoice.id));
  return matches.filter((match) => inMonth(match.invoice?.invoiceDate, period) || openIds.has(match.invoice?.id));
}

/** Invoice id -> statement position of its suggestion. */
export function statementPositions(matches: readonly PaymentMatch[]): Map<string, number> {
  const positions = new Map<string, number>();
  for (const match of matches)
    if (!positions.has(match.invoice.id)) positions.set(match.invoice.id, match.statementPosition);
  return positions;
}

export interface MarkPaidResult {
  data: InvoicingData;
  matches: PaymentMatch[];
  notice: string;
}

function statusLabelIn(data: InvoicingData, invoiceId: string): string | undefined {
  const invoice = data.invoices.find((entry) => entry.id === invoiceId);
  return invoice ? (invoiceStatusLabels[invoice.status] ?? invoice.status) : undefined;
}

function isPaidIn(data: InvoicingData, invoiceId: string): boolean {
  return data.invoices.some((entry) => entry.id === invoiceId && entry.status === "paid");
}

/** Marks an invoice paid; an issued one is sent first, so both steps are in its history. */
function markPaid(data: InvoicingData, invoiceId: string): InvoicingData {
  const invoice = data.invoices.find((entry) => entry.id === invoiceId);
  const sent = invoice?.status === "finalized" ? setInvoiceStatus(data, invoiceId, "sent") : data;
  return setInvoiceStatus(sent, invoiceId, "paid");
}

/**
 * Marks one suggested invoice paid and drops every suggestion of it. An invoice that cannot
 * become paid (cancelled meanwhile, or gone) is named as such, never reported as paid.
 */
export function markSuggestionPaid(
  data: InvoicingData,
  matches: readonly PaymentMatch[],
  match: PaymentMatch,
): MarkPaidResult {
  const invoiceId = match.invoice.id;
  const number = match.invoice.invoiceNumber;
  const next = markPaid(data, invoiceId);
  const remaining = matches.filter((entry) => entry.invoice.id !== invoiceId);
  if (isPaidIn(next, invoiceId))
    return { data: next, matches: remaining, notice: `Rechnung ${number} wurde als bezahlt markiert.` };
  const label = statusLabelIn(next, invoiceId);
  const notice = label
    ? `Rechnung ${number} wurde nicht als bezahlt markiert, weil sie den Status „${label}“ hat.`
    : `Rechnung ${number} wurde nicht als bezahlt markiert, weil sie nicht mehr vorhanden ist.`;
  return { data: next, matches: remaining, notice };
}

/**
 * Marks the invoices of all sure suggestions shown with the month paid in one change. The applied
 * suggestions leave the list; those of other months stay for their own month.
 */
export function markSureSuggestionsPaid(
  data: InvoicingData,
  matches: readonly PaymentMatch[],
  period: PeriodMonth,
  open: readonly Pick<Invoice, "id">[] = [],
): MarkPaidResult {
  const sure = monthPaymentMatches(matches, period, open).filter((match) => match.confidence === "high");
  let next = data;
  let paid = 0;
  let refused = 0;
  const handled = new Set<string>();
  for (const match of sure) {
    if (handled.has(match.invoice.id)) continue;
    handled.add(match.invoice.id);
    next = markPaid(next, match.invoice.id);
    if (isPaidIn(next, match.invoice.id)) paid += 1;
    else refused += 1;
  }
  const applied = new Set(sure);
  const remaining = matches.filter((match) => !applied.has(match));
  let notice = `${paid} sichere Zahlungseingänge wurden als bezahlt markiert.`;
  if (refused > 0) notice += ` ${refused} Rechnung(en) konnten wegen ihres Status nicht markiert werden.`;
  return { data: next, matches: remaining, notice };
}
