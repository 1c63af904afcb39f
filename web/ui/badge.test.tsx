// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, it } from "vitest";
import { Badge } from "./badge";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

it.each([
  [
    "a tag before its title",
    <p>
      <Badge className="mr-2">Prüfen</Badge>
      <span>Ausgänge mit Beleg</span>
    </p>,
    "Prüfen: Ausgänge mit Beleg",
  ],
  [
    "a tag after its name",
    <p>
      März 2026
      <Badge before className="ml-1">
        aktiv
      </Badge>
    </p>,
    "März 2026 aktiv",
  ],
])("%s is read apart from it", (_, node, text) => {
  const container = document.createElement("div");
  const root = createRoot(container);
  act(() => root.render(node));
  expect(container.textContent).toBe(text);
  act(() => root.unmount());
});
