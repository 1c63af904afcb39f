// Calendar dates of the invoicing module are local dates: an invoice written at 00:30
// in Berlin carries that day, not the previous one of the UTC time stamp.

function pad(value: number, width: number): string {
  return String(value).padStart(width, "0");
}

/** The local calendar date of a moment as YYYY-MM-DD. */
export function localIsoDate(moment: Date): string {
  return `${pad(moment.getFullYear(), 4)}-${pad(moment.getMonth() + 1, 2)}-${pad(moment.getDate(), 2)}`;
}

/** Today's local calendar date from the system clock. */
export function todayIsoDate(): string {
  return localIsoDate(new Date());
}

/** The local calendar date of a stored time stamp ("2026-12-31T23:30:00.000Z" is 2027-01-01 in Berlin); "" when it does not read. */
export function localIsoDateOfTimestamp(timestamp: string): string {
  const moment = new Date(typeof timestamp === "string" && timestamp.trim() ? timestamp : Number.NaN);
  return Number.isNaN(moment.getTime()) ? "" : localIsoDate(moment);
}
