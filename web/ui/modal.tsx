import { X } from "lucide-react";
import {
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type HTMLAttributes,
  type MouseEvent,
  type ReactNode,
  type RefObject,
} from "react";
import { createPortal } from "react-dom";

// Every dialog and drawer goes through one behaviour: focus moves in when it opens, Tab and
// Shift+Tab stay inside, Escape closes it unless it is busy, focus goes back to the control that
// opened it, and the page behind is inert and hidden from assistive technology.

const tabbableSelector = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type='hidden'])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "iframe",
  "[contenteditable='true']",
  "[tabindex]:not([tabindex='-1'])",
].join(",");

/** The elements Tab stops at inside `root`, in order; of a radio group only the checked one (or the first). */
export function tabbableElements(root: HTMLElement): HTMLElement[] {
  const candidates = Array.from(root.querySelectorAll<HTMLElement>(tabbableSelector)).filter(
    (element) => element.tabIndex >= 0 && element.getClientRects().length > 0 && !element.closest("[inert]"),
  );
  return candidates.filter((element) => {
    if (!(element instanceof HTMLInputElement) || element.type !== "radio" || !element.name) return true;
    const group = candidates.filter(
      (other): other is HTMLInputElement =>
        other instanceof HTMLInputElement && other.type === "radio" && other.name === element.name,
    );
    const checked = group.find((radio) => radio.checked);
    return checked ? checked === element : group[0] === element;
  });
}

interface OpenDialog {
  panel: RefObject<HTMLElement | null>;
  close: RefObject<(() => void) | undefined>;
  busy: RefObject<boolean>;
}

/** The open dialogs, the newest last: keys go to the newest only. */
const openDialogs: OpenDialog[] = [];

function handleKey(event: KeyboardEvent) {
  const top = openDialogs[openDialogs.length - 1];
  const panel = top?.panel.current;
  if (!top || !panel) return;
  if (event.key === "Escape") {
    // A control inside that answered Escape itself (a help text, a list) keeps it.
    if (event.defaultPrevented || top.busy.current || !top.close.current) return;
    event.preventDefault();
    top.close.current();
    return;
  }
  if (event.key !== "Tab" || event.altKey || event.ctrlKey || event.metaKey) return;
  event.preventDefault();
  const stops = tabbableElements(panel);
  if (stops.length === 0) {
    panel.focus();
    return;
  }
  const index = stops.indexOf(document.activeElement as HTMLElement);
  const next = event.shiftKey
    ? index <= 0
      ? stops.length - 1
      : index - 1
    : index < 0 || index === stops.length - 1
      ? 0
      : index + 1;
  stops[next].focus();
}

/** Marks every sibling along the way from `keep` up to the body inert, also those added later; answers the undo. */
function hideAround(keep: HTMLElement, own: OpenDialog): () => void {
  const hidden: { element: Element; ariaHidden: string | null }[] = [];
  const opened: Element[] = [];
  const path: HTMLElement[] = [];
  const hide = (sibling: Element) => {
    if (path.includes(sibling as HTMLElement) || sibling.hasAttribute("inert")) return;
    // A dialog opened over this one stays usable.
    const newer = openDialogs.slice(openDialogs.indexOf(own) + 1);
    if (newer.some((dialog) => dialog.panel.current && sibling.contains(dialog.panel.current))) return;
    if (["SCRIPT", "STYLE", "LINK", "TEMPLATE"].includes(sibling.tagName)) return;
    hidden.push({ element: sibling, ariaHidden: sibling.getAttribute("aria-hidden") });
    sibling.setAttribute("inert", "");
    sibling.setAttribute("aria-hidden", "true");
  };
  for (let node: HTMLElement | null = keep; node && node !== document.body; node = node.parentElement) {
    path.push(node);
    // A dialog opened from within another one: its own way up was made inert by the other.
    if (node.hasAttribute("inert")) {
      node.removeAttribute("inert");
      opened.push(node);
    }
  }
  const parents = path.map((node) => node.parentElement).filter((parent): parent is HTMLElement => parent !== null);
  for (const parent of parents) for (const sibling of Array.from(parent.children)) hide(sibling);
  // What appears beside the dialog while it is open (a banner, a notice) is behind it as well.
  const observer =
    typeof MutationObserver === "undefined"
      ? null
      : new MutationObserver((records) => {
          for (const record of records)
            for (const added of Array.from(record.addedNodes)) if (added instanceof Element) hide(added);
        });
  for (const parent of parents) observer?.observe(parent, { childList: true });
  return () => {
    observer?.disconnect();
    for (const element of opened) element.setAttribute("inert", "");
    for (const { element, ariaHidden } of hidden) {
      element.removeAttribute("inert");
      if (ariaHidden === null) element.removeAttribute("aria-hidden");
      else element.setAttribute("aria-hidden", ariaHidden);
    }
  };
}

/** The first field to type into (a marked one first), else the first stop, else the panel itself. */
function focusInto(panel: HTMLElement) {
  if (panel.contains(document.activeElement)) return;
  const marked = panel.querySelector<HTMLElement>("[data-autofocus]");
  const stops = tabbableElements(panel);
  const field = stops.find(
    (element) =>
      (element instanceof HTMLInputElement &&
        !["file", "checkbox", "radio", "button", "submit"].includes(element.type)) ||
      element instanceof HTMLTextAreaElement ||
      element instanceof HTMLSelectElement,
  );
  const target = marked ?? field ?? stops[0] ?? panel;
  target.focus({ preventScroll: target === panel });
}

/**
 * The dialog behaviour for the element `panel` while it is mounted. `keep` is the part of the page
 * that stays usable (the panel's own layer by default); everything around it is made inert.
 * Without `onClose` Escape does nothing (a step that must be answered).
 */
export function useDialogBehaviour(
  panel: RefObject<HTMLElement | null>,
  options: { onClose?: () => void; busy?: boolean; keep?: RefObject<HTMLElement | null> },
): void {
  const close = useRef(options.onClose);
  close.current = options.onClose;
  const busy = useRef(Boolean(options.busy));
  busy.current = Boolean(options.busy);
  // Read while rendering: by the time effects run, a field inside may already have taken focus.
  const [opener] = useState(() =>
    typeof document === "undefined" ? null : (document.activeElement as HTMLElement | null),
  );
  const keep = options.keep;
  useLayoutEffect(() => {
    const element = panel.current;
    if (!element) return;
    const entry: OpenDialog = { panel, close, busy };
    if (openDialogs.length === 0) document.addEventListener("keydown", handleKey);
    openDialogs.push(entry);
    const undoHide = hideAround(keep?.current ?? element, entry);
    focusInto(element);
    return () => {
      undoHide();
      openDialogs.splice(openDialogs.indexOf(entry), 1);
      if (openDialogs.length === 0) document.removeEventListener("keydown", handleKey);
      const focusLeft =
        !document.activeElement || document.activeElement === document.body || element.contains(document.activeElement);
      if (focusLeft && opener && opener.isConnected && opener !== document.body) opener.focus({ preventScroll: true });
    };
  }, [panel, keep, opener]);
}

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
 */
export function ModalFrame({
  labelledBy,
  label,
  onClose,
  busy = false,
  closeOnBackdrop = true,
  size = "md",
  children,
  ...rest
}: {
  labelledBy?: string;
  label?: string;
  onClose: () => void;
  busy?: boolean;
  closeOnBackdrop?: boolean;
  size?: "sm" | "md" | "lg" | "xl";
  children: ReactNode;
} & Omit<HTMLAttributes<HTMLElement>, "children">) {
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
        className={`modal-surface flex max-h-[92vh] w-full ${widths[size]} flex-col overflow-y-auto rounded-3xl p-5 outline-none`}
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
