import { jsonNestsDeeperThan } from "../base/json-depth";
import { unreadableKeyPrefix, type KeyValueStorage } from "../store/data-store";
import { documentFromFile, restoreUnreadableMessage, snapshotEntryText, snapshotValues } from "../store/kept-documents";
import { partKeysOf, storedWholeText } from "../store/stored-parts";
import { listBusinesses } from "../store/businesses";
import type { WorkspaceData } from "../store/types";
import { keptNumbering } from "./numbering";
import { normalizeInvoicingData } from "./normalize";
import type { InvoicingData } from "./records";

// The account's copy as one file: the data document and every business's invoicing store, with
// the format version. A restore puts all of it in place in one change of the storage, the state
// it replaces kept aside as one copy of the same form; a saved document alone (older copies) and
// a storage snapshot of the desktop program restore too.

type ListableStorage = KeyValueStorage & Pick<Storage, "length" | "key">;

export const accountCopyFormat = "zantor-kontokopie";
export const accountCopyVersion = 1;

export interface AccountCopy {
  format: typeof accountCopyFormat;
  version: typeof accountCopyVersion;
  document: unknown;
  /** Each business's invoicing store, by business id. */
  invoicing: Record<string, unknown>;
}

/** What a file restores: the document's text and the stores, null when the file holds none (an older copy). */
export interface RestoredAccount {
  document: string;
  invoicing: Record<string, InvoicingData> | null;
}

export const accountCopyNewerMessage =
  "Die Datei stammt aus einer neueren ZANTOR-Version und kann hier nicht wiederhergestellt werden. Es wurde nichts geändert.";
export const olderCopyNotice =
  "Die Datei enthält keine Rechnungsdaten (Kunden, Angebote, Rechnungen); die Rechnungsdaten auf diesem Computer bleiben, wie sie sind.";

const storePrefix = (documentKey: string) => `${documentKey}:quorvel:`;

/** The business ids of the stores kept under the document key (not their backups or suggestions). */
function storedBusinessIds(storage: ListableStorage, documentKey: string): string[] {
  const prefix = storePrefix(documentKey);
  const ids: string[] = [];
  for (let index = 0; index < storage.length; index += 1) {
    const key = storage.key(index);
    if (key?.startsWith(prefix) && !key.slice(prefix.length).includes(":")) ids.push(key.slice(prefix.length));
  }
  return ids;
}

/** A store's text read as a store; null when it does not read. */
function readStore(text: string | null): InvoicingData | null {
  if (text === null || text === "" || jsonNestsDeeperThan(text)) return null;
  try {
    return normalizeInvoicingData(JSON.parse(text));
  } catch {
    return null;
  }
}

/**
 * The copy of the account: the document and the store of every business the document names or
 * that has a store of its own. A store that does not read is left out (it stays where it is,
 * kept by the store's own reading).
 */
export function accountCopy(storage: ListableStorage, documentKey: string, document: WorkspaceData): AccountCopy {
  const ids = new Set([
    ...listBusinesses(document).map((business) => business.id),
    ...storedBusinessIds(storage, documentKey),
  ]);
  const invoicing: Record<string, unknown> = {};
  for (const id of ids) {
    const store = readStore(storedWholeText(storage, storePrefix(documentKey) + id));
    if (store) invoicing[id] = store;
  }
  return accountCopyOf(document, invoicing);
}

/** The copy of a document and stores in the file's form. */
export function accountCopyOf(document: unknown, invoicing: Record<string, unknown> = {}): AccountCopy {
  return { format: accountCopyFormat, version: accountCopyVersion, document, invoicing };
}

/** The copy as the file's text, two blanks per level. */
export function accountCopyText(copy: AccountCopy): string {
  return JSON.stringify(copy, null, 2);
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The stores of a parsed copy, each read as a store; throws a German text when one does not read. */
function storesOf(value: unknown): Record<string, InvoicingData> {
  if (!isObject(value)) throw new Error(restoreUnreadableMessage);
  const out: Record<string, InvoicingData> = {};
  for (const [id, store] of Object.entries(value)) {
    if (id === "" || id.includes(":")) throw new Error(restoreUnreadableMessage);
    try {
      out[id] = normalizeInvoicingData(store);
    } catch {
      throw new Error(restoreUnreadableMessage);
    }
  }
  return out;
}

/**
 * What a file restores into the account of documentKey: an account copy, a saved document alone
 * (no stores), or a storage snapshot of the desktop program, of which only the account's own
 * document and stores are taken. Throws a German text.
 */
export function accountFromFile(text: string, documentKey: string): RestoredAccount {
  let parsed: unknown;
  try {
    parsed = jsonNestsDeeperThan(text) ? undefined : (JSON.parse(text.replace(/^\ufeff/, "")) as unknown);
  } catch {
    parsed = undefined;
  }
  if (isObject(parsed) && parsed.format === accountCopyFormat) {
    if (typeof parsed.version !== "number" || parsed.version > accountCopyVersion)
      throw new Error(accountCopyNewerMessage);
    return {
      document: documentFromFile(JSON.stringify(parsed.document ?? null), documentKey),
      invoicing: storesOf(parsed.invoicing),
    };
  }
  const document = documentFromFile(text, documentKey);
  const values = snapshotValues(parsed);
  if (!values) return { document, invoicing: null };
  const prefix = storePrefix(documentKey);
  const stores: Record<string, unknown> = {};
  for (const key of Object.keys(values)) {
    if (!key.startsWith(prefix) || key.slice(prefix.length).includes(":")) continue;
    const store = readStore(snapshotEntryText(values, key));
    if (!store) throw new Error(restoreUnreadableMessage);
    stores[key.slice(prefix.length)] = store;
  }
  return { document, invoicing: Object.keys(stores).length > 0 ? storesOf(stores) : null };
}

function parsedOr(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

export class AccountRestoreError extends Error {
  constructor(cause: unknown) {
    super(
      `Der Datenstand konnte nicht wiederhergestellt werden (${cause instanceof Error ? cause.message : String(cause)}); der bisherige Datenstand ist unverändert.`,
    );
    this.name = "AccountRestoreError";
  }
}

/**
 * Puts the restored account in place, in one change of the storage: the document, and with
 * stores every business's store (a store of this computer the copy does not hold is removed).
 * The state replaced is kept aside first under the document's kept copies: the document alone
 * when no stores are restored, else a copy of the account's form. A restored store keeps the
 * highest numbers the replaced one issued, so the next number follows all of them. When a
 * write fails, what was written is taken back and `AccountRestoreError` is thrown.
 */
export function restoreAccount(
  storage: ListableStorage,
  documentKey: string,
  restored: RestoredAccount,
  now: Date = new Date(),
): void {
  const currentDocument = storedWholeText(storage, documentKey);
  const currentStores = new Map<string, string>();
  if (restored.invoicing)
    for (const id of storedBusinessIds(storage, documentKey)) {
      const text = storedWholeText(storage, storePrefix(documentKey) + id);
      if (text !== null) currentStores.set(id, text);
    }
  const writes = new Map<string, string | null>([[documentKey, restored.document]]);
  if (restored.invoicing) {
    for (const id of new Set([...currentStores.keys(), ...Object.keys(restored.invoicing)])) {
      const replaced = readStore(currentStores.get(id) ?? null);
      const store = restored.invoicing[id] ?? null;
      const numbering = keptNumbering(store ?? normalizeInvoicingData({}), replaced ? [replaced] : []);
      if (store === null && numbering === undefined) writes.set(storePrefix(documentKey) + id, null);
      else {
        const { numbering: _given, ...lists } = store ?? normalizeInvoicingData({});
        writes.set(storePrefix(documentKey) + id, JSON.stringify(numbering ? { ...lists, numbering } : lists));
      }
    }
  }
  const keptText = restored.invoicing
    ? JSON.stringify(
        accountCopyOf(
          currentDocument === null ? null : parsedOr(currentDocument),
          Object.fromEntries([...currentStores].map(([id, text]) => [id, parsedOr(text)])),
        ),
      )
    : currentDocument;
  const changed =
    currentDocument !== restored.document ||
    [...currentStores].some(([id, text]) => writes.get(storePrefix(documentKey) + id) !== text);
  if (keptText !== null && changed && (currentDocument !== null || currentStores.size > 0)) {
    // A clock set back, or two restores in one millisecond, never put a copy over an earlier one.
    let at = now.getTime();
    while (storage.getItem(`${unreadableKeyPrefix}${documentKey}:${at}`) !== null) at += 1;
    try {
      storage.setItem(`${unreadableKeyPrefix}${documentKey}:${at}`, keptText);
    } catch (error) {
      throw new AccountRestoreError(error);
    }
  }
  // The parts of the replaced heads go once every head is written.
  const before = new Map<string, string | null>();
  const parts: string[] = [];
  for (const key of writes.keys()) {
    const text = storage.getItem(key);
    before.set(key, text);
    parts.push(...partKeysOf(key, text === null ? undefined : parsedOr(text)));
  }
  try {
    for (const [key, text] of writes) {
      if (text === null) storage.removeItem(key);
      else storage.setItem(key, text);
    }
  } catch (error) {
    for (const [key, text] of before) {
      try {
        if (text === null) storage.removeItem(key);
        else storage.setItem(key, text);
      } catch {
        // The old head and its parts are still stored under their keys only when this write succeeds.
      }
    }
    throw new AccountRestoreError(error);
  }
  for (const part of parts) storage.removeItem(part);
}
