import type { AuditChange } from "../accounting/records";
import { appendInvoiceAuditEntry, invoiceAuditEntry } from "./audit-history";
import { creditNoteSeries, creditNoteSuffix, numberingFloor } from "./numbering";
import type {
  CreditNote,
  Customer,
  Invoice,
  InvoiceNumbering,
  InvoiceStatus,
  InvoicingData,
  OfficeDocument,
  Quote,
} from "./records";
import { creditNoteStatus, invoiceStatusLabel, isDraftCreditNote, isIssuedInvoice } from "./statuses";
import { isIsoCalendarDate } from "./document-dates";
import { localIsoDateOfTimestamp, todayIsoDate } from "./today";

// Pure operations on the invoicing store. A refused operation returns its input itself, so
// callers detect the refusal with `===` and show their own sentence.

function nowTimestamp(): string {
  return new Date().toISOString();
}

function upsertById<T extends { id: string }>(list: readonly T[], record: T): T[] {
  const index = list.findIndex((entry) => entry.id === record.id);
  if (index < 0) return [record, ...list];
  const next = list.slice();
  next[index] = record;
  return next;
}

function without<T extends object, K extends keyof T>(record: T, key: K): T {
  const copy = { ...record };
  delete copy[key];
  return copy;
}

function padNumber(value: number): string {
  return String(value).padStart(3, "0");
}

function trailingDigits(text: string): string {
  return /(\d+)$/.exec(text)?.[1] ?? "";
}

// Customers, quotes, documents

export function upsertCustomer(data: InvoicingData, customer: Customer): InvoicingData {
  return { ...data, customers: upsertById(data.customers, customer) };
}

/** Invoices and quotes that name the customer keep its id. */
export function deleteCustomer(data: InvoicingData, customerId: string): InvoicingData {
  if (!data.customers.some((customer) => customer.id === customerId)) return data;
  return { ...data, customers: data.customers.filter((customer) => customer.id !== customerId) };
}

export function upsertQuote(data: InvoicingData, quote: Quote): InvoicingData {
  return { ...data, quotes: upsertById(data.quotes, quote) };
}

/** Removes the quote; an invoice made from it stays and loses its link. */
export function deleteQuote(data: InvoicingData, quoteId: string): InvoicingData {
  const quote = data.quotes.find((entry) => entry.id === quoteId);
  if (!quote) return data;
  let invoices = data.invoices;
  if (quote.convertedInvoiceId) {
    const convertedId = quote.convertedInvoiceId;
    invoices = data.invoices.map((invoice) =>
      (invoice.id === convertedId || invoice.sourceQuoteId === quoteId) && "sourceQuoteId" in invoice
        ? without(invoice, "sourceQuoteId")
        : invoice,
    );
  }
  return { ...data, quotes: data.quotes.filter((entry) => entry.id !== quoteId), invoices };
}

export function updateOfficeDocument(data: InvoicingData, document: OfficeDocument): InvoicingData {
  if (!data.documents.some((entry) => entry.id === document.id)) return data;
  return { ...data, documents: upsertById(data.documents, document) };
}

// Invoices

/**
 * Stores a new or changed draft. An issued invoice is never replaced. Storing a finalised
 * copy of a draft records the finalisation.
 */
export function upsertInvoice(data: InvoicingData, invoice: Invoice): InvoicingData {
  const stored = data.invoices.find((entry) => entry.id === invoice.id);
  if (stored && stored.status !== "draft") return data;
  const next: InvoicingData = { ...data, invoices: upsertById(data.invoices, invoice) };
  if (!stored || invoice.status !== "finalized") return next;
  const changes: AuditChange[] = [
    {
      field: "status",
      label: "Status",
      before: invoiceStatusLabel(stored.status),
      after: invoiceStatusLabel(invoice.status),
    },
    { field: "invoiceNumber", label: "Rechnungsnummer", before: stored.invoiceNumber, after: invoice.invoiceNumber },
  ];
  const timestamp = invoice.finalizedAt || nowTimestamp();
  return appendInvoiceAuditEntry(
    next,
    invoiceAuditEntry(invoice, "finalized", timestamp, changes, "Erste endgültige Ausgabe"),
  );
}

/**
 * Why an invoice cannot be deleted, as one German sentence, or null when it can. Only drafts
 * are deletable, and never while an issued credit note refers to them.
 */
export function invoiceDeletionRefusal(data: InvoicingData, invoiceId: string): string | null {
  const invoice = data.invoices.find((entry) => entry.id === invoiceId);
  if (!invoice) return "Rechnung wurde nicht gefunden.";
  const number = invoice.invoiceNumber || invoice.id;
  if (invoice.status !== "draft") {
    return `Rechnung ${number} ist nach der endgültigen Ausgabe gesperrt und kann nicht gelöscht werden.`;
  }
  const issued = data.creditNotes.find((note) => note.invoiceId === invoiceId && !isDraftCreditNote(note));
  if (issued) {
    return `Rechnung ${number} kann nicht gelöscht werden, weil die E-Gutschrift ${issued.creditNoteNumber || issued.id} bereits ausgestellt ist.`;
  }
  return null;
}

/**
 * Removes a draft invoice with its draft credit notes and frees its quote. Refused for a
 * missing or issued invoice and while an issued credit note refers to it.
 */
export function deleteInvoice(data: InvoicingData, invoiceId: string): InvoicingData {
  if (invoiceDeletionRefusal(data, invoiceId) !== null) return data;
  const invoice = data.invoices.find((entry) => entry.id === invoiceId) as Invoice;
  const quotes = invoice.sourceQuoteId
    ? data.quotes.map((quote) =>
        (quote.id === invoice.sourceQuoteId || quote.convertedInvoiceId === invoiceId) && "convertedInvoiceId" in quote
          ? without(quote, "convertedInvoiceId")
          : quote,
      )
    : data.quotes;
  return {
    ...data,
    invoices: data.invoices.filter((entry) => entry.id !== invoiceId),
    creditNotes: data.creditNotes.filter((note) => note.invoiceId !== invoiceId),
    quotes,
  };
}

const allowedSteps: ReadonlyArray<readonly [InvoiceStatus, InvoiceStatus]> = [
  ["draft", "finalized"],
  ["finalized", "sent"],
  ["sent", "paid"],
];

/** One step of the invoice machine (to "finalized", "sent" or "paid"), recorded in the log. */
export function setInvoiceStatus(
  data: InvoicingData,
  invoiceId: string,
  status: InvoiceStatus,
  timestamp: string = nowTimestamp(),
): InvoicingData {
  const index = data.invoices.findIndex((entry) => entry.id === invoiceId);
  if (index < 0) return data;
  const invoice = data.invoices[index];
  if (!allowedSteps.some(([from, to]) => invoice.status === from && status === to)) return data;
  const changed: Invoice = { ...invoice, status };
  const invoices = data.invoices.slice();
  invoices[index] = changed;
  const changes: AuditChange[] = [
    { field: "status", label: "Status", before: invoiceStatusLabel(invoice.status), after: invoiceStatusLabel(status) },
  ];
  return appendInvoiceAuditEntry(
    { ...data, invoices },
    invoiceAuditEntry(changed, status as "finalized" | "sent" | "paid", timestamp, changes),
  );
}

function yearOf(date: string | undefined): number {
  const year = Number(String(date ?? "").slice(0, 4));
  return Number.isInteger(year) && year > 0 ? year : 0;
}

/**
 * The next final number "RE-<year>-<NNN>" of a year over all issued invoices of the store and the
 * highest number it keeps for the year.
 */
export function nextFinalInvoiceNumber(
  year: number,
  invoices: readonly Invoice[],
  numbering?: InvoiceNumbering,
): string {
  const prefix = `RE-${year}-`;
  let greatest = numberingFloor(numbering, prefix);
  for (const invoice of invoices) {
    if (invoice.status === "draft" || typeof invoice.invoiceNumber !== "string") continue;
    if (!invoice.invoiceNumber.startsWith(prefix)) continue;
    const digits = /^\d+/.exec(invoice.invoiceNumber.slice(prefix.length))?.[0];
    if (!digits) continue;
    const value = Number.parseInt(digits, 10);
    if (value > greatest) greatest = value;
  }
  return `${prefix}${padNumber(greatest + 1)}`;
}

/**
 * The finalised copy of a draft: final number from the invoice date's year, the draft
 * number kept. Any other invoice is returned unchanged.
 */
export function finalizeInvoice(
  invoice: Invoice,
  invoices: readonly Invoice[],
  timestamp: string = nowTimestamp(),
  numbering?: InvoiceNumbering,
): Invoice {
  if (invoice.status !== "draft") return invoice;
  const year = yearOf(invoice.invoiceDate) || yearOf(localIsoDateOfTimestamp(timestamp)) || new Date().getFullYear();
  return {
    ...invoice,
    draftNumber: invoice.draftNumber || invoice.invoiceNumber,
    invoiceNumber: nextFinalInvoiceNumber(year, invoices, numbering),
    status: "finalized",
    finalizedAt: timestamp,
  };
}

/** "RE-2026-004" gives "ST-2026-004"; any other number gets "ST-" in front. */
export function cancellationNumberFor(invoiceNumber: string): string {
  const trimmed = String(invoiceNumber ?? "").trim();
  return /^re-/i.test(trimmed) ? `ST-${trimmed.slice(3)}` : `ST-${trimmed}`;
}

/** Cancels an issued invoice; its number and content stay as they were. */
export function cancelInvoice(
  data: InvoicingData,
  invoiceId: string,
  date: string,
  reason: string,
  timestamp: string = nowTimestamp(),
): InvoicingData {
  const index = data.invoices.findIndex((entry) => entry.id === invoiceId);
  if (index < 0) return data;
  const invoice = data.invoices[index];
  const trimmedReason = typeof reason === "string" ? reason.trim() : "";
  if (!isIssuedInvoice(invoice) || !isIsoCalendarDate(date) || !trimmedReason) return data;
  // A cancellation cannot precede the invoice it cancels.
  if (isIsoCalendarDate(invoice.invoiceDate) && date < invoice.invoiceDate) return data;
  const cancellationNumber = cancellationNumberFor(invoice.invoiceNumber);
  const cancelled: Invoice = {
    ...invoice,
    status: "cancelled",
    cancellationNumber,
    cancellationDate: date,
    cancellationReason: trimmedReason,
    cancelledAt: timestamp,
  };
  const invoices = data.invoices.slice();
  invoices[index] = cancelled;
  const changes: AuditChange[] = [
    { field: "status", label: "Status", before: invoiceStatusLabel(invoice.status), after: "Storniert" },
    { field: "cancellationNumber", label: "Stornonummer", before: "-", after: cancellationNumber },
  ];
  return appendInvoiceAuditEntry(
    { ...data, invoices },
    invoiceAuditEntry(cancelled, "cancelled", timestamp, changes, trimmedReason),
  );
}

// Credit notes

export function finalizeCreditNote(creditNote: CreditNote, timestamp: string = nowTimestamp()): CreditNote {
  if (creditNoteStatus(creditNote) !== "draft") return creditNote;
  return { ...creditNote, status: "finalized", finalizedAt: timestamp, sent: false };
}

/** Marks a credit note sent; a draft may become sent directly. */
export function markCreditNoteSent(creditNote: CreditNote, timestamp: string = nowTimestamp()): CreditNote {
  const status = creditNoteStatus(creditNote);
  if (status === "cancelled" || status === "sent") return creditNote;
  return { ...creditNote, status: "sent", sent: true, finalizedAt: creditNote.finalizedAt || timestamp };
}

export function cancelCreditNote(
  creditNote: CreditNote,
  date: string,
  reason: string,
  timestamp: string = nowTimestamp(),
): CreditNote {
  const status = creditNoteStatus(creditNote);
  const trimmedReason = typeof reason === "string" ? reason.trim() : "";
  if ((status !== "finalized" && status !== "sent") || !isIsoCalendarDate(date) || !trimmedReason) {
    return creditNote;
  }
  if (isIsoCalendarDate(creditNote.issueDate) && date < creditNote.issueDate) return creditNote;
  return {
    ...creditNote,
    status: "cancelled",
    cancellationNumber: `ST-${creditNote.creditNoteNumber}`,
    cancellationDate: date,
    cancellationReason: trimmedReason,
    cancelledAt: timestamp,
  };
}

/**
 * "GS-" and the invoice's number; further notes of the invoice get "-2", "-3", ... after the
 * highest suffix in use, so a number deleted with a draft note is never issued again to a
 * note that is not that one. A note already numbered for this invoice keeps its number.
 */
export function creditNoteNumberFor(
  invoice: Pick<Invoice, "id" | "invoiceNumber">,
  creditNotes: readonly CreditNote[],
  ownId?: string,
  numbering?: InvoiceNumbering,
): string {
  const base = creditNoteSeries(invoice);
  const own = ownId ? creditNotes.find((note) => note.id === ownId) : undefined;
  if (own && own.invoiceId === invoice.id && creditNoteSuffix(own.creditNoteNumber, base) >= 0)
    return own.creditNoteNumber;
  let highest = numberingFloor(numbering, base);
  for (const note of creditNotes) {
    if (note.id === ownId) continue;
    const suffix = creditNoteSuffix(note.creditNoteNumber, base);
    if (suffix > highest) highest = suffix;
  }
  const next = highest + 1;
  return next > 1 ? `${base}-${next}` : base;
}

// Quotes into invoices

export class QuoteNotFoundError extends Error {
  constructor() {
    super("Angebot nicht gefunden.");
    this.name = "QuoteNotFoundError";
  }
}

/**
 * A draft invoice made from a quote, put first and linked to the quote; converting a quote
 * again returns the invoice made the first time with the data unchanged.
 */
export function convertQuoteToInvoice(
  data: InvoicingData,
  quoteId: string,
  date: string = todayIsoDate(),
): { data: InvoicingData; invoice: Invoice } {
  const quote = data.quotes.find((entry) => entry.id === quoteId);
  if (!quote) throw new QuoteNotFoundError();
  const existing = data.invoices.find((invoice) => invoice.sourceQuoteId === quote.id);
  if (existing) return { data, invoice: existing };
  const digits = trailingDigits(String(quote.quoteNumber ?? ""));
  const sequence = digits ? Number.parseInt(digits, 10) : 1;
  const customer = data.customers.find((entry) => entry.id === quote.customerId);
  const invoice: Invoice = {
    id: `qv-inv-from-${quote.id}`,
    customerId: quote.customerId,
    invoiceNumber: `ENT-${date.slice(0, 4)}-${padNumber(sequence)}`,
    invoiceDate: date,
    serviceDate: date,
    paymentTermsDays: customer && Number.isFinite(customer.paymentTermsDays) ? customer.paymentTermsDays : 14,
    status: "draft",
    note: "",
    sourceQuoteId: quote.id,
    items: (quote.items ?? []).map((item) => ({ ...item, id: `from-${item.id}` })),
  };
  return {
    data: {
      ...data,
      invoices: [invoice, ...data.invoices],
      quotes: data.quotes.map((entry) =>
        entry.id === quote.id ? { ...entry, convertedInvoiceId: invoice.id } : entry,
      ),
    },
    invoice,
  };
}
