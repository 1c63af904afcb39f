// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { AmountField, DateField, SelectField, TextField } from "./fields";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let container: HTMLDivElement | null = null;

afterEach(() => {
  act(() => root?.unmount());
  container?.remove();
  root = null;
  container = null;
});

function render(node: React.ReactNode): HTMLDivElement {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  act(() => root!.render(node));
  return container;
}

const none = () => undefined;

/** The text of the elements an input's aria-describedby names. */
function description(input: Element): string {
  return (input.getAttribute("aria-describedby") ?? "")
    .split(" ")
    .filter(Boolean)
    .map((id) => document.getElementById(id)?.textContent ?? `<${id} fehlt>`)
    .join(" | ");
}

describe("field errors and required marks", () => {
  it.each([
    ["framed text", <TextField label="Firma" value="" onChange={none} required error="Firma fehlt." />],
    ["stacked text", <TextField look="stacked" label="Firma" value="" onChange={none} required error="Firma fehlt." />],
    ["compact text", <TextField look="compact" label="Firma" value="" onChange={none} required error="Firma fehlt." />],
    ["date", <DateField label="Firma" value="" onChange={none} required error="Firma fehlt." />],
    [
      "select",
      <SelectField label="Firma" value="a" options={[["a", "A"]]} onChange={none} required error="Firma fehlt." />,
    ],
  ])("%s: invalid, described by its message, required and starred", (_, field) => {
    const view = render(field);
    const input = view.querySelector("input, select")!;
    expect(input.getAttribute("aria-invalid")).toBe("true");
    expect(description(input)).toBe("Firma fehlt.");
    expect(input.hasAttribute("required")).toBe(true);
    expect(view.querySelector("label [data-required-mark], label[for] [data-required-mark]")).not.toBeNull();
  });

  it("a field without error is neither invalid nor described, and not required unless asked", () => {
    const input = render(<TextField label="Notiz" value="" onChange={none} />).querySelector("input")!;
    expect([
      input.getAttribute("aria-invalid"),
      input.getAttribute("aria-describedby"),
      input.hasAttribute("required"),
    ]).toEqual([null, null, false]);
  });

  it("an unreadable amount ties the input to its hint", () => {
    const view = render(<AmountField label="Betrag brutto" value="12,3,4" onChange={none} required />);
    const input = view.querySelector("input")!;
    expect(input.getAttribute("aria-invalid")).toBe("true");
    expect(description(input)).toBe(view.querySelector("[data-amount-hint]")!.textContent);
    expect(input.hasAttribute("required")).toBe(true);
  });
});
