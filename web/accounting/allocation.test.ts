import { describe, expect, it } from "vitest";
import {
  allocatedAmountForTransaction,
  allocatedReceiptAmount,
  isAllocatedToTransaction,
  isFullyAllocated,
  isInboxReceipt,
  openReceiptAmount,
  receiptsByTransaction,
  reconcileTransaction,
} from "./allocation";
import type { BankAllocation, Receipt } from "./records";
import { receipt } from "./test-fixtures";

const to = (bankTransactionId: string, amount: number): BankAllocation => ({
  id: `receipt-bank-allocation-${bankTransactionId}-1767225600000`,
  bankTransactionId,
  amount,
  createdAt: "2026-01-01T00:00:00.000Z",
});

describe("allocated and open amounts", () => {
  it.each<[string, Partial<Receipt>, number, number, boolean, [string, number]]>([
    [
      "split over two bookings",
      { grossAmount: 100, bankAllocations: [to("A", 60), to("B", 40)] },
      100,
      0,
      true,
      ["A", 60],
    ],
    [
      "negative allocation counts as 0",
      { grossAmount: 100, bankAllocations: [to("A", 60), to("A", -5)] },
      60,
      40,
      false,
      ["A", 60],
    ],
    ["older single link", { grossAmount: 100, bankTransactionId: "B" }, 100, 0, true, ["B", 100]],
    [
      "allocations hide the older link",
      { grossAmount: 100, bankTransactionId: "B", bankAllocations: [to("C", 30)] },
      30,
      70,
      false,
      ["B", 0],
    ],
    [
      "one cent short is fully allocated",
      { grossAmount: 100, bankAllocations: [to("A", 99.99)] },
      99.99,
      0.01,
      true,
      ["A", 99.99],
    ],
    [
      "two cents short is open",
      { grossAmount: 100, bankAllocations: [to("A", 99.98)] },
      99.98,
      0.02,
      false,
      ["A", 99.98],
    ],
    ["gross 0", { grossAmount: 0 }, 0, 0, true, ["A", 0]],
    [
      "over-allocated never opens negative",
      { grossAmount: 50, bankAllocations: [to("A", 80)] },
      80,
      0,
      true,
      ["A", 80],
    ],
    [
      "cent sums stay exact",
      { grossAmount: 0.3, bankAllocations: [to("A", 0.1), to("A", 0.2)] },
      0.3,
      0,
      true,
      ["A", 0.3],
    ],
  ])("%s", (_name, fields, allocated, open, full, [bookingId, forBooking]) => {
    const paid = receipt({ id: "r", ...fields });
    expect(allocatedReceiptAmount(paid)).toBe(allocated);
    expect(openReceiptAmount(paid)).toBe(open);
    expect(isFullyAllocated(paid)).toBe(full);
    expect(allocatedAmountForTransaction(paid, bookingId)).toBe(forBooking);
    expect(isAllocatedToTransaction(paid, bookingId)).toBe(forBooking > 0);
  });
});

describe("receipts grouped by booking", () => {
  it("lists for each booking what a scan of all receipts finds, in the receipts' order", () => {
    const receipts = [
      receipt({ id: "split", grossAmount: 100, bankAllocations: [to("A", 60), to("B", 40)] }),
      receipt({ id: "twice", grossAmount: 100, bankAllocations: [to("A", 30), to("A", 20)] }),
      receipt({ id: "negative", grossAmount: 100, bankAllocations: [to("C", -5)] }),
      receipt({ id: "hidden-link", grossAmount: 100, bankTransactionId: "B", bankAllocations: [to("C", 30)] }),
      receipt({ id: "single", grossAmount: 100, bankTransactionId: "B" }),
      receipt({ id: "gross-0-link", grossAmount: 0, bankTransactionId: "A" }),
      receipt({ id: "free", grossAmount: 10 }),
    ];
    const grouped = receiptsByTransaction(receipts);
    for (const id of ["A", "B", "C", "D"]) {
      const scanned = receipts.filter((entry) => isAllocatedToTransaction(entry, id)).map((entry) => entry.id);
      expect(
        (grouped.get(id) ?? []).map((entry) => entry.id),
        id,
      ).toEqual(scanned);
    }
    expect(grouped.get("B")?.map((entry) => entry.id)).toEqual(["split", "single"]);
  });
});

describe("reconciling a booking", () => {
  const paid = (id: string, status: string, grossAmount: number, vatAmount: number, allocated: number) =>
    receipt({ id, status, grossAmount, vatAmount, bankAllocations: [to("b", allocated)] });
  const unrelated = receipt({ id: "other", status: "new", grossAmount: 50, bankAllocations: [to("x", 50)] });

  it.each<
    [
      string,
      number,
      Receipt[],
      { remaining: number; delta: number; unchecked: boolean; balanced: boolean; vat?: number },
    ]
  >([
    [
      "within 1 euro",
      -100,
      [paid("r1", "checked", 99, 15.81, 99)],
      { remaining: 1, delta: 1, unchecked: false, balanced: true },
    ],
    [
      "just over 1 euro",
      -100,
      [paid("r1", "checked", 98.99, 15.8, 98.99)],
      { remaining: 1.01, delta: 1.01, unchecked: false, balanced: false },
    ],
    [
      "an unchecked receipt",
      -100,
      [paid("r1", "checked", 60, 9.58, 60), paid("r2", "new", 40, 6.39, 40)],
      { remaining: 0, delta: 0, unchecked: true, balanced: false },
    ],
    [
      "half of a receipt",
      -50,
      [paid("r1", "checked", 100, 19, 50)],
      { remaining: 0, delta: 0, unchecked: false, balanced: true, vat: 9.5 },
    ],
    [
      "not deductible",
      -100,
      [paid("r1", "not_deductible", 100, 19, 100)],
      { remaining: 0, delta: 0, unchecked: false, balanced: true, vat: 0 },
    ],
    [
      "receipts exceed the booking",
      -80,
      [paid("r1", "checked", 100, 19, 100)],
      { remaining: -20, delta: 20, unchecked: false, balanced: false, vat: 19 },
    ],
    [
      "allocation above gross caps the VAT",
      -150,
      [paid("r1", "checked", 100, 19, 150)],
      { remaining: 0, delta: 0, unchecked: false, balanced: true, vat: 19 },
    ],
    ["no receipt", -100, [], { remaining: 100, delta: 100, unchecked: false, balanced: false, vat: 0 }],
  ])("%s", (_name, amount, linked, expected) => {
    const result = reconcileTransaction({ id: "b", amount }, [unrelated, ...linked]);
    expect(result.receiptIds).toEqual(linked.map((item) => item.id));
    expect(result.receiptCount).toBe(linked.length);
    expect(result.remainingAmount).toBe(expected.remaining);
    expect(result.delta).toBe(expected.delta);
    expect(result.hasUncheckedReceipts).toBe(expected.unchecked);
    expect(result.isBalanced).toBe(expected.balanced);
    if (expected.vat !== undefined) expect(result.receiptVatTotal).toBe(expected.vat);
  });
});

describe("inbox receipts", () => {
  it.each([
    [{ id: "receipt-1", inbox: true }, true],
    [{ id: "receipt-inbox-1" }, true],
    [{ id: "receipt-1", note: "Rechnungseingang: mail.pdf" }, true],
    [{ id: "receipt-1", note: "" }, false],
  ])("%j -> %s", (fields, expected) => {
    expect(isInboxReceipt(receipt(fields))).toBe(expected);
  });
});
