import { describe, expect, it } from "vitest";
import type { CreditNote, Invoice } from "../invoicing/records";
import { testCreditNote, testInvoice } from "../invoicing/test-fixtures";
import { paymentsMonthLists } from "./payments-model";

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
  });
});
