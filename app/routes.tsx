import type { ComponentType } from "react";
import { Navigate, type RouteObject } from "react-router-dom";
import RootLayout, { RootLoading } from "./layout";
import RouteFailure from "./route-failure";

// Every route with its page, and the retired routes that send the user on without keeping
// their own history entry.

type PageModule = { default: ComponentType };

function page(load: () => Promise<PageModule>): Pick<RouteObject, "lazy"> {
  return { lazy: async () => ({ Component: (await load()).default }) };
}

interface PageRoute {
  path: string;
  load: () => Promise<PageModule>;
  framed: boolean;
  /** The view a module's root shows for the path (its route's `handle.view`); the module's pages share one load. */
  view?: string;
}

// One root for the bookkeeping pages and one for the invoicing module's: each stays mounted,
// with the document or store it has read, while moving between its pages.
const workspaceModule = () => import("./workspace/page");
const invoicingModule = () => import("./quorvel/page");

/** Every page; a framed page sits inside the frame, which stays mounted while moving between them. */
export const pageRoutes: PageRoute[] = [
  { path: "/", load: () => import("./page"), framed: false },
  { path: "/konto", load: () => import("./konto/page"), framed: true },
  { path: "/dashboard", load: workspaceModule, framed: true, view: "dashboard" },
  { path: "/monate", load: workspaceModule, framed: true, view: "months" },
  { path: "/umsaetze", load: workspaceModule, framed: true, view: "sales" },
  { path: "/kontoauszuege", load: workspaceModule, framed: true, view: "bank" },
  { path: "/belege", load: workspaceModule, framed: true, view: "receipts" },
  { path: "/matching", load: workspaceModule, framed: true, view: "matching" },
  { path: "/ustva", load: workspaceModule, framed: true, view: "ustva" },
  { path: "/abschluss", load: workspaceModule, framed: true, view: "closing" },
  { path: "/export", load: workspaceModule, framed: true, view: "export" },
  { path: "/import-test", load: workspaceModule, framed: true, view: "importTest" },
  { path: "/quorvel", load: invoicingModule, framed: true, view: "dashboard" },
  { path: "/quorvel/angebote", load: invoicingModule, framed: true, view: "quotes" },
  { path: "/quorvel/rechnungen", load: invoicingModule, framed: true, view: "invoices" },
  { path: "/quorvel/kunden", load: invoicingModule, framed: true, view: "customers" },
  { path: "/quorvel/zahlungen", load: invoicingModule, framed: true, view: "reminders" },
];

/**
 * Fetches the frame and the workspace's code while the start waits for the stored data, after
 * the start page's own (which the window shows first), so the first move from the start page
 * into the books finds them loaded.
 */
export function preloadWorkspaceCode(): void {
  const load = (path: string) => pageRoutes.find((route) => route.path === path)?.load();
  void Promise.resolve(load("/"))
    .catch(() => undefined)
    .then(() => Promise.all([import("./framed-layout"), load("/dashboard")]))
    .catch(() => undefined);
}

export const retiredRoutes: { path: string; target: string }[] = [
  { path: "/einstellungen", target: "/konto" },
  { path: "/pruefung", target: "/konto" },
  { path: "/rechnungseingang", target: "/belege" },
  { path: "/quorvel/dokumente", target: "/quorvel/rechnungen" },
  { path: "/quorvel/rechnungscheck", target: "/quorvel/rechnungen" },
  { path: "/quorvel/mahnungen", target: "/quorvel/zahlungen" },
];

// A page that fails to draw is replaced by a German notice: a framed one inside the frame, so
// the other pages stay within reach; the frame or the start page in place of themselves.
const failure = { errorElement: <RouteFailure /> };

/**
 * The framed routes: a page of its own for each path, and for the pages that share a load one
 * layout route with that root, whose paths carry their view; so moving between them keeps it mounted.
 */
function framedRoutes(): RouteObject[] {
  const framed = pageRoutes.filter((route) => route.framed);
  const modules = [...new Set(framed.filter((route) => route.view !== undefined).map((route) => route.load))];
  return [
    ...framed
      .filter((route) => route.view === undefined)
      .map(({ path, load }) => ({ path, ...page(load), ...failure })),
    ...modules.map((load) => ({
      ...page(load),
      ...failure,
      children: framed.filter((route) => route.load === load).map(({ path, view }) => ({ path, handle: { view } })),
    })),
  ];
}

export const routes: RouteObject[] = [
  {
    element: <RootLayout />,
    HydrateFallback: RootLoading,
    ...failure,
    children: [
      ...pageRoutes.filter((route) => !route.framed).map(({ path, load }) => ({ path, ...page(load), ...failure })),
      {
        ...page(() => import("./framed-layout")),
        ...failure,
        children: framedRoutes(),
      },
      ...retiredRoutes.map(({ path, target }) => ({ path, element: <Navigate to={target} replace /> })),
      // The desktop window opens the start document by its file name.
      { path: "/index.html", element: <Navigate to="/" replace /> },
      { path: "*", ...page(() => import("./not-found")) },
    ],
  },
];
