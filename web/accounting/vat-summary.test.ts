import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { vatLinesFromGross } from "./money";
import type { ManualInputVat, SalesEntryInput, VatSummary } from "./records";
import { booking, receipt } from "./test-fixtures";
import {
  buildSalesEntry,
  combineVatSummaries,
  computeVatSummary,
  createMenuSplit,
  elsterFormFigures,
  manualInputGrossAmount,
  manualInputVatAmount,
  salesEntryVatLines,
  summaryVatLines,
  ustvaFieldValues,
} from "./vat-summary";

const manual = (vatAmount: number, grossAmount: number): ManualInputVat => ({
  grossAmount,
  netAmount: grossAmount - vatAmount,
  vatAmount,
  vatRate: 19,
  bookedAt: "2026-01-20T10:00:00.000Z",
});

const january = "2026-01";

const sales: SalesEntryInput[] = [
  { periodId: january, vatBreakdown: vatLinesFromGross(1190, 19) },
  { periodId: january, gross7: 107, gross19: 119 },
  { periodId: january, gross0: 50 },
  // A breakdown line at an unknown rate counts as 19 %.
  { periodId: january, vatBreakdown: [{ vatRate: 16, net: 100, vat: 16, gross: 116 }] },
  { periodId: "2026-02", gross19: 1190 },
];

const receipts = [
  receipt({ id: "r-checked", status: "checked", grossAmount: 238, netAmount: 200, vatAmount: 38 }),
  receipt({ id: "r-checked-unpaid", status: "checked", grossAmount: 11.9, netAmount: 10, vatAmount: 1.9 }),
  receipt({
    id: "r-new-paid",
    status: "new",
    grossAmount: 119,
    netAmount: 100,
    vatAmount: 19,
    bankAllocations: [{ id: "a", bankTransactionId: "b-x", amount: 119, createdAt: "2026-01-20T10:00:00.000Z" }],
  }),
  receipt({ id: "r-private", status: "not_deductible", grossAmount: 59.5, netAmount: 50, vatAmount: 9.5 }),
  receipt({ id: "r-february", periodId: "2026-02", status: "checked", grossAmount: 119, vatAmount: 19 }),
];

const bookings = [
  booking({ id: "b-manual", amount: -59.5, status: "cleared", manualInputVat: manual(9.5, 59.5) }),
  booking({ id: "b-incoming", amount: 100, manualInputVat: manual(5, 100) }),
  booking({ id: "b-ignored", amount: -20, status: "ignored", manualInputVat: manual(3, 20) }),
  booking({ id: "b-plain", amount: -40 }),
];

describe("sales entry lines", () => {
  it("counts a line whose rate is stored as the text 7 at 7 %, never at 19 %", () => {
    const stored = { vatBreakdown: [{ vatRate: "7" as unknown as number, net: 100, vat: 7, gross: 107 }] };
    expect(salesEntryVatLines(stored)).toEqual([{ vatRate: 7, net: 100, vat: 7, gross: 107 }]);
    const summary = computeVatSummary("2026-03", [buildSalesEntry({ ...stored, periodId: "2026-03" })], []);
    expect([summary.vatSales7, summary.vatSales19, ustvaFieldValues(summary).kz86]).toEqual([7, 0, 100]);
  });

  it.each<[string, SalesEntryInput, [number, number, number, number][]]>([
    [
      "gross fields at 7 and 19 %",
      { gross7: 107, gross19: 119 },
      [
        [19, 100, 19, 119],
        [7, 100, 7, 107],
      ],
    ],
    [
      "net fields without gross",
      { net7: 100, net19: 200 },
      [
        [19, 200, 38, 238],
        [7, 100, 7, 107],
      ],
    ],
    ["present gross 0 wins over net", { gross7: 0, net7: 100 }, []],
    ["0 % from net when gross is missing", { net0: 30 }, [[0, 30, 0, 30]]],
    [
      "breakdown wins over fields",
      { gross19: 119, vatBreakdown: [{ vatRate: 7, net: 10, vat: 0.7, gross: 10.7 }] },
      [[7, 10, 0.7, 10.7]],
    ],
    [
      "breakdown rate 16 counts as 19",
      { vatBreakdown: [{ vatRate: 16, net: 100, vat: 16, gross: 116 }] },
      [[19, 100, 16, 116]],
    ],
  ])("%s", (_name, entry, lines) => {
    expect(salesEntryVatLines(entry).map((line) => [line.vatRate, line.net, line.vat, line.gross])).toEqual(lines);
  });

  it("derives every amount field of a built entry from its lines", () => {
    const entry = buildSalesEntry({ gross7: 107, gross19: 119, description: "Tageseinnahmen" });
    expect(entry).toMatchObject({
      periodId: "2026-01",
      entryType: "day",
      paymentMethod: "Bar",
      date: "",
      description: "Tageseinnahmen",
      net7: 100,
      vat7: 7,
      gross7: 107,
      net19: 100,
      vat19: 19,
      gross19: 119,
      net0: 0,
      vat0: 0,
      gross0: 0,
      totalNet: 200,
      totalVat: 26,
      totalGross: 226,
    });
    expect(entry.id).toMatch(/^sale-[0-9a-f-]{36}$/);
    expect(buildSalesEntry({ id: "sale-1", entryType: "month" })).toMatchObject({
      id: "sale-1",
      entryType: "month",
      totalGross: 0,
    });
  });
});

describe("menu split", () => {
  it.each([
    [
      1000,
      undefined,
      undefined,
      { foodGross: 700, foodNet: 654.21, foodVat: 45.79, drinkGross: 300, drinkNet: 252.1, drinkVat: 47.9 },
    ],
    [1000, 0, 0, { foodGross: 0, foodNet: 0, foodVat: 0, drinkGross: 0, drinkNet: 0, drinkVat: 0 }],
    // Parts are rounded separately and need not add up to the total.
    [0.05, 50, 50, { foodGross: 0.03, drinkGross: 0.03 }],
  ])("total %d with shares %s/%s", (total, food, drink, expected) => {
    const split = createMenuSplit(total, food, drink);
    expect(split).toMatchObject(expected);
    expect(split.description).toBe("Steuersatz-Aufteilung");
  });
});

describe("VAT summary of a month", () => {
  const summary = computeVatSummary(january, sales, receipts, bookings);

  it("sums output VAT per rate, input VAT of checked receipts and manual bookings", () => {
    expect(summary).toEqual<VatSummary>({
      periodId: january,
      netSales7: 100,
      vatSales7: 7,
      netSales19: 1200,
      vatSales19: 225,
      vatBreakdown: [
        { vatRate: 19, net: 1200, vat: 225, gross: 1425 },
        { vatRate: 7, net: 100, vat: 7, gross: 107 },
        { vatRate: 0, net: 50, vat: 0, gross: 50 },
      ],
      totalOutputVat: 232,
      inputVat: 49.4,
      payable: 182.6,
      refund: 0,
      checkedReceipts: 2,
      openReceipts: 2,
    });
    expect(ustvaFieldValues(summary)).toEqual({
      kz86: 100,
      kz81: 1200,
      kz66: 49.4,
      notes: [
        "Kz 86: steuerpflichtige Umsätze zum Steuersatz von 7 %",
        "Kz 81: steuerpflichtige Umsätze zum Steuersatz von 19 %",
        "Kz 66: abziehbare Vorsteuerbeträge aus Rechnungen anderer Unternehmer",
      ],
    });
  });

  it("gives a refund when input VAT exceeds output VAT", () => {
    const refund = computeVatSummary(
      january,
      [{ periodId: january, gross19: 119 }],
      [receipt({ id: "r", status: "checked", vatAmount: 30 })],
    );
    expect([refund.totalOutputVat, refund.inputVat, refund.payable, refund.refund]).toEqual([19, 30, 0, 11]);
  });

  it.each([
    ["incoming", booking({ id: "b", amount: 100, manualInputVat: manual(5, 100) }), 0, 0],
    ["ignored", booking({ id: "b", amount: -20, status: "ignored", manualInputVat: manual(3, 20) }), 0, 0],
    ["without record", booking({ id: "b", amount: -20 }), 0, 0],
    ["outgoing settled", booking({ id: "b", amount: -11.9, manualInputVat: manual(1.9, 11.9) }), 1.9, 11.9],
  ])("manual input VAT of an %s booking", (_name, bank, vat, gross) => {
    expect(manualInputVatAmount(bank)).toBe(vat);
    expect(manualInputGrossAmount(bank)).toBe(gross);
  });

  it("keeps Austrian rates out of the German Kennzahlen", () => {
    const austrian = computeVatSummary(
      january,
      [
        { periodId: january, vatBreakdown: vatLinesFromGross(120, 20) },
        { periodId: january, vatBreakdown: vatLinesFromGross(110, 10) },
        { periodId: january, vatBreakdown: vatLinesFromGross(113, 13) },
      ],
      [],
    );
    expect(austrian.vatBreakdown.map((line) => [line.vatRate, line.net, line.vat])).toEqual([
      [20, 100, 20],
      [13, 100, 13],
      [10, 100, 10],
    ]);
    expect(austrian.totalOutputVat).toBe(43);
    expect(ustvaFieldValues(austrian)).toMatchObject({ kz86: 0, kz81: 0, kz66: 0 });
  });
});

describe("several months", () => {
  const other = "business-x-2026-01";
  const combined = combineVatSummaries(
    [january, other],
    [...sales, { periodId: other, gross19: 11.9, gross7: 10.7 }],
    [...receipts, receipt({ id: "r-x", periodId: other, status: "checked", vatAmount: 0.5 })],
    bookings,
  );

  it("sums the figures and merges the lines of every month", () => {
    expect(combined.periodId).toBe("2026-01+business-x-2026-01");
    expect([combined.netSales19, combined.vatSales19, combined.netSales7, combined.vatSales7]).toEqual([
      1210, 226.9, 110, 7.7,
    ]);
    expect([combined.totalOutputVat, combined.inputVat, combined.payable]).toEqual([234.6, 49.9, 184.7]);
    expect([combined.checkedReceipts, combined.openReceipts]).toEqual([3, 2]);
    expect(combined.vatBreakdown[0]).toEqual({ vatRate: 19, net: 1210, vat: 226.9, gross: 1436.9 });
  });

  it("keeps one id as it is and uses the empty id for no ids", () => {
    expect(combineVatSummaries([january], sales, receipts).periodId).toBe(january);
    expect(combineVatSummaries([], sales, receipts)).toMatchObject({ periodId: "", totalOutputVat: 0, inputVat: 0 });
  });

  it("builds lines from the per-rate figures of a summary without breakdown", () => {
    const bare = { ...computeVatSummary(january, sales, []), vatBreakdown: [] };
    expect(summaryVatLines(bare)).toEqual([
      { vatRate: 19, net: 1200, vat: 225, gross: 1425 },
      { vatRate: 7, net: 100, vat: 7, gross: 107 },
    ]);
  });
});

describe("form figures of the German return", () => {
  it("drops the cents of Kz 81 and Kz 86 only, so the form's amount stays within 26 cents below the exact one", () => {
    // Worked out in whole cents here: the net of a gross, rounded half away from zero, and whole
    // euros toward zero; months of credits go below zero.
    const netCents = (grossCents: number, rate: number) => {
      const whole = Math.abs(grossCents);
      const net = Math.floor((whole * 200 + (100 + rate)) / (2 * (100 + rate)));
      return grossCents < 0 ? -net : net;
    };
    const euros = (cents: number) => (cents < 0 ? -Math.floor(-cents / 100) : Math.floor(cents / 100));
    const cents = fc.integer({ min: -5_000_000, max: 5_000_000 });
    fc.assert(
      fc.property(cents, cents, cents, (gross19Cents, gross7Cents, inputVatCents) => {
        const [gross19, gross7, inputVat] = [gross19Cents / 100, gross7Cents / 100, inputVatCents / 100];
        const sales = [
          buildSalesEntry({ periodId: "2026-03", vatBreakdown: vatLinesFromGross(gross19, 19) }),
          buildSalesEntry({ periodId: "2026-03", vatBreakdown: vatLinesFromGross(gross7, 7) }),
        ];
        const summary = computeVatSummary("2026-03", sales, [
          receipt({ id: "r", periodId: "2026-03", status: "checked", vatAmount: inputVat }),
        ]);
        const form = elsterFormFigures(summary);
        const [net19, net7] = [netCents(gross19Cents, 19), netCents(gross7Cents, 7)];
        expect(Math.round(summary.netSales19 * 100)).toBe(net19);
        expect(Math.round(summary.netSales7 * 100)).toBe(net7);
        expect(Object.is(form.kz81, euros(net19) || 0)).toBe(true);
        expect(Object.is(form.kz86, euros(net7) || 0)).toBe(true);
        expect(form.kz66).toBe(inputVat);
        // Kz 83 in whole cents: the tax of whole-euro bases is an exact number of cents.
        expect(Math.round(form.kz83 * 100)).toBe(euros(net19) * 19 + euros(net7) * 7 - inputVatCents);
        // The exact balance: output VAT of the grosses less input VAT, each to the cent.
        const exact = gross19Cents - net19 + (gross7Cents - net7) - inputVatCents;
        expect(Math.round(form.exact * 100)).toBe(exact);
        const gap = exact - Math.round(form.kz83 * 100);
        expect(Math.abs(gap)).toBeLessThanOrEqual(27);
      }),
      { numRuns: 300 },
    );
  });

  it("gives Kz 83 in whole cents when Kz 66 has cents, so a zero balance is no refund", () => {
    const base = computeVatSummary(january, [], []);
    // 0,19 € + 0,49 € - 0,68 € leaves a binary residue below zero unless counted in cents.
    for (const [netSales19, netSales7, inputVat, kz83] of [
      [1, 7, 0.68, 0],
      [1, 10, 0.89, 0],
      [1, 26, 2.01, 0],
      [1, 4, 0.46, 0.01],
    ]) {
      const form = elsterFormFigures({ ...base, netSales19, netSales7, inputVat });
      expect(Object.is(form.kz83, kz83), `Kz 83 ${form.kz83} bei Kz 66 ${inputVat}`).toBe(true);
    }
  });
});
