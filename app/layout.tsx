import { useLayoutEffect } from "react";
import { Outlet, useLocation } from "react-router-dom";
import { DesktopStorageBootstrap } from "@web/store/storage-mirror";
import { AnnounceRouteChange } from "./route-announcer";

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
