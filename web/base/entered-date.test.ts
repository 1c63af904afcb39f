import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { daysInMonth, enteredDateProblem, isCalendarDate, readEnteredDate, withCenturyYear } from "./entered-date";

describe("typed dates", () => {
  it.each<[string, boolean]>([
    ["2026-11-30", true],
    ["2024-02-29", true],
    ["2026-02-29", false],
    ["0026-02-29", false],
    ["0024-02-29", true],
    ["2026-13-01", false],
    ["2026-04-31", false],
    ["30.11.2026", false],
    ["", false],
  ])("%s is a calendar date: %s", (text, expected) => {
    expect(isCalendarDate(text)).toBe(expected);
  });

  it("knows the length of months in years below 100, which Date reads as 19xx", () => {
    expect([daysInMonth(1, 2), daysInMonth(4, 2), daysInMonth(2000, 2), daysInMonth(2100, 2)]).toEqual([
      28, 29, 29, 28,
    ]);
  });

  it.each<[string, string]>([
    ["0026-11-30", "2026-11-30"],
    ["0001-12-31", "2001-12-31"],
    ["0099-01-15", "2099-01-15"],
    ["2026-11-30", "2026-11-30"],
    ["0000-01-01", "0000-01-01"],
    ["0126-01-01", "0126-01-01"],
    ["30.11.26", "30.11.26"],
  ])("%s is kept as %s", (typed, kept) => {
    expect(withCenturyYear(typed)).toBe(kept);
  });

  it("says in German why a date cannot be kept, and nothing for one of 2000–2999", () => {
    expect(enteredDateProblem("2026-11-30")).toBeUndefined();
    expect(enteredDateProblem("2999-12-31")).toBeUndefined();
    expect(enteredDateProblem("1999-12-31", "Belegdatum")).toBe(
      "Belegdatum: Das Jahr 1999 liegt außerhalb von 2000 bis 2999. Bitte das Jahr vierstellig eingeben.",
    );
    expect(enteredDateProblem("0126-01-01")).toMatch(/Das Jahr 126 liegt außerhalb/);
    expect(enteredDateProblem("2026-02-30")).toBe("Datum: Kein gültiges Datum. Bitte als TT.MM.JJJJ eingeben.");
    expect(enteredDateProblem("")).toBe("Datum: Bitte ein Datum eingeben (TT.MM.JJJJ).");
  });

  it("reads a two-digit year as 20yy and keeps only dates of 2000–2999", () => {
    expect(readEnteredDate(" 0026-11-30 ")).toEqual({ date: "2026-11-30" });
    expect(readEnteredDate("0000-11-30").error).toMatch(/Das Jahr 0 liegt außerhalb/);
    fc.assert(
      fc.property(
        fc.integer({ min: 0, max: 9999 }),
        fc.integer({ min: 1, max: 12 }),
        fc.integer({ min: 1, max: 31 }),
        (year, month, day) => {
          const text = `${String(year).padStart(4, "0")}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;
          const read = readEnteredDate(text);
          if (read.error !== undefined) return;
          const kept = Number(read.date.slice(0, 4));
          expect(kept >= 2000 && kept <= 2999 && isCalendarDate(read.date)).toBe(true);
        },
      ),
    );
  });
});
