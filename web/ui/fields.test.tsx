// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { AmountField, DateField, DecimalField, NumberField, SelectField, TextField } from "./fields";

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

  it.each([
    ["number", <NumberField label="Zahlungsziel" unit="Tage" value={14} onChange={none} error="Zu lang." />, "Tage"],
    ["decimal", <DecimalField label="Einzelpreis" unit="EUR" value="" onChange={none} error="Zu lang." />, "EUR"],
  ])("%s field: its unit is part of its description, before its error", (_, field, unit) => {
    const input = render(field).querySelector("input")!;
    expect(description(input)).toBe(`${unit} | Zu lang.`);
  });

  it("an unreadable amount ties the input to its hint", () => {
    const view = render(<AmountField label="Betrag brutto" value="12,3,4" onChange={none} required />);
    const input = view.querySelector("input")!;
    expect(input.getAttribute("aria-invalid")).toBe("true");
    expect(description(input)).toBe(view.querySelector("[data-amount-hint]")!.textContent);
    expect(input.hasAttribute("required")).toBe(true);
  });
});

describe("date fields", () => {
  function typeDate(field: (value: string, onChange: (text: string) => void) => React.ReactNode, typed: string) {
    let value = typed;
    const onChange = (text: string) => {
      value = text;
      act(() => root!.render(field(value, onChange)));
    };
    const view = render(field(value, onChange));
    const input = view.querySelector("input")!;
    act(() => {
      input.focus();
      input.blur();
    });
    return { value: () => value, input, view };
  }

  it.each([
    [
      "stacked",
      (value: string, onChange: (text: string) => void) => (
        <TextField look="stacked" type="date" label="Datum" value={value} onChange={onChange} />
      ),
    ],
    [
      "framed",
      (value: string, onChange: (text: string) => void) => (
        <DateField label="Datum" value={value} onChange={onChange} />
      ),
    ],
  ])("%s: offers 2000–2999, reads a two-digit year as 20yy when left and says so", (_, field) => {
    const entry = typeDate(field, "0026-11-30");
    expect([entry.input.min, entry.input.max]).toEqual(["2000-01-01", "2999-12-31"]);
    expect(entry.value()).toBe("2026-11-30");
    expect(entry.input.getAttribute("aria-invalid")).toBeNull();
    expect(description(entry.input)).toBe("Jahr als 2026 gelesen.");
  });

  it("names a year it cannot read once the field is left, and nothing for an empty field", () => {
    const field = (value: string, onChange: (text: string) => void) => (
      <TextField look="stacked" type="date" label="Datum" value={value} onChange={onChange} />
    );
    const entry = typeDate(field, "0000-11-30");
    expect(entry.value()).toBe("0000-11-30");
    expect(entry.input.getAttribute("aria-invalid")).toBe("true");
    expect(description(entry.input)).toMatch(/^Datum: Das Jahr 0 liegt außerhalb von 2000 bis 2999/);
    act(() => root!.unmount());
    root = null;
    expect(description(typeDate(field, "").input)).toBe("");
  });
});
