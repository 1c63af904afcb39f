import { jsonNestsDeeperThan } from "../base/json-depth";
import { timedStep } from "../base/step-marks";
import { mergeDocument } from "./document-merge";
import { documentPartsLeftOut, partsLeftOutMessage, partsLeftOutUnkeptMessage } from "./document-parts";
import { assertPageHoldsKey } from "./page-account";
import { workspaceLists } from "./record-shapes";
import {
  addOrphanedRecords,
  beforeSplitKey,
  joinParts,
  formatMember,
  manifestOf,
  newerFormatMessage,
  newerFormatOf,
  orphanedRecords,
  orphanedRecordsMessage,
  partKeysOf,
  partsMember,
  recoveredPartsMessage,
  writeParts,
  type DamagedPart,
  type PartsShape,
} from "./stored-parts";
import { publishStorageNotice } from "./storage-notices";
import type { Business, CompanyProfile, StoredAppDataResult, WorkspaceData } from "./types";

// The account's data document in the key-value storage: a head under the document's key (profile,
// businesses, months, settings, active ids) and its record lists in parts per month
// (stored-parts.ts). A document stored in one entry, as older versions did, reads as it is and is
// split at its first write.

export type KeyValueStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/** The page's localStorage; undefined outside a page or where touching it throws. */
export function pageStorage(): Storage | undefined {
  try {
    return typeof window !== "undefined" && window.localStorage ? window.localStorage : undefined;
  } catch {
    return undefined;
  }
}

/** The document used while no local account is signed in. */
export const defaultDataStorageKey = "melkar-data-v1";

export const unreadableAppDataMessage =
  "Der gespeicherte Datenstand konnte nicht gelesen werden. Er wurde unverändert beiseitegelegt und nicht gelöscht. Unter „Konto“ im Bereich „Beiseitegelegte Datenstände“ können Sie ihn als Datei sichern und einen gesicherten Datenstand wiederherstellen.";

/**
 * Unreadable document texts are kept under "melkar-unreadable-v1:<key>:<ms>" (mirrored like every
 * "melkar-" key, so the desktop snapshot keeps them too); "melkar-unreadable-v1:<key>" names the
 * latest of them.
 */
export const unreadableKeyPrefix = "melkar-unreadable-v1:";

/** The key of the latest kept unreadable text of a document key, or null. */
export function unreadableCopyKey(
  storage: Pick<Storage, "getItem">,
  key: string = defaultDataStorageKey,
): string | null {
  return storage.getItem(unreadableKeyPrefix + key);
}

/** Longest image data URL (in UTF-16 code units) that a stored profile keeps. */
export const maxStoredLogoDataUrlLength = 300000;

/** True for an image data URL longer than the stored limit; store addresses never count. */
export function isOversizedLogoDataUrl(value: string | null | undefined): boolean {
  return typeof value === "string" && value.startsWith("data:image/") && value.length > maxStoredLogoDataUrlLength;
}

/** The same record, or a copy without an oversized `logoDataUrl`. */
export function stripOversizedLogo<T extends CompanyProfile | Business>(profile: T): T {
  if (!profile || !isOversizedLogoDataUrl(profile.logoDataUrl)) return profile;
  const { logoDataUrl: _dropped, ...rest } = profile;
  return rest as T;
}

/**
 * Reads the stored document: {} when nothing is stored, {data} when it is a JSON object, else
 * {error}. An unreadable text (not JSON, empty, JSON of another shape: null, a list, a number, or
 * nested deeper than a write can store)
 * is moved under a key of its own first, so no later write replaces it; when that copy cannot be
 * stored the text stays where it is.
 */
export function readStoredAppData(storage: KeyValueStorage, key: string = defaultDataStorageKey): StoredAppDataResult {
  return readStoredText(storage, key, storage.getItem(key));
}

/**
 * The last stored text read by readSharedAppData, with its key and parsed value; let go once the
 * key holds another text, so a replaced document and its text are not kept beside the current one.
 */
let sharedParse: { key: string; text: string; data: unknown } | null = null;

/** Lets the shared parse go when the key no longer holds its text. */
function dropStaleParse(key: string, text: string | null): void {
  if (sharedParse?.key === key && sharedParse.text !== text) sharedParse = null;
}

/**
 * As readStoredAppData, for readers that never change what they get: a stored text read before
 * answers the value parsed then, so the start page, the frame and the workspace parse a large
 * document once.
 */
export function readSharedAppData(storage: KeyValueStorage, key: string = defaultDataStorageKey): StoredAppDataResult {
  const text = storage.getItem(key);
  if (text !== null && sharedParse?.key === key && sharedParse.text === text) {
    // An equal text stored anew: kept as read now, so the next reading compares one string, not every character.
    sharedParse.text = text;
    return { data: sharedParse.data };
  }
  const result = readStoredText(storage, key, text);
  sharedParse = text !== null && result.data !== undefined ? { key, text, data: result.data } : null;
  return result;
}

/** The text readSharedAppData last parsed with its value, while that text is still stored; never parses. */
export function sharedAppData(
  storage: KeyValueStorage,
  key: string = defaultDataStorageKey,
): { text: string; data: unknown } | null {
  const text = storage.getItem(key);
  dropStaleParse(key, text);
  return text !== null && sharedParse?.key === key && sharedParse.text === text ? sharedParse : null;
}

/**
 * The document a writer of this page holds as the stored text it read or wrote: a background job
 * that finds the same text stored takes that document instead of parsing the text again.
 * Documents are never changed in place, so sharing one is safe.
 */
let pageDocument: { key: string; text: string; document: unknown } | null = null;

/** Shares (or, with a text of null, forgets) the document held as the key's stored text. */
export function sharePageDocument(key: string, text: string | null, document: unknown): void {
  pageDocument = text === null ? null : { key, text, document };
}

/** The shared document while its text is still the one stored under the key. */
export function sharedPageDocument(storage: KeyValueStorage, key: string, text: string | null): unknown {
  return pageDocument && pageDocument.key === key && text !== null && pageDocument.text === text
    ? pageDocument.document
    : undefined;
}

/**
 * The text this page's last write stored under its key, with the head it wrote (taken as read by
 * the next write over that text); let go once the key holds another.
 */
let ownWrite: { key: string; text: string; head?: Record<string, unknown> } | null = null;

function readStoredText(storage: KeyValueStorage, key: string, text: string | null): StoredAppDataResult {
  if (text === null) {
    // Set aside and nothing written since: still reported, so no reader mistakes it for a first start.
    if (unreadableCopyKey(storage, key) === null) return {};
    publishStorageNotice(unreadableAppDataMessage);
    return { error: unreadableAppDataMessage };
  }
  // A text this page wrote was made by a write, so it can be written again: no depth scan for it.
  const written = ownWrite !== null && ownWrite.key === key && ownWrite.text === text;
  if (!written && ownWrite?.key === key) ownWrite = null;
  let data: unknown;
  try {
    // Nested deeper than any write could store it again: as unreadable as a text that is no JSON.
    data = !written && jsonNestsDeeperThan(text) ? undefined : (JSON.parse(text) as unknown);
  } catch {
    data = undefined;
  }
  if (!isDocumentShape(data)) {
    setAsideUnreadable(storage, key, text, unreadableAppDataMessage);
    return { error: unreadableAppDataMessage };
  }
  const newer = newerFormatOf(data);
  if (newer) {
    // Left as it is: this program's writers refuse to store over it.
    const message = newerFormatMessage(newer);
    publishStorageNotice(message);
    return { error: message };
  }
  if (manifestOf(data)) {
    const joined = joinParts(storage, key, data, (partKey) => setAsideCopy(storage, partKey));
    keepDamagedParts(storage, joined.damaged, documentPartName);
    const recovered = recoveredPartsMessage(joined, documentPartName);
    if (recovered) publishStorageNotice(recovered);
    data = joined.value;
  } else {
    const gained = addOrphanedRecords(data, orphanedRecords(storage, key, unreadableKeyPrefix));
    if (gained.length > 0) publishStorageNotice(orphanedRecordsMessage(gained, documentPartName));
  }
  keepPartsLeftOut(storage, key, text, data as Record<string, unknown>);
  return { data };
}

/** The text last set aside under the unreadable prefix for a key (older versions moved parts there), or null. */
export function setAsideCopy(storage: Pick<Storage, "getItem">, key: string): string | null {
  const copyKey = unreadableCopyKey(storage, key);
  return copyKey === null ? null : storage.getItem(copyKey);
}

/** The German name of a list of the document, for the notices. */
export function documentPartName(list: string): string {
  return (
    workspaceLists.find((entry) => entry.field === list)?.name ?? (list === "auditLog" ? "Änderungsprotokoll" : list)
  );
}

/** Damaged part entries whose text could not be kept aside: no write removes them. */
const unkeptParts = new Set<string>();

/** The damaged part entries whose text could not be kept aside, for the writers to keep. */
export const unkeptDamagedParts: ReadonlySet<string> = unkeptParts;

/** The notice for parts of a stored object that could not be read, naming them ("Belege 2026-03"). */
export function damagedPartsMessage(names: readonly string[], kept: boolean): string {
  const named = names.join(", ");
  return kept
    ? `Teile des gespeicherten Datenstands fehlen oder sind nicht lesbar (${named}); die übrigen Daten wurden geladen. Was davon noch gespeichert war, wurde unverändert beiseitegelegt und nicht gelöscht. Unter „Konto“ im Bereich „Beiseitegelegte Datenstände“ können Sie es als Datei sichern.`
    : `Teile des gespeicherten Datenstands sind nicht lesbar (${named}) und konnten nicht beiseitegelegt werden, weil der Speicher voll ist; sie bleiben unverändert gespeichert, die übrigen Daten wurden geladen. Bitte vor weiteren Änderungen Speicherplatz freigeben und ZANTOR neu starten.`;
}

/**
 * Keeps the text of each damaged part aside (once per entry) under the unreadable prefix and tells
 * the user which lists and months are missing; an entry whose copy fails stays where it is.
 */
export function keepDamagedParts(
  storage: KeyValueStorage,
  damaged: readonly DamagedPart[],
  nameOf: (list: string) => string,
): void {
  if (damaged.length === 0) return;
  const names = new Set<string>();
  let kept = true;
  for (const part of damaged) {
    names.add(part.group ? `${nameOf(part.list)} ${part.group}` : nameOf(part.list));
    if (part.text === null || unreadableCopyKey(storage, part.key) !== null) continue;
    try {
      let at = Date.now();
      while (storage.getItem(`${unreadableKeyPrefix}${part.key}:${at}`) !== null) at += 1;
      storage.setItem(`${unreadableKeyPrefix}${part.key}:${at}`, part.text);
      storage.setItem(unreadableKeyPrefix + part.key, `${unreadableKeyPrefix}${part.key}:${at}`);
      unkeptParts.delete(part.key);
    } catch {
      unkeptParts.add(part.key);
      kept = false;
    }
  }
  publishStorageNotice(damagedPartsMessage([...names], kept));
}

/** The text keepPartsLeftOut last kept under each key, with the key of its copy. */
const keptInPart = new Map<string, { text: string; copyKey: string }>();

/**
 * A document that reads only in part is kept aside (once per text, while that copy is stored)
 * before a write drops those parts.
 */
function keepPartsLeftOut(storage: KeyValueStorage, key: string, text: string, data: Record<string, unknown>): void {
  const known = keptInPart.get(key);
  if (known?.text === text && storage.getItem(known.copyKey) !== null) return;
  keptInPart.delete(key);
  const names = documentPartsLeftOut(data);
  if (names.length === 0) return;
  // A parted document is kept as its whole text.
  const whole = manifestOf(safeParse(text)) ? JSON.stringify(data) : text;
  // Names the copy kept last, so a later start that finds the same text keeps no second one.
  const lastKey = `${unreadableKeyPrefix}${key}#in-part`;
  const last = storage.getItem(lastKey);
  if (last !== null && storage.getItem(last) === whole) {
    keptInPart.set(key, { text, copyKey: last });
    publishStorageNotice(partsLeftOutMessage(names));
    return;
  }
  let at = Date.now();
  while (storage.getItem(`${unreadableKeyPrefix}${key}:${at}`) !== null) at += 1;
  const copyKey = `${unreadableKeyPrefix}${key}:${at}`;
  try {
    storage.setItem(copyKey, whole);
    storage.setItem(lastKey, copyKey);
    keptInPart.set(key, { text, copyKey });
    publishStorageNotice(partsLeftOutMessage(names));
  } catch {
    publishStorageNotice(partsLeftOutUnkeptMessage(names));
  }
}

function safeParse(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** A data document is a JSON object; anything else stored under its key is kept as unreadable. */
export function isDocumentShape(data: unknown): data is Record<string, unknown> {
  return typeof data === "object" && data !== null && !Array.isArray(data);
}

/**
 * Moves an unreadable stored text under "melkar-unreadable-v1:<key>:<ms>" and tells the user;
 * when the copy cannot be stored the text stays under its key.
 */
export function setAsideUnreadable(storage: KeyValueStorage, key: string, text: string, notice: string): void {
  // Two set aside within one millisecond never share a copy key.
  let at = Date.now();
  while (storage.getItem(`${unreadableKeyPrefix}${key}:${at}`) !== null) at += 1;
  const copyKey = `${unreadableKeyPrefix}${key}:${at}`;
  try {
    storage.setItem(copyKey, text);
    storage.setItem(unreadableKeyPrefix + key, copyKey);
    storage.removeItem(key);
  } catch {
    // Kept in place; every read reports it again.
  }
  publishStorageNotice(notice);
}

export interface WriteAppDataOptions {
  /**
   * Keeps oversized logo data URLs that the stored text already holds: a rewrite that only
   * replaces moved logos must not drop the ones whose move failed.
   */
  keepOversizedLogos?: boolean;
  /**
   * The stored text the writer read and the document it made of it: when another writer has
   * stored a different text since, the changes from that document to the one written are laid
   * onto the stored one instead (a text of null: always). Never a write from a stale copy.
   */
  base?: { text: string | null; document: unknown };
}

/** The document's members kept in its head: the short lists every view reads. */
const documentShape: PartsShape = { headLists: new Set(["businesses", "periods"]) };

/** The document a stored head stands for, parts joined; undefined when it is no document. */
function storedDocument(storage: KeyValueStorage, key: string, head: unknown): Record<string, unknown> | undefined {
  if (!isDocumentShape(head)) return undefined;
  return manifestOf(head) ? joinParts(storage, key, head, (partKey) => setAsideCopy(storage, partKey)).value : head;
}

/**
 * Writes the document and answers what was written (merged onto the stored one when it changed
 * since the given base); oversized logo data URLs are left out of the stored copy only. Only the
 * parts whose records changed are stored, with the head, as one change.
 */
export function writeStoredAppData(
  storage: KeyValueStorage,
  data: WorkspaceData,
  key: string = defaultDataStorageKey,
  options: WriteAppDataOptions = {},
): WorkspaceData {
  assertPageHoldsKey(storage, key);
  let next = data;
  const current = storage.getItem(key);
  // Only a head is parsed here, and not the one this page wrote last; a document stored in one
  // entry is read by the merge alone.
  const own = ownWrite?.key === key && ownWrite.text === current ? ownWrite.head : undefined;
  const head =
    own ??
    (current !== null && (current.includes(`"${partsMember}":`) || current.includes(`"${formatMember}":`))
      ? safeParse(current)
      : undefined);
  const newer = newerFormatOf(head);
  if (newer) throw new Error(newerFormatMessage(newer));
  if (options.base && current !== null && current !== options.base.text) {
    const theirs = storedDocument(storage, key, own ? safeParse(current) : (head ?? safeParse(current)));
    if (theirs) next = mergeDocument(options.base.document, data, theirs) as WorkspaceData;
  }
  const guarded = options.keepOversizedLogos ? next : guardLogos(next);
  const parted = manifestOf(head) !== null;
  // A document stored in one entry stays beside its first split until a later write.
  if (current !== null && !parted) storage.setItem(beforeSplitKey(key), current);
  const { head: text, written } = timedStep("write-parts", () =>
    writeParts(storage, key, guarded as unknown as Record<string, unknown>, documentShape, head, unkeptParts, () =>
      keptTexts(storage, `${unreadableKeyPrefix}${key}:`),
    ),
  );
  if (parted && storage.getItem(beforeSplitKey(key)) !== null) storage.removeItem(beforeSplitKey(key));
  ownWrite = { key, text, head: written };
  dropStaleParse(key, text);
  return next;
}

/** The texts kept under keys of a prefix (copies set aside); none where the storage cannot list its keys. */
export function keptTexts(storage: KeyValueStorage, prefix: string): string[] {
  const listing = storage as Partial<Pick<Storage, "key" | "length">>;
  if (typeof listing.key !== "function" || typeof listing.length !== "number") return [];
  const names: string[] = [];
  for (let index = 0; index < listing.length; index += 1) {
    const name = listing.key.call(storage, index);
    if (name?.startsWith(prefix)) names.push(name);
  }
  return names.map((name) => storage.getItem(name) ?? "");
}

export function removeStoredAppData(storage: KeyValueStorage, key: string = defaultDataStorageKey): void {
  const parts = partKeysOf(key, safeParse(storage.getItem(key)));
  storage.removeItem(key);
  for (const part of parts) storage.removeItem(part);
  storage.removeItem(beforeSplitKey(key));
  if (ownWrite?.key === key) ownWrite = null;
  dropStaleParse(key, null);
}

function guardLogos(data: WorkspaceData): WorkspaceData {
  if (!data || typeof data !== "object") return data;
  const company = data.company ? stripOversizedLogo(data.company) : data.company;
  let businessesChanged = false;
  const businesses = Array.isArray(data.businesses)
    ? data.businesses.map((business) => {
        const guarded = stripOversizedLogo(business);
        if (guarded !== business) businessesChanged = true;
        return guarded;
      })
    : data.businesses;
  if (company === data.company && !businessesChanged) return data;
  return { ...data, company, ...(businessesChanged ? { businesses } : {}) };
}
