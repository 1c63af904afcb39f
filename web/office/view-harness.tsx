import { act, useState, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import type { InvoicingData } from "../invoicing/records";
import type { InvoicingDataSetter } from "./view-props";
import type { NoticeSetter } from "./module-pieces";

// The page-free mount of the invoicing views for their jsdom tests: the view runs on its own
// data state, and the harness keeps the latest data and every notice it gave.

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface MountedView {
  data: InvoicingData;
  notices: string[];
}

let container: HTMLDivElement | null = null;
let root: Root | null = null;

export function mountView(
  initial: InvoicingData,
  view: (data: InvoicingData, setData: InvoicingDataSetter, notify: NoticeSetter) => ReactNode,
): MountedView {
  const state: MountedView = { data: initial, notices: [] };
  function Harness() {
    const [data, setData] = useState(initial);
    state.data = data;
    return view(data, setData, (text) => state.notices.push(text));
  }
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  act(() => root!.render(<Harness />));
  return state;
}

/** Unmounts the last mounted view; for the tests' `afterEach`. */
export function unmountView(): void {
  act(() => root?.unmount());
  container?.remove();
  container = null;
}

/** The input that a label with exactly this text points to. */
export function field(label: string): HTMLInputElement {
  const labelElement = [...document.querySelectorAll("label")].find((entry) => entry.textContent === label);
  if (!labelElement) throw new Error(`Feld ${label} fehlt`);
  return document.getElementById(labelElement.htmlFor) as HTMLInputElement;
}

/** Types a value into a labelled input the way React notices it. */
export function type(label: string, value: string): void {
  const input = field(label);
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
