import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { getCountryTaxProfile } from "./country-profiles";
import {
  amountTextProblem,
  formatAmountText,
  formatDate,
  formatEuro,
  formatVatRate,
  formatWholeEuro,
  mergeVatLines,
  netFromGross,
  normalizeVatRate,
  readAmountFigure,
  readAmountText,
  roundProductToCents,
  roundToCents,
  vatFromGross,
  vatLineFromGross,
  vatLineFromNet,
  vatLinesFromGross,
} from "./money";
import { dispatchPeriodSelection, periodSelectionChangeEvent, readPeriodSelection } from "./window-events";

describe("roundToCents", () => {
  it.each([
    [1.005, 1.01],
    [2.675, 2.68],
    [-2.125, -2.13],
    [1.255, 1.26],
    [0.1 + 0.2, 0.3],
    // Stored as 10.07499999…, 1469.05499… and 199.97499…: rounded on the decimal value.
    [10.075, 10.08],
    [1469.055, 1469.06],
    [2.5 * 79.99, 199.98],
    [-33.475, -33.48],
    [-0.001, 0],
    [123456.785, 123456.79],
    [-999999999999.995, -1000000000000],
  ])("%d -> %d", (amount, expected) => {
    expect(roundToCents(amount)).toBe(expected);
  });

  it("rounds every amount of three decimals half away from zero, as in whole numbers", () => {
    fc.assert(
      fc.property(fc.integer({ min: -(10 ** 14), max: 10 ** 14 }), (milli) => {
        const cents = Math.floor((Math.abs(milli) + 5) / 10);
        const expected = (milli < 0 && cents > 0 ? -cents : cents) / 100;
        expect(roundToCents(milli / 1000)).toBe(expected);
      }),
      { numRuns: 500 },
    );
  });

  it("gives every figure the cents of its fifteen-digit decimal value, whole cents taken at once", () => {
    const fifteenDigits = (amount: number) => {
      const rounded = Math.round(Number((Math.abs(amount) * 100).toPrecision(15))) / 100;
      return amount < 0 && rounded !== 0 ? -rounded : rounded;
    };
    // Sums and products of cents carry float residue; halves and their neighbours decide.
    const cents = fc.integer({ min: -(10 ** 15), max: 10 ** 15 });
    const figure = fc.oneof(
      fc.double({ noNaN: true, noDefaultInfinity: true, min: -1e14, max: 1e14 }),
      fc.double({ noNaN: true, noDefaultInfinity: true, min: -1e4, max: 1e4 }),
      fc.tuple(cents, cents).map(([a, b]) => a / 100 + b / 100),
      fc.tuple(cents, fc.integer({ min: 1, max: 20 })).map(([a, n]) => (a / 100) * n),
      fc.tuple(cents, fc.integer({ min: -3, max: 3 })).map(([a, ulps]) => {
        let value = (a + 0.5) / 100;
        for (let i = 0; i < Math.abs(ulps); i += 1)
          value = ulps > 0 ? value + Number.EPSILON * Math.abs(value) : value - Number.EPSILON * Math.abs(value);
        return value;
      }),
      fc.tuple(cents, fc.double({ min: -2e-7, max: 2e-7, noNaN: true })).map(([a, off]) => (a + off) / 100),
    );
    fc.assert(
      fc.property(figure, (amount) => {
        expect(Object.is(roundToCents(amount), fifteenDigits(amount))).toBe(true);
      }),
      { numRuns: 20_000 },
    );
  });

  it("passes a value that is no number on as it is", () => {
    expect(roundToCents(Number.NaN)).toBeNaN();
    expect(roundToCents(Number.POSITIVE_INFINITY)).toBe(Number.POSITIVE_INFINITY);
  });

  it("never gives negative zero", () => {
    expect(Object.is(roundToCents(-0.004), 0)).toBe(true);
    expect(Object.is(roundToCents(-0), 0)).toBe(true);
  });
});

describe("roundProductToCents", () => {
  /** The product of two decimal texts divided by the divisor, in cents rounded half away from zero. */
  function exactCents(a: string, b: string, divisor: 1n | 100n): bigint {
    const parts = (text: string) => {
      const [whole, fraction = ""] = text.replace("-", "").split(".");
      return { digits: BigInt(whole + fraction), decimals: fraction.length };
    };
    const x = parts(a);
    const y = parts(b);
    const unit = 10n ** BigInt(x.decimals + y.decimals) * divisor;
    const scaled = x.digits * y.digits * 100n;
    const cents = scaled / unit + ((scaled % unit) * 2n >= unit ? 1n : 0n);
    return a.startsWith("-") !== b.startsWith("-") ? -cents : cents;
  }

  // Figures of up to 12 digits before the comma and 4 after, of every size.
  const decimal = fc
    .tuple(fc.integer({ min: 0, max: 12 }), fc.integer({ min: 1, max: 10 ** 16 }), fc.boolean())
    .map(([digits, value, negative]) => {
      const text = (Number(BigInt(value) % 10n ** BigInt(digits + 4)) / 10_000).toFixed(4);
      return negative ? `-${text}` : text;
    });

  it("rounds quantity × price once on the decimal values, also beyond ten million euros", () => {
    fc.assert(
      fc.property(decimal, decimal, (a, b) => {
        fc.pre(Math.abs(Number(a) * Number(b)) <= 999_999_999_999.99);
        const cents = Number(exactCents(a, b, 1n));
        expect(roundProductToCents(Number(a), Number(b))).toBe(cents / 100 || 0);
      }),
      { numRuns: 2000 },
    );
  });

  it.each([
    ["162775.9933", "17862.4182", 1, 2907572865.24],
    ["-162775.9933", "17862.4182", 1, -2907572865.24],
    ["2.5", "79.99", 1, 199.98],
    ["600000000000.71", "19", 100, 114000000000.13],
    ["-600000000000.71", "19", 100, -114000000000.13],
    ["0.5", "19", 100, 0.1],
  ] as const)("%s × %s / %d -> %d", (a, b, divisor, expected) => {
    expect(roundProductToCents(Number(a), Number(b), divisor)).toBe(expected);
  });

  it("rounds basis × rate in percent once, for bases of every size and rates with two decimals", () => {
    const basis = fc.integer({ min: -(10 ** 14), max: 10 ** 14 }).map((cents) => (cents / 100).toFixed(2));
    const rate = fc.integer({ min: 0, max: 2500 }).map((hundredths) => (hundredths / 100).toFixed(2));
    fc.assert(
      fc.property(basis, rate, (a, b) => {
        expect(roundProductToCents(Number(a), Number(b), 100)).toBe(Number(exactCents(a, b, 100n)) / 100 || 0);
      }),
      { numRuns: 2000 },
    );
  });
});

describe("net and VAT from gross", () => {
  it.each([
    [119, 19, 100, 19],
    [100, 19, 84.03, 15.97],
    [10, 7, 9.35, 0.65],
    [50, 0, 50, 0],
    [0.01, 19, 0.01, 0],
    [-119, 19, -100, -19],
    // Any non-negative rate is used as given, without normalising.
    [116, 16, 100, 16],
  ])("gross %d at %d %%: net %d, VAT %d", (gross, rate, net, vat) => {
    expect(netFromGross(gross, rate)).toBe(net);
    expect(vatFromGross(gross, rate)).toBe(vat);
  });

  it("takes the net as the gross's share rounded half away from zero, in whole cents, credits included", () => {
    fc.assert(
      fc.property(
        fc.integer({ min: -10_000_000, max: 10_000_000 }),
        fc.constantFrom(0, 5, 7, 10, 13, 19, 20),
        (grossCents, rate) => {
          const whole = Math.abs(grossCents);
          const share = Math.floor((whole * 200 + (100 + rate)) / (2 * (100 + rate)));
          const netCents = grossCents < 0 ? -share : share;
          expect(Math.round(netFromGross(grossCents / 100, rate) * 100)).toBe(netCents);
          expect(Math.round(vatFromGross(grossCents / 100, rate) * 100)).toBe(grossCents - netCents);
        },
      ),
      { numRuns: 500 },
    );
  });
});

describe("VAT lines", () => {
  it("keeps known rates, also stored as text, and normalises unknown rates to 19", () => {
    expect([0, 7, 10, 13, 19, 20].map(normalizeVatRate)).toEqual([0, 7, 10, 13, 19, 20]);
    expect(["7", " 13 ", "0", "20,0"].map(normalizeVatRate)).toEqual([7, 13, 0, 20]);
    expect([16, "16", "7 %", "sieben", undefined, null, Number.NaN].map(normalizeVatRate)).toEqual([
      19, 19, 19, 19, 19, 19, 19,
    ]);
    expect(vatLineFromGross(100, 16)).toEqual({ vatRate: 19, net: 84.03, vat: 15.97, gross: 100 });
    expect(vatLineFromGross(107, "7")).toEqual({ vatRate: 7, net: 100, vat: 7, gross: 107 });
  });

  it("builds a line from net", () => {
    expect(vatLineFromNet(100, 7)).toEqual({ vatRate: 7, net: 100, vat: 7, gross: 107 });
    expect(vatLineFromNet(9.99, 19)).toEqual({ vatRate: 19, net: 9.99, vat: 1.9, gross: 11.89 });
  });

  it("merges per rate, skipping empty lines, rate descending", () => {
    expect(
      mergeVatLines([
        { vatRate: 7, net: 10, vat: 0.7, gross: 10.7 },
        { vatRate: 7, net: 0.1, vat: 0.01, gross: 0.11 },
      ]),
    ).toEqual([{ vatRate: 7, net: 10.1, vat: 0.71, gross: 10.81 }]);
    const merged = mergeVatLines([
      { vatRate: 0, net: 5, vat: 0, gross: 5 },
      { vatRate: 19, net: 100, vat: 19, gross: 119 },
      { vatRate: 13, net: 0, vat: 0, gross: 0 },
      { vatRate: 7, net: 100, vat: 7, gross: 107 },
      { vatRate: 20, net: 10, vat: 2, gross: 12 },
    ]);
    expect(merged.map((line) => line.vatRate)).toEqual([20, 19, 7, 0]);
  });

  it("gives no line for a gross of 0", () => {
    expect(vatLinesFromGross(0, 19)).toEqual([]);
    expect(vatLinesFromGross(107, 7)).toEqual([{ vatRate: 7, net: 100, vat: 7, gross: 107 }]);
  });
});

describe("formatEuro", () => {
  const nbsp = "\u00a0";
  it.each([
    [1234.56, "1.234,56"],
    [1234.5, "1.234,50"],
    [0, "0,00"],
    [-0, "0,00"],
    [-0.001, "0,00"],
    [-2.5, "-2,50"],
    [0.995, "1,00"],
    [999.995, "1.000,00"],
    [1234567.891, "1.234.567,89"],
    [-1234567.891, "-1.234.567,89"],
    [1e21, "1.000.000.000.000.000.000.000,00"],
    [0.0000005, "0,00"],
  ])("%d -> %s €", (amount, text) => {
    expect(formatEuro(amount)).toBe(`${text}${nbsp}€`);
  });

  it("agrees with the de-DE currency format of the engine for non-zero amounts", () => {
    const engine = new Intl.NumberFormat("de-DE", { style: "currency", currency: "EUR" });
    if (engine.resolvedOptions().locale !== "de-DE") return;
    for (const amount of [1.005, 2.675, -2.125, 1.255, 0.1 + 0.2, 10.075, 99999.99, -100000, 12.3456, 0.125]) {
      expect(formatEuro(amount)).toBe(engine.format(amount));
    }
  });
});

describe("whole euros of the return form", () => {
  it.each([
    [1000.99, "1.000"],
    [999.995, "1.000"],
    [0.99, "0"],
    [-0.4, "0"],
    [-12.75, "-12"],
    [1234567.5, "1.234.567"],
  ])("%d -> %s €", (amount, text) => {
    expect(formatWholeEuro(amount)).toBe(`${text}\u00a0€`);
  });
});

describe("formatDate", () => {
  it.each([
    [undefined, "-"],
    [null, "-"],
    ["   ", "-"],
    ["2026-01-05", "05.01.2026"],
    ["2026-13-45", "45.13.2026"],
    ["5.1.2026", "05.01.2026"],
    [" 31.12.2025 ", "31.12.2025"],
    ["2026-01-31T23:30:00.000Z", "01.02.2026"],
    ["2026-06-30T22:00:00Z", "01.07.2026"],
    ["2026-01-05 10:00", "05.01.2026"],
    ["2026-01-31T23:30:00+02:00", "31.01.2026"],
    ["2026-01-31T23:30:00-02:00", "01.02.2026"],
    ["morgen", "morgen"],
    ["2026-02-30T10:00:00Z", "2026-02-30T10:00:00Z"],
  ])("%s -> %s", (value, text) => {
    expect(formatDate(value)).toBe(text);
  });
});

describe("rates and country profiles", () => {
  it("writes rates as plain numbers", () => {
    expect([19, 7, 0, 7.5].map(formatVatRate)).toEqual(["19 %", "7 %", "0 %", "7.5 %"]);
  });

  it.each([
    [{ country: "AT" }, "AT"],
    [{ country: "at" }, "DE"],
    [{ country: "CH" }, "DE"],
    [{ country: "" }, "DE"],
    [{}, "DE"],
    [undefined, "DE"],
  ])("%j gives the %s profile", (company, country) => {
    expect(getCountryTaxProfile(company).country).toBe(country);
  });

  it("keeps the Austrian rates in their order without Kennzahlen", () => {
    const profile = getCountryTaxProfile({ country: "AT" });
    expect(profile.salesVatRates).toEqual([20, 13, 10, 0]);
    expect(profile.supportsElster).toBe(false);
    expect(getCountryTaxProfile(undefined).salesVatRates).toEqual([19, 7, 0]);
  });
});

describe("period selection event", () => {
  it("dispatches the detail synchronously on the window", () => {
    const target = new EventTarget();
    (globalThis as { window?: unknown }).window = target;
    try {
      const seen: unknown[] = [];
      target.addEventListener(periodSelectionChangeEvent, (event) => seen.push((event as CustomEvent).detail));
      dispatchPeriodSelection({ year: 2026, month: 3, businessId: "business-default" });
      expect(seen).toEqual([{ year: 2026, month: 3, businessId: "business-default" }]);
    } finally {
      delete (globalThis as { window?: unknown }).window;
    }
  });

  it.each([
    [
      { year: 2026, month: 1 },
      { year: 2026, month: 1 },
    ],
    [
      { year: 2026, month: 12, businessId: "b" },
      { year: 2026, month: 12, businessId: "b" },
    ],
    [{ year: 2026, month: 13 }, undefined],
    [{ year: 1999, month: 5 }, undefined],
    [{ year: 3000, month: 5 }, undefined],
    [{ year: 2026, month: 0 }, undefined],
    [{ year: "2026", month: 1 }, undefined],
    [null, undefined],
  ])("reads %j as %j", (detail, expected) => {
    expect(readPeriodSelection(detail)).toEqual(expected);
  });
});

describe("amount texts of the fields", () => {
  const unreadable = "Kein gültiger Betrag. Bitte z. B. 1.234,56 eingeben.";
  const tooLarge = "Betrag zu groß: höchstens 12 Stellen vor dem Komma.";
  it.each([
    ["1.234,50", 1234.5, null],
    ["1234,50", 1234.5, null],
    ["1 234,50", 1234.5, null],
    [" 1\u00a0234,50 ", 1234.5, null],
    ["1\u202f234\u202f567,8", 1234567.8, null],
    ["1234.50", 1234.5, null],
    ["1 234.50", 1234.5, null],
    ["1,2", 1.2, null],
    ["12,", 12, null],
    [",5", 0.5, null],
    ["0", 0, null],
    ["  1.190,00 ", 1190, null],
    ["-12,30", -12.3, null],
    ["+12,30", 12.3, null],
    ["- 12,30", -12.3, null],
    ["12,50 €", 12.5, null],
    ["€ 12", 12, null],
    ["-1.234,50€", -1234.5, null],
    ["€ -1.234,50", -1234.5, null],
    ["999.999.999.999,99", 999999999999.99, null],
    ["000000000000012,00", 12, null],
    // A dot before three digits alone groups thousands, as the German rule reads it.
    ["1.234", 1234, null],
    ["-12.500.000", -12500000, null],
    ["1.23", 1.23, null],
    ["1234.567", 1234.567, null],
    ["0.125", 0.125, null],
    ["", undefined, null],
    ["   ", undefined, null],
    [null, undefined, null],
    [undefined, undefined, null],
    ["1e3", undefined, unreadable],
    ["1,5e2", undefined, unreadable],
    ["abc", undefined, unreadable],
    ["12abc", undefined, unreadable],
    ["12 Euro", undefined, unreadable],
    ["1,2,3", undefined, unreadable],
    ["1.2.3", undefined, unreadable],
    ["1..234,00", undefined, unreadable],
    ["1,2 3", undefined, unreadable],
    ["12 34,50", undefined, unreadable],
    ["1 2345", undefined, unreadable],
    ["€ 12 €", undefined, unreadable],
    ["12-", undefined, unreadable],
    ["+", undefined, unreadable],
    ["1000000000000", undefined, tooLarge],
    ["1.037.452.008.507106,80", undefined, tooLarge],
    ["-1.037.452.008.507106,80", undefined, tooLarge],
    ["1037452008507106800000", undefined, tooLarge],
  ])("reads %j as %j with the hint %j", (text, value, hint) => {
    expect(readAmountText(text)).toBe(value);
    expect(amountTextProblem(text)).toBe(hint);
    if (hint !== tooLarge) expect(readAmountFigure(text)).toBe(value);
  });

  it("gives the figure of a text too long for a field to a caller that checks it itself", () => {
    expect(readAmountFigure("1000000000000")).toBe(1e12);
    expect(readAmountFigure("-1.037.452.008.507106,80")).toBe(-1037452008507106.8);
    expect(readAmountFigure("1".repeat(400))).toBeUndefined();
  });

  it.each([
    [1234.5, "1.234,50", "1234,50"],
    [0, "0,00", "0,00"],
    [0.1, "0,10", "0,10"],
    [119, "119,00", "119,00"],
    [1234567.891, "1.234.567,89", "1234567,89"],
    [-5.5, "-5,50", "-5,50"],
    [0.005, "0,01", "0,01"],
    [2.675, "2,68", "2,68"],
    [-2.125, "-2,13", "-2,13"],
    [-0.004, "0,00", "0,00"],
    [Number.NaN, "", ""],
    [Number.POSITIVE_INFINITY, "", ""],
    [undefined, "", ""],
  ])("writes %d as %j, ungrouped %j", (value, grouped, plain) => {
    expect(formatAmountText(value)).toBe(grouped);
    expect(formatAmountText(value, { grouped: false })).toBe(plain);
  });

  it("reads back the cents of what it writes, in both forms", () => {
    const cents = fc.integer({ min: -99_999_999_999_999, max: 99_999_999_999_999 });
    fc.assert(
      fc.property(cents, fc.boolean(), (value, grouped) => {
        expect(readAmountText(formatAmountText(value / 100, { grouped }))).toBe(value / 100 || 0);
      }),
      { numRuns: 200 },
    );
  });
});
