import type { Customer, Invoice, InvoiceItem } from "../invoicing/records";
import type { SenderProfile } from "./sender-profile";

// Records shared by the e-invoice tests.

export const germanSender: SenderProfile = {
  name: "Lindenkamp Design GmbH",
  ownerName: "Selin Arda",
  street: "Musterstraße 12",
  postalCode: "10115",
  city: "Berlin",
  country: "DE",
  email: " rechnung@lindenkamp.example ",
  phone: "+49 30 1234567",
  taxNumber: "30/123/45678",
  vatId: "DE123456789",
  taxOffice: "Finanzamt Berlin Mitte",
  bankName: "Berliner Bank",
  iban: "de02 1203 0000 0000 2020 51",
};

export const germanCustomer: Customer = {
  id: "qv-cust-1",
  companyName: "Berg & Söhne KG",
  contactName: "Otto Berg",
  email: "einkauf@berg.example",
  street: "Hafenweg 3a",
  postalCode: "20457",
  city: "Hamburg",
  country: "Deutschland",
  buyerReference: "04011000-12345-67",
  paymentTermsDays: 14,
};

export function item(
  id: string,
  description: string,
  quantity: number,
  unitPrice: number,
  vatRate: number,
): InvoiceItem {
  return { id, description, quantity, unitPrice, vatRate };
}

export function invoiceWith(items: InvoiceItem[], overrides: Partial<Invoice> = {}): Invoice {
  return {
    id: "qv-inv-1",
    customerId: germanCustomer.id,
    invoiceNumber: "RE-2026-001",
    invoiceDate: "2026-03-31",
    serviceDate: "2026-03-20",
    paymentTermsDays: 14,
    status: "finalized",
    note: "",
    items,
    ...overrides,
  };
}
