import { useEffect, useRef } from "react";
import { useLocation } from "react-router-dom";
import { pageTitle } from "./page-titles";

/** How long a moved-to page may take to show its heading before focus stays where it is. */
const headingWaitMs = 10000;

/**
 * Each route names the window; after a move to another route focus goes to the new page's heading
 * (once it shows), so a screen reader reads where the user arrived and Tab starts from there. A
 * field or button the user has gone to in the meantime keeps the focus.
 */
export function AnnounceRouteChange() {
  const { pathname } = useLocation();
  const first = useRef(true);
  useEffect(() => {
    document.title = pageTitle(pathname);
    if (first.current) {
      first.current = false;
      return;
    }
    const before = document.activeElement;
    const userMovedOn = () => {
      const now = document.activeElement;
      return now !== null && now !== before && now !== document.body && now.isConnected;
    };
    const focusHeading = () => {
      const heading = document.querySelector<HTMLElement>("main h1, h1");
      if (!heading || heading.closest("[inert]")) return false;
      if (!heading.hasAttribute("tabindex")) heading.setAttribute("tabindex", "-1");
      heading.focus({ preventScroll: true });
      return true;
    };
    if (focusHeading()) return;
    const observer = new MutationObserver(() => {
      if (userMovedOn() || focusHeading()) stop();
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
