import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { flushSync } from "react-dom";
import { afterNextFrame } from "../base/tasks";

// Long lists render only the rows on and near the screen: rows that leave it leave the page, and
// two spacer rows stand for the rest, so the page's height and the scroll bar stay those of the
// whole list. Opening a view costs its first screen, scrolling costs the rows it brings. Rows
// stay in document order; a focused row scrolled into view brings its neighbours (Tab walks on),
// and printing shows every row.

/** The least rows a list grown shorter than its range keeps rendered. */
const firstRows = 30;

/** Rows of the assumed height a screen holds: what the first render shows of a list. */
function screenRows(): number {
  const screen = typeof window === "undefined" ? 0 : window.innerHeight;
  return screen > 0 ? Math.ceil(screen / assumedRowHeight) : firstRows;
}
/** Height assumed for a row not yet measured, until the first rows have been. */
const assumedRowHeight = 44;

export interface RowWindow {
  /** Index of the first row to render. */
  from: number;
  /** Index after the last row to render. */
  to: number;
  /** Put before the rendered rows (inside the `tbody`): it stands for the rows above. */
  above: ReactNode;
  /** Put after the rendered rows: it stands for the rows below. */
  below: ReactNode;
}

interface Range {
  from: number;
  to: number;
}

/** Screens rendered beyond each edge, and the least that must stay rendered before the range moves. */
const overscan = 1;
const keptAhead = 0.5;
/**
 * Screens rendered beyond each edge of a list whose rows were just replaced (a search's new hits),
 * until it is scrolled: each key typed builds the rows on screen, not those of the screens around.
 */
const replacedOverscan = 0.25;

/**
 * The rows to render of a table's `total` rows. `rows`, where given, names the list: a new one
 * (another identity) renders the rows on and just beside the screen at the same places, and the
 * screens around follow once the list is scrolled (or the window resized, or the focus moved).
 */
export function useRowWindow(total: number, rows?: unknown): RowWindow {
  // The first frame shows the rows a screen holds; the screens around follow once it is drawn.
  const [range, setRange] = useState<Range>(() => ({ from: 0, to: screenRows() }));
  const [shownRows, setShownRows] = useState(rows);
  // The range of the rows on and just beside the screen at the last measurement, and whether the
  // list was replaced since it was last scrolled.
  const near = useRef<Range | null>(null);
  const replaced = useRef(true);
  if (rows !== shownRows) {
    setShownRows(rows);
    replaced.current = true;
    const close = near.current;
    if (close && (close.from !== range.from || close.to !== range.to)) setRange(close);
  }
  const [printing, setPrinting] = useState(false);
  const aboveRef = useRef<HTMLTableRowElement | null>(null);
  const belowRef = useRef<HTMLTableRowElement | null>(null);
  // Measured heights by row index (0: not measured). A row not measured counts with the average
  // of the first rows measured, kept from then on, so that the spacers change only by the rows
  // that move in or out of them and the rows on screen stay where they are.
  const heights = useRef<number[]>([]);
  const assumed = useRef(0);
  const rendered = useRef<Range>(range);

  const heightOf = (index: number) => heights.current[index] || assumed.current || assumedRowHeight;
  const spanHeight = (from: number, to: number) => {
    let height = 0;
    for (let index = from; index < to; index += 1) height += heightOf(index);
    return height;
  };

  const measure = () => {
    const above = aboveRef.current;
    const below = belowRef.current;
    if (!above || !below) return;
    const { from, to } = rendered.current;
    if (to <= from) return;
    // While the rendered rows are as high as recorded (a scroll changes no height), two reads do.
    const block = below.getBoundingClientRect().top - above.getBoundingClientRect().bottom;
    if (heights.current[from] && heights.current[to - 1] && Math.abs(block - spanHeight(from, to)) < 1) return;
    const rows: Element[] = [];
    for (let node = above.nextElementSibling; node && node !== below; node = node.nextElementSibling) rows.push(node);
    const found =
      rows.length === to - from
        ? rows.map((row) => row.getBoundingClientRect().height)
        : // A row that renders more than one element: the block's height shared out evenly.
          Array.from({ length: to - from }, () => block / (to - from));
    found.forEach((height, offset) => {
      if (height > 0) heights.current[from + offset] = height;
    });
    if (!assumed.current) {
      const sizes = found.filter((height) => height > 0);
      if (sizes.length) assumed.current = sizes.reduce((sum, height) => sum + height, 0) / sizes.length;
    }
  };

  /**
   * The range the screen needs now, or null while the rendered one still covers it. A replaced
   * list keeps to the rows beside the screen until a scroll needs rows that are not there.
   */
  const wanted = (scrolled: boolean): Range | null => {
    const above = aboveRef.current;
    if (!above || total === 0) return null;
    const screen = window.innerHeight || document.documentElement.clientHeight;
    const current = rendered.current;
    // Positions are counted from the first rendered row, whose place on screen is exact.
    const anchor = Math.min(current.from, total);
    const anchorTop = above.getBoundingClientRect().bottom;
    const rowAt = (y: number) => {
      let top = anchorTop;
      if (y < top) {
        for (let index = anchor - 1; index >= 0; index -= 1) {
          top -= heightOf(index);
          if (top <= y) return index;
        }
        return 0;
      }
      for (let index = anchor; index < total; index += 1) {
        top += heightOf(index);
        if (top > y) return index;
      }
      return total - 1;
    };
    const closeFrom = rowAt(-replacedOverscan * screen);
    near.current = { from: closeFrom, to: Math.max(closeFrom + 1, rowAt(screen * (1 + replacedOverscan)) + 1) };
    const kept = replaced.current ? 0 : keptAhead;
    const needFrom = rowAt(-kept * screen);
    const needTo = rowAt(screen * (1 + kept)) + 1;
    if (current.from <= needFrom && current.to >= needTo && current.to <= total) return null;
    if (replaced.current && !scrolled)
      return near.current.from === current.from && near.current.to === current.to ? null : near.current;
    replaced.current = false;
    const from = rowAt(-overscan * screen);
    const to = Math.max(from + 1, rowAt(screen * (1 + overscan)) + 1);
    if (from === current.from && to === current.to) return null;
    return { from, to };
  };

  const update = useCallback(
    (sync: boolean, event?: "scroll" | "resize") => {
      // A resize or a focus moved (Tab walking on) brings the screens around at once; a scroll
      // (also the engine's own, keeping the rows on screen in place) once it needs more rows.
      if (event === "resize") replaced.current = false;
      measure();
      const next = wanted(event === "scroll");
      if (!next) return;
      rendered.current = next;
      if (sync) flushSync(() => setRange(next));
      else setRange(next);
    },
    // The helpers read refs and the current total only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [total],
  );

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

  // A list grown shorter than the range renders its last rows; the range then follows the
  // scroll position, before the frame is drawn.
  const shrunk = range.to > total;
  const windowTo = Math.min(range.to, total);
  const windowFrom = shrunk ? Math.min(range.from, Math.max(0, windowTo - firstRows)) : range.from;
  useLayoutEffect(() => {
    rendered.current = { from: windowFrom, to: windowTo };
    update(false);
  }, [windowFrom, windowTo, update]);
  const latestUpdate = useRef(update);
  latestUpdate.current = update;
  useEffect(
    () =>
      afterNextFrame(() => {
        replaced.current = false;
        latestUpdate.current(false);
      }),
    [],
  );

  useEffect(() => {
    if (printing) return;
    const onScroll = () => update(true, "scroll");
    const onResize = () => update(false, "resize");
    window.addEventListener("scroll", onScroll, { capture: true, passive: true });
    window.addEventListener("resize", onResize);
    // Focus scrolls its element into view at once, its scroll event comes a frame later: a Tab
    // pressed before it finds the next rows already there.
    window.addEventListener("focusin", onResize);
    return () => {
      window.removeEventListener("scroll", onScroll, { capture: true });
      window.removeEventListener("resize", onResize);
      window.removeEventListener("focusin", onResize);
    };
  }, [update, printing]);

  const from = printing ? 0 : windowFrom;
  const to = printing ? total : windowTo;
  const spacer = (ref: typeof aboveRef, height: number, rows: number) => (
    <tr
      ref={ref}
      aria-hidden="true"
      data-row-window-spacer={rows}
      style={{ height: `${Math.round(height)}px`, border: 0 }}
    >
      <td style={{ padding: 0, border: 0 }} />
    </tr>
  );
  return {
    from,
    to,
    above: spacer(aboveRef, printing ? 0 : spanHeight(0, from), from),
    below: spacer(belowRef, printing ? 0 : spanHeight(to, total), total - to),
  };
}
