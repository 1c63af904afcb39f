// @vitest-environment jsdom
import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { watchFocusPlace } from "./focus-place";
import { DrawerFrame } from "./modal";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// jsdom lays nothing out: every element counts as shown, so it can be a Tab stop.
const rects = Object.getOwnPropertyDescriptor(Element.prototype, "getClientRects")!;
beforeAll(() => {
  Object.defineProperty(Element.prototype, "getClientRects", { configurable: true, value: () => [{}] });
});
afterAll(() => {
  Object.defineProperty(Element.prototype, "getClientRects", rects);
});

let root: Root | null = null;
let stop: (() => void) | null = null;
afterEach(() => {
  act(() => root?.unmount());
  stop?.();
  document.body.innerHTML = "";
  root = null;
});

function render(node: React.ReactNode) {
  const container = document.createElement("div");
  document.body.append(container);
  stop = watchFocusPlace();
  root = createRoot(container);
  act(() => root!.render(node));
}

/** Lets the observer see the removals of the last change. */
async function settle() {
  await act(async () => {
    await Promise.resolve();
  });
}

/** The focused control's text; "<body>" when focus is lost. */
function focused(): string | null | undefined {
  const active = document.activeElement;
  return !active || active === document.body ? "<body>" : active.textContent;
}

function button(name: string): HTMLButtonElement {
  const found = [...document.querySelectorAll("button")].find((entry) => entry.textContent === name);
  if (!found) throw new Error(`Knopf ${name} fehlt`);
  return found;
}

function Rows({ initial }: { initial: string[] }) {
  const [rows, setRows] = useState(initial);
  return (
    <>
      <button type="button">Oben</button>
      <table aria-label="Umsätze">
        <tbody>
          {rows.map((row) => (
            <tr key={row}>
              <td>
                <button type="button">Bearbeiten {row}</button>
                <button type="button" onClick={() => setRows((list) => list.filter((entry) => entry !== row))}>
                  Löschen {row}
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <button type="button">Unten</button>
    </>
  );
}

describe("focus after its control leaves the page", () => {
  it.each([
    ["a middle row", ["A", "B", "C"], "B", "Löschen C"],
    ["the last row", ["A", "B", "C"], "C", "Löschen B"],
  ])("deleting %s puts focus on the same control of its neighbour row", async (_, rows, deleted, expected) => {
    render(<Rows initial={rows} />);
    const remove = button(`Löschen ${deleted}`);
    act(() => remove.focus());
    act(() => remove.click());
    await settle();
    expect(focused()).toBe(expected);
  });

  it("puts focus on the emptied list", async () => {
    render(<Rows initial={["A"]} />);
    act(() => button("Löschen A").focus());
    act(() => button("Löschen A").click());
    await settle();
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Umsätze");
  });

  it("puts focus on the control that followed a dismissed notice", async () => {
    function Notice() {
      const [shown, setShown] = useState(true);
      return (
        <>
          <button type="button">Betrieb</button>
          <div>
            {shown ? (
              <p>
                Import fertig.{" "}
                <button type="button" onClick={() => setShown(false)}>
                  OK
                </button>
              </p>
            ) : null}
          </div>
          <main>
            <button type="button">Erster Inhalt</button>
          </main>
        </>
      );
    }
    render(<Notice />);
    act(() => button("OK").focus());
    act(() => button("OK").click());
    await settle();
    expect(focused()).toBe("Erster Inhalt");
  });

  it("puts focus on the opener's neighbour when a closing dialog took the opener's row with it", async () => {
    function Drawer() {
      const [rows, setRows] = useState(["A", "B"]);
      const [open, setOpen] = useState("");
      return (
        <>
          <ul>
            {rows.map((row) => (
              <li key={row}>
                <button type="button" onClick={() => setOpen(row)}>
                  Öffnen {row}
                </button>
              </li>
            ))}
          </ul>
          {open ? (
            <DrawerFrame label="Buchung" onClose={() => setOpen("")}>
              <button
                type="button"
                onClick={() => {
                  setRows((list) => list.filter((entry) => entry !== open));
                  setOpen("");
                }}
              >
                Ignorieren
              </button>
            </DrawerFrame>
          ) : null}
        </>
      );
    }
    render(<Drawer />);
    act(() => button("Öffnen A").focus());
    act(() => button("Öffnen A").click());
    await settle();
    act(() => button("Ignorieren").focus());
    act(() => button("Ignorieren").click());
    await settle();
    expect(focused()).toBe("Öffnen B");
  });

  it("leaves focus alone when the page put it somewhere itself", async () => {
    function Moves() {
      const [shown, setShown] = useState(true);
      return (
        <>
          {shown ? (
            <button type="button" onClick={() => setShown(false)}>
              Weg
            </button>
          ) : null}
          <button type="button" ref={(element) => (!shown ? element?.focus() : undefined)}>
            Ziel
          </button>
          <button type="button">Danach</button>
        </>
      );
    }
    render(<Moves />);
    act(() => button("Weg").focus());
    act(() => button("Weg").click());
    await settle();
    expect(focused()).toBe("Ziel");
  });
});
