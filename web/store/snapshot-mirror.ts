import type { DesktopStorageSnapshot } from "./types";

// Mirrors the page's persistent key-value entries into the native storage snapshot: one load
// at start, then single-flight saves of all mirrored entries whenever they may have changed.

const mirroredSettings = new Set(["zantor.desktopProviderUrl", "zantor.desktopProviderToken", "zantor.desktopVaultRoot"]);

export const snapshotLoadFailedMessage = "Nativer ZANTOR-Datenstand konnte nicht geladen werden.";
export const snapshotSaveFailedMessage = "Nativer ZANTOR-Datenstand konnte nicht aktualisiert werden.";
export const snapshotApplyFailedMessage = "Nativer ZANTOR-Datenstand konnte nicht übernommen werden.";
export const snapshotSaveIntervalMs = 2000;

export function isMirroredKey(key: string | null | undefined): boolean {
  if (typeof key !== "string") return false;
  return mirroredSettings.has(key) || key.startsWith("melkar-") || key.startsWith("zantor-");
}

type ReadableStorage = Pick<Storage, "length" | "key" | "getItem">;

/** Every mirrored key that holds a value, in the storage's key order. */
export function readMirroredEntries(storage: ReadableStorage): Record<string, string> {
  const entries: Record<string, string> = {};
  for (let index = 0; index < storage.length; index += 1) {
    const key = storage.key(index);
    if (key === null || !isMirroredKey(key)) continue;
    const value = storage.getItem(key);
    if (value === null) continue;
    entries[key] = value;
  }
  return entries;
}

interface StorageOperations {
  setItem(this: Storage, key: string, value: string): void;
  removeItem(this: Storage, key: string): void;
  clear(this: Storage): void;
}

/** Removes mirrored keys the values lack, then writes every member of the values. */
export function applySnapshotValues(
  storage: ReadableStorage,
  values: Record<string, string>,
  operations: Pick<StorageOperations, "setItem" | "removeItem">,
): void {
  const present: string[] = [];
  for (let index = 0; index < storage.length; index += 1) {
    const key = storage.key(index);
    if (key !== null && isMirroredKey(key)) present.push(key);
  }
  for (const key of present) {
    if (!Object.prototype.hasOwnProperty.call(values, key)) operations.removeItem.call(storage as Storage, key);
  }
  for (const [key, value] of Object.entries(values)) {
    if (typeof value === "string") operations.setItem.call(storage as Storage, key, value);
  }
}

export interface VisibilitySource {
  readonly visibilityState: string;
  addEventListener(type: "visibilitychange", listener: () => void): void;
  removeEventListener(type: "visibilitychange", listener: () => void): void;
}

export interface SnapshotMirrorEnvironment {
  /** The page's local storage. */
  storage: Storage;
  /** The object holding the storage operations shared by every storage object (Storage.prototype). */
  operations: StorageOperations;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  visibility?: VisibilitySource;
  log?: (message: string, error: unknown) => void;
}

export class SnapshotMirror {
  ready = false;
  stopped = false;
  pending = false;
  running = false;
  mirroring = false;
  lastSavedText = "";
  private timer: ReturnType<typeof setInterval> | null = null;
  private original: StorageOperations | null = null;
  private loop: Promise<void> = Promise.resolve();
  private readonly onVisibility = () => {
    if (this.env.visibility?.visibilityState === "hidden") this.requestSnapshotSave();
  };

  constructor(private readonly env: SnapshotMirrorEnvironment) {}

  private log(message: string, error: unknown): void {
    (this.env.log ?? ((text, cause) => console.error(text, cause)))(message, error);
  }

  /** Loads and applies the snapshot, then starts mirroring; a failed load leaves everything as it was. */
  async start(): Promise<void> {
    const { storage } = this.env;
    let snapshot: DesktopStorageSnapshot;
    try {
      snapshot = (await this.env.invoke("load_desktop_storage_snapshot", {
        legacyValues: readMirroredEntries(storage),
      })) as DesktopStorageSnapshot;
    } catch (error) {
      this.log(snapshotLoadFailedMessage, error);
      if (!this.stopped) this.ready = true;
      return;
    }
    if (this.stopped) return;
    const operations = this.env.operations;
    this.original = { setItem: operations.setItem, removeItem: operations.removeItem, clear: operations.clear };
    try {
      applySnapshotValues(storage, snapshot?.values ?? {}, this.original);
    } catch (error) {
      // Storage full or refused: the page starts without mirroring, so the snapshot stays as it is.
      this.log(snapshotApplyFailedMessage, error);
      if (!this.stopped) this.ready = true;
      return;
    }
    this.lastSavedText = JSON.stringify(readMirroredEntries(storage));
    this.patchOperations();
    this.timer = setInterval(() => this.requestSnapshotSave(), snapshotSaveIntervalMs);
    this.env.visibility?.addEventListener("visibilitychange", this.onVisibility);
    this.mirroring = true;
    this.requestSnapshotSave();
    this.ready = true;
  }

  private patchOperations(): void {
    const original = this.original as StorageOperations;
    const operations = this.env.operations;
    const local = this.env.storage;
    const mirror = this;
    operations.setItem = function setItem(this: Storage, key: string, value: string) {
      original.setItem.call(this, key, value);
      if (this === local && isMirroredKey(String(key))) mirror.requestSnapshotSave();
    };
    operations.removeItem = function removeItem(this: Storage, key: string) {
      original.removeItem.call(this, key);
      if (this === local && isMirroredKey(String(key))) mirror.requestSnapshotSave();
    };
    operations.clear = function clear(this: Storage) {
      original.clear.call(this);
      if (this === local) mirror.requestSnapshotSave();
    };
  }

  requestSnapshotSave(): void {
    this.pending = true;
    void this.runSnapshotSave();
  }

  async runSnapshotSave(): Promise<void> {
    if (this.running || this.stopped) return;
    this.running = true;
    let release: () => void = () => undefined;
    this.loop = new Promise<void>((resolve) => (release = resolve));
    try {
      while (this.pending && !this.stopped) {
        this.pending = false;
        const values = readMirroredEntries(this.env.storage);
        const text = JSON.stringify(values);
        if (text !== this.lastSavedText) {
          await this.env.invoke("save_desktop_storage_snapshot", { values });
          this.lastSavedText = text;
        }
      }
    } catch (error) {
      this.log(snapshotSaveFailedMessage, error);
    } finally {
      this.running = false;
      release();
      if (this.pending && !this.stopped) void this.runSnapshotSave();
    }
  }

  /**
   * A last save before the window closes: answers true once the snapshot holds the current
   * mirrored entries, false without mirror or when the save failed. Never rejects.
   */
  async flush(): Promise<boolean> {
    for (let attempt = 0; attempt < 2; attempt += 1) {
      if (!this.mirroring || this.stopped) return false;
      this.requestSnapshotSave();
      while (this.running) await this.loop;
      if (JSON.stringify(readMirroredEntries(this.env.storage)) === this.lastSavedText) return true;
    }
    return false;
  }

  stop(): void {
    this.stopped = true;
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    this.env.visibility?.removeEventListener("visibilitychange", this.onVisibility);
    if (this.original) {
      this.env.operations.setItem = this.original.setItem;
      this.env.operations.removeItem = this.original.removeItem;
      this.env.operations.clear = this.original.clear;
      this.original = null;
    }
    this.mirroring = false;
  }
}
