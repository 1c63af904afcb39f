// Every window event the page's parts announce to each other, with the detail each carries.

import type { PeriodSelectionDetail } from "./records";

/** The frame announces a newly chosen month or business. */
export const periodSelectionChangeEvent = "ustva-period-selection-change";
/** The active business changed; no detail. */
export const businessSelectionChangedEvent = "zantor:business-selection-changed";
/** A statement import saved its rows. */
export const statementImportDataChangedEvent = "zantor-statement-import-data-changed";
/** A receipt upload saved a receipt. */
export const receiptUploadDataChangedEvent = "zantor-receipt-inbox-upload-data-changed";
/** Payment matches were saved. */
export const paymentMatchDataChangedEvent = "zantor-payment-match-data-changed";
/** An unreadable invoicing store was set aside. */
export const invoicingStoreNoticeEvent = "zantor-invoicing-store-notice";
export const startSetupTourEvent = "zantor:start-setup-tour";
export const setupTourStatusEvent = "zantor:setup-tour-status";
export const startContextualTourEvent = "zantor:start-contextual-tour";
/** A long job (a receipt upload batch, a statement import) has ended: done, failed or stopped. */
export const longJobEndedEvent = "zantor:long-job-ended";
/** The desktop window is about to close: writes put off run now, before the last save. */
export const windowClosingEvent = "zantor:window-closing";

export interface InvoicingStoreNotice {
  businessId: string;
  storageKey: string;
  backupKey: string | null;
  message: string;
}

/**
 * What a background job wrote: the stored text and the document it is the text of, so the
 * workspace takes the document over while the text is still stored, without reading it anew.
 */
export interface WrittenDocument {
  text: string;
  document: unknown;
}

/** Each event's detail. */
export type WindowEvents = {
  [periodSelectionChangeEvent]: PeriodSelectionDetail;
  [businessSelectionChangedEvent]: null;
  [statementImportDataChangedEvent]: { periodId: string; rowCount: number; written?: WrittenDocument };
  [receiptUploadDataChangedEvent]: { receiptId: string; periodId: string; written?: WrittenDocument };
  [paymentMatchDataChangedEvent]: { matchCount: number };
  [invoicingStoreNoticeEvent]: InvoicingStoreNotice;
  [startSetupTourEvent]: null;
  [setupTourStatusEvent]: { status: string };
  [startContextualTourEvent]: { area: string };
  [longJobEndedEvent]: { job: "receipt-upload" | "statement-import" | "start" };
  [windowClosingEvent]: null;
};

export type WindowEventName = keyof WindowEvents;

/** Dispatches the event synchronously on the window; does nothing where there is no window. */
export function dispatchWindowEvent<N extends WindowEventName>(name: N, detail: WindowEvents[N]): void {
  if (typeof window === "undefined" || typeof window.dispatchEvent !== "function") return;
  window.dispatchEvent(detail === null ? new CustomEvent(name) : new CustomEvent(name, { detail }));
}

/** Calls the listener with each event's detail as sent (unchecked); answers the unsubscribe. */
export function listenWindowEvent<N extends WindowEventName>(
  name: N,
  listener: (detail: WindowEvents[N]) => void,
): () => void {
  const handle = (event: Event) => listener((event as CustomEvent<WindowEvents[N]>).detail);
  window.addEventListener(name, handle);
  return () => window.removeEventListener(name, handle);
}

export function dispatchPeriodSelection(detail: PeriodSelectionDetail): void {
  dispatchWindowEvent(periodSelectionChangeEvent, detail);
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
