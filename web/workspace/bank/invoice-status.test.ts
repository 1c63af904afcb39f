import { describe, expect, it } from "vitest";
import { emptyInvoicingData, type Invoice, type InvoicingData } from "../../invoicing/records";
import { testCreditNote } from "../../invoicing/test-fixtures";
import { markInvoicePaid, paymentSettlesInvoice, reopenPaidInvoice } from "./invoice-status";

function store(status: Invoice["status"]): InvoicingData {
  const invoice = {
    id: "qv-inv-1",
    customerId: "c",
    invoiceNumber: "RE-2026-001",
    invoiceDate: "2026-03-01",
    serviceDate: "2026-03-01",
    paymentTermsDays: 14,
    status,
    note: "",
    items: [{ id: "i", description: "Arbeit", quantity: 1, unitPrice: 100, vatRate: 19 }],
  } as Invoice;
  return { ...emptyInvoicingData(), invoices: [invoice] };
}

describe("workspace writes of invoice statuses", () => {
  it.each([
    ["finalized", "paid"],
    ["sent", "paid"],
    ["paid", "paid"],
    ["draft", "draft"],
    ["cancelled", "cancelled"],
  ] as const)("marks a %s invoice paid only when issued (%s)", (status, expected) => {
    expect(markInvoicePaid(store(status), "qv-inv-1").invoices[0].status).toBe(expected);
  });

  it.each([
    ["paid", "sent"],
    ["draft", "draft"],
    ["cancelled", "cancelled"],
    ["finalized", "finalized"],
  ] as const)("sets a %s invoice back to %s", (status, expected) => {
    expect(reopenPaidInvoice(store(status), "qv-inv-1").invoices[0].status).toBe(expected);
  });

  it("settles an issued invoice within one euro of its gross", () => {
    expect(paymentSettlesInvoice(store("sent"), "qv-inv-1", 118.5)).toBe(true);
    expect(paymentSettlesInvoice(store("sent"), "qv-inv-1", 117.99)).toBe(false);
    expect(paymentSettlesInvoice(store("draft"), "qv-inv-1", 119)).toBe(false);
  });

  it("settles an invoice with the gross less its issued credit notes", () => {
    const creditNotes = [
      testCreditNote({ draft: { gross: "19,00", vatRate: "19", reason: "" }, status: "sent" }),
      testCreditNote({ id: "draft", draft: { gross: "50,00", vatRate: "19", reason: "" }, status: "draft" }),
    ];
    const data = { ...store("sent"), creditNotes };
    expect(paymentSettlesInvoice(data, "qv-inv-1", 100)).toBe(true);
    expect(paymentSettlesInvoice(data, "qv-inv-1", 119)).toBe(false);
  });
});
