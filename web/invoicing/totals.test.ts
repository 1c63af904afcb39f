import { describe, expect, it } from "vitest";
import type { Invoice, InvoiceItem } from "./records";
import { addDays, effectiveInvoiceStatus, effectiveStatusesAt, invoiceTotals, openInvoiceAmount, openInvoices } from "./totals";

function item(quantity: number, unitPrice: number, vatRate: number): InvoiceItem {
  return { id: `i-${quantity}-${unitPrice}-${vatRate}`, description: "Posten", quantity, unitPrice, vatRate };
}

function invoice(status: Invoice["status"], invoiceDate = "2026-05-01", paymentTermsDays = 14, items = [item(1, 100, 19)]): Invoice {
  return {
    id: `qv-inv-${status}`,
    customerId: "",
    invoiceNumber: "RE-2026-001",
    invoiceDate,
    serviceDate: invoiceDate,
    paymentTermsDays,
    status,
    note: "",
    items,
  };
}

describe("invoiceTotals", () => {
  it.each([
    // gross is net plus VAT, never a separately accumulated figure that can differ by a cent
    { name: "2.50 at 7 % and 2.50 at 19 %", items: [item(1, 2.5, 7), item(1, 2.5, 19)], net: 5, vat: 0.66, gross: 5.66 },
    { name: "three lines of 0.35 at 19 %", items: [item(1, 0.35, 19), item(1, 0.35, 19), item(1, 0.35, 19)], net: 1.05, vat: 0.21, gross: 1.26 },
    { name: "0.05 at 19 %", items: [item(1, 0.05, 19)], net: 0.05, vat: 0.01, gross: 0.06 },
    { name: "quantity 0 and rate 0", items: [item(0, 99, 19), item(2, 10, 0)], net: 20, vat: 0, gross: 20 },
    { name: "unrounded gross-derived price", items: [item(3, 100 / 1.19, 19)], net: 252.1, vat: 47.9, gross: 300 },
    { name: "no items", items: [], net: 0, vat: 0, gross: 0 },
  ])("$name", ({ items, net, vat, gross }) => {
    const totals = invoiceTotals(items);
    expect(totals).toEqual({ net, vat, gross });
    expect(Math.round(totals.gross * 100)).toBe(Math.round(totals.net * 100) + Math.round(totals.vat * 100));
  });

  it("rounds the running sums after every item", () => {
    // 0.175 + 0.475: rounded per item 0.18 + 0.475 = 0.655 -> 0.66; rounded once it would be 0.65
    expect(invoiceTotals([item(1, 2.5, 7), item(1, 2.5, 19)]).vat).toBe(0.66);
  });

  it("treats missing items and non-numeric fields as nothing", () => {
    expect(invoiceTotals(undefined)).toEqual({ net: 0, vat: 0, gross: 0 });
    expect(invoiceTotals([{ ...item(1, 10, 19), quantity: Number.NaN }])).toEqual({ net: 0, vat: 0, gross: 0 });
  });
});

describe("addDays", () => {
  it.each([
    ["2026-01-31", 30, "2026-03-02"],
    ["2028-02-28", 1, "2028-02-29"],
    ["2026-12-31", 1, "2027-01-01"],
    ["2026-03-01", -1, "2026-02-28"],
    ["2026-03-29", 1, "2026-03-30"], // across the change to summer time
    ["2026-05-01", 0, "2026-05-01"],
  ])("%s + %i = %s", (date, days, expected) => {
    expect(addDays(date, days)).toBe(expected);
  });

  it("returns a text that is no ISO date unchanged", () => {
    expect(addDays("31.01.2026", 3)).toBe("31.01.2026");
    expect(addDays("", 3)).toBe("");
  });
});

describe("effectiveInvoiceStatus", () => {
  const sent = invoice("sent", "2026-05-01", 14);

  it("is overdue only after local midnight ending the due date", () => {
    expect(effectiveInvoiceStatus(sent, new Date(2026, 4, 15, 0, 0, 0))).toBe("sent");
    expect(effectiveInvoiceStatus(sent, new Date(2026, 4, 15, 23, 59, 59))).toBe("sent");
    expect(effectiveInvoiceStatus(sent, new Date(2026, 4, 16, 0, 0, 0))).toBe("overdue");
    // 22:30 UTC on the due date is already the next day in Berlin
    expect(effectiveInvoiceStatus(sent, new Date("2026-05-15T22:30:00Z"))).toBe("overdue");
    expect(effectiveInvoiceStatus(sent, new Date("2026-05-15T21:59:59Z"))).toBe("sent");
  });

  it.each(["draft", "finalized", "paid", "cancelled"] as const)("a %s invoice is never overdue", (status) => {
    expect(effectiveInvoiceStatus(invoice(status, "2020-01-01", 1), new Date(2026, 0, 1))).toBe(status);
  });

  it("keeps a sent invoice with an unreadable date as sent", () => {
    expect(effectiveInvoiceStatus(invoice("sent", "unbekannt"), new Date(2026, 0, 1))).toBe("sent");
  });

  it("answers for many invoices at one moment as for each alone, terms of the same date kept apart", () => {
    const now = new Date(2026, 4, 15, 12, 0, 0);
    const list = [
      invoice("sent", "2026-05-01", 14),
      invoice("sent", "2026-05-01", 13),
      invoice("sent", "2026-05-01", "13" as unknown as number),
      invoice("sent", "2026-05-01", 14),
      invoice("paid", "2026-05-01", 13),
      invoice("sent", "unbekannt"),
    ];
    const statusOf = effectiveStatusesAt(now);
    expect(list.map(statusOf)).toEqual(list.map((entry) => effectiveInvoiceStatus(entry, now)));
    expect(list.map(statusOf)).toEqual(["sent", "overdue", effectiveInvoiceStatus(list[2], now), "sent", "paid", "sent"]);
  });
});

describe("open invoices", () => {
  it("lists sent and overdue invoices and sums their gross amounts once rounded", () => {
    const now = new Date(2026, 4, 20);
    const list = [
      invoice("draft"),
      { ...invoice("sent", "2026-05-10"), id: "a", items: [item(1, 0.35, 19)] },
      invoice("finalized"),
      { ...invoice("sent", "2026-05-01", 14), id: "b", items: [item(1, 0.35, 19)] },
      invoice("paid"),
      invoice("cancelled"),
    ];
    expect(openInvoices(list, now).map((entry) => entry.id)).toEqual(["a", "b"]);
    expect(openInvoiceAmount(list, now)).toBe(0.84);
    expect(openInvoiceAmount([invoice("draft"), invoice("paid")], now)).toBe(0);
  });
});
