import { tabbableElements } from "./dialog-behaviour";

// When the focused control leaves the page (its row deleted, the drawer closed, a banner
// dismissed), the browser puts focus on the body and the next Tab starts at the page's top.
// This watcher puts it on a neighbour instead: the same control of the next (or previous) row,
// the emptied list itself, the control that follows in reading order, or, for a control of a
// closed dialog, the dialog's opener or that opener's neighbour.

const rowSelector = "tr, li, [role='row'], [data-focus-row]";
const listSelector = "table, ul, ol, [role='list'], [role='table'], [role='grid'], [role='listbox']";
const dialogSelector = "[role='dialog'], [role='alertdialog'], [aria-modal='true']";

/** Where a removed element stood: its parent and its siblings then, and its place among the row's stops. */
interface Place {
  parent: Node;
  next: Node | null;
  previous: Node | null;
  /** The removed element when it was a row (or held the focused control's row); null otherwise. */
  row: Element | null;
  /** The focused control's position among the row's stops. */
  index: number;
}

interface Memory {
  element: HTMLElement;
  /** The control focused before a dialog took focus: where focus goes back to when the dialog goes. */
  opener: Memory | null;
  /** Filled once the element was removed. */
  place: Place | null;
  /** The stops of its row while it was there, for the same control in the next row. */
  rowIndex: number;
}

function rowIndexOf(element: HTMLElement): number {
  const row = element.closest(rowSelector);
  return row instanceof HTMLElement ? tabbableElements(row).indexOf(element) : -1;
}

function isOut(node: Node | null): boolean {
  return !node || !node.isConnected;
}

/** The place of `element` from the removals of one batch, if one of them took it out. */
function placeOf(memory: Memory, records: readonly MutationRecord[]): Place | null {
  for (const record of records) {
    for (const removed of Array.from(record.removedNodes)) {
      if (removed !== memory.element && !removed.contains(memory.element)) continue;
      // The row the control stood in, if the removal took the whole row (or was the row itself).
      const row =
        removed instanceof Element && removed.matches(rowSelector)
          ? removed
          : (memory.element.closest(rowSelector) as Element | null);
      const rowGone = row !== null && (row === removed || removed.contains(row));
      return {
        parent: record.target,
        next: record.nextSibling,
        previous: record.previousSibling,
        row: rowGone ? row : null,
        index: memory.rowIndex,
      };
    }
  }
  return null;
}

function stopsIn(node: Node | null): HTMLElement[] {
  return node instanceof HTMLElement && node.isConnected && !node.closest("[inert]") ? tabbableElements(node) : [];
}

/** The control of a sibling row at the lost control's position, else its first. */
function inRow(row: Node | null, index: number): HTMLElement | undefined {
  if (!(row instanceof Element) || !row.matches(rowSelector)) return undefined;
  const stops = stopsIn(row);
  return stops[index] ?? stops[0];
}

/** The focusable element a removed element's place gives: a neighbouring row, the list, the next or previous stop. */
function neighbourOfPlace(place: Place): HTMLElement | null {
  if (place.row) {
    const sibling = inRow(place.next, place.index) ?? inRow(place.previous, place.index);
    if (sibling) return sibling;
    const list = place.parent instanceof Element ? place.parent.closest(listSelector) : null;
    if (list instanceof HTMLElement && list.isConnected && !list.closest("[inert]")) {
      // The list keeps its rows' place in the order of Tab; its own stops come first.
      const own = stopsIn(list)[0];
      if (own) return own;
      if (!list.hasAttribute("tabindex")) list.setAttribute("tabindex", "-1");
      return list;
    }
  }
  if (isOut(place.parent)) return null;
  const scope = (place.parent as Element).closest(dialogSelector) ?? document.body;
  const stops = stopsIn(scope as HTMLElement);
  // The stops after the place: those after its next sibling's start, or after the parent's end.
  const after = (stop: HTMLElement) =>
    place.next && place.next.isConnected
      ? place.next === stop ||
        Boolean(
          place.next.compareDocumentPosition(stop) &
          (Node.DOCUMENT_POSITION_FOLLOWING | Node.DOCUMENT_POSITION_CONTAINED_BY),
        )
      : Boolean(place.parent.compareDocumentPosition(stop) & Node.DOCUMENT_POSITION_FOLLOWING) &&
        !place.parent.contains(stop);
  const inParentAfter = stops.find((stop) => place.parent.contains(stop) && after(stop));
  return inParentAfter ?? stops.find(after) ?? stops.filter((stop) => !after(stop)).at(-1) ?? null;
}

/** Where focus goes for a lost control: its dialog's opener (or the opener's neighbour) when the dialog went, else its own neighbour. */
function targetFor(memory: Memory): HTMLElement | null {
  const opener = memory.opener;
  const dialogGone = opener !== null && !memory.element.isConnected && !isOpenDialogOf(memory);
  if (dialogGone && opener) {
    if (opener.element.isConnected && !opener.element.closest("[inert]")) return opener.element;
    return opener.place ? (neighbourOfPlace(opener.place) ?? targetFor(opener)) : targetFor(opener);
  }
  return memory.place ? neighbourOfPlace(memory.place) : null;
}

/** Whether the dialog the lost control stood in is still open (only the control went). */
function isOpenDialogOf(memory: Memory): boolean {
  const parent = memory.place?.parent;
  return parent instanceof Element && parent.isConnected && parent.closest(dialogSelector) !== null;
}

function focusLost(): boolean {
  const active = document.activeElement;
  return !active || active === document.body || !active.isConnected;
}

/**
 * Watches `root` for the focused control's removal and moves focus to its neighbour; answers the
 * end of the watch.
 */
export function watchFocusPlace(root: HTMLElement = document.body): () => void {
  let memory: Memory | null = null;
  const remember = (event: FocusEvent) => {
    const element = event.target;
    if (!(element instanceof HTMLElement) || element === document.body) return;
    const dialog = element.closest(dialogSelector);
    const before = memory;
    // Entering a dialog from outside: the control left is its opener; within one, the opener stays.
    const opener =
      dialog && before && !dialog.contains(before.element)
        ? before
        : dialog && before?.element.closest(dialogSelector) === dialog
          ? before.opener
          : null;
    memory = { element, opener, place: null, rowIndex: rowIndexOf(element) };
  };
  const observer = new MutationObserver((records) => {
    // Every remembered control taken out in this batch keeps its place, also an opener behind a dialog.
    for (let entry = memory; entry; entry = entry.opener) {
      if (!entry.place && !entry.element.isConnected) entry.place = placeOf(entry, records);
    }
    if (!memory || memory.element.isConnected || !focusLost()) return;
    const target = targetFor(memory);
    if (target) target.focus({ preventScroll: false });
  });
  root.addEventListener("focusin", remember);
  observer.observe(root, { childList: true, subtree: true });
  return () => {
    root.removeEventListener("focusin", remember);
    observer.disconnect();
  };
}
