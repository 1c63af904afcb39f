import { Outlet } from "react-router-dom";
import { DesktopStorageBootstrap } from "@web/store/storage-mirror";

/** The root layout of every route: the page waits for the desktop storage snapshot. */
export default function RootLayout() {
  return (
    <DesktopStorageBootstrap>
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
