import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { germanTaxProfile } from "../accounting/country-profiles";
import { holdReceiptOfOtherMonth } from "../accounting/duplicates";
import { formatAmountText, roundToCents, vatLineFromGross } from "../accounting/money";
import type { Receipt } from "../accounting/records";
import { computeVatSummary, ustvaFieldValues } from "../accounting/vat-summary";
import { periodMonths } from "../store/businesses";
import type { WorkspaceData } from "../store/types";
import { bookPaymentDirectly, initialPaymentChoice, linkPaymentToSale } from "./bank/payment-booking";
import { assignmentFormFor, bookWithoutReceipt, saveReceiptForTransaction } from "./bank/receipt-assignment-model";
import {
  linkOtherMonthReceipt,
  otherMonthReceiptsForBooking,
  releaseOtherMonthReceipt,
  undecidedOtherMonthPairs,
} from "./shared/other-month-receipts";
import { buildReadinessChecks } from "./shared/readiness";
import { saveReceiptForm, emptyReceiptForm } from "./shared/receipt-editor-model";
import { linkMatchSuggestion } from "./shared/matching-actions";
import { bookReceiptManually, confirmOwnReceipt, toggleReceiptPrivate } from "./receipts/receipt-actions";
import { booking, period, receipt, sale, workspaceDocument } from "./shared/test-fixtures";

const march = period(2026, 3);
const april = period(2026, 4);
const context = { businessId: "business-default", timestamp: "2026-04-03T09:00:00.000Z" };

/** Kz 66 of a month over the whole document, as the month's UStVA view computes it. */
function kz66(document: WorkspaceData, periodId: string): number {
  return ustvaFieldValues(
    computeVatSummary(periodId, document.salesEntries, document.receipts, document.bankTransactions),
  ).kz66;
}

function kz81Gross(document: WorkspaceData, periodId: string): number {
  const summary = computeVatSummary(periodId, document.salesEntries, document.receipts, document.bankTransactions);
  return roundToCents(summary.vatBreakdown.reduce((sum, line) => sum + line.gross, 0));
}

/** March with the checked receipt "Büro Müller & Söhne KG RE-2026-3301", April with its payment. */
function twoMonths(gross = 238, rate = 19, locked = true, extra: Partial<Receipt> = {}): WorkspaceData {
  const line = vatLineFromGross(gross, rate);
  return workspaceDocument({
    periods: [locked ? { ...march, status: "locked", lockedAt: "2026-04-02T08:00:00.000Z" } : march, april],
    activePeriodId: april.id,
    receipts: [
      receipt("r-maerz", march.id, gross, {
        supplier: "Büro Müller & Söhne KG",
        invoiceNumber: "RE-2026-3301",
        invoiceDate: "2026-03-28",
        netAmount: line.net,
        vatAmount: line.vat,
        vatRate: rate,
        status: "checked",
        attachmentFingerprint: "sha-maerz",
        ...extra,
      }),
    ],
    bankTransactions: [
      booking("b-april", april.id, -gross, {
        date: "2026-04-02",
        bookingText: "Überweisung",
        partner: "Büro Müller und Söhne",
        reference: "RE-2026-3301",
      }),
    ],
  });
}

describe("a payment whose receipt lies in another month", () => {
  it("is offered that receipt, asks before booking without it, and linked counts no new input VAT", () => {
    const document = twoMonths();
    const [pay] = document.bankTransactions;
    expect(otherMonthReceiptsForBooking(pay, document).map((c) => c.receipt.id)).toEqual(["r-maerz"]);
    const asked = bookWithoutReceipt(document, "b-april", assignmentFormFor(pay, [], 19), context);
    expect(asked).toMatchObject({
      question: {
        text: "Beleg RE-2026-3301 vom 28.03.2026 ist bereits im März gebucht. Diese Abbuchung mit dem Beleg verknüpfen? Er zählt dann nur dort zur Vorsteuer.",
        distinctAllowed: true,
      },
    });
    const linked = linkOtherMonthReceipt(document, "b-april", "r-maerz", context)!;
    expect(linked.receipts).toBe(document.receipts);
    expect(linked.bankTransactions[0]).toMatchObject({
      status: "cleared",
      otherMonthReceipt: { receiptId: "r-maerz", periodId: march.id, grossAmount: 238 },
    });
    expect(linked.bankTransactions[0].manualInputVat).toBeUndefined();
    expect(linked.auditLog?.[0]).toMatchObject({ action: "assigned", entityId: "b-april", periodId: april.id });
    expect([kz66(linked, march.id), kz66(linked, april.id)]).toEqual([38, 0]);
    expect(buildReadinessChecks(linked, april.id).find((c) => c.label === "Belege geprüft")?.status).toBe("ok");
    // March's receipt deleted afterwards: the payment's input VAT would count nowhere, and the check says so.
    const withoutReceipt = { ...linked, receipts: linked.receipts.filter((entry) => entry.id !== "r-maerz") };
    expect(buildReadinessChecks(withoutReceipt, april.id).find((c) => c.label === "Belege geprüft")).toMatchObject({
      status: "error",
    });
    expect(buildReadinessChecks(withoutReceipt, april.id).find((c) => c.label === "Belege geprüft")?.detail).toContain(
      "den es nicht mehr gibt",
    );
    // Released, the payment needs a receipt again; the receipt is offered again.
    const released = releaseOtherMonthReceipt(linked, "b-april", "r-maerz", context)!;
    expect(released.bankTransactions[0]).toMatchObject({ status: "receipt_missing" });
    expect(otherMonthReceiptsForBooking(released.bankTransactions[0], released)).toHaveLength(1);
  });

  it("books without receipt only once the user says it is another invoice, and records that", () => {
    const document = twoMonths(53.5, 7);
    const form = { ...assignmentFormFor(document.bankTransactions[0], [], 19), vatRate: "7" };
    const booked = bookWithoutReceipt(document, "b-april", form, context, undefined, "r-maerz");
    if (!booked || !("document" in booked)) throw new Error(JSON.stringify(booked));
    expect(booked.document.bankTransactions[0]).toMatchObject({
      confirmedDistinctFrom: ["r-maerz"],
      manualInputVat: { vatAmount: 3.5 },
    });
    expect(
      undecidedOtherMonthPairs({ receipts: [], bankTransactions: booked.document.bankTransactions }, booked.document),
    ).toEqual([]);
  });

  it("names an old manual booking beside the receipt of the month before as undecided", () => {
    const document = twoMonths();
    const manual = {
      ...document.bankTransactions[0],
      status: "cleared",
      manualInputVat: { grossAmount: 238, netAmount: 200, vatAmount: 38, vatRate: 19, bookedAt: context.timestamp },
    };
    const stored = { ...document, bankTransactions: [manual] };
    const check = buildReadinessChecks(stored, april.id).find((c) => c.label === "Belege geprüft");
    expect(check).toMatchObject({ status: "error", tag: "Entscheiden" });
    expect(check?.detail).toContain("Beleg RE-2026-3301 vom 28.03.2026 ist bereits im März gebucht");
  });

  it("does not take a monthly rent paid in both months for the same payment", () => {
    const rent = workspaceDocument({
      periods: [march, april],
      receipts: [
        receipt("miete-maerz", march.id, 1190, {
          supplier: "Hausverwaltung Kranz",
          invoiceNumber: "M-03",
          status: "checked",
          bankAllocations: [
            { id: "a", bankTransactionId: "b-maerz", amount: 1190, createdAt: "2026-03-01T00:00:00.000Z" },
          ],
        }),
      ],
      bankTransactions: [
        booking("b-maerz", march.id, -1190, { partner: "Hausverwaltung Kranz", status: "cleared" }),
        booking("b-april", april.id, -1190, { partner: "Hausverwaltung Kranz", reference: "Miete April" }),
      ],
    });
    expect(otherMonthReceiptsForBooking(rent.bankTransactions[1], rent)).toEqual([]);
  });
});

describe("a second scan of an invoice of another month", () => {
  const scan = (document: WorkspaceData, extra: Partial<Receipt> = {}): Receipt => ({
    ...document.receipts[0],
    id: "r-scan",
    periodId: april.id,
    attachmentFingerprint: "sha-scan",
    fileName: "scan2.pdf",
    bankAllocations: undefined,
    ...extra,
  });

  it("is held uncounted with a warning naming the month, wherever it is stored", () => {
    const document = twoMonths(47.6, 19, false, { supplier: "Server Nord GmbH", invoiceNumber: "RE-1000" });
    const held = holdReceiptOfOtherMonth(scan(document), document.receipts, { months: periodMonths });
    expect(held.receipt.status).toBe("new");
    expect(held.warning).toBe("Beleg RE-1000 vom 28.03.2026 ist bereits im März gebucht.");
    expect(held.receipt.note).toContain(held.warning);
    // The receipt editor holds it too, also when it is saved as checked.
    const form = {
      ...emptyReceiptForm(),
      supplier: "Server Nord GmbH",
      date: "2026-03-28",
      invoiceNumber: "RE-1000",
      gross: "47,60",
      vatRate: "19",
    };
    const saved = saveReceiptForm(document, form, "", april.id, context);
    if (!("document" in saved)) throw new Error(JSON.stringify(saved));
    expect(saved.document.receipts[0]).toMatchObject({ periodId: april.id, status: "new" });
    expect([kz66(saved.document, march.id), kz66(saved.document, april.id)]).toEqual([7.6, 0]);
    const check = buildReadinessChecks(saved.document, april.id).find((c) => c.label === "Belege geprüft");
    expect(check).toMatchObject({ status: "error", tag: "Entscheiden" });
  });

  it("is asked about in the assignment dialog; the same file there can only be linked", () => {
    const document = twoMonths(47.6, 19, true, { supplier: "Server Nord GmbH", invoiceNumber: "RE-1000" });
    const pay = document.bankTransactions[0];
    const form = {
      ...assignmentFormFor(pay),
      supplier: "Server Nord GmbH",
      invoiceNumber: "RE-1000",
      fileName: "scan2.pdf",
      attachmentId: "f2",
    };
    const other = saveReceiptForTransaction(
      document,
      pay.id,
      { ...form, attachmentFingerprint: "sha-scan" },
      [],
      april.id,
      context,
    );
    expect(other).toMatchObject({ question: { receipt: { id: "r-maerz" }, distinctAllowed: true } });
    const same = saveReceiptForTransaction(
      document,
      pay.id,
      { ...form, attachmentFingerprint: "sha-maerz" },
      [],
      april.id,
      context,
    );
    expect(same).toMatchObject({ question: { receipt: { id: "r-maerz" }, distinctAllowed: false } });
    // Another invoice number is another invoice: saved without a question.
    const next = saveReceiptForTransaction(
      document,
      pay.id,
      { ...form, invoiceNumber: "RE-1001" },
      [],
      april.id,
      context,
    );
    expect(next && "document" in next).toBe(true);
  });
});

describe("a held repeat of another month's receipt", () => {
  const document = twoMonths(47.6, 19, false, { supplier: "Server Nord GmbH", invoiceNumber: "RE-1000" });
  const scan: Receipt = {
    ...document.receipts[0],
    id: "r-scan",
    periodId: april.id,
    attachmentFingerprint: "sha-scan",
  };
  const held: WorkspaceData = {
    ...document,
    receipts: [
      holdReceiptOfOtherMonth(scan, document.receipts, { months: periodMonths }).receipt,
      ...document.receipts,
    ],
  };

  it("never becomes checked by linking, booking or a status change until the user decides", () => {
    const steps: [string, (d: WorkspaceData) => WorkspaceData | null][] = [
      ["linked to the payment", (d) => linkMatchSuggestion(d, "b-april", "r-scan", context)],
      ["booked without bank", (d) => bookReceiptManually(d, "r-scan", "Barzahlung", "", context)],
      ["private and back", (d) => toggleReceiptPrivate(toggleReceiptPrivate(d, "r-scan", context)!, "r-scan", context)],
    ];
    for (const [name, step] of steps) {
      const after = step(held);
      if (!after) throw new Error(name);
      const repeat = after.receipts.find((r) => r.id === "r-scan")!;
      expect({ name, status: repeat.status }).toEqual({ name, status: "new" });
      expect({ name, vat: [kz66(after, march.id), kz66(after, april.id)] }).toEqual({ name, vat: [7.6, 0] });
    }
  });

  it("counts once confirmed as another invoice, and is asked about no more", () => {
    const linked = linkMatchSuggestion(held, "b-april", "r-scan", context)!;
    const confirmed = confirmOwnReceipt(linked, "r-scan", context)!;
    const own = confirmed.receipts.find((r) => r.id === "r-scan")!;
    expect(own).toMatchObject({ status: "checked", confirmedDistinctFrom: ["r-maerz"] });
    expect(own.repeatsOtherMonthReceipt).toBeUndefined();
    expect(own.note).not.toContain("bereits im März gebucht");
    expect([kz66(confirmed, march.id), kz66(confirmed, april.id)]).toEqual([7.6, 7.6]);
    expect(undecidedOtherMonthPairs({ receipts: own ? [own] : [], bankTransactions: [] }, confirmed)).toEqual([]);
    expect(confirmed.auditLog?.[0]?.reason).toBe("Als eigener Beleg bestätigt, nicht derselbe wie im anderen Monat");
    expect(confirmOwnReceipt(confirmed, "r-scan", context)).toBeNull();
  });
});

type Action = "manual" | "rescan" | "sameFile" | "upload" | "editor" | "link";

describe("generated pairs of months", () => {
  it("count each receipt's VAT and each sale's amount in exactly one month", () => {
    const cents = fc.integer({ min: 100, max: 500_000 }).map((value) => value / 100);
    fc.assert(
      fc.property(
        cents,
        fc.constantFrom(7, 19),
        fc.boolean(),
        fc.boolean(),
        fc.constantFrom<Action>("manual", "rescan", "sameFile", "upload", "editor", "link"),
        fc.constantFrom("reference", "partner"),
        cents,
        fc.constantFrom<"link" | "direct">("link", "direct"),
        (gross, rate, locked, paidInMarch, action, by, saleGross, saleAction) => {
          // Paid in March already, the April payment is recognised by its reference only (a
          // payment of the same amount to the same partner may be the next month's invoice).
          const paidBy = booking("b-maerz", march.id, -gross, { status: "cleared", receiptId: "r-maerz" });
          const base = twoMonths(
            gross,
            rate,
            locked,
            paidInMarch
              ? {
                  bankAllocations: [
                    { id: "a", bankTransactionId: paidBy.id, amount: gross, createdAt: "2026-03-29T00:00:00.000Z" },
                  ],
                }
              : {},
          );
          const line = vatLineFromGross(gross, rate);
          const pay = {
            ...base.bankTransactions[0],
            ...(by === "partner" && !paidInMarch ? { reference: "Zahlung", partner: "Büro Müller & Söhne KG" } : {}),
          };
          // A sale of March paid in April.
          const marchSale = sale(march.id, saleGross, 19, { id: "sale-maerz", date: "2026-03-30", entryType: "day" });
          const incoming = booking("b-eingang", april.id, saleGross, { date: "2026-04-02", bookingText: "Gutschrift" });
          let document: WorkspaceData = {
            ...base,
            bankTransactions: [...(paidInMarch ? [paidBy] : []), pay, incoming],
            salesEntries: [marchSale],
          };
          const form = { ...assignmentFormFor(pay, [], 19), vatRate: String(rate) };
          const file = {
            supplier: "Büro Müller & Söhne KG",
            invoiceNumber: "RE-2026-3301",
            fileName: "scan.pdf",
            attachmentId: "f",
          };
          const apply = (result: unknown) => {
            if (result && typeof result === "object" && "document" in result)
              document = (result as { document: WorkspaceData }).document;
          };
          const scanReceipt: Receipt = {
            ...base.receipts[0],
            id: "r-scan",
            periodId: april.id,
            attachmentFingerprint: "sha-scan",
          };
          switch (action) {
            case "manual":
              apply(bookWithoutReceipt(document, pay.id, form, context));
              break;
            case "rescan":
              apply(
                saveReceiptForTransaction(
                  document,
                  pay.id,
                  { ...form, ...file, attachmentFingerprint: "sha-scan" },
                  [],
                  april.id,
                  context,
                ),
              );
              break;
            case "sameFile":
              apply(
                saveReceiptForTransaction(
                  document,
                  pay.id,
                  { ...form, ...file, attachmentFingerprint: "sha-maerz" },
                  [],
                  april.id,
                  context,
                ),
              );
              break;
            case "upload":
              document = {
                ...document,
                receipts: [
                  holdReceiptOfOtherMonth(scanReceipt, document.receipts, { months: periodMonths }).receipt,
                  ...document.receipts,
                ],
              };
              break;
            case "editor":
              apply(
                saveReceiptForm(
                  document,
                  {
                    ...emptyReceiptForm(),
                    supplier: file.supplier,
                    invoiceNumber: file.invoiceNumber,
                    date: "2026-03-28",
                    gross: formatAmountText(gross),
                    vatRate: String(rate),
                  },
                  "",
                  april.id,
                  context,
                ),
              );
              break;
            case "link":
              document = linkOtherMonthReceipt(document, pay.id, "r-maerz", context) ?? document;
              break;
          }
          // A held scan linked to the payment afterwards still waits for the user's decision.
          const heldScan = document.receipts.find((r) => r.id !== "r-maerz" && r.repeatsOtherMonthReceipt);
          if (heldScan) document = linkMatchSuggestion(document, pay.id, heldScan.id, context) ?? document;
          if (saleAction === "link") apply(linkPaymentToSale(document, incoming.id, "sale-maerz", context));
          else apply(bookPaymentDirectly(document, incoming.id, initialPaymentChoice(germanTaxProfile), context));

          // The receipt's VAT: in March, never a second time in April.
          expect(roundToCents(kz66(document, march.id) + kz66(document, april.id))).toBe(line.vat);
          expect(kz66(document, march.id)).toBe(line.vat);
          // The sale: once, or a pair the readiness check stops until the user decides.
          const counted = roundToCents(kz81Gross(document, march.id) + kz81Gross(document, april.id));
          const checks = buildReadinessChecks(document, april.id);
          const undecided = checks.some((c) => c.label === "Doppelte Umsätze vermeiden" && c.status === "error");
          if (saleAction === "link") expect(counted).toBe(roundToCents(saleGross));
          else expect(undecided || counted === roundToCents(saleGross)).toBe(true);
        },
      ),
      { numRuns: 200 },
    );
  });
});
