import { useMatches } from "react-router-dom";

/** What a module's route tells the module's root: the view it shows. */
export interface RouteViewHandle {
  view: string | undefined;
}

/** The view of the route being shown, for a root shared by a module's routes; "" when it names none. */
export function useRouteView(): string {
  const handle = useMatches().at(-1)?.handle as Partial<RouteViewHandle> | undefined;
  return typeof handle?.view === "string" ? handle.view : "";
}
