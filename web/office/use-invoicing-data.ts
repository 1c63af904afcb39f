import { useCallback, useEffect, useRef, useState, type SetStateAction } from "react";
import {
  businessSelectionChangedEvent,
  listenWindowEvent,
  periodSelectionChangeEvent,
} from "../accounting/window-events";
import { errorText } from "../base/error-text";
import { allBusinessesId, getActiveBusinessId } from "../store/businesses";
import type { VatPeriod } from "../store/types";
import { emptyInvoicingData, type InvoicingData } from "../invoicing/records";
import { noReceivedPayments, type ReceivedPayments } from "../invoicing/open-amounts";
import {
  loadAllBusinessInvoicingData,
  readAccountDocument,
  readInvoicingData,
  readReceivedPayments,
  readRefundedCreditNotes,
  saveInvoicingData,
  type BusinessInvoicingData,
} from "../invoicing/store";

export interface InvoicingDataState {
  data: InvoicingData;
  setData: (next: SetStateAction<InvoicingData>) => void;
  ready: boolean;
  businessId: string;
  activePeriod: VatPeriod | null;
  isAllBusinesses: boolean;
  allBusinessData: BusinessInvoicingData[];
  /** What the bookkeeping's bank payments paid of the store's invoices, as read with it. */
  received: ReceivedPayments;
  /** The store's credit notes the bookkeeping's bank payments refunded. */
  refunded: ReadonlySet<string>;
  /** German text about an unreadable store set aside or a failed save; null when all is well. */
  storeNotice: string | null;
}

const noneRefunded: ReadonlySet<string> = new Set();

function activePeriodOf(document: ReturnType<typeof readAccountDocument>): VatPeriod | null {
  const periods = Array.isArray(document?.periods) ? document.periods : [];
  return periods.find((period) => period.id === document?.activePeriodId) ?? periods[0] ?? null;
}

/**
 * The active business's invoicing store for the module's views: loaded on mount and on
 * business or month changes, written back after every change once ready.
 */
export function useInvoicingData(): InvoicingDataState {
  const [data, setDataState] = useState<InvoicingData>(emptyInvoicingData);
  const [businessId, setBusinessId] = useState("business-default");
  const [activePeriod, setActivePeriod] = useState<VatPeriod | null>(null);
  const [allBusinessData, setAllBusinessData] = useState<BusinessInvoicingData[]>([]);
  const [received, setReceived] = useState<ReceivedPayments>(noReceivedPayments);
  const [refunded, setRefunded] = useState<ReadonlySet<string>>(noneRefunded);
  const [ready, setReady] = useState(false);
  const [storeNotice, setStoreNotice] = useState<string | null>(null);
  // The store as read or last saved: written back only once it has changed, and the base of the save.
  const loadedRef = useRef<InvoicingData | null>(null);

  const reload = useCallback(() => {
    const storage = window.localStorage;
    const document = readAccountDocument(storage);
    const nextBusinessId = document ? getActiveBusinessId(document) : "business-default";
    const loaded = readInvoicingData(storage, nextBusinessId);
    loadedRef.current = loaded.data;
    setActivePeriod(activePeriodOf(document));
    setBusinessId(nextBusinessId);
    setDataState(loaded.data);
    setReceived(readReceivedPayments(storage, nextBusinessId));
    setRefunded(readRefundedCreditNotes(storage, nextBusinessId));
    setStoreNotice(loaded.notice?.message ?? null);
    // Only the combined view shows every business's store.
    setAllBusinessData(nextBusinessId === allBusinessesId ? loadAllBusinessInvoicingData(storage) : []);
    setReady(true);
  }, []);

  useEffect(() => {
    reload();
    const stops = [
      listenWindowEvent(businessSelectionChangedEvent, reload),
      listenWindowEvent(periodSelectionChangeEvent, reload),
    ];
    return () => stops.forEach((stop) => stop());
  }, [reload]);

  useEffect(() => {
    if (!ready || data === loadedRef.current) return;
    const storage = window.localStorage;
    try {
      // What another tab stored since is kept; the view then shows both.
      const saved = saveInvoicingData(storage, data, businessId, loadedRef.current ?? undefined);
      loadedRef.current = saved;
      if (saved !== data) setDataState(saved);
    } catch (error) {
      setStoreNotice(errorText(error, "Rechnungsdaten konnten nicht gespeichert werden."));
      return;
    }
    if (businessId === allBusinessesId) setAllBusinessData(loadAllBusinessInvoicingData(storage));
  }, [ready, data, businessId]);

  const setData = useCallback((next: SetStateAction<InvoicingData>) => setDataState(next), []);

  return {
    data,
    setData,
    ready,
    businessId,
    activePeriod,
    isAllBusinesses: businessId === allBusinessesId,
    allBusinessData,
    received,
    refunded,
    storeNotice,
  };
}
