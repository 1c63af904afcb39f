import { PoliteStatusLine } from "../ui/announcer";
import { House } from "lucide-react";
import { useEffect, type ReactNode } from "react";
import { Link, useLocation } from "react-router-dom";
import { getCountryTaxProfile, reportNameOf } from "../accounting/country-profiles";
import { allBusinessesId } from "../store/businesses";
import { BrandLogo, BrandMark } from "../store/brand";
import { watchFocusPlace } from "../ui/focus-place";
import { BusinessPicker } from "./business-picker";
import { FrameTours } from "./frame-tours";
import { JobBanners } from "./job-banners";
import { MonthPicker } from "./month-picker";
import { CompactNavigation, SidebarNavigation } from "./navigation";
import { isOpenRoute, normalizeRoutePath, tourAreaOf } from "./route-path";
import { StorageSetupDialog } from "./storage-setup-dialog";
import type { BusinessState } from "./frame-document";
import { useFrameSelection } from "./use-frame-selection";
import { useStorageSetup } from "./use-storage-setup";

// The frame around every page but the start page: sign-in gate, navigation, pickers, job
// banners and the first-start storage dialog.

function CenteredPanel({ children }: { children: ReactNode }) {
  return (
    <div className="flex min-h-screen items-center justify-center p-6">
      <div className="apple-panel w-full max-w-md rounded-3xl border border-line bg-white p-8 text-center shadow-soft">
        {children}
      </div>
    </div>
  );
}

const skipLinkClass =
  "sr-only z-50 rounded-full bg-ink px-4 py-2 text-sm font-bold text-white focus:not-sr-only focus:fixed focus:left-4 focus:top-4";

/** Focus on the navigation shown (the sidebar or, in a narrow window, the row): its current page's link, else its first. */
function focusNavigation() {
  const shown = [...document.querySelectorAll<HTMLElement>("nav[data-frame-navigation]")].find(
    (nav) => nav.getClientRects().length > 0,
  );
  const link = shown?.querySelector<HTMLElement>("a[aria-current='page']") ?? shown?.querySelector<HTMLElement>("a");
  link?.focus();
}

/**
 * The header's ref: keeps its height, while it sticks, in the style sheet's
 * `--frame-header-height`, which the page keeps free when it scrolls a focused control into view.
 */
function keepHeaderHeight(element: HTMLElement | null) {
  if (!element || typeof ResizeObserver === "undefined") return;
  const root = document.documentElement;
  const keep = () => {
    const sticky = getComputedStyle(element).position === "sticky";
    root.style.setProperty("--frame-header-height", `${sticky ? element.offsetHeight : 0}px`);
  };
  const observer = new ResizeObserver(keep);
  observer.observe(element);
  keep();
  return () => {
    observer.disconnect();
    root.style.removeProperty("--frame-header-height");
  };
}

/** The businesses the pickers show: the active one, or all of them in the combined view. */
function shownBusinesses({ activeBusinessId, businesses }: BusinessState) {
  if (activeBusinessId === allBusinessesId) return businesses;
  const active = businesses.find((business) => business.id === activeBusinessId) ?? businesses[0];
  return active ? [active] : [];
}

export function AppShell({ children }: { children?: ReactNode }) {
  const location = useLocation();
  const path = normalizeRoutePath(location.pathname);
  const open = isOpenRoute(path);
  const frame = useFrameSelection(path, open);
  const { checked, session, selectedMonth, businessState } = frame;
  const storage = useStorageSetup({
    checked,
    session,
    open,
    path,
    currentSession: () => frame.sessionRef.current,
    onSaved: frame.showSelection,
  });
  const storageVisible = storage.visible;
  // A control that leaves the page hands focus to its neighbour, not to the page's start.
  useEffect(() => watchFocusPlace(), []);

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
  const shown = shownBusinesses(businessState);
  const report = reportNameOf(shown);
  return (
    // A flex row, not a grid: WebKit repaints a grid item whole whenever the grid lays out again,
    // which made each key typed into a field repaint the whole visible column.
    <div className="min-h-screen lg:flex">
      <a
        href="#inhalt"
        className={skipLinkClass}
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
      <a
        href="#navigation"
        className={skipLinkClass}
        onClick={(event) => {
          event.preventDefault();
          focusNavigation();
        }}
      >
        Zur Navigation springen
      </a>
      <aside
        data-frame-sidebar
        className="no-print app-chrome sticky top-0 hidden h-screen w-[280px] shrink-0 flex-col gap-6 border-r border-line lg:flex"
      >
        <Link to="/" className="block px-7 pt-7" aria-label="ZANTOR Start">
          <BrandLogo logoClassName="w-56!" />
        </Link>
        <SidebarNavigation path={path} report={report} />
      </aside>
      <div className="flex min-w-0 flex-1 flex-col">
        {storageVisible ? <StorageSetupDialog {...storage.dialog} /> : null}
        {session && !storageVisible ? (
          <FrameTours accountId={session.userId} area={tourArea} profile={getCountryTaxProfile(shown[0])} />
        ) : null}
        <header
          ref={keepHeaderHeight}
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
                    onChange={frame.pickBusiness}
                  />
                  <MonthPicker year={selectedMonth.year} month={selectedMonth.month} onChange={frame.pickMonth} />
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
          <CompactNavigation path={path} report={report} />
        </header>
        {/* Below the sticky header, not in it: banners scroll with the page and never cover a field. */}
        <JobBanners businessId={businessState.activeBusinessId} />
        <main id="inhalt" tabIndex={-1} className="min-w-0 flex-1 outline-none">
          {children}
        </main>
        <PoliteStatusLine />
      </div>
    </div>
  );
}
