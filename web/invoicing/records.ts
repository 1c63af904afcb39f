import type { AuditChange } from "../accounting/records";
import { todayIsoDate } from "./today";

// Records of one business's invoicing store. Records are plain JSON objects and keep
// every field they carry, also fields not listed here.

export type InvoiceStatus = "draft" | "finalized" | "sent" | "paid" | "cancelled";
/** The status shown to the user; "overdue" is derived and never stored. */
export type EffectiveInvoiceStatus = InvoiceStatus | "overdue";
export type CreditNoteStatus = "draft" | "finalized" | "sent" | "cancelled";

export interface Customer {
  id: string;
  companyName: string;
  contactName: string;
  email: string;
  street: string;
  postalCode: string;
  city: string;
  country: string;
  buyerReference: string;
  paymentTermsDays: number;
  vatId?: string;
  [extra: string]: unknown;
}

export interface InvoiceItem {
  id: string;
  description: string;
  quantity: number;
  /** Net unit price in euros, unrounded. */
  unitPrice: number;
  /** VAT rate in percent. */
  vatRate: number;
  [extra: string]: unknown;
}

export interface Invoice {
  id: string;
  customerId: string;
  invoiceNumber: string;
  draftNumber?: string;
  invoiceDate: string;
  serviceDate: string;
  paymentTermsDays: number;
  status: InvoiceStatus;
  note: string;
  items: InvoiceItem[];
  sourceQuoteId?: string;
  finalizedAt?: string;
  cancellationNumber?: string;
  cancellationDate?: string;
  cancellationReason?: string;
  cancelledAt?: string;
  [extra: string]: unknown;
}

export interface Quote {
  id: string;
  quoteNumber: string;
  customerId: string;
  quoteDate: string;
  validUntil: string;
  note: string;
  items: InvoiceItem[];
  convertedInvoiceId?: string;
  [extra: string]: unknown;
}

export interface CreditNoteDraft {
  /** Gross amount as typed, German decimal form. */
  gross: string;
  /** VAT rate in percent, as typed. */
  vatRate: string;
  reason: string;
  [extra: string]: unknown;
}

export interface CreditNote {
  id: string;
  invoiceId: string;
  creditNoteNumber: string;
  issueDate?: string;
  draft: CreditNoteDraft;
  sent: boolean;
  status?: CreditNoteStatus;
  finalizedAt?: string;
  cancellationNumber?: string;
  cancellationDate?: string;
  cancellationReason?: string;
  cancelledAt?: string;
  [extra: string]: unknown;
}

export type OfficeDocumentType = "incoming-invoice" | "outgoing-invoice" | "quote" | "receipt" | "other";
export type OfficeDocumentStatus = "new" | "review" | "done";

export interface OfficeDocument {
  id: string;
  fileName: string;
  fileType: string;
  sizeLabel: string;
  uploadedAt: string;
  attachmentId?: string;
  documentType: OfficeDocumentType;
  status: OfficeDocumentStatus;
  aiSuggestion: string;
  [extra: string]: unknown;
}

export type InvoiceAuditEntityType = "invoice" | "credit_note";

export type InvoiceAuditAction =
  | "baseline"
  | "finalized"
  | "sent"
  | "paid"
  | "cancelled"
  | "credit_note_created"
  | "credit_note_updated"
  | "credit_note_finalized"
  | "credit_note_sent"
  | "credit_note_cancelled"
  | "credit_note_deleted";

export interface InvoiceAuditEntry {
  id: string;
  entityType: InvoiceAuditEntityType;
  entityId: string;
  documentNumber: string;
  action: InvoiceAuditAction;
  timestamp: string;
  reason?: string;
  changes: AuditChange[];
}

/** The highest issued number of each series, by its prefix ("RE-2026-": 7). */
export type InvoiceNumbering = Readonly<Record<string, number>>;

/** One business's invoicing store; keys in this order. */
export interface InvoicingData {
  customers: Customer[];
  invoices: Invoice[];
  quotes: Quote[];
  documents: OfficeDocument[];
  creditNotes: CreditNote[];
  auditLog: InvoiceAuditEntry[];
  /** Kept by a restore: numbers the replaced state issued beyond the restored records. */
  numbering?: InvoiceNumbering;
}

export interface InvoiceTotals {
  net: number;
  vat: number;
  gross: number;
}

/** A fresh empty store; a new object on every call, so no caller can change a shared one. */
export function emptyInvoicingData(): InvoicingData {
  return { customers: [], invoices: [], quotes: [], documents: [], creditNotes: [], auditLog: [] };
}

// The index of each customer list, built once: a store's lists are replaced on every change.
const indexes = new WeakMap<readonly { id: string }[], ReadonlyMap<string, unknown>>();

/**
 * The records of a list by id, built once per list (a store's list is replaced on every change);
 * the first of a repeated id wins, as a search through the list finds it.
 */
export function recordsById<T extends { id: string }>(records: readonly T[]): ReadonlyMap<string, T> {
  let index = indexes.get(records) as ReadonlyMap<string, T> | undefined;
  if (!index) {
    const byId = new Map<string, T>();
    for (const record of records) if (!byId.has(record.id)) byId.set(record.id, record);
    index = byId;
    indexes.set(records, index);
  }
  return index;
}

export const customersById: (customers: readonly Customer[]) => ReadonlyMap<string, Customer> = recordsById;

/** An empty customer in `country` (a German country name): the issuing business's own, Germany unless given. */
export function createCustomer(now: number = Date.now(), country = "Deutschland"): Customer {
  return {
    id: `qv-cust-${now}`,
    companyName: "",
    contactName: "",
    email: "",
    street: "",
    postalCode: "",
    city: "",
    country,
    buyerReference: "",
    paymentTermsDays: 14,
  };
}

/** A new line at the business's standard rate (19 % unless given). */
export function createInvoiceItem(suffix: string | number, vatRate = 19): InvoiceItem {
  return { id: `qv-item-${suffix}`, description: "Dienstleistung", quantity: 1, unitPrice: 450, vatRate };
}

export function createDraftInvoice(
  customer?: Pick<Customer, "id" | "paymentTermsDays"> | null,
  date?: string,
  now: number = Date.now(),
  vatRate = 19,
): Invoice {
  const invoiceDate = date || todayIsoDate();
  const t = String(now);
  return {
    id: `qv-inv-${t}`,
    customerId: customer?.id ?? "",
    invoiceNumber: `ENT-${invoiceDate.slice(0, 4)}-${t.slice(-6)}`,
    invoiceDate,
    serviceDate: invoiceDate,
    paymentTermsDays: customer && Number.isFinite(customer.paymentTermsDays) ? customer.paymentTermsDays : 14,
    status: "draft",
    note: "",
    items: [createInvoiceItem(t, vatRate)],
  };
}
