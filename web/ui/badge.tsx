import type { ReactNode } from "react";

/**
 * A small tag before a title ("Prüfen", "OK") or after a name ("aktiv"). Drawn beside the text by
 * its margin alone, it would run into it when read ("PrüfenAusgänge mit Beleg"), so its text is
 * set apart: a blank before it, and ": " after it when a title follows.
 */
export function Badge({
  className,
  before = false,
  children,
}: {
  className: string;
  /** Whether the badge follows its text (a blank before it) instead of leading a title. */
  before?: boolean;
  children: ReactNode;
}) {
  return (
    <>
      {before ? " " : null}
      <span className={className}>
        {children}
        {before ? null : <span className="sr-only">: </span>}
      </span>
    </>
  );
}
