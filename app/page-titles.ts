import { navigationGroups } from "@web/frame/navigation";
import { normalizeRoutePath } from "@web/frame/route-path";

// The window title of each route: its name as the navigation shows it, then the product.

const extraNames: Record<string, string> = {
  "/": "Start",
  "/monate": "Monate",
  "/matching": "Matching",
  "/import-test": "Import-Testmodus",
};

const namesByPath: Record<string, string> = {
  ...Object.fromEntries(navigationGroups().flatMap((group) => group.entries.map((entry) => [entry.to, entry.label]))),
  ...extraNames,
};

/** "Belege – ZANTOR" for /belege; a path without a page is "Seite nicht gefunden". */
export function pageTitle(pathname: string): string {
  const name = namesByPath[normalizeRoutePath(pathname)] ?? "Seite nicht gefunden";
  return `${name} – ZANTOR`;
}
