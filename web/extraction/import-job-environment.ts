import {
  dispatchWindowEvent,
  type WindowEventName,
  type WindowEvents,
  type WrittenDocument,
} from "../accounting/window-events";
import { noLocalStorageMessage } from "../files/file-repository";
import {
  pageStorage,
  readStoredAppData,
  sharedPageDocument,
  writeStoredAppData,
  type KeyValueStorage,
} from "../store/data-store";
import type { WorkspaceData } from "../store/types";

// What the two import jobs use of the page: key-value storage with the data document, window
// events and system notifications. Tests replace it.

export interface ImportJobEnvironment {
  storage(): KeyValueStorage | undefined;
  dispatch<N extends WindowEventName>(eventName: N, detail: WindowEvents[N]): void;
  notify(title: string, body: string): void;
}

/** Shown only where notifications are supported and already allowed; never asks. */
export function showJobNotification(title: string, body: string): void {
  try {
    if (typeof Notification === "undefined" || Notification.permission !== "granted") return;
    new Notification(title, { body });
  } catch {
    // A notification that cannot be shown is left out.
  }
}

export const pageJobEnvironment: ImportJobEnvironment = {
  storage: pageStorage,
  dispatch: dispatchWindowEvent,
  notify: showJobNotification,
};

/** The stored data document, else the caller's copy; undefined when neither is usable. */
export function readJobDocument(
  env: ImportJobEnvironment,
  key: string,
  currentData: WorkspaceData | undefined,
): WorkspaceData | undefined {
  const storage = env.storage();
  const text = storage ? storage.getItem(key) : null;
  // The workspace's document of this very text: taken, not parsed again.
  const shared = storage ? sharedPageDocument(storage, key, text) : undefined;
  const stored = shared ?? (storage ? readStoredAppData(storage, key).data : undefined);
  if (stored && typeof stored === "object" && !Array.isArray(stored)) {
    jobBases.set(key, { text, document: stored });
    return stored as WorkspaceData;
  }
  jobBases.delete(key);
  return currentData && typeof currentData === "object" ? currentData : undefined;
}

/** The document a job read last, per key: its write keeps what others stored while it ran. */
const jobBases = new Map<string, { text: string | null; document: unknown }>();

/**
 * Lets the key's base go when a job ends: a later write by the views would leave it holding a
 * replaced document and its text. A job reads again before each write, so none relies on it.
 */
export function releaseJobDocument(key: string): void {
  jobBases.delete(key);
}

/** The keys a job base is held for. */
export function heldJobDocumentKeys(): string[] {
  return [...jobBases.keys()];
}

/**
 * Writes the job's document; answers the stored text with the document it is the text of, or
 * undefined when the write was laid onto another writer's newer text.
 */
export function writeJobDocument(
  env: ImportJobEnvironment,
  key: string,
  data: WorkspaceData,
): WrittenDocument | undefined {
  const storage = env.storage();
  if (!storage) throw new Error(noLocalStorageMessage);
  const base = jobBases.get(key);
  const written = writeStoredAppData(storage, data, key, base ? { base } : {});
  const text = written === data ? storage.getItem(key) : null;
  // A later write of the same job starts from this document.
  jobBases.set(key, { text, document: data });
  return text === null ? undefined : { text, document: data };
}
