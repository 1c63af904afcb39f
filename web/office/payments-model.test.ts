import { describe, expect, it } from "vitest";
import type { CreditNote, Invoice } from "../invoicing/records";
import { testCreditNote, testInvoice } from "../invoicing/test-fixtures";
import { invoiceOpenAmount } from "../invoicing/open-amounts";
import type { PaymentMatch } from "../invoicing/payment-matching";
import { monthPaymentMatches, paymentsMonthLists } from "./payments-model";

function invoice(id: string, overrides: Partial<Invoice> = {}): Invoice {
  return testInvoice({ id, invoiceNumber: `RE-2026-${id}`, invoiceDate: "2026-05-01", status: "sent", ...overrides });
}

function credit(id: string, invoiceId: string, gross: string, overrides: Partial<CreditNote> = {}): CreditNote {
  return testCreditNote({
    id,
    invoiceId,
    draft: { gross, vatRate: "19", reason: "" },
    status: "finalized",
    ...overrides,
  });
}

describe("paymentsMonthLists", () => {
  it("lists what is still owed after issued credit notes; an invoice credited in full is not open", () => {
    // Each invoice: 100,00 € net at 19 %, 119,00 € gross; all overdue on 20 May.
    const invoices = [
      invoice("001"),
      invoice("002"),
      invoice("003", { status: "finalized" }),
      invoice("004", { status: "cancelled" }),
    ];
    const notes = [
      credit("g1", "001", "11,90"),
      credit("g2", "002", "119,00"),
      credit("g3", "003", "1,19", { status: "cancelled" }),
    ];
    const lists = paymentsMonthLists(invoices, notes, { year: 2026, month: 5 }, new Date(2026, 4, 20));
    expect(lists.open.map((entry) => entry.id)).toEqual(["001", "003"]);
    expect(lists.openAmount).toBe(226.1);
    expect(lists.overdueCount).toBe(1);
    // Other credit notes for the same invoices give other lists, not the ones kept from before.
    expect(paymentsMonthLists(invoices, [], { year: 2026, month: 5 }, new Date(2026, 4, 20)).openAmount).toBe(357);
    // Each row's amount is the invoice's own open amount, whatever its status.
    for (const entry of invoices) expect(lists.openAmountOf(entry)).toBe(invoiceOpenAmount(entry, notes));
  });

  it("counts overdue invoices at the moment asked and follows a changed invoice list", () => {
    const may = { year: 2026, month: 5 };
    // Due on 15 May (14 days), the second on 31 May.
    const invoices = [invoice("001"), invoice("002", { paymentTermsDays: 30 })];
    expect(paymentsMonthLists(invoices, [], may, new Date(2026, 4, 10)).overdueCount).toBe(0);
    expect(paymentsMonthLists(invoices, [], may, new Date(2026, 4, 20)).overdueCount).toBe(1);
    expect(paymentsMonthLists(invoices, [], may, new Date(2026, 5, 2)).overdueCount).toBe(2);
    const paid = [invoices[0], { ...invoices[1], status: "paid" as const }];
    const lists = paymentsMonthLists(paid, [], may, new Date(2026, 5, 2));
    expect([lists.open.map((entry) => entry.id), lists.paid.map((entry) => entry.id)]).toEqual([["001"], ["002"]]);
    expect([lists.overdueCount, lists.openAmount]).toEqual([1, 119]);
  });
});

describe("open invoices across months", () => {
  it("stay in the open list and the shown suggestions whatever month is picked, until paid", () => {
    const december = invoice("012", { invoiceDate: "2025-12-10" });
    const paidInDecember = invoice("013", { invoiceDate: "2025-12-11", status: "paid" });
    const invoices = [december, paidInDecember, invoice("101", { invoiceDate: "2026-01-05" })];
    const at = new Date(2026, 0, 15);
    for (const month of [
      { year: 2026, month: 1 },
      { year: 2025, month: 12 },
      { year: 2026, month: 3 },
    ]) {
      const lists = paymentsMonthLists(invoices, [], month, at);
      expect({ month, open: lists.open.map((entry) => entry.id) }).toEqual({ month, open: ["012", "101"] });
      expect(lists.openAmount).toBe(238);
    }
    // December's invoice is overdue in January and counted there.
    expect(paymentsMonthLists(invoices, [], { year: 2026, month: 1 }, at).overdueCount).toBe(1);
    const match = { invoice: december, confidence: "high" } as PaymentMatch;
    expect(monthPaymentMatches([match], { year: 2026, month: 1 }, [december])).toEqual([match]);
    expect(monthPaymentMatches([match], { year: 2026, month: 1 }, [])).toEqual([]);
  });
});
