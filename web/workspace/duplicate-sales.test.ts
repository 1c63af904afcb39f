import { describe, expect, it } from "vitest";
import { computeVatSummary } from "../accounting/vat-summary";
import { bookPaymentDirectly, confirmDistinctSales, linkPaymentToSale } from "./bank/payment-booking";
import { buildClosingReport } from "./closing/closing-report";
import { buildReadinessChecks, readinessSummary } from "./shared/readiness";
import { salesMatchingPayment, undecidedDuplicateSales, undecidedSalesForPayment } from "./shared/sales-duplicates";
import { booking, sale, workspaceDocument } from "./shared/test-fixtures";
import { editSalesEntry, saveSalesForm } from "./sales/sales-form-model";

const context = { businessId: "business-default", timestamp: "2026-03-20T10:00:00.000Z" };
const month = "2026-03";

function dayEntry(id: string, gross: number, date: string, description = "Catering Firma Nord") {
  return sale(month, gross, 19, { id, entryType: "day", date, description });
}

/** Sales of 3.500 net, one of them a day entry of 595,00 that a payment of 595,00 on the 14th pays. */
function monthWithPayment() {
  return workspaceDocument({
    salesEntries: [
      sale(month, 3570, 19, { id: "rest", entryType: "day", date: "2026-03-02" }),
      dayEntry("catering", 595, "2026-03-12"),
    ],
    bankTransactions: [booking("pay", month, 595, { date: "2026-03-14", bookingText: "Gutschrift Firma Nord" })],
  });
}

function duplicateRow(document: ReturnType<typeof workspaceDocument>) {
  return buildReadinessChecks(document, month).find((check) => check.label === "Doppelte Umsätze vermeiden")!;
}

describe("payments that would repeat a recorded sale", () => {
  it.each([
    { name: "same gross two days later", sale: dayEntry("s", 595, "2026-03-12"), found: true },
    { name: "same gross, no date", sale: dayEntry("s", 595, ""), found: true },
    {
      name: "three weeks apart, its number in the reference",
      sale: dayEntry("s", 595, "2026-03-01", "Rechnung 20260412"),
      found: true,
    },
    { name: "one cent apart", sale: dayEntry("s", 594.99, "2026-03-12"), found: false },
    {
      name: "three weeks apart, only the year in common",
      sale: dayEntry("s", 595, "2026-03-01", "Rechnung 2026-0077"),
      found: false,
    },
    { name: "three weeks apart, no reference", sale: dayEntry("s", 595, "2026-03-01"), found: false },
    {
      name: "another month",
      sale: sale("2026-04", 595, 19, { id: "s", entryType: "day", date: "2026-04-01" }),
      found: false,
    },
    { name: "the sale of another payment", sale: dayEntry("sale-bank-other-19", 595, "2026-03-14"), found: false },
  ])("$name: found $found", ({ sale: recorded, found }) => {
    const payment = booking("pay", month, 595, { date: "2026-03-14", reference: "RE 2026 0412" });
    expect(salesMatchingPayment([recorded], payment).map((entry) => entry.id)).toEqual(found ? [recorded.id] : []);
  });

  it("blocks the month when the payment is booked as a second sale, until it is linked to the recorded sale", () => {
    const document = monthWithPayment();
    expect(computeVatSummary(month, document.salesEntries, []).netSales19).toBe(3500);
    expect(duplicateRow(document).status).toBe("ok");

    const booked = bookPaymentDirectly(document, "pay", { vatRate: "19", gross: {} }, context)!;
    if ("error" in booked) throw new Error(booked.error);
    expect(computeVatSummary(month, booked.document.salesEntries, []).netSales19).toBe(4000);
    const row = duplicateRow(booked.document);
    expect(row.status).toBe("error");
    expect(row.detail).toContain(
      "Zahlungseingang vom 14.03.2026 über 595,00\u00a0€ und erfasster Umsatz „Catering Firma Nord“",
    );
    // Accepting the warnings does not make the month ready.
    expect(readinessSummary(buildReadinessChecks(booked.document, month), true).canMarkReady).toBe(false);
    expect(buildClosingReport(booked.document, month).steps.find((step) => step.key === "sales-source")?.status).toBe(
      "blocked",
    );

    const linked = linkPaymentToSale(booked.document, "pay", "catering", context)!;
    expect(computeVatSummary(month, linked.document.salesEntries, []).netSales19).toBe(3500);
    expect(linked.document.bankTransactions[0]).toMatchObject({
      status: "cleared",
      category: "Umsatz",
      linkedSalesEntryId: "catering",
    });
    expect(linked.document.salesEntries.some((entry) => entry.id.startsWith("sale-bank-pay-"))).toBe(false);
    expect(duplicateRow(linked.document).status).toBe("ok");
    // Deleting the recorded sale afterwards would leave the payment counted nowhere: the check says so.
    const withoutSale = {
      ...linked.document,
      salesEntries: linked.document.salesEntries.filter((entry) => entry.id !== "catering"),
    };
    expect(duplicateRow(withoutSale)).toMatchObject({ status: "error" });
    expect(duplicateRow(withoutSale).detail).toContain("ist mit einem Umsatz verknüpft, den es nicht mehr gibt");
    expect(linked.document.auditLog?.map((entry) => entry.reason)).toContain(
      "Zahlungseingang mit erfasstem Umsatz verknüpft",
    );
  });

  it("keeps a payment confirmed as its own sale, at booking or afterwards, and asks again for a new recorded sale", () => {
    const document = monthWithPayment();
    const atBooking = bookPaymentDirectly(document, "pay", { vatRate: "19", gross: {} }, context, ["catering"])!;
    if ("error" in atBooking) throw new Error(atBooking.error);
    expect(undecidedDuplicateSales(atBooking.document)).toEqual([]);
    expect(duplicateRow(atBooking.document).status).toBe("ok");

    const booked = bookPaymentDirectly(document, "pay", { vatRate: "19", gross: {} }, context)!;
    if ("error" in booked) throw new Error(booked.error);
    const confirmed = confirmDistinctSales(booked.document, "pay", ["catering"], context)!;
    expect(duplicateRow(confirmed).status).toBe("ok");
    const another = { ...confirmed, salesEntries: [...confirmed.salesEntries, dayEntry("second", 595, "2026-03-15")] };
    expect(undecidedDuplicateSales(another).map((found) => found.sales.map((entry) => entry.id))).toEqual([["second"]]);
  });

  it("finds the sale of the month before that a payment early in the month pays, never another business's", () => {
    const april = "2026-04";
    const nordMarch = "business-nord-2026-03";
    const document = workspaceDocument({
      salesEntries: [
        dayEntry("catering", 595, "2026-03-30"),
        sale(nordMarch, 595, 19, { id: "nord", entryType: "day", date: "2026-03-31" }),
      ],
      bankTransactions: [booking("pay", april, 595, { date: "2026-04-02", bookingText: "Gutschrift Firma Nord" })],
    });
    expect(salesMatchingPayment(document.salesEntries, document.bankTransactions[0]).map((entry) => entry.id)).toEqual([
      "catering",
    ]);
    const booked = bookPaymentDirectly(document, "pay", { vatRate: "19", gross: {} }, context)!;
    if ("error" in booked) throw new Error(booked.error);
    expect(
      buildReadinessChecks(booked.document, april).find((check) => check.label === "Doppelte Umsätze vermeiden")
        ?.status,
    ).toBe("error");
    // Linked to March's sale, April counts no sale of it and the link is no missing sale.
    const linked = linkPaymentToSale(booked.document, "pay", "catering", context)!;
    expect(computeVatSummary(april, linked.document.salesEntries, []).netSales19).toBe(0);
    expect(
      buildReadinessChecks(linked.document, april).find((check) => check.label === "Doppelte Umsätze vermeiden")
        ?.status,
    ).not.toBe("error");
    // March's sale paid by a March payment: a second customer's payment on 2 April is a sale of its own.
    const paidInMarch = {
      ...booked.document,
      bankTransactions: [
        ...booked.document.bankTransactions,
        booking("march", month, 595, { date: "2026-03-30", status: "cleared", linkedSalesEntryId: "catering" }),
      ],
    };
    expect(
      buildReadinessChecks(paidInMarch, april).find((check) => check.label === "Doppelte Umsätze vermeiden")?.status,
    ).not.toBe("error");
  });

  it("keeps the decision when the payment is booked again at another rate", () => {
    const booked = bookPaymentDirectly(monthWithPayment(), "pay", { vatRate: "19", gross: {} }, context, ["catering"])!;
    if ("error" in booked) throw new Error(booked.error);
    const again = bookPaymentDirectly(booked.document, "pay", { vatRate: "7", gross: {} }, context)!;
    if ("error" in again) throw new Error(again.error);
    expect(again.document.salesEntries.map((entry) => entry.id)).toEqual(["sale-bank-pay-7", "rest", "catering"]);
    expect(undecidedDuplicateSales(again.document)).toEqual([]);
    expect(undecidedSalesForPayment(again.document.salesEntries, again.document.bankTransactions[0])).toEqual([]);
    expect(duplicateRow(again.document).status).toBe("ok");
  });

  it("keeps the decision when the payment's sale is edited in the sales form", () => {
    const booked = bookPaymentDirectly(monthWithPayment(), "pay", { vatRate: "19", gross: {} }, context, ["catering"])!;
    if ("error" in booked) throw new Error(booked.error);
    const own = booked.document.salesEntries.find((entry) => entry.id === "sale-bank-pay-19")!;
    const { form, edit } = editSalesEntry(own);
    const saved = saveSalesForm(booked.document, { ...form, description: "Catering Firma Süd" }, edit);
    if (saved.error !== undefined) throw new Error(saved.error);
    expect(saved.document.salesEntries.find((entry) => entry.id === own.id)?.description).toBe("Catering Firma Süd");
    expect(duplicateRow(saved.document).status).toBe("ok");
  });

  it("never takes the sale of a re-imported payment whose id extends another's", () => {
    // A second import of the same statement row gets the earlier id plus a suffix.
    const document = workspaceDocument({
      salesEntries: [dayEntry("catering", 595, "2026-03-12")],
      bankTransactions: [
        booking("pay", month, 100, { date: "2026-03-02" }),
        booking("pay-x3k9a0", month, 595, { date: "2026-03-14" }),
      ],
    });
    const second = bookPaymentDirectly(document, "pay-x3k9a0", { vatRate: "19", gross: {} }, context)!;
    if ("error" in second) throw new Error(second.error);
    const first = bookPaymentDirectly(second.document, "pay", { vatRate: "19", gross: {} }, context)!;
    if ("error" in first) throw new Error(first.error);
    expect(first.document.salesEntries.map((entry) => entry.id).sort()).toEqual([
      "catering",
      "sale-bank-pay-19",
      "sale-bank-pay-x3k9a0-19",
    ]);
    expect(computeVatSummary(month, first.document.salesEntries, []).netSales19).toBe(1084.03);
    expect(undecidedDuplicateSales(first.document).map((found) => found.payment.id)).toEqual(["pay-x3k9a0"]);
    const linked = linkPaymentToSale(first.document, "pay", "catering", context)!;
    expect(linked.document.salesEntries.some((entry) => entry.id === "sale-bank-pay-x3k9a0-19")).toBe(true);
  });

  it("takes two customers paying the same amount as two sales once one payment is linked", () => {
    const document = {
      ...monthWithPayment(),
      bankTransactions: [
        booking("pay", month, 595, { date: "2026-03-14", bookingText: "Gutschrift Firma Nord" }),
        booking("other", month, 595, { date: "2026-03-15", bookingText: "Gutschrift Firma West" }),
      ],
    };
    const linked = linkPaymentToSale(document, "pay", "catering", context)!;
    const booked = bookPaymentDirectly(linked.document, "other", { vatRate: "19", gross: {} }, context)!;
    if ("error" in booked) throw new Error(booked.error);
    const other = booked.document.bankTransactions.find((entry) => entry.id === "other")!;
    expect(undecidedSalesForPayment(booked.document.salesEntries, other, booked.document.bankTransactions)).toEqual([]);
    expect(duplicateRow(booked.document).status).toBe("ok");
    // Once the link is released, the recorded sale is open to the question again.
    const released = {
      ...booked.document,
      bankTransactions: booked.document.bankTransactions.map((entry) =>
        entry.id === "pay" ? { ...entry, linkedSalesEntryId: undefined } : entry,
      ),
    };
    expect(duplicateRow(released).status).toBe("error");
  });

  it("counts a directly booked payment beside a month total as a mix of sources", () => {
    const document = workspaceDocument({
      salesEntries: [sale(month, 4165)],
      bankTransactions: [booking("pay", month, 238, { date: "2026-03-14" })],
    });
    const booked = bookPaymentDirectly(document, "pay", { vatRate: "19", gross: {} }, context)!;
    if ("error" in booked) throw new Error(booked.error);
    expect(duplicateRow(booked.document).status).toBe("warning");
  });
});
