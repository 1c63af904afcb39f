import { fieldsFit, hasTextId, readFields, type FieldKind, type FieldTable } from "../base/record-fields";
import { isValidInvoiceAuditEntry, withBaselineAuditEntries } from "./audit-history";
import { cancellationNumberFor } from "./operations";
import type {
  CreditNote,
  Customer,
  Invoice,
  InvoiceItem,
  InvoiceNumbering,
  InvoicingData,
  OfficeDocument,
  Quote,
} from "./records";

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

// The fields of the stored records by kind: a field of another kind (edited by hand, written by
// another tool) reads as missing, or as empty where the views need it; a record without a text
// id is left out. Status fields of another kind go missing rather than stand for a state.
const text: FieldKind = { kind: "text" };
const emptyText: FieldKind = { kind: "text", empty: "" };
const number: FieldKind = { kind: "number" };
const texts = (names: readonly string[], kind: FieldKind = text): Record<string, FieldKind> =>
  Object.fromEntries(names.map((name) => [name, kind]));

const itemFields: FieldTable = {
  ...texts(["id", "description"], emptyText),
  quantity: { kind: "number", empty: 0 },
  unitPrice: { kind: "number", empty: 0 },
  vatRate: number,
};
const items: FieldKind = { kind: "records", fields: itemFields };
const cancellationTexts = [
  "finalizedAt",
  "cancellationNumber",
  "cancellationDate",
  "cancellationReason",
  "cancelledAt",
];

const storedLists = ["customers", "invoices", "quotes", "documents", "creditNotes", "auditLog"] as const;

const listFields: Record<(typeof storedLists)[number], FieldTable> = {
  customers: {
    ...texts(
      ["companyName", "contactName", "email", "street", "postalCode", "city", "country", "buyerReference"],
      emptyText,
    ),
    paymentTermsDays: number,
    vatId: text,
  },
  invoices: {
    ...texts(["customerId", "invoiceNumber", "invoiceDate", "serviceDate", "note"], emptyText),
    ...texts(["draftNumber", "status", "sourceQuoteId", ...cancellationTexts]),
    paymentTermsDays: number,
    items,
  },
  quotes: {
    ...texts(["quoteNumber", "customerId", "quoteDate", "validUntil", "note"], emptyText),
    ...texts(["convertedInvoiceId", "status"]),
    items,
  },
  documents: {
    ...texts(["fileName", "fileType", "sizeLabel", "uploadedAt", "aiSuggestion"], emptyText),
    ...texts(["attachmentId", "documentType", "status"]),
  },
  creditNotes: {
    ...texts(["invoiceId", "creditNoteNumber"], emptyText),
    ...texts(["issueDate", "status", ...cancellationTexts]),
    draft: {
      kind: "record",
      fields: texts(["gross", "vatRate", "reason"], emptyText),
      empty: { gross: "", vatRate: "", reason: "" },
    },
    sent: { kind: "boolean" },
  },
  auditLog: {},
};

/** The records of a stored list read by their fields; entries that are no records or have no text id are left out. */
function recordsOf<T>(value: unknown, name: (typeof storedLists)[number]): T[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((entry) => isRecord(entry) && hasTextId(entry))
    .map((entry) => readFields(entry, listFields[name])) as T[];
}

/** Whether a stored entry of a list reads whole: a record with a text id whose fields are of their kind. */
function readsWhole(entry: unknown, name: (typeof storedLists)[number]): boolean {
  return isRecord(entry) && hasTextId(entry) && fieldsFit(entry, listFields[name]);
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
  const invoice: Invoice = { ...stored, status, items: Array.isArray(stored.items) ? stored.items : [] };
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
  return recordsOf<Quote>(value, "quotes")
    .filter((quote) => !demoQuoteIds.has(quote.id))
    .map((quote) => {
      const match = typeof quote.quoteNumber === "string" ? legacyQuoteNumber.exec(quote.quoteNumber) : null;
      const items = Array.isArray(quote.items) ? quote.items : [];
      return { ...quote, items, ...(match ? { quoteNumber: match[1] } : {}) };
    });
}

/**
 * The lists of a stored store that normalisation does not carry over whole: present but no list,
 * or holding entries that are no records, have no text id or fields of another kind (item lines
 * included), or audit entries it drops (null entries carry nothing).
 */
export function listsLeftOut(value: unknown): string[] {
  if (!isRecord(value)) return [];
  return storedLists.filter((name) => {
    const list = value[name];
    if (list === undefined || list === null) return false;
    if (!Array.isArray(list)) return true;
    if (name !== "auditLog") return list.some((entry) => entry !== null && !readsWhole(entry, name));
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
  const invoices = recordsOf<Invoice>(value.invoices, "invoices").map((invoice) =>
    normalizeInvoice(invoice, currentYear),
  );
  const creditNotes = recordsOf<CreditNote>(value.creditNotes, "creditNotes").map((note) =>
    normalizeCreditNote(note, invoices),
  );
  const auditLog = hasInvoices ? withBaselineAuditEntries(value.auditLog, invoices, creditNotes) : [];
  const numbering = normalizeNumbering(value.numbering);
  return {
    customers: recordsOf<Customer>(value.customers, "customers"),
    invoices,
    quotes: normalizeQuotes(value.quotes),
    documents: recordsOf<OfficeDocument>(value.documents, "documents"),
    creditNotes,
    auditLog,
    ...(numbering ? { numbering } : {}),
  };
}

/** The kept numbering: its series with a whole positive number; undefined when none is left. */
function normalizeNumbering(value: unknown): InvoiceNumbering | undefined {
  if (!isRecord(value)) return undefined;
  const out: Record<string, number> = {};
  for (const [prefix, number] of Object.entries(value))
    if (typeof number === "number" && Number.isSafeInteger(number) && number > 0) out[prefix] = number;
  return Object.keys(out).length > 0 ? out : undefined;
}
