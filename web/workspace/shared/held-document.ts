import { listenWindowEvent, windowClosingEvent } from "../../accounting/window-events";
import { timedStep } from "../../base/step-marks";
import { afterNextFrame } from "../../base/tasks";
import { isOversizedLogoDataUrl, sharePageDocument, writeStoredAppData } from "../../store/data-store";
import type { WorkspaceData } from "../../store/types";

// The workspace's data document between views. The document last read from or written to the
// page storage is held with the stored text it matches: a view opened next starts from it while
// the stored text is unchanged, so a move between views neither parses, prepares nor writes the
// whole document again (the stored text is the document's head, which changes with every part
// written). A write that only records a newly picked month waits until the month is
// on screen; any other read of the held document, the view's end and the page's hiding take it
// first.

// `merged`: the last write laid the document onto another writer's newer text, so the stored text
// is not this document's; the next write merges again and no view opens from it.
let heldState: { key: string; text: string; document: WorkspaceData; merged?: boolean } | null = null;

/** The held document, shared with the page's background jobs unless it was merged. */
function hold(next: typeof heldState): void {
  heldState = next;
  sharePageDocument(next?.key ?? "", next && !next.merged ? next.text : null, next?.document);
}

let pending: { storage: Storage; key: string; document: WorkspaceData; cancel: () => void } | null = null;

function storedText(storage: Storage, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

/** The held document, when the stored text is still the one it was read from or written as. */
export function heldDocument(storage: Storage | null, key: string): WorkspaceData | null {
  flushDocumentWrite();
  if (!storage || !heldState || heldState.key !== key || heldState.merged) return null;
  return storedText(storage, key) === heldState.text ? heldState.document : null;
}

/** Whether this document is the one the storage holds under the key. */
export function isHeld(key: string, document: WorkspaceData): boolean {
  return heldState?.key === key && heldState.document === document;
}

/** Holds a document just read from the stored text, so it is not written back unchanged. */
export function holdReadDocument(key: string, text: string, document: WorkspaceData): void {
  hold({ key, text, document });
}

/** Writes the document now; a write put off before is replaced by it. Throws what the storage throws. */
export function writeDocument(storage: Storage, key: string, document: WorkspaceData): void {
  dropDocumentWrite();
  // The held document is the one this one was made from: what another writer stored since stays.
  const base =
    heldState?.key === key
      ? { text: heldState.merged ? null : heldState.text, document: heldState.document }
      : undefined;
  let written: WorkspaceData;
  try {
    written = timedStep("write", () => writeStoredAppData(storage, document, key, base ? { base } : {}));
  } catch (error) {
    hold(null);
    throw error;
  }
  const text = hasOversizedLogo(document) ? null : storedText(storage, key);
  hold(text === null ? null : { key, text, document, merged: written !== document });
}

/** A stored copy that leaves out an oversized logo is not the document: the next view reads it anew. */
function hasOversizedLogo(document: WorkspaceData): boolean {
  const logos = [document.company?.logoDataUrl, ...(document.businesses ?? []).map((business) => business.logoDataUrl)];
  return logos.some((logo) => isOversizedLogoDataUrl(logo));
}

/**
 * Holds the document another writer stored as `text`, while the storage still holds that text:
 * it is then taken as read, neither parsed nor written back. False when it cannot be held.
 */
export function holdWrittenDocument(storage: Storage, key: string, text: string, document: WorkspaceData): boolean {
  if (storedText(storage, key) !== text || hasOversizedLogo(document)) return false;
  dropDocumentWrite();
  hold({ key, text, document });
  return true;
}

/** Writes the document once the next frame is drawn (or after 100 ms where no frame comes). */
export function writeDocumentAfterFrame(
  storage: Storage,
  key: string,
  document: WorkspaceData,
  onError: (error: unknown) => void,
): void {
  dropDocumentWrite();
  const write = () => {
    if (pending?.document !== document) return;
    pending = null;
    try {
      writeDocument(storage, key, document);
    } catch (error) {
      onError(error);
    }
  };
  pending = { storage, key, document, cancel: afterNextFrame(write) };
  flushOnHide();
}

/** Forgets a write put off, when the stored document is about to be read anew. */
export function dropDocumentWrite(): void {
  pending?.cancel();
  pending = null;
}

/** Runs a write put off at once. */
export function flushDocumentWrite(): void {
  const waiting = pending;
  if (!waiting) return;
  dropDocumentWrite();
  try {
    writeDocument(waiting.storage, waiting.key, waiting.document);
  } catch (error) {
    console.warn("Daten konnten nicht gespeichert werden:", error);
  }
}

let hideListening = false;

function flushOnHide(): void {
  if (hideListening || typeof window === "undefined") return;
  hideListening = true;
  const flush = () => flushDocumentWrite();
  window.addEventListener("pagehide", flush);
  listenWindowEvent(windowClosingEvent, flush);
  window.document.addEventListener("visibilitychange", () => {
    if (window.document.visibilityState === "hidden") flush();
  });
}
