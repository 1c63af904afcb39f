// Where a tour draws its highlight and its dialog, in viewport pixels, and how it finds the
// element a step points at.

export interface TourBox {
  top: number;
  left: number;
  width: number;
  height: number;
  bottom: number;
  right: number;
}

export interface Viewport {
  width: number;
  height: number;
}

/** Dialog width and assumed height of one tour kind. */
export interface DialogMetrics {
  width: number;
  height: number;
}

export const setupDialogMetrics: DialogMetrics = { width: 360, height: 245 };
export const contextualDialogMetrics: DialogMetrics = { width: 370, height: 255 };

const edge = 16;
const gap = 14;
const ring = 6;

/** The target's box grown by 6 on each side, kept 6 from the top and left window edges. */
export function highlightFrame(box: TourBox): { top: number; left: number; width: number; height: number } {
  return {
    top: Math.max(ring, box.top - ring),
    left: Math.max(ring, box.left - ring),
    width: box.width + 2 * ring,
    height: box.height + 2 * ring,
  };
}

/** The dialog's place next to a known target box: below it when it fits, else above it. */
export function dialogPlacement(
  box: TourBox,
  viewport: Viewport,
  metrics: DialogMetrics,
): { top: number; left: number; width: number } {
  const width = Math.min(metrics.width, viewport.width - 2 * edge);
  const left = Math.max(edge, Math.min(box.left, viewport.width - width - edge));
  const top =
    box.bottom + metrics.height + edge <= viewport.height
      ? box.bottom + gap
      : Math.max(edge, box.top - metrics.height - gap);
  return { top, left, width };
}

/** A plain copy of a DOMRect-like box. */
export function boxOf(rect: {
  top: number;
  left: number;
  width: number;
  height: number;
  bottom: number;
  right: number;
}): TourBox {
  return {
    top: rect.top,
    left: rect.left,
    width: rect.width,
    height: rect.height,
    bottom: rect.bottom,
    right: rect.right,
  };
}

export interface TargetScope {
  querySelectorAll(selectors: string): ArrayLike<Element>;
}

export type StyleReader = (element: Element) => { visibility: string; display: string };

/** The attribute that marks the elements one tour kind points at. */
export type TourTargetAttribute = "data-setup-tour" | "data-contextual-tour";

/**
 * The first element in document order whose attribute has the value, with a box wider and
 * higher than 0 and neither hidden nor undisplayed; null when there is none.
 */
export function findTourTarget(
  attribute: TourTargetAttribute,
  value: string,
  scope: TargetScope = document,
  style: StyleReader = (element) => window.getComputedStyle(element),
): Element | null {
  const candidates = scope.querySelectorAll(`[${attribute}]`);
  for (let index = 0; index < candidates.length; index += 1) {
    const element = candidates[index];
    if (element.getAttribute(attribute) !== value) continue;
    const rect = element.getBoundingClientRect();
    if (!(rect.width > 0 && rect.height > 0)) continue;
    const computed = style(element);
    if (computed.visibility === "hidden" || computed.display === "none") continue;
    return element;
  }
  return null;
}
