// @vitest-environment jsdom
import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { createCustomer, type Customer } from "../invoicing/records";
import { CustomerPicker, type PickerState } from "./customer-picker";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const customers: Customer[] = ["Müller Bau", "Möbel Özdemir", "Malerei Kühn"].map((companyName, n) => ({
  ...createCustomer(n),
  id: `c-${n}`,
  companyName,
  city: "Dresden",
}));

let root: Root | null = null;
let host: HTMLDivElement | null = null;
const chosen: string[] = [];

function Harness() {
  const [picker, setPicker] = useState<PickerState>({ open: true, search: "" });
  return (
    <CustomerPicker
      customers={customers}
      selectedId=""
      mode="new"
      document="invoice"
      picker={picker}
      onPicker={(change) => setPicker((current) => ({ ...current, ...change }))}
      onChoose={(customer) => chosen.push(customer.companyName)}
    />
  );
}

function key(target: Element, name: string) {
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true }));
  });
}

afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  chosen.length = 0;
});

describe("the customer search", () => {
  it("moves by arrows between the search and its hits, takes a hit by Enter and empties by a button", () => {
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
    act(() => root?.render(<Harness />));
    const search = host.querySelector('[role="combobox"]') as HTMLInputElement;
    expect(search.getAttribute("aria-expanded")).toBe("true");
    expect(document.getElementById(search.getAttribute("aria-controls") as string)).not.toBeNull();
    search.focus();
    key(search, "ArrowDown");
    const hits = [...host.querySelectorAll("[data-customer-card]")] as HTMLElement[];
    expect(document.activeElement).toBe(hits[0]);
    key(hits[0], "ArrowDown");
    expect(document.activeElement).toBe(hits[1]);
    key(hits[1], "ArrowUp");
    key(hits[0], "ArrowUp");
    expect(document.activeElement).toBe(search);

    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
    act(() => {
      setter?.call(search, "kühn");
      search.dispatchEvent(new Event("input", { bubbles: true }));
    });
    key(search, "Enter");
    expect(chosen).toEqual(["Malerei Kühn"]);

    const clear = [...host.querySelectorAll("button")].find((button) => button.textContent === "Suche leeren");
    expect(clear?.tabIndex).toBe(0);
    act(() => clear?.click());
    expect(search.value).toBe("");
    expect(document.activeElement).toBe(search);
  });
});
