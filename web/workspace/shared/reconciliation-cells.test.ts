import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { reconcileTransaction } from "../../accounting/allocation";
import { formatMoney } from "./labels";
import { receiptCellText } from "./reconciliation-cells";
import { allocation, booking, receipt } from "./test-fixtures";

const month = "2026-03";

function cell(amount: number, receipts: Parameters<typeof reconcileTransaction>[1]) {
  const bank = booking("b1", month, amount);
  return receiptCellText(bank, reconcileTransaction(bank, receipts), receipts);
}

describe("receipt cell of an outgoing booking", () => {
  it("names a part of a receipt, the rest of a collective payment and the overcover", () => {
    const part = receipt("r1", month, 200, {
      fileName: "baumarkt.pdf",
      bankAllocations: [allocation("b1", 120), allocation("b2", 80)],
      status: "checked",
    });
    expect(cell(-120, [part])).toEqual({
      kind: "matched",
      label: "baumarkt.pdf",
      tooltip: `baumarkt.pdf · ${formatMoney(120)} von ${formatMoney(200)} anzeigen`,
    });
    const two = [100, 100].map((gross, index) =>
      receipt(`r${index}`, month, gross, { bankAllocations: [allocation("b1", gross)], status: "checked" }),
    );
    expect(cell(-300, two).label).toBe(`2 Belege · Rest ${formatMoney(100)}`);
    expect(cell(-180, two).label).toBe(`2 Belege · Rest ${formatMoney(-20)}`);
  });

  it("says 'von' only when the booking pays more than a cent less than the receipt", () => {
    fc.assert(
      fc.property(fc.integer({ min: 2, max: 10_000_000 }), fc.integer({ min: 1, max: 5 }), (grossCents, short) => {
        const paidCents = Math.max(1, grossCents - short);
        const paid = receipt("r1", month, grossCents / 100, {
          bankAllocations: [allocation("b1", paidCents / 100)],
          status: "checked",
        });
        const { tooltip } = cell(-paidCents / 100, [paid]);
        expect(tooltip.includes(" von ")).toBe(grossCents - paidCents > 1);
      }),
    );
  });
});

describe("receipt cell of a debit settled without a receipt of its month", () => {
  const link = (receiptId: string, amount: number) => ({
    receiptId,
    periodId: "2026-01",
    supplier: receiptId.toUpperCase(),
    invoiceDate: "",
    grossAmount: amount,
    amount,
    linkedAt: "",
  });
  it.each([
    [{}, "ohne Vorsteuer"],
    [
      { returnsBookingId: "in-33", linkedInvoiceId: "inv-33", linkedInvoiceNumber: "RE-2026-033" },
      "Rücklastschrift · Rechnung RE-2026-033",
    ],
    [
      { linkedInvoiceId: "inv-41", linkedInvoiceNumber: "RE-2026-041", linkedCreditNoteId: "gs-1" },
      "Erstattung · Rechnung RE-2026-041",
    ],
    [{ linkedSalesEntryId: "sale-kasse" }, "Erstattung"],
    [
      {
        otherMonthReceipt: {
          receiptId: "kr-118",
          periodId: "2026-02",
          supplier: "Bäckerei Überlinger",
          invoiceNumber: "R-118",
          invoiceDate: "2026-02-10",
          grossAmount: 428,
          amount: 214,
          linkedAt: "2026-03-03T09:00:00.000Z",
        },
      },
      "Beleg aus anderem Monat: R-118",
    ],
    [
      {
        otherMonthReceipts: [link("a", 19), link("b", 100)],
      },
      "2 Belege aus anderen Monaten",
    ],
    [
      {
        status: "receipt_missing",
        otherMonthReceipt: link("a", 19),
      },
      "Beleg aus anderem Monat · Rest 100,00\u00a0€",
    ],
  ])("names what it settled (%o)", (fields, label) => {
    const bank = { ...booking("b1", month, -119), status: "cleared" as const, ...fields };
    expect(receiptCellText(bank, reconcileTransaction(bank, []), []).label).toBe(label);
  });
});
