import { useEffect, useRef, useState, type ReactNode } from "react";
import { flushSync } from "react-dom";

// Long lists show their first rows at once and grow while the user scrolls towards their end,
// so opening a view costs the rows on screen, not the whole list. Rows stay in document order
// (Tab and a screen reader walk them as before), and printing shows every row.

export const firstRows = 30;
export const moreRows = 120;
/** How far below the screen the next rows are already added: one screen, so a view that opens
 * with its first rows filling the screen builds no more of them until the user scrolls. */
const lookAhead = "100%";

export interface RowWindow {
  /** How many rows to render, from the first. */
  limit: number;
  /** Put after the list: it adds rows when it comes near the screen, or on a press. */
  end: ReactNode;
}

export function useRowWindow(total: number): RowWindow {
  const [limit, setLimit] = useState(firstRows);
  const [printing, setPrinting] = useState(false);
  const endRef = useRef<HTMLButtonElement | null>(null);
  const shown = printing ? total : Math.min(total, limit);
  const rest = total - shown;

  useEffect(() => {
    const before = () => flushSync(() => setPrinting(true));
    const after = () => setPrinting(false);
    window.addEventListener("beforeprint", before);
    window.addEventListener("afterprint", after);
    return () => {
      window.removeEventListener("beforeprint", before);
      window.removeEventListener("afterprint", after);
    };
  }, []);

  useEffect(() => {
    const node = endRef.current;
    if (!node || rest <= 0 || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) setLimit((current) => current + moreRows);
      },
      { rootMargin: `0px 0px ${lookAhead} 0px` },
    );
    observer.observe(node);
    return () => observer.disconnect();
  }, [rest, shown]);

  // Without an observer (an old engine) the list is shown whole.
  const observed = typeof IntersectionObserver !== "undefined";
  if (!observed) return { limit: total, end: null };
  const end =
    rest > 0 ? (
      <button
        ref={endRef}
        type="button"
        data-row-window-more
        className="no-print mt-2 w-full rounded-xl border border-line px-3 py-2 text-sm text-slate-600"
        onClick={() => setLimit((current) => current + moreRows)}
      >
        {`Weitere ${Math.min(rest, moreRows).toLocaleString("de-DE")} von ${rest.toLocaleString("de-DE")} Einträgen anzeigen`}
      </button>
    ) : null;
  return { limit: shown, end };
}
