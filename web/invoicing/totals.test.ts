import { roundProductToCents, roundToCents } from "../accounting/money";
import { describe, expect, it } from "vitest";
import type { Invoice, InvoiceItem } from "./records";
import fc from "fast-check";
import {
  addDays,
  documentFigureProblems,
  documentUnitPriceText,
  effectiveInvoiceStatus,
  effectiveStatusesAt,
  invoiceAmounts,
  invoiceTotals,
  lineNetAmount,
  openInvoices,
} from "./totals";
import { openInvoiceAmount } from "./open-amounts";
import { generatedItems } from "./test-fixtures";

function item(quantity: number, unitPrice: number, vatRate: number): InvoiceItem {
  return { id: `i-${quantity}-${unitPrice}-${vatRate}`, description: "Posten", quantity, unitPrice, vatRate };
}

function invoice(
  status: Invoice["status"],
  invoiceDate = "2026-05-01",
  paymentTermsDays = 14,
  items = [item(1, 100, 19)],
): Invoice {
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
    {
      name: "2.50 at 7 % and 2.50 at 19 %",
      items: [item(1, 2.5, 7), item(1, 2.5, 19)],
      net: 5,
      vat: 0.66,
      gross: 5.66,
    },
    {
      name: "three lines of 0.35 at 19 %",
      items: [item(1, 0.35, 19), item(1, 0.35, 19), item(1, 0.35, 19)],
      net: 1.05,
      vat: 0.2,
      gross: 1.25,
    },
    { name: "0.05 at 19 %", items: [item(1, 0.05, 19)], net: 0.05, vat: 0.01, gross: 0.06 },
    { name: "quantity 0 and rate 0", items: [item(0, 99, 19), item(2, 10, 0)], net: 20, vat: 0, gross: 20 },
    { name: "unrounded gross-derived price", items: [item(3, 100 / 1.19, 19)], net: 252.1, vat: 47.9, gross: 300 },
    { name: "no items", items: [], net: 0, vat: 0, gross: 0 },
    // Beyond ten million euros the line and the VAT are still rounded on the exact product.
    {
      name: "a line of 2907572865.2449…",
      items: [item(162775.9933, 17862.4182, 19)],
      net: 2907572865.24,
      vat: 552438844.4,
      gross: 3460011709.64,
    },
    {
      name: "a VAT of 114000000000.1349",
      items: [item(1, 600000000000.71, 19)],
      net: 600000000000.71,
      vat: 114000000000.13,
      gross: 714000000000.84,
    },
  ])("$name", ({ items, net, vat, gross }) => {
    const totals = invoiceTotals(items);
    expect(totals).toEqual({ net, vat, gross });
    expect(Math.round(totals.gross * 100)).toBe(Math.round(totals.net * 100) + Math.round(totals.vat * 100));
  });

  it("rounds each line once, half away from zero on its decimal value, and the VAT once per rate", () => {
    // 2.5 × 79.99 is 199.975 (199.97499… in binary): the line is 199.98, the basis 210.09
    const amounts = invoiceAmounts([item(1, 10.11, 7), item(2.5, 79.99, 7)]);
    expect(amounts.lines).toEqual([10.11, 199.98]);
    expect(amounts.groups).toEqual([{ rate: 7, basis: 210.09, vat: 14.71 }]);
    expect(invoiceTotals([item(1, 10.11, 7), item(2.5, 79.99, 7)])).toEqual({ net: 210.09, vat: 14.71, gross: 224.8 });
    expect([roundToCents(-33.475), roundToCents(33.475), roundToCents(-0.004)]).toEqual([-33.48, 33.48, 0]);
  });

  it("treats missing items and non-numeric fields as nothing", () => {
    expect(invoiceTotals(undefined)).toEqual({ net: 0, vat: 0, gross: 0 });
    expect(invoiceTotals([{ ...item(1, 10, 19), quantity: Number.NaN }])).toEqual({ net: 0, vat: 0, gross: 0 });
  });
});

const cents = (amount: number) => Math.round(amount * 100) || 0;
const negatedCents = (amount: number) => -cents(amount) || 0;

/** numerator / denominator rounded half away from zero, in whole numbers. */
function halfAway(numerator: bigint, denominator: bigint): number {
  const whole = numerator < 0n ? -numerator : numerator;
  const quotient = (whole * 2n + denominator) / (2n * denominator);
  return Number(numerator < 0n ? -quotient : quotient);
}

/** A generated line (quantity in thousandths, price in ten-thousandths) in cents. */
const lineCents = (entry: InvoiceItem) =>
  halfAway(BigInt(Math.round(entry.quantity * 1000)) * BigInt(Math.round(entry.unitPrice * 10000)), 100_000n);

describe("invoiceAmounts of generated items", () => {
  it("keeps the rounding invariants and negates exactly", () => {
    fc.assert(
      fc.property(generatedItems(), (items) => {
        const amounts = invoiceAmounts(items);
        expect(amounts.lines.map(cents)).toEqual(items.map(lineCents));
        // Every figure is whole cents.
        for (const amount of [...amounts.lines, amounts.net, amounts.vat, amounts.gross])
          expect(cents(amount) / 100).toBe(amount);
        amounts.groups.forEach((group) => {
          const lines = items.flatMap((entry, index) => (entry.vatRate === group.rate ? [amounts.lines[index]] : []));
          expect(cents(group.basis)).toBe(lines.reduce((sum, line) => sum + cents(line), 0));
          expect(cents(group.vat)).toBe(halfAway(BigInt(cents(group.basis)) * BigInt(group.rate), 100n));
        });
        expect(cents(amounts.net)).toBe(amounts.lines.reduce((sum, line) => sum + cents(line), 0));
        expect(cents(amounts.vat)).toBe(amounts.groups.reduce((sum, group) => sum + cents(group.vat), 0));
        expect(cents(amounts.gross)).toBe(cents(amounts.net) + cents(amounts.vat));
        expect(documentFigureProblems(items)).toEqual([]);
        // The negated items give the exact negative, line by line and in every total.
        const negated = invoiceAmounts(items.map((entry) => ({ ...entry, unitPrice: -entry.unitPrice })));
        expect(negated.lines.map(cents)).toEqual(amounts.lines.map(negatedCents));
        expect(negated.groups.map((group) => [group.rate, negatedCents(group.basis), negatedCents(group.vat)])).toEqual(
          amounts.groups.map((group) => [group.rate, cents(group.basis), cents(group.vat)]),
        );
        expect([negated.net, negated.vat, negated.gross].map(cents)).toEqual(
          [amounts.net, amounts.vat, amounts.gross].map(negatedCents),
        );
      }),
      { numRuns: 200 },
    );
  });

  it("states each unit price so that quantity × price gives the line, as entered where it can", () => {
    const grossPriced = fc.record({
      quantity: fc.integer({ min: 1, max: 5_000_000 }).map((thousandths) => thousandths / 1000),
      gross: fc.integer({ min: 1, max: 2_000_000 }).map((cents) => cents / 100),
      vatRate: fc.constantFrom(7, 19),
    });
    const entries = fc.oneof(
      generatedItems(1).map((items) => items[0]),
      grossPriced.map((entry) => item(entry.quantity, entry.gross / (1 + entry.vatRate / 100), entry.vatRate)),
    );
    fc.assert(
      fc.property(entries, (entry) => {
        const text = documentUnitPriceText(entry);
        expect(text).toMatch(/^\d+\.\d{2,10}$/);
        expect(roundProductToCents(entry.quantity, Number(text))).toBe(lineNetAmount(entry));
        // A price of up to four decimals is stated exactly as entered.
        if (Number(entry.unitPrice.toFixed(4)) === entry.unitPrice) expect(Number(text)).toBe(entry.unitPrice);
        const negated = documentUnitPriceText({ ...entry, unitPrice: -entry.unitPrice });
        expect(negated).toBe(entry.unitPrice === 0 ? text : `-${text}`);
      }),
      { numRuns: 200 },
    );
  });

  it.each([
    ["a quantity of 1e12", [item(1e12, 1, 19)], "Position 1: Die Menge"],
    ["a product of 1e12 × 1e12", [item(999_999, 999_999_999, 19)], "Position 1: Der Positionsbetrag"],
    ["a price that is no number", [item(1, 10, 19), item(1, Number.NaN, 19)], "Position 2: Der Einzelpreis"],
    ["an infinite rate", [item(1, 10, Number.POSITIVE_INFINITY)], "Position 1: Der USt-Satz"],
    ["a quantity with 5 decimals", [item(0.00001, 10, 19)], "Position 1: Die Menge hat mehr als 4 Nachkommastellen"],
    ["totals beyond 12 digits", [item(1, 600_000_000_000, 19), item(1, 600_000_000_000, 19)], "Die Rechnungssumme"],
  ])("refuses %s", (_name, items, start) => {
    expect(documentFigureProblems(items)[0]).toMatch(new RegExp(`^${start}`));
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

  it("counts calendar days: month ends, leap days and clock changes are one day each", () => {
    // The wall-clock calendar at noon of the zone the tests run in is the oracle.
    fc.assert(
      fc.property(
        fc.integer({ min: Date.UTC(2024, 0, 1) / 86_400_000, max: Date.UTC(2030, 11, 31) / 86_400_000 }),
        fc.integer({ min: -800, max: 800 }),
        (dayNumber, days) => {
          const start = new Date(dayNumber * 86_400_000);
          const [year, month, day] = [start.getUTCFullYear(), start.getUTCMonth(), start.getUTCDate()];
          const iso = (moment: Date) =>
            `${moment.getFullYear()}-${String(moment.getMonth() + 1).padStart(2, "0")}-${String(moment.getDate()).padStart(2, "0")}`;
          const date = iso(new Date(year, month, day, 12));
          expect(addDays(date, days)).toBe(iso(new Date(year, month, day + days, 12)));
        },
      ),
      { numRuns: 500 },
    );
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

  it("is overdue exactly when the local day is after the due date, to the millisecond and on clock changes", () => {
    const wallDay = new Intl.DateTimeFormat("en-US", { year: "numeric", month: "2-digit", day: "2-digit" });
    const localDay = (moment: Date) => {
      const parts = Object.fromEntries(wallDay.formatToParts(moment).map((part) => [part.type, part.value]));
      return `${parts.year}-${parts.month}-${parts.day}`;
    };
    const iso = (year: number, month: number, day: number) =>
      `${year}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;
    fc.assert(
      fc.property(
        fc.integer({ min: 2024, max: 2030 }),
        fc.integer({ min: 1, max: 12 }),
        fc.integer({ min: 1, max: 28 }),
        fc.constantFrom(0, 7, 14, 30, 60),
        // Milliseconds around the local midnight after the due date, and anywhere in the days near it.
        fc.oneof(fc.integer({ min: -1500, max: 1500 }), fc.integer({ min: -3 * 86_400_000, max: 3 * 86_400_000 })),
        (year, month, day, term, offset) => {
          const sent = invoice("sent", iso(year, month, day), term);
          const due = addDays(sent.invoiceDate, term);
          const [dueYear, dueMonth, dueDay] = due.split("-").map(Number);
          const now = new Date(new Date(dueYear, dueMonth - 1, dueDay + 1).getTime() + offset);
          expect(effectiveInvoiceStatus(sent, now)).toBe(localDay(now) > due ? "overdue" : "sent");
        },
      ),
      { numRuns: 500 },
    );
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
    expect(list.map(statusOf)).toEqual([
      "sent",
      "overdue",
      effectiveInvoiceStatus(list[2], now),
      "sent",
      "paid",
      "sent",
    ]);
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
    expect(openInvoiceAmount(list, [], now)).toBe(0.84);
    expect(openInvoiceAmount([invoice("draft"), invoice("paid")], [], now)).toBe(0);
  });
});
