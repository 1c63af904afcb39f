// Incoming payments as revenue: ranking the business's invoices against a payment, linking an
// invoice, booking an uploaded external invoice, booking the payment directly, and releasing it.

import {
  amountFieldsProblem,
  amountInCents,
  formatDate,
  formatEuro,
  readAmountText,
  roundToCents,
  vatFromGross,
  vatLineFromGross,
  vatLinesFromGross,
} from "../../accounting/money";
import type { BankTransaction, CountryTaxProfile, ReceiptVatRate, SalesEntry, VatLine } from "../../accounting/records";
import { withBooking } from "../../accounting/record-index";
import { receiptFigureProblems } from "../../accounting/receipt-figures";
import { fuzzySearch, normalizeSearchText } from "../../accounting/search";
import { buildSalesEntry, mergeVatLinesByRate } from "../../accounting/vat-summary";
import type { ReceiptExtraction } from "../../extraction/receipt-text-parser";
import {
  creditNoteInvoice,
  invoiceAmountDue,
  invoicePaymentSaleId,
  isIssuedCreditNote,
} from "../../invoicing/open-amounts";
import type { CreditNote, Customer, Invoice, InvoiceItem } from "../../invoicing/records";
import { invoiceAmounts, invoiceTotals } from "../../invoicing/totals";
import type { WorkspaceData } from "../../store/types";
import { bankTransactionChanges } from "../shared/labels";
import { tokenShare, warningLabels } from "../shared/receipt-texts";
import {
  bankSaleOf,
  emptyGrossTexts,
  grossTextFields,
  grossTextRates,
  isBankSaleOf,
  rateListText,
  salesLinesFromGrossTexts,
  splitGrossTotal,
  type GrossTextsByRate,
} from "../shared/reconciliation";
import { bookingAudit, withAudit, type ChangeContext } from "../shared/record-changes";

export interface InvoiceMatchCandidate {
  invoice: Invoice;
  score: number;
  /** What the invoice still asks: its gross less its issued credit notes and other payments' sales. */
  amountDue: number;
  amountDelta: number;
  reasons: string[];
  searchScore?: number;
  matchedText?: string;
}

function digits(text: string): string {
  return text.replace(/\D/g, "");
}

/** The digits in this order, apart at most by a few marks or blanks, with no digit right before or after. */
function holdsDigits(text: string, sequence: string): boolean {
  const pattern = sequence.split("").join("[^\\p{L}0-9]{0,3}");
  return new RegExp(`(?<![0-9])${pattern}(?![0-9])`, "u").test(text);
}

/**
 * Whether a payment text names the invoice number: its normalised form as whole words, its
 * digits (at least 4) as one number, or each of its words as a word of the text. A number is
 * never found inside a longer one: RE-2026-1 is not named by RE-2026-12.
 */
export function invoiceNumberFound(invoiceNumber: string, paymentText: string): boolean {
  const number = normalizeSearchText(String(invoiceNumber ?? ""));
  const text = normalizeSearchText(String(paymentText ?? ""));
  if (!number || !text) return false;
  if (` ${text} `.includes(` ${number} `)) return true;
  const numberDigits = digits(String(invoiceNumber ?? ""));
  if (numberDigits.length >= 4 && holdsDigits(String(paymentText ?? ""), numberDigits)) return true;
  const words = number.split(" ");
  if (words.filter((word) => word.length >= 2).length < 2) return false;
  // Each word as often as the number has it.
  const textWords = text.split(" ");
  const count = (list: readonly string[], word: string) => list.filter((entry) => entry === word).length;
  return words.every((word) => count(textWords, word) >= count(words, word));
}

function localMidnight(date: string): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(date ?? ""));
  if (!match) return null;
  const time = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3])).getTime();
  return Number.isNaN(time) ? null : time;
}

export function paymentDatePoints(bookingDate: string, invoiceDate: string): number {
  const a = localMidnight(bookingDate);
  const b = localMidnight(invoiceDate);
  if (a === null || b === null) return 0;
  const days = Math.round((a - b) / 86_400_000);
  if (days < -2) return -8;
  if (days <= 7) return 8;
  if (days <= 45) return 12;
  if (days <= 120) return 8;
  if (days <= 365) return 3;
  return 0;
}

function paymentText(booking: BankTransaction): string {
  return [booking.bookingText, booking.partner, booking.reference]
    .filter((part) => part && String(part).trim())
    .join(" ");
}

function customerOf(invoice: Invoice, customers: readonly Customer[]): Customer | undefined {
  return customers.find((customer) => customer.id === invoice.customerId);
}

export function scoreInvoiceForPayment(
  booking: BankTransaction,
  invoice: Invoice,
  customer: Customer | undefined,
  creditNotes: readonly CreditNote[] = [],
  bookedByOthers = 0,
): InvoiceMatchCandidate {
  // Compared with what the invoice asks after its issued credit notes and other payments of it.
  const gross = Math.max(0, roundToCents(invoiceAmountDue(invoice, creditNotes) - bookedByOthers));
  const delta = roundToCents(Math.abs(booking.amount - gross));
  const text = paymentText(booking);
  const numberFound = invoiceNumberFound(invoice.invoiceNumber, text);
  const share = tokenShare([customer?.companyName, customer?.contactName].filter(Boolean).join(" "), text);
  const datePoints = paymentDatePoints(booking.date, invoice.invoiceDate);
  const statusPoints = invoice.status === "sent" ? 5 : invoice.status === "draft" ? 1 : -6;
  const amountPoints =
    delta <= 1 ? 42 : delta <= 5 ? 30 : delta <= 20 ? 16 : delta <= Math.max(30, 0.1 * gross) ? 8 : 0;
  const raw = amountPoints + (numberFound ? 40 : 0) + Math.round(28 * share) + datePoints + statusPoints;
  const reasons: string[] = [];
  if (numberFound) reasons.push("Rechnungsnummer erkannt");
  if (delta <= 1) reasons.push("Betrag passt");
  else if (delta <= 20) reasons.push(`Betrag nahe dran (${formatEuro(delta)} Diff.)`);
  if (share >= 0.5) reasons.push("Kunde passt");
  if (datePoints >= 8) reasons.push("Zahlung nach Rechnung");
  return { invoice, score: Math.min(100, Math.max(0, raw)), amountDue: gross, amountDelta: delta, reasons };
}

export function rankInvoicesForPayment(
  booking: BankTransaction,
  invoices: readonly Invoice[],
  customers: readonly Customer[],
  search: string,
  creditNotes: readonly CreditNote[] = [],
  /** The gross other payments linked to an invoice booked already. */
  bookedByOthers: (invoice: Invoice) => number = () => 0,
): InvoiceMatchCandidate[] {
  const scored = invoices.map((invoice) =>
    scoreInvoiceForPayment(booking, invoice, customerOf(invoice, customers), creditNotes, bookedByOthers(invoice)),
  );
  if (!search.trim()) {
    return scored.sort(
      (a, b) =>
        b.score - a.score ||
        a.amountDelta - b.amountDelta ||
        (a.invoice.invoiceDate < b.invoice.invoiceDate ? -1 : a.invoice.invoiceDate > b.invoice.invoiceDate ? 1 : 0),
    );
  }
  const byInvoice = new Map(scored.map((candidate) => [candidate.invoice, candidate]));
  const results = fuzzySearch([...invoices], search, (invoice) => {
    const customer = customerOf(invoice, customers);
    const gross = invoiceTotals(invoice.items).gross;
    return [
      invoice.invoiceNumber,
      invoice.invoiceDate,
      formatDate(invoice.invoiceDate),
      invoice.serviceDate,
      formatDate(invoice.serviceDate),
      invoice.status,
      customer?.companyName,
      customer?.contactName,
      customer?.email,
      gross,
      gross.toFixed(2),
      formatEuro(gross),
    ];
  });
  return results
    .map((result) => ({ ...byInvoice.get(result.item)!, searchScore: result.score, matchedText: result.matchedText }))
    .sort((a, b) => (b.searchScore ?? 0) - (a.searchScore ?? 0) || b.score - a.score || a.amountDelta - b.amountDelta);
}

const bookableRates = new Set([0, 7, 10, 13, 19, 20]);

/** Whether the invoice's items carry more than one distinct VAT rate. */
export function hasMixedRates(items: readonly InvoiceItem[]): boolean {
  return new Set(items.map((item) => item.vatRate)).size > 1;
}

/** The invoice's sales per rate, with the invoice's own basis and VAT per rate (a rate that cannot be booked counts as 19 %). */
export function salesLinesFromInvoiceItems(items: readonly InvoiceItem[]): VatLine[] {
  const bookable = (items ?? []).map((item) =>
    bookableRates.has(Number(item.vatRate)) ? item : { ...item, vatRate: 19 },
  );
  return invoiceAmounts(bookable)
    .groups.map((group) => ({
      vatRate: group.rate,
      net: group.basis,
      vat: group.vat,
      gross: roundToCents(group.basis + group.vat),
    }))
    .filter((line) => line.net !== 0 || line.vat !== 0 || line.gross !== 0)
    .sort((a, b) => b.vatRate - a.vatRate);
}

/** The booking without its link to an invoice or an income document. */
export function withoutIncomeLinks(booking: BankTransaction): BankTransaction {
  const {
    linkedInvoiceId: _id,
    linkedInvoiceNumber: _number,
    incomeDocumentSource: _source,
    incomeDocumentAttachmentId: _attachment,
    incomeDocumentFileName: _file,
    linkedSalesEntryId: _sale,
    linkedCreditNoteId: _creditNote,
    returnsBookingId: _returned,
    ...rest
  } = booking;
  return rest;
}

export function replaceSale(document: WorkspaceData, bookingId: string, entry: SalesEntry | null): SalesEntry[] {
  const sales = document.salesEntries ?? [];
  const others = sales.filter((sale) => !isBankSaleOf(bookingId, sale));
  if (!entry) return others;
  // The payment's decision that it is a sale of its own stays when it is booked again.
  const confirmed = [
    ...new Set([
      ...sales.filter((sale) => isBankSaleOf(bookingId, sale)).flatMap((sale) => sale.confirmedDistinctFrom ?? []),
      ...(entry.confirmedDistinctFrom ?? []),
    ]),
  ];
  return [confirmed.length > 0 ? { ...entry, confirmedDistinctFrom: confirmed } : entry, ...others];
}

export function replaceBooking(document: WorkspaceData, after: BankTransaction): BankTransaction[] {
  return withBooking(document.bankTransactions, after);
}

function incomingBooking(document: WorkspaceData, bookingId: string): BankTransaction | undefined {
  const booking = (document.bankTransactions ?? []).find((entry) => entry.id === bookingId);
  return booking && booking.amount > 0 ? booking : undefined;
}

export interface IncomeResult {
  document: WorkspaceData;
  /** The invoice to mark paid (a fitting link). */
  paidInvoiceId?: string;
  /** The invoice to set back from paid to sent. */
  reopenInvoiceId?: string;
}

export function grossOfLines(lines: readonly VatLine[]): number {
  return roundToCents(lines.reduce((sum, line) => sum + line.gross, 0));
}

/** Per rate the lines less the others; rates that come to nothing are left out. */
function linesLess(lines: readonly VatLine[], less: readonly VatLine[]): VatLine[] {
  const negated = less.map((line) => ({ vatRate: line.vatRate, net: -line.net, vat: -line.vat, gross: -line.gross }));
  return mergeVatLinesByRate([...lines, ...negated]).filter(
    (line) => line.net !== 0 || line.vat !== 0 || line.gross !== 0,
  );
}

/** The sales lines other payments linked to the invoice booked. */
export function otherPaymentsSalesLines(document: WorkspaceData, bookingId: string, invoice: Invoice): VatLine[] {
  const saleIds = new Set(
    (document.bankTransactions ?? [])
      .filter((entry) => entry.id !== bookingId && entry.linkedInvoiceId === invoice.id)
      .map((entry) => invoicePaymentSaleId(entry.id, invoice.id)),
  );
  return (document.salesEntries ?? [])
    .filter((entry) => saleIds.has(entry.id))
    .flatMap((entry) => entry.vatBreakdown ?? []);
}

/** The gross other payments linked to the invoice booked as sales. */
export function invoiceGrossBookedByOthers(document: WorkspaceData, bookingId: string, invoice: Invoice): number {
  return grossOfLines(otherPaymentsSalesLines(document, bookingId, invoice));
}

/**
 * What of an invoice is still to be booked as sales: its lines less those of its issued credit
 * notes and less the sales other payments linked to it booked already; nothing when that comes
 * to 0 or less (a credit note issued after the invoice was paid), so a payment never books
 * negative sales.
 */
function openInvoiceSalesLines(
  document: WorkspaceData,
  bookingId: string,
  invoice: Invoice,
  creditNotes: readonly CreditNote[] = [],
): { lines: VatLine[]; bookedGross: number } {
  const credited = creditNotes
    .filter((note) => note.invoiceId === invoice.id && isIssuedCreditNote(note))
    .flatMap((note) => salesLinesFromInvoiceItems(creditNoteInvoice(invoice, note.draft).items));
  const booked = otherPaymentsSalesLines(document, bookingId, invoice);
  const rest = linesLess(linesLess(salesLinesFromInvoiceItems(invoice.items), credited), booked);
  return {
    lines: grossOfLines(rest) > 0 ? rest : [],
    bookedGross: grossOfLines(booked),
  };
}

/**
 * The lines of a part payment: its gross shared over the rates as the lines' gross is, in whole
 * cents, the cents left over going to the largest remainders, so that the parts add up to the
 * payment and none turns against its rate's sign.
 */
export function partOfLines(lines: readonly VatLine[], gross: number): VatLine[] {
  const whole = amountInCents(grossOfLines(lines));
  const total = amountInCents(gross);
  const exact = lines.map((line) => (total * amountInCents(line.gross)) / whole);
  const parts = exact.map(Math.floor);
  let left = total - parts.reduce((sum, part) => sum + part, 0);
  const byRemainder = exact
    .map((value, index) => index)
    .sort((a, b) => exact[b] - parts[b] - (exact[a] - parts[a]) || a - b);
  for (const index of byRemainder) {
    if (left <= 0) break;
    parts[index] += 1;
    left -= 1;
  }
  return lines
    .map((line, index) => vatLineFromGross(parts[index] / 100, line.vatRate))
    .filter((line) => line.gross !== 0);
}

/**
 * Links an incoming payment to an invoice of the invoicing module and books what it pays as a
 * sale: the invoice less its issued credit notes and what other payments of it booked, or of a
 * part payment (more than 1 euro short of that) its share. Only a payment that settles the rest
 * marks the invoice paid.
 */
export function linkInvoiceToPayment(
  document: WorkspaceData,
  bookingId: string,
  invoice: Invoice,
  customer: Customer | undefined,
  context: ChangeContext,
  creditNotes: readonly CreditNote[] = [],
): IncomeResult | null {
  const before = incomingBooking(document, bookingId);
  if (!before) return null;
  const open = openInvoiceSalesLines(document, bookingId, invoice, creditNotes);
  const openGross = grossOfLines(open.lines);
  const partial = roundToCents(openGross - before.amount) > 1;
  const lines = partial ? partOfLines(open.lines, before.amount) : open.lines;
  const company = customer?.companyName?.trim();
  const entry = buildSalesEntry({
    id: invoicePaymentSaleId(before.id, invoice.id),
    periodId: before.periodId,
    date: before.date,
    entryType: "day",
    description: `Zahlungseingang Rechnung ${invoice.invoiceNumber}${company ? ` - ${company}` : ""}`,
    paymentMethod: "Überweisung/Rechnung",
    vatBreakdown: lines,
    note: `Aus Bankbuchung übernommen: Zahlungseingang mit Rechnung ${invoice.invoiceNumber} verknüpft.`,
  });
  const difference = roundToCents(Math.abs(before.amount - entry.totalGross));
  const fits = difference <= 1;
  const reviewNote = [
    `Rechnung ${invoice.invoiceNumber} zugeordnet.`,
    open.bookedGross !== 0 ? `Bereits mit anderen Zahlungseingängen gebucht: ${formatEuro(open.bookedGross)}.` : "",
    partial
      ? `Teilzahlung: ${formatEuro(roundToCents(openGross - before.amount))} der Rechnung bleiben offen.`
      : fits
        ? "Bankbetrag passt zur Rechnung."
        : `Differenz ${formatEuro(difference)} bitte prüfen.`,
    lines.length > 1 ? "Gemischte Umsatzsteuer aus Rechnungspositionen übernommen." : "",
  ]
    .filter(Boolean)
    .join(" ");
  const after: BankTransaction = {
    ...withoutIncomeLinks(before),
    status: fits ? "cleared" : "new",
    category: "Umsatz",
    linkedInvoiceId: invoice.id,
    linkedInvoiceNumber: invoice.invoiceNumber,
    incomeDocumentSource: "quorvel",
    reviewNote,
  };
  const changes = [
    ...bankTransactionChanges(before, after),
    ...(before.linkedInvoiceNumber !== invoice.invoiceNumber
      ? [
          {
            field: "linkedInvoiceNumber",
            label: "Rechnung",
            before: before.linkedInvoiceNumber || "-",
            after: invoice.invoiceNumber || "-",
          },
        ]
      : []),
  ];
  const next = withAudit(
    {
      ...document,
      bankTransactions: replaceBooking(document, after),
      // Nothing of the invoice left to book: the payment writes no sales line of 0 euros.
      salesEntries: replaceSale(document, before.id, lines.length > 0 ? entry : null),
    },
    context,
    [bookingAudit(before, { action: "assigned", reason: `Rechnung ${invoice.invoiceNumber} zugeordnet`, changes })],
  );
  const settled = fits && !partial;
  // The invoice the payment was linked to before is no longer paid by it.
  const previous = before.linkedInvoiceId && before.linkedInvoiceId !== invoice.id ? before.linkedInvoiceId : undefined;
  return {
    document: next,
    paidInvoiceId: settled && invoice.status !== "paid" ? invoice.id : undefined,
    reopenInvoiceId: previous,
  };
}

export const unsafeMixedInvoiceMessage =
  "Gemischte Rechnung erkannt, aber ohne sichere 7-/19-%-Aufteilung. Bitte Rechnung manuell prüfen.";
export const unbookableInvoiceMessage =
  "Rechnung konnte nicht sicher als Umsatz gebucht werden. Betrag oder Umsatzsteuer fehlt.";

function splitLines(split: {
  gross0?: number;
  net0?: number;
  net7?: number;
  vat7?: number;
  gross7?: number;
  net19?: number;
  vat19?: number;
  gross19?: number;
}): VatLine[] {
  const n = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
  const lines: VatLine[] = [
    { vatRate: 0, net: n(split.net0) || n(split.gross0), vat: 0, gross: n(split.gross0) || n(split.net0) },
    { vatRate: 19, net: n(split.net19), vat: n(split.vat19), gross: n(split.gross19) },
    { vatRate: 7, net: n(split.net7), vat: n(split.vat7), gross: n(split.gross7) },
  ];
  return lines.filter((line) => line.net > 0 || line.vat > 0 || line.gross > 0);
}

/**
 * The revenue lines of an uploaded external invoice at the business's sales rates; throws the
 * German reason when it cannot be booked safely. A read rate the business does not have is not
 * taken; the rate is then found from the VAT.
 */
export function externalInvoiceSale(x: ReceiptExtraction, salesRates: readonly number[] = [19, 7, 0]): VatLine[] {
  if (x.vatRate === "mixed") {
    const split = x.vatSplit;
    const sum = split ? splitGrossTotal(split) : 0;
    // The read split knows 0, 7 and 19 % only.
    if (!split || !(sum > 0) || !salesRates.includes(7) || !salesRates.includes(19))
      throw new Error(unsafeMixedInvoiceMessage);
    // Each rate's part must add up and carry its rate's VAT, as a receipt's split must.
    const lines = splitLines(split);
    const whole = (field: "net" | "vat" | "gross") =>
      roundToCents(lines.reduce((total, line) => total + line[field], 0));
    const figures = { grossAmount: whole("gross"), netAmount: whole("net"), vatAmount: whole("vat") };
    if (receiptFigureProblems({ ...figures, vatRate: "mixed", vatSplit: split }, salesRates).length > 0)
      throw new Error(unsafeMixedInvoiceMessage);
    return lines;
  }
  const gross =
    typeof x.grossAmount === "number"
      ? x.grossAmount
      : typeof x.netAmount === "number" && typeof x.vatAmount === "number"
        ? roundToCents(x.netAmount + x.vatAmount)
        : undefined;
  let rate: number | undefined =
    typeof x.vatRate === "number" && salesRates.includes(x.vatRate) ? x.vatRate : undefined;
  if (rate === undefined && gross !== undefined && typeof x.vatAmount === "number") {
    let best: { rate: number; distance: number } | undefined;
    for (const candidate of salesRates) {
      const distance = Math.abs(vatFromGross(gross, candidate) - x.vatAmount);
      if (!best || distance < best.distance) best = { rate: candidate, distance };
    }
    if (best && best.distance <= Math.max(0.05, 0.01 * Math.abs(gross)) + 1e-9) rate = best.rate;
  }
  if (gross === undefined || !(gross > 0) || rate === undefined) throw new Error(unbookableInvoiceMessage);
  // The VAT the invoice states, with its net (else the gross less it), when they add up to its
  // gross and fit the rate: that VAT is owed, also where it was rounded line by line. Otherwise
  // both are worked out from the gross.
  if (typeof x.vatAmount === "number") {
    const net = typeof x.netAmount === "number" ? x.netAmount : roundToCents(gross - x.vatAmount);
    const stated = { grossAmount: gross, netAmount: net, vatAmount: x.vatAmount, vatRate: rate };
    if (receiptFigureProblems(stated, salesRates).length === 0)
      return [{ vatRate: rate, net: roundToCents(net), vat: roundToCents(x.vatAmount), gross: roundToCents(gross) }];
  }
  return vatLinesFromGross(gross, rate);
}

export function bookExternalInvoice(
  document: WorkspaceData,
  bookingId: string,
  file: { name: string },
  attachmentId: string,
  read: { extracted: ReceiptExtraction; warnings: string[]; provider: string },
  salesRates?: readonly number[],
): IncomeResult | null {
  const before = incomingBooking(document, bookingId);
  if (!before) return null;
  const lines = externalInvoiceSale(read.extracted, salesRates);
  const number = read.extracted.invoiceNumber?.trim() ?? "";
  const entry = buildSalesEntry({
    id: `sale-bank-${before.id}-document`,
    periodId: before.periodId,
    date: before.date,
    entryType: "day",
    description: `Zahlungseingang externe Rechnung ${number || file.name}`,
    paymentMethod: "Überweisung/Rechnung",
    vatBreakdown: lines,
    note: `Aus Bankbuchung übernommen: externe Rechnung ${file.name} zugeordnet.`,
  });
  const difference = roundToCents(Math.abs(before.amount - entry.totalGross));
  const fits = difference <= 1;
  const labels = warningLabels(read.warnings);
  const reviewNote = [
    `Externe Rechnung ${file.name} zugeordnet.`,
    number ? `Rechnungsnummer ${number}.` : "",
    `${read.provider}.`,
    fits ? "Bankbetrag passt zur Rechnung." : `Differenz ${formatEuro(difference)} bitte prüfen.`,
    lines.length > 1 ? "Gemischte Umsatzsteuer aus Auslesung übernommen." : "",
    labels.length > 0 ? `Hinweis: ${labels.join(", ")}` : "",
  ]
    .filter(Boolean)
    .join(" ");
  const after: BankTransaction = {
    ...withoutIncomeLinks(before),
    status: fits ? "cleared" : "new",
    category: "Umsatz",
    incomeDocumentSource: "upload",
    incomeDocumentFileName: file.name,
    reviewNote,
  };
  if (number) after.linkedInvoiceNumber = number;
  if (attachmentId) after.incomeDocumentAttachmentId = attachmentId;
  return {
    document: {
      ...document,
      bankTransactions: replaceBooking(document, after),
      salesEntries: replaceSale(document, before.id, entry),
    },
  };
}

export interface PaymentBookingChoice {
  vatRate: string;
  /** The gross of a mix, one text for every rate of the business. */
  gross: GrossTextsByRate;
}

/** The choice a booking starts with: the business's standard rate, an empty mix of its rates. */
export function initialPaymentChoice(
  profile: Pick<CountryTaxProfile, "standardRate" | "salesVatRates">,
): PaymentBookingChoice {
  return { vatRate: String(profile.standardRate), gross: emptyGrossTexts(profile.salesVatRates) };
}

export function mixSummary(choice: PaymentBookingChoice, paymentAmount: number): { sum: number; difference: number } {
  const sum = roundToCents(salesLinesFromGrossTexts(choice.gross).reduce((total, line) => total + line.gross, 0));
  return { sum, difference: roundToCents(Math.abs(paymentAmount - sum)) };
}

export type DirectBookingResult = IncomeResult | { error: string };

export function bookPaymentDirectly(
  document: WorkspaceData,
  bookingId: string,
  choice: PaymentBookingChoice,
  context: ChangeContext,
  /** Recorded sales of the same amount the user confirmed are other sales. */
  confirmedDistinctFrom: readonly string[] = [],
): DirectBookingResult | null {
  const before = incomingBooking(document, bookingId);
  if (!before) return null;
  const mixed = choice.vatRate === "mixed";
  const rates = grossTextRates(choice.gross);
  let lines: VatLine[];
  const rate: ReceiptVatRate = mixed ? "mixed" : Number(choice.vatRate) || 0;
  if (mixed) {
    const unreadable = amountFieldsProblem(grossTextFields(choice.gross));
    if (unreadable) return { error: unreadable };
    const { sum, difference } = mixSummary(choice, before.amount);
    if (!(sum > 0))
      return { error: `Bitte bei Mix mindestens einen Bruttoanteil für ${rateListText(rates)} eintragen.` };
    if (difference > 1)
      return {
        error: `Die Mix-Aufteilung passt nicht zum Bankeingang. Differenz ${formatEuro(difference)} bitte korrigieren.`,
      };
    lines = salesLinesFromGrossTexts(choice.gross);
  } else {
    lines = vatLinesFromGross(before.amount, rate);
  }
  const entry = buildSalesEntry({
    id: `sale-bank-${before.id}-${mixed ? "mixed" : rate}`,
    periodId: before.periodId,
    date: before.date,
    entryType: "day",
    description: `Umsatz aus Bankeingang: ${before.bookingText}`,
    paymentMethod: "Sonstiges",
    vatBreakdown: lines,
    ...(confirmedDistinctFrom.length > 0 ? { confirmedDistinctFrom: [...confirmedDistinctFrom] } : {}),
    note: mixed
      ? `Manuell aus Bankeingang übernommen. Gemischte Umsatzsteuer: ${rates
          .map((r) => `${r} % ${formatEuro(roundToCents(readAmountText(choice.gross[String(r)]) ?? 0))}`)
          .join(", ")}. Bitte prüfen, damit Monatsumsatz nicht doppelt erfasst wird.`
      : `Manuell aus Bankeingang mit ${rate} % übernommen. Bitte prüfen, damit Monatsumsatz nicht doppelt erfasst wird.`,
  });
  const after: BankTransaction = {
    ...withoutIncomeLinks(before),
    status: "cleared",
    category: "Umsatz",
    reviewNote: mixed
      ? "Manuell als Umsatz mit gemischter Umsatzsteuer übernommen."
      : `Manuell als Umsatz mit ${rate} % übernommen.`,
  };
  const next = withAudit(
    {
      ...document,
      bankTransactions: replaceBooking(document, after),
      salesEntries: replaceSale(document, before.id, entry),
    },
    context,
    [
      bookingAudit(before, {
        action: "booked",
        reason: mixed ? "Zahlungseingang mit gemischter Umsatzsteuer gebucht" : `Zahlungseingang mit ${rate} % gebucht`,
        changes: bankTransactionChanges(before, after),
      }),
    ],
  );
  return { document: next, reopenInvoiceId: before.linkedInvoiceId };
}

/**
 * Links an incoming payment to a sale already recorded for it: the payment is settled and
 * books no sale of its own (a sale it had booked is removed).
 */
export function linkPaymentToSale(
  document: WorkspaceData,
  bookingId: string,
  saleId: string,
  context: ChangeContext,
): IncomeResult | null {
  const before = incomingBooking(document, bookingId);
  const sale = (document.salesEntries ?? []).find((entry) => entry.id === saleId && !isBankSaleOf(bookingId, entry));
  if (!before || !sale) return null;
  const label = sale.description?.trim() || formatEuro(sale.totalGross);
  const after: BankTransaction = {
    ...withoutIncomeLinks(before),
    status: "cleared",
    category: "Umsatz",
    linkedSalesEntryId: sale.id,
    reviewNote: `Mit erfasstem Umsatz „${label}“ verknüpft. Kein zweiter Umsatz gebucht.`,
  };
  const next = withAudit(
    {
      ...document,
      bankTransactions: replaceBooking(document, after),
      salesEntries: replaceSale(document, before.id, null),
    },
    context,
    [
      bookingAudit(before, {
        action: "assigned",
        reason: "Zahlungseingang mit erfasstem Umsatz verknüpft",
        changes: bankTransactionChanges(before, after),
      }),
    ],
  );
  return { document: next, reopenInvoiceId: before.linkedInvoiceId };
}

/** Records that the sale booked from a payment and the given recorded sales are different sales. */
export function confirmDistinctSales(
  document: WorkspaceData,
  bookingId: string,
  saleIds: readonly string[],
  context: ChangeContext,
): WorkspaceData | null {
  const before = incomingBooking(document, bookingId);
  const own = bankSaleOf(bookingId, document.salesEntries ?? []);
  if (!before || !own || saleIds.length === 0) return null;
  const confirmed = [...new Set([...(own.confirmedDistinctFrom ?? []), ...saleIds])];
  const salesEntries = (document.salesEntries ?? []).map((entry) =>
    entry.id === own.id ? { ...entry, confirmedDistinctFrom: confirmed } : entry,
  );
  return withAudit({ ...document, salesEntries }, context, [
    bookingAudit(before, { action: "booked", reason: "Zahlungseingang als eigener Umsatz bestätigt", changes: [] }),
  ]);
}

export function parseMixAmount(text: string): number {
  return roundToCents(readAmountText(text) ?? 0);
}

export function releaseIncomeLink(
  document: WorkspaceData,
  bookingId: string,
  context: ChangeContext,
): WorkspaceData | null {
  const before = (document.bankTransactions ?? []).find((entry) => entry.id === bookingId);
  if (!before) return null;
  const after: BankTransaction = {
    ...withoutIncomeLinks(before),
    status: before.amount > 0 ? "new" : before.status,
    reviewNote: "Rechnungszuordnung wurde gelöst. Eingang bitte erneut prüfen.",
  };
  const changes = [
    ...bankTransactionChanges(before, after),
    ...(before.linkedInvoiceNumber
      ? [{ field: "linkedInvoiceNumber", label: "Rechnung", before: before.linkedInvoiceNumber, after: "-" }]
      : []),
  ];
  return withAudit(
    {
      ...document,
      bankTransactions: replaceBooking(document, after),
      salesEntries: replaceSale(document, before.id, null),
    },
    context,
    [bookingAudit(before, { action: "unassigned", reason: "Rechnungszuordnung gelöst", changes })],
  );
}
