// Automatic assignment and linking over generated months of what banks and shops really give.

import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  allocatedAmountForTransaction,
  allocatedReceiptAmount,
  openReceiptAmount,
  reconcileTransaction,
} from "../../accounting/allocation";
import { bestReceiptForTransaction } from "../../accounting/matching";
import { amountInCents, roundToCents } from "../../accounting/money";
import type { BankTransaction, Receipt } from "../../accounting/records";
import type { WorkspaceData } from "../../store/types";
import {
  applyAutoAssignments,
  chooseAutoAssignments,
  chosenReceiptId,
  linkMatchSuggestion,
  matchingRows,
  receiptMatchCandidates,
} from "./matching-actions";
import {
  needsReceipt,
  reconciliationState,
  reconciliationStateLabel,
  recomputeOutgoingStatuses,
  releaseReceiptFromTransaction,
} from "./reconciliation";
import { changeContext, withReceipts } from "./record-changes";
import { allocation, booking, receipt, workspaceDocument } from "./test-fixtures";

/** The supplier as the receipt prints it, and the booking text and partner the bank gives. */
const suppliers: readonly { supplier: string; text: string; partner: string }[] = [
  {
    supplier: "Amazon EU S.à r.l.",
    text: "302-4471128-5530721 Amazon.de",
    partner: "AMAZON PAYMENTS EUROPE S.C.A.",
  },
  {
    supplier: "Deutsche Telekom AG",
    text: "SEPA-Lastschrift Kd-Nr 4711 Rechnung 03/2026",
    partner: "Telekom Deutschland GmbH",
  },
  { supplier: "REWE Markt GmbH", text: "Kartenzahlung girocard REWE SAGT DANKE 4711", partner: "" },
  {
    supplier: "Zalando SE",
    text: "PP.8841.PP . Zalando SE, Ihr Einkauf bei Zalando SE",
    partner: "PayPal Europe S.a.r.l. et Cie S.C.A",
  },
  { supplier: "Bäckerei Müller", text: "Kartenzahlung girocard BAECKEREI MUELLER", partner: "" },
  { supplier: "Vodafone GmbH", text: "SEPA-Lastschrift Kundennr 123456", partner: "Vodafone GmbH" },
  { supplier: "Metro Deutschland GmbH", text: "METRO SAGT DANKE Kartenzahlung", partner: "METRO Cash & Carry" },
  { supplier: "Café Sonne", text: "SumUp *Cafe Sonne", partner: "SumUp Payments Limited" },
  { supplier: "Buchhandlung Schäfer", text: "Zettle_*Buchhandlung Schaefer", partner: "PayPal (Europe)" },
  { supplier: "Hornbach Baumarkt AG", text: "HORNBACH BAUMARKT FIL. 123 girocard", partner: "" },
  // Some bank exports give umlauts as a letter and a combining mark.
  { supplier: "Drogerie Müller", text: "SEPA-Lastschrift Drogerie Mu\u0308ller", partner: "" },
  // Card payments abroad, direct debits with their SEPA fields, standing orders, marketplace codes.
  {
    supplier: "Hotel Adlon Kempinski",
    text: "VISA Debit HOTEL ADLON BERLIN\nFremdwährung USD 152,00 Kurs 1,0860",
    partner: "",
  },
  {
    supplier: "Gärtnerei Blüm GmbH",
    text: "SEPA-BASISLASTSCHRIFT EREF+ 2026-0311 MREF+ GB-77 CRED+ DE98ZZZ09999999999 SVWZ+ RECHNUNG 2026-0311",
    partner: "GAERTNEREI BLUEM GMBH",
  },
  { supplier: "Hausverwaltung Schmidt", text: "DAUERAUFTRAG MIETE BUERO 03/2026", partner: "Schmidt Hausverwaltung" },
  { supplier: "Amazon EU S.à r.l.", text: "AMZN Mktp DE*2X3Y4Z", partner: "" },
];

type Scenario =
  | "exact"
  | "fee"
  | "instalments"
  | "collective"
  | "skonto"
  | "refund"
  | "other-month"
  | "ignored"
  | "private"
  | "paid-before"
  | "no-receipt";

interface Purchase {
  scenario: Scenario;
  supplier: number;
  cents: number;
  second: number;
  day: number;
  lag: number;
}

const purchase = fc.record({
  scenario: fc.constantFrom<Scenario>(
    "exact",
    "exact",
    "exact",
    "fee",
    "instalments",
    "collective",
    "skonto",
    "refund",
    "other-month",
    "ignored",
    "private",
    "paid-before",
    "no-receipt",
  ),
  supplier: fc.nat({ max: suppliers.length - 1 }),
  // A small pool of common prices makes equal amounts from different suppliers frequent.
  cents: fc.oneof(fc.constantFrom(1999, 4999, 11900, 3995), fc.integer({ min: 250, max: 250_000 })),
  second: fc.integer({ min: 100, max: 50_000 }),
  day: fc.integer({ min: 1, max: 31 }),
  lag: fc.integer({ min: 0, max: 25 }),
});

function dayOf(periodId: string, day: number, back = 0): string {
  const [year, month] = periodId.split("-").map(Number);
  const date = new Date(Date.UTC(year, month - 1, Math.min(day, 28 + (month === 2 ? 0 : 2)) - back));
  return date.toISOString().slice(0, 10);
}

/** One month's records; the receipt is dated `lag` days before its booking, also in the month before. */
function monthOf(purchases: readonly Purchase[]): WorkspaceData {
  const bookings: BankTransaction[] = [];
  const receipts: Receipt[] = [];
  purchases.forEach((entry, index) => {
    const { supplier, text, partner } = suppliers[entry.supplier];
    const gross = entry.cents / 100;
    const periodId = entry.scenario === "other-month" ? "2026-02" : "2026-03";
    const date = dayOf(periodId, entry.day);
    const invoiceDate = dayOf(periodId, entry.day, entry.lag);
    const out = (id: string, amount: number, extra: Partial<BankTransaction> = {}) =>
      bookings.push(booking(`b${index}${id}`, periodId, amount, { date, bookingText: text, partner, ...extra }));
    const bill = (id: string, amount: number, extra: Partial<Receipt> = {}) =>
      receipts.push(receipt(`r${index}${id}`, periodId, amount, { supplier, invoiceDate, ...extra }));
    switch (entry.scenario) {
      case "fee":
        bill("", gross);
        out("", -roundToCents(gross + (entry.second % 99) / 100 + 0.01));
        break;
      case "instalments": {
        const first = roundToCents(Math.floor(entry.cents / 2) / 100);
        bill("", gross);
        out("a", -first);
        out("b", -roundToCents(gross - first), { date: dayOf(periodId, entry.day + 14) });
        break;
      }
      case "collective":
        bill("a", gross);
        bill("b", entry.second / 100);
        out("", -roundToCents(gross + entry.second / 100));
        break;
      case "skonto":
        bill("", gross);
        out("", -roundToCents(Math.round(entry.cents * 0.98) / 100));
        break;
      case "refund":
        bill("", -gross, { invoiceNumber: `GS-${index}` });
        out("", gross);
        break;
      case "ignored":
        bill("", gross);
        out("", -gross, { status: "ignored" });
        break;
      case "private":
        bill("", gross, { status: "not_deductible" });
        out("", -gross);
        break;
      case "paid-before":
        bill("", gross, { status: "checked", bankAllocations: [allocation(`b${index}`, gross)] });
        out("", -gross);
        break;
      case "no-receipt":
        out("", -gross, { status: entry.second % 2 ? "cleared" : "receipt_missing" });
        break;
      default:
        bill("", gross);
        out("", -gross);
    }
  });
  return workspaceDocument({ bankTransactions: recomputeOutgoingStatuses(bookings, receipts), receipts });
}

function shuffled<T>(list: readonly T[], seed: number): T[] {
  const copy = [...list];
  let state = seed >>> 0 || 1;
  for (let at = copy.length - 1; at > 0; at -= 1) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    const other = state % (at + 1);
    [copy[at], copy[other]] = [copy[other], copy[at]];
  }
  return copy;
}

function run(document: WorkspaceData) {
  const bookings = document.bankTransactions.filter((entry) => entry.periodId === "2026-03");
  const receipts = document.receipts.filter((entry) => entry.periodId === "2026-03");
  const candidates = receiptMatchCandidates(bookings, receipts);
  const chosen = chooseAutoAssignments(candidates, { bookings, receipts });
  const after = applyAutoAssignments(document, chosen, changeContext("business-default", new Date(2026, 3, 2)));
  return { candidates, chosen, after };
}

const pairsOf = (chosen: readonly { transactionId: string; receiptId: string }[]) =>
  chosen.map((pair) => `${pair.transactionId}>${pair.receiptId}`).sort();

const allocationsOf = (entry: Receipt) => ({
  bankTransactionId: entry.bankTransactionId,
  bankAllocations: entry.bankAllocations?.map(({ bankTransactionId, amount }) => ({ bankTransactionId, amount })),
});

const month = fc.array(purchase, { minLength: 1, maxLength: 40 });
const seeds = fc.integer({ min: 1, max: 2 ** 31 });

describe("automatic assignment over realistic months", () => {
  it("pays no receipt beyond its gross and no booking beyond its amount, each at most once", () => {
    fc.assert(
      fc.property(month, (purchases) => {
        const document = monthOf(purchases);
        const { chosen, after } = run(document);
        expect(new Set(chosen.map((pair) => pair.receiptId)).size).toBe(chosen.length);
        expect(new Set(chosen.map((pair) => pair.transactionId)).size).toBe(chosen.length);
        const beforeReceipts = new Map(document.receipts.map((entry) => [entry.id, entry]));
        const bookings = new Map(document.bankTransactions.map((entry) => [entry.id, entry]));
        for (const pair of chosen) {
          const paid = beforeReceipts.get(pair.receiptId)!;
          const bank = bookings.get(pair.transactionId)!;
          expect(paid.periodId).toBe(bank.periodId);
          expect(bank.amount).toBeLessThan(0);
          expect(bank.status).not.toBe("ignored");
          expect(paid.status).not.toBe("not_deductible");
          expect(openReceiptAmount(paid)).toBeGreaterThan(0);
          expect(pair.amountDelta!).toBeLessThanOrEqual(1);
        }
        for (const entry of after.receipts) {
          if (entry.grossAmount > 0)
            expect(amountInCents(allocatedReceiptAmount(entry))).toBeLessThanOrEqual(
              amountInCents(entry.grossAmount) + 1,
            );
          else expect(entry).toEqual(beforeReceipts.get(entry.id));
          if (entry.periodId !== "2026-03") expect(entry).toEqual(beforeReceipts.get(entry.id));
        }
        for (const bank of after.bankTransactions) {
          const r = reconcileTransaction(bank, after.receipts);
          expect(amountInCents(r.receiptGrossTotal)).toBeLessThanOrEqual(Math.abs(amountInCents(bank.amount)) + 100);
          if (bank.periodId !== "2026-03" || bank.status === "ignored") expect(bank).toEqual(bookings.get(bank.id));
        }
      }),
      { numRuns: 150 },
    );
  });

  it("chooses the same pairs whatever the order of the records", () => {
    fc.assert(
      fc.property(month, seeds, (purchases, seed) => {
        const document = monthOf(purchases);
        const reordered = {
          ...document,
          bankTransactions: shuffled(document.bankTransactions, seed),
          receipts: shuffled(document.receipts, seed * 7 + 1),
        };
        const first = run(document);
        const second = run(reordered);
        expect(pairsOf(second.chosen)).toEqual(pairsOf(first.chosen));
        const byId = (list: readonly Receipt[]) =>
          Object.fromEntries(list.map((entry) => [entry.id, allocationsOf(entry)]));
        expect(byId(second.after.receipts)).toEqual(byId(first.after.receipts));
      }),
      { numRuns: 150 },
    );
  });

  it("keeps statuses, labels and open amounts in step, and a release restores the month", () => {
    fc.assert(
      fc.property(month, (purchases) => {
        const document = monthOf(purchases);
        const { chosen, after } = run(document);
        for (const bank of after.bankTransactions) {
          if (!(bank.amount < 0) || bank.status === "ignored") continue;
          const r = reconcileTransaction(bank, after.receipts);
          const paid = after.receipts.reduce((sum, entry) => sum + allocatedAmountForTransaction(entry, bank.id), 0);
          expect(r.remainingAmount).toBe(roundToCents(Math.abs(bank.amount) - roundToCents(paid)));
          const state = reconciliationState(bank, r);
          expect(bank.status === "cleared").toBe(r.isBalanced || (r.receiptCount === 0 && bank.status === "cleared"));
          if (reconciliationStateLabel(state) === "Beleg fehlt") {
            expect(r.receiptCount).toBe(0);
            expect(bank.status).toBe("receipt_missing");
          }
          expect(needsReceipt(bank, after.receipts)).toBe(bank.status !== "cleared" && !r.isBalanced);
        }
        let released = after.receipts;
        for (const pair of chosen) {
          released = released.map((entry) =>
            entry.id === pair.receiptId ? releaseReceiptFromTransaction(entry, pair.transactionId) : entry,
          );
        }
        expect(released.map(allocationsOf)).toEqual(document.receipts.map(allocationsOf));
        expect(recomputeOutgoingStatuses(after.bankTransactions, released)).toEqual(document.bankTransactions);
      }),
      { numRuns: 150 },
    );
  });
});

describe("automatic assignment run again", () => {
  it("assigns nothing the first run left, also after the month's records were reordered", () => {
    fc.assert(
      fc.property(month, seeds, (purchases, seed) => {
        const first = run(monthOf(purchases));
        const again = {
          ...first.after,
          bankTransactions: shuffled(first.after.bankTransactions, seed),
          receipts: shuffled(first.after.receipts, seed * 3 + 1),
        };
        const second = run(again);
        expect(pairsOf(second.chosen)).toEqual([]);
        expect(second.after.receipts).toEqual(again.receipts);
      }),
      { numRuns: 300 },
    );
  });

  it("does not call an amount the month's only one because the first run paid its twin", () => {
    // Two Amazon orders of 19,99, one Amazon receipt and one phone bill of 19,99.
    const amazon = { bookingText: "AMAZON, Ihr Einkauf bei AMAZON", partner: "PayPal Europe S.a.r.l. et Cie S.C.A" };
    const document = withReceipts(
      workspaceDocument({
        bankTransactions: [
          booking("b1", "2026-03", -19.99, { ...amazon, date: "2026-03-04" }),
          booking("b2", "2026-03", -19.99, { ...amazon, date: "2026-03-18" }),
        ],
      }),
      [
        receipt("r1", "2026-03", 19.99, { supplier: "Amazon EU S.à r.l.", invoiceDate: "2026-03-03" }),
        receipt("r2", "2026-03", 19.99, { supplier: "Deutsche Telekom AG", invoiceDate: "2026-03-18" }),
      ],
    );
    const first = run(document);
    expect(pairsOf(first.chosen)).toEqual(["b1>r1"]);
    const second = run(first.after);
    expect(second.candidates).toMatchObject([{ transactionId: "b2", receiptId: "r2", autoAssignable: false }]);
    expect(second.candidates[0].reasons).not.toContain("Einziger gleicher Betrag im Monat");
    expect(second.after.receipts).toEqual(first.after.receipts);
  });
});

describe("automatic assignment of equal amounts", () => {
  it("leaves a booking settled without a receipt alone and pays the one that misses it", () => {
    // Two orders of 19,99 from the same shop; the first booking was closed without input VAT.
    const document = monthOf([
      { scenario: "no-receipt", supplier: 0, cents: 1999, second: 1, day: 2, lag: 0 },
      { scenario: "exact", supplier: 0, cents: 1999, second: 0, day: 9, lag: 2 },
    ]);
    const { chosen, after } = run(document);
    expect(pairsOf(chosen)).toEqual(["b1>r1"]);
    expect(after.bankTransactions.map((entry) => entry.status)).toEqual(["cleared", "cleared"]);
    expect(after.bankTransactions[0]).toEqual(document.bankTransactions[0]);
  });

  it("pairs equal orders by the nearest invoice date", () => {
    // Two mobile contracts of 39,95, debited on the 3rd and the 20th.
    const document = monthOf([
      { scenario: "exact", supplier: 5, cents: 3995, second: 0, day: 3, lag: 1 },
      { scenario: "exact", supplier: 5, cents: 3995, second: 0, day: 20, lag: 2 },
    ]);
    const reversed = { ...document, receipts: [...document.receipts].reverse() };
    expect(pairsOf(run(reversed).chosen)).toEqual(["b0>r0", "b1>r1"]);
  });
});

describe("applying chosen pairs", () => {
  it("assigns and records nothing for a pair whose receipt was paid in the meantime", () => {
    const document = monthOf([
      { scenario: "exact", supplier: 0, cents: 4999, second: 0, day: 5, lag: 1 },
      { scenario: "exact", supplier: 1, cents: 1999, second: 0, day: 6, lag: 1 },
    ]);
    const { chosen } = run(document);
    expect(pairsOf(chosen)).toEqual(["b0>r0", "b1>r1"]);
    const meanwhile = linkMatchSuggestion(document, "b0", "r0", changeContext("business-default"))!;
    const audits = meanwhile.auditLog?.length ?? 0;
    const after = applyAutoAssignments(meanwhile, chosen, changeContext("business-default"));
    expect(after.receipts[0]).toEqual(meanwhile.receipts[0]);
    expect(after.receipts[1].bankAllocations).toMatchObject([{ bankTransactionId: "b1", amount: 19.99 }]);
    expect((after.auditLog ?? []).length).toBe(audits + 1);
  });
});

describe("matching view rows", () => {
  it("propose for each row what the best receipt for its open rest is", () => {
    fc.assert(
      fc.property(month, (purchases) => {
        const document = monthOf(purchases);
        for (const row of matchingRows(document.bankTransactions, document.receipts)) {
          const expected =
            row.open > 1
              ? bestReceiptForTransaction({ ...row.booking, amount: -row.open }, document.receipts)
              : undefined;
          expect(row.proposal).toEqual(expected);
        }
      }),
      { numRuns: 100 },
    );
  });
});

describe("linking by hand", () => {
  it("links the open receipt chosen beside a paid one and clears its booking", () => {
    const document = monthOf([
      { scenario: "paid-before", supplier: 0, cents: 4999, second: 0, day: 5, lag: 1 },
      { scenario: "exact", supplier: 1, cents: 4999, second: 0, day: 6, lag: 1 },
    ]);
    const context = changeContext("business-default");
    const linked = linkMatchSuggestion(document, "b1", "r1", context)!;
    expect(linked.receipts.find((entry) => entry.id === "r1")!.bankAllocations).toMatchObject([
      { bankTransactionId: "b1", amount: 49.99 },
    ]);
    expect(linked.bankTransactions.find((entry) => entry.id === "b1")!.status).toBe("cleared");
  });

  it("offers an earlier choice only while its receipt is still open", () => {
    const document = monthOf([
      { scenario: "exact", supplier: 0, cents: 4999, second: 0, day: 5, lag: 1 },
      { scenario: "exact", supplier: 1, cents: 1999, second: 0, day: 6, lag: 1 },
    ]);
    const [row] = matchingRows(document.bankTransactions, document.receipts);
    expect(chosenReceiptId("r1", "r0", row.choices)).toBe("r1");
    const linked = linkMatchSuggestion(document, "b1", "r1", changeContext("business-default"))!;
    const [after] = matchingRows(linked.bankTransactions, linked.receipts);
    expect(after.choices.map((choice) => choice.id)).toEqual(["r0"]);
    expect(chosenReceiptId("r1", undefined, after.choices)).toBe("r0");
  });

  it("proposes the second instalment once the first is linked, and offers no paid receipt", () => {
    const document = monthOf([
      { scenario: "instalments", supplier: 3, cents: 10_000, second: 0, day: 3, lag: 0 },
      { scenario: "paid-before", supplier: 0, cents: 5000, second: 0, day: 5, lag: 1 },
    ]);
    const rows = matchingRows(document.bankTransactions, document.receipts);
    expect(rows.map((row) => row.booking.id)).toEqual(["b0a", "b0b"]);
    expect(rows.flatMap((row) => row.choices.map((choice) => choice.id))).toEqual(["r0", "r0"]);
    // 100 open against 50 each: no proposal until the first half is paid.
    expect(rows.map((row) => row.proposal)).toEqual([undefined, undefined]);
    const linked = linkMatchSuggestion(document, "b0a", "r0", changeContext("business-default"))!;
    const [second] = matchingRows(linked.bankTransactions, linked.receipts);
    expect(second.booking.id).toBe("b0b");
    expect(second.proposal).toMatchObject({ receiptId: "r0", score: 100 });
  });
});
