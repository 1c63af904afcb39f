import { afterEach, describe, expect, it, vi } from "vitest";
import { createInitialWorkspaceData } from "../../store/company";
import { MemoryStorage } from "../../store/memory-storage";
import type { WorkspaceData } from "../../store/types";
import { dispatchWindowEvent, windowClosingEvent } from "../../accounting/window-events";
import { dropDocumentWrite, heldDocument, isHeld, writeDocument, writeDocumentAfterFrame } from "./held-document";
import { storedWholeText } from "../../store/stored-parts";

const key = "melkar-local-account-data-v1:held";

function documentNamed(name: string): WorkspaceData {
  return createInitialWorkspaceData({ name, country: "DE", businessType: "Handel", filingFrequency: "monatlich" });
}

afterEach(() => {
  dropDocumentWrite();
  vi.unstubAllGlobals();
});

describe("held document", () => {
  it("is reused while the stored text is unchanged, and read anew once another writer changed it", () => {
    const storage = new MemoryStorage();
    const document = documentNamed("Bäckerei Öztürk");
    writeDocument(storage, key, document);
    expect(isHeld(key, document)).toBe(true);
    expect(heldDocument(storage, key)).toBe(document);
    expect(heldDocument(storage, "another-key")).toBeNull();
    storage.setItem(key, JSON.stringify({ ...document, activePeriodId: "2026-02" }));
    expect(heldDocument(storage, key)).toBeNull();
  });

  it("is not held when its stored copy leaves out an oversized logo", () => {
    const storage = new MemoryStorage();
    const document = documentNamed("Logo GmbH");
    const withLogo = {
      ...document,
      company: { ...document.company, logoDataUrl: `data:image/png;base64,${"A".repeat(300_001)}` },
    };
    writeDocument(storage, key, withLogo);
    expect(JSON.parse(storedWholeText(storage, key) ?? "{}").company.logoDataUrl).toBeUndefined();
    expect(heldDocument(storage, key)).toBeNull();
  });

  it("writes a month pick after the frame, at once when a view reads it first, and not at all when dropped", () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    vi.stubGlobal("cancelAnimationFrame", () => undefined);
    const storage = new MemoryStorage();
    const first = documentNamed("Erster Stand");
    writeDocument(storage, key, first);
    const picked = { ...first, activePeriodId: "2026-07" };

    writeDocumentAfterFrame(storage, key, picked, () => undefined);
    expect(JSON.parse(storedWholeText(storage, key) ?? "{}").activePeriodId).toBe(first.activePeriodId);
    expect(heldDocument(storage, key)).toBe(picked);
    expect(JSON.parse(storedWholeText(storage, key) ?? "{}").activePeriodId).toBe("2026-07");

    const dropped = { ...picked, activePeriodId: "2026-08" };
    writeDocumentAfterFrame(storage, key, dropped, () => undefined);
    dropDocumentWrite();
    for (const frame of frames) frame(0);
    expect(heldDocument(storage, key)).toBe(picked);
  });

  it("writes a month pick put off when the desktop window is about to close", () => {
    const page = Object.assign(new EventTarget(), {
      document: Object.assign(new EventTarget(), { visibilityState: "visible" }),
    });
    vi.stubGlobal("window", page);
    vi.stubGlobal("requestAnimationFrame", () => 1);
    vi.stubGlobal("cancelAnimationFrame", () => undefined);
    const storage = new MemoryStorage();
    const first = documentNamed("Erster Stand");
    writeDocument(storage, key, first);
    writeDocumentAfterFrame(storage, key, { ...first, activePeriodId: "2026-09" }, () => undefined);
    dispatchWindowEvent(windowClosingEvent, null);
    expect(JSON.parse(storedWholeText(storage, key) ?? "{}").activePeriodId).toBe("2026-09");
  });
});
