import { useLayoutEffect, useRef, useState, type RefObject } from "react";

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
    (element) =>
      element.tabIndex >= 0 &&
      !element.hasAttribute(focusGuardAttribute) &&
      element.getClientRects().length > 0 &&
      !element.closest("[inert]"),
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

/**
 * Keys pressed inside a frame (a document preview) never reach this document, so Tab leaves the
 * frame by the browser's own order: out of the panel. A guard at each end of the panel takes that
 * focus and hands it to the panel's stop at the other end.
 */
const focusGuardAttribute = "data-focus-guard";

function addFocusGuards(panel: HTMLElement): () => void {
  const guard = (atStart: boolean) => {
    const element = document.createElement("span");
    element.setAttribute(focusGuardAttribute, atStart ? "start" : "end");
    element.tabIndex = 0;
    element.style.cssText = "position:fixed;width:1px;height:1px;opacity:0;overflow:hidden;pointer-events:none";
    element.addEventListener("focus", () => {
      const stops = tabbableElements(panel);
      const target = (atStart ? stops[stops.length - 1] : stops[0]) ?? panel;
      target.focus({ preventScroll: target === panel });
    });
    return element;
  };
  const start = guard(true);
  const end = guard(false);
  panel.prepend(start);
  panel.append(end);
  return () => {
    start.remove();
    end.remove();
  };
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
    const removeGuards = addFocusGuards(element);
    focusInto(element);
    return () => {
      removeGuards();
      undoHide();
      openDialogs.splice(openDialogs.indexOf(entry), 1);
      if (openDialogs.length === 0) document.removeEventListener("keydown", handleKey);
      const focusLeft =
        !document.activeElement || document.activeElement === document.body || element.contains(document.activeElement);
      if (focusLeft && opener && opener.isConnected && opener !== document.body) opener.focus({ preventScroll: true });
    };
  }, [panel, keep, opener]);
}
