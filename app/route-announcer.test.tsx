// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { MemoryRouter, useNavigate } from "react-router-dom";
import { afterEach, describe, expect, it } from "vitest";
import { AnnounceRouteChange } from "./route-announcer";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  document.body.innerHTML = "";
  root = null;
});

let navigate: (path: string) => void = () => undefined;
function Navigator() {
  navigate = useNavigate();
  return null;
}

function mount() {
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  act(() =>
    root!.render(
      <MemoryRouter initialEntries={["/"]}>
        <Navigator />
        <AnnounceRouteChange />
      </MemoryRouter>,
    ),
  );
}

async function settle() {
  await act(async () => await new Promise((resolve) => setTimeout(resolve, 0)));
}

describe("focus after a move to another route", () => {
  it("goes to the new page's heading once it shows", async () => {
    mount();
    act(() => navigate("/belege"));
    const heading = document.createElement("h1");
    heading.textContent = "Belege";
    document.body.append(heading);
    await settle();
    expect(document.activeElement).toBe(heading);
  });

  it("stays in a field the user went to before the heading showed", async () => {
    mount();
    act(() => navigate("/belege"));
    const field = document.createElement("input");
    document.body.append(field);
    field.focus();
    await settle();
    const heading = document.createElement("h1");
    heading.textContent = "Belege";
    document.body.append(heading);
    await settle();
    expect(document.activeElement).toBe(field);
  });
});
