// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { invoiceAuditEntry } from "../invoicing/audit-history";
import { AuditHistoryDialog } from "./audit-history-dialog";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement | null = null;

afterEach(() => {
  container?.remove();
  container = null;
});

function render(onClose: () => void) {
  container = document.createElement("div");
  document.body.append(container);
  const entry = invoiceAuditEntry(
    { id: "qv-inv-1", invoiceNumber: "RE-2026-001" },
    "sent",
    "2026-05-28T10:00:00.000Z",
    [{ field: "status", label: "Status", before: "Ausgestellt", after: "Versendet" }],
  );
  const root = createRoot(container);
  act(() =>
    root.render(
      <AuditHistoryDialog documentLabel="Rechnung" documentNumber="RE-2026-001" entries={[entry]} onClose={onClose} />,
    ),
  );
  return { container, root };
}

describe("AuditHistoryDialog", () => {
  it("shows the entry and closes by its button and by a click beside it, not inside", () => {
    const onClose = vi.fn();
    const { container, root } = render(onClose);
    const text = container.textContent ?? "";
    for (const part of [
      "Änderungsverlauf",
      "Rechnung RE-2026-001",
      "Automatisch protokollierte fachliche Änderungen.",
      "Als versendet markiert",
      "Dokument RE-2026-001",
      "28.05.2026, 12:00",
      "Ausgestellt → Versendet",
    ]) {
      expect(text).toContain(part);
    }
    expect(container.querySelector("strong")?.textContent).toBe("Versendet");
    act(() => container.querySelector<HTMLElement>("[role=dialog]")!.click());
    expect(onClose).not.toHaveBeenCalled();
    act(() => container.querySelector<HTMLElement>('button[aria-label="Änderungsverlauf schließen"]')!.click());
    act(() => container.querySelector<HTMLElement>('[data-testid="audit-history-backdrop"]')!.click());
    expect(onClose).toHaveBeenCalledTimes(2);
    act(() => root.unmount());
  });
});
