import { useCallback, useEffect, useState } from "react";
import {
  businessSelectionChangedEvent,
  listenWindowEvent,
  paymentMatchDataChangedEvent,
} from "../accounting/window-events";
import { errorText } from "../base/error-text";
import {
  loadPaymentMatches,
  paymentMatchSaveError,
  savePaymentMatches,
  type PaymentMatch,
} from "../invoicing/payment-matching";

// The stored payment suggestions of the payments view, read again whenever a matching job or
// another view changes them, and the tab that shows them.

export type PaymentsTab = "open" | "matches" | "paid";

/** The stored suggestions of a business (default: the active one). */
function readStoredMatches(businessId?: string): PaymentMatch[] {
  try {
    return loadPaymentMatches(window.localStorage, businessId);
  } catch (error) {
    console.warn("Zahlungsvorschläge konnten nicht gelesen werden:", error);
    return [];
  }
}

export interface PaymentMatchesState {
  matches: PaymentMatch[];
  tab: PaymentsTab;
  setTab: (tab: PaymentsTab) => void;
  /** The view's own notice (a started job, a failed save); empty when there is none. */
  viewNotice: string;
  setViewNotice: (text: string) => void;
  /** Stores the suggestions; when storage refuses they are kept in the view and the failure is told. */
  storeMatches: (next: PaymentMatch[]) => void;
}

export function usePaymentMatches(businessId?: string): PaymentMatchesState {
  // The view opens with the stored suggestions shown, so its first frame is not drawn a second time.
  const [matches, setMatches] = useState<PaymentMatch[]>(() => readStoredMatches(businessId));
  const [viewNotice, setViewNotice] = useState("");
  const [tab, setTab] = useState<PaymentsTab>(() => (matches.length > 0 ? "matches" : "open"));

  const reloadMatches = useCallback((of?: string) => {
    const loaded = readStoredMatches(of);
    setMatches((current) => (JSON.stringify(current) === JSON.stringify(loaded) ? current : loaded));
    if (loaded.length > 0) setTab("matches");
  }, []);

  useEffect(() => {
    reloadMatches(businessId);
    const stops = [
      listenWindowEvent(paymentMatchDataChangedEvent, () => reloadMatches(businessId)),
      // Before the store follows the pick, the newly active business is the document's.
      listenWindowEvent(businessSelectionChangedEvent, () => reloadMatches()),
    ];
    return () => stops.forEach((stop) => stop());
  }, [reloadMatches, businessId]);

  const storeMatches = (next: PaymentMatch[]) => {
    try {
      savePaymentMatches(window.localStorage, next, businessId);
    } catch (error) {
      setMatches(next);
      setViewNotice(errorText(error, paymentMatchSaveError));
    }
  };

  return { matches, tab, setTab, viewNotice, setViewNotice, storeMatches };
}
