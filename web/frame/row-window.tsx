import { useEffect, useRef, useState, type ReactNode } from "react";
import { flushSync } from "react-dom";

// Long lists show their first rows at once and grow while the user scrolls towards their end,
// so opening a view costs the rows on screen, not the whole list. Rows stay in document order
// (Tab and a screen reader walk them as before), and printing shows every row.

export const firstRows = 30;
export const moreRows = 120;
/** How far below the screen the next rows are already added, once the page has been scrolled. */
const lookAhead = "1200px";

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

  // Rows below the screen are added ahead only after a scroll: opening the view builds what the
  // first screen shows. An end on screen (a tall window, a resize) adds rows at once. A scroll the
  // page makes while the view opens, before the first observation, does not count.
  const observedOnce = useRef(false);
  const scrolled = useRef(false);
  useEffect(() => {
    const node = endRef.current;
    if (!node || rest <= 0 || typeof IntersectionObserver === "undefined") return;
    let near = false;
    let grown = false;
    const grow = () => {
      if (grown) return;
      grown = true;
      setLimit((current) => current + moreRows);
    };
    const onScreen = new IntersectionObserver((entries) => {
      observedOnce.current = true;
      if (entries.some((entry) => entry.isIntersecting)) grow();
    });
    const ahead = new IntersectionObserver(
      (entries) => {
        near = entries[entries.length - 1].isIntersecting;
        if (near && scrolled.current) grow();
      },
      { rootMargin: `0px 0px ${lookAhead} 0px` },
    );
    const onScroll = () => {
      if (!observedOnce.current) return;
      scrolled.current = true;
      if (near) grow();
    };
    onScreen.observe(node);
    ahead.observe(node);
    window.addEventListener("scroll", onScroll, { capture: true, passive: true });
    return () => {
      onScreen.disconnect();
      ahead.disconnect();
      window.removeEventListener("scroll", onScroll, { capture: true });
    };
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
