import { House } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { Link, useLocation, useNavigate } from "react-router-dom";
import {
  businessSelectionChangedEvent,
  dispatchPeriodSelection,
  listenWindowEvent,
  selectionStoredByView,
} from "../accounting/window-events";
import { prepareVault } from "../files/file-repository";
import { getLocalSession, restoreAccountMirror } from "../store/accounts";
import { BrandLogo, BrandMark } from "../store/brand";
import { notifyBusinessSelectionChanged } from "../store/businesses";
import type { LocalSession } from "../store/types";
import { BusinessPicker } from "./business-picker";
import {
  defaultBusinessState,
  defaultSelectedMonth,
  frameDataKey,
  needsStorageLocation,
  readFrameSelection,
  saveStorageLocation,
  storageSaveFailedMessage,
  storeSelection,
  type BusinessState,
  type SelectedMonth,
  type StorageMode,
} from "./frame-document";
import { FrameTours } from "./frame-tours";
import { JobBanners } from "./job-banners";
import { MonthPicker } from "./month-picker";
import { CompactNavigation, SidebarNavigation } from "./navigation";
import { pickStorageFolder } from "./pick-storage-folder";
import { isOpenRoute, normalizeRoutePath, tourAreaOf } from "./route-path";
import { StorageSetupDialog } from "./storage-setup-dialog";

// The frame around every page but the start page: sign-in gate, navigation, pickers, job
// banners and the first-start storage dialog.

function errorText(error: unknown, fallback: string): string {
  if (typeof error === "string" && error.trim()) return error;
  if (error instanceof Error && error.message.trim()) return error.message;
  return fallback;
}

function pageStorage(): Storage {
  return window.localStorage;
}

/**
 * A reading of the stored data document, repeated only when its text changed: every view brings
 * its own frame, which would otherwise parse the whole document several times on each move.
 */
function readUnlessUnchanged<T>(read: (storage: Storage, key: string) => T): (storage: Storage, key: string) => T {
  let last: { key: string; text: string | null; value: T } | null = null;
  return (storage, key) => {
    const text = storage.getItem(key);
    if (last && last.key === key && last.text === text) return last.value;
    const value = read(storage, key);
    last = { key, text, value };
    return value;
  };
}

const frameSelectionOf = readUnlessUnchanged(readFrameSelection);
const storageLocationNeeded = readUnlessUnchanged(needsStorageLocation);

function sameSession(a: LocalSession | null, b: LocalSession | null): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  return JSON.stringify(a) === JSON.stringify(b);
}

function CenteredPanel({ children }: { children: ReactNode }) {
  return (
    <div className="flex min-h-screen items-center justify-center p-6">
      <div className="apple-panel w-full max-w-md rounded-3xl border border-line bg-white p-8 text-center shadow-soft">
        {children}
      </div>
    </div>
  );
}

export function AppShell({ children }: { children?: ReactNode }) {
  const location = useLocation();
  const navigate = useNavigate();
  const path = normalizeRoutePath(location.pathname);
  const open = isOpenRoute(path);

  const [checked, setChecked] = useState(false);
  const [session, setSession] = useState<LocalSession | null>(null);
  const [selectedMonth, setSelectedMonth] = useState<SelectedMonth>(defaultSelectedMonth);
  const [businessState, setBusinessState] = useState<BusinessState>(defaultBusinessState);

  const [storageVisible, setStorageVisible] = useState(false);
  const [storageMode, setStorageMode] = useState<StorageMode>("recommended");
  const [storagePath, setStoragePath] = useState("");
  const [storageMessage, setStorageMessage] = useState("");
  const [picking, setPicking] = useState(false);

  const sessionRef = useRef<LocalSession | null>(null);
  sessionRef.current = session;
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // Sign-in check: at once, again on every move to another route (the frame stays mounted
  // between them, and the route's view may have changed the selection), and after the account
  // copy has been merged back.
  const check = useCallback(() => {
    try {
      const current = getLocalSession(pageStorage());
      const selection = frameSelectionOf(pageStorage(), frameDataKey(current));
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
  }, [open, navigate]);
  const checkRef = useRef(check);
  checkRef.current = check;

  useLayoutEffect(() => {
    check();
  }, [check, path]);

  useEffect(() => {
    let alive = true;
    void restoreAccountMirror(pageStorage())
      .catch(() => false)
      .then(() => {
        if (alive) checkRef.current();
      });
    return () => {
      alive = false;
    };
  }, []);

  // A business added or renamed elsewhere shows in the picker at once.
  useEffect(() => {
    const reload = () => {
      try {
        setBusinessState(frameSelectionOf(pageStorage(), frameDataKey(sessionRef.current)).business);
      } catch {
        // The picker keeps what it shows.
      }
    };
    return listenWindowEvent(businessSelectionChangedEvent, reload);
  }, []);

  useEffect(() => {
    setStorageVisible(
      Boolean(checked && session && !open && storageLocationNeeded(pageStorage(), frameDataKey(session))),
    );
  }, [checked, session, open, path]);

  const pickBusiness = useCallback(
    (businessId: string) => {
      const current = sessionRef.current;
      if (!current) return;
      try {
        setBusinessState(storeSelection(pageStorage(), frameDataKey(current), selectedMonth, businessId));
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
          setBusinessState(storeSelection(pageStorage(), frameDataKey(current), { year, month }, businessId));
        } catch (error) {
          console.warn("Monatsauswahl konnte nicht gespeichert werden:", error);
          return;
        }
      }
      dispatchPeriodSelection({ year, month, businessId });
    },
    [businessState.activeBusinessId],
  );

  const changeStorageMode = (mode: StorageMode) => {
    setStorageMode(mode);
    setStorageMessage("");
  };

  const pickFolder = async () => {
    setStorageMode("custom");
    setStorageMessage("");
    setPicking(true);
    try {
      const folder = await pickStorageFolder();
      if (folder && mounted.current) setStoragePath(folder);
    } catch (error) {
      if (mounted.current) setStorageMessage(errorText(error, "Ordnerauswahl konnte nicht geöffnet werden."));
    } finally {
      if (mounted.current) setPicking(false);
    }
  };

  const submitStorage = async () => {
    const current = sessionRef.current;
    if (!current) return;
    setStorageMessage("");
    try {
      await saveStorageLocation(pageStorage(), frameDataKey(current), storageMode, storagePath, prepareVault);
      if (!mounted.current) return;
      setStorageVisible(false);
      // With nothing stored the pickers showed the demo document; now they show what was written.
      const selection = readFrameSelection(pageStorage(), frameDataKey(current));
      setSelectedMonth(selection.month);
      setBusinessState(selection.business);
    } catch (error) {
      if (mounted.current) setStorageMessage(errorText(error, storageSaveFailedMessage));
    }
  };

  if (!open && !checked) {
    return (
      <CenteredPanel>
        <p className="text-sm font-semibold text-slate-600">Login wird geprüft...</p>
      </CenteredPanel>
    );
  }
  if (!open && !session) {
    return (
      <CenteredPanel>
        <h1 className="text-xl font-bold text-ink">Bitte zuerst einloggen</h1>
        <p className="mt-2 text-sm text-slate-600">
          Dashboard, Belege und Kontoauszüge sind erst nach Anmeldung erreichbar.
        </p>
        <Link to="/" className="mt-5 inline-flex rounded-xl bg-ink px-5 py-2.5 text-sm font-bold text-white">
          Zur Anmeldung
        </Link>
      </CenteredPanel>
    );
  }

  const tourArea = tourAreaOf(path);
  return (
    // A flex row, not a grid: WebKit repaints a grid item whole whenever the grid lays out again,
    // which made each key typed into a field repaint the whole visible column.
    <div className="min-h-screen lg:flex">
      <a
        href="#inhalt"
        className="sr-only z-50 rounded-full bg-ink px-4 py-2 text-sm font-bold text-white focus:not-sr-only focus:fixed focus:left-4 focus:top-4"
        onClick={(event) => {
          event.preventDefault();
          const main = document.getElementById("inhalt");
          const heading = main?.querySelector<HTMLElement>("h1");
          heading?.setAttribute("tabindex", "-1");
          (heading ?? main)?.focus();
        }}
      >
        Zum Inhalt springen
      </a>
      <aside
        data-frame-sidebar
        className="no-print app-chrome sticky top-0 hidden h-screen w-[280px] shrink-0 flex-col gap-6 border-r border-line lg:flex"
      >
        <Link to="/" className="block px-7 pt-7" aria-label="ZANTOR Start">
          <BrandLogo logoClassName="w-56!" />
        </Link>
        <SidebarNavigation path={path} />
      </aside>
      <div className="flex min-w-0 flex-1 flex-col">
        {storageVisible ? (
          <StorageSetupDialog
            mode={storageMode}
            customPath={storagePath}
            message={storageMessage}
            onModeChange={changeStorageMode}
            onPathChange={setStoragePath}
            onPickFolder={() => void pickFolder()}
            picking={picking}
            onSubmit={() => void submitStorage()}
          />
        ) : null}
        {session && !storageVisible ? <FrameTours accountId={session.userId} area={tourArea} /> : null}
        <header
          data-frame-header
          className="no-print app-chrome sticky top-0 z-30 border-b border-line [@media(max-height:30rem)]:static"
        >
          <div className="flex items-center gap-3 px-4 py-3 sm:px-6">
            <Link to="/" className="shrink-0 lg:hidden" aria-label="ZANTOR Start">
              <BrandMark className="h-10! w-10!" />
            </Link>
            <div className="flex min-w-0 flex-1 flex-wrap items-center justify-center gap-2">
              {session ? (
                <>
                  <BusinessPicker
                    activeBusinessId={businessState.activeBusinessId}
                    businesses={businessState.businesses}
                    onChange={pickBusiness}
                  />
                  <MonthPicker year={selectedMonth.year} month={selectedMonth.month} onChange={pickMonth} />
                </>
              ) : null}
            </div>
            <Link
              to="/"
              title="Zur Anmeldung und Abmeldung"
              className="flex shrink-0 items-center gap-2 rounded-full border border-line bg-white px-3 py-1.5 text-sm font-semibold text-ink"
            >
              <House aria-hidden="true" className="h-4 w-4" />
              Start
            </Link>
          </div>
          <CompactNavigation path={path} />
          <JobBanners />
        </header>
        <main id="inhalt" tabIndex={-1} className="min-w-0 flex-1 outline-none">
          {children}
        </main>
      </div>
    </div>
  );
}
