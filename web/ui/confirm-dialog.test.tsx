// @vitest-environment jsdom
import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ConfirmDialog } from "./confirm-dialog";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let container: HTMLDivElement | null = null;

afterEach(() => {
  act(() => root?.unmount());
  container?.remove();
  root = null;
  container = null;
});

/** A page whose button asks before it deletes; the answers are counted by the spies. */
function Page({ onConfirm, onCancel }: { onConfirm: () => void; onCancel: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <main>
      <button type="button" data-opener onClick={() => setOpen(true)}>
        Kunde löschen
      </button>
      {open ? (
        <ConfirmDialog
          danger
          eyebrow="Kunde löschen"
          title="Muster GmbH wirklich löschen?"
          text="Verknüpfte Dokumente bleiben erhalten."
          confirmLabel="Löschen"
          onCancel={() => {
            onCancel();
            setOpen(false);
          }}
          onConfirm={() => {
            onConfirm();
            setOpen(false);
          }}
        />
      ) : null}
    </main>
  );
}

function open() {
  const onConfirm = vi.fn();
  const onCancel = vi.fn();
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  act(() => root!.render(<Page onConfirm={onConfirm} onCancel={onCancel} />));
  const opener = container.querySelector<HTMLButtonElement>("[data-opener]")!;
  opener.focus();
  act(() => opener.click());
  return { onConfirm, onCancel, opener };
}

const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]');
const button = (name: string) =>
  Array.from(dialog()!.querySelectorAll("button")).find((element) => element.textContent === name)!;

describe("the confirmation dialog", () => {
  it("is named by its title, starts on cancel and gives focus back when Escape cancels", () => {
    const { onConfirm, onCancel, opener } = open();
    const titleId = dialog()!.getAttribute("aria-labelledby")!;
    expect(document.getElementById(titleId)!.textContent).toBe("Muster GmbH wirklich löschen?");
    expect(document.activeElement).toBe(button("Abbrechen"));
    act(
      () =>
        void document.activeElement!.dispatchEvent(
          new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }),
        ),
    );
    expect(dialog()).toBeNull();
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onConfirm).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(opener);
  });

  it("calls back once on confirm, and cancel does not confirm", () => {
    const first = open();
    act(() => button("Löschen").click());
    expect(first.onConfirm).toHaveBeenCalledTimes(1);
    expect(first.onCancel).not.toHaveBeenCalled();
    act(() => root!.unmount());
    container!.remove();
    root = null;

    const second = open();
    act(() => button("Abbrechen").click());
    expect(second.onCancel).toHaveBeenCalledTimes(1);
    expect(second.onConfirm).not.toHaveBeenCalled();
  });
});
