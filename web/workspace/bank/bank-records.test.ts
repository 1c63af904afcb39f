import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { austrianTaxProfile, germanTaxProfile } from "../../accounting/country-profiles";
import { roundToCents, vatLinesFromGross } from "../../accounting/money";
import { computeVatSummary } from "../../accounting/vat-summary";
import { emptyReceiptForm, saveReceiptForm } from "../shared/receipt-editor-model";
import { emptyInvoicingData, type Customer, type Invoice, type InvoiceItem } from "../../invoicing/records";
import { invoiceAmountDue, invoiceOpenAmount, receivedPaymentsOf } from "../../invoicing/open-amounts";
import { reopenUnlessSettled, withPaymentStatuses } from "./invoice-status";
import { invoiceAmounts } from "../../invoicing/totals";
import { generatedItems, testCreditNote } from "../../invoicing/test-fixtures";
import {
  assignmentFormFor,
  bookWithoutReceipt,
  dialogFigures,
  ignoreBookingFromDialog,
  readingChecks,
  saveReceiptForTransaction,
} from "./receipt-assignment-model";
import {
  addManualBooking,
  bookingEditorForm,
  bookingEditorProblem,
  manualBookingProblem,
  deleteAllBookings,
  ignoreAllIncoming,
  noReceiptRequired,
  pickerCandidates,
  saveBookingEditor,
  toggleBookingPrivate,
  undoIncoming,
  undoOutgoing,
} from "./bank-actions";
import {
  bankCounts,
  bankList,
  bankRowInfos,
  bankSelection,
  buildBankList,
  knownBankList,
  selectBankRows,
} from "./bank-list-model";
import {
  applyAutoAssignments,
  chooseAutoAssignments,
  matchingRows,
  receiptMatchCandidates,
  setTransactionStatus,
} from "../shared/matching-actions";
import {
  bookPaymentDirectly,
  initialPaymentChoice,
  externalInvoiceSale,
  invoiceGrossBookedByOthers,
  invoiceNumberFound,
  linkInvoiceToPayment,
  paymentDatePoints,
  releaseIncomeLink,
  salesLinesFromInvoiceItems,
  rankInvoicesForPayment,
  scoreInvoiceForPayment,
  unsafeMixedInvoiceMessage,
} from "./payment-booking";
import { changeContext } from "../shared/record-changes";
import type { WorkspaceData } from "../../store/types";
import { allocation, booking, business, period, receipt, sale, workspaceDocument } from "../shared/test-fixtures";

const month = "2026-03";
const march = period(2026, 3);
const context = changeContext("business-default", new Date("2026-03-20T10:00:00.000Z"));

function invoice(id: string, gross19Net: number, extra: Partial<Invoice> = {}): Invoice {
  return {
    id,
    customerId: "c1",
    invoiceNumber: "RE-2026-014",
    invoiceDate: "2026-03-01",
    serviceDate: "2026-03-01",
    paymentTermsDays: 14,
    status: "sent",
    note: "",
    items: [
      {
        id: "i1",
        description: "Leistung",
        quantity: 1,
        unitPrice: gross19Net,
        vatRate: 19,
      } as Invoice["items"][number],
    ],
    ...extra,
  };
}

describe("automatic assignment and matching view", () => {
  it("assigns the one safe pair: receipt checked, booking cleared, one audit entry", () => {
    const doc = workspaceDocument({
      bankTransactions: [booking("b1", month, -119, { bookingText: "Baumarkt Nord Kartenzahlung" })],
      receipts: [receipt("r1", month, 119, { supplier: "Baumarkt Nord GmbH" })],
    });
    const chosen = chooseAutoAssignments(receiptMatchCandidates(doc.bankTransactions, doc.receipts));
    expect(chosen).toHaveLength(1);
    const next = applyAutoAssignments(doc, chosen, context);
    expect(next.receipts[0].status).toBe("checked");
    expect(next.receipts[0].bankAllocations?.[0].amount).toBe(119);
    expect(next.bankTransactions[0].status).toBe("cleared");
    expect(next.auditLog![0]).toMatchObject({
      action: "assigned",
      reason: "Beleg automatisch mit Kontoauszug abgeglichen",
    });
  });

  it("confirms a paid receipt only at a rate its own business has", () => {
    const paid = (country: string, vatRate: number) => {
      const doc = workspaceDocument({
        businesses: [business("business-default", "Holzer", country)],
        bankTransactions: [booking("b1", month, -119, { bookingText: "Baumarkt Nord Kartenzahlung" })],
        receipts: [
          receipt("r1", month, 119, { supplier: "Baumarkt Nord GmbH", netAmount: 100, vatAmount: 19, vatRate }),
        ],
      });
      const chosen = chooseAutoAssignments(receiptMatchCandidates(doc.bankTransactions, doc.receipts));
      return applyAutoAssignments(doc, chosen, context).receipts[0].status;
    };
    expect(paid("DE", 19)).toBe("checked");
    // An Austrian business has no 19 %: paid, the receipt still waits for its figures.
    expect(paid("AT", 19)).toBe("new");
  });

  it("compares a partly covered booking by its open rest and gives an overcovered booking no proposal", () => {
    const receipts = [
      receipt("r60", month, 60, { bankAllocations: [allocation("b1", 60)], status: "checked" }),
      receipt("r40", month, 40, { supplier: "Buchung b1" }),
    ];
    const rows = matchingRows(
      [booking("b1", month, -100), booking("b2", month, -80)],
      [...receipts, receipt("r100", month, 100, { bankAllocations: [allocation("b2", 100)], status: "checked" })],
    );
    expect(rows.find((row) => row.booking.id === "b1")).toMatchObject({ open: 40, proposal: { receiptId: "r40" } });
    expect(rows.find((row) => row.booking.id === "b2")?.proposal).toBeUndefined();
  });

  it("sets a status by hand with an audit entry and refuses an unchanged status", () => {
    const doc = workspaceDocument({ bankTransactions: [booking("b1", month, -10)] });
    const next = setTransactionStatus(doc, "b1", "new", context)!;
    expect(next.auditLog![0].changes).toEqual([
      { field: "status", label: "Status", before: "Beleg fehlt", after: "Offen" },
    ]);
    expect(setTransactionStatus(next, "b1", "new", context)).toBeNull();
  });

  it("ignoring a booking sets its linked receipts to not deductible, so they carry no input VAT", () => {
    const doc = workspaceDocument({
      bankTransactions: [booking("b1", month, -119, { status: "cleared" })],
      receipts: [
        receipt("r1", month, 119, { bankAllocations: [allocation("b1", 119)], status: "checked" }),
        receipt("r2", month, 50, { status: "checked" }),
      ],
    });
    const next = setTransactionStatus(doc, "b1", "ignored", context)!;
    expect(next.receipts.map((r) => [r.id, r.status])).toEqual([
      ["r1", "not_deductible"],
      ["r2", "checked"],
    ]);
  });
});

describe("assignment dialog", () => {
  it.each<[string, Partial<Parameters<typeof booking>[3]>, number, string, number]>([
    ["an Austrian tax payment", { bookingText: "UVA 10/2026", partner: "Finanzamt Österreich" }, 20, "0", 0],
    ["a German tax payment", { bookingText: "Finanzamt Umsatzsteuer", category: "Sonstiges" }, 19, "0", 0],
    ["a bank fee", { bookingText: "Kontoführung", category: "Gebühren" }, 20, "0", 0],
    ["a wage", { bookingText: "Gehalt November", partner: "Anna Berger" }, 19, "0", 0],
    ["a stored category over the text", { bookingText: "Zahlung", category: "Versicherung" }, 19, "0", 0],
    ["a purchase", { bookingText: "Einkauf", partner: "Metro", category: "Wareneinkauf" }, 19, "19", 1.36],
    ["a payment of unknown kind", { bookingText: "Überweisung" }, 20, "20", 1.42],
  ])("presets %s without receipt to the rate it carries", (_, extra, standard, rate, vat) => {
    const entry = booking("b1", month, -8.5, extra);
    const form = assignmentFormFor(entry, [], standard);
    expect(form.vatRate).toBe(rate);
    const doc = workspaceDocument({ bankTransactions: [entry] });
    const booked = bookWithoutReceipt(doc, "b1", form, context, [standard, 7, 0]);
    if (!booked || !("document" in booked)) throw new Error(JSON.stringify(booked));
    expect(booked.document.bankTransactions[0].manualInputVat?.vatAmount).toBe(vat);
  });

  it("keeps a collective payment open with the rest as new amount", () => {
    const doc = workspaceDocument({ bankTransactions: [booking("b1", month, -300)] });
    const form = { ...assignmentFormFor(doc.bankTransactions[0]), supplier: "A", gross: "100,00" };
    const saved = saveReceiptForTransaction(doc, "b1", form, [], month, context)!;
    if (!("document" in saved)) throw new Error(JSON.stringify(saved));
    expect(saved).toMatchObject({ balanced: false, rest: 200 });
    expect(assignmentFormFor(saved.document.bankTransactions[0], saved.receipts).gross).toBe("200,00");
    const full = { ...assignmentFormFor(doc.bankTransactions[0]), gross: "300,00" };
    const over = saveReceiptForTransaction(saved.document, "b1", full, [], month, {
      ...context,
      timestamp: "2026-03-20T10:00:01.000Z",
    })!;
    expect("document" in over && over.document.receipts.map((r) => r.id)).toEqual([
      "receipt-1774000801000",
      "receipt-1774000800000",
    ]);
    expect(
      dialogFigures(saved.document.bankTransactions[0], saved.receipts, { ...form, gross: "250,00" }),
    ).toMatchObject({ overcovered: true, canSave: false });
  });

  // Receipts of 1,00 € more than the booking are within the tolerance, 1 cent more are not.
  it.each([
    ["511,96", "511,96", false],
    ["3,03", "3,03", false],
    ["3,03", "3,04", true],
  ])("a booking of -%s with a receipt of 1,00 and a further one of %s is overcovered: %s", (bank, gross, over) => {
    const amount = -Number(bank.replace(",", "."));
    const first = receipt("r1", month, 1, { bankAllocations: [allocation("b1", 1)], status: "checked" });
    const bookingEntry = booking("b1", month, amount);
    const form = { ...assignmentFormFor(bookingEntry, [first]), gross };
    expect(dialogFigures(bookingEntry, [first], form)).toMatchObject({ overcovered: over, canSave: !over });
  });

  it("keeps the rest of a collective payment booked without receipt through later changes of receipts", () => {
    const doc = workspaceDocument({
      periods: [march],
      activePeriodId: month,
      bankTransactions: [booking("b1", month, -300, { bookingText: "Kartenzahlung Großmarkt" })],
    });
    const first = { ...assignmentFormFor(doc.bankTransactions[0]), supplier: "Großmarkt", gross: "100,00" };
    const saved = saveReceiptForTransaction(doc, "b1", first, [], month, context)!;
    if (!("document" in saved)) throw new Error(JSON.stringify(saved));
    // The other 200,00 € (deposit, small parts) have no receipt and are booked by hand.
    const rest = assignmentFormFor(saved.document.bankTransactions[0], saved.document.receipts);
    const manual = bookWithoutReceipt(saved.document, "b1", { ...rest, note: "Pfand und Kleinteile" }, context)!;
    if (!("document" in manual)) throw new Error(JSON.stringify(manual));
    const inputVat = (document: WorkspaceData) =>
      computeVatSummary(month, [], document.receipts, document.bankTransactions).inputVat;
    expect(inputVat(manual.document)).toBe(47.9);
    // A receipt of another booking is saved: the manual rest and its input VAT stay.
    const other = saveReceiptForm(
      manual.document,
      { ...emptyReceiptForm(), supplier: "Papier Nord", date: "2026-03-05", gross: "11,90" },
      "",
      month,
      { ...context, timestamp: "2026-03-21T10:00:00.000Z" },
    );
    if (!("document" in other)) throw new Error(JSON.stringify(other));
    const kept = other.document.bankTransactions[0];
    expect(kept).toMatchObject({ status: "cleared", receiptId: saved.document.receipts[0].id });
    expect(kept.manualInputVat).toMatchObject({ grossAmount: 200, vatAmount: 31.93 });
    expect(inputVat(other.document)).toBe(49.8);
    // A receipt for the rest replaces the manual booking.
    const full = saveReceiptForTransaction(
      other.document,
      "b1",
      { ...assignmentFormFor(kept, []), supplier: "Großmarkt", gross: "200,00" },
      [],
      month,
      { ...context, timestamp: "2026-03-22T10:00:00.000Z" },
    )!;
    if (!("document" in full)) throw new Error(JSON.stringify(full));
    expect(full.document.bankTransactions[0]).toMatchObject({ status: "cleared" });
    expect(full.document.bankTransactions[0]).not.toHaveProperty("manualInputVat");
  });

  it("keeps a partly covered booking closed without receipt for its rest through later changes", () => {
    const paid = receipt("r1", month, 60, { status: "checked", bankAllocations: [allocation("b1", 60)] });
    const doc = workspaceDocument({
      periods: [march],
      activePeriodId: month,
      bankTransactions: [booking("b1", month, -100, { bookingText: "Sammelzahlung Baumarkt" })],
      receipts: [paid],
    });
    const closed = noReceiptRequired(doc, "b1", context)!;
    expect(closed.bankTransactions[0]).toMatchObject({
      status: "cleared",
      receiptId: "r1",
      reviewNote: "Bewusst ohne Vorsteuer abgeschlossen. Kein Beleg/Vorsteuerabzug für die UStVA.",
      manualInputVat: { grossAmount: 40, vatAmount: 0 },
    });
    const other = saveReceiptForm(
      closed,
      { ...emptyReceiptForm(), supplier: "Papier Nord", date: "2026-03-05", gross: "11,90" },
      "",
      month,
      { ...context, timestamp: "2026-03-21T10:00:00.000Z" },
    );
    if (!("document" in other)) throw new Error(JSON.stringify(other));
    expect(other.document.bankTransactions[0]).toMatchObject({ status: "cleared", receiptId: "r1" });
    expect(computeVatSummary(month, [], other.document.receipts, other.document.bankTransactions).inputVat).toBe(11.48);
  });

  it("lists the deviation check after a reading and books without receipt with manual input VAT", () => {
    const b = booking("b1", month, -119);
    const form = { ...assignmentFormFor(b), gross: "100,00" };
    expect(
      readingChecks(
        { supplier: "A", invoiceDate: "2026-03-01", grossAmount: 100, vatRate: 19, warnings: [], rawText: "" },
        [],
        form,
        119,
      ),
    ).toEqual(["Abweichung 19,00\u00a0€"]);
    const doc = workspaceDocument({ bankTransactions: [b] });
    expect(bookWithoutReceipt(doc, "b1", form, context)).toMatchObject({
      error: "Bitte Betrag prüfen. Bankbetrag und manuelle Buchung weichen um 19,00\u00a0€ ab.",
    });
    const booked = bookWithoutReceipt(doc, "b1", { ...form, gross: "119,00" }, context)!;
    if (!("document" in booked)) throw new Error(JSON.stringify(booked));
    expect(booked.document.bankTransactions[0]).toMatchObject({
      status: "cleared",
      manualInputVat: { vatAmount: 19 },
      reviewNote: "Manuell ohne Beleg mit 19 % gebucht. Vorsteuer 19,00\u00a0€.",
    });
  });

  it.each([
    [
      "Mix ohne Aufteilung",
      { vatRate: "mixed", gross: "119,00", net: "100,00", vat: "18,50" },
      undefined,
      "Gemischter Beleg ohne Aufteilung",
    ],
    ["fremder Satz", { vatRate: "16", gross: "119,00" }, undefined, "Steuersatz 16 % ist weder"],
    [
      "deutscher Satz in Österreich",
      { vatRate: "19", gross: "119,00" },
      austrianTaxProfile.receiptVatRates,
      "Steuersatz 19 % gehört nicht",
    ],
  ])("books no input VAT without receipt from figures that do not add up: %s", (_, fields, rates, problem) => {
    const doc = workspaceDocument({ bankTransactions: [booking("b1", month, -119)] });
    const form = { ...assignmentFormFor(doc.bankTransactions[0]), ...fields };
    const result = bookWithoutReceipt(doc, "b1", form, context, rates)!;
    expect(result).toMatchObject({ warning: "Rechnung unplausibel" });
    expect("error" in result && result.error).toContain(problem);
  });

  it("books input VAT without receipt at an Austrian rate in Austria", () => {
    const doc = workspaceDocument({ bankTransactions: [booking("b1", month, -120)] });
    const form = { ...assignmentFormFor(doc.bankTransactions[0], [], 20) };
    const result = bookWithoutReceipt(doc, "b1", form, context, austrianTaxProfile.receiptVatRates)!;
    expect("document" in result && result.document.bankTransactions[0].manualInputVat).toMatchObject({
      vatRate: 20,
      vatAmount: 20,
    });
  });

  it("ignores a booking and makes its receipts not deductible", () => {
    const doc = workspaceDocument({
      bankTransactions: [booking("b1", month, -100)],
      receipts: [
        receipt("r1", month, 50, { bankAllocations: [allocation("b1", 50)] }),
        receipt("r2", month, 50, { bankTransactionId: "b1" }),
      ],
    });
    const next = ignoreBookingFromDialog(doc, "b1", context)!;
    expect(next.receipts.map((r) => r.status)).toEqual(["not_deductible", "not_deductible"]);
    expect(next.bankTransactions[0].status).toBe("ignored");
  });
});

describe("incoming payments", () => {
  const customer: Customer = { id: "c1", companyName: "Kunde Nord GmbH", contactName: "Erika Muster" } as Customer;

  it("scores a fitting, referenced payment of a sent invoice as 100 and finds numbers by their digits", () => {
    const payment = booking("b1", month, 1190, {
      bookingText: "Kunde Nord GmbH Erika Muster",
      reference: "RE2026014",
      date: "2026-03-11",
    });
    expect(scoreInvoiceForPayment(payment, invoice("inv1", 1000), customer).score).toBe(100);
    expect(invoiceNumberFound("RE-2026-014", "Zahlung RE2026014")).toBe(true);
    expect(scoreInvoiceForPayment(booking("b2", month, 500), invoice("inv2", 453.78), undefined)).toMatchObject({
      score: 8 + 12 + 5,
      reasons: ["Zahlung nach Rechnung"],
    });
    // An issued credit note of 190,00 € leaves 1.000,00 € to pay, which then fits exactly.
    const credit = testCreditNote({
      invoiceId: "inv1",
      draft: { gross: "190,00", vatRate: "19", reason: "" },
      status: "finalized",
    });
    const credited = booking("b3", month, 1000, {
      bookingText: "Kunde Nord GmbH Erika Muster",
      reference: "RE2026014",
      date: "2026-03-11",
    });
    expect(scoreInvoiceForPayment(credited, invoice("inv1", 1000), customer, [credit])).toMatchObject({
      score: 100,
      amountDelta: 0,
    });
    expect(scoreInvoiceForPayment(credited, invoice("inv1", 1000), customer).amountDelta).toBe(190);
    expect(paymentDatePoints("2026-02-26", "2026-03-01")).toBe(-8);
    expect(paymentDatePoints("kein Datum", "2026-03-01")).toBe(0);
  });

  it("links an invoice: cleared within 1 euro and marks it paid, else new with the difference", () => {
    const doc = workspaceDocument({ bankTransactions: [booking("b1", month, 1191)] });
    const fits = linkInvoiceToPayment(doc, "b1", invoice("inv1", 1000), customer, context)!;
    expect(fits.paidInvoiceId).toBe("inv1");
    expect(fits.document.bankTransactions[0].status).toBe("cleared");
    expect(fits.document.salesEntries[0].id).toBe("sale-bank-b1-invoice-inv1");
    const off = linkInvoiceToPayment(
      workspaceDocument({ bankTransactions: [booking("b1", month, 1191.01)] }),
      "b1",
      invoice("inv1", 1000),
      customer,
      context,
    )!;
    expect(off.paidInvoiceId).toBeUndefined();
    expect(off.document.bankTransactions[0].reviewNote).toContain("Differenz 1,01\u00a0€ bitte prüfen.");
  });

  it("books an invoice less its credit note, part payments by their share, and marks paid the last", () => {
    const credit = testCreditNote({
      invoiceId: "inv1",
      draft: { gross: "119,00", vatRate: "19", reason: "" },
      status: "finalized",
    });
    const doc = workspaceDocument({
      bankTransactions: [booking("b1", month, 500), booking("b2", "2026-04", 571), booking("b3", "2026-04", 80)],
    });
    const first = linkInvoiceToPayment(doc, "b1", invoice("inv1", 1000), customer, context, [credit])!;
    const second = linkInvoiceToPayment(first.document, "b2", invoice("inv1", 1000), customer, context, [credit])!;
    const third = linkInvoiceToPayment(second.document, "b3", invoice("inv1", 1000), customer, context, [credit])!;
    const saleOf = (result: typeof first, id: string) => {
      const entry = result.document.salesEntries.find((sale) => sale.id === `sale-bank-${id}-invoice-inv1`);
      return entry && [entry.periodId, entry.net19, entry.vat19, entry.totalGross];
    };
    // The payment on the settled invoice books no sales line, not even one of 0 euros.
    expect([saleOf(first, "b1"), saleOf(second, "b2"), saleOf(third, "b3")]).toEqual([
      [month, 420.17, 79.83, 500],
      ["2026-04", 479.83, 91.17, 571],
      undefined,
    ]);
    expect(third.document.salesEntries).toHaveLength(2);
    expect([first.paidInvoiceId, second.paidInvoiceId, third.paidInvoiceId]).toEqual([undefined, "inv1", undefined]);
    // What the invoicing module asks for after each payment, and again once the first is released.
    const rest = (document: WorkspaceData) =>
      invoiceOpenAmount(invoice("inv1", 1000), [credit], receivedPaymentsOf(document, "business-default"));
    const released = releaseIncomeLink(third.document, "b1", context)!;
    expect([first, second, third].map((result) => rest(result.document)).concat(rest(released))).toEqual([
      571, 0, 0, 500,
    ]);
    // The drawer offers the invoice to the second payment with the rest it leaves: 571,00 fits.
    const [offered] = rankInvoicesForPayment(
      first.document.bankTransactions[1],
      [invoice("inv1", 1000)],
      [customer],
      "",
      [credit],
      (entry) => invoiceGrossBookedByOthers(first.document, "b2", entry),
    );
    expect([offered.amountDue, offered.amountDelta, offered.reasons]).toEqual([
      571,
      0,
      expect.arrayContaining(["Betrag passt"]),
    ]);
    const notes = third.document.bankTransactions.map((entry) => [entry.status, entry.reviewNote]);
    expect(notes).toEqual([
      ["cleared", "Rechnung RE-2026-014 zugeordnet. Teilzahlung: 571,00\u00a0€ der Rechnung bleiben offen."],
      [
        "cleared",
        "Rechnung RE-2026-014 zugeordnet. Bereits mit anderen Zahlungseingängen gebucht: 500,00\u00a0€. Bankbetrag passt zur Rechnung.",
      ],
      [
        "new",
        "Rechnung RE-2026-014 zugeordnet. Bereits mit anderen Zahlungseingängen gebucht: 1.071,00\u00a0€. Differenz 80,00\u00a0€ bitte prüfen.",
      ],
    ]);
  });

  it("books no negative sales for a payment linked to an invoice paid and then credited", () => {
    const paid = linkInvoiceToPayment(
      workspaceDocument({ bankTransactions: [booking("b1", month, 1190), booking("b2", month, 500)] }),
      "b1",
      invoice("inv1", 1000),
      customer,
      context,
    )!;
    // A credit note of 190,00 € issued after the customer paid in full; a further payment put on the invoice.
    const credit = testCreditNote({
      invoiceId: "inv1",
      draft: { gross: "190,00", vatRate: "19", reason: "Reklamation" },
      status: "finalized",
    });
    const again = linkInvoiceToPayment(paid.document, "b2", invoice("inv1", 1000), customer, context, [credit])!;
    expect(again.document.salesEntries.map((entry) => [entry.id, entry.totalGross])).toEqual([
      ["sale-bank-b1-invoice-inv1", 1190],
    ]);
    expect(again.document.bankTransactions[1]).toMatchObject({ status: "new", linkedInvoiceId: "inv1" });
    expect(again.document.bankTransactions[1].reviewNote).toContain("Differenz 500,00\u00a0€ bitte prüfen.");
  });

  it("shares a part payment over the invoice's rates in whole cents, never a negative one", () => {
    // An Austrian invoice of 1.000,00 € at each of 20, 13 and 10 % and 0,50 € postage at 0 %.
    const austrian = invoice("inv1", 0, {
      items: [
        { id: "a", description: "Beratung", quantity: 1, unitPrice: 833.33, vatRate: 20 },
        { id: "b", description: "Nächtigung", quantity: 1, unitPrice: 884.96, vatRate: 13 },
        { id: "c", description: "Bücher", quantity: 1, unitPrice: 909.09, vatRate: 10 },
        { id: "d", description: "Porto", quantity: 1, unitPrice: 0.5, vatRate: 0 },
      ] as InvoiceItem[],
    });
    const part = linkInvoiceToPayment(
      workspaceDocument({ bankTransactions: [booking("b1", month, 2)] }),
      "b1",
      austrian,
      customer,
      context,
    )!;
    expect(part.document.salesEntries[0].vatBreakdown.map((line) => [line.vatRate, line.gross])).toEqual([
      [20, 0.67],
      [13, 0.67],
      [10, 0.66],
    ]);
    fc.assert(
      fc.property(
        generatedItems(6, 50, 2000, [0, 10, 13, 20]),
        fc.integer({ min: 1, max: 9_999 }),
        (items, perMille) => {
          const due = invoiceAmountDue({ ...austrian, items }, []);
          const paid = Math.max(1, Math.floor((Math.round(due * 100) * perMille) / 10_000));
          fc.pre(Math.round(due * 100) - paid > 100);
          const result = linkInvoiceToPayment(
            workspaceDocument({ bankTransactions: [booking("b1", month, paid / 100)] }),
            "b1",
            { ...austrian, items },
            customer,
            context,
          )!;
          const lines = result.document.salesEntries[0].vatBreakdown;
          for (const line of lines) expect(line.gross).toBeGreaterThan(0);
          expect(lines.reduce((sum, line) => sum + Math.round(line.gross * 100), 0)).toBe(paid);
        },
      ),
      { numRuns: 400 },
    );
  });

  it("replaces the derived entry on a second action, books a mix, refuses a wrong mix and releases", () => {
    const linked = linkInvoiceToPayment(
      workspaceDocument({ bankTransactions: [booking("b1", month, 219.5)] }),
      "b1",
      invoice("inv1", 184.45),
      customer,
      context,
    )!;
    const mix = bookPaymentDirectly(
      linked.document,
      "b1",
      { vatRate: "mixed", gross: { "0": "100,00", "7": "", "19": "119,00" } },
      context,
    )!;
    if (!("document" in mix)) throw new Error(JSON.stringify(mix));
    expect(mix.reopenInvoiceId).toBe("inv1");
    expect(
      mix.document.salesEntries.filter((entry) => entry.id.startsWith("sale-bank-b1-")).map((entry) => entry.id),
    ).toEqual(["sale-bank-b1-mixed"]);
    expect(mix.document.bankTransactions[0].linkedInvoiceId).toBeUndefined();
    const wrong = bookPaymentDirectly(
      workspaceDocument({ bankTransactions: [booking("b1", month, 221)] }),
      "b1",
      { vatRate: "mixed", gross: { "0": "100,00", "7": "", "19": "119,00" } },
      context,
    );
    expect(wrong).toEqual({
      error: "Die Mix-Aufteilung passt nicht zum Bankeingang. Differenz 2,00\u00a0€ bitte korrigieren.",
    });
    const released = releaseIncomeLink(mix.document, "b1", context)!;
    expect(released.salesEntries.some((entry) => entry.id.startsWith("sale-bank-b1-"))).toBe(false);
    expect(released.bankTransactions[0].status).toBe("new");
  });

  it.each([
    {
      country: "Österreich",
      profile: austrianTaxProfile,
      gross: { "0": "", "10": "110,00", "13": "", "20": "120,00" } as Record<string, string>,
      lines: [
        { vatRate: 20, net: 100, vat: 20, gross: 120 },
        { vatRate: 10, net: 100, vat: 10, gross: 110 },
      ],
      note: "Gemischte Umsatzsteuer: 0 % 0,00\u00a0€, 10 % 110,00\u00a0€, 13 % 0,00\u00a0€, 20 % 120,00\u00a0€.",
      empty: "Bitte bei Mix mindestens einen Bruttoanteil für 0 %, 10 %, 13 % oder 20 % eintragen.",
    },
    {
      country: "Deutschland",
      profile: germanTaxProfile,
      gross: { "0": "", "7": "110,00", "19": "120,00" } as Record<string, string>,
      lines: [
        { vatRate: 19, net: 100.84, vat: 19.16, gross: 120 },
        { vatRate: 7, net: 102.8, vat: 7.2, gross: 110 },
      ],
      note: "Gemischte Umsatzsteuer: 0 % 0,00\u00a0€, 7 % 110,00\u00a0€, 19 % 120,00\u00a0€.",
      empty: "Bitte bei Mix mindestens einen Bruttoanteil für 0 %, 7 % oder 19 % eintragen.",
    },
  ])(
    "books an incoming payment of a business in $country with the standard rate or a mix of its own rates",
    ({ profile, gross, lines, note, empty }) => {
      const doc = workspaceDocument({ bankTransactions: [booking("b1", month, 230)] });
      const initial = initialPaymentChoice(profile);
      expect(initial.vatRate).toBe(String(profile.standardRate));
      expect(
        Object.keys(initial.gross)
          .map(Number)
          .sort((a, b) => a - b),
      ).toEqual([...profile.salesVatRates].sort((a, b) => a - b));
      const standard = bookPaymentDirectly(doc, "b1", initial, context)!;
      if (!("document" in standard)) throw new Error(JSON.stringify(standard));
      expect(standard.document.salesEntries[0].vatBreakdown.map((line) => line.vatRate)).toEqual([
        profile.standardRate,
      ]);
      const mix = bookPaymentDirectly(doc, "b1", { vatRate: "mixed", gross }, context)!;
      if (!("document" in mix)) throw new Error(JSON.stringify(mix));
      expect(mix.document.salesEntries[0].vatBreakdown).toEqual(lines);
      expect(mix.document.salesEntries[0].note).toContain(note);
      expect(bookPaymentDirectly(doc, "b1", { vatRate: "mixed", gross: initial.gross }, context)).toEqual({
        error: empty,
      });
    },
  );

  it("edits a stored 20/13/10 booking with its own lines and keeps them on save", () => {
    const business = { id: "business-default", name: "Mein Betrieb" };
    const lines = [...vatLinesFromGross(120, 20), ...vatLinesFromGross(113, 13), ...vatLinesFromGross(110, 10)];
    const doc = workspaceDocument({
      bankTransactions: [booking("i1", month, 343, { status: "cleared" })],
      salesEntries: [{ ...sale(month, 343, 20, { id: "sale-bank-i1-mixed" }), vatBreakdown: lines }],
    });
    for (const rates of [austrianTaxProfile.salesVatRates, germanTaxProfile.salesVatRates]) {
      const form = bookingEditorForm(doc.bankTransactions[0], doc.salesEntries, rates);
      expect(form.incomeVatRate).toBe("mixed");
      expect(form.incomeGross).toMatchObject({ "20": "120,00", "13": "113,00", "10": "110,00" });
      const saved = saveBookingEditor(doc, "i1", form, business, context)!;
      expect(saved.salesEntries[0].vatBreakdown).toEqual(lines);
    }
    const austrian = bookingEditorForm(doc.bankTransactions[0], doc.salesEntries, austrianTaxProfile.salesVatRates);
    const changed = saveBookingEditor(
      doc,
      "i1",
      { ...austrian, incomeGross: { ...austrian.incomeGross, "13": "", "0": "20,00" } },
      business,
      context,
    )!;
    expect(changed.salesEntries[0].vatBreakdown.map((line) => line.vatRate)).toEqual([20, 10, 0]);
  });

  it("finds the rate of an external invoice from its VAT or refuses it", () => {
    expect(externalInvoiceSale({ grossAmount: 119, vatAmount: 19, warnings: [], rawText: "" })).toEqual([
      { vatRate: 19, net: 100, vat: 19, gross: 119 },
    ]);
    const austrian = austrianTaxProfile.salesVatRates;
    expect(
      externalInvoiceSale({ grossAmount: 120, vatAmount: 20, vatRate: 19, warnings: [], rawText: "" }, austrian),
    ).toEqual([{ vatRate: 20, net: 100, vat: 20, gross: 120 }]);
    expect(externalInvoiceSale({ grossAmount: 113, vatAmount: 13, warnings: [], rawText: "" }, austrian)).toEqual([
      { vatRate: 13, net: 100, vat: 13, gross: 113 },
    ]);
    expect(() => externalInvoiceSale({ grossAmount: 119, vatAmount: 10, warnings: [], rawText: "" })).toThrow(
      "Rechnung konnte nicht sicher als Umsatz gebucht werden. Betrag oder Umsatzsteuer fehlt.",
    );
  });

  it.each([
    // Three lines of 33,34 € with their VAT rounded line by line: 100,02 € and 18,99 €.
    [
      "VAT rounded line by line",
      { grossAmount: 119.01, netAmount: 100.02, vatAmount: 18.99, vatRate: 19 },
      [100.02, 18.99],
    ],
    ["no net read", { grossAmount: 119.01, vatAmount: 18.99, vatRate: 19 }, [100.02, 18.99]],
    ["no gross read", { netAmount: 100.02, vatAmount: 19.01, vatRate: 19 }, [100.02, 19.01]],
    ["no rate read", { grossAmount: 53.49, netAmount: 49.99, vatAmount: 3.5 }, [49.99, 3.5]],
    // Figures that do not add up or do not fit the rate are worked out from the gross.
    ["net and VAT not adding up", { grossAmount: 119, netAmount: 100, vatAmount: 18, vatRate: 19 }, [100, 19]],
    ["VAT of another rate", { grossAmount: 119, netAmount: 111.21, vatAmount: 7.79, vatRate: 19 }, [100, 19]],
  ])("books an external invoice with the net and VAT it states: %s", (_case, read, [net, vat]) => {
    const [line] = externalInvoiceSale({ ...read, warnings: [], rawText: "" });
    expect([line.net, line.vat, line.gross]).toEqual([net, vat, roundToCents(net + vat)]);
  });

  it("books a read mix only when every rate's part adds up at its rate", () => {
    const mixed = (split: Record<string, number>) =>
      externalInvoiceSale({ vatRate: "mixed", vatSplit: split as never, warnings: [], rawText: "" });
    expect(mixed({ gross19: 119, net19: 100, vat19: 19, gross7: 107, net7: 100, vat7: 7, gross0: 5 })).toEqual([
      { vatRate: 0, net: 5, vat: 0, gross: 5 },
      { vatRate: 19, net: 100, vat: 19, gross: 119 },
      { vatRate: 7, net: 100, vat: 7, gross: 107 },
    ]);
    const wrong: Record<string, number>[] = [
      { gross19: 119, net19: 100, vat19: 0, gross7: 107, net7: 100, vat7: 7 },
      { gross19: 119, net19: 100, vat19: 19, gross7: 107, net7: 93, vat7: 14 },
      { gross19: 119, net19: 100, vat19: 19, gross0: 10, net0: 9, vat0: 1 },
    ];
    for (const split of wrong) expect(() => mixed(split)).toThrow(unsafeMixedInvoiceMessage);
  });
});

describe("bank view and booking list", () => {
  it("counts buckets by sign and reconciliation; amount 0 is in no tab", () => {
    const receipts = [receipt("r1", month, 50, { bankAllocations: [allocation("o1", 50)], status: "checked" })];
    const infos = bankRowInfos(
      [booking("o1", month, -50), booking("i1", month, 20, { status: "cleared" }), booking("z", month, 0)],
      receipts,
    );
    expect(bankCounts(infos)).toEqual({
      incoming: { open: 0, done: 1, ignored: 0, all: 1 },
      outgoing: { open: 0, done: 1, ignored: 0, all: 1 },
    });
    const difference = selectBankRows(
      bankRowInfos(
        [booking("o2", month, -100)],
        [receipt("r2", month, 50, { bankAllocations: [allocation("o2", 50)] })],
      ),
      { direction: "outgoing", bucket: "all", issue: "difference" },
      "",
    );
    expect(difference.results.map((row) => row.item.booking.id)).toEqual(["o2"]);
  });

  it("builds a list again from the rows of unchanged bookings, equal to a list built afresh", () => {
    // A month changed step by step as the view sees it: bookings imported, edited or removed,
    // receipts allocated, paid in part, checked or taken back. Each list built from the rows of
    // the one before equals the list built from copies of the same records.
    const change = fc.tuple(
      fc.constantFrom("import", "edit", "remove", "allocate", "check", "unlink"),
      fc.nat(7),
      fc.integer({ min: -300, max: 300 }),
    );
    fc.assert(
      fc.property(fc.array(change, { minLength: 1, maxLength: 10 }), (steps) => {
        let bookings = [booking("o0", month, -50), booking("i0", month, 80), booking("o1", month, -20)];
        let receipts = [receipt("r0", month, 50, { bankAllocations: [allocation("o0", 50)], status: "checked" })];
        let made = bookings.length;
        for (const [kind, at, amount] of steps) {
          const target = bookings[at % bookings.length];
          if (kind === "import") bookings = [booking(`n${(made += 1)}`, month, amount), ...bookings];
          else if (kind === "edit" && target)
            bookings = bookings.map((entry) => (entry === target ? { ...entry, amount } : entry));
          else if (kind === "remove" && bookings.length > 1) bookings = bookings.filter((entry) => entry !== target);
          else if (kind === "allocate" && target)
            receipts = [
              ...receipts,
              receipt(`r${(made += 1)}`, month, Math.abs(amount) || 1, {
                bankAllocations: [allocation(target.id, Math.abs(amount) || 1)],
              }),
            ];
          else if (kind === "check" && receipts.length > 0)
            receipts = receipts.map((entry, index) =>
              index === at % receipts.length ? { ...entry, status: "checked" } : entry,
            );
          else if (kind === "unlink" && receipts.length > 0)
            receipts = receipts.map((entry, index) =>
              index === at % receipts.length ? { ...entry, bankAllocations: [] } : entry,
            );
          const built = bankList(bookings, receipts);
          const afresh = bankList(structuredClone(bookings), structuredClone(receipts));
          expect(built.infos).toEqual(afresh.infos);
          expect(built.counts).toEqual(afresh.counts);
          expect(built.sums).toEqual(afresh.sums);
        }
      }),
      { numRuns: 150 },
    );
  });

  it("builds a list in steps up to a deadline, equal to one built at once, and starts again for other receipts", () => {
    const bookings = Array.from({ length: 1000 }, (_, n) => booking(`s${n}`, month, n % 3 === 0 ? 40 : -(n % 90) - 1));
    const receipts = [receipt("r1", month, 5, { bankAllocations: [allocation("s1", 2)], status: "checked" })];
    expect(buildBankList(bookings, receipts, -Infinity)).toBeNull();
    expect(knownBankList(bookings, receipts)).toBeNull();
    const linked = [...receipts, receipt("r2", month, 3, { bankAllocations: [allocation("s2", 3)] })];
    expect(buildBankList(bookings, linked, -Infinity)).toBeNull();
    let list = null;
    let steps = 1;
    while (!(list = buildBankList(bookings, linked, -Infinity))) steps += 1;
    expect(steps).toBeGreaterThan(2);
    const afresh = bankList(structuredClone(bookings), structuredClone(linked));
    expect(list.infos).toEqual(afresh.infos);
    expect(list.counts).toEqual(afresh.counts);
    expect(list.sums).toEqual(afresh.sums);
    expect(knownBankList(bookings, linked)).toBe(list);
    expect(bankList(bookings, linked)).toBe(list);
  });

  it("keeps the built list only while its bookings, receipts, filter and empty search are the same", () => {
    const bookings = [booking("o1", month, -50), booking("o2", month, -20)];
    const receipts = [receipt("r1", month, 50, { status: "checked" })];
    const list = bankList(bookings, receipts);
    expect(bankList(bookings, receipts)).toBe(list);
    const linked = [receipt("r1", month, 50, { bankAllocations: [allocation("o1", 50)], status: "checked" })];
    const afterMatch = bankList(bookings, linked);
    expect(afterMatch.infos[0].linked.map((entry) => entry.id)).toEqual(["r1"]);
    expect(afterMatch.counts.outgoing).toMatchObject({ open: 1, done: 1 });
    const edited = bankList([bookings[0], { ...bookings[1], amount: 30 }], linked);
    expect(edited.counts).toMatchObject({ incoming: { all: 1 }, outgoing: { all: 1 } });

    const open = { direction: "outgoing", bucket: "open", issue: "" } as const;
    const unsearched = bankSelection(afterMatch.infos, open, "");
    expect(bankSelection(afterMatch.infos, { ...open }, " ")).toBe(unsearched);
    expect(unsearched.results.map((row) => row.item.booking.id)).toEqual(["o2"]);
    expect(
      bankSelection(afterMatch.infos, { ...open, bucket: "done" }, "").results.map((row) => row.item.booking.id),
    ).toEqual(["o1"]);
    const all = { ...open, bucket: "all" } as const;
    expect(bankSelection(afterMatch.infos, all, "").results.map((row) => row.item.booking.id)).toEqual(["o1", "o2"]);
    expect(bankSelection(afterMatch.infos, all, "Buchung o2").results[0].item.booking.id).toBe("o2");
  });

  it("gives the last search's selection again while a key changes no hit, a new one when a score changes", () => {
    const { infos } = bankList(
      [booking("o1", month, -50, { partner: "Müller GmbH" }), booking("o2", month, -20, { partner: "Weber KG" })],
      [],
    );
    const all = { direction: "outgoing", bucket: "all", issue: "" } as const;
    const typed = bankSelection(infos, all, "Müller");
    expect(typed.results.map((hit) => [hit.item.booking.id, hit.score, hit.matchedText])).toEqual([
      ["o1", 98, "Müller GmbH"],
    ]);
    expect(bankSelection(infos, all, "Müller ")).toBe(typed);
    expect(bankSelection(infos, all, "mueller")).toBe(typed);
    // The same row with a higher score, another filter, another row: each a selection of its own.
    const exact = bankSelection(infos, all, "Müller GmbH");
    expect(exact).not.toBe(typed);
    expect(exact.results[0].score).toBe(100);
    expect(bankSelection(infos, { ...all, bucket: "open" }, "Müller GmbH")).not.toBe(exact);
    expect(bankSelection(infos, all, "Weber").results.map((hit) => hit.item.booking.id)).toEqual(["o2"]);
  });

  it("ignores all incoming bookings, removes derived sales and names the invoices to reopen", () => {
    const doc = workspaceDocument({
      bankTransactions: [
        booking("i1", month, 119, { linkedInvoiceId: "inv1", status: "cleared" }),
        booking("o1", month, -10),
      ],
      salesEntries: [sale(month, 119, 19, { id: "sale-bank-i1-invoice-inv1" }), sale(month, 50)],
    });
    const result = ignoreAllIncoming(doc, month, context)!;
    expect(result.reopenInvoiceIds).toEqual(["inv1"]);
    expect(result.ignoredCount).toBe(1);
    expect(result.document.bankTransactions[0]).toMatchObject({ status: "ignored" });
    expect(result.document.bankTransactions[0].linkedInvoiceId).toBeUndefined();
    expect(result.document.salesEntries).toHaveLength(1);
  });

  it("counts only the incoming bookings it ignores now, not those ignored before", () => {
    const doc = workspaceDocument({
      bankTransactions: [
        booking("i1", month, 50, { status: "ignored" }),
        booking("i2", month, 80),
        booking("i3", "2026-04", 20),
      ],
    });
    const result = ignoreAllIncoming(doc, month, context)!;
    expect(result.ignoredCount).toBe(1);
    expect(result.document.bankTransactions.map((b) => b.status)).toEqual(["ignored", "ignored", "new"]);
    expect(result.document.auditLog).toHaveLength(1);
  });

  it("deletes all bookings of the month, keeps receipts without their allocations and other months' bookings", () => {
    const doc = workspaceDocument({
      bankTransactions: [booking("o1", month, -10), booking("o2", "2026-04", -10)],
      receipts: [receipt("r1", month, 10, { bankAllocations: [allocation("o1", 10)] })],
      importBatches: [{ id: "batch", periodId: month } as never],
    });
    const next = deleteAllBookings(doc, month, context)!;
    expect(next.bankTransactions.map((b) => b.id)).toEqual(["o2"]);
    expect(next.receipts[0].bankAllocations).toBeUndefined();
    expect(next.importBatches).toEqual([]);
  });

  it("refuses a booking date no month can be made of and reads a two-digit year as 20yy", () => {
    const doc = workspaceDocument({ bankTransactions: [booking("o1", month, -10)] });
    const editor = bookingEditorForm(doc.bankTransactions[0], doc.salesEntries, [19, 7, 0]);
    const manual = { date: "", bookingText: "Bar", amount: "5", partner: "", reference: "" };
    for (const date of ["", "0000-03-03", "1999-03-03", "2026-02-30"]) {
      expect(manualBookingProblem({ ...manual, date }), date).toMatch(/^Datum: /);
      expect(bookingEditorProblem({ ...editor, date }), date).toMatch(/^Datum: /);
    }
    expect([manualBookingProblem({ ...manual, date: "0026-03-03" }), bookingEditorProblem(editor)]).toEqual([
      null,
      null,
    ]);
    const added = addManualBooking(doc, { ...manual, date: "0026-03-03" }, month, context);
    const edited = saveBookingEditor(
      doc,
      "o1",
      { ...editor, date: "0026-03-04" },
      business("business-default", "Mein Betrieb"),
      context,
    )!;
    expect([added.bankTransactions[0].date, edited.bankTransactions[0].date]).toEqual(["2026-03-03", "2026-03-04"]);
  });

  it("stores a manual booking with an empty amount as 0 and ranks picker candidates", () => {
    const next = addManualBooking(
      workspaceDocument(),
      { date: "2026-03-03", bookingText: "Bar", amount: "", partner: "", reference: "" },
      month,
      context,
    );
    expect(next.bankTransactions[0]).toMatchObject({
      id: "bank-manual-1774000800000",
      amount: 0,
      status: "new",
      importSource: "manual",
    });
    const b = booking("o1", month, -100);
    const receipts = [
      receipt("r60", month, 60, { bankAllocations: [allocation("o1", 60)] }),
      receipt("big", month, 70),
      receipt("fit", month, 40.5),
    ];
    expect(pickerCandidates(b, receipts, "").map((c) => [c.receipt.id, c.restFits])).toEqual([
      ["fit", true],
      ["big", false],
    ]);
  });

  it("marks an incoming booking private leaving the invoice paid, while undo names the invoice to reopen", () => {
    const doc = workspaceDocument({
      bankTransactions: [
        booking("i1", month, 119, { linkedInvoiceId: "inv1", incomeDocumentSource: "quorvel", status: "cleared" }),
      ],
      salesEntries: [sale(month, 119, 19, { id: "sale-bank-i1-invoice-inv1" })],
    });
    const privateDoc = toggleBookingPrivate(doc, "i1", context)!;
    expect(privateDoc.salesEntries).toEqual([]);
    expect(privateDoc.bankTransactions[0].linkedInvoiceId).toBeUndefined();
    expect(toggleBookingPrivate(privateDoc, "i1", context)!.bankTransactions[0].status).toBe("new");
    expect(undoIncoming(doc, "i1", context)!.reopenInvoiceIds).toEqual(["inv1"]);
  });

  it("undoes a cleared outgoing booking with two receipts", () => {
    const doc = workspaceDocument({
      bankTransactions: [booking("o1", month, -100, { status: "cleared" })],
      receipts: [
        receipt("a", month, 50, { bankAllocations: [allocation("o1", 50)], status: "checked" }),
        receipt("b", month, 50, { bankAllocations: [allocation("o1", 50)], status: "checked" }),
      ],
    });
    const next = undoOutgoing(doc, "o1", context)!;
    expect(next.receipts.every((r) => !r.bankAllocations)).toBe(true);
    expect(next.bankTransactions[0].status).toBe("receipt_missing");
  });

  it("moves a derived entry with the edited date, drops it for a negative amount and audits only real changes", () => {
    const business = { id: "business-default", name: "Mein Betrieb" };
    const doc = workspaceDocument({
      bankTransactions: [booking("i1", month, 119, { status: "cleared", note: "Notiz" })],
      salesEntries: [sale(month, 119, 19, { id: "sale-bank-i1-19" })],
    });
    const form = bookingEditorForm(doc.bankTransactions[0], doc.salesEntries);
    expect(form.incomeVatRate).toBe("19");
    const same = saveBookingEditor(doc, "i1", form, business, context)!;
    expect(same.auditLog).toEqual([]);
    expect(same.salesEntries[0].note).toMatch(/Über Bankbuchung bearbeiten aktualisiert\.$/);
    const moved = saveBookingEditor(doc, "i1", { ...form, date: "2026-04-02" }, business, context)!;
    expect(moved.salesEntries[0].periodId).toBe("2026-04");
    expect(moved.bankTransactions[0].periodId).toBe(month);
    const negative = saveBookingEditor(doc, "i1", { ...form, amount: "-20,00" }, business, context)!;
    expect(negative.salesEntries).toEqual([]);
  });
});

describe("invoice numbers in payment texts", () => {
  it.each([
    ["RE-2026-0012", "re-2026-0012 Kunde Nord", true],
    ["RE-2026-0012", "RE 2026 0012", true],
    ["RE-2026-0012", "RE20260012", true],
    ["RE-2026-0012", "Rechnung Nr. 2026/0012 vom 03.03.2026", true],
    ["RE-2026-0013", "RE-2026-0012, 0013, 0014 Sammelzahlung", true],
    ["RE-2026-0014", "RE-2026-0012, 0013, 0014 Sammelzahlung", true],
    ["RE-2026-0015", "RE-2026-0012, 0013, 0014 Sammelzahlung", false],
    ["RE-2026-1", "RE-2026-12", false],
    ["RE-2026-1", "Rechnung 2026-0345", false],
    ["RE-2026-12", "Rechnung Nr 2026/0123", false],
    ["RE-2026-0012", "RE-2026-00123", false],
    ["2026-0012", "Zahlung 12026-00120", false],
    ["A-17", "Rechnung A-17 Danke", true],
    ["A-17", "Rechnung A-170", false],
  ])("%s in %s: %s", (number, text, found) => {
    expect(invoiceNumberFound(number, text)).toBe(found);
  });

  it("proposes the invoice a payment names of a series with the same amount", () => {
    const first = invoice("inv1", 100, { invoiceNumber: "RE-2026-1", invoiceDate: "2026-02-02" });
    const named = invoice("inv13", 100, { invoiceNumber: "RE-2026-13", invoiceDate: "2026-02-20" });
    const payment = booking("b1", month, 119, { bookingText: "Überweisung", reference: "RE-2026-13" });
    const [proposal, next] = rankInvoicesForPayment(payment, [first, named], [], "");
    expect([proposal.invoice.id, proposal.reasons[0], next.reasons]).toEqual([
      "inv13",
      "Rechnungsnummer erkannt",
      ["Betrag passt", "Zahlung nach Rechnung"],
    ]);
  });

  it("finds a number however case and separators are written, and never another of the series", () => {
    const separator = fc.constantFrom("-", " ", "", "/", ".", " - ");
    fc.assert(
      fc.property(
        fc.constantFrom("RE", "Re", "AR", "RG", "INV"),
        fc.integer({ min: 2020, max: 2030 }),
        fc.integer({ min: 1, max: 4 }),
        fc.uniqueArray(fc.integer({ min: 1, max: 9999 }), { minLength: 2, maxLength: 2 }),
        fc.tuple(separator, separator),
        fc.boolean(),
        fc.constantFrom("", "Überweisung ", "Zahlung zu "),
        fc.constantFrom("", " Kunde Nord GmbH", " Danke"),
        (prefix, year, width, [own, other], [first, second], lower, before, after) => {
          const pad = (value: number) => String(value).padStart(width, "0");
          const number = `${prefix}-${year}-${pad(own)}`;
          const written = `${prefix}${first}${year}${second}${pad(own)}`;
          const text = `${before}${lower ? written.toLowerCase() : written.toUpperCase()}${after}`;
          expect(invoiceNumberFound(number, text)).toBe(true);
          expect(invoiceNumberFound(`${prefix}-${year}-${pad(other)}`, text)).toBe(false);
        },
      ),
      { numRuns: 400 },
    );
  });
});

describe("invoice statuses of linked payments", () => {
  const status = (data: ReturnType<typeof emptyInvoicingData>) => data.invoices.map((entry) => entry.status);
  const received = (document: WorkspaceData) => receivedPaymentsOf(document, "business-default");
  /** Links as the drawer does: the document, then both statuses in one store. */
  const link = (
    state: { document: WorkspaceData; data: ReturnType<typeof emptyInvoicingData> },
    bookingId: string,
    target: Invoice,
  ) => {
    const current = state.data.invoices.find((entry) => entry.id === target.id)!;
    const result = linkInvoiceToPayment(state.document, bookingId, current, undefined, context)!;
    return { document: result.document, data: withPaymentStatuses(state.data, result, received(result.document)) };
  };

  it("sets the invoice a payment no longer pays back to sent, unless other payments settle it", () => {
    const a = invoice("a", 1000, { invoiceNumber: "RE-2026-0012" });
    const b = invoice("b", 1000, { invoiceNumber: "RE-2026-0013" });
    let state = {
      document: workspaceDocument({ bankTransactions: [booking("b1", month, 1190), booking("b2", month, 1190)] }),
      data: { ...emptyInvoicingData(), invoices: [a, b] },
    };
    state = link(state, "b1", a);
    expect(status(state.data)).toEqual(["paid", "sent"]);
    // The same payment linked to the other invoice: the first one is owed again.
    state = link(state, "b1", b);
    expect(status(state.data)).toEqual(["sent", "paid"]);
    expect([...received(state.document)]).toEqual([["b", 119000]]);
    // Linked again to the same invoice: counted once, nothing reopened.
    state = link(state, "b1", b);
    expect([...received(state.document)]).toEqual([["b", 119000]]);
    // A second payment put on the paid invoice by mistake books nothing; moved on, b stays paid.
    state = link(state, "b2", b);
    expect(status(state.data)).toEqual(["sent", "paid"]);
    // Booked as sales of its own instead, the mistaken payment leaves b paid as well.
    const direct = bookPaymentDirectly(state.document, "b2", initialPaymentChoice(germanTaxProfile), context)!;
    if (!("document" in direct)) throw new Error(JSON.stringify(direct));
    expect(direct.reopenInvoiceId).toBe("b");
    expect(status(reopenUnlessSettled(state.data, "b", received(direct.document)))).toEqual(["sent", "paid"]);
    expect(status(reopenUnlessSettled(state.data, "b", new Map()))).toEqual(["sent", "sent"]);
    state = link(state, "b2", a);
    expect(status(state.data)).toEqual(["paid", "paid"]);
    expect([...received(state.document)].sort()).toEqual([
      ["a", 119000],
      ["b", 119000],
    ]);
  });

  it("never leaves an invoice paid that its linked payments do not settle, nor counts a payment twice", () => {
    const nets = [1000, 420.17, 0.01, 84033.61];
    fc.assert(
      fc.property(
        fc.array(fc.integer({ min: 0, max: 3 }), { minLength: 3, maxLength: 3 }),
        fc.array(fc.record({ amount: fc.integer({ min: 1, max: 12_000_000 }), share: fc.boolean() }), {
          minLength: 3,
          maxLength: 3,
        }),
        fc.array(fc.tuple(fc.integer({ min: 0, max: 2 }), fc.integer({ min: 0, max: 2 })), { maxLength: 12 }),
        (netIndexes, payments, links) => {
          const invoices = netIndexes.map((index, position) =>
            invoice(`inv${position}`, nets[index], { invoiceNumber: `RE-2026-${position + 1}` }),
          );
          // A payment of an invoice's gross, or of any amount.
          const amounts = payments.map((payment, position) =>
            payment.share ? invoiceAmountDue(invoices[position], []) : payment.amount / 100,
          );
          let state = {
            document: workspaceDocument({
              bankTransactions: amounts.map((amount, position) => booking(`p${position}`, month, amount)),
            }),
            data: { ...emptyInvoicingData(), invoices },
          };
          for (const [payment, target] of links) {
            state = link(state, `p${payment}`, invoices[target]);
            const paid = received(state.document);
            for (const entry of state.data.invoices) {
              const due = Math.round(invoiceAmountDue(entry, []) * 100);
              expect(paid.get(entry.id) ?? 0).toBeLessThanOrEqual(due);
              if (entry.status === "paid") expect(due - (paid.get(entry.id) ?? 0)).toBeLessThanOrEqual(100);
            }
            for (const bookingEntry of state.document.bankTransactions)
              expect(
                state.document.salesEntries.filter((entry) => entry.id.startsWith(`sale-bank-${bookingEntry.id}-`))
                  .length,
              ).toBeLessThanOrEqual(1);
          }
        },
      ),
      { numRuns: 200 },
    );
  });
});

describe("sales booked from a paid invoice", () => {
  it("carry the invoice's own basis and VAT per rate, so Kz 81/86 equal what the invoice says", () => {
    const item = fc.record({
      quantity: fc.integer({ min: 1, max: 5000 }).map((n) => n / 1000),
      unitPrice: fc.integer({ min: 1, max: 2_000_000 }).map((n) => n / 10000),
      vatRate: fc.constantFrom(0, 7, 19),
    });
    fc.assert(
      fc.property(fc.array(item, { minLength: 1, maxLength: 12 }), (drawn) => {
        const items = drawn.map(
          (entry, index) => ({ id: `i${index}`, description: "Leistung", unit: "Stk", ...entry }) as InvoiceItem,
        );
        const amounts = invoiceAmounts(items);
        const lines = salesLinesFromInvoiceItems(items);
        for (const group of amounts.groups) {
          const line = lines.find((entry) => entry.vatRate === group.rate);
          if (group.basis === 0 && group.vat === 0) continue;
          expect(line).toMatchObject({ net: group.basis, vat: group.vat });
        }
        const cents = (values: number[]) => values.reduce((sum, value) => sum + Math.round(value * 100), 0);
        expect(cents(lines.map((line) => line.gross))).toBe(Math.round(amounts.gross * 100));
      }),
      { numRuns: 200 },
    );
  });
});
