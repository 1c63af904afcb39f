import { documentPartName } from "./data-store";
import { chunkRecordsOf, joinParts, manifestOf, partsMember, type DamagedPart } from "./stored-parts";

// At the start, before the page reads anything: a part of a stored object that does not read
// (cut, changed, missing in the snapshot) is taken back from an intact copy of the same entry
// (part entries are never rewritten, so an entry of that key that reads is the one written):
// the web view's own copy from before the snapshot was applied, then the snapshot's backup and
// the backup's journal, which a later write would replace.

type ListableStorage = Pick<Storage, "getItem" | "setItem" | "removeItem" | "length" | "key">;

/** A copy to take parts from: the entries it holds under a key, latest first. */
export interface PartSource {
  /** Names the copy in the notice ("aus …"). */
  name: string;
  entries(key: string): readonly string[];
}

/** The damaged parts of every parted head in the storage. */
export function damagedStoredParts(storage: ListableStorage): DamagedPart[] {
  const out: DamagedPart[] = [];
  for (let index = 0; index < storage.length; index += 1) {
    const key = storage.key(index);
    const text = key === null ? null : storage.getItem(key);
    if (key === null || text === null || !text.includes(`"${partsMember}":`)) continue;
    let head: unknown;
    try {
      head = JSON.parse(text) as unknown;
    } catch {
      continue;
    }
    if (manifestOf(head)) out.push(...joinParts(storage, key, head as Record<string, unknown>).damaged);
  }
  return out;
}

/** "Bankbuchungen 2026-03", "Rechnungsdaten 2026-03". */
function partName(part: DamagedPart): string {
  const list = part.key.includes(":quorvel:") ? "Rechnungsdaten" : documentPartName(part.list);
  return part.group ? `${list} ${part.group}` : list;
}

/**
 * Puts back each damaged part one of the sources holds intact, and gives the notice naming
 * what came back from which copy (null when nothing did). Parts no source holds stay as they
 * are, for the reading that keeps them aside.
 */
export function takeBackDamagedParts(storage: ListableStorage, sources: readonly PartSource[]): string | null {
  const back = new Map<string, string[]>();
  for (const part of damagedStoredParts(storage)) {
    for (const source of sources) {
      const intact = source.entries(part.key).find((text) => chunkRecordsOf(text, part.chars, part.count) !== null);
      if (intact === undefined) continue;
      storage.setItem(part.key, intact);
      back.set(source.name, [...(back.get(source.name) ?? []), partName(part)]);
      break;
    }
  }
  if (back.size === 0) return null;
  const told = [...back].map(([name, parts]) => `${parts.join(", ")} aus ${name}`).join("; ");
  return `Teile des gespeicherten Datenstands waren beschädigt oder fehlten und wurden aus einer unbeschädigten Kopie zurückgeholt: ${told}. Sie sind wieder vollständig.`;
}

/** The values of a storage snapshot file's text under a key; none when it is no snapshot. */
export function snapshotFileSource(name: string, text: string): PartSource {
  let values: Record<string, unknown> = {};
  try {
    const parsed = JSON.parse(text) as { values?: unknown };
    if (typeof parsed?.values === "object" && parsed.values !== null) values = parsed.values as Record<string, unknown>;
  } catch {
    // No part of it is offered.
  }
  return { name, entries: (key) => (typeof values[key] === "string" ? [values[key] as string] : []) };
}

/** The texts a journal file's records set under a key, latest first (lines "JSON, tab, checksum"). */
export function journalFileSource(name: string, text: string): PartSource {
  const set = new Map<string, string[]>();
  for (const line of text.split("\n").slice(1)) {
    const tab = line.lastIndexOf("\t");
    let record: unknown;
    try {
      record = JSON.parse(tab < 0 ? line : line.slice(0, tab)) as unknown;
    } catch {
      continue;
    }
    const changes = (record as { set?: unknown } | null)?.set;
    if (typeof changes !== "object" || changes === null) continue;
    for (const [key, value] of Object.entries(changes))
      if (typeof value === "string") set.set(key, [value, ...(set.get(key) ?? [])]);
  }
  return { name, entries: (key) => set.get(key) ?? [] };
}
