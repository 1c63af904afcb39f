import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { parseBankCsv } from "./bank-csv";
import { accountStatement } from "./statement-reading";
import { parseStatementText, previewFromBankCsv } from "./statement-text-parser";

// Generated statements that carry their own balances: a reading that reconciles imports exactly
// the generated bookings; a booking misread (a sign flipped, a cent off, digits swapped or one
// dropped) is caught by the balances instead of being imported, a fee left out is named as an
// amount missing, and a misread balance is named without holding the bookings around it.

const periodId = "2026-03";

interface Booking {
  day: number;
  cents: number;
  /** A fee beside the amount, in cents, written as a negative figure or without sign. */
  fee: number;
  purpose: string;
  /** A card payment abroad: the foreign figure stands in a first amount column. */
  foreign?: { currency: string; cents: number };
}

function german(cents: number, signed = true): string {
  const magnitude = Math.abs(cents);
  const whole = String(Math.floor(magnitude / 100)).replace(/\B(?=(\d{3})+(?!\d))/g, ".");
  return `${signed && cents < 0 ? "-" : ""}${whole},${String(magnitude % 100).padStart(2, "0")}`;
}

const day = (value: number) => `${String(value).padStart(2, "0")}.03.2026`;

const bookingArb: fc.Arbitrary<Booking> = fc
  .record(
    {
      day: fc.integer({ min: 1, max: 28 }),
      cents: fc.integer({ min: -500_000_00, max: 500_000_00 }).filter((cents) => cents !== 0),
      fee: fc.oneof(fc.constant(0), fc.integer({ min: 1, max: 50_00 })),
      purpose: fc.constantFrom("Re 2026/041", "Miete Büro März", "Kartenzahlung Tankstelle", "RE-2026-016 Kunde Nord"),
      foreign: fc.option(
        fc.record({ currency: fc.constantFrom("USD", "CHF", "GBP"), cents: fc.integer({ min: 1, max: 900_000_00 }) }),
        { nil: undefined },
      ),
    },
    { requiredKeys: ["day", "cents", "fee", "purpose"] },
  )
  .filter((booking) => booking.cents !== booking.fee);

const csvStatementArb = fc.record({
  // Overdrawn accounts as often as ones in credit.
  openingCents: fc.oneof(fc.integer({ min: -100_000_00, max: -1 }), fc.integer({ min: 0, max: 1_000_000_00 })),
  bookings: fc.array(bookingArb, { minLength: 1, maxLength: 12 }),
  // The balances the file carries besides its opening balance: a running balance column, a
  // closing balance row, or both.
  balances: fc.constantFrom("running", "openClose", "both"),
  // Signed amounts, or unsigned ones in a Soll and a Haben column.
  amounts: fc.constantFrom("signed", "sollHaben"),
  // A foreign amount column before the euro one, as card statements have it.
  twoAmounts: fc.boolean(),
  fees: fc.boolean(),
  purposeName: fc.constantFrom(
    "Verwendungszweck",
    "Zahlungsgrund",
    "Buchungsinformationen",
    "Beschreibung",
    "Details",
    "Belegdaten",
  ),
  newestFirst: fc.boolean(),
});

type CsvStatement = typeof csvStatementArb extends fc.Arbitrary<infer T> ? T : never;

/** What the account moved by for a booking: its amount and its fee. */
const moved = (booking: Booking) => booking.cents - booking.fee;

/** A balance cell written other than the bookings give it: the row's index and the figure in cents. */
interface BalanceMisprint {
  index: number;
  cents: number;
}

function csvOf(
  statement: CsvStatement,
  bookings: readonly Booking[] = statement.bookings,
  misprint?: BalanceMisprint,
): string {
  const fees = statement.fees;
  const header = [
    "Buchungstag",
    statement.purposeName,
    ...(statement.twoAmounts ? ["Fremdwährung", "Betrag"] : []),
    ...(statement.amounts === "signed" ? ["Betrag"] : ["Soll", "Haben"]),
    ...(statement.twoAmounts ? ["Währung"] : []),
    ...(fees ? ["Gebühr"] : []),
    ...(statement.balances !== "openClose" ? ["Saldo"] : []),
    "Notiz",
  ];
  // The balances always follow the generated bookings, whatever a perturbed file writes.
  let balance = statement.openingCents;
  const rows = statement.bookings.map((generated, index) => {
    const booking = bookings[index];
    balance += moved(generated);
    const euro =
      statement.amounts === "signed"
        ? [german(booking.cents)]
        : booking.cents < 0
          ? [german(booking.cents, false), ""]
          : ["", german(booking.cents, false)];
    return [
      day(booking.day),
      booking.purpose,
      ...(statement.twoAmounts
        ? [booking.foreign?.currency ?? "", booking.foreign ? german(booking.foreign.cents) : ""]
        : []),
      ...euro,
      ...(statement.twoAmounts ? ["EUR"] : []),
      ...(fees ? [booking.fee === 0 ? "0,00" : index % 2 === 0 ? german(-booking.fee) : german(booking.fee)] : []),
      ...(statement.balances !== "openClose" ? [german(misprint?.index === index ? misprint.cents : balance)] : []),
      index % 3 === 0 ? "geprüft" : "",
    ].join(";");
  });
  if (statement.newestFirst) rows.reverse();
  const width = header.length;
  const balanceRow = (label: string, cents: number) => {
    const cells = Array.from({ length: width }, () => "");
    cells[1] = label;
    cells[width - 2] = german(cents);
    return cells.join(";");
  };
  // The opening balance before the first booking; the closing one after the last, unless the
  // running balance is all the file has.
  const opening = [balanceRow("Anfangssaldo", statement.openingCents)];
  const closing = statement.balances !== "running" ? [balanceRow("Endsaldo", balance)] : [];
  const body = statement.newestFirst ? [...closing, ...rows, ...opening] : [...opening, ...rows, ...closing];
  return [header.join(";"), ...body].join("\n");
}

function readCsv(text: string) {
  const table = parseBankCsv(text, { periodId, checkDuplicates: false });
  const preview = previewFromBankCsv(table, { periodId });
  return { table, account: accountStatement(preview, { periodId, stored: [] }) };
}

const amountsOf = (transactions: readonly { amount: number }[]) =>
  transactions.map((transaction) => Math.round(transaction.amount * 100)).sort((a, b) => a - b);

describe("statements checked against their own balances", () => {
  it("imports exactly the generated bookings of a CSV that reconciles, and names only the unread column", () => {
    fc.assert(
      fc.property(csvStatementArb, (statement) => {
        const fees = statement.fees;
        const { table, account } = readCsv(csvOf(statement));
        const expected = statement.bookings.map((booking) => (fees ? moved(booking) : booking.cents));
        // Without a fee column the generated fees are not in the file: the balances assume them.
        if (!fees && statement.bookings.some((booking) => booking.fee !== 0)) return;
        expect(account.breaks ?? []).toEqual([]);
        expect(amountsOf(account.transactions)).toEqual([...expected].sort((a, b) => a - b));
        expect(table.unusedColumns).toEqual(statement.bookings.length > 0 ? ["Notiz"] : []);
        // The purpose column, under whatever name, reaches the booking text.
        for (const transaction of account.transactions)
          expect(statement.bookings.map((booking) => booking.purpose)).toContain(transaction.bookingText);
      }),
      { numRuns: 150 },
    );
  });

  // The misreadings of a figure that readers make: the figure in cents, worked out here.
  const swapped = (cents: number, pick: number): number | undefined => {
    const digits = String(Math.abs(cents));
    if (digits.length < 2) return undefined;
    const at = pick % (digits.length - 1);
    const turned = digits.slice(0, at) + digits[at + 1] + digits[at] + digits.slice(at + 2);
    const value = Math.sign(cents) * Number(turned);
    return value !== cents && value !== 0 ? value : undefined;
  };
  const dropped = (cents: number, pick: number): number | undefined => {
    const digits = String(Math.abs(cents));
    const at = pick % digits.length;
    const rest = digits.slice(0, at) + digits.slice(at + 1);
    // "30.000,01" without its 3 reads "0,01" only as a figure of its own, not as a dropped digit.
    if (rest === "" || /^0\d/.test(rest)) return undefined;
    const value = Math.sign(cents) * Number(rest);
    return value !== cents && value !== 0 ? value : undefined;
  };
  const misreadings = {
    sign: (cents: number) => -cents,
    centUp: (cents: number) => cents + 1,
    centDown: (cents: number) => cents - 1,
    swap: swapped,
    drop: dropped,
  };

  it("holds a booking read with its sign flipped, a cent off, digits swapped or a digit dropped", () => {
    fc.assert(
      fc.property(
        csvStatementArb,
        fc.nat(),
        fc.nat(),
        fc.constantFrom(...(Object.keys(misreadings) as Array<keyof typeof misreadings>)),
        (statement, pick, digit, perturbation) => {
          const index = pick % statement.bookings.length;
          const target = statement.bookings[index];
          // The figure as read is the one misread; a fee beside it is read right.
          const cents = misreadings[perturbation](target.cents, digit);
          fc.pre(cents !== undefined && cents !== 0 && cents - target.fee !== 0);
          // Misread as the booking with its fee taken in, while no other booking has a fee, the
          // file reads whole as one whose amounts include their fees: no reader can tell.
          fc.pre(
            cents !== target.cents - target.fee ||
              statement.bookings.some((booking, at) => at !== index && booking.fee !== 0),
          );
          const withFees = { ...statement, fees: true };
          const perturbed = withFees.bookings.map((booking, at) =>
            at !== index ? booking : { ...booking, cents: cents as number },
          );
          // A flipped sign that leaves no amount below zero makes a file of unsigned amounts,
          // which is read by its balances.
          fc.pre(perturbation !== "sign" || perturbed.some((booking) => booking.cents < 0));
          const { account } = readCsv(csvOf(withFees, perturbed));
          expect(account.breaks?.length ?? 0).toBeGreaterThan(0);
          // The misread booking is held, never imported unasked; the others are imported or held.
          const held = (account.held ?? []).map((transaction) => Math.round(transaction.amount * 100));
          expect(held).toContain((cents as number) - target.fee);
          expect(amountsOf(account.transactions).length + held.length).toBe(statement.bookings.length);
          // With a running balance only the misread booking is held.
          if (statement.balances !== "openClose") expect(held).toHaveLength(1);
        },
      ),
      { numRuns: 300 },
    );
  });

  it("names a dropped fee as an amount missing between two balances, or holds the booking", () => {
    fc.assert(
      fc.property(csvStatementArb, fc.nat(), (statement, pick) => {
        const withFees = { ...statement, fees: true };
        const index = pick % statement.bookings.length;
        const target = withFees.bookings[index];
        fc.pre(target.fee !== 0 && target.cents !== 0);
        const perturbed = withFees.bookings.map((booking, at) => (at !== index ? booking : { ...booking, fee: 0 }));
        const { account } = readCsv(csvOf(withFees, perturbed));
        const held = (account.held ?? []).map((transaction) => Math.round(transaction.amount * 100));
        const gaps = (account.breaks ?? []).filter((entry) => entry.kind === "gap");
        expect(account.breaks?.length ?? 0).toBeGreaterThan(0);
        if (held.length === 0) {
          // Named with the fee's figure; every booking as read is imported.
          expect(gaps.map((entry) => Math.round(entry.expected * 100))).toEqual([-target.fee]);
          expect(account.transactions).toHaveLength(statement.bookings.length);
        } else expect(held).toContain(target.cents);
      }),
      { numRuns: 150 },
    );
  });

  it("names a printed balance misread by a cent or a digit, and holds none of the bookings around it", () => {
    fc.assert(
      fc.property(
        csvStatementArb.filter((statement) => statement.balances !== "openClose" && statement.bookings.length > 1),
        fc.nat(),
        fc.nat(),
        fc.constantFrom("centUp", "centDown", "swap", "drop"),
        (generated, pick, digit, perturbation) => {
          // Without fees, which a misprinted balance could seem to explain.
          const statement = { ...generated, bookings: generated.bookings.map((booking) => ({ ...booking, fee: 0 })) };
          // Not the last row, so the next balance shows the bookings right.
          const index = pick % (statement.bookings.length - 1);
          const balance =
            statement.openingCents +
            statement.bookings.slice(0, index + 1).reduce((sum, booking) => sum + moved(booking), 0);
          const misprinted = misreadings[perturbation as keyof typeof misreadings](balance, digit);
          fc.pre(misprinted !== undefined);
          const withFees = { ...statement, fees: true };
          const { account } = readCsv(csvOf(withFees, withFees.bookings, { index, cents: misprinted as number }));
          expect(account.held ?? []).toEqual([]);
          expect(amountsOf(account.transactions)).toEqual(
            amountsOf(statement.bookings.map((booking) => ({ amount: moved(booking) / 100 }))),
          );
          expect((account.breaks ?? []).map((entry) => [entry.kind, Math.round((entry.printed ?? 0) * 100)])).toEqual([
            ["balance", misprinted],
          ]);
        },
      ),
      { numRuns: 150 },
    );
  });

  // Laid-out statement text with right-aligned figures under "Soll EUR" and "Haben EUR" that drift
  // a few characters from their column's name, between an opening and a closing balance.
  const textArb = fc.record({
    openingCents: fc.integer({ min: 0, max: 900_000_00 }),
    rows: fc.array(
      fc.record({
        day: fc.integer({ min: 1, max: 28 }),
        cents: fc.integer({ min: -99_999_99, max: 99_999_99 }).filter((cents) => cents !== 0),
        drift: fc.integer({ min: -2, max: 4 }),
      }),
      { minLength: 1, maxLength: 10 },
    ),
    flip: fc.option(fc.nat(), { nil: undefined }),
  });

  it("reads Soll and Haben by column despite drift, and catches a figure in the wrong column", () => {
    fc.assert(
      fc.property(textArb, (statement) => {
        // The Soll column's name ends at 70, the Haben column's runs from 75 to 84.
        const lines = [`${"Datum      Valuta     Vorgang".padEnd(62)}Soll EUR     Haben EUR`];
        const flipped = statement.flip !== undefined ? statement.flip % statement.rows.length : -1;
        lines.push(`${"           Alter Kontostand".padEnd(76)}${german(statement.openingCents).padStart(8)}`);
        let balance = statement.openingCents;
        statement.rows.forEach((row, index) => {
          balance += row.cents;
          const credit = row.cents > 0 !== (index === flipped);
          const end = (credit ? 84 : 70) + row.drift;
          const figure = german(row.cents, false);
          const text = `${day(row.day)} ${day(row.day)} Überweisung Kunde ${"NOSW"[index % 4]}`;
          lines.push(`${text.padEnd(end - figure.length)}${figure}`);
        });
        lines.push(`${"           Neuer Kontostand".padEnd(76)}${german(balance).padStart(8)}`);
        const preview = parseStatementText(lines.join("\n"), { periodId });
        const account = accountStatement(preview, { periodId, stored: [] });
        if (flipped < 0) {
          expect(account.breaks ?? []).toEqual([]);
          expect(account.transactions.map((transaction) => Math.round(transaction.amount * 100))).toEqual(
            statement.rows.map((row) => row.cents),
          );
        } else {
          expect(account.breaks?.length ?? 0).toBe(1);
          expect(account.transactions).toEqual([]);
          expect(account.held).toHaveLength(statement.rows.length);
        }
      }),
      { numRuns: 150 },
    );
  });
});
