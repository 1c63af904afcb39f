import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useNavigate } from "react-router-dom";
import {
  businessSelectionChangedEvent,
  dispatchPeriodSelection,
  listenWindowEvent,
  selectionStoredByView,
} from "../accounting/window-events";
import { getLocalSession, restoreAccountMirror } from "../store/accounts";
import {
  activeAccountStorageKey,
  leaveForChangedAccount,
  localSessionStorageKey,
  pageAccountChanged,
  setPageAccount,
  storedSessionUserId,
} from "../store/page-account";
import { notifyBusinessSelectionChanged } from "../store/businesses";
import type { LocalSession } from "../store/types";
import { requiredPageStorage } from "../onboarding/page-storage";
import {
  defaultBusinessState,
  defaultSelectedMonth,
  frameDataKey,
  readFrameSelection,
  readUnlessUnchanged,
  storeSelection,
  type BusinessState,
  type FrameSelection,
  type SelectedMonth,
} from "./frame-document";

// The frame's sign-in gate and its pickers: the signed-in session, checked on every move to
// another route, and the month and business shown in the pickers, stored and announced to the
// open view when the user picks another.

const frameSelectionOf = readUnlessUnchanged(readFrameSelection);

function sameSession(a: LocalSession | null, b: LocalSession | null): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  return JSON.stringify(a) === JSON.stringify(b);
}

/** `open`: the route is shown without a session; elsewhere a missing session sends the user to "/". */
export function useFrameSelection(path: string, open: boolean) {
  const navigate = useNavigate();
  const [checked, setChecked] = useState(false);
  const [session, setSession] = useState<LocalSession | null>(null);
  const [selectedMonth, setSelectedMonth] = useState<SelectedMonth>(defaultSelectedMonth);
  const [businessState, setBusinessState] = useState<BusinessState>(defaultBusinessState);
  const sessionRef = useRef<LocalSession | null>(null);
  sessionRef.current = session;

  // Sign-in check: at once, again on every move to another route (the frame stays mounted
  // between them, and the route's view may have changed the selection), and after the account
  // copy has been merged back.
  const check = useCallback(() => {
    try {
      // Another tab signed out or in: every page of the account this page loaded stops here;
      // the start page shows whoever is signed in now.
      const storage = requiredPageStorage();
      if (pageAccountChanged(storage)) {
        if (path !== "/") return leaveForChangedAccount();
        setPageAccount(storage, storedSessionUserId(storage));
      }
      const current = getLocalSession(storage);
      const selection = frameSelectionOf(requiredPageStorage(), frameDataKey(current));
      setSession((shown) => (sameSession(shown, current) ? shown : current));
      setSelectedMonth((shown) =>
        shown.year === selection.month.year && shown.month === selection.month.month ? shown : selection.month,
      );
      setBusinessState(selection.business);
      if (!current && !open) navigate("/", { replace: true });
    } catch {
      setSession(null);
      if (!open) navigate("/", { replace: true });
    }
    setChecked(true);
  }, [open, navigate, path]);
  const checkRef = useRef(check);
  checkRef.current = check;

  useLayoutEffect(() => {
    check();
  }, [check, path]);

  useEffect(() => {
    let alive = true;
    void restoreAccountMirror(requiredPageStorage())
      .catch(() => false)
      .then(() => {
        if (alive) checkRef.current();
      });
    return () => {
      alive = false;
    };
  }, []);

  // A sign-out or sign-in in another tab is checked at once, not at the next route change.
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key === null || event.key === localSessionStorageKey || event.key === activeAccountStorageKey)
        checkRef.current();
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, []);

  // A business added or renamed elsewhere shows in the picker at once.
  useEffect(() => {
    const reload = () => {
      try {
        setBusinessState(frameSelectionOf(requiredPageStorage(), frameDataKey(sessionRef.current)).business);
      } catch {
        // The picker keeps what it shows.
      }
    };
    return listenWindowEvent(businessSelectionChangedEvent, reload);
  }, []);

  const pickBusiness = useCallback(
    (businessId: string) => {
      const current = sessionRef.current;
      if (!current) return;
      try {
        setBusinessState(storeSelection(requiredPageStorage(), frameDataKey(current), selectedMonth, businessId));
      } catch (error) {
        console.warn("Betriebsauswahl konnte nicht gespeichert werden:", error);
        return;
      }
      notifyBusinessSelectionChanged();
      dispatchPeriodSelection({ year: selectedMonth.year, month: selectedMonth.month, businessId });
    },
    [selectedMonth],
  );

  const pickMonth = useCallback(
    (year: number, month: number) => {
      const current = sessionRef.current;
      if (!current) return;
      setSelectedMonth({ year, month });
      const businessId = businessState.activeBusinessId;
      // An open workspace view stores the month with its document; elsewhere the frame does.
      if (!selectionStoredByView()) {
        try {
          setBusinessState(storeSelection(requiredPageStorage(), frameDataKey(current), { year, month }, businessId));
        } catch (error) {
          console.warn("Monatsauswahl konnte nicht gespeichert werden:", error);
          return;
        }
      }
      dispatchPeriodSelection({ year, month, businessId });
    },
    [businessState.activeBusinessId],
  );

  /** Shows a selection read anew, as after the storage dialog wrote the first document. */
  const showSelection = useCallback((selection: FrameSelection) => {
    setSelectedMonth(selection.month);
    setBusinessState(selection.business);
  }, []);

  return { checked, session, sessionRef, selectedMonth, businessState, pickBusiness, pickMonth, showSelection };
}
