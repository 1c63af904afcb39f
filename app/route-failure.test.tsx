// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { createMemoryRouter, RouterProvider } from "react-router-dom";
import { afterEach, describe, expect, it, vi } from "vitest";
import { routeFailureTitle } from "./route-failure";
import { routes } from "./routes";

// A page that fails to draw shows the German notice inside the frame (never a blank or English
// error page), and the stored text stays as it was.

// The sales page fails whatever it is given, as a page would on a form nobody foresaw; the
// workspace's other pages draw as they do.
vi.mock("./workspace/page", async (importOriginal) => {
  const real = await importOriginal<typeof import("./workspace/page")>();
  const { createElement } = await import("react");
  const { useMatches } = await import("react-router-dom");
  return {
    default: function FailingSalesPage() {
      if ((useMatches().at(-1)?.handle as { view?: string } | undefined)?.view === "sales")
        throw new Error("unerwartete Form");
      return createElement(real.default);
    },
  };
});

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  document.body.innerHTML = "";
  localStorage.clear();
  root = null;
  vi.restoreAllMocks();
});

const documentKey = "melkar-local-account-data-v1:u1";

function signedIn(document: object): string {
  const account = { id: "u1", email: "a@example.de", displayName: "A", passwordHash: "x", createdAt: "2026-01-01" };
  localStorage.setItem("melkar-local-accounts-v1", JSON.stringify([account]));
  const session = { userId: "u1", email: "a@example.de", displayName: "A", signedInAt: "2026-01-01T00:00:00.000Z" };
  localStorage.setItem("melkar-local-session-v1", JSON.stringify(session));
  localStorage.setItem("melkar-local-active-account-v1", "u1");
  const text = JSON.stringify(document);
  localStorage.setItem(documentKey, text);
  return text;
}

async function shown(path: string, until: string = routeFailureTitle): Promise<HTMLElement> {
  const router = createMemoryRouter(routes, { initialEntries: [path] });
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  act(() => root!.render(<RouterProvider router={router} />));
  // The pages are loaded on demand: slow on a first, cold run.
  const done = () => [until, routeFailureTitle].some((text) => container.textContent?.includes(text));
  for (let i = 0; i < 4000 && !done(); i++)
    await act(async () => await new Promise((resolve) => setTimeout(resolve, 10)));
  return container;
}

describe("a stored entry of another form", () => {
  it("a page that fails to draw shows the German notice inside the frame and keeps the stored text", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const text = signedIn({
      company: { name: "Café Nord", country: "DE" },
      activePeriodId: "2026-01",
      periods: [{ id: "2026-01", label: "Januar 2026", year: 2026, month: 1, status: "open" }],
      receipts: [{ id: "r1", periodId: "2026-01", supplier: "Bäckerei Kern", grossAmount: 5, status: "new" }],
    });
    const container = await shown("/umsaetze");
    expect(container.textContent).toContain(routeFailureTitle);
    expect(container.querySelector('a[href="/konto"]')).not.toBeNull();
    // Only the page failed: the frame with its navigation stays.
    expect(container.querySelector("[data-frame-header]")).not.toBeNull();
    expect(localStorage.getItem(documentKey)).toBe(text);
  });

  it("a business name that is no text leaves the frame and its pages drawn", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    signedIn({
      company: { name: "Café Nord", country: "DE" },
      businesses: [{ id: "business-default", name: { a: 1 } }],
      periods: [],
    });
    const container = await shown("/dashboard", "Jahresübersicht");
    expect(container.textContent).not.toContain(routeFailureTitle);
    expect(container.querySelector("[data-frame-header]")?.textContent).toContain("Betrieb");
    expect(container.textContent).toContain("Jahresübersicht");
  });
});
