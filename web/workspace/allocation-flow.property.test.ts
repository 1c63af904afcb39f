import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  allocatedAmountForTransaction,
  allocatedReceiptAmount,
  openReceiptAmount,
  reconcileTransaction,
} from "../accounting/allocation";
import { formatAmountText } from "../accounting/money";
import type { WorkspaceData } from "../store/types";
import { deleteBooking, noReceiptRequired, undoOutgoing } from "./bank/bank-actions";
import { assignmentFormFor, bookWithoutReceipt, saveReceiptForTransaction } from "./bank/receipt-assignment-model";
import { deleteReceipt } from "./receipts/receipt-actions";
import {
  applyAutoAssignments,
  chooseAutoAssignments,
  linkMatchSuggestion,
  matchingRows,
  receiptMatchCandidates,
} from "./shared/matching-actions";
import { unassignReceiptBooking } from "./shared/receipt-bookings";
import { formFromReceipt, saveReceiptForm } from "./shared/receipt-editor-model";
import { recomputeOutgoingStatuses } from "./shared/reconciliation";
import { changeContext } from "./shared/record-changes";
import { booking, period, receipt, workspaceDocument } from "./shared/test-fixtures";

// A month of outgoing bookings and receipts worked on in any order with the actions the bank,
// matching and receipts views offer: what a booking carries and what a receipt is paid must add
// up after every step.

const march = period(2026, 3);
const cents = (amount: number) => Math.round(amount * 100);

type Step =
  | { kind: "link"; booking: number; receipt: number }
  | { kind: "auto" }
  | { kind: "dialog"; booking: number; gross: number | null }
  | { kind: "manual"; booking: number }
  | { kind: "noReceipt"; booking: number }
  | { kind: "unassign"; booking: number; receipt: number }
  | { kind: "deleteBooking"; booking: number }
  | { kind: "undo"; booking: number }
  | { kind: "deleteReceipt"; receipt: number }
  | { kind: "edit"; receipt: number; gross: number };

const index = fc.integer({ min: 0, max: 5 });
const amount = fc.oneof(fc.constantFrom(1, 11900, 5000, 9_999_999), fc.integer({ min: 1, max: 500_000 }));
const step: fc.Arbitrary<Step> = fc.oneof(
  fc.record({ kind: fc.constant("link" as const), booking: index, receipt: index }),
  fc.constant({ kind: "auto" as const }),
  fc.record({ kind: fc.constant("dialog" as const), booking: index, gross: fc.option(amount) }),
  fc.record({ kind: fc.constant("manual" as const), booking: index }),
  fc.record({ kind: fc.constant("noReceipt" as const), booking: index }),
  fc.record({ kind: fc.constant("unassign" as const), booking: index, receipt: index }),
  fc.record({ kind: fc.constant("deleteBooking" as const), booking: index }),
  fc.record({ kind: fc.constant("undo" as const), booking: index }),
  fc.record({ kind: fc.constant("deleteReceipt" as const), receipt: index }),
  fc.record({
    kind: fc.constant("edit" as const),
    receipt: index,
    gross: fc.oneof(
      amount,
      amount.map((value) => -value),
    ),
  }),
);

function apply(document: WorkspaceData, action: Step, at: number): WorkspaceData | null {
  const context = changeContext("business-default", new Date(Date.UTC(2026, 2, 20, 10, 0, 0, at)));
  const bookings = document.bankTransactions;
  const receipts = document.receipts;
  const bookingOf = (position: number) => bookings[position % Math.max(1, bookings.length)];
  const receiptOf = (position: number) => receipts[position % Math.max(1, receipts.length)];
  switch (action.kind) {
    case "link": {
      // As the matching view offers it: a booking that needs a receipt, a receipt still open.
      const row = matchingRows(bookings, receipts).find((entry) => entry.booking === bookingOf(action.booking));
      const choice = row?.choices[action.receipt % Math.max(1, row.choices.length)];
      return row && choice ? linkMatchSuggestion(document, row.booking.id, choice.id, context) : null;
    }
    case "auto": {
      const chosen = chooseAutoAssignments(receiptMatchCandidates(bookings, receipts), { bookings, receipts });
      return chosen.length > 0 ? applyAutoAssignments(document, chosen, context) : null;
    }
    case "dialog": {
      const target = bookingOf(action.booking);
      if (!target) return null;
      const form = assignmentFormFor(target, receipts);
      const typed = action.gross === null ? form : { ...form, gross: formatAmountText(action.gross / 100) };
      const saved = saveReceiptForTransaction(document, target.id, typed, [], march.id, context);
      return saved && "document" in saved ? saved.document : null;
    }
    case "manual": {
      // The rest the dialog offers, booked without a receipt.
      const target = bookingOf(action.booking);
      const booked = target && bookWithoutReceipt(document, target.id, assignmentFormFor(target, receipts), context);
      return booked && "document" in booked ? booked.document : null;
    }
    case "noReceipt": {
      // As the picker offers it: for a booking that needs a receipt.
      const target = bookingOf(action.booking);
      const row = matchingRows(bookings, receipts).find((entry) => entry.booking === target);
      return row ? noReceiptRequired(document, row.booking.id, context) : null;
    }
    case "unassign": {
      const target = bookingOf(action.booking);
      const paid = receiptOf(action.receipt);
      return target && paid ? unassignReceiptBooking(document, paid.id, target.id, context) : null;
    }
    case "deleteBooking":
      return bookingOf(action.booking) ? deleteBooking(document, bookingOf(action.booking).id, context) : null;
    case "undo":
      return bookingOf(action.booking) ? undoOutgoing(document, bookingOf(action.booking).id, context) : null;
    case "deleteReceipt":
      return receiptOf(action.receipt) ? deleteReceipt(document, receiptOf(action.receipt).id, context) : null;
    case "edit": {
      const edited = receiptOf(action.receipt);
      if (!edited) return null;
      const form = { ...formFromReceipt(edited), gross: formatAmountText(action.gross / 100) };
      const saved = saveReceiptForm(document, form, edited.id, march.id, context);
      return "document" in saved ? saved.document : null;
    }
  }
}

function expectAddsUp(document: WorkspaceData): void {
  const ids = new Set(document.bankTransactions.map((entry) => entry.id));
  let paidToReceipts = 0;
  for (const entry of document.receipts) {
    // Removing a booking frees what it paid.
    for (const part of entry.bankAllocations ?? []) expect(ids.has(part.bankTransactionId)).toBe(true);
    const allocated = cents(allocatedReceiptAmount(entry));
    expect(allocated).toBeLessThanOrEqual(Math.max(0, cents(entry.grossAmount)));
    expect(cents(openReceiptAmount(entry))).toBe(Math.max(0, cents(entry.grossAmount) - allocated));
    const perBooking = document.bankTransactions.map((bank) => cents(allocatedAmountForTransaction(entry, bank.id)));
    expect(perBooking.reduce((sum, value) => sum + value, 0)).toBe(allocated);
    paidToReceipts += allocated;
  }
  const carried = document.bankTransactions.map((bank) =>
    cents(reconcileTransaction(bank, document.receipts).receiptGrossTotal),
  );
  expect(carried.reduce((sum, value) => sum + value, 0)).toBe(paidToReceipts);
  // Every step leaves the statuses as a fresh recomputation gives them (notes may say more).
  const state = (bookings: WorkspaceData["bankTransactions"]) =>
    bookings.map((bank) => [bank.id, bank.status, bank.receiptId]);
  expect(state(recomputeOutgoingStatuses(document.bankTransactions, document.receipts, document.periods))).toEqual(
    state(document.bankTransactions),
  );
}

/** A booking's manual input VAT is changed only by a step on that booking or on a receipt it carries. */
function expectManualRestsKept(before: WorkspaceData, after: WorkspaceData, action: Step): void {
  const bookingAt = (position: number) =>
    before.bankTransactions[position % Math.max(1, before.bankTransactions.length)];
  const receiptAt = (position: number) => before.receipts[position % Math.max(1, before.receipts.length)];
  for (const bank of before.bankTransactions) {
    if (!bank.manualInputVat) continue;
    if ("booking" in action && bookingAt(action.booking)?.id === bank.id) continue;
    const carried = "receipt" in action ? receiptAt(action.receipt) : undefined;
    if (carried && allocatedAmountForTransaction(carried, bank.id) > 0) continue;
    expect(after.bankTransactions.find((entry) => entry.id === bank.id)?.manualInputVat).toEqual(bank.manualInputVat);
  }
}

/** Works through the steps on a month of bookings and receipts, checking after every step. */
function workMonth(bookingCents: readonly number[], receiptCents: readonly number[], steps: readonly Step[]): void {
  let document = workspaceDocument({
    periods: [march],
    activePeriodId: march.id,
    bankTransactions: bookingCents.map((value, position) =>
      booking(`b${position}`, march.id, -value / 100, {
        bookingText: `Lastschrift Lieferant ${position}`,
        partner: "Lieferant GmbH",
      }),
    ),
    receipts: receiptCents.map((value, position) =>
      receipt(`r${position}`, march.id, value / 100, { invoiceNumber: `ER-${position}` }),
    ),
  });
  steps.forEach((action, position) => {
    const before = document;
    const next = apply(document, action, position + 1);
    // A rest booked by hand is what the booking then carries.
    if (next && action.kind === "manual")
      expect(next.bankTransactions[action.booking % before.bankTransactions.length].manualInputVat).toBeDefined();
    document = next ?? document;
    expectAddsUp(document);
    expectManualRestsKept(before, document, action);
  });
}

describe("allocations over a month of actions", () => {
  it("add up, never pay a receipt beyond its gross, follow removals and keep rests booked by hand", () => {
    fc.assert(
      fc.property(
        fc.array(amount, { minLength: 1, maxLength: 4 }),
        fc.array(amount, { minLength: 1, maxLength: 5 }),
        fc.array(step, { minLength: 1, maxLength: 14 }),
        workMonth,
      ),
      { numRuns: 250 },
    );
  });

  it.each<[string, number[], number[], Step[]]>([
    [
      "a cent's rest beside a receipt that balances within the tolerance",
      [10000],
      [5000],
      [
        { kind: "dialog", booking: 0, gross: 9999 },
        { kind: "manual", booking: 0 },
      ],
    ],
    [
      "an automatic run after the receipt beside a rest booked by hand was released",
      [9999999, 1],
      [9999999, 1],
      [
        { kind: "dialog", booking: 0, gross: 1 },
        { kind: "manual", booking: 0 },
        { kind: "unassign", booking: 0, receipt: 0 },
        { kind: "auto" },
      ],
    ],
  ])("hold for %s", (_name, bookingCents, receiptCents, steps) => workMonth(bookingCents, receiptCents, steps));
});
