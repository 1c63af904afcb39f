import { useEffect, useLayoutEffect, useRef } from "react";
import { Outlet, useLocation } from "react-router-dom";
import { DesktopStorageBootstrap } from "@web/store/storage-mirror";
import { pageTitle } from "./page-titles";

/** A new route starts at its top; a link to a place inside a page keeps that place. */
function ScrollToTopOnRouteChange() {
  const { pathname, hash } = useLocation();
  useLayoutEffect(() => {
    if (!hash) window.scrollTo({ top: 0, left: 0, behavior: "instant" });
    // Only a change of route counts, not a change of the place inside it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pathname]);
  return null;
}

/** How long a moved-to page may take to show its heading before focus stays where it is. */
const headingWaitMs = 10000;

/**
 * Each route names the window; after a move to another route focus goes to the new page's heading
 * (once it shows), so a screen reader reads where the user arrived and Tab starts from there.
 */
function AnnounceRouteChange() {
  const { pathname } = useLocation();
  const first = useRef(true);
  useEffect(() => {
    document.title = pageTitle(pathname);
    if (first.current) {
      first.current = false;
      return;
    }
    const focusHeading = () => {
      const heading = document.querySelector<HTMLElement>("main h1, h1");
      if (!heading || heading.closest("[inert]")) return false;
      if (!heading.hasAttribute("tabindex")) heading.setAttribute("tabindex", "-1");
      heading.focus({ preventScroll: true });
      return true;
    };
    if (focusHeading()) return;
    const observer = new MutationObserver(() => {
      if (focusHeading()) stop();
    });
    const timer = window.setTimeout(() => stop(), headingWaitMs);
    const stop = () => {
      observer.disconnect();
      window.clearTimeout(timer);
    };
    observer.observe(document.body, { childList: true, subtree: true });
    return stop;
  }, [pathname]);
  return null;
}

/** The root layout of every route: the page waits for the desktop storage snapshot. */
export default function RootLayout() {
  return (
    <DesktopStorageBootstrap>
      <ScrollToTopOnRouteChange />
      <AnnounceRouteChange />
      <Outlet />
    </DesktopStorageBootstrap>
  );
}

/** Shown while the first route's page is loaded. */
export function RootLoading() {
  return (
    <div className="flex min-h-screen items-center justify-center bg-white text-sm font-semibold text-slate-500">
      ZANTOR wird vorbereitet...
    </div>
  );
}
