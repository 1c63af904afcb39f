// Path rules of the frame: a trailing "/" counts as the path without it.

export type TourArea = "sales" | "receipts" | "statements";

export function normalizeRoutePath(pathname: string): string {
  const trimmed = String(pathname ?? "").replace(/\/+$/, "");
  return trimmed === "" ? "/" : trimmed;
}

/** "/" and "/konto" need no sign-in. */
export function isOpenRoute(pathname: string): boolean {
  const path = normalizeRoutePath(pathname);
  return path === "/" || path === "/konto";
}

export function tourAreaOf(pathname: string): TourArea | null {
  switch (normalizeRoutePath(pathname)) {
    case "/umsaetze":
      return "sales";
    case "/belege":
      return "receipts";
    case "/kontoauszuege":
      return "statements";
    default:
      return null;
  }
}
