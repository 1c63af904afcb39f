import { useLayoutEffect, useRef, useState, type HTMLAttributes, type KeyboardEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { tabbableElements } from "./dialog-behaviour";

// A pop-up panel under the place it is rendered at (a table cell), drawn into the document body
// with a fixed position: no scroll box around its place cuts it, and it is kept inside the window.

const margin = 8;

/** The panel's top left corner: below its place, else above it, else as far down as it fits; never beside the window. */
export function popoverPosition(
  place: { top: number; bottom: number; left: number },
  panel: { width: number; height: number },
  window: { width: number; height: number },
): { top: number; left: number } {
  const below = place.bottom + margin;
  const above = place.top - margin - panel.height;
  const top =
    below + panel.height <= window.height - margin
      ? below
      : above >= margin
        ? above
        : Math.max(margin, window.height - margin - panel.height);
  const left = Math.max(margin, Math.min(place.left, window.width - margin - panel.width));
  return { top, left };
}

/**
 * A named pop-up (`label`) with the id `id`: its opener carries `aria-controls` with that id and
 * `aria-expanded`. On opening it takes focus (its first field, else its first control); Escape
 * calls `onClose` and puts focus back on the opener, as does closing it while focus is inside.
 */
export function Popover({
  id,
  label,
  onClose,
  className,
  children,
  ...rest
}: {
  id: string;
  label: string;
  onClose: () => void;
  className: string;
  children: ReactNode;
} & Omit<HTMLAttributes<HTMLDivElement>, "id" | "className" | "children">) {
  const place = useRef<HTMLSpanElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState<{ top: number; left: number } | null>(null);

  useLayoutEffect(() => {
    const update = () => {
      const at = place.current?.getBoundingClientRect();
      const box = panel.current?.getBoundingClientRect();
      if (!at || !box) return;
      const next = popoverPosition(at, box, { width: window.innerWidth, height: window.innerHeight });
      setPosition((last) => (last && last.top === next.top && last.left === next.left ? last : next));
    };
    update();
    // Scrolling any box around the place moves the place.
    window.addEventListener("scroll", update, true);
    window.addEventListener("resize", update);
    return () => {
      window.removeEventListener("scroll", update, true);
      window.removeEventListener("resize", update);
    };
  }, []);

  useLayoutEffect(() => {
    const element = panel.current;
    if (!element) return;
    const stops = tabbableElements(element);
    const target = stops.find((stop) => stop instanceof HTMLInputElement) ?? stops[0] ?? element;
    target.focus({ preventScroll: true });
    return () => {
      const active = document.activeElement;
      if (active && active !== document.body && !element.contains(active)) return;
      document.querySelector<HTMLElement>(`[aria-controls="${CSS.escape(id)}"]`)?.focus({ preventScroll: true });
    };
  }, [id]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || event.defaultPrevented) return;
    event.preventDefault();
    event.stopPropagation();
    onClose();
  };

  return (
    <>
      <span ref={place} className="block" aria-hidden="true" />
      {createPortal(
        <div
          ref={panel}
          id={id}
          role="dialog"
          aria-label={label}
          tabIndex={-1}
          onKeyDown={onKeyDown}
          className={`fixed z-40 overflow-y-auto outline-none ${className}`}
          style={{
            top: position?.top ?? 0,
            left: position?.left ?? 0,
            maxHeight: `calc(100vh - ${2 * margin}px)`,
          }}
          {...rest}
        >
          {children}
        </div>,
        document.body,
      )}
    </>
  );
}
