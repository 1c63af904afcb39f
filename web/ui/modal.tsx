import { X } from "lucide-react";
import {
  useRef,
  type CSSProperties,
  type HTMLAttributes,
  type MouseEvent,
  type ReactNode,
  type RefObject,
} from "react";
import { createPortal } from "react-dom";
import { useDialogBehaviour } from "./dialog-behaviour";

// The frames every dialog and drawer is drawn in; the behaviour they share is in dialog-behaviour.ts.

export { tabbableElements, useDialogBehaviour } from "./dialog-behaviour";

/**
 * A layer over the page that holds one dialog: `className` draws the backdrop, a click on the
 * backdrop itself calls `onClose` unless `closeOnBackdrop` is false or the dialog is `busy`.
 */
export function DialogLayer({
  className,
  onClose,
  busy = false,
  closeOnBackdrop = true,
  style,
  children,
  ...rest
}: {
  className: string;
  onClose?: () => void;
  busy?: boolean;
  closeOnBackdrop?: boolean;
  style?: CSSProperties;
  children: ReactNode;
} & Omit<HTMLAttributes<HTMLDivElement>, "className" | "children" | "style">) {
  const layer = useRef<HTMLDivElement>(null);
  useDialogBehaviour(layer, { onClose, busy });
  // A press that starts inside the dialog and ends beside it (selecting text) is no click beside it.
  const pressed = useRef<EventTarget | null>(null);
  const clickBackdrop = (event: MouseEvent) => {
    const started = pressed.current;
    pressed.current = null;
    if (event.target !== event.currentTarget || (started !== null && started !== event.currentTarget)) return;
    if (closeOnBackdrop && !busy) onClose?.();
  };
  return (
    <div
      ref={layer}
      className={className}
      style={style}
      onMouseDown={(event) => (pressed.current = event.target)}
      onClick={clickBackdrop}
      {...rest}
    >
      {children}
    </div>
  );
}

/**
 * A modal over a dimmed page, named by `labelledBy` (an element id) or `label`. It is drawn into
 * the document body: the blurred panels would otherwise be the frame of a fixed box inside them.
 * `className` replaces the panel's padding (p-5) and may add to its look; without `onClose` the
 * modal must be answered (Escape and a click beside it do nothing).
 */
export function ModalFrame({
  labelledBy,
  label,
  onClose,
  busy = false,
  closeOnBackdrop = true,
  size = "md",
  className = "p-5",
  children,
  ...rest
}: {
  labelledBy?: string;
  label?: string;
  onClose?: () => void;
  busy?: boolean;
  closeOnBackdrop?: boolean;
  size?: "sm" | "md" | "lg" | "xl";
  className?: string;
  children: ReactNode;
} & Omit<HTMLAttributes<HTMLElement>, "children" | "className">) {
  const widths = { sm: "max-w-md", md: "max-w-xl", lg: "max-w-3xl", xl: "max-w-6xl" };
  return createPortal(
    <DialogLayer
      className="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/40 p-4"
      onClose={onClose}
      busy={busy}
      closeOnBackdrop={closeOnBackdrop}
      data-modal-backdrop
    >
      <section
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        aria-label={labelledBy ? undefined : label}
        tabIndex={-1}
        className={`modal-surface flex max-h-[92vh] w-full ${widths[size]} flex-col overflow-y-auto rounded-3xl outline-none ${className}`}
        {...rest}
      >
        {children}
      </section>
    </DialogLayer>,
    document.body,
  );
}

/**
 * A drawer from the right over a dimmed page; `className` adds to the panel (its width), the
 * other attributes go to the panel.
 */
export function DrawerFrame({
  label,
  labelledBy,
  onClose,
  busy = false,
  className = "max-w-xl",
  children,
  ...rest
}: {
  label?: string;
  labelledBy?: string;
  onClose: () => void;
  busy?: boolean;
  className?: string;
  children: ReactNode;
} & Omit<HTMLAttributes<HTMLElement>, "children" | "className">) {
  return (
    <DialogLayer className="fixed inset-0 z-40 flex justify-end bg-slate-900/40" onClose={onClose} busy={busy}>
      <aside
        role="dialog"
        aria-modal="true"
        aria-label={labelledBy ? undefined : label}
        aria-labelledby={labelledBy}
        tabIndex={-1}
        className={`modal-surface h-full w-full overflow-y-auto bg-white p-6 shadow-xl outline-none ${className}`}
        {...rest}
      >
        {children}
      </aside>
    </DialogLayer>
  );
}

/**
 * A dialog that opens beside its trigger (a picker): the part named by `keep`, trigger and panel,
 * stays usable; the rest of the page is inert while it is open.
 */
export function PopoverDialog({
  labelledBy,
  onClose,
  keep,
  className,
  children,
}: {
  labelledBy: string;
  onClose: () => void;
  keep?: RefObject<HTMLElement | null>;
  className: string;
  children: ReactNode;
}) {
  const panel = useRef<HTMLDivElement>(null);
  useDialogBehaviour(panel, { onClose, keep });
  return (
    <div
      ref={panel}
      role="dialog"
      aria-modal="true"
      aria-labelledby={labelledBy}
      tabIndex={-1}
      className={`${className} outline-none`}
    >
      {children}
    </div>
  );
}

/** The head of an editor dialog: eyebrow, the title that labels the dialog, a description and the close button. */
export function DialogHeader({
  titleId,
  eyebrow,
  title,
  description,
  onClose,
}: {
  titleId: string;
  eyebrow: string;
  title: string;
  description: ReactNode;
  onClose: () => void;
}) {
  return (
    <header className="flex items-start justify-between gap-4">
      <div>
        <p className="text-xs font-bold uppercase tracking-wide text-basil-strong">{eyebrow}</p>
        <h2 id={titleId} className="mt-1 text-xl font-semibold text-ink">
          {title}
        </h2>
        <p className="mt-1 text-sm text-slate-600">{description}</p>
      </div>
      <button
        type="button"
        className="rounded-full border border-line bg-white p-2 text-ink hover:bg-paper"
        aria-label="Dialog schließen"
        onClick={onClose}
      >
        <X className="h-4 w-4" aria-hidden="true" />
      </button>
    </header>
  );
}
