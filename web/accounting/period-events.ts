// The window event with which the frame announces a newly chosen month or business.

import type { PeriodSelectionDetail } from "./records";

export const periodSelectionChangeEvent = "ustva-period-selection-change";

/** Dispatches the event synchronously on the window; does nothing where there is no window. */
export function dispatchPeriodSelection(detail: PeriodSelectionDetail): void {
  if (typeof window === "undefined") return;
  window.dispatchEvent(new CustomEvent<PeriodSelectionDetail>(periodSelectionChangeEvent, { detail }));
}

let viewsStoringSelection = 0;

/**
 * An open view that stores a picked month with its own document says so; the frame then leaves
 * the write to it. Answers the release.
 */
export function takeOverSelectionStorage(): () => void {
  viewsStoringSelection += 1;
  let released = false;
  return () => {
    if (!released) viewsStoringSelection -= 1;
    released = true;
  };
}

export function selectionStoredByView(): boolean {
  return viewsStoringSelection > 0;
}

/**
 * The detail a listener may act on: a whole month 1 to 12 of a whole year 2000 to 2999, with the
 * business id when one is named; nothing for any other value.
 */
export function readPeriodSelection(detail: unknown): PeriodSelectionDetail | undefined {
  if (typeof detail !== "object" || detail === null) return undefined;
  const { year, month, businessId } = detail as Record<string, unknown>;
  if (typeof year !== "number" || !Number.isInteger(year) || year < 2000 || year > 2999) return undefined;
  if (typeof month !== "number" || !Number.isInteger(month) || month < 1 || month > 12) return undefined;
  const selection: PeriodSelectionDetail = { year, month };
  if (typeof businessId === "string" && businessId) selection.businessId = businessId;
  return selection;
}
