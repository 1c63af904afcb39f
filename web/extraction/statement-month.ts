// The month a statement is imported into. It gives dates printed without a year ("02.03.")
// their year: that of the month, across a year end the nearer one. Pure.

export interface StatementMonth {
  year: number;
  month: number;
}

/** The month named by a period id ("2026-03", "business-2-2026-03"); nothing for another form. */
export function monthOfPeriodId(periodId: string): StatementMonth | undefined {
  const match = /(\d{4})-(\d{2})$/.exec(String(periodId ?? ""));
  if (!match) return undefined;
  const month = Number(match[2]);
  return month >= 1 && month <= 12 ? { year: Number(match[1]), month } : undefined;
}

/** The year of a day and month read in a statement of the given month: December in a January statement is the year before. */
export function yearOfDayMonth(dateMonth: number, statement: StatementMonth): number {
  if (statement.month === 1 && dateMonth === 12) return statement.year - 1;
  if (statement.month === 12 && dateMonth === 1) return statement.year + 1;
  return statement.year;
}
