import { describe, expect, it } from "vitest";
import {
  invoiceOpenAmount,
  invoicePaymentSaleId,
  invoicesWithOpenAmount,
  openInvoiceAmount,
  receivedPaymentsOf,
} from "./open-amounts";
import type { CreditNote, Invoice } from "./records";
import { testCreditNote, testInvoice } from "./test-fixtures";

// 2,5 × 79,99 € at 7 %: gross 213,98 €.
const invoice = testInvoice({
  id: "inv",
  status: "sent",
  invoiceDate: "2026-05-01",
  items: [{ id: "i1", description: "Fliesen", quantity: 2.5, unitPrice: 79.99, vatRate: 7 }],
});

function credit(id: string, gross: string, overrides: Partial<CreditNote> = {}): CreditNote {
  return testCreditNote({
    id,
    invoiceId: "inv",
    draft: { gross, vatRate: "7", reason: "Nachlass" },
    status: "finalized",
    ...overrides,
  });
}

describe("invoiceOpenAmount", () => {
  it.each<[string, Partial<Invoice>, CreditNote[], number]>([
    ["no credit note", {}, [], 213.98],
    ["an issued credit note, to the cent", {}, [credit("a", "10,70")], 203.28],
    [
      "a sent one and one stored before statuses (sent flag)",
      {},
      [credit("a", "10,70", { status: "sent" }), credit("b", "0,01", { status: undefined, sent: true })],
      203.27,
    ],
    [
      "drafts and cancelled credit notes do not count",
      {},
      [credit("a", "10,70", { status: "draft" }), credit("b", "50", { status: "cancelled" })],
      213.98,
    ],
    ["a credit note of another invoice does not count", {}, [credit("a", "10,70", { invoiceId: "other" })], 213.98],
    ["credited in full", {}, [credit("a", "213,98")], 0],
    ["credited beyond the gross stays at 0", {}, [credit("a", "200"), credit("b", "20")], 0],
    ["an issued, not yet sent invoice", { status: "finalized" }, [credit("a", "13,98")], 200],
    ["a cancelled invoice", { status: "cancelled" }, [], 0],
    ["a paid invoice", { status: "paid" }, [], 0],
    ["a draft", { status: "draft" }, [], 0],
  ])("%s", (_case, overrides, creditNotes, open) => {
    expect(invoiceOpenAmount({ ...invoice, ...overrides }, creditNotes)).toBe(open);
  });

  it("sums what is owed on the open invoices and leaves out those credited in full", () => {
    const now = new Date(2026, 4, 20);
    const second = { ...invoice, id: "inv2", invoiceNumber: "RE-2026-002" };
    const notes = [credit("a", "10,70"), credit("b", "213,98", { invoiceId: "inv2" })];
    expect(openInvoiceAmount([invoice, second], notes, now)).toBe(203.28);
    expect(invoicesWithOpenAmount([invoice, second], notes, now).map((entry) => entry.id)).toEqual(["inv"]);
  });
});

describe("receivedPaymentsOf", () => {
  it.each<[string, unknown, number | undefined]>([
    ["a number", 119, 11900],
    ["a point decimal text", "59.5", 5950],
    ["a list holding the figure", [595], undefined],
    ["true", true, undefined],
    ["a German amount text", "595,00", undefined],
  ])("counts a sale's stored total only when it reads as a number: %s", (_name, totalGross, expected) => {
    const booking = { id: "b1", periodId: "2026-03", linkedInvoiceId: "inv", amount: 119 };
    const sale = { id: invoicePaymentSaleId("b1", "inv"), periodId: "2026-03", totalGross };
    const received = receivedPaymentsOf(
      { bankTransactions: [booking], salesEntries: [sale] } as never,
      "business-default",
    );
    expect(received.get("inv")).toBe(expected);
  });

  it("is worked out again for a changed list of bookings, sales or months, and only then", () => {
    const booking = { id: "b1", periodId: "2026-03", linkedInvoiceId: "inv", amount: 119 };
    const sale = { id: invoicePaymentSaleId("b1", "inv"), periodId: "2026-03", totalGross: 119 };
    const document = { bankTransactions: [booking], salesEntries: [sale], periods: [] };
    const first = receivedPaymentsOf(document as never, "business-default");
    expect(receivedPaymentsOf({ ...document } as never, "business-default")).toBe(first);
    const changed = [
      { ...document, salesEntries: [{ ...sale, totalGross: 59.5 }] },
      { ...document, bankTransactions: [{ ...booking, linkedInvoiceId: "other" }] },
      { ...document, periods: [{ id: "2026-03", businessId: "business-nord" }] },
    ];
    expect(changed.map((next) => receivedPaymentsOf(next as never, "business-default").get("inv"))).toEqual([
      5950,
      undefined,
      undefined,
    ]);
    expect(receivedPaymentsOf(document as never, "business-nord").get("inv")).toBeUndefined();
  });
});
