import { describe, expect, it } from "vitest";
import { reconcileTransaction } from "../../accounting/allocation";
import {
  allocateReceiptToTransaction,
  bookingNoteText,
  needsReceipt,
  noReceiptReviewNote,
  reconciliationState,
  reconciliationStateLabel,
  recomputeOutgoingStatuses,
  releaseReceiptFromTransaction,
  splitFromGross,
  splitGrossTotal,
} from "./reconciliation";
import { allocation, booking, receipt } from "./test-fixtures";

const nbsp = "\u00a0";

describe("allocating and releasing receipts", () => {
  it("allocates 80 of a -100 booking, confirms the receipt and leaves a rest of 20", () => {
    const bank = booking("b1", "2026-03", -100);
    const original = receipt("r1", "2026-03", 80, { bankTransactionId: "old" });
    const allocated = allocateReceiptToTransaction(original, bank, [original], "Manuell zugeordnet");
    expect(allocated.bankAllocations).toHaveLength(1);
    expect(allocated.bankAllocations![0]).toMatchObject({
      bankTransactionId: "b1",
      amount: 80,
      note: "Manuell zugeordnet",
    });
    expect(allocated.bankAllocations![0].id).toMatch(/^receipt-bank-allocation-b1-\d+-[a-z0-9]{5}$/);
    expect(allocated.status).toBe("checked");
    expect(allocated).not.toHaveProperty("bankTransactionId");
    const [recomputed] = recomputeOutgoingStatuses([bank], [allocated]);
    expect(recomputed.status).toBe("receipt_missing");
    expect(recomputed.receiptId).toBe("r1");
    expect(recomputed.reviewNote).toBe(
      `1 Beleg(e) zugeordnet: 80,00${nbsp}€ von 100,00${nbsp}€. Rest/Differenz 20,00${nbsp}€.`,
    );
  });

  it("keeps each booking whose status stays as it was the same object, so its stored part stays", () => {
    const receipts = [
      receipt("r1", "2026-03", 80, { status: "checked", bankAllocations: [allocation("b1", 80)] }),
      receipt("r2", "2026-03", 30, { status: "checked", bankAllocations: [allocation("b2", 30)] }),
    ];
    const bookings = [booking("b1", "2026-03", -100), booking("b2", "2026-03", -30), booking("b3", "2026-03", -5)];
    const once = recomputeOutgoingStatuses(bookings, receipts);
    expect(once.map((entry) => entry.status)).toEqual(["receipt_missing", "cleared", "receipt_missing"]);
    const twice = recomputeOutgoingStatuses(once, receipts);
    expect(twice.every((entry, index) => entry === once[index])).toBe(true);
  });

  it("falls back to the whole booking amount when nothing is open, and raises an existing allocation", () => {
    const bank = booking("b1", "2026-03", -30);
    const other = receipt("r0", "2026-03", 30, { status: "checked", bankAllocations: [allocation("b1", 30)] });
    const fifty = receipt("r1", "2026-03", 50);
    const first = allocateReceiptToTransaction(fifty, bank, [other, fifty], "a");
    expect(first.bankAllocations![0].amount).toBe(30);
    const second = allocateReceiptToTransaction(first, bank, [other, first], "b");
    expect(second.bankAllocations).toHaveLength(1);
    expect(second.bankAllocations![0]).toMatchObject({ amount: 50, note: "b" });
    // A damaged (negative) allocation is raised from 0.
    const part = receipt("r2", "2026-03", 50, { bankAllocations: [allocation("b2", -5)] });
    const raised = allocateReceiptToTransaction(part, booking("b2", "2026-03", -20), [part], "c");
    expect(raised.bankAllocations).toEqual([
      expect.objectContaining({ bankTransactionId: "b2", amount: 20, note: "c" }),
    ]);
  });

  it("keeps a private receipt private", () => {
    const bank = booking("b1", "2026-03", -10);
    const privateReceipt = receipt("r1", "2026-03", 10, { status: "not_deductible" });
    expect(allocateReceiptToTransaction(privateReceipt, bank, [privateReceipt], "x").status).toBe("not_deductible");
  });

  it("releases every allocation to a booking and drops the empty list", () => {
    const linked = receipt("r1", "2026-03", 10, { status: "checked", bankAllocations: [allocation("b1", 10)] });
    const released = releaseReceiptFromTransaction(linked, "b1");
    expect(released).not.toHaveProperty("bankAllocations");
    expect(released.status).toBe("checked");
    expect(
      releaseReceiptFromTransaction(receipt("r2", "2026-03", 5, { bankTransactionId: "b1" }), "b1"),
    ).not.toHaveProperty("bankTransactionId");
  });
});

describe("booking statuses after a change", () => {
  it.each([
    ["new", "gone", "receipt_missing"],
    ["cleared", undefined, "cleared"],
    // Its receipts were released or deleted: it is not settled without a receipt.
    ["cleared", "gone", "receipt_missing"],
    ["ignored", "gone", "ignored"],
  ])("a %s booking naming receipt %s without receipts becomes %s", (status, receiptId, expected) => {
    const [result] = recomputeOutgoingStatuses([booking("b1", "2026-03", -20, { status, receiptId })], []);
    expect(result.status).toBe(expected);
    if (expected === "receipt_missing") {
      expect(result.reviewNote).toBe(noReceiptReviewNote);
      expect(result).not.toHaveProperty("receiptId");
    }
  });

  it("needs a receipt again after the only receipt of a balanced booking is released", () => {
    const bank = booking("b1", "2026-03", -119);
    const original = receipt("r1", "2026-03", 119);
    const linked = allocateReceiptToTransaction(original, bank, [original], "x");
    const [cleared] = recomputeOutgoingStatuses([bank], [linked]);
    expect(cleared.status).toBe("cleared");
    const released = releaseReceiptFromTransaction(linked, "b1");
    const [after] = recomputeOutgoingStatuses([cleared], [released]);
    expect(after).toEqual({ ...bank, reviewNote: noReceiptReviewNote });
    const state = reconciliationState(after, reconcileTransaction(after, [released]));
    expect(reconciliationStateLabel(state)).toBe("Beleg fehlt");
  });

  it("clears a balanced booking and drops its manual input VAT", () => {
    const bank = booking("b1", "2026-03", -119, {
      manualInputVat: { grossAmount: 119, netAmount: 100, vatAmount: 19, vatRate: 19, bookedAt: "2026-03-01" },
    });
    const linked = receipt("r1", "2026-03", 119, { status: "checked", bankAllocations: [allocation("b1", 119)] });
    const [result] = recomputeOutgoingStatuses([bank], [linked]);
    expect(result).toMatchObject({ status: "cleared", receiptId: "r1" });
    expect(result).not.toHaveProperty("manualInputVat");
    expect(result.reviewNote).toBe(`1 Beleg(e) zugeordnet. Summe 119,00${nbsp}€ passt zur Bankbuchung.`);
  });

  it("sets a booking whose sum matches but whose receipt is unchecked to new", () => {
    const bank = booking("b1", "2026-03", -119);
    const linked = receipt("r1", "2026-03", 119, { bankAllocations: [allocation("b1", 118.5)] });
    const [result] = recomputeOutgoingStatuses([bank], [linked]);
    expect(result.status).toBe("new");
    expect(needsReceipt(result, [linked])).toBe(true);
  });

  it("leaves incoming bookings alone", () => {
    const incoming = booking("b1", "2026-03", 50, { status: "new" });
    expect(recomputeOutgoingStatuses([incoming], [])[0]).toBe(incoming);
  });
});

describe("reconciliation states", () => {
  const cases: [string, Parameters<typeof booking>[3], Parameters<typeof receipt>[3][], string][] = [
    ["balanced", {}, [{ status: "checked", bankAllocations: [allocation("b1", 100)] }], "ausgeglichen"],
    ["unchecked", {}, [{ bankAllocations: [allocation("b1", 100)] }], "Beleg noch ungeprüft"],
    ["partial", {}, [{ status: "checked", bankAllocations: [allocation("b1", 60)] }], "teilweise / Differenz"],
    [
      "manual_bank_booking",
      { manualInputVat: { grossAmount: 100, netAmount: 84.03, vatAmount: 15.97, vatRate: 19, bookedAt: "2026-03-01" } },
      [],
      "manuell ohne Beleg gebucht",
    ],
    ["no_input_vat", { status: "cleared" }, [], "ohne Vorsteuer abgeschlossen"],
    ["missing", {}, [], "Beleg fehlt"],
  ];
  it.each(cases)("%s", (key, bookingFields, receiptFields, label) => {
    const bank = booking("b1", "2026-03", -100, bookingFields);
    const receipts = receiptFields.map((fields, index) => receipt(`r${index}`, "2026-03", 100, fields));
    const state = reconciliationState(bank, reconcileTransaction(bank, receipts));
    expect(state).toBe(key);
    expect(reconciliationStateLabel(state)).toBe(label);
  });
});

describe("splits and notes", () => {
  it("splits 107,00 and 119,00 into 7 % and 19 % parts", () => {
    const split = splitFromGross("107,00", "119,00");
    expect(split).toEqual({
      gross0: 0,
      net0: 0,
      vat0: 0,
      gross7: 107,
      net7: 100,
      vat7: 7,
      gross19: 119,
      net19: 100,
      vat19: 19,
    });
    expect(splitGrossTotal(split)).toBe(226);
  });

  it.each([
    [{ note: "  Miete \n März ", reviewNote: "x" }, "Miete März"],
    [{ reviewNote: "Noch kein Beleg zugeordnet. Bitte ..." }, ""],
    [{ reviewNote: "2 BELEG(E) zugeordnet. Summe passt" }, ""],
    [{ reviewNote: "Telefon klären" }, "Telefon klären"],
    [{}, ""],
  ])("note text of %j", (fields, text) => {
    expect(bookingNoteText(fields)).toBe(text);
  });
});

describe("reconciliation index", () => {
  it("gives the same reconciliation as a scan of all receipts", async () => {
    const { receiptsByBooking, reconcileIndexed } = await import("./reconciliation");
    const receipts = [
      receipt("r1", "2026-03", 60, {
        status: "checked",
        bankAllocations: [allocation("b1", 30), allocation("b2", 30)],
      }),
      receipt("r2", "2026-03", 40, { bankTransactionId: "b1" }),
      receipt("r3", "2026-03", 10, { bankTransactionId: "b2", bankAllocations: [allocation("b1", 10)] }),
      receipt("r4", "2026-03", 10),
    ];
    const index = receiptsByBooking(receipts);
    for (const id of ["b1", "b2", "b3"]) {
      const bank = booking(id, "2026-03", -80);
      expect(reconcileIndexed(bank, index)).toEqual(reconcileTransaction(bank, receipts));
    }
  });
});
