import {
  createCustomer,
  emptyInvoicingData,
  type CreditNote,
  type Customer,
  type Invoice,
  type InvoiceItem,
  type InvoicingData,
} from "../invoicing/records";

// Small records for the invoicing view tests.

export function customer(id: string, overrides: Partial<Customer> = {}): Customer {
  return { ...createCustomer(), id, companyName: `Kunde ${id}`, ...overrides };
}

export function item(id: string, unitPrice: number, vatRate = 19, quantity = 1): InvoiceItem {
  return { id, description: "Leistung", quantity, unitPrice, vatRate };
}

export function invoice(id: string, overrides: Partial<Invoice> = {}): Invoice {
  return {
    id,
    customerId: "c1",
    invoiceNumber: `RE-2026-${id}`,
    invoiceDate: "2026-05-10",
    serviceDate: "2026-05-10",
    paymentTermsDays: 14,
    status: "finalized",
    note: "",
    items: [item(`${id}-1`, 1000)],
    ...overrides,
  };
}

export function creditNote(id: string, invoiceId: string, overrides: Partial<CreditNote> = {}): CreditNote {
  return {
    id,
    invoiceId,
    creditNoteNumber: `GS-${invoiceId}`,
    issueDate: "2026-05-20",
    draft: { gross: "119,00", vatRate: "19", reason: "Nachlass" },
    sent: false,
    status: "draft",
    ...overrides,
  };
}

export function store(overrides: Partial<InvoicingData> = {}): InvoicingData {
  return { ...emptyInvoicingData(), customers: [customer("c1")], ...overrides };
}

export const may2026 = { year: 2026, month: 5, label: "Mai 2026" };
