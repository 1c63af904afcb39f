import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { receiptOpenAmounts, reconcileTransaction } from "../accounting/allocation";
import { amountInCents, formatAmountText, vatLineFromGross } from "../accounting/money";
import type { BankTransaction, Receipt, VatLine } from "../accounting/records";
import { computeVatSummary, ustvaFieldValues } from "../accounting/vat-summary";
import type { WorkspaceData } from "../store/types";
import {
  creditNoteInvoice,
  invoiceOpenAmount,
  receivedPaymentsOf,
  refundedCreditNotesOf,
} from "../invoicing/open-amounts";
import type { Invoice } from "../invoicing/records";
import { testCreditNote, testData, testInvoice } from "../invoicing/test-fixtures";
import { deleteBooking, rankedCandidates, undoOutgoing } from "./bank/bank-actions";
import {
  bookRefund,
  bookReturnedPayment,
  bookSaleRefund,
  inputVatRefusal,
  invoiceReopenedByReturn,
  refundTargets,
  returnedPaymentFor,
  saleRefundTargets,
} from "./bank/corrections";
import { invoiceTotals } from "../invoicing/totals";
import { createCustomer } from "../invoicing/records";
import { markPaidIfSettled, withPaymentStatuses } from "./bank/invoice-status";
import { linkInvoiceToPayment, type IncomeResult } from "./bank/payment-booking";
import {
  assignmentFormFor,
  bookWithoutReceipt,
  dialogFigures,
  saveReceiptForTransaction,
} from "./bank/receipt-assignment-model";
import { reconcileBookings } from "./export/month-exports";
import { receiptBucket } from "./receipts/receipt-actions";
import { buildClosingReport } from "./closing/closing-report";
import { dashboardFigures } from "./dashboard/dashboard-model";
import { canTakeReceipt, linkMatchSuggestion, matchingRows, receiptMatchCandidates } from "./shared/matching-actions";
import {
  documentOpenAmountOf,
  linkOtherMonthPairs,
  linkOtherMonthReceipt,
  otherMonthReceiptsForBooking,
  otherMonthReceiptsToAsk,
  releaseOtherMonthReceipt,
  sureOtherMonthPairs,
} from "./shared/other-month-receipts";
import { allocation, booking, business, period, receipt, sale, workspaceDocument } from "./shared/test-fixtures";

const may = period(2026, 5);
const june = period(2026, 6);
const july = period(2026, 7);
const context = { businessId: "business-default", timestamp: "2026-06-03T09:00:00.000Z" };
const later = { ...context, timestamp: "2026-06-03T09:05:00.000Z" };
const locked = (p: typeof may) => ({ ...p, status: "locked" as const, lockedAt: "2026-06-01T08:00:00.000Z" });

function kz66(document: WorkspaceData, periodId: string): number {
  return ustvaFieldValues(
    computeVatSummary(periodId, document.salesEntries, document.receipts, document.bankTransactions),
  ).kz66;
}

function openOf(document: WorkspaceData, receiptId: string): number | undefined {
  return receiptOpenAmounts(document.receipts, document.bankTransactions).get(receiptId);
}

function checkedReceipt(id: string, periodId: string, gross: number, rate: number, extra: Partial<Receipt> = {}) {
  const line = vatLineFromGross(gross, rate);
  return receipt(id, periodId, gross, {
    netAmount: line.net,
    vatAmount: line.vat,
    vatRate: rate,
    status: "checked",
    ...extra,
  });
}

/** May's receipt of 428,00 € at 7 %, half paid and allocated in May, the rest paid in June. */
function instalments(): WorkspaceData {
  return workspaceDocument({
    periods: [locked(may), june, july],
    activePeriodId: june.id,
    receipts: [
      checkedReceipt("kr-118", may.id, 428, 7, {
        supplier: "Kaffeerösterei Brandt",
        invoiceNumber: "KR-05/118",
        invoiceDate: "2026-05-12",
        bankAllocations: [allocation("b-mai", 214)],
      }),
    ],
    bankTransactions: [
      booking("b-mai", may.id, -214, { status: "cleared", receiptId: "kr-118", reference: "KR-05/118 1/2" }),
      booking("b-juni", june.id, -214, { date: "2026-06-02", bookingText: "ONLINE-UEBERWEISUNG KR-05/118 2/2" }),
    ],
  });
}

describe("the open amount of a receipt", () => {
  it.each<[string, Partial<Receipt>, Partial<BankTransaction>[], number]>([
    ["nothing paid", {}, [], 100],
    ["allocations of any month", { bankAllocations: [allocation("a", 30), allocation("b", 20)] }, [], 50],
    ["a link of another month", {}, [{ otherMonthReceipt: link(40) }], 60],
    ["an old link without amount: the payment up to the gross", {}, [{ amount: -100, otherMonthReceipt: link() }], 0],
    ["an ignored payment settles nothing", {}, [{ status: "ignored", otherMonthReceipt: link(40) }], 100],
    ["a collective payment's links", {}, [{ otherMonthReceipts: [{ ...link(5), receiptId: "x" }, link(30)] }], 70],
    [
      "a link an older version stored beside the list",
      {},
      [{ otherMonthReceipts: [{ ...link(5), receiptId: "x" }], otherMonthReceipt: link(25) }],
      75,
    ],
    ["one receipt linked twice in one payment counts once", {}, [{ otherMonthReceipts: [link(30), link(30)] }], 70],
    ["never below 0", { bankAllocations: [allocation("a", 80)] }, [{ otherMonthReceipt: link(40) }], 0],
    ["the older single link", { bankTransactionId: "a" }, [], 0],
  ])("%s", (_name, extra, links, open) => {
    const r = receipt("r", may.id, 100, extra);
    const bookings = links.map((fields, index) => booking(`l${index}`, june.id, -40, fields));
    expect(receiptOpenAmounts([r], bookings).get("r")).toBe(open);
  });

  function link(amount?: number) {
    const fields = { receiptId: "r", periodId: may.id, supplier: "", invoiceDate: "", grossAmount: 100, linkedAt: "" };
    return amount === undefined ? fields : { ...fields, amount };
  }
});

describe("an instalment of a receipt of another month", () => {
  it("is offered with its open amount, asked about before booking without it, and settles without new VAT", () => {
    const document = instalments();
    const pay = document.bankTransactions[1];
    expect(otherMonthReceiptsForBooking(pay, document)).toMatchObject([{ receipt: { id: "kr-118" }, open: 214 }]);
    expect(bookWithoutReceipt(document, pay.id, assignmentFormFor(pay, [], 19), context)).toMatchObject({
      question: { receipt: { id: "kr-118" } },
    });
    const linked = linkOtherMonthReceipt(document, pay.id, "kr-118", context)!;
    expect(linked.receipts).toBe(document.receipts);
    expect(linked.bankTransactions[1]).toMatchObject({
      status: "cleared",
      otherMonthReceipt: { receiptId: "kr-118", amount: 214, grossAmount: 428 },
    });
    expect(linked.bankTransactions[1].reviewNote?.replace(/\s/g, " ")).toBe(
      "Beleg KR-05/118 aus Mai zugeordnet (214,00 € von 428,00 €). Die Vorsteuer zählt dort, nicht in diesem Monat.",
    );
    expect(linked.auditLog?.[0]).toMatchObject({ action: "assigned", entityId: "b-juni", periodId: june.id });
    expect([kz66(linked, may.id), kz66(linked, june.id)]).toEqual([28, 0]);
    expect(openOf(linked, "kr-118")).toBe(0);
    // The export's rest counts what the instalment settled, not the receipt's gross.
    expect(reconcileBookings([linked.bankTransactions[1]], linked.receipts)[0].row).toMatchObject({
      belegsumme: 214,
      restOderDifferenz: 0,
    });
    expect(openOf(undoOutgoing(linked, "b-juni", context)!, "kr-118")).toBe(214);
    // May's list shows it paid now; before, it was open.
    const [before] = document.receipts;
    expect([
      receiptBucket(before, openOf(document, "kr-118")),
      receiptBucket(before, openOf(linked, "kr-118")),
    ]).toEqual(["open", "assigned"]);
  });

  it("settled by the later month's link, is offered to no further payment of its own month", () => {
    const open = { ...instalments(), periods: [may, june, july] };
    const linked = linkOtherMonthReceipt(open, "b-juni", "kr-118", context)!;
    const stray = booking("b-mai-2", may.id, -214, { date: "2026-05-20", reference: "KR-05/118" });
    const document = { ...linked, bankTransactions: [...linked.bankTransactions, stray] };
    const mayBookings = document.bankTransactions.filter((entry) => entry.periodId === may.id);
    const openOf = documentOpenAmountOf(document);
    expect(openOf(document.receipts[0])).toBe(0);
    expect(receiptMatchCandidates(mayBookings, document.receipts, openOf)).toEqual([]);
    expect(matchingRows(mayBookings, document.receipts, openOf)[0]?.choices).toEqual([]);
    // Counted over the month's bookings alone, June's link is not seen.
    expect(receiptMatchCandidates(mayBookings, document.receipts)).not.toEqual([]);
    // May's closing step and the dashboard count it settled, as the receipts view's filter does.
    const unlinked = (entry: WorkspaceData) =>
      buildClosingReport(entry, may.id).steps.find((step) => step.key === "unlinked-receipts")?.count;
    expect([unlinked(open), unlinked(linked)]).toEqual([1, 0]);
    const mayScope = { bankTransactions: mayBookings, receipts: document.receipts, vatLines: [] };
    expect(dashboardFigures(mayScope, openOf).receiptsWithoutBank).toBe(0);
  });

  it("is found by the supplier when it pays the open rest, and by the picker of the month", () => {
    const document = workspaceDocument({
      periods: [locked(may), june],
      receipts: [
        checkedReceipt("r-2380", may.id, 2380, 19, {
          supplier: "Elektro Hansen GmbH",
          invoiceNumber: "EH-77",
          bankAllocations: [allocation("b-mai", 1000)],
        }),
      ],
      bankTransactions: [
        booking("b-mai", may.id, -1000, { status: "cleared" }),
        booking("b-juni", june.id, -1380, { bookingText: "Überweisung", partner: "Elektro Hansen GmbH" }),
      ],
    });
    const pay = document.bankTransactions[1];
    expect(otherMonthReceiptsForBooking(pay, document).map((c) => c.open)).toEqual([1380]);
    expect(rankedCandidates(pay, [], document)).toMatchObject([
      { receipt: { id: "r-2380" }, open: 1380, restFits: true, otherMonth: true },
    ]);
    // A payment of the same supplier of another amount is no instalment of it.
    const other = { ...pay, amount: -500 };
    expect(otherMonthReceiptsToAsk(other, document)).toEqual([]);
  });
});

describe("the automatic run across months", () => {
  it("links a payment naming the one receipt of another month it may settle, and no other", () => {
    const document = instalments();
    const [, june] = document.bankTransactions;
    expect(sureOtherMonthPairs(document, [june])).toEqual([{ bookingId: "b-juni", receiptId: "kr-118" }]);
    const { document: linked, linked: count } = linkOtherMonthPairs(
      document,
      sureOtherMonthPairs(document, [june]),
      context,
    );
    expect([count, linked.bankTransactions[1].otherMonthReceipt?.amount]).toEqual([1, 214]);
    // Two payments naming it, a return, a payment by the supplier alone: the user decides.
    const twice = { ...june, id: "b-juni-2" };
    expect(
      sureOtherMonthPairs({ ...document, bankTransactions: [...document.bankTransactions, twice] }, [june, twice]),
    ).toEqual([]);
    expect(sureOtherMonthPairs(document, [{ ...june, bookingText: "RUECKLASTSCHRIFT KR-05/118" }])).toEqual([]);
    const unnamed = { ...june, bookingText: "Überweisung", partner: "Kaffeerösterei Brandt" };
    expect(otherMonthReceiptsForBooking(unnamed, document)).toHaveLength(1);
    expect(sureOtherMonthPairs(document, [unnamed])).toEqual([]);
  });
});

describe("a receipt another payment settled", () => {
  it("is settled by a payment no further than it is open, and a payment no further than it is left", () => {
    const document = workspaceDocument({
      periods: [may, june],
      receipts: [checkedReceipt("r", may.id, 300, 19, { supplier: "Holz Weber", invoiceNumber: "HW-2026-9" })],
      bankTransactions: [
        booking("p1", june.id, -100, { reference: "HW-2026-9 Rate 1" }),
        booking("p2", june.id, -250, { reference: "HW-2026-9 Rate 2" }),
        booking("p3", june.id, -200, { reference: "HW-2026-9 Rest" }),
      ],
    });
    const first = linkOtherMonthReceipt(document, "p1", "r", context)!;
    expect(openOf(first, "r")).toBe(200);
    const [, p2, p3] = first.bankTransactions;
    // Beyond the open amount: offered and linked for what is open, the rest of the payment stays
    // to be settled; the automatic run leaves such a payment to the user.
    expect(otherMonthReceiptsForBooking(p2, first)).toMatchObject([{ receipt: { id: "r" }, open: 200 }]);
    expect(sureOtherMonthPairs(first, [p2])).toEqual([]);
    const second = linkOtherMonthReceipt(first, "p2", "r", context)!;
    expect(openOf(second, "r")).toBe(0);
    expect(second.bankTransactions[1]).toMatchObject({ status: "receipt_missing", otherMonthReceipt: { amount: 200 } });
    expect(reconcileTransaction(second.bankTransactions[1], second.receipts).remainingAmount).toBe(50);
    // Nothing open: asked about (the reference names it), never offered nor linked.
    expect(otherMonthReceiptsForBooking(p3, second)).toEqual([]);
    expect(rankedCandidates(p3, [], second)).toEqual([]);
    expect(otherMonthReceiptsToAsk(p3, second).map((r) => r.id)).toEqual(["r"]);
    expect(linkOtherMonthReceipt(second, "p3", "r", context)).toBeNull();
    // Linked anew by the same payment, its own link counts as open: the same amount again.
    const again = linkOtherMonthReceipt(second, "p2", "r", context)!;
    expect([openOf(again, "r"), again.bankTransactions[1].otherMonthReceipt?.amount]).toEqual([0, 200]);
  });

  it("is linked beside receipts of the payment's month for what they leave, never from another business", () => {
    const own = checkedReceipt("own", june.id, 50, 19, { bankAllocations: [allocation("p1", 50)] });
    const document = workspaceDocument({
      periods: [may, june],
      receipts: [checkedReceipt("r", may.id, 300, 19, { invoiceNumber: "HW-2026-9" }), own],
      bankTransactions: [booking("p1", june.id, -100, { reference: "HW-2026-9" })],
    });
    const linked = linkOtherMonthReceipt(document, "p1", "r", context)!;
    expect(linked.bankTransactions[0]).toMatchObject({
      status: "cleared",
      receiptId: "own",
      otherMonthReceipt: { receiptId: "r", amount: 50 },
    });
    expect([openOf(linked, "r"), kz66(linked, june.id)]).toEqual([250, 7.98]);
    const foreign = { ...document, receipts: [{ ...document.receipts[0], periodId: "business-x-2026-05" }, own] };
    expect(linkOtherMonthReceipt(foreign, "p1", "r", context)).toBeNull();
  });
});

describe("a collective payment across months", () => {
  /** June's transfer of May's open rest of 214,00 € and a June receipt of 100,00 €. */
  function mixed(): WorkspaceData {
    const document = instalments();
    return {
      ...document,
      bankTransactions: [
        document.bankTransactions[0],
        { ...document.bankTransactions[1], amount: -314, bookingText: "ONLINE-UEBERWEISUNG KR-05/118 2/2 + GH-0617" },
      ],
    };
  }
  const juneReceipt = (document: WorkspaceData) => {
    const pay = document.bankTransactions[1];
    const form = {
      ...assignmentFormFor(pay, document.receipts, 19),
      supplier: "Getränke Hoff",
      invoiceNumber: "GH-0617",
      gross: "100,00",
      fileName: "gh-0617.pdf",
    };
    const saved = saveReceiptForTransaction(document, pay.id, form, [], june.id, context, [0, 7, 19]);
    if (!saved || !("document" in saved)) throw new Error("Nicht gespeichert");
    return saved;
  };

  it.each(["the May rest first", "the June receipt first"])(
    "settles May's open rest and a June receipt exactly, %s, and releases each link alone",
    (order) => {
      const start = mixed();
      const mayBefore = start.receipts[0];
      let document: WorkspaceData;
      if (order === "the May rest first") {
        const linked = linkOtherMonthReceipt(start, "b-juni", "kr-118", context)!;
        const rest = linked.bankTransactions[1];
        expect(rest).toMatchObject({ status: "receipt_missing", otherMonthReceipt: { amount: 214 } });
        // The dialog's next amount is the rest.
        const form = assignmentFormFor(rest, linked.receipts, 19);
        expect(form.gross).toBe("100,00");
        expect(dialogFigures(rest, linked.receipts, { ...form, gross: "200,00" }).overcovered).toBe(true);
        const saved = juneReceipt(linked);
        expect([saved.balanced, saved.rest]).toEqual([true, 0]);
        document = saved.document;
      } else {
        const saved = juneReceipt(start);
        expect([saved.balanced, saved.rest]).toEqual([false, 214]);
        const rest = saved.document.bankTransactions[1];
        expect(otherMonthReceiptsForBooking(rest, saved.document)).toMatchObject([
          { receipt: { id: "kr-118" }, open: 214 },
        ]);
        const juneReceipts = saved.document.receipts.filter((entry) => entry.periodId === june.id);
        expect(rankedCandidates(rest, juneReceipts, saved.document)).toMatchObject([
          { receipt: { id: "kr-118" }, open: 214, restFits: true, otherMonth: true },
        ]);
        document = linkOtherMonthReceipt(saved.document, "b-juni", "kr-118", later)!;
      }
      const pay = document.bankTransactions[1];
      const r = reconcileTransaction(pay, document.receipts);
      expect([pay.status, r.receiptGrossTotal, r.otherMonthTotal, r.isBalanced]).toEqual(["cleared", 314, 214, true]);
      // The June receipt's VAT in June, May's once in May; May's receipt untouched.
      expect([kz66(document, may.id), kz66(document, june.id)]).toEqual([28, 15.97]);
      expect(openOf(document, "kr-118")).toBe(0);
      expect(document.receipts.find((entry) => entry.id === "kr-118")).toBe(mayBefore);
      expect(document.auditLog?.filter((entry) => entry.action === "assigned")).toHaveLength(1);
      // Released, the link alone goes: the June receipt stays, May's rest is open again.
      const released = releaseOtherMonthReceipt(document, "b-juni", "kr-118", context)!;
      const after = released.bankTransactions[1];
      expect(after).toMatchObject({ status: "receipt_missing", receiptId: expect.stringMatching(/^receipt-/) });
      expect(after.otherMonthReceipt).toBeUndefined();
      expect([openOf(released, "kr-118"), kz66(released, june.id)]).toEqual([214, 15.97]);
      expect(reconcileTransaction(after, released.receipts).remainingAmount).toBe(214);
    },
  );

  it("books the rest May's link leaves without receipt, its VAT in June, the link kept", () => {
    const linked = linkOtherMonthReceipt(mixed(), "b-juni", "kr-118", context)!;
    const rest = linked.bankTransactions[1];
    const form = { ...assignmentFormFor(rest, linked.receipts, 19), vatRate: "19" };
    const booked = bookWithoutReceipt(linked, rest.id, form, later, [0, 7, 19]);
    if (!booked || !("document" in booked)) throw new Error("Nicht gebucht");
    const pay = booked.document.bankTransactions[1];
    expect(pay).toMatchObject({
      status: "cleared",
      otherMonthReceipt: { amount: 214 },
      manualInputVat: { grossAmount: 100 },
    });
    expect([kz66(booked.document, may.id), kz66(booked.document, june.id), openOf(booked.document, "kr-118")]).toEqual([
      28, 15.97, 0,
    ]);
  });

  it("settles the rests of an April and a May receipt, each VAT once in its month", () => {
    const april = period(2026, 4);
    const document = workspaceDocument({
      periods: [locked(april), locked(may), june],
      receipts: [
        checkedReceipt("apr", april.id, 119, 19, { invoiceNumber: "A-4", bankAllocations: [allocation("b-apr", 19)] }),
        checkedReceipt("mai", may.id, 107, 7, { invoiceNumber: "M-5", bankAllocations: [allocation("b-mai", 7)] }),
      ],
      bankTransactions: [
        booking("b-apr", april.id, -19, { status: "cleared", receiptId: "apr" }),
        booking("b-mai", may.id, -7, { status: "cleared", receiptId: "mai" }),
        booking("b-juni", june.id, -200, { bookingText: "Rest A-4 und M-5" }),
      ],
    });
    const first = linkOtherMonthReceipt(document, "b-juni", "apr", context)!;
    const both = linkOtherMonthReceipt(first, "b-juni", "mai", later)!;
    const pay = both.bankTransactions[2];
    expect(pay).toMatchObject({ status: "cleared" });
    expect(pay.otherMonthReceipts?.map((link) => [link.receiptId, link.amount])).toEqual([
      ["apr", 100],
      ["mai", 100],
    ]);
    expect(pay.otherMonthReceipt).toBeUndefined();
    expect([openOf(both, "apr"), openOf(both, "mai")]).toEqual([0, 0]);
    expect([kz66(both, april.id), kz66(both, may.id), kz66(both, june.id)]).toEqual([19, 7, 0]);
    expect(both.receipts).toBe(document.receipts);
    // The reconciliation export names both, with what they settled and no input VAT of June's.
    expect(reconcileBookings([pay], both.receipts)[0]).toMatchObject({
      state: "other_month",
      row: { beleganzahl: 2, belegsumme: 200, vorsteuerAusBelegen: 0, restOderDifferenz: 0, belegnummern: "A-4 | M-5" },
    });
    expect(both.auditLog?.map((entry) => [entry.action, entry.changes.at(-1)?.after])).toEqual([
      ["assigned", "M-5 · Mai"],
      ["assigned", "A-4 · April"],
    ]);
    // Releasing April's link leaves May's, stored as one link again.
    const released = releaseOtherMonthReceipt(both, "b-juni", "apr", context)!;
    const after = released.bankTransactions[2];
    expect([after.status, after.otherMonthReceipt?.receiptId, after.otherMonthReceipts]).toEqual([
      "receipt_missing",
      "mai",
      undefined,
    ]);
    expect([openOf(released, "apr"), openOf(released, "mai")]).toEqual([100, 0]);
    // "Rückgängig" releases what is left.
    expect(openOf(undoOutgoing(both, "b-juni", context)!, "mai")).toBe(100);
  });
});

// Generated histories: receipts of three months paid whole or in instalments, early, on time or
// late, each payment naming the invoice or only its supplier, the last instalments of a month
// sometimes paid together in one transfer (a collective payment mixing months); a bookkeeper
// takes what the picker and the assignment dialog offer and books without receipt only when
// nothing is offered.

interface PlannedReceipt {
  month: number;
  grossCents: number;
  rate: number;
  parts: { month: number; share: number; named: boolean; together: boolean }[];
}

const months = [may, june, july];
const ratesOf = { DE: [0, 7, 19], AT: [0, 10, 13, 20] };

const plannedReceipt = (country: keyof typeof ratesOf) =>
  fc.record({
    month: fc.integer({ min: 0, max: 2 }),
    grossCents: fc.integer({ min: 500, max: 900_000 }),
    rate: fc.constantFrom(...ratesOf[country]),
    parts: fc.array(
      fc.record({
        month: fc.integer({ min: 0, max: 2 }),
        share: fc.integer({ min: 1, max: 5 }),
        named: fc.boolean(),
        together: fc.boolean(),
      }),
      { minLength: 1, maxLength: 3 },
    ),
  });

/** The instalments' cents: the gross shared by the shares, the last taking what is left. */
function partCents(planned: PlannedReceipt): number[] {
  const total = planned.parts.reduce((sum, part) => sum + part.share, 0);
  const cents = planned.parts.map((part) => Math.floor((planned.grossCents * part.share) / total));
  cents[cents.length - 1] += planned.grossCents - cents.reduce((sum, value) => sum + value, 0);
  return cents;
}

function history(country: string, planned: PlannedReceipt[], lockedMonths: boolean[]) {
  const receipts: Receipt[] = planned.map((p, index) =>
    checkedReceipt(`r${index}`, months[p.month].id, p.grossCents / 100, p.rate, {
      supplier: `Lieferant ${["Anker", "Birke", "Cedrus", "Delta", "Eiche", "Flint"][index]} Handelshaus`,
      invoiceNumber: `ER-${1000 + index}`,
      invoiceDate: `2026-0${5 + p.month}-05`,
    }),
  );
  const payments = planned.flatMap((p, index) =>
    partCents(p).map((cents, part) => ({
      receiptIndex: index,
      cents,
      booking: booking(`pay-${index}-${part}`, months[p.parts[part].month].id, -cents / 100, {
        date: `2026-0${5 + p.parts[part].month}-${String(10 + part).padStart(2, "0")}`,
        bookingText: p.parts[part].named ? `Überweisung ER-${1000 + index}` : "Überweisung",
        partner: receipts[index].supplier,
      }),
    })),
  );
  // A receipt's last instalment marked "together" goes into its month's collective transfer, at
  // the month's end, after every other payment: it pays what is open, so the transfer is settled
  // exactly by its receipts one after the other.
  const last = planned.map((p) =>
    p.parts.reduce((latest, part, index) => (part.month >= p.parts[latest].month ? index : latest), 0),
  );
  const collective = new Map<number, typeof payments>();
  const single = payments.filter((payment) => {
    const p = planned[payment.receiptIndex];
    const part = Number(payment.booking.id.split("-")[2]);
    if (part !== last[payment.receiptIndex] || !p.parts[part].together) return true;
    const month = p.parts[part].month;
    collective.set(month, [...(collective.get(month) ?? []), payment]);
    return false;
  });
  const together = [...collective].map(([month, parts]) => {
    const cents = parts.reduce((sum, part) => sum + part.cents, 0);
    const numbers = parts.map((part) => `ER-${1000 + part.receiptIndex}`).join(" ");
    const transfer = booking(`pay-together-${month}`, months[month].id, -cents / 100, {
      date: `2026-0${5 + month}-28`,
      bookingText: `Sammelüberweisung ${numbers}`,
      partner: "Sammelzahlung",
    });
    return { transfer, parts };
  });
  const steps = [
    ...single.map((payment) => ({ ...payment, bookingId: payment.booking.id, date: payment.booking.date })),
    ...together.flatMap(({ transfer, parts }) =>
      parts.map((part) => ({ ...part, bookingId: transfer.id, date: transfer.date })),
    ),
  ].sort((a, b) => a.date.localeCompare(b.date));
  const document = workspaceDocument({
    businesses: [business("business-default", "Mein Betrieb", country)],
    periods: months.map((p, index) => (lockedMonths[index] ? locked(p) : p)),
    receipts,
    bankTransactions: [...single.map((payment) => payment.booking), ...together.map(({ transfer }) => transfer)],
  });
  return { document, payments: steps, transfers: together.map(({ transfer }) => transfer.id) };
}

/** The bookkeeper settles one payment with what is offered for it. */
function settle(document: WorkspaceData, bookingId: string, receiptId: string): WorkspaceData {
  const pay = document.bankTransactions.find((entry) => entry.id === bookingId)!;
  const monthReceipts = document.receipts.filter((r) => r.periodId === pay.periodId);
  const picked = rankedCandidates(pay, monthReceipts, document).find((c) => c.receipt.id === receiptId);
  if (picked && !picked.otherMonth) return linkMatchSuggestion(document, bookingId, receiptId, context) ?? document;
  const offered = otherMonthReceiptsForBooking(pay, document).find((c) => c.receipt.id === receiptId);
  if (picked || offered) return linkOtherMonthReceipt(document, bookingId, receiptId, context) ?? document;
  const form = { ...assignmentFormFor(pay, [], 19), vatRate: "19" };
  const booked = bookWithoutReceipt(document, bookingId, form, context);
  if (booked && "question" in booked && booked.question.receipt.id === receiptId)
    return linkOtherMonthReceipt(document, bookingId, receiptId, context) ?? document;
  return booked && "document" in booked ? booked.document : document;
}

// Invoices of the same months: paid whole or in two parts, credited before or after being paid
// (the credit refunded), cancelled after being paid (refunded whole), or paid and returned.

type InvoiceFate = "whole" | "parts" | "creditedBefore" | "creditedAfter" | "cancelled" | "returned";

interface PlannedInvoice {
  month: number;
  items: { rate: number; cents: number }[];
  fate: InvoiceFate;
  payMonths: number[];
  laterMonth: number;
  creditShare: number;
}

const plannedInvoice = (country: keyof typeof ratesOf) =>
  fc.record({
    month: fc.integer({ min: 0, max: 2 }),
    // Distinct rates: each rate's VAT is then rounded once, on the invoice as in its sales.
    items: fc
      .shuffledSubarray(salesRatesOf[country], { minLength: 1, maxLength: 2 })
      .chain((itemRates) =>
        fc.tuple(
          ...itemRates.map((rate) =>
            fc.record({ rate: fc.constant(rate), cents: fc.integer({ min: 100, max: 400_000 }) }),
          ),
        ),
      ),
    fate: fc.constantFrom<InvoiceFate>("whole", "parts", "creditedBefore", "creditedAfter", "cancelled", "returned"),
    payMonths: fc.array(fc.integer({ min: 0, max: 2 }), { minLength: 2, maxLength: 2 }),
    laterMonth: fc.integer({ min: 0, max: 2 }),
    creditShare: fc.integer({ min: 1, max: 99 }),
  });

const salesRatesOf = { DE: [19, 7, 0], AT: [20, 13, 10, 0] };

/** An invoice line's VAT in cents: the rate of the net, rounded half away from zero. */
function vatCents(netCents: number, rate: number): number {
  return Math.round((netCents * rate) / 100);
}

type Step =
  | { date: string; kind: "receipt"; bookingId: string; receiptId: string }
  | { date: string; kind: "pay" | "refund" | "return"; bookingId: string; invoice: number };

function invoiceHistory(planned: PlannedInvoice[]) {
  const invoices = planned.map((p, index) =>
    testInvoice({
      id: `inv${index}`,
      invoiceNumber: `AR-2026-${500 + index}`,
      customerId: "qv-cust-1",
      status: "sent",
      invoiceDate: `2026-0${5 + p.month}-03`,
      items: p.items.map((item, at) => ({
        id: `inv${index}-${at}`,
        description: "Leistung",
        quantity: 1,
        unitPrice: item.cents / 100,
        vatRate: item.rate,
      })),
    }),
  );
  const bookings: BankTransaction[] = [];
  const steps: Step[] = [];
  const creditNotes = planned.map((p, index) => {
    const gross = p.items.reduce((sum, item) => sum + item.cents + vatCents(item.cents, item.rate), 0);
    const cents = Math.max(1, Math.floor((gross * p.creditShare) / 100));
    return testCreditNote({
      id: `gs${index}`,
      invoiceId: `inv${index}`,
      creditNoteNumber: `GS-2026-${500 + index}`,
      draft: { gross: formatAmountText(cents / 100), vatRate: String(p.items[0].rate), reason: "" },
      status: "sent",
    });
  });
  planned.forEach((p, index) => {
    const number = invoices[index].invoiceNumber;
    const gross = amountInCents(invoiceTotals(invoices[index].items).gross);
    const credit = amountInCents(
      invoiceTotals(creditNoteInvoice(invoices[index], creditNotes[index].draft).items).gross,
    );
    const payments =
      p.fate === "parts"
        ? [Math.floor(gross / 2), gross - Math.floor(gross / 2)]
        : [p.fate === "creditedBefore" ? gross - credit : gross];
    const payMonths = [...p.payMonths].sort().slice(0, payments.length);
    payments.forEach((cents, part) => {
      const month = payMonths[part];
      const date = `2026-0${5 + month}-${String(11 + part).padStart(2, "0")}`;
      const id = `in-${index}-${part}`;
      bookings.push(
        booking(id, months[month].id, cents / 100, {
          date,
          bookingText: `Zahlung ${number}`,
          partner: "Kunde Nord GmbH",
        }),
      );
      steps.push({ date, kind: "pay", bookingId: id, invoice: index });
    });
    const later = Math.max(p.laterMonth, payMonths[payMonths.length - 1]);
    const date = `2026-0${5 + later}-25`;
    if (p.fate === "creditedAfter" || p.fate === "cancelled") {
      const amount = p.fate === "cancelled" ? gross : credit;
      bookings.push(
        booking(`out-${index}`, months[later].id, -amount / 100, { date, bookingText: `Erstattung ${number}` }),
      );
      steps.push({ date, kind: "refund", bookingId: `out-${index}`, invoice: index });
    }
    if (p.fate === "returned") {
      bookings.push(
        booking(`rls-${index}`, months[later].id, -gross / 100, { date, bookingText: `RUECKLASTSCHRIFT ${number}` }),
      );
      steps.push({ date, kind: "return", bookingId: `rls-${index}`, invoice: index });
    }
  });
  return { invoices, creditNotes, bookings, steps };
}

function linesCents(lines: readonly VatLine[]): Map<number, { net: number; vat: number; gross: number }> {
  const byRate = new Map<number, { net: number; vat: number; gross: number }>();
  for (const line of lines) {
    const sum = byRate.get(line.vatRate) ?? { net: 0, vat: 0, gross: 0 };
    sum.net += amountInCents(line.net);
    sum.vat += amountInCents(line.vat);
    sum.gross += amountInCents(line.gross);
    byRate.set(line.vatRate, sum);
  }
  for (const [rate, sum] of byRate) if (sum.net === 0 && sum.vat === 0 && sum.gross === 0) byRate.delete(rate);
  return byRate;
}

describe("generated three-month histories of one business", () => {
  it("count each receipt's VAT and each invoice's revenue once, and every open amount is gross less settlements", () => {
    fc.assert(
      fc.property(
        fc
          .constantFrom<keyof typeof ratesOf>("DE", "AT")
          .chain((country) =>
            fc.tuple(
              fc.constant(country),
              fc.array(plannedReceipt(country), { minLength: 1, maxLength: 6 }),
              fc.array(plannedInvoice(country), { maxLength: 4 }),
            ),
          ),
        fc.array(fc.boolean(), { minLength: 3, maxLength: 3 }),
        ([country, planned, plannedInvoices], lockedMonths) => {
          const { document: start, payments, transfers } = history(country, planned, lockedMonths);
          const sales = invoiceHistory(plannedInvoices);
          let data = testData({
            customers: [{ ...createCustomer(1), id: "qv-cust-1", companyName: "Kunde Nord GmbH" }],
            invoices: sales.invoices,
            creditNotes: sales.creditNotes.filter((_, index) => plannedInvoices[index].fate === "creditedBefore"),
          });
          let document: WorkspaceData = { ...start, bankTransactions: [...start.bankTransactions, ...sales.bookings] };
          const steps: Step[] = [
            ...payments.map((payment) => ({
              date: payment.date,
              kind: "receipt" as const,
              bookingId: payment.bookingId,
              receiptId: `r${payment.receiptIndex}`,
            })),
            ...sales.steps,
          ].sort((a, b) => a.date.localeCompare(b.date));
          const withStatuses = (result: IncomeResult | null) => {
            if (!result) throw new Error("Nicht gebucht");
            document = result.document;
            data = withPaymentStatuses(data, result, receivedPaymentsOf(document, "business-default"));
          };
          for (const step of steps) {
            if (step.kind === "receipt") {
              document = settle(document, step.bookingId, step.receiptId);
              continue;
            }
            const invoice = data.invoices[step.invoice];
            if (step.kind === "pay") {
              withStatuses(
                linkInvoiceToPayment(document, step.bookingId, invoice, undefined, context, data.creditNotes),
              );
            } else if (step.kind === "return") {
              withStatuses(bookReturnedPayment(document, step.bookingId, context));
            } else {
              // Credited or cancelled once paid; the bookkeeper takes the target offered for the refund.
              const credit = sales.creditNotes[step.invoice];
              data =
                plannedInvoices[step.invoice].fate === "cancelled"
                  ? {
                      ...data,
                      invoices: data.invoices.map((entry) =>
                        entry === invoice ? { ...entry, status: "cancelled" } : entry,
                      ),
                    }
                  : { ...data, creditNotes: [...data.creditNotes, credit] };
              const refund = document.bankTransactions.find((entry) => entry.id === step.bookingId)!;
              const target = refundTargets(refund, document, data).find((t) => t.invoice.id === invoice.id);
              withStatuses(
                target ? bookRefund(document, step.bookingId, invoice.id, target.creditNote?.id, data, context) : null,
              );
            }
          }

          const open = receiptOpenAmounts(document.receipts, document.bankTransactions);
          const paid = new Map<string, number>();
          for (const payment of payments) {
            const id = `r${payment.receiptIndex}`;
            paid.set(id, (paid.get(id) ?? 0) + payment.cents);
          }
          planned.forEach((p, index) => {
            const id = `r${index}`;
            expect({ id, open: amountInCents(open.get(id) ?? -1) }).toEqual({
              id,
              open: p.grossCents - (paid.get(id) ?? 0),
            });
          });
          for (const [index, month] of months.entries()) {
            const vat = planned
              .filter((p) => p.month === index)
              .reduce((sum, p) => sum + amountInCents(vatLineFromGross(p.grossCents / 100, p.rate).vat), 0);
            expect({ month: month.id, kz66: amountInCents(kz66(document, month.id)) }).toEqual({
              month: month.id,
              kz66: vat,
            });
          }
          // Every payment settled by a receipt, an invoice or a correction, none with input VAT of its own.
          for (const entry of document.bankTransactions) expect(entry.manualInputVat).toBeUndefined();
          // A collective transfer is settled exactly by its receipts, of its month and of others
          // (its status is left as filed where its month is locked).
          for (const id of transfers) {
            const transfer = document.bankTransactions.find((entry) => entry.id === id)!;
            const r = reconcileTransaction(transfer, document.receipts);
            const filed = lockedMonths[months.findIndex((month) => month.id === transfer.periodId)];
            expect({ id, cleared: filed || transfer.status === "cleared", rest: r.remainingAmount }).toEqual({
              id,
              cleared: true,
              rest: 0,
            });
          }
          // A settlement from another month leaves the receipt (and its month) as it was.
          const monthOf = new Map(document.bankTransactions.map((entry) => [entry.id, entry.periodId]));
          for (const r of document.receipts)
            for (const a of r.bankAllocations ?? []) expect(monthOf.get(a.bankTransactionId)).toBe(r.periodId);

          // Each invoice's revenue: its lines less what was credited, none when cancelled or returned.
          const received = receivedPaymentsOf(document, "business-default");
          plannedInvoices.forEach((p, index) => {
            const invoice = sales.invoices[index];
            const invoiceLines = p.items.map((item) => ({
              vatRate: item.rate,
              net: item.cents / 100,
              vat: vatCents(item.cents, item.rate) / 100,
              gross: (item.cents + vatCents(item.cents, item.rate)) / 100,
            }));
            const creditItem = creditNoteInvoice(invoice, sales.creditNotes[index].draft).items[0];
            const creditNet = amountInCents(creditItem.unitPrice);
            const creditLine = {
              vatRate: creditItem.vatRate,
              net: -creditNet / 100,
              vat: -vatCents(creditNet, creditItem.vatRate) / 100,
              gross: -(creditNet + vatCents(creditNet, creditItem.vatRate)) / 100,
            };
            const expected =
              p.fate === "cancelled" || p.fate === "returned"
                ? []
                : p.fate === "creditedBefore" || p.fate === "creditedAfter"
                  ? [...invoiceLines, creditLine]
                  : invoiceLines;
            const booked = document.salesEntries
              .filter((sale) => sale.id.endsWith(`-invoice-${invoice.id}`))
              .flatMap((sale) => sale.vatBreakdown ?? []);
            const want = linesCents(expected);
            const got = linesCents(booked);
            const grossOf = (lines: Map<number, { gross: number }>) =>
              [...lines.values()].reduce((sum, l) => sum + l.gross, 0);
            expect({ invoice: invoice.id, fate: p.fate, gross: grossOf(got) }).toEqual({
              invoice: invoice.id,
              fate: p.fate,
              gross: grossOf(want),
            });
            // One payment per rate line: each rate's net and VAT exactly as invoiced and credited.
            if (p.fate !== "parts" && p.fate !== "creditedBefore")
              expect({ invoice: invoice.id, fate: p.fate, lines: got }).toEqual({
                invoice: invoice.id,
                fate: p.fate,
                lines: want,
              });
            const status = data.invoices[index].status;
            const owed = invoiceOpenAmount(data.invoices[index], data.creditNotes, received);
            const gross = amountInCents(invoiceTotals(invoice.items).gross);
            expect({ invoice: invoice.id, fate: p.fate, status, owed: amountInCents(owed) }).toEqual({
              invoice: invoice.id,
              fate: p.fate,
              status: p.fate === "cancelled" ? "cancelled" : p.fate === "returned" ? "sent" : "paid",
              owed: p.fate === "returned" ? gross : 0,
            });
          });
        },
      ),
      { numRuns: 100 },
    );
    // Sized for a loaded two-core machine: each run books up to some twenty payments.
  }, 120_000);
});

// Corrections of revenue: refunds of credit notes and cancellations, returned payments.

const march = period(2026, 3);
const april = period(2026, 4);

/** RE-2026-041 (net 2.157,52 €, VAT 409,93 €) paid in full in March. */
function paidInvoice(overrides: Partial<Invoice> = {}): { document: WorkspaceData; invoice: Invoice } {
  const invoice = testInvoice({
    id: "inv-41",
    invoiceNumber: "RE-2026-041",
    status: "sent",
    items: [{ id: "i1", description: "Montage", quantity: 1, unitPrice: 2157.52, vatRate: 19 }],
    ...overrides,
  });
  const document = workspaceDocument({
    periods: [locked(march), april],
    bankTransactions: [
      booking("in-41", march.id, 2567.45, { date: "2026-03-12", reference: "RE-2026-041" }),
      booking("out", april.id, -357, { date: "2026-04-20", bookingText: "Erstattung GS-RE-2026-041-1" }),
    ],
  });
  const linked = linkInvoiceToPayment(document, "in-41", invoice, undefined, context)!;
  return { document: linked.document, invoice: { ...invoice, status: "paid" } };
}

function kz81(document: WorkspaceData, periodId: string) {
  return computeVatSummary(periodId, document.salesEntries, document.receipts, document.bankTransactions);
}

describe("a refund of a credit note of a paid invoice", () => {
  const creditNote = testCreditNote({
    id: "gs-1",
    invoiceId: "inv-41",
    creditNoteNumber: "GS-RE-2026-041-1",
    issueDate: "2026-04-15",
    draft: { gross: "357,00", vatRate: "19", reason: "Minderung" },
    status: "sent",
  });

  it("lowers the output VAT and Kz 81 of its month by the credit note, never adds input VAT", () => {
    const { document, invoice } = paidInvoice();
    expect([kz81(document, march.id).netSales19, kz81(document, march.id).vatSales19]).toEqual([2157.52, 409.93]);
    const data = testData({ invoices: [invoice], creditNotes: [creditNote] });
    const pay = document.bankTransactions[1];
    expect(refundTargets(pay, document, data)).toMatchObject([{ creditNote: { id: "gs-1" }, refundable: 357 }]);
    expect(inputVatRefusal(pay, document, data)).toMatch(/^Diese Abbuchung erstattet Gutschrift GS-RE-2026-041-1 zu/);
    const refunded = bookRefund(document, "out", "inv-41", "gs-1", data, context)!.document;
    const aprilFigures = kz81(refunded, april.id);
    expect([aprilFigures.netSales19, aprilFigures.vatSales19, aprilFigures.inputVat]).toEqual([-300, -57, 0]);
    expect(kz81(refunded, march.id).netSales19).toBe(2157.52);
    expect(refunded.bankTransactions[1]).toMatchObject({
      status: "cleared",
      linkedInvoiceId: "inv-41",
      linkedCreditNoteId: "gs-1",
    });
    expect(refunded.bankTransactions[1].manualInputVat).toBeUndefined();
    expect(refunded.auditLog?.[0]).toMatchObject({ action: "assigned", reason: expect.stringContaining("Erstattung") });
    expect([...refundedCreditNotesOf(refunded, "business-default")]).toEqual(["gs-1"]);
    // Booked back, the refund lowers nothing any more.
    const undone = undoOutgoing(refunded, "out", context)!;
    expect(kz81(undone, april.id).netSales19).toBe(0);
    expect(undone.bankTransactions[1]).toMatchObject({ status: "receipt_missing" });
    expect(undone.bankTransactions[1].linkedCreditNoteId).toBeUndefined();
    expect([...refundedCreditNotesOf(document, "business-default")]).toEqual([]);
    // Refunded, the invoice owes nothing and offers nothing more to refund.
    const received = receivedPaymentsOf(refunded, "business-default");
    expect(invoiceOpenAmount({ ...invoice, status: "sent" }, [creditNote], received)).toBe(0);
    expect(refundTargets(refunded.bankTransactions[1], { ...refunded }, data)).toMatchObject([{ refundable: 357 }]);
    const second = booking("out-2", april.id, -357);
    const twice = { ...refunded, bankTransactions: [...refunded.bankTransactions, second] };
    expect(refundTargets(second, twice, data)).toEqual([]);
    expect(bookRefund(twice, "out-2", "inv-41", "gs-1", data, context)).toBeNull();
  });

  it("lowers nothing when the credit note was taken off the payment already", () => {
    const invoice = testInvoice({ id: "inv-41", status: "sent", items: paidInvoice().invoice.items });
    const document = workspaceDocument({
      bankTransactions: [booking("in", april.id, 2210.45), booking("out", april.id, -357)],
    });
    const paid = linkInvoiceToPayment(document, "in", invoice, undefined, context, [creditNote])!.document;
    const data = testData({ invoices: [invoice], creditNotes: [creditNote] });
    expect(refundTargets(paid.bankTransactions[1], paid, data)).toEqual([]);
    expect(bookRefund(paid, "out", "inv-41", "gs-1", data, context)).toBeNull();
  });

  it("of a cancelled invoice reverses what its payment booked, at the invoice's rates", () => {
    const { document, invoice } = paidInvoice({
      items: [
        { id: "a", description: "Ware", quantity: 1, unitPrice: 100, vatRate: 7 },
        { id: "b", description: "Montage", quantity: 1, unitPrice: 200, vatRate: 19 },
      ],
    });
    const whole = { ...document, bankTransactions: [document.bankTransactions[0], booking("out", april.id, -345)] };
    const cancelled = { ...invoice, status: "cancelled" as const, cancellationNumber: "ST-2026-002" };
    const data = testData({ invoices: [cancelled] });
    const refunded = bookRefund(whole, "out", "inv-41", undefined, data, context)!.document;
    const figures = kz81(refunded, april.id);
    expect([figures.netSales7, figures.vatSales7, figures.netSales19, figures.vatSales19]).toEqual([
      -100, -7, -200, -38,
    ]);
  });
});

describe("a refund to a customer of a recorded sale", () => {
  it("lowers its month at the sale's rates, once, and never an invoice's sale", () => {
    const recorded = sale(march.id, 214, 7, { id: "sale-kasse", description: "Tagesumsatz 12.03." });
    const invoiced = sale(march.id, 214, 19, { id: "sale-bank-in-1-invoice-inv-1" });
    const document = workspaceDocument({
      periods: [march, april],
      salesEntries: [recorded, invoiced],
      bankTransactions: [booking("out", april.id, -107, { bookingText: "Erstattung Kunde" })],
    });
    const pay = document.bankTransactions[0];
    expect(saleRefundTargets(pay, document)).toEqual([{ sale: recorded, refundable: 214 }]);
    const refunded = bookSaleRefund(document, "out", "sale-kasse", context)!.document;
    const figures = kz81(refunded, april.id);
    expect([figures.netSales7, figures.vatSales7, figures.inputVat]).toEqual([-100, -7, 0]);
    expect(refunded.bankTransactions[0]).toMatchObject({ status: "cleared", linkedSalesEntryId: "sale-kasse" });
    // A second refund takes only what is left.
    const second = booking("out-2", april.id, -150);
    const twice = { ...refunded, bankTransactions: [...refunded.bankTransactions, second] };
    expect(saleRefundTargets(second, twice)).toEqual([]);
    const rest = bookSaleRefund(twice, "out-2", "sale-kasse", context)!.document;
    expect(rest.salesEntries.find((entry) => entry.id === "sale-bank-out-2-refund")?.totalGross).toBe(-107);
    expect(bookSaleRefund(document, "out", invoiced.id, context)).toBeNull();
  });
});

describe("a returned direct debit", () => {
  /** RE-2026-033 (119,00 €, or the gross of `items`) paid by direct debit in March and returned in April. */
  function returned(items?: Invoice["items"], gross = 119) {
    const invoice = testInvoice({
      id: "inv-33",
      invoiceNumber: "RE-2026-033",
      status: "sent",
      ...(items ? { items } : {}),
    });
    const document = workspaceDocument({
      periods: [march, april],
      bankTransactions: [
        booking("in-33", march.id, gross, { date: "2026-03-05", bookingText: "LASTSCHRIFT RE-2026-033" }),
        booking("rls", april.id, -gross, { date: "2026-04-02", bookingText: "RUECKLASTSCHRIFT RE-2026-033 MD06" }),
      ],
    });
    const linked = linkInvoiceToPayment(document, "in-33", invoice, undefined, context)!;
    return { document: linked.document, invoice };
  }

  it("reverses the sale its payment booked and opens the invoice again", () => {
    const { document, invoice } = returned();
    const debit = document.bankTransactions[1];
    expect(returnedPaymentFor(debit, document)?.id).toBe("in-33");
    // Never matched as the payment of a receipt, however well one fits.
    const fitting = receipt("r-119", april.id, 119, { supplier: "Lastschrift", status: "checked" });
    expect(canTakeReceipt(debit, [])).toBe(false);
    expect(receiptMatchCandidates([debit], [fitting])).toEqual([]);
    expect(receiptMatchCandidates([{ ...debit, bookingText: "LASTSCHRIFT RE-2026-033" }], [fitting])).not.toEqual([]);
    const result = bookReturnedPayment(document, "rls", context)!;
    expect(result.reopenInvoiceId).toBe("inv-33");
    const after = result.document;
    expect(kz81(after, march.id).netSales19).toBe(100);
    expect([kz81(after, april.id).netSales19, kz81(after, april.id).vatSales19]).toEqual([-100, -19]);
    expect(after.bankTransactions[1]).toMatchObject({ status: "cleared", returnsBookingId: "in-33" });
    expect(after.auditLog?.[0].changes).toContainEqual({
      field: "invoiceStatus",
      label: "Rechnung RE-2026-033",
      before: "Bezahlt",
      after: "Offen",
    });
    const received = receivedPaymentsOf(after, "business-default");
    expect(invoiceOpenAmount(invoice, [], received)).toBe(119);
    // Returned once, it is not returned again by another debit.
    const again = booking("rls-2", april.id, -119, { date: "2026-04-03", bookingText: "Rückbuchung RE-2026-033" });
    expect(
      returnedPaymentFor(again, { ...after, bankTransactions: [...after.bankTransactions, again] }),
    ).toBeUndefined();
  });

  it("undone or deleted, lets its invoice be paid again, only when the payments settle it", () => {
    const { document, invoice } = returned();
    const data = testData({ invoices: [{ ...invoice, status: "paid" }] });
    const result = bookReturnedPayment(document, "rls", context)!;
    const reopened = withPaymentStatuses(data, result, receivedPaymentsOf(result.document, "business-default"));
    expect(reopened.invoices[0].status).toBe("sent");
    const debit = result.document.bankTransactions[1];
    expect(invoiceReopenedByReturn(debit)).toBe("inv-33");
    for (const undone of [
      undoOutgoing(result.document, "rls", context)!,
      deleteBooking(result.document, "rls", context)!,
    ]) {
      const received = receivedPaymentsOf(undone, "business-default");
      expect(markPaidIfSettled(reopened, "inv-33", received).invoices[0].status).toBe("paid");
      // Owing more than 1 euro beyond the payment (gross 120,01 €), it stays open.
      const more = {
        ...reopened,
        invoices: [{ ...reopened.invoices[0], items: [{ ...invoice.items[0], unitPrice: 100.85 }] }],
      };
      expect(markPaidIfSettled(more, "inv-33", received).invoices[0].status).toBe("sent");
    }
    // Other debits reopened nothing.
    expect(invoiceReopenedByReturn(booking("x", april.id, -119, { linkedInvoiceId: "inv-33" }))).toBeUndefined();
  });

  it("opens an invoice of a euro or less too: nothing received is no payment within the euro", () => {
    const items = [{ id: "i", description: "Leistung", quantity: 1, unitPrice: 1, vatRate: 0 }];
    const { document, invoice } = returned(items, 1);
    const result = bookReturnedPayment(document, "rls", context)!;
    const received = receivedPaymentsOf(result.document, "business-default");
    const data = testData({ invoices: [{ ...invoice, status: "paid" }] });
    expect(withPaymentStatuses(data, result, received).invoices[0].status).toBe("sent");
    expect(markPaidIfSettled(testData({ invoices: [invoice] }), "inv-33", received).invoices[0].status).toBe("sent");
  });

  it("takes no input VAT when booked without a receipt: refused with where to book it, 0 % allowed", () => {
    const { document } = returned();
    const debit = document.bankTransactions[1];
    const refusal = inputVatRefusal(debit, document, testData({}));
    expect(refusal).toMatch(
      /^Diese Abbuchung gibt den Zahlungseingang vom 05\.03\.2026 .*„Als Rücklastschrift buchen“/,
    );
    const withVat = { ...assignmentFormFor(debit, [], 19), vatRate: "19" };
    expect(bookWithoutReceipt(document, "rls", withVat, context, undefined, "", refusal)).toEqual({
      error: refusal,
      warning: "Keine Vorsteuer",
    });
    const without = bookWithoutReceipt(document, "rls", { ...withVat, vatRate: "0" }, context, undefined, "", refusal);
    expect(without && "document" in without).toBe(true);
    // A debit that corrects nothing is not refused.
    const plain = booking("p", april.id, -50, { bookingText: "Bürobedarf" });
    expect(inputVatRefusal(plain, { ...document, bankTransactions: [plain] }, testData({}))).toBeNull();
  });

  it.each([
    ["a debit without return words", { bookingText: "Überweisung RE-2026-033" }],
    ["another amount", { amount: -118.99 }],
    ["another reference", { bookingText: "Rücklastschrift RE-2026-099" }],
    ["a payment after the debit", { date: "2026-03-01" }],
  ])("is not recognised for %s", (_name, fields) => {
    const { document } = returned();
    const debit = { ...document.bankTransactions[1], ...fields };
    expect(
      returnedPaymentFor(debit, { ...document, bankTransactions: [document.bankTransactions[0], debit] }),
    ).toBeUndefined();
  });
});
