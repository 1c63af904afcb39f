import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { parseBankCsv } from "./bank-csv";
import { accountStatement } from "./statement-reading";
import { previewFromBankCsv } from "./statement-text-parser";

// Generated exports of shapes whose signs and balances only the columns tell: files without a
// header line, balance columns under the names banks give them, and pending holds that the
// balance has taken already. The oracle is worked out in integer cents here.

const periodId = "2026-03";
const options = { periodId, checkDuplicates: false };

function germanFigure(cents: number, signed: boolean): string {
  const magnitude = Math.abs(cents);
  const whole = String(Math.floor(magnitude / 100)).replace(/\B(?=(\d{3})+(?!\d))/g, ".");
  const figure = `${whole},${String(magnitude % 100).padStart(2, "0")}`;
  return signed && cents < 0 ? `-${figure}` : figure;
}

const textArb = fc
  .array(fc.constantFrom("Miete", "Strom", "Honorar", "Kunde Nord", "Büro", "Abschlag"), { minLength: 1, maxLength: 3 })
  .map((list) => list.join(" "));
const centsArb = fc.integer({ min: -500_000, max: 500_000 }).filter((cents) => cents !== 0);
const rowsArb = fc.array(fc.record({ day: fc.integer({ min: 1, max: 28 }), cents: centsArb, text: textArb }), {
  minLength: 2,
  maxLength: 12,
});

function accountOf(text: string) {
  const table = parseBankCsv(text, options);
  return accountStatement(previewFromBankCsv(table, { periodId }), { periodId, stored: [] });
}

function bookedCents(text: string): number[] {
  return accountOf(text).transactions.map((booking) => Math.round(booking.amount * 100));
}

describe("bank CSV shapes told by their columns", () => {
  it("reads a file without header whose rows agree on fixed columns with each amount's sign", () => {
    fc.assert(
      fc.property(
        rowsArb,
        fc.record({
          // Where the figures stand: one column with or without signs, or Soll and Haben with or without signs.
          figures: fc.constantFrom("signed", "unsigned", "sollHaben", "sollHabenSigned", "habenSoll"),
          balance: fc.boolean(),
          iban: fc.boolean(),
          opening: fc.integer({ min: -200_000, max: 200_000 }),
        }),
        (rows, shape) => {
          // Unsigned Haben before Soll is told only by a balance.
          const balance = shape.balance || shape.figures === "habenSoll";
          let running = shape.opening;
          const lines = rows.map((row) => {
            running += row.cents;
            const date = `${String(row.day).padStart(2, "0")}.03.2026`;
            const debit = row.cents < 0 ? germanFigure(row.cents, shape.figures === "sollHabenSigned") : "";
            const credit = row.cents > 0 ? germanFigure(row.cents, false) : "";
            const figures =
              shape.figures === "signed" || shape.figures === "unsigned"
                ? [germanFigure(row.cents, shape.figures === "signed")]
                : shape.figures === "habenSoll"
                  ? [credit, debit]
                  : [debit, credit];
            return [
              date,
              row.text,
              ...figures,
              ...(balance ? [germanFigure(running, true)] : []),
              ...(shape.iban ? ["'DE44500105175407324931'"] : []),
            ].join(";");
          });
          // Soll and Haben each appear, so both columns are there to see.
          const oneColumn = shape.figures === "signed" || shape.figures === "unsigned";
          fc.pre(oneColumn || (rows.some((row) => row.cents < 0) && rows.some((row) => row.cents > 0)));
          const text = lines.join("\n");
          expect(parseBankCsv(text, options).headerless, text).toBe(true);
          const account = accountOf(text);
          const booked = account.transactions.map((booking) => Math.round(booking.amount * 100));
          const held = (account.held ?? []).map((booking) => Math.round(booking.amount * 100));
          // A figure without a minus in a file that writes none is told by the balance's move into
          // it; the first row has none before it. What nothing tells waits, read as a credit.
          const told = (index: number) =>
            !oneColumn || rows.some((row) => row.cents < 0 && shape.figures === "signed") || (balance && index > 0);
          const expected = rows.flatMap((row, index) => (told(index) ? [row.cents] : []));
          const waiting = rows.flatMap((row, index) => (told(index) ? [] : [Math.abs(row.cents)]));
          expect(booked, text).toEqual(expected);
          expect(held, text).toEqual(waiting);
          expect(account.named.filter((row) => row.reason === "unsigned").length, text).toBe(waiting.length);
        },
      ),
      { numRuns: 150 },
    );
  });

  it("reconciles a balance column under any name, with pending holds and their releases taken or left out together", () => {
    const balanceNames = [
      "Saldo",
      "Kontostand",
      "Guthaben",
      "Balance",
      "Saldo nach Buchung",
      "Kontostand (EUR)",
      "Saldo in EUR",
      "Running Balance",
    ];
    fc.assert(
      fc.property(
        rowsArb,
        fc.constantFrom(...balanceNames),
        fc.integer({ min: -200_000, max: 200_000 }),
        fc.array(fc.record({ at: fc.nat(), cents: fc.integer({ min: 1, max: 50_000 }), taken: fc.boolean() }), {
          maxLength: 3,
        }),
        fc.boolean(),
        fc.boolean(),
        (rows, balanceName, opening, holds, withBalance, newestFirst) => {
          type Line = { day: number; cents: number; text: string; status: string; moves: boolean };
          const lines: Line[] = rows.map((row) => ({ ...row, status: "Abgeschlossen", moves: true }));
          // Each hold pending, and its release; a hold the balance took moves it, and so does its release.
          for (const hold of holds) {
            const at = hold.at % (lines.length + 1);
            const moves = withBalance && hold.taken;
            lines.splice(at, 0, {
              day: 1,
              cents: -hold.cents,
              text: "Einbehaltung für offene Autorisierung",
              status: "Ausstehend",
              moves,
            });
            lines.splice(at + 1 + (hold.at % 2), 0, {
              day: 2,
              cents: hold.cents,
              text: "Rückbuchung allgemeiner Einbehaltung",
              status: "Abgeschlossen",
              moves,
            });
          }
          // The first line is no pending hold, so the balance before every hold is printed.
          fc.pre(lines[0].status !== "Ausstehend");
          let running = opening;
          const written = lines.map((line) => {
            if (line.moves || line.status !== "Ausstehend") running += line.moves ? line.cents : 0;
            const cells = [
              `${String(line.day).padStart(2, "0")}.03.2026`,
              line.text,
              line.status,
              germanFigure(line.cents, true),
            ];
            return [...cells, ...(withBalance ? [germanFigure(running, true)] : [])].join(";");
          });
          const header = ["Buchungstag", "Verwendungszweck", "Status", "Betrag", ...(withBalance ? [balanceName] : [])];
          const body = newestFirst ? [...written].reverse() : written;
          const text = [header.join(";"), ...body].join("\n");
          const table = parseBankCsv(text, options);
          const preview = previewFromBankCsv(table, { periodId });
          const account = accountStatement(preview, { periodId, stored: [] });
          expect(account.breaks ?? [], text).toEqual([]);
          expect(table.unusedColumns, text).toEqual([]);
          // The stored bookings move the account as the file's balance moved: holds and releases taken or left out in pairs.
          const stored = account.transactions.reduce((sum, booking) => sum + Math.round(booking.amount * 100), 0);
          const moved = lines.reduce((sum, line) => sum + (line.moves ? line.cents : 0), 0);
          expect(stored, text).toBe(moved);
          expect(account.transactions).toHaveLength(lines.filter((line) => line.moves).length);
        },
      ),
      { numRuns: 150 },
    );
  });
});
