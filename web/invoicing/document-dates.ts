import { isCalendarDate } from "../extraction/statement-line-text";
import { lastDayOfMonth } from "../store/businesses";
import type { VatPeriod } from "../store/types";
import { todayIsoDate } from "./today";

// Default dates of new documents: the last day of the active month, else today.

type PeriodMonth = Pick<VatPeriod, "year" | "month">;

export function defaultDocumentDate(period: PeriodMonth | null | undefined): string {
  return period ? lastDayOfMonth(period.year, period.month) : todayIsoDate();
}

export function defaultDocumentDateOr(
  period: PeriodMonth | null | undefined,
  fallback: string | null | undefined,
): string {
  if (period) return lastDayOfMonth(period.year, period.month);
  return fallback ? fallback : todayIsoDate();
}

/** True without a period; else when the ISO date lies in the period's month. */
export function inMonth(date: string | null | undefined, period: PeriodMonth | null | undefined): boolean {
  if (!period) return true;
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(date ?? ""));
  if (!match) return false;
  return Number(match[1]) === Number(period.year) && Number(match[2]) === Number(period.month);
}

/** True for a text of the form YYYY-MM-DD that names a real calendar day (2026-02-30 does not). */
export function isIsoCalendarDate(value: unknown): value is string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(typeof value === "string" ? value : "");
  return match !== null && isCalendarDate(Number(match[1]), Number(match[2]), Number(match[3]));
}

/** Refusal of a cancellation date that is no calendar day. */
export const invalidCancellationDateMessage =
  "Bitte ein gültiges Stornodatum angeben: Dieser Tag existiert nicht im Kalender.";

/** Refusal of a cancellation dated before the document it cancels (dates in ISO form). */
export function cancellationBeforeDocumentMessage(documentLabel: string, documentDate: string): string {
  const [year, month, day] = documentDate.split("-");
  return `Das Stornodatum darf nicht vor dem Datum der ${documentLabel} (${day}.${month}.${year}) liegen.`;
}
