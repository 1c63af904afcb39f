// The month a statement is imported into, or the day it is read on. It gives dates printed
// without a year ("02.03.") their year: that of the month, across a year end the nearer one;
// for a statement read on a day, the last year that does not put them well after it. Pure.

export interface StatementMonth {
  year: number;
  month: number;
  /**
   * The day of the month a statement is read on, when it is read as it stands (to match
   * payments) instead of being imported into the month: a day and month without year then lie
   * at most a week after that day, so a December booking read in February is of the year before.
   */
  readOnDay?: number;
}

/** Days a booking may lie after the day its statement is read: value dates and pre-noted bookings. */
const daysAfterReading = 7;

/** The month named by a period id ("2026-03", "business-2-2026-03"); nothing for another form. */
export function monthOfPeriodId(periodId: string): StatementMonth | undefined {
  const match = /(\d{4})-(\d{2})$/.exec(String(periodId ?? ""));
  if (!match) return undefined;
  const month = Number(match[2]);
  return month >= 1 && month <= 12 ? { year: Number(match[1]), month } : undefined;
}

/**
 * The year of a day and month read in a statement of the given month: December in a January
 * statement is the year before. For a statement read on a day, the latest year that puts the
 * date no more than a week after that day.
 */
export function yearOfDayMonth(dateMonth: number, statement: StatementMonth, dateDay = 1): number {
  if (statement.readOnDay !== undefined) {
    const latest = Date.UTC(statement.year, statement.month - 1, statement.readOnDay + daysAfterReading);
    // Day numbers without a time of day: no clock change makes one day longer than another.
    if (Date.UTC(statement.year + 1, dateMonth - 1, dateDay) <= latest) return statement.year + 1;
    return Date.UTC(statement.year, dateMonth - 1, dateDay) <= latest ? statement.year : statement.year - 1;
  }
  if (statement.month === 1 && dateMonth === 12) return statement.year - 1;
  if (statement.month === 12 && dateMonth === 1) return statement.year + 1;
  return statement.year;
}
