import type { HTMLAttributes, ReactNode } from "react";
import { DrawerFrame } from "./modal";

/**
 * A drawer from the right with a head, a body and an optional row of buttons at its end.
 *
 * - `label` names the dialog for assistive technology (usually the title's text).
 * - The head shows `eyebrow` (a small upper-case line), `title` (the heading), `description`
 *   and a "Schließen" button calling `onClose`; `closeLabel` gives that button a longer name.
 *   `compact` draws a smaller head: a plain title and the description in body text.
 * - `children` are the body; `footer` holds the buttons after it (save, cancel).
 * - `className` sets the panel's width (max-w-xl by default); `busy` keeps Escape and a click
 *   beside the drawer from closing it. Other attributes (id, data-*) go to the panel.
 *
 * @example
 * <Drawer label="Kunde bearbeiten" eyebrow="Kunde" title="Kunde bearbeiten" onClose={close}
 *   footer={<button onClick={save}>Speichern</button>}>…</Drawer>
 */
export function Drawer({
  label,
  title,
  eyebrow,
  description,
  compact = false,
  closeLabel,
  footer,
  onClose,
  busy = false,
  className,
  children,
  ...rest
}: {
  label: string;
  title: ReactNode;
  eyebrow?: ReactNode;
  description?: ReactNode;
  compact?: boolean;
  closeLabel?: string;
  footer?: ReactNode;
  onClose: () => void;
  busy?: boolean;
  className?: string;
  children?: ReactNode;
} & Omit<HTMLAttributes<HTMLElement>, "children" | "className" | "title">) {
  return (
    <DrawerFrame label={label} onClose={onClose} busy={busy} className={className} {...rest}>
      <div className="flex items-start justify-between gap-3">
        <div>
          {eyebrow ? (
            <p
              className={
                compact
                  ? "text-xs uppercase tracking-widest text-slate-500"
                  : "text-xs font-semibold uppercase tracking-[0.2em] text-slate-500"
              }
            >
              {eyebrow}
            </p>
          ) : null}
          <h2 className={compact ? "font-semibold" : "mt-1 text-xl font-semibold"}>{title}</h2>
          {description ? <div className={compact ? "text-sm" : "text-sm text-slate-600"}>{description}</div> : null}
        </div>
        <button
          type="button"
          aria-label={closeLabel}
          className="shrink-0 rounded-full border px-3 py-1 text-sm"
          onClick={onClose}
        >
          Schließen
        </button>
      </div>
      {children}
      {footer ? <div className="mt-4 flex gap-2">{footer}</div> : null}
    </DrawerFrame>
  );
}
