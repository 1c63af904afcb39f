import { useCallback, useEffect, useRef, useState } from "react";
import { invoicingStoreNoticeEvent, listenWindowEvent } from "../../accounting/window-events";
import { errorText } from "../../base/error-text";
import { emptyInvoicingData, type InvoicingData } from "../../invoicing/records";
import { loadInvoicingData, saveInvoicingData } from "../../invoicing/store";
import { pageStorage } from "../../store/data-store";
import type { WorkspaceData } from "../../store/types";
import { workspaceScope } from "./scope";

// The invoicing data of the active business, as the bank and matching views book payments
// against it; none in the combined view.

/** A save failure without words of its own. */
const invoicingSaveFailedText = "Rechnungsdaten konnten nicht gespeichert werden.";

export function useWorkspaceInvoicing(options: {
  loaded: boolean;
  activeBusinessId: string;
  combined: boolean;
  currentDocument: () => WorkspaceData;
  /** A store that could not be read or written, for the view's status line. */
  onNotice: (message: string) => void;
}): { invoicingData: InvoicingData; setInvoicingData: (data: InvoicingData) => void } {
  const { loaded, activeBusinessId, combined, currentDocument, onNotice } = options;
  const [invoicingData, setInvoicingDataState] = useState<InvoicingData>(emptyInvoicingData);
  // The store as loaded or last saved: the base of the next save.
  const baseRef = useRef<InvoicingData | undefined>(undefined);

  // An invoicing store that could not be read was set aside; the user must know before booking payments.
  useEffect(
    () =>
      listenWindowEvent(invoicingStoreNoticeEvent, (notice) => {
        if (notice?.message) onNotice(notice.message);
      }),
    [onNotice],
  );

  useEffect(() => {
    if (!loaded) return;
    const storage = pageStorage();
    const data = combined || !storage ? emptyInvoicingData() : loadInvoicingData(storage, activeBusinessId);
    baseRef.current = data;
    setInvoicingDataState(data);
  }, [loaded, activeBusinessId, combined]);

  const setInvoicingData = useCallback(
    (data: InvoicingData) => {
      setInvoicingDataState(data);
      const scope = workspaceScope(currentDocument());
      if (scope.combined) return;
      const storage = pageStorage();
      if (!storage) return;
      try {
        // What another tab stored since is kept; the view then shows both.
        const saved = saveInvoicingData(storage, data, scope.activeBusiness.id, baseRef.current);
        baseRef.current = saved;
        if (saved !== data) setInvoicingDataState(saved);
      } catch (error) {
        onNotice(errorText(error, invoicingSaveFailedText));
      }
    },
    [currentDocument, onNotice],
  );

  return { invoicingData, setInvoicingData };
}
