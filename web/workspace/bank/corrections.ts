// Outgoing payments that correct revenue instead of paying a receipt: the refund of a credit
// note or of a cancelled invoice, and the return of an incoming payment (Rücklastschrift). Each
// books a negative sale in the payment's month at the rates of what it corrects, never input
// VAT, and is linked to the invoice as its payments are, so the invoice's open amount (its due
// less the sales its payments booked) follows.

import { isAllocatedToTransaction, withOtherMonthLinks } from "../../accounting/allocation";
import { amountInCents, formatDate, formatEuro, roundToCents } from "../../accounting/money";
import type { AuditChange, BankTransaction, SalesEntry, VatLine } from "../../accounting/records";
import { returnedPaymentOf } from "../../accounting/returned-payments";
import { normalizeSearchText } from "../../accounting/search";
import { buildSalesEntry, mergeVatLinesByRate } from "../../accounting/vat-summary";
import {
  creditNoteInvoice,
  invoiceAmountDue,
  invoicePaymentSaleId,
  isIssuedCreditNote,
} from "../../invoicing/open-amounts";
import type { CreditNote, Customer, Invoice, InvoicingData } from "../../invoicing/records";
import { periodMonths } from "../../store/businesses";
import type { WorkspaceData } from "../../store/types";
import { bankTransactionChanges } from "../shared/labels";
import { bookingAudit, withAudit, type ChangeContext } from "../shared/record-changes";
import { isBankSaleOf } from "../shared/reconciliation";
import {
  grossOfLines,
  otherPaymentsSalesLines,
  partOfLines,
  replaceBooking,
  replaceSale,
  salesLinesFromInvoiceItems,
  withoutIncomeLinks,
  type IncomeResult,
} from "./payment-booking";

type Invoicing = Pick<InvoicingData, "invoices" | "customers" | "creditNotes">;

/** What an outgoing payment may refund: an issued credit note of an invoice, or a cancelled invoice. */
export interface RefundTarget {
  invoice: Invoice;
  creditNote?: CreditNote;
  customer?: Customer;
  /** What of the invoice's booked revenue it may still lower: never more than was booked beyond its due. */
  refundable: number;
  /** "Gutschrift GS-2026-004 zu Rechnung RE-2026-041", "Storno ST-2026-002 der Rechnung RE-2026-041". */
  label: string;
  /** Whether the payment's texts name its number (the credit note's, the cancellation's or the invoice's). */
  named: boolean;
}

function negated(lines: readonly VatLine[]): VatLine[] {
  return lines.map((line) => ({ vatRate: line.vatRate, net: -line.net, vat: -line.vat, gross: -line.gross }));
}

function outgoing(document: WorkspaceData, bookingId: string): BankTransaction | undefined {
  const booking = (document.bankTransactions ?? []).find((entry) => entry.id === bookingId);
  return booking && booking.amount < 0 && booking.status !== "ignored" ? booking : undefined;
}

function targetLabel(invoice: Invoice, creditNote?: CreditNote): string {
  return creditNote
    ? `Gutschrift ${creditNote.creditNoteNumber} zu Rechnung ${invoice.invoiceNumber}`
    : `Storno ${invoice.cancellationNumber || ""} der Rechnung ${invoice.invoiceNumber}`.replace("  ", " ");
}

/**
 * The lines a refund of the target lowers revenue by at most, and how much: the credit note's
 * lines, or of a cancelled invoice what its payments booked; up to what the invoice's payments
 * (and refunds) other than this one booked beyond what it still asks to be paid, so a credit
 * note already taken off a payment is not taken off a second time.
 */
function refundLines(
  document: WorkspaceData,
  bookingId: string,
  invoice: Invoice,
  creditNote: CreditNote | undefined,
  creditNotes: readonly CreditNote[],
): { lines: VatLine[]; refundableCents: number } {
  const booked = mergeVatLinesByRate(otherPaymentsSalesLines(document, bookingId, invoice));
  const due = invoice.status === "cancelled" ? 0 : invoiceAmountDue(invoice, creditNotes);
  const excess = amountInCents(grossOfLines(booked)) - amountInCents(due);
  const lines = creditNote ? salesLinesFromInvoiceItems(creditNoteInvoice(invoice, creditNote.draft).items) : booked;
  return { lines, refundableCents: Math.max(0, Math.min(excess, amountInCents(grossOfLines(lines)))) };
}

/**
 * The credit notes and cancelled invoices of the business the outgoing payment may refund, with
 * something left to refund; those whose number the payment names first, then by how near the
 * refundable amount is to the payment's.
 */
export function refundTargets(booking: BankTransaction, document: WorkspaceData, data: Invoicing): RefundTarget[] {
  if (!(booking.amount < 0) || booking.status === "ignored") return [];
  const creditNotes = data.creditNotes ?? [];
  const customers = new Map((data.customers ?? []).map((customer) => [customer.id, customer]));
  const targets: RefundTarget[] = [];
  const text = normalizeSearchText([booking.bookingText, booking.partner, booking.reference].join(" "));
  const names = (number: string | undefined) => {
    const key = normalizeSearchText(number ?? "");
    return key.length >= 3 && text.includes(key);
  };
  const add = (invoice: Invoice, creditNote?: CreditNote) => {
    const { refundableCents } = refundLines(document, booking.id, invoice, creditNote, creditNotes);
    if (refundableCents <= 0) return;
    targets.push({
      invoice,
      ...(creditNote ? { creditNote } : {}),
      customer: customers.get(invoice.customerId),
      refundable: refundableCents / 100,
      label: targetLabel(invoice, creditNote),
      named:
        names(creditNote ? creditNote.creditNoteNumber : invoice.cancellationNumber) || names(invoice.invoiceNumber),
    });
  };
  const invoices = new Map((data.invoices ?? []).map((invoice) => [invoice.id, invoice]));
  for (const note of creditNotes) {
    const invoice = invoices.get(note.invoiceId);
    if (invoice && isIssuedCreditNote(note)) add(invoice, note);
  }
  for (const invoice of invoices.values()) if (invoice.status === "cancelled") add(invoice);
  const paid = amountInCents(Math.abs(booking.amount));
  const distance = (target: RefundTarget) => Math.abs(amountInCents(target.refundable) - paid);
  return targets.sort((a, b) => Number(b.named) - Number(a.named) || distance(a) - distance(b));
}

/**
 * Why the debit takes no input VAT, when it plainly corrects revenue: it returns an incoming
 * payment, or names a credit note or cancelled invoice it may refund. The refusal names it and
 * where to book it; null otherwise.
 */
export function inputVatRefusal(booking: BankTransaction, document: WorkspaceData, data: Invoicing): string | null {
  const returned = returnedPaymentFor(booking, document);
  if (returned)
    return `Diese Abbuchung gibt den Zahlungseingang vom ${formatDate(returned.date)} über ${formatEuro(
      returned.amount,
    )} zurück und enthält keine Vorsteuer. Bitte „Als Rücklastschrift buchen“ wählen oder ohne Vorsteuer (0 %) buchen.`;
  const target = refundTargets(booking, document, data).find((entry) => entry.named);
  if (target)
    return `Diese Abbuchung erstattet ${target.label} und enthält keine Vorsteuer. Bitte unter „Erstattung an Kunden“ buchen oder ohne Vorsteuer (0 %) buchen.`;
  return null;
}

/** The booking settled as a correction: no receipt, no input VAT, linked to the invoice. */
function correctionBooking(before: BankTransaction, fields: Partial<BankTransaction>): BankTransaction {
  const { manualInputVat: _manual, receiptId: _receipt, ...rest } = withOtherMonthLinks(withoutIncomeLinks(before), []);
  return { ...rest, status: "cleared", category: "Umsatz", ...fields };
}

/** The review note of a refund: what it lowered, and a difference to the payment beyond 1 euro. */
function refundNote(text: string, cents: number, paidCents: number): string {
  const rest = roundToCents((paidCents - cents) / 100);
  const lowered = `${text} Umsatz um ${formatEuro(cents / 100)} gemindert.`;
  return rest > 1 ? `${lowered} Differenz ${formatEuro(rest)} bitte prüfen.` : lowered;
}

/** The correction written in one change: the booking, its negative sale (or none) and the audit entry. */
function withCorrection(
  document: WorkspaceData,
  before: BankTransaction,
  after: BankTransaction,
  entry: SalesEntry | null,
  context: ChangeContext,
  reason: string,
  changes: AuditChange[] = [],
): WorkspaceData {
  return withAudit(
    {
      ...document,
      bankTransactions: replaceBooking(document, after),
      salesEntries: replaceSale(document, before.id, entry),
    },
    context,
    [
      bookingAudit(before, {
        action: "assigned",
        reason,
        changes: [...bankTransactionChanges(before, after), ...changes],
      }),
    ],
  );
}

/**
 * Books the outgoing payment as the refund of a credit note (or of a cancelled invoice): a
 * negative sale in its month at the credit note's rates (the invoice's for a cancellation) of
 * what it refunds, up to what the target leaves to refund; linked to the invoice with an audit
 * entry. Refused (null) for a payment that carries receipts, and for a target without anything
 * left to refund.
 */
export function bookRefund(
  document: WorkspaceData,
  bookingId: string,
  invoiceId: string,
  creditNoteId: string | undefined,
  data: Invoicing,
  context: ChangeContext,
): IncomeResult | null {
  const before = outgoing(document, bookingId);
  const invoice = (data.invoices ?? []).find((entry) => entry.id === invoiceId);
  const creditNote = creditNoteId ? (data.creditNotes ?? []).find((note) => note.id === creditNoteId) : undefined;
  if (!before || !invoice || (creditNoteId && (!creditNote || !isIssuedCreditNote(creditNote)))) return null;
  if (!creditNote && invoice.status !== "cancelled") return null;
  if ((document.receipts ?? []).some((receipt) => isAllocatedToTransaction(receipt, bookingId))) return null;
  const { lines, refundableCents } = refundLines(document, bookingId, invoice, creditNote, data.creditNotes ?? []);
  const paidCents = amountInCents(Math.abs(before.amount));
  const cents = Math.min(paidCents, refundableCents);
  if (cents <= 0) return null;
  const part = cents === amountInCents(grossOfLines(lines)) ? lines : partOfLines(lines, cents / 100);
  const label = targetLabel(invoice, creditNote);
  const entry = buildSalesEntry({
    id: invoicePaymentSaleId(before.id, invoice.id),
    periodId: before.periodId,
    date: before.date,
    entryType: "day",
    description: `Erstattung ${label}`,
    paymentMethod: "Überweisung/Rechnung",
    vatBreakdown: negated(part),
    note: `Aus Bankbuchung übernommen: Erstattung an den Kunden mindert den Umsatz (${label}).`,
  });
  const after = correctionBooking(before, {
    linkedInvoiceId: invoice.id,
    linkedInvoiceNumber: invoice.invoiceNumber,
    incomeDocumentSource: "quorvel",
    ...(creditNote ? { linkedCreditNoteId: creditNote.id } : {}),
    reviewNote: refundNote(`${label} erstattet.`, cents, paidCents),
  });
  const invoiceChange = {
    field: "linkedInvoiceNumber",
    label: "Rechnung",
    before: "-",
    after: invoice.invoiceNumber || "-",
  };
  return {
    document: withCorrection(document, before, after, entry, context, `Erstattung ${label} gebucht`, [invoiceChange]),
  };
}

/** What of a recorded sale refunds by other bookings left to refund, in cents. */
function saleRefundableCents(document: WorkspaceData, bookingId: string, sale: SalesEntry): number {
  let refunded = 0;
  const refunds = new Set(
    (document.bankTransactions ?? [])
      .filter((entry) => entry.id !== bookingId && entry.amount < 0 && entry.linkedSalesEntryId === sale.id)
      .map((entry) => saleRefundId(entry.id)),
  );
  for (const entry of document.salesEntries ?? [])
    if (refunds.has(entry.id)) refunded -= amountInCents(entry.totalGross);
  return Math.max(0, amountInCents(sale.totalGross) - refunded);
}

function saleRefundId(bookingId: string): string {
  return `sale-bank-${bookingId}-refund`;
}

/** A sale a customer may be refunded as such: revenue of its own, neither of an invoice (its credit notes correct it) nor a correction. */
function refundableSale(sale: SalesEntry): boolean {
  return !/-invoice-/.test(sale.id) && !/-(refund|return)$/.test(sale.id) && amountInCents(sale.totalGross) > 0;
}

/**
 * The sales of the business an outgoing payment may refund as such (`refundableSale`): something left to refund, at least the payment less 1 euro; nearest amount
 * first, then the latest; at most `limit`.
 */
export function saleRefundTargets(
  booking: BankTransaction,
  document: WorkspaceData,
  limit = 3,
): { sale: SalesEntry; refundable: number }[] {
  if (!(booking.amount < 0) || booking.status === "ignored") return [];
  const paid = amountInCents(Math.abs(booking.amount));
  const found: { sale: SalesEntry; refundable: number; cents: number }[] = [];
  for (const sale of document.salesEntries ?? []) {
    if (!refundableSale(sale) || !periodMonths.sameBusiness(sale.periodId, booking.periodId)) continue;
    const cents = saleRefundableCents(document, booking.id, sale);
    if (cents > 0 && cents >= paid - 100) found.push({ sale, refundable: cents / 100, cents });
  }
  return found
    .sort(
      (a, b) => Math.abs(a.cents - paid) - Math.abs(b.cents - paid) || String(b.sale.date).localeCompare(a.sale.date),
    )
    .slice(0, limit)
    .map(({ sale, refundable }) => ({ sale, refundable }));
}

/**
 * Books the outgoing payment as a refund to a customer of a recorded sale: a negative sale in
 * its month at the sale's rates, up to what of the sale is left to refund, with an audit entry.
 */
export function bookSaleRefund(
  document: WorkspaceData,
  bookingId: string,
  saleId: string,
  context: ChangeContext,
): IncomeResult | null {
  const before = outgoing(document, bookingId);
  const sale = (document.salesEntries ?? []).find((entry) => entry.id === saleId && refundableSale(entry));
  if (!before || !sale || !periodMonths.sameBusiness(sale.periodId, before.periodId)) return null;
  if ((document.receipts ?? []).some((receipt) => isAllocatedToTransaction(receipt, bookingId))) return null;
  const lines = mergeVatLinesByRate(sale.vatBreakdown ?? []);
  const cents = Math.min(amountInCents(Math.abs(before.amount)), saleRefundableCents(document, bookingId, sale));
  if (cents <= 0 || lines.length === 0) return null;
  const part = cents === amountInCents(grossOfLines(lines)) ? lines : partOfLines(lines, cents / 100);
  const label = sale.description?.trim() || `Umsatz vom ${formatDate(sale.date)}`;
  const entry = buildSalesEntry({
    id: saleRefundId(before.id),
    periodId: before.periodId,
    date: before.date,
    entryType: "day",
    description: `Erstattung: ${label}`,
    paymentMethod: "Überweisung/Rechnung",
    vatBreakdown: negated(part),
    note: "Aus Bankbuchung übernommen: Erstattung an den Kunden mindert den Umsatz.",
  });
  const after = correctionBooking(before, {
    linkedSalesEntryId: sale.id,
    reviewNote: refundNote(`Erstattung zu „${label}“.`, cents, amountInCents(Math.abs(before.amount))),
  });
  return { document: withCorrection(document, before, after, entry, context, "Erstattung eines Umsatzes gebucht") };
}

/** The invoice a booked return of a payment reopened (`bookReturnedPayment`), once the booking is undone paid again. */
export function invoiceReopenedByReturn(booking: BankTransaction): string | undefined {
  return booking.returnsBookingId ? booking.linkedInvoiceId : undefined;
}

/** The incoming payment of the business the debit returns (`returnedPaymentOf`), over every month. */
export function returnedPaymentFor(debit: BankTransaction, document: WorkspaceData): BankTransaction | undefined {
  const bookings = (document.bankTransactions ?? []).filter(
    (entry) => entry.id !== debit.id && periodMonths.sameBusiness(entry.periodId, debit.periodId),
  );
  return returnedPaymentOf(debit, [...bookings, debit]);
}

/**
 * Books the debit as the return of the incoming payment it gives back: the exact negative of the
 * sale that payment booked, in the debit's month, the debit linked to that invoice so the
 * invoice is open again (`reopenInvoiceId`), with an audit entry naming the invoice. A payment
 * that booked no sale (linked to a recorded one) is returned without a sale.
 */
export function bookReturnedPayment(
  document: WorkspaceData,
  debitId: string,
  context: ChangeContext,
  invoiceStatusLabel = "",
): IncomeResult | null {
  const before = outgoing(document, debitId);
  const payment = before ? returnedPaymentFor(before, document) : undefined;
  if (!before || !payment) return null;
  if ((document.receipts ?? []).some((receipt) => isAllocatedToTransaction(receipt, debitId))) return null;
  const lines = mergeVatLinesByRate(
    (document.salesEntries ?? [])
      .filter((sale) => isBankSaleOf(payment.id, sale))
      .flatMap((sale) => sale.vatBreakdown ?? []),
  );
  const invoiceId = payment.linkedInvoiceId;
  const number = payment.linkedInvoiceNumber;
  const entry =
    lines.length > 0
      ? buildSalesEntry({
          id: invoiceId ? invoicePaymentSaleId(before.id, invoiceId) : `sale-bank-${before.id}-return`,
          periodId: before.periodId,
          date: before.date,
          entryType: "day",
          description: `Rücklastschrift${number ? ` Rechnung ${number}` : ""}: Zahlungseingang vom ${formatDate(payment.date)}`,
          paymentMethod: "Überweisung/Rechnung",
          vatBreakdown: negated(lines),
          note: "Aus Bankbuchung übernommen: Der zurückgegebene Zahlungseingang zählt nicht als Umsatz.",
        })
      : null;
  const after = correctionBooking(before, {
    returnsBookingId: payment.id,
    ...(invoiceId ? { linkedInvoiceId: invoiceId, incomeDocumentSource: "quorvel" } : {}),
    ...(number ? { linkedInvoiceNumber: number } : {}),
    reviewNote: `Rücklastschrift: Zahlungseingang vom ${formatDate(payment.date)} über ${formatEuro(
      payment.amount,
    )} zurückgegeben.${entry ? " Umsatz storniert." : ""}${number ? ` Rechnung ${number} ist wieder offen.` : ""}`,
  });
  const statusChange = number
    ? [{ field: "invoiceStatus", label: `Rechnung ${number}`, before: invoiceStatusLabel || "Bezahlt", after: "Offen" }]
    : [];
  const next = withCorrection(document, before, after, entry, context, "Rücklastschrift gebucht", statusChange);
  return { document: next, ...(invoiceId ? { reopenInvoiceId: invoiceId } : {}) };
}
