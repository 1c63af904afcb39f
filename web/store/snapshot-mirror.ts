import { measureSince } from "../base/step-marks";
import { errorText } from "../base/error-text";
import { MemoryStorage } from "./memory-storage";
import {
  damagedStoredParts,
  journalFileSource,
  snapshotFileSource,
  takeBackDamagedParts,
  type PartSource,
} from "./part-recovery";
import { dismissStorageNotice, publishStorageNotice } from "./storage-notices";
import type { DesktopStorageSnapshot } from "./types";

// Mirrors the page's persistent key-value entries into the native storage snapshot: one load
// at start, then single-flight saves whenever one of them changed. A save carries only what
// changed since the last one (new values, removed keys, and for a long value the one stretch
// of text that differs) with the serial of the state it changes; the native side appends it to
// its journal. A failed save leaves the native state as it was, so the retry sends the changes
// since the last successful one; only a native side holding another state asks for all entries.
//
// Where the page lets it, the mirrored entries are served from memory (the page's localStorage
// is replaced by a MirroredPageStorage), so the account's data never meets the web view's
// key-value quota; the native snapshot holds them, and the web view's own storage keeps a copy
// of each entry that fits, written after every successful save. Other keys go to the web view's
// storage as before.

const mirroredSettings = new Set([
  "zantor.desktopProviderUrl",
  "zantor.desktopProviderToken",
  "zantor.desktopVaultRoot",
]);

export const snapshotLoadFailedMessage = "Nativer ZANTOR-Datenstand konnte nicht geladen werden.";
export const snapshotSaveFailedMessage = "Nativer ZANTOR-Datenstand konnte nicht aktualisiert werden.";
export const snapshotApplyFailedMessage = "Nativer ZANTOR-Datenstand konnte nicht übernommen werden.";
/** Shown while saves fail; the page keeps its entries and retries. */
export const snapshotSaveFailedNotice =
  "Ihre Änderungen konnten nicht in den lokalen ZANTOR-Datenstand geschrieben werden. Sie bleiben in diesem Fenster erhalten, ZANTOR versucht es erneut; bitte schließen Sie das Fenster erst nach erfolgreichem Speichern.";

/** The notice with the native side's cause (what failed, why, and what the user can do). */
export function snapshotSaveFailedNoticeFor(error: unknown): string {
  const cause = errorText(error);
  if (!cause) return snapshotSaveFailedNotice;
  return `Ihre Änderungen konnten nicht in den lokalen ZANTOR-Datenstand geschrieben werden. Ursache: ${cause.replace(/\.?$/, ".")} Sie bleiben in diesem Fenster erhalten; ZANTOR speichert sie von selbst, sobald es wieder möglich ist. Bitte schließen Sie das Fenster erst nach erfolgreichem Speichern.`;
}
export const snapshotLoadFailedNotice =
  "Der lokale ZANTOR-Datenstand konnte nicht geladen werden. Angezeigt werden die Daten dieses Fensters; Änderungen werden bis zum nächsten Start nicht in den Datenstand übernommen.";
export const snapshotSaveIntervalMs = 2000;
/** Values at least this long are saved as the stretch that changed. */
export const spliceMinLength = 4096;
/** Longer values get no copy in the web view's storage (its quota is about 5 million characters). */
export const webViewCopyMaxLength = 2_500_000;
/**
 * The key in the web view's storage under which the page notes the serial of the saved state its
 * copies were taken from (written after the copies); the load sends it, so copies of a later save
 * win over a native state that lost it. Not a mirrored key.
 */
export const webViewSerialKey = "zantorDesktopStorageSerial";

const loneSurrogate = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

/** The text with each lone UTF-16 surrogate replaced by U+FFFD; everything else as it was. */
export function wellFormedText(text: string): string {
  const native = text as string & { isWellFormed?: () => boolean; toWellFormed?: () => string };
  if (typeof native.isWellFormed === "function" && typeof native.toWellFormed === "function") {
    return native.isWellFormed() ? text : native.toWellFormed();
  }
  return text.replace(loneSurrogate, "\ufffd");
}

/** The one stretch in which two texts differ: `remove` code units at `at` of before become `insert`. */
export interface TextSplice {
  at: number;
  remove: number;
  insert: string;
}

const compareBlock = 4096;
/** Equal blocks grow up to this length, so a long common stretch takes few comparisons. */
const largestCompareBlock = 1 << 20;

function commonPrefix(a: string, b: string, limit: number): number {
  let i = 0;
  let block = compareBlock;
  for (;;) {
    if (i + block <= limit && a.substring(i, i + block) === b.substring(i, i + block)) {
      i += block;
      block = Math.min(block * 2, largestCompareBlock);
    } else if (block > compareBlock) block /= 2;
    else break;
  }
  while (i < limit && a.charCodeAt(i) === b.charCodeAt(i)) i += 1;
  return i;
}

function commonSuffix(a: string, b: string, limit: number): number {
  let n = 0;
  let block = compareBlock;
  for (;;) {
    if (
      n + block <= limit &&
      a.substring(a.length - n - block, a.length - n) === b.substring(b.length - n - block, b.length - n)
    ) {
      n += block;
      block = Math.min(block * 2, largestCompareBlock);
    } else if (block > compareBlock) block /= 2;
    else break;
  }
  while (n < limit && a.charCodeAt(a.length - 1 - n) === b.charCodeAt(b.length - 1 - n)) n += 1;
  return n;
}

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;
const isLowSurrogate = (code: number) => code >= 0xdc00 && code <= 0xdfff;

/** The stretch that turns before into after; it never ends between the halves of a surrogate pair. */
export function textSplice(before: string, after: string): TextSplice {
  const limit = Math.min(before.length, after.length);
  let start = commonPrefix(before, after, limit);
  if (start > 0 && isHighSurrogate(before.charCodeAt(start - 1))) start -= 1;
  let end = commonSuffix(before, after, limit - start);
  if (end > 0 && isLowSurrogate(before.charCodeAt(before.length - end))) end -= 1;
  return { at: start, remove: before.length - start - end, insert: after.slice(start, after.length - end) };
}

/** What a save sends to the native journal. */
export interface StorageChanges {
  set: Record<string, string>;
  remove: string[];
  /** With `from`: a new entry made from that removed entry's saved value. */
  splice: (TextSplice & { key: string; from?: string })[];
}

/** A key's name without its last segment: a part stored anew under a new key keeps it. */
const stemOf = (key: string) => key.slice(0, Math.max(0, key.lastIndexOf(":")));

/**
 * The changes from the saved entries to the current ones of the keys a save looks at (null: the
 * key holds no value); null when none of them changed. A long new entry beside a removed one of
 * the same stem (a stored part written anew under a new key) goes as the stretch that changed
 * from the removed one, when that stretch is the smaller part of it.
 */
export function storageChanges(
  saved: ReadonlyMap<string, string>,
  current: ReadonlyMap<string, string | null>,
): StorageChanges | null {
  const changes: StorageChanges = { set: {}, remove: [], splice: [] };
  const added: [string, string][] = [];
  let any = false;
  for (const [key, value] of current) {
    const before = saved.get(key);
    if (value === null) {
      if (before === undefined) continue;
      changes.remove.push(key);
    } else if (before === value) continue;
    else if (before !== undefined && before.length >= spliceMinLength && value.length >= spliceMinLength) {
      changes.splice.push({ key, ...textSplice(before, value) });
    } else if (before === undefined && value.length >= spliceMinLength && key.includes(":")) {
      added.push([key, value]);
    } else {
      changes.set[key] = value;
    }
    any = true;
  }
  const removedByStem = new Map<string, string>();
  for (const key of changes.remove)
    if ((saved.get(key) as string).length >= spliceMinLength) removedByStem.set(stemOf(key), key);
  for (const [key, value] of added) {
    const from = removedByStem.get(stemOf(key));
    const splice = from === undefined ? null : textSplice(saved.get(from) as string, value);
    if (from !== undefined && splice && splice.insert.length * 2 < value.length)
      changes.splice.push({ key, from, ...splice });
    else changes.set[key] = value;
  }
  return any ? changes : null;
}

/** What the user would lose with these unsaved keys, in German ("Ihre letzten Änderungen an …"). */
export function describeUnsavedKeys(keys: readonly string[]): string {
  const parts = new Set<string>();
  for (const key of keys) {
    if (key.startsWith("melkar-unreadable-v1:")) parts.add("beiseitegelegten Datenständen");
    else if (key.includes(":quorvel")) parts.add("Rechnungen und Angeboten");
    else if (
      key.startsWith("melkar-local-account-data-v1:") ||
      key === "melkar-data-v1" ||
      key.startsWith("melkar-data-v1:")
    )
      parts.add("Buchungsdaten (Umsätze, Belege, Kontoauszüge, Monate)");
    else if (key.startsWith("melkar-local-")) parts.add("Konten und Anmeldung");
    else parts.add("Einstellungen");
  }
  const list = [...parts];
  if (list.length === 0) return "Ihre letzten Änderungen";
  const named = list.length === 1 ? list[0] : `${list.slice(0, -1).join(", ")} und ${list[list.length - 1]}`;
  return `Ihre letzten Änderungen an ${named}`;
}

export function isMirroredKey(key: string | null | undefined): boolean {
  if (typeof key !== "string") return false;
  return mirroredSettings.has(key) || key.startsWith("melkar-") || key.startsWith("zantor-");
}

type ReadableStorage = Pick<Storage, "length" | "key" | "getItem">;

/**
 * Every mirrored key that holds a value, in the storage's key order; a lone surrogate in a value
 * is replaced by U+FFFD (the native side stores UTF-8 only), so one such value never blocks a save.
 */
export function readMirroredEntries(storage: ReadableStorage): Record<string, string> {
  const entries: Record<string, string> = {};
  if (storage instanceof MemoryStorage) {
    for (const [key, value] of storage.entries()) if (isMirroredKey(key)) entries[key] = wellFormedText(value);
    return entries;
  }
  for (let index = 0; index < storage.length; index += 1) {
    const key = storage.key(index);
    if (key === null || !isMirroredKey(key)) continue;
    const value = storage.getItem(key);
    if (value === null) continue;
    entries[key] = wellFormedText(value);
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

/** The page's local storage in memory: mirrored keys live here, the others go through to the web view's storage. */
export class MirroredPageStorage extends MemoryStorage {
  // Private fields: the page sees only its entries as the storage's keys.
  readonly #backing: Storage;
  readonly #backingOperations: Pick<StorageOperations, "setItem" | "removeItem" | "clear">;
  readonly #onChange: (key: string | null) => void;

  /** `onChange` hears each mirrored key whose value changed, null when all may have. */
  constructor(
    backing: Storage,
    backingOperations: Pick<StorageOperations, "setItem" | "removeItem" | "clear">,
    onChange: (key: string | null) => void,
  ) {
    super();
    this.#backing = backing;
    this.#backingOperations = backingOperations;
    this.#onChange = onChange;
  }

  setItem(key: string, value: string): void {
    const name = String(key);
    const text = String(value);
    if (!isMirroredKey(name)) this.#backingOperations.setItem.call(this.#backing, name, text);
    const before = this.getItem(name);
    super.setItem(name, text);
    if (isMirroredKey(name) && before !== text) this.#onChange(name);
  }

  removeItem(key: string): void {
    const name = String(key);
    if (!isMirroredKey(name)) this.#backingOperations.removeItem.call(this.#backing, name);
    const had = this.getItem(name) !== null;
    super.removeItem(name);
    if (isMirroredKey(name) && had) this.#onChange(name);
  }

  clear(): void {
    this.#backingOperations.clear.call(this.#backing);
    super.clear();
    this.#onChange(null);
  }

  /** Fills the memory without requests: the web view's entries, then the snapshot's values. */
  fill(entries: Iterable<[string, string]>): void {
    for (const [key, value] of entries) super.setItem(key, value);
  }
}

export interface VisibilitySource {
  readonly visibilityState: string;
  addEventListener(type: "visibilitychange", listener: () => void): void;
  removeEventListener(type: "visibilitychange", listener: () => void): void;
}

export interface SnapshotMirrorEnvironment {
  /** The page's local storage (the web view's own). */
  storage: Storage;
  /** The object holding the storage operations shared by every storage object (Storage.prototype). */
  operations: StorageOperations;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /**
   * Puts the memory storage in place of the page's local storage; true when the page now
   * reads and writes it. Without it the web view's storage is mirrored in place.
   */
  install?(memory: Storage): boolean;
  visibility?: VisibilitySource;
  log?: (message: string, error: unknown) => void;
  notify?: (text: string) => void;
}

interface SnapshotAnswer {
  notice?: unknown;
  serial?: unknown;
  /** The native side holds another state than the one the changes were taken from. */
  needsAll?: unknown;
}

function serialText(answer: SnapshotAnswer | null | undefined): string | null {
  const serial = answer?.serial;
  if (typeof serial === "number" && Number.isSafeInteger(serial) && serial >= 0) return String(serial);
  if (typeof serial === "string" && /^\d{1,15}$/.test(serial)) return serial;
  return null;
}

function entriesOf(storage: ReadableStorage): [string, string][] {
  const out: [string, string][] = [];
  for (let index = 0; index < storage.length; index += 1) {
    const key = storage.key(index);
    const value = key === null ? null : storage.getItem(key);
    if (key !== null && value !== null) out.push([key, value]);
  }
  return out;
}

let activeMirror: SnapshotMirror | null = null;

/** The snapshot file the last write replaced, kept beside it with its journal. */
const backupFileName = "desktop-storage-v1.json.backup";

/**
 * Resolves once the changes made so far are in the native snapshot: false when that save
 * failed; true where nothing is mirrored (the page's own storage holds them then).
 */
export async function changesPersisted(): Promise<boolean> {
  const mirror = activeMirror;
  if (!mirror || !mirror.mirroring || mirror.stopped) return true;
  return mirror.flush();
}

export class SnapshotMirror {
  ready = false;
  stopped = false;
  pending = false;
  running = false;
  mirroring = false;
  private scheduled = false;
  /** The memory storage the page uses, when installed. */
  memory: MirroredPageStorage | null = null;
  /** The entries of the last successful save (or of the state right after the start). */
  private saved = new Map<string, string>();
  /**
   * The mirrored keys written since the last successful save; a save compares only these, unless
   * `writtenAny` says that any key may have changed (the web view's storage mirrored in place,
   * where named-property writes pass the patched operations by; a clear; the page hidden).
   */
  private written = new Set<string>();
  private writtenAny = false;
  /** The serial of that state, when the native side named it. */
  private savedSerial: number | null = null;
  /** The notice shown while saves fail (it names the cause). */
  private failedNotice: string | null = null;
  /** The retry of a failed save; nothing runs on a clock otherwise. */
  private timer: ReturnType<typeof setTimeout> | null = null;
  private original: StorageOperations | null = null;
  private loop: Promise<void> = Promise.resolve();
  private readonly onVisibility = () => {
    if (this.env.visibility?.visibilityState === "hidden") this.noteWritten(null);
  };

  constructor(private readonly env: SnapshotMirrorEnvironment) {}

  private log(message: string, error: unknown): void {
    (this.env.log ?? ((text, cause) => console.error(text, cause)))(message, error);
  }

  private notify(text: string): void {
    (this.env.notify ?? publishStorageNotice)(text);
  }

  /** The storage the page reads and writes. */
  get pageStorage(): Storage {
    return this.memory ?? this.env.storage;
  }

  /** Loads and applies the snapshot, then starts mirroring; a failed load leaves everything as it was. */
  async start(): Promise<void> {
    const { storage } = this.env;
    let snapshot: DesktopStorageSnapshot & SnapshotAnswer;
    try {
      const webViewSerial = this.readWebViewSerial();
      snapshot = (await this.env.invoke("load_desktop_storage_snapshot", {
        legacyValues: readMirroredEntries(storage),
        ...(webViewSerial !== null ? { webViewSerial } : {}),
      })) as DesktopStorageSnapshot;
    } catch (error) {
      this.log(snapshotLoadFailedMessage, error);
      this.notify(`${snapshotLoadFailedNotice} (${String(error)})`);
      if (!this.stopped) this.ready = true;
      return;
    }
    if (this.stopped) return;
    if (typeof snapshot?.notice === "string" && snapshot.notice) this.notify(snapshot.notice);
    const operations = this.env.operations;
    const original = { setItem: operations.setItem, removeItem: operations.removeItem, clear: operations.clear };
    this.original = original;
    const values = snapshot?.values ?? {};
    // The web view's own copies, before the snapshot's values replace them: a part the snapshot
    // holds damaged may be intact there.
    const webViewCopy = new Map(entriesOf(storage));
    if (this.env.install) {
      const memory = new MirroredPageStorage(storage, original, (key) => this.noteWritten(key));
      memory.fill(entriesOf(storage));
      applySnapshotValues(memory, values, {
        setItem: (key, value) => memory.fill([[key, value]]),
        removeItem: (key) => MemoryStorage.prototype.removeItem.call(memory, key),
      });
      if (this.env.install(memory)) {
        this.memory = memory;
        this.original = null;
      }
    }
    if (!this.memory) {
      try {
        applySnapshotValues(storage, values, original);
      } catch (error) {
        // Storage full or refused: the page starts without mirroring, so the snapshot stays as it is.
        this.log(snapshotApplyFailedMessage, error);
        this.notify(`${snapshotLoadFailedNotice} (${String(error)})`);
        if (!this.stopped) this.ready = true;
        return;
      }
      this.patchOperations();
      this.writtenAny = true;
    }
    this.saved = new Map(Object.entries(readMirroredEntries(this.pageStorage)));
    const serial = serialText(snapshot);
    this.savedSerial = serial === null ? null : Number(serial);
    if (serial !== null && serial !== this.readWebViewSerial()) {
      // The web view's copies are of another state: brought to the loaded one before its serial is noted.
      if (this.memory) this.copyToWebViewStorage(this.webViewCopiesDiffering());
      this.noteWebViewSerial(serial);
    }
    await this.takeBackDamagedParts(webViewCopy);
    if (this.stopped) return;
    this.env.visibility?.addEventListener("visibilitychange", this.onVisibility);
    this.mirroring = true;
    activeMirror = this;
    this.requestSnapshotSave();
    this.ready = true;
  }

  /**
   * Takes each part that does not read back from an intact copy (the web view's own, the
   * backup, the backup's journal) before the page reads it and before a write replaces those
   * files; the first save stores it again.
   */
  private async takeBackDamagedParts(webViewCopy: ReadonlyMap<string, string>): Promise<void> {
    const storage = this.pageStorage;
    if (damagedStoredParts(storage).length === 0) return;
    const sources: PartSource[] = [
      {
        name: "dem Speicher dieses Fensters",
        entries: (key) => {
          const copy = webViewCopy.get(key);
          return copy !== undefined && copy !== storage.getItem(key) ? [copy] : [];
        },
      },
    ];
    for (const name of [backupFileName, `${backupFileName}.journal`]) {
      let text: string;
      try {
        const bytes = (await this.env.invoke("read_kept_storage_file", { name })) as Uint8Array | number[];
        text = new TextDecoder().decode(bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes));
      } catch {
        continue; // none there, or not readable: the other copies are tried
      }
      sources.push(
        name === backupFileName
          ? snapshotFileSource(`der Sicherungskopie „${name}“`, text)
          : journalFileSource(`dem Änderungsprotokoll der Sicherungskopie „${name}“`, text),
      );
    }
    const notice = takeBackDamagedParts(storage, sources);
    if (notice) this.notify(notice);
  }

  private patchOperations(): void {
    const original = this.original as StorageOperations;
    const operations = this.env.operations;
    const local = this.env.storage;
    const mirror = this;
    operations.setItem = function setItem(this: Storage, key: string, value: string) {
      original.setItem.call(this, key, value);
      if (this === local && isMirroredKey(String(key))) mirror.noteWritten(String(key));
    };
    operations.removeItem = function removeItem(this: Storage, key: string) {
      original.removeItem.call(this, key);
      if (this === local && isMirroredKey(String(key))) mirror.noteWritten(String(key));
    };
    operations.clear = function clear(this: Storage) {
      original.clear.call(this);
      if (this === local) mirror.noteWritten(null);
    };
  }

  /** Notes a written mirrored key (null: any key may have changed) and asks for a save. */
  private noteWritten(key: string | null): void {
    if (key === null) this.writtenAny = true;
    else this.written.add(key);
    this.requestSnapshotSave();
  }

  /**
   * The current values of the keys a save compares (null: no value), each lone surrogate replaced
   * (the native side stores UTF-8 only): the keys written since the last save, or every mirrored
   * key and every saved one.
   */
  private currentEntries(): Map<string, string | null> {
    const storage = this.pageStorage;
    if (!this.writtenAny && this.memory) {
      const current = new Map<string, string | null>();
      for (const key of this.written) {
        const value = storage.getItem(key);
        current.set(key, value === null ? null : wellFormedText(value));
      }
      return current;
    }
    const current = new Map<string, string | null>(Object.entries(readMirroredEntries(storage)));
    for (const key of this.saved.keys()) if (!current.has(key)) current.set(key, null);
    return current;
  }

  /**
   * A save starts once the running task is done: writes made together (several keys at sign-up or
   * account deletion) reach the native side as one change.
   */
  requestSnapshotSave(): void {
    this.pending = true;
    if (this.scheduled) return;
    this.scheduled = true;
    queueMicrotask(() => {
      this.scheduled = false;
      void this.runSnapshotSave();
    });
  }

  private readWebViewSerial(): string | null {
    try {
      const text = this.env.storage.getItem(webViewSerialKey);
      return text !== null && /^\d{1,15}$/.test(text) ? text : null;
    } catch {
      return null;
    }
  }

  private noteWebViewSerial(serial: string): void {
    const { storage } = this.env;
    try {
      if (this.original) this.original.setItem.call(storage, webViewSerialKey, serial);
      else storage.setItem(webViewSerialKey, serial);
    } catch {
      // Without it the load takes the native state as the newer one.
    }
  }

  /** The mirrored keys whose copy in the web view's storage differs from the page's entry. */
  private webViewCopiesDiffering(): string[] {
    const { storage } = this.env;
    const keys = new Set<string>(this.saved.keys());
    for (const key of Object.keys(readMirroredEntries(storage))) keys.add(key);
    const out: string[] = [];
    for (const key of keys) {
      const value = this.saved.get(key);
      let copy: string | null = null;
      try {
        copy = storage.getItem(key);
      } catch {
        copy = null;
      }
      const wanted = value !== undefined && value.length <= webViewCopyMaxLength ? value : null;
      if (copy !== wanted) out.push(key);
    }
    return out;
  }

  /** The keys whose value differs from the last successful save (removed keys included). */
  private changedKeys(): string[] {
    const changed: string[] = [];
    for (const [key, value] of this.currentEntries()) if ((this.saved.get(key) ?? null) !== value) changed.push(key);
    return changed;
  }

  async runSnapshotSave(): Promise<void> {
    if (this.running || this.stopped) return;
    this.running = true;
    let release: () => void = () => undefined;
    this.loop = new Promise<void>((resolve) => (release = resolve));
    try {
      while (this.pending && !this.stopped) {
        this.pending = false;
        const current = this.currentEntries();
        const compared = { keys: this.written, any: this.writtenAny };
        this.written = new Set();
        this.writtenAny = !this.memory;
        const changes = storageChanges(this.saved, current);
        if (!changes) continue;
        const changed = [...Object.keys(changes.set), ...changes.splice.map((splice) => splice.key), ...changes.remove];
        let answer: SnapshotAnswer | null;
        try {
          const started = performance.now();
          answer = await this.saveChanges(changes, current);
          measureSince("zantor-storage-save", started);
        } catch (error) {
          // The native state is as it was: the next save compares these keys again.
          for (const key of compared.keys) this.written.add(key);
          if (compared.any) this.writtenAny = true;
          throw error;
        }
        if (this.failedNotice !== null) dismissStorageNotice(this.failedNotice);
        this.failedNotice = null;
        if (typeof answer?.notice === "string" && answer.notice) this.notify(answer.notice);
        this.copyToWebViewStorage(changed);
        const serial = serialText(answer);
        this.savedSerial = serial === null ? null : Number(serial);
        if (serial !== null) this.noteWebViewSerial(serial);
      }
    } catch (error) {
      this.log(snapshotSaveFailedMessage, error);
      const notice = snapshotSaveFailedNoticeFor(error);
      if (notice !== this.failedNotice) {
        // The cause changed (space freed, but the folder still gone): the notice names the current one.
        if (this.failedNotice !== null) dismissStorageNotice(this.failedNotice);
        this.notify(notice);
      }
      this.failedNotice = notice;
      this.scheduleRetry();
    } finally {
      this.running = false;
      release();
      if (this.pending && !this.stopped) void this.runSnapshotSave();
    }
  }

  private scheduleRetry(): void {
    if (this.timer !== null || this.stopped) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      if (this.failedNotice !== null) this.requestSnapshotSave();
    }, snapshotSaveIntervalMs);
  }

  /**
   * Sends the changes with the serial of the state they were taken from; a native side that holds
   * another state (it lost track after a fault) asks for all entries, which go instead.
   */
  private async saveChanges(
    changes: StorageChanges,
    current: ReadonlyMap<string, string | null>,
  ): Promise<SnapshotAnswer | null> {
    const sent = this.savedSerial === null ? changes : { ...changes, base: this.savedSerial };
    const answer = (await this.env.invoke("save_desktop_storage_changes", { changes: sent })) as SnapshotAnswer | null;
    if (answer?.needsAll !== true) {
      for (const [key, value] of current) {
        if (value === null) this.saved.delete(key);
        else this.saved.set(key, value);
      }
      return answer;
    }
    // Every entry as it is now; keys written since the changes were taken stay noted, so the
    // next save compares them with what this one sent.
    const values = readMirroredEntries(this.pageStorage);
    const whole = (await this.env.invoke("save_desktop_storage_snapshot", { values })) as SnapshotAnswer | null;
    this.saved = new Map(Object.entries(values));
    return whole;
  }

  /** The web view's copy of what was saved: each changed entry that fits, none that is stale. */
  private copyToWebViewStorage(changed: string[]): void {
    if (!this.memory) return;
    const { storage } = this.env;
    for (const key of changed) {
      try {
        const value = this.saved.get(key);
        if (value !== undefined && value.length <= webViewCopyMaxLength) storage.setItem(key, value);
        else storage.removeItem(key);
      } catch {
        try {
          storage.removeItem(key);
        } catch {
          // The snapshot holds it; the web view keeps no copy.
        }
      }
    }
  }

  /**
   * A last save before the window closes: answers true once the snapshot holds the current
   * mirrored entries, false without mirror or when the save failed. Never rejects.
   */
  async flush(): Promise<boolean> {
    for (let attempt = 0; attempt < 2; attempt += 1) {
      if (!this.mirroring || this.stopped) return false;
      this.pending = true;
      if (!this.running) await this.runSnapshotSave();
      while (this.running) await this.loop;
      if (this.changedKeys().length === 0) return true;
    }
    return false;
  }

  /** The mirrored keys whose current value the native snapshot does not hold yet. */
  unsavedKeys(): string[] {
    return this.changedKeys();
  }

  stop(): void {
    this.stopped = true;
    if (activeMirror === this) activeMirror = null;
    if (this.timer !== null) clearTimeout(this.timer);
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
