import type { CreditNote, Invoice, InvoicingData, Quote } from "./records";
import { emptyInvoicingData } from "./records";

// Small records for the invoicing tests.

export function testInvoice(overrides: Partial<Invoice> = {}): Invoice {
  return {
    id: "qv-inv-1",
    customerId: "qv-cust-1",
    invoiceNumber: "ENT-2026-000001",
    invoiceDate: "2026-03-10",
    serviceDate: "2026-03-10",
    paymentTermsDays: 14,
    status: "draft",
    note: "",
    items: [{ id: "qv-item-1", description: "Beratung", quantity: 1, unitPrice: 100, vatRate: 19 }],
    ...overrides,
  };
}

export function testCreditNote(overrides: Partial<CreditNote> = {}): CreditNote {
  return {
    id: "qv-credit-1",
    invoiceId: "qv-inv-1",
    creditNoteNumber: "GS-RE-2026-001",
    issueDate: "2026-03-20",
    draft: { gross: "11,90", vatRate: "19", reason: "Preisnachlass" },
    sent: false,
    status: "draft",
    ...overrides,
  };
}

export function testQuote(overrides: Partial<Quote> = {}): Quote {
  return {
    id: "qv-quote-7",
    quoteNumber: "2026-007",
    customerId: "qv-cust-1",
    quoteDate: "2026-03-01",
    validUntil: "2026-03-31",
    note: "Angebotsnotiz",
    items: [{ id: "qv-item-9", description: "Workshop", quantity: 2, unitPrice: 300, vatRate: 19 }],
    ...overrides,
  };
}

export function testData(overrides: Partial<InvoicingData> = {}): InvoicingData {
  return { ...emptyInvoicingData(), ...overrides };
}
