// A stored JSON object kept as several entries of the key-value storage: a small head under its
// own key (every member but the long lists, and the layout of those lists) and one entry per
// chunk of a list's records of one month. A write stores only the chunks whose records changed;
// records are never changed in place, so an unchanged chunk holds the same record objects as the
// one last read or written. Chunk entries are never rewritten: a changed chunk gets a new key,
// and the head, written after the chunks, names the keys that hold the object. Written within one
// task, the mirror saves the whole change as one; any prefix of it leaves the head naming entries
// that are all there.

import { jsonNestsDeeperThan } from "../base/json-depth";
import { sharedEnds } from "../base/shared-ends";
import { groupRecords, type RecordGroups } from "./record-groups";
import { version as programVersion } from "../../package.json";
type KeyValueStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/** The head's member naming the parts; no stored object of the program has a member of that name. */
export const partsMember = "storedParts";

/**
 * The head's member naming the stored form and the program that wrote it. Read and written here
 * only: a reader meets a later form before it can take the head for the whole object.
 */
export const formatMember = "storedFormat";

/** The stored form this program writes; a head of a later one is read by none of its writers. */
export const storedFormatVersion = 1;

/** A stored form later than this program's: its number and the program that wrote it, if named. */
export interface NewerFormat {
  format: number;
  writtenBy: string | null;
}

/** The later form a parsed head was stored in, or null for one this program reads. */
export function newerFormatOf(head: unknown): NewerFormat | null {
  if (!isRecord(head)) return null;
  const marker = head[formatMember];
  const manifest = head[partsMember];
  const format = isRecord(marker) && typeof marker.version === "number" ? marker.version : storedFormatVersion;
  const laterParts = isRecord(manifest) && manifest.version !== 1;
  if (format <= storedFormatVersion && !laterParts) return null;
  const writtenBy = isRecord(marker) && typeof marker.writtenBy === "string" ? marker.writtenBy.slice(0, 80) : null;
  return { format: Math.max(format, storedFormatVersion + 1), writtenBy };
}

/**
 * The German notice naming what a read took back (nothing: null): parts an older version set
 * aside, parts as they were before the split, records an older version wrote into the head.
 */
export function recoveredPartsMessage(joined: JoinedParts, nameOf: (list: string) => string): string | null {
  const named = (from: RecoverySource) => [
    ...new Set(
      joined.recovered
        .filter((part) => part.from === from)
        .map((part) => (part.group ? `${nameOf(part.list)} ${part.group}` : nameOf(part.list))),
    ),
  ];
  const sentences: string[] = [];
  const setAside = named("set-aside");
  if (setAside.length > 0)
    sentences.push(
      `Teile des Datenstands, die eine ältere Version von ZANTOR beiseitegelegt hatte, wurden von dort zurückgeholt (${setAside.join(", ")}).`,
    );
  const beforeSplit = named("before-split");
  if (beforeSplit.length > 0)
    sentences.push(
      `Fehlende Teile wurden aus dem Datenstand vor der Umstellung auf die neue Speicherform zurückgeholt (${beforeSplit.join(", ")}); Änderungen daran, die später gespeichert wurden, fehlen womöglich – bitte prüfen.`,
    );
  if (joined.fromHead.length > 0)
    sentences.push(
      `Einträge, die eine ältere Version von ZANTOR gespeichert hat, wurden übernommen (${[...new Set(joined.fromHead.map(nameOf))].join(", ")}).`,
    );
  return sentences.length > 0 ? sentences.join(" ") : null;
}

/** The German notice for a stored object of a later form, which this program leaves as it is. */
export function newerFormatMessage(newer: NewerFormat): string {
  const by = newer.writtenBy ? ` (${newer.writtenBy})` : "";
  return `Der gespeicherte Datenstand wurde von einer neueren Version von ZANTOR${by} gespeichert, in einem Speicherformat, das diese Version ${programName} nicht kennt. Er wird hier weder geändert noch überschrieben, damit nichts verloren geht. Bitte installieren Sie wieder die neuere Version von ZANTOR und arbeiten Sie dort weiter.`;
}

/** This program as the marker names it. */
const programName = `ZANTOR ${programVersion}`;

/** Records of one month a chunk holds at most. */
export const chunkRecords = 500;

/** A chunk: the key of its entry after "<key>:part:", the length of its text, its records. */
type ChunkEntry = [key: string, chars: number, count: number];

interface ListLayout {
  /** The months (or other groups) of the list, each with its chunks. */
  groups: { name: string; chunks: ChunkEntry[] }[];
  /** The list in order: runs of records of one group, as [group index, count]. */
  runs: [number, number][];
}

interface PartsManifest {
  version: 1;
  /** The object's member names in order. */
  order: string[];
  lists: Record<string, ListLayout>;
}

/** A chunk that could not be read: its list, its group and the entry's key. */
export interface DamagedPart {
  list: string;
  group: string;
  key: string;
  /** The entry's text; null when the entry is missing. */
  text: string | null;
  /** The length of its text and its records, as the head names them. */
  chars: number;
  count: number;
}

export interface JoinedParts {
  value: Record<string, unknown>;
  damaged: DamagedPart[];
  /** Chunks whose entry was gone, taken back from a copy: their list, group and the copy's source. */
  recovered: { list: string; group: string; from: RecoverySource }[];
  /** Lists of which the head itself held records beside its parts (written by an older version). */
  fromHead: string[];
}

/** Where a chunk whose entry is gone was found: a copy an older version set aside, or the text kept before the split. */
export type RecoverySource = "set-aside" | "before-split";

/** Copies of part entries kept elsewhere: the text an entry's key held, or null. */
export type PartCopies = (fullKey: string) => string | null;

/** Which members are kept in parts, and the group (month) of a record. */
export interface PartsShape {
  /** Lists kept whole in the head. */
  headLists: ReadonlySet<string>;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The group of a record: its month, as its period or the month of its first date. */
function groupOf(record: unknown): string {
  if (!isRecord(record)) return "";
  if (typeof record.periodId === "string") return record.periodId;
  for (const field of ["invoiceDate", "issueDate", "quoteDate", "uploadedAt", "timestamp"]) {
    const value = record[field];
    if (typeof value === "string" && /^\d{4}-\d{2}/.test(value)) return value.slice(0, 7);
  }
  return "";
}

/** The prefix of a key's part entries. */
export function partKeyPrefix(key: string): string {
  return `${key}:part:`;
}

/** Whether a storage key is a part entry of a stored object, not an object of its own. */
export function isPartKey(key: string): boolean {
  return key.includes(":part:");
}

/** The manifest of a parsed head, or null for an object stored in one entry. */
export function manifestOf(head: unknown): PartsManifest | null {
  if (!isRecord(head)) return null;
  const manifest = head[partsMember];
  if (!isRecord(manifest) || manifest.version !== 1 || !Array.isArray(manifest.order) || !isRecord(manifest.lists))
    return null;
  return manifest as unknown as PartsManifest;
}

/**
 * The records of each chunk entry as last read or written, by the entry's full key. Entries are
 * never rewritten, so a key met again holds these records.
 */
const chunkCache = new Map<string, readonly unknown[]>();

/**
 * The last list read or written under each key and list name with its layout (and the layout's
 * text) and its records by group: over a head that still names that layout, a list that is the
 * same array is stored as it was, a list made from it is grouped by the records it changed, and
 * a group holding the same records keeps its chunks without a pass over them.
 */
const writtenLists = new Map<string, { layout: ListLayout; text: string; grouped: RecordGroups<unknown> }>();

/** Notes a list as read or written with its layout and its records by group. */
function noteWrittenList(name: string, layout: ListLayout, grouped: RecordGroups<unknown>): void {
  writtenLists.set(name, { layout, text: JSON.stringify(layout), grouped });
}

/** Forgets the chunks read or written (tests: a fresh page). */
export function forgetStoredParts(): void {
  chunkCache.clear();
  writtenLists.clear();
}

function readChunk(
  storage: KeyValueStorage,
  fullKey: string,
  chars: number,
  count: number,
): readonly unknown[] | string | null {
  const cached = chunkCache.get(fullKey);
  if (cached) return cached;
  const text = storage.getItem(fullKey);
  if (text === null) return null;
  const records = chunkRecordsOf(text, chars, count);
  if (!records) return text;
  chunkCache.set(fullKey, records);
  return records;
}

/** The records of a chunk entry's text when it is the one a head names (its length and count), else null. */
export function chunkRecordsOf(text: string, chars: number, count: number): readonly unknown[] | null {
  let records: unknown;
  try {
    records = text.length === chars && !jsonNestsDeeperThan(text) ? JSON.parse(text) : undefined;
  } catch {
    records = undefined;
  }
  return Array.isArray(records) && records.length === count ? records : null;
}

/** The records of one group of a list in an object kept whole (the text kept before the split). */
function groupRecordsOf(whole: unknown, list: string, group: string): unknown[] {
  if (!isRecord(whole) || !Array.isArray(whole[list])) return [];
  return (whole[list] as unknown[]).filter((record) => groupOf(record) === group);
}

/**
 * Adds records to a list by id; a record of an id already there replaces it when `replace`, else
 * it is left out.
 */
function mergeById(list: unknown[], records: readonly unknown[], replace: boolean): void {
  const at = new Map<string, number>();
  list.forEach((record, index) => {
    if (isRecord(record) && typeof record.id === "string") at.set(record.id, index);
  });
  for (const record of records) {
    const index = isRecord(record) && typeof record.id === "string" ? at.get(record.id) : undefined;
    if (index === undefined) list.push(record);
    else if (replace) list[index] = record;
  }
}

/**
 * The object a parted head stands for, with the chunks that could not be read left out. A chunk
 * whose entry is gone is taken from `copies` (where an older version moved it) or, by its group's
 * records, from the text kept before the split. Records the head itself holds beside its parts (an
 * older version wrote the object there whole) are laid over the joined lists by id.
 */
export function joinParts(
  storage: KeyValueStorage,
  key: string,
  head: Record<string, unknown>,
  copies: PartCopies = () => null,
): JoinedParts {
  const manifest = manifestOf(head) as PartsManifest;
  const prefix = partKeyPrefix(key);
  const damaged: DamagedPart[] = [];
  const recovered: JoinedParts["recovered"] = [];
  const fromHead: string[] = [];
  const value: Record<string, unknown> = {};
  let beforeSplit: unknown;
  const keptWhole = () => {
    if (beforeSplit === undefined) {
      const text = storage.getItem(beforeSplitKey(key));
      beforeSplit = null;
      try {
        if (text !== null && !jsonNestsDeeperThan(text)) beforeSplit = JSON.parse(text) as unknown;
      } catch {
        // Not readable: nothing to take back from it.
      }
    }
    return beforeSplit;
  };
  const names = [...manifest.order];
  for (const name of Object.keys(head))
    if (!names.includes(name) && name !== partsMember && name !== formatMember) names.push(name);
  for (const name of names) {
    const layout = manifest.lists[name];
    if (!layout) {
      if (Object.prototype.hasOwnProperty.call(head, name)) value[name] = head[name];
      continue;
    }
    let taken = false;
    const groups = layout.groups.map((group) => {
      const records: unknown[] = [];
      let whole = true;
      for (const [chunkKey, chars, count] of group.chunks) {
        const chunk = readChunk(storage, prefix + chunkKey, chars, count);
        if (Array.isArray(chunk)) {
          for (const record of chunk) records.push(record);
          continue;
        }
        const copy = chunk === null ? copies(prefix + chunkKey) : null;
        const copied = copy !== null ? chunkRecordsOf(copy, chars, count) : null;
        if (copied) {
          // Not cached under its key, which holds nothing: the next write stores it anew.
          for (const record of copied) records.push(record);
          recovered.push({ list: name, group: group.name, from: "set-aside" });
          taken = true;
          continue;
        }
        whole = false;
        damaged.push({
          list: name,
          group: group.name,
          key: prefix + chunkKey,
          text: chunk as string | null,
          chars,
          count,
        });
      }
      return { records, at: 0, whole };
    });
    const list: unknown[] = [];
    const whole = groups.every((group) => group.whole) && layout.runs.every(([index]) => groups[index] !== undefined);
    for (const [index, count] of layout.runs) {
      const group = groups[index];
      if (!group) continue;
      if (group.whole) {
        for (let n = 0; n < count; n += 1) list.push(group.records[group.at + n]);
        group.at += count;
      } else {
        // A damaged group: its readable records in their stored order, once.
        for (const record of group.records.splice(0)) list.push(record);
      }
    }
    // Groups with chunks neither stored nor set aside: their records as the text before the split held them.
    const missing = new Set(
      damaged.filter((part) => part.list === name && part.text === null).map((part) => part.group),
    );
    for (const group of missing) {
      const earlier = groupRecordsOf(keptWhole(), name, group);
      if (earlier.length === 0) continue;
      mergeById(list, earlier, false);
      recovered.push({ list: name, group, from: "before-split" });
      for (let at = damaged.length - 1; at >= 0; at -= 1)
        if (damaged[at].list === name && damaged[at].group === group && damaged[at].text === null)
          damaged.splice(at, 1);
      taken = true;
    }
    if (Array.isArray(head[name]) && (head[name] as unknown[]).length > 0) {
      mergeById(list, head[name] as unknown[], true);
      fromHead.push(name);
      taken = true;
    }
    value[name] = list;
    // Noted only when the runs lay out each group's records exactly, as a write lays them out.
    const laid = groups.map(() => 0);
    for (const [index, count] of layout.runs) laid[index] += count;
    if (whole && !taken && groups.every((group, index) => group.records.length === laid[index]))
      noteWrittenList(`${key}\n${name}`, layout, {
        list,
        groups: new Map(layout.groups.map((group, index) => [group.name, groups[index].records])),
        order: layout.groups.map((group) => group.name),
        runs: layout.runs,
      });
  }
  return { value, damaged, recovered, fromHead };
}

/**
 * The records of the key's part entries while it holds an object in one entry: an older version
 * stored the object whole over a head, so no head names these chunks any more. Also the chunks
 * that older version moved under `copyPrefix` (keys "<copyPrefix><part key>" naming the copy).
 * By list, as the chunk keys name them; read by the object's readers and laid under it by id.
 */
export function orphanedRecords(storage: KeyValueStorage, key: string, copyPrefix: string): Map<string, unknown[]> {
  const out = new Map<string, unknown[]>();
  const listing = storage as Partial<Pick<Storage, "key" | "length">>;
  if (typeof listing.key !== "function" || typeof listing.length !== "number") return out;
  const prefix = partKeyPrefix(key);
  const split = beforeSplitKey(key);
  const texts: [string, string | null][] = [];
  for (let index = 0; index < listing.length; index += 1) {
    const name = listing.key.call(storage, index);
    if (name === null || name === split) continue;
    if (name.startsWith(prefix)) texts.push([name, storage.getItem(name)]);
    else if (name.startsWith(copyPrefix + prefix)) {
      const copyKey = storage.getItem(name);
      if (copyKey?.startsWith(copyPrefix)) texts.push([name.slice(copyPrefix.length), storage.getItem(copyKey)]);
    }
  }
  for (const [name, text] of texts) {
    const list = name.slice(prefix.length).split(":")[0];
    if (!list || text === null) continue;
    let records: unknown;
    try {
      records = jsonNestsDeeperThan(text) ? undefined : JSON.parse(text);
    } catch {
      records = undefined;
    }
    if (!Array.isArray(records)) continue;
    const into = out.get(list) ?? [];
    mergeById(into, records, false);
    out.set(list, into);
  }
  return out;
}

/**
 * Lays orphaned records (orphanedRecords) under a value stored whole: records of ids it lacks are
 * added to its lists. Answers the lists that gained records.
 */
export function addOrphanedRecords(value: Record<string, unknown>, orphans: Map<string, unknown[]>): string[] {
  const gained: string[] = [];
  for (const [list, records] of orphans) {
    const current = value[list];
    if (current !== undefined && !Array.isArray(current)) continue;
    const merged = [...((current as unknown[] | undefined) ?? [])];
    const before = merged.length;
    mergeById(merged, records, false);
    if (merged.length === before) continue;
    value[list] = merged;
    gained.push(list);
  }
  return gained;
}

/** The German notice for records taken back from parts an older version's whole write left unnamed. */
export function orphanedRecordsMessage(lists: readonly string[], nameOf: (list: string) => string): string {
  return `Eine ältere Version von ZANTOR hat den Datenstand zwischendurch als Ganzes gespeichert. Einträge, die diese Version zuvor gespeichert hatte, wurden wieder übernommen (${[...new Set(lists.map(nameOf))].join(", ")}); bitte prüfen, ob dort Einträge oder Nummern doppelt vorkommen.`;
}

/** The part keys a parsed head names. */
export function partKeysOf(key: string, head: unknown): string[] {
  const manifest = manifestOf(head);
  if (!manifest) return [];
  const prefix = partKeyPrefix(key);
  const out: string[] = [];
  for (const layout of Object.values(manifest.lists))
    for (const group of layout.groups) for (const chunk of group.chunks) out.push(prefix + chunk[0]);
  return out;
}

let written = 0;
/** Tells one page's entries from another's written in the same millisecond. */
const pageMark = Math.random().toString(36).slice(2, 6);

function newChunkKey(list: string, group: string, index: number): string {
  written += 1;
  const safe = encodeURIComponent(group).slice(0, 40);
  return `${list}:${safe}:${index}:${Date.now().toString(36)}${written.toString(36)}${pageMark}`;
}

/** Chunks end after a record whose id's hash ends so: about 256 records each, at most chunkRecords. */
const boundaryMask = 0xff;

/** The mixed FNV-1a hash of a record's id; -1 for a record without one. */
function idHash(record: unknown): number {
  if (!isRecord(record) || typeof record.id !== "string") return -1;
  const id = record.id;
  let hash = 0x811c9dc5;
  for (let index = 0; index < id.length; index += 1) hash = Math.imul(hash ^ id.charCodeAt(index), 0x01000193);
  hash ^= hash >>> 16;
  hash = Math.imul(hash, 0x85ebca6b);
  hash ^= hash >>> 13;
  hash = Math.imul(hash, 0xc2b2ae35);
  return (hash ^ (hash >>> 16)) >>> 0;
}

/**
 * The [from, to) ranges of a month's chunks. A chunk ends where its records' ids say (a run that
 * reaches chunkRecords first ends after its record of the highest hash), so an edit, insert or
 * delete changes the chunk it falls in and leaves the others as they were.
 */
function chunkBounds(records: readonly unknown[]): [number, number][] {
  return [...chunkCuts(records, 0)];
}

/** The chunks from a chunk's start on; which one ends where depends only on the records from there. */
function* chunkCuts(records: readonly unknown[], start: number): Generator<[number, number]> {
  let from = start;
  let best = -1;
  let bestAt = -1;
  for (let at = start; at < records.length; at += 1) {
    const hash = idHash(records[at]);
    let cut = -1;
    if (hash !== -1 && (hash & boundaryMask) === boundaryMask) cut = at;
    else {
      if (hash > best) [best, bestAt] = [hash, at];
      if (at + 1 - from >= chunkRecords) cut = bestAt >= from ? bestAt : at;
    }
    if (cut < 0) continue;
    yield [from, cut + 1];
    from = cut + 1;
    at = cut;
    best = -1;
    bestAt = -1;
  }
  if (from < records.length) yield [from, records.length];
}

/**
 * The chunks of a month's records as `chunkBounds` gives them, from the chunks (their record
 * counts) of an earlier list of the month: the records the two share at the start and the end
 * keep their chunks, each range answered with the earlier chunk's place (-1 for a chunk found
 * anew); only the chunks about the changed stretch are looked for, until the cuts meet the
 * earlier ones again.
 */
export function carriedChunkBounds(
  before: readonly unknown[],
  counts: readonly number[],
  records: readonly unknown[],
): [number, number, number][] {
  if (counts.reduce((sum, count) => sum + count, 0) !== before.length)
    return chunkBounds(records).map(([from, to]) => [from, to, -1]);
  const { start, endBefore, endAfter } = sharedEnds(before, records);
  const out: [number, number, number][] = [];
  let at = 0;
  let chunk = 0;
  // A chunk's end is decided within chunkRecords of its start: one that ends so before the change stays.
  while (chunk < counts.length && at + chunkRecords <= start) {
    out.push([at, at + counts[chunk], chunk]);
    at += counts[chunk];
    chunk += 1;
  }
  // The earlier chunks that begin within the shared end, by where they begin.
  const starts = new Map<number, number>();
  for (let place = at, index = chunk; index < counts.length; place += counts[index], index += 1)
    if (place >= endBefore) starts.set(place, index);
  const shift = endAfter - endBefore;
  for (const [from, to] of chunkCuts(records, at)) {
    out.push([from, to, -1]);
    const earlier = starts.get(to - shift);
    if (earlier === undefined) continue;
    // Cut where an earlier chunk began within the shared end: from there on the chunks are the earlier ones.
    for (let index = earlier, place = to; index < counts.length; place += counts[index], index += 1)
      out.push([place, place + counts[index], index]);
    break;
  }
  return out;
}

function sameRecords(a: readonly unknown[], b: readonly unknown[]): boolean {
  if (a.length !== b.length) return false;
  for (let index = 0; index < a.length; index += 1) if (a[index] !== b[index]) return false;
  return true;
}

export interface PartsWrite {
  /** The head's text, stored under the key. */
  head: string;
  /** The head as written (what parsing its text gives for the next write over it). */
  written: Record<string, unknown>;
  /** Characters written (head and new chunks). */
  chars: number;
}

/** Where a key's object stored in one entry is kept while its first parted write is saved. */
export function beforeSplitKey(key: string): string {
  return `${partKeyPrefix(key)}before-split`;
}

/**
 * The key's part entries that no head names (left by a write that stopped before its head, or
 * a removal that failed); empty where the storage cannot list its keys.
 */
function leftoverParts(storage: KeyValueStorage, key: string, named: ReadonlySet<string>): string[] {
  const listing = storage as Partial<Pick<Storage, "key" | "length">>;
  if (typeof listing.key !== "function" || typeof listing.length !== "number") return [];
  const prefix = partKeyPrefix(key);
  const split = beforeSplitKey(key);
  const out: string[] = [];
  for (let index = 0; index < listing.length; index += 1) {
    const name = listing.key.call(storage, index);
    if (name !== null && name.startsWith(prefix) && name !== split && !named.has(name)) out.push(name);
  }
  return out;
}

/**
 * Stores the object in parts over what the key holds now (`storedHead`: its parsed head, parted or
 * not): unchanged chunks are kept, changed ones written under new keys, then the head; the entries
 * the head no longer names go last, and any other part entry of the key no head names, except
 * those in `keep` (damaged entries not kept elsewhere) and those whose key a text of `keptAside`
 * holds (the parts of an unreadable head kept aside).
 * When a write fails, the new entries are taken back and the stored object stays as it was.
 */
export function writeParts(
  storage: KeyValueStorage,
  key: string,
  value: Record<string, unknown>,
  shape: PartsShape,
  storedHead: unknown,
  keep: ReadonlySet<string> = new Set(),
  keptAside?: () => readonly string[],
): PartsWrite {
  const prefix = partKeyPrefix(key);
  const before = manifestOf(storedHead);
  const head: Record<string, unknown> = {};
  const manifest: PartsManifest = { version: 1, order: [], lists: {} };
  const added: [string, readonly unknown[]][] = [];
  const listsWritten: [string, ListLayout, RecordGroups<unknown>][] = [];
  let chars = 0;
  try {
    for (const name of Object.keys(value)) {
      const member = value[name];
      if (member === undefined || typeof member === "function" || name === formatMember) continue;
      manifest.order.push(name);
      if (!Array.isArray(member) || shape.headLists.has(name) || name === partsMember) {
        head[name] = member;
        continue;
      }
      const noted = writtenLists.get(`${key}\n${name}`);
      const stored = before?.lists[name];
      const last =
        noted && stored && (stored === noted.layout || JSON.stringify(stored) === noted.text) ? noted : undefined;
      if (last && last.grouped.list === member) {
        manifest.lists[name] = last.layout;
        continue;
      }
      const lastChunks = new Map((last?.layout.groups ?? []).map((group) => [group.name, group.chunks]));
      const earlier = new Map((before?.lists[name]?.groups ?? []).map((group) => [group.name, group.chunks]));
      const grouped = groupRecords<unknown>(member, groupOf, last?.grouped);
      const layout: ListLayout = {
        groups: grouped.order.map((group) => ({ name: group, chunks: [] })),
        runs: grouped.runs.map(([index, count]) => [index, count]),
      };
      for (const entry of layout.groups) {
        const records = grouped.groups.get(entry.name) as readonly unknown[];
        const same = last?.grouped.groups.get(entry.name);
        const sameChunks = lastChunks.get(entry.name);
        if (same && sameChunks && (same === records || sameRecords(same, records))) {
          entry.chunks.push(...sameChunks);
          continue;
        }
        // The chunks stored before, by their first record: an unchanged one is found wherever it now starts.
        const old = new Map<unknown, ChunkEntry>();
        for (const chunk of earlier.get(entry.name) ?? []) {
          const cached = chunkCache.get(prefix + chunk[0]);
          if (cached && cached.length > 0) old.set(cached[0], chunk);
        }
        const bounds =
          same && sameChunks
            ? carriedChunkBounds(
                same,
                sameChunks.map((chunk) => chunk[2]),
                records,
              )
            : chunkBounds(records).map(([from, to]) => [from, to, -1]);
        for (const [from, to, carried] of bounds) {
          if (carried >= 0 && sameChunks) {
            entry.chunks.push((sameChunks as ChunkEntry[])[carried]);
            continue;
          }
          const index = entry.chunks.length;
          const chunk = records.slice(from, to);
          const kept = old.get(chunk[0]);
          const cached = kept ? chunkCache.get(prefix + kept[0]) : undefined;
          if (kept && cached && sameRecords(cached, chunk)) {
            entry.chunks.push(kept);
            continue;
          }
          const text = JSON.stringify(chunk);
          const chunkKey = newChunkKey(name, entry.name, index);
          storage.setItem(prefix + chunkKey, text);
          added.push([prefix + chunkKey, chunk]);
          chars += text.length;
          entry.chunks.push([chunkKey, text.length, chunk.length]);
        }
      }
      manifest.lists[name] = layout;
      listsWritten.push([name, layout, grouped]);
    }
    head[partsMember] = manifest;
    head[formatMember] = { version: storedFormatVersion, writtenBy: programName };
    const headText = JSON.stringify(head);
    storage.setItem(key, headText);
    chars += headText.length;
    for (const [fullKey, records] of added) chunkCache.set(fullKey, records);
    for (const [name, layout, grouped] of listsWritten) noteWrittenList(`${key}\n${name}`, layout, grouped);
    const named = new Set(partKeysOf(key, head));
    const leftover = leftoverParts(storage, key, named);
    const kept = leftover.length > 0 && keptAside ? keptAside() : [];
    for (const old of [...partKeysOf(key, storedHead), ...leftover]) {
      if (named.has(old) || keep.has(old) || kept.some((text) => text.includes(old.slice(prefix.length)))) continue;
      chunkCache.delete(old);
      try {
        storage.removeItem(old);
      } catch {
        // Left behind: named by no head, so read by no one; the next write tries again.
      }
    }
    return { head: headText, written: head, chars };
  } catch (error) {
    for (const [fullKey] of added) {
      try {
        storage.removeItem(fullKey);
      } catch {
        // Named by no head either way.
      }
    }
    throw error;
  }
}

/** The stored object's whole JSON text (a single entry as it is, a parted one joined); null when none. */
export function storedWholeText(storage: KeyValueStorage, key: string): string | null {
  const text = storage.getItem(key);
  if (text === null) return null;
  let head: unknown;
  try {
    head = JSON.parse(text);
  } catch {
    return text;
  }
  return manifestOf(head) ? JSON.stringify(joinParts(storage, key, head as Record<string, unknown>).value) : text;
}
