import { jsonNestsDeeperThan } from "../base/json-depth";
import { isDocumentShape, unreadableKeyPrefix, type KeyValueStorage } from "./data-store";
import { accountDataKeyPrefix } from "./page-account";
import { workspaceLists } from "./record-shapes";
import { joinParts, manifestOf } from "./stored-parts";

// The stored texts kept aside under "melkar-unreadable-v1:<key>:<ms>" (unreadable documents, and
// the state replaced by a restore), listed for the account page and saved as files, and the
// document a saved file holds.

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
export const restoreNotADocumentMessage =
  "Die Datei ist kein ZANTOR-Datenstand: Sie enthält keine Listen eines Datenstands (Monate, Umsätze, Belege, Bankbuchungen) in lesbarer Form. Es wurde nichts geändert.";

/** The fields of a data document besides its record lists, with the kind each must be. */
const documentFields: Record<string, "text" | "list" | "object"> = {
  activeBusinessId: "text",
  activePeriodId: "text",
  importTestReports: "list",
  manualCheckItems: "list",
  auditLog: "list",
  company: "object",
  localVault: "object",
};

/** A data document of this program: at least one of its record lists, and every known field of its kind. */
function isDataDocument(value: Record<string, unknown>): boolean {
  let lists = 0;
  for (const list of workspaceLists) {
    if (!(list.field in value)) continue;
    if (!Array.isArray(value[list.field])) return false;
    lists += 1;
  }
  for (const [field, kind] of Object.entries(documentFields)) {
    if (!(field in value) || value[field] === undefined) continue;
    const entry = value[field];
    const fits =
      kind === "text" ? typeof entry === "string" : kind === "list" ? Array.isArray(entry) : isDocumentShape(entry);
    if (!fits) return false;
  }
  return lists > 0;
}

export const keptSignedOutMessage =
  "Beiseitegelegte Datenstände und gesicherte Dateien gibt es nur für das angemeldete Konto. Bitte zuerst auf der Startseite anmelden.";
export const extractEmptyMessage = "Die Datei enthält keine Daten dieses Kontos.";

/** Whether a stored key is the account's own: its data document, its parts and its invoicing stores. */
export function isAccountKey(key: string, userId: string): boolean {
  const own = accountDataKeyPrefix + userId;
  return key === own || key.startsWith(`${own}:`);
}

/** The kept texts of one account, newest first: copies of its own keys only. */
export function listAccountKeptDocuments(storage: ListableStorage, userId: string): KeptDocument[] {
  return listKeptDocuments(storage).filter((entry) => isAccountKey(entry.documentKey, userId));
}

/**
 * The account's part of a storage snapshot file (which holds every account of the installation):
 * a snapshot of the same form with the account's own keys and their kept copies only; null when
 * the file is no snapshot or holds nothing of the account.
 */
export function accountExtract(text: string, userId: string): string | null {
  if (jsonNestsDeeperThan(text)) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text.replace(/^\ufeff/, "")) as unknown;
  } catch {
    return null;
  }
  if (!isDocumentShape(parsed) || !isDocumentShape(parsed.values)) return null;
  const values: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(parsed.values)) {
    const kept = key.startsWith(unreadableKeyPrefix) ? key.slice(unreadableKeyPrefix.length) : key;
    if (isAccountKey(kept, userId)) values[key] = value;
  }
  if (Object.keys(values).length === 0) return null;
  const installationId = typeof parsed.installationId === "string" ? parsed.installationId : "";
  return JSON.stringify({ installationId, values });
}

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

/** The entries of a parsed storage snapshot of the desktop program ({"installationId", "values"}), else null. */
export function snapshotValues(parsed: unknown): Record<string, unknown> | null {
  if (!isDocumentShape(parsed) || typeof parsed.installationId !== "string") return null;
  return isDocumentShape(parsed.values) ? parsed.values : null;
}

/**
 * The whole text a snapshot's entries hold under a key (an object stored in parts joined from
 * them); null when there is none. Throws a German text when parts of it do not read.
 */
export function snapshotEntryText(values: Record<string, unknown>, key: string): string | null {
  const inner = values[key];
  if (typeof inner !== "string") return null;
  let head: unknown;
  try {
    head = JSON.parse(inner) as unknown;
  } catch {
    return inner;
  }
  if (!manifestOf(head)) return inner;
  const fileEntries = {
    getItem: (name: string) => (typeof values[name] === "string" ? (values[name] as string) : null),
    setItem: () => undefined,
    removeItem: () => undefined,
  };
  const joined = joinParts(fileEntries, key, head as Record<string, unknown>);
  if (joined.damaged.length > 0) throw new Error(restoreUnreadableMessage);
  return JSON.stringify(joined.value);
}

/**
 * The document a file holds: a saved data document (a JSON object with its record lists), or a storage snapshot of the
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
  const values = snapshotValues(parsed);
  if (values) {
    const inner = snapshotEntryText(values, documentKey);
    if (inner === null) throw new Error(restoreNoDocumentMessage);
    return documentFromFile(inner, documentKey);
  }
  if (!isDataDocument(parsed)) throw new Error(restoreNotADocumentMessage);
  return JSON.stringify(parsed);
}
