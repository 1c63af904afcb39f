// Dates typed by the user: real calendar dates written YYYY-MM-DD, in the years the program
// keeps months for. A date input reads "30.11.26" as the year 0026; such years are taken as 20yy.

export const firstEnteredYear = 2000;
export const lastEnteredYear = 2999;

/** The first and last date a date input offers. */
export const enteredDateRange = { min: `${firstEnteredYear}-01-01`, max: `${lastEnteredYear}-12-31` } as const;

const isoDate = /^(\d{4})-(\d{2})-(\d{2})$/;

/** A real calendar date written as YYYY-MM-DD (any year from 0000). */
export function isCalendarDate(value: unknown): value is string {
  if (typeof value !== "string") return false;
  const match = isoDate.exec(value);
  if (!match) return false;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  if (month < 1 || month > 12 || day < 1) return false;
  return day <= daysInMonth(year, month);
}

/** The number of days of a month, right for every year (Date would read 0–99 as 1900–1999). */
export function daysInMonth(year: number, month: number): number {
  const date = new Date(Date.UTC(2000, month, 0));
  date.setUTCFullYear(year, month, 0);
  return date.getUTCDate();
}

/** A date whose year has one or two digits of value (0001–0099) in the century 2000; others as given. */
export function withCenturyYear(value: string): string {
  const match = isoDate.exec(String(value ?? ""));
  if (!match) return value;
  const year = Number(match[1]);
  if (year < 1 || year > 99) return value;
  return `${2000 + year}-${match[2]}-${match[3]}`;
}

/** Whether a date is a calendar date in the years months are kept for. */
export function isEnteredDateInRange(value: unknown): boolean {
  if (!isCalendarDate(value)) return false;
  const year = Number((value as string).slice(0, 4));
  return year >= firstEnteredYear && year <= lastEnteredYear;
}

/**
 * The German message for a date field whose value cannot be kept (`label` names the field);
 * undefined for a real date from 2000 to 2999. An empty field is the caller's to judge.
 */
export function enteredDateProblem(value: string, label = "Datum"): string | undefined {
  if (isEnteredDateInRange(value)) return undefined;
  if (!String(value ?? "").trim()) return `${label}: Bitte ein Datum eingeben (TT.MM.JJJJ).`;
  if (isCalendarDate(value)) {
    return `${label}: Das Jahr ${Number(value.slice(0, 4))} liegt außerhalb von ${firstEnteredYear} bis ${lastEnteredYear}. Bitte das Jahr vierstellig eingeben.`;
  }
  return `${label}: Kein gültiges Datum. Bitte als TT.MM.JJJJ eingeben.`;
}

/** A typed date as it is kept: two-digit years as 20yy; the German message when it cannot be kept. */
export function readEnteredDate(
  value: string,
  label = "Datum",
): { date: string; error?: undefined } | { error: string } {
  const date = withCenturyYear(String(value ?? "").trim());
  const error = enteredDateProblem(date, label);
  return error ? { error } : { date };
}
