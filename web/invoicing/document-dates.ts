import { lastDayOfMonth } from "../store/businesses";
import type { VatPeriod } from "../store/types";
import { todayIsoDate } from "./today";

// Default dates of new documents: the last day of the active month, else today.

type PeriodMonth = Pick<VatPeriod, "year" | "month">;

export function defaultDocumentDate(period: PeriodMonth | null | undefined): string {
  return period ? lastDayOfMonth(period.year, period.month) : todayIsoDate();
}

export function defaultDocumentDateOr(period: PeriodMonth | null | undefined, fallback: string | null | undefined): string {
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
