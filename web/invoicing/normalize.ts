import { isValidInvoiceAuditEntry, withBaselineAuditEntries } from "./audit-history";
import { cancellationNumberFor } from "./operations";
import type { CreditNote, Customer, Invoice, InvoiceItem, InvoicingData, OfficeDocument, Quote } from "./records";

// Normalisation of a stored invoicing store, applied on every read and before every write.
// Records are copied and only the fields named here change; unknown fields stay.

export class InvoicingDataFormatError extends Error {
  constructor() {
    super("Die gespeicherten Rechnungsdaten haben kein lesbares Format.");
    this.name = "InvoicingDataFormatError";
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The records of a stored list; entries that are not objects carry no data and are left out. */
function recordsOf<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value.filter(isRecord) as T[]) : [];
}

/** A document's item lines: only records, none when the stored value is no list. */
function itemsOf(value: unknown): InvoiceItem[] {
  return recordsOf<InvoiceItem>(value);
}

/** Whether a stored document's `items` holds anything its item lines leave out. */
function itemsLeftOut(document: unknown): boolean {
  if (!isRecord(document) || document.items === undefined || document.items === null) return false;
  return !Array.isArray(document.items) || document.items.some((item) => !isRecord(item));
}

function draftNumberFor(invoice: Invoice, currentYear: number): string {
  const stored = typeof invoice.invoiceNumber === "string" ? invoice.invoiceNumber : "";
  if (stored.startsWith("ENT-")) return stored;
  const year = Number(String(invoice.invoiceDate ?? "").slice(0, 4));
  const numberYear = Number.isInteger(year) && year > 0 ? year : currentYear;
  let digits = /(\d+)$/.exec(stored)?.[1] ?? "";
  if (!digits)
    digits = String(invoice.id ?? "")
      .replace(/\D/g, "")
      .slice(-6);
  if (!digits) digits = "1";
  return `ENT-${numberYear}-${digits.padStart(3, "0")}`;
}

function normalizeInvoice(stored: Invoice, currentYear: number): Invoice {
  const status = (stored.status as string) === "overdue" ? "sent" : stored.status;
  const invoice: Invoice = { ...stored, status, items: itemsOf(stored.items) };
  if (status === "draft") {
    const number = draftNumberFor(invoice, currentYear);
    invoice.invoiceNumber = number;
    invoice.draftNumber = number;
  } else if (status === "cancelled") {
    invoice.cancellationNumber = cancellationNumberFor(String(invoice.invoiceNumber ?? ""));
  }
  return invoice;
}

function normalizeCreditNote(stored: CreditNote, invoices: readonly Invoice[]): CreditNote {
  const note: CreditNote = { ...stored };
  if (!note.issueDate) {
    const invoiceDate = invoices.find((invoice) => invoice.id === note.invoiceId)?.invoiceDate;
    if (invoiceDate) note.issueDate = invoiceDate;
    else delete note.issueDate;
  }
  if (!note.status) {
    note.status = note.cancelledAt
      ? "cancelled"
      : note.sent === true
        ? "sent"
        : note.finalizedAt
          ? "finalized"
          : "draft";
  }
  if (note.status === "sent") note.sent = true;
  return note;
}

const legacyQuoteNumber = /^ANG-(\d{4}-\d+)$/;
const demoQuoteIds = new Set(["qv-quote-001", "qv-quote-002"]);

function normalizeQuotes(value: unknown): Quote[] {
  return recordsOf<Quote>(value)
    .filter((quote) => !demoQuoteIds.has(quote.id))
    .map((quote) => {
      const match = typeof quote.quoteNumber === "string" ? legacyQuoteNumber.exec(quote.quoteNumber) : null;
      const items = itemsOf(quote.items);
      return { ...quote, items, ...(match ? { quoteNumber: match[1] } : {}) };
    });
}

const storedLists = ["customers", "invoices", "quotes", "documents", "creditNotes", "auditLog"] as const;

/**
 * The lists of a stored store that normalisation does not carry over whole: present but no list,
 * or holding entries that are no records, or documents whose item lines are no list of records,
 * or audit entries it drops (null entries carry nothing).
 */
export function listsLeftOut(value: unknown): string[] {
  if (!isRecord(value)) return [];
  return storedLists.filter((name) => {
    const list = value[name];
    if (list === undefined || list === null) return false;
    if (!Array.isArray(list)) return true;
    if (name === "invoices" || name === "quotes")
      return list.some((entry) => entry !== null && (!isRecord(entry) || itemsLeftOut(entry)));
    if (name !== "auditLog") return list.some((entry) => entry !== null && !isRecord(entry));
    // The audit log keeps only whole entries, and none without an invoice list.
    const kept = Array.isArray(value.invoices) ? isValidInvoiceAuditEntry : () => false;
    return list.some((entry) => entry !== null && !kept(entry));
  });
}

/**
 * The store in its current form: exactly the six lists in their order. Throws
 * `InvoicingDataFormatError` for a value that is no store object at all.
 */
export function normalizeInvoicingData(value: unknown, now: Date = new Date()): InvoicingData {
  if (!isRecord(value)) throw new InvoicingDataFormatError();
  const currentYear = now.getFullYear();
  const hasInvoices = Array.isArray(value.invoices);
  const invoices = recordsOf<Invoice>(value.invoices).map((invoice) => normalizeInvoice(invoice, currentYear));
  const creditNotes = recordsOf<CreditNote>(value.creditNotes).map((note) => normalizeCreditNote(note, invoices));
  const auditLog = hasInvoices ? withBaselineAuditEntries(value.auditLog, invoices, creditNotes) : [];
  return {
    customers: recordsOf<Customer>(value.customers),
    invoices,
    quotes: normalizeQuotes(value.quotes),
    documents: recordsOf<OfficeDocument>(value.documents),
    creditNotes,
    auditLog,
  };
}
