// @vitest-environment jsdom
import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { DrawerFrame, ModalFrame } from "./modal";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let container: HTMLDivElement | null = null;

afterEach(() => {
  act(() => root?.unmount());
  container?.remove();
  root = null;
  container = null;
});

const press = (key: string) =>
  act(
    () =>
      void document.activeElement!.dispatchEvent(
        new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }),
      ),
  );

/** A page with a drawer opened by its button; inside the drawer a button opens a confirmation over it. */
function Page({ busy }: { busy: boolean }) {
  const [drawer, setDrawer] = useState(false);
  const [confirm, setConfirm] = useState(false);
  return (
    <main>
      <button type="button" data-open-drawer onClick={() => setDrawer(true)}>
        Beleg bearbeiten
      </button>
      {drawer ? (
        <DrawerFrame label="Beleg" onClose={() => setDrawer(false)}>
          <button type="button" data-open-confirm onClick={() => setConfirm(true)}>
            Löschen
          </button>
        </DrawerFrame>
      ) : null}
      {confirm ? (
        <ModalFrame label="Beleg löschen?" onClose={() => setConfirm(false)} busy={busy}>
          <button type="button">Abbrechen</button>
        </ModalFrame>
      ) : null}
    </main>
  );
}

function render(busy = false) {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  act(() => root!.render(<Page busy={busy} />));
  return container;
}

const dialogs = () =>
  Array.from(document.querySelectorAll('[role="dialog"][aria-modal="true"]')).map((element) =>
    element.getAttribute("aria-label"),
  );
const click = (selector: string) => act(() => document.querySelector<HTMLElement>(selector)!.click());

describe("the dialog frame", () => {
  it("Escape closes the newest dialog only, focus goes back to each opener, the page behind is inert until all are closed", async () => {
    const view = render();
    const opener = view.querySelector<HTMLElement>("[data-open-drawer]")!;
    opener.focus();
    click("[data-open-drawer]");
    expect(dialogs()).toEqual(["Beleg"]);
    expect(opener.closest("[inert]")).not.toBeNull();
    expect(opener.closest('[aria-hidden="true"]')).not.toBeNull();

    document.querySelector<HTMLElement>("[data-open-confirm]")!.focus();
    click("[data-open-confirm]");
    expect(dialogs()).toEqual(["Beleg", "Beleg löschen?"]);
    expect(document.querySelector("[data-open-confirm]")!.closest("[inert]")).not.toBeNull();
    // Still usable once the page has told the first dialog about the second one's layer.
    await Promise.resolve();
    expect(document.querySelector('[aria-label="Beleg löschen?"]')!.closest("[inert]")).toBeNull();

    press("Escape");
    expect(dialogs()).toEqual(["Beleg"]);
    expect(document.activeElement).toBe(document.querySelector("[data-open-confirm]"));
    expect(document.querySelector("[data-open-confirm]")!.closest("[inert]")).toBeNull();
    expect(opener.closest("[inert]")).not.toBeNull();

    press("Escape");
    expect(dialogs()).toEqual([]);
    expect(document.activeElement).toBe(opener);
    expect([opener.closest("[inert]"), opener.closest('[aria-hidden="true"]')]).toEqual([null, null]);
  });

  it("a busy dialog stays open on Escape and on a click beside it", () => {
    render(true);
    click("[data-open-drawer]");
    click("[data-open-confirm]");
    press("Escape");
    click("[data-modal-backdrop]");
    expect(dialogs()).toEqual(["Beleg", "Beleg löschen?"]);
  });

  it("something added beside an open dialog is behind it as well", async () => {
    const view = render();
    click("[data-open-drawer]");
    const notice = document.createElement("p");
    view.parentElement!.append(notice);
    await Promise.resolve();
    expect(notice.hasAttribute("inert")).toBe(true);
    press("Escape");
    expect(notice.hasAttribute("inert")).toBe(false);
    notice.remove();
  });

  it("a key another control inside has answered does not close the dialog", () => {
    render();
    click("[data-open-drawer]");
    const inside = document.querySelector<HTMLElement>("[data-open-confirm]")!;
    inside.addEventListener("keydown", (event) => event.preventDefault());
    inside.focus();
    press("Escape");
    expect(dialogs()).toEqual(["Beleg"]);
  });
});
