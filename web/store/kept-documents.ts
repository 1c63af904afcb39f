import { jsonNestsDeeperThan } from "../base/json-depth";
import { isDocumentShape, unreadableKeyPrefix, type KeyValueStorage } from "./data-store";

// The stored texts kept aside under "melkar-unreadable-v1:<key>:<ms>" (unreadable documents, and
// documents replaced by a restore), listed for the account page, saved as files and restored.

type ListableStorage = KeyValueStorage & Pick<Storage, "length" | "key">;

export interface KeptDocument {
  /** The key the text is kept under. */
  copyKey: string;
  /** The document key it was kept from. */
  documentKey: string;
  keptAt: Date;
  /** Its length in characters. */
  length: number;
}

export const restoreUnreadableMessage =
  "Die Datei enthält keinen lesbaren ZANTOR-Datenstand (erwartet: ein gesicherter Datenstand oder ein Speicherstand von ZANTOR).";
export const restoreNoDocumentMessage = "Der Speicherstand in der Datei enthält keinen Datenstand dieses Kontos.";

/** The kept texts, newest first. */
export function listKeptDocuments(storage: ListableStorage): KeptDocument[] {
  const out: KeptDocument[] = [];
  for (let index = 0; index < storage.length; index += 1) {
    const copyKey = storage.key(index);
    if (!copyKey?.startsWith(unreadableKeyPrefix)) continue;
    const match = /^(.*):(\d{1,15})$/.exec(copyKey.slice(unreadableKeyPrefix.length));
    if (!match) continue;
    const text = storage.getItem(copyKey);
    if (text === null) continue;
    out.push({ copyKey, documentKey: match[1], keptAt: new Date(Number(match[2])), length: text.length });
  }
  return out.sort((a, b) => b.keptAt.getTime() - a.keptAt.getTime());
}

/** "zantor-datenstand-2026-12-16-1705.json" for a copy kept at that local time. */
export function keptFileName(kept: Pick<KeptDocument, "keptAt">): string {
  const d = kept.keptAt;
  const two = (n: number) => String(n).padStart(2, "0");
  return `zantor-datenstand-${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}.json`;
}

/**
 * The document a file holds: a saved data document (a JSON object), or a storage snapshot of the
 * desktop program ({"values": {...}}) with a document under documentKey. Throws a German text.
 */
export function documentFromFile(text: string, documentKey: string): string {
  // A text nested deeper than a write could store it again is as unreadable as one that is no JSON.
  if (jsonNestsDeeperThan(text)) throw new Error(restoreUnreadableMessage);
  let parsed: unknown;
  try {
    parsed = JSON.parse(text.replace(/^\ufeff/, "")) as unknown;
  } catch {
    throw new Error(restoreUnreadableMessage);
  }
  if (!isDocumentShape(parsed)) throw new Error(restoreUnreadableMessage);
  const values = parsed.values;
  if (isDocumentShape(values) && typeof parsed.installationId === "string") {
    const inner = values[documentKey];
    if (typeof inner !== "string") throw new Error(restoreNoDocumentMessage);
    return documentFromFile(inner, documentKey);
  }
  return JSON.stringify(parsed);
}

/**
 * Puts the document text in place; the document stored until now is kept aside first (so a restore
 * can be undone the same way), in one change of the storage.
 */
export function restoreDocument(
  storage: KeyValueStorage,
  documentKey: string,
  documentText: string,
  now: Date = new Date(),
): void {
  const current = storage.getItem(documentKey);
  if (current !== null && current !== documentText) {
    // A clock set back, or two restores in one millisecond, never put a copy over an earlier one.
    let at = now.getTime();
    while (storage.getItem(`${unreadableKeyPrefix}${documentKey}:${at}`) !== null) at += 1;
    storage.setItem(`${unreadableKeyPrefix}${documentKey}:${at}`, current);
  }
  storage.setItem(documentKey, documentText);
}
