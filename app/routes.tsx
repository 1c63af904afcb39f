import type { ComponentType } from "react";
import { Navigate, type RouteObject } from "react-router-dom";
import RootLayout, { RootLoading } from "./layout";

// Every route with its page, and the retired routes that send the user on without keeping
// their own history entry.

type PageModule = { default: ComponentType };

function page(load: () => Promise<PageModule>): Pick<RouteObject, "lazy"> {
  return { lazy: async () => ({ Component: (await load()).default }) };
}

export const pageRoutes: { path: string; load: () => Promise<PageModule> }[] = [
  { path: "/", load: () => import("./page") },
  { path: "/konto", load: () => import("./konto/page") },
  { path: "/dashboard", load: () => import("./dashboard/page") },
  { path: "/monate", load: () => import("./monate/page") },
  { path: "/umsaetze", load: () => import("./umsaetze/page") },
  { path: "/kontoauszuege", load: () => import("./kontoauszuege/page") },
  { path: "/belege", load: () => import("./belege/page") },
  { path: "/matching", load: () => import("./matching/page") },
  { path: "/ustva", load: () => import("./ustva/page") },
  { path: "/abschluss", load: () => import("./abschluss/page") },
  { path: "/export", load: () => import("./export/page") },
  { path: "/import-test", load: () => import("./import-test/page") },
  { path: "/quorvel", load: () => import("./quorvel/page") },
  { path: "/quorvel/angebote", load: () => import("./quorvel/angebote/page") },
  { path: "/quorvel/rechnungen", load: () => import("./quorvel/rechnungen/page") },
  { path: "/quorvel/kunden", load: () => import("./quorvel/kunden/page") },
  { path: "/quorvel/zahlungen", load: () => import("./quorvel/zahlungen/page") },
];

export const retiredRoutes: { path: string; target: string }[] = [
  { path: "/einstellungen", target: "/konto" },
  { path: "/pruefung", target: "/konto" },
  { path: "/rechnungseingang", target: "/belege" },
  { path: "/quorvel/dokumente", target: "/quorvel/rechnungen" },
  { path: "/quorvel/rechnungscheck", target: "/quorvel/rechnungen" },
  { path: "/quorvel/mahnungen", target: "/quorvel/zahlungen" },
];

export const routes: RouteObject[] = [
  {
    element: <RootLayout />,
    HydrateFallback: RootLoading,
    children: [
      ...pageRoutes.map(({ path, load }) => ({ path, ...page(load) })),
      ...retiredRoutes.map(({ path, target }) => ({ path, element: <Navigate to={target} replace /> })),
      // The desktop window opens the start document by its file name.
      { path: "/index.html", element: <Navigate to="/" replace /> },
      { path: "*", ...page(() => import("./not-found")) },
    ],
  },
];
