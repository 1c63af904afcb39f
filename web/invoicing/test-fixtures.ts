import fc from "fast-check";
import type { CreditNote, Invoice, InvoiceItem, InvoicingData, Quote } from "./records";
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

/** Generated items as the editor takes them: quantities with up to 3 decimals, net prices with up to 4, German rates unless given. */
export function generatedItems(
  maxLength = 12,
  maxQuantity = 5000,
  maxPrice = 20000,
  rates: readonly number[] = [0, 7, 19],
): fc.Arbitrary<InvoiceItem[]> {
  const item = fc.record({
    quantity: fc.integer({ min: 1, max: maxQuantity * 1000 }).map((thousandths) => thousandths / 1000),
    unitPrice: fc.integer({ min: 0, max: maxPrice * 10000 }).map((tenThousandths) => tenThousandths / 10000),
    vatRate: fc.constantFrom(...rates),
    description: fc.constantFrom(
      "Beratung",
      "Montage vor Ort",
      "Material: Kabel NYM-J 3×1,5",
      "Fahrtkosten",
      "Wartung & Prüfung",
    ),
  });
  return fc
    .array(item, { minLength: 1, maxLength })
    .map((entries) => entries.map((entry, index) => ({ id: `gen-${index + 1}`, ...entry })));
}
