import { dispatchWindowEvent, invoicingStoreNoticeEvent, type InvoicingStoreNotice } from "../accounting/window-events";
import { demoWorkspaceData } from "../store/demo-data";
import { accountDataStorageKey, getLocalSession } from "../store/accounts";
import { mergeDocument } from "../store/document-merge";
import { assertPageHoldsKey } from "../store/page-account";
import {
  allBusinessesId,
  defaultBusinessId,
  getActiveBusinessId,
  listBusinesses,
  normalizeWorkspaceData,
} from "../store/businesses";
import {
  defaultDataStorageKey,
  keepDamagedParts,
  keptTexts,
  readSharedAppData,
  setAsideCopy,
  unkeptDamagedParts,
  unreadableKeyPrefix,
  type KeyValueStorage,
} from "../store/data-store";
import {
  addOrphanedRecords,
  beforeSplitKey,
  joinParts,
  manifestOf,
  newerFormatMessage,
  newerFormatOf,
  orphanedRecords,
  orphanedRecordsMessage,
  partKeysOf,
  recoveredPartsMessage,
  writeParts,
} from "../store/stored-parts";
import { publishStorageNotice } from "../store/storage-notices";
import type { WorkspaceData } from "../store/types";
import { InvoicingDataFormatError, listsLeftOut, normalizeInvoicingData } from "./normalize";
import { noReceivedPayments, receivedPaymentsOf, refundedCreditNotesOf, type ReceivedPayments } from "./open-amounts";
import { emptyInvoicingData, type InvoicingData } from "./records";
import { errorText } from "../base/error-text";
import { jsonNestsDeeperThan } from "../base/json-depth";

// One business's invoicing store in the page's key-value storage, as a head and its lists in parts
// per month (stored-parts.ts); a store kept in one entry, as older versions did, reads as it is
// and is split at its first save. Issued invoices and their numbers must survive, so stored text
// that cannot be read is moved to a backup key and announced, never dropped.

export { emptyInvoicingData };

export type InvoicingStorage = KeyValueStorage;

const legacyDefaultKey = "zantor-quorvel-data-v1";

export interface InvoicingLoadResult {
  data: InvoicingData;
  notice: InvoicingStoreNotice | null;
}

/** The key of the signed-in account's data document, else the default document's key. */
export function accountDataKey(storage: InvoicingStorage): string {
  const session = getLocalSession(storage);
  return session?.userId ? accountDataStorageKey(session.userId) : defaultDataStorageKey;
}

// The last reading of each business's store, kept while its head is unchanged: every view of the
// module reads the store on opening, which would otherwise read it anew on each move. Readings
// are shared, so callers treat them as read-only.
const storeReadings = new Map<string, { text: string; data: InvoicingData; leftOut: string[]; whole: () => string }>();

/** The head text each store a reading gave or a save stored was stored as: the base of a later save. */
const storedHeads = new WeakMap<InvoicingData, string>();

/** The stored record each record of a reading was normalised from, so a save keeps its part. */
const storedRecords = new WeakMap<object, unknown>();

/** The lists kept in parts; the head holds nothing else. */
const storeShape = { headLists: new Set<string>() };

const storeListNames: Record<string, string> = {
  customers: "Kunden",
  invoices: "Rechnungen",
  quotes: "Angebote",
  documents: "Dokumente",
  creditNotes: "Gutschriften",
  auditLog: "Änderungsverlauf",
};

/** A store of a later form than this program's, with the German notice. */
class NewerStoreError extends Error {}

function readStoreOnce(
  storageKey: string,
  text: string,
  storage?: InvoicingStorage,
): { data: InvoicingData; leftOut: string[]; whole: () => string } {
  const last = storeReadings.get(storageKey);
  if (last && last.text === text) {
    // An equal text stored anew: kept as read now, so the next reading compares one string, not every character.
    last.text = text;
    return last;
  }
  // Nested deeper than a save could store it again: kept aside as unreadable.
  if (jsonNestsDeeperThan(text)) throw new InvoicingDataFormatError();
  let stored: unknown = JSON.parse(text);
  const newer = newerFormatOf(stored);
  if (newer) throw new NewerStoreError(newerFormatMessage(newer));
  const parted = manifestOf(stored) !== null;
  if (storage && parted) {
    const nameOf = (list: string) => storeListNames[list] ?? list;
    const joined = joinParts(storage, storageKey, stored as Record<string, unknown>, (key) =>
      setAsideCopy(storage, key),
    );
    keepDamagedParts(storage, joined.damaged, nameOf);
    const recovered = recoveredPartsMessage(joined, nameOf);
    if (recovered) publishStorageNotice(recovered);
    stored = joined.value;
  }
  // The stored object as it reads, for the copy of a text that does not read whole.
  const value = stored;
  if (storage && !parted && typeof stored === "object" && stored !== null && !Array.isArray(stored)) {
    const whole = { ...(stored as Record<string, unknown>) };
    const gained = addOrphanedRecords(whole, orphanedRecords(storage, storageKey, unreadableKeyPrefix));
    if (gained.length > 0) {
      publishStorageNotice(orphanedRecordsMessage(gained, (list) => storeListNames[list] ?? list));
      stored = whole;
    }
  }
  const data = normalizeInvoicingData(stored);
  noteStoredRecords(stored, data);
  storedHeads.set(data, text);
  const reading = { text, data, leftOut: listsLeftOut(value), whole: () => JSON.stringify(value) };
  storeReadings.set(storageKey, reading);
  return reading;
}

function noteStoredRecords(stored: unknown, data: InvoicingData): void {
  if (typeof stored !== "object" || stored === null) return;
  for (const [name, list] of Object.entries(data) as [string, unknown[]][]) {
    const raw = (stored as Record<string, unknown>)[name];
    if (!Array.isArray(raw) || raw.length !== list.length) continue;
    list.forEach((record, index) => {
      if (typeof record === "object" && record !== null) storedRecords.set(record, raw[index]);
    });
  }
}

/**
 * The normalised store with each record that is still the one a reading gave replaced by the
 * stored record it was read from (the same JSON once normalised), so unchanged parts stay.
 */
function storedForm(data: InvoicingData, normalized: InvoicingData): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [name, list] of Object.entries(normalized) as [keyof InvoicingData, { id?: unknown }[]][]) {
    const given = data[name] as unknown[] | undefined;
    if (!Array.isArray(list)) {
      out[name] = list;
      continue;
    }
    out[name] =
      Array.isArray(given) && given.length === list.length
        ? list.map((record, index) => {
            const before = given[index];
            const raw = typeof before === "object" && before !== null ? storedRecords.get(before) : undefined;
            return typeof raw === "object" && raw !== null && (raw as { id?: unknown }).id === record.id ? raw : record;
          })
        : list;
  }
  return out;
}

function parseHead(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/**
 * The account's data document for its businesses and months, without its records (the module
 * reads no bookings from it); the demo document when none is stored. The parse is the one the
 * frame and the workspace share.
 */
export function readAccountDocument(storage: InvoicingStorage): WorkspaceData | null {
  try {
    const stored = readSharedAppData(storage, accountDataKey(storage));
    // An unreadable document has no businesses to offer; the demo's would look like the account's.
    if (stored.error !== undefined) return null;
    const document =
      stored.data && typeof stored.data === "object" ? (stored.data as WorkspaceData) : demoWorkspaceData;
    const { businesses, periods, company, activeBusinessId, activePeriodId, localVault } = normalizeWorkspaceData({
      ...document,
      auditLog: [],
    });
    return {
      businesses,
      periods,
      company,
      activeBusinessId,
      activePeriodId,
      localVault,
      salesEntries: [],
      bankTransactions: [],
      receipts: [],
      menuSplits: [],
      importBatches: [],
    };
  } catch {
    return null;
  }
}

/**
 * What the account's bank payments paid of each invoice of a business (`receivedPaymentsOf`);
 * nothing when the document does not read.
 */
export function readReceivedPayments(storage: InvoicingStorage, businessId: string): ReceivedPayments {
  try {
    const stored = readSharedAppData(storage, accountDataKey(storage));
    if (stored.error !== undefined) return noReceivedPayments;
    const document =
      stored.data && typeof stored.data === "object" ? (stored.data as WorkspaceData) : demoWorkspaceData;
    return receivedPaymentsOf(document, businessId);
  } catch {
    return noReceivedPayments;
  }
}

/** The business's credit notes the account's bank payments refunded (`refundedCreditNotesOf`). */
export function readRefundedCreditNotes(storage: InvoicingStorage, businessId: string): ReadonlySet<string> {
  try {
    const stored = readSharedAppData(storage, accountDataKey(storage));
    if (stored.error !== undefined || !stored.data || typeof stored.data !== "object") return new Set();
    return refundedCreditNotesOf(stored.data as WorkspaceData, businessId);
  } catch {
    return new Set();
  }
}

function activeBusinessIdOf(storage: InvoicingStorage): string {
  const document = readAccountDocument(storage);
  return document ? getActiveBusinessId(document) : defaultBusinessId;
}

function firstBusinessIdOf(storage: InvoicingStorage): string {
  const document = readAccountDocument(storage);
  return (document ? listBusinesses(document)[0]?.id : undefined) || defaultBusinessId;
}

export function invoicingDataKey(storage: InvoicingStorage, businessId?: string): string {
  return `${accountDataKey(storage)}:quorvel:${businessId ?? activeBusinessIdOf(storage)}`;
}

/** The older single store of an account, from before stores were kept per business. */
export function legacyInvoicingDataKey(storage: InvoicingStorage): string {
  const dataKey = accountDataKey(storage);
  return dataKey === defaultDataStorageKey ? legacyDefaultKey : `${dataKey}:quorvel`;
}

/** Where the unreadable text of a store key is kept. */
export function invoicingBackupKey(storageKey: string): string {
  return `${storageKey}:unreadable-backup`;
}

function parseStore(text: string): InvoicingData {
  if (jsonNestsDeeperThan(text)) throw new InvoicingDataFormatError();
  return normalizeInvoicingData(JSON.parse(text));
}

function isReadableStore(storage: InvoicingStorage, storageKey: string, text: string): boolean {
  try {
    return readStoreOnce(storageKey, text, storage).leftOut.length === 0;
  } catch {
    return false;
  }
}

/**
 * Copies unreadable text to a backup key and gives that key, or null when the backup could not
 * be written. Each different text gets a key of its own ("-2", "-3", … after the first), and a
 * text kept before is not copied again: a store that reads only in part is read at every start.
 */
function backUpUnreadable(storage: InvoicingStorage, storageKey: string, text: string): string | null {
  const baseKey = invoicingBackupKey(storageKey);
  try {
    for (let n = 1; ; n++) {
      const backupKey = n === 1 ? baseKey : `${baseKey}-${n}`;
      const existing = storage.getItem(backupKey);
      if (existing === text) return backupKey;
      if (existing === null || existing === "") {
        storage.setItem(backupKey, text);
        return backupKey;
      }
    }
  } catch {
    return null;
  }
}

function unreadableNotice(businessId: string, storageKey: string, backupKey: string | null): InvoicingStoreNotice {
  const message = backupKey
    ? `Gespeicherte Rechnungsdaten konnten nicht gelesen werden. Der bisherige Inhalt wurde unter „${backupKey}“ gesichert; bitte vor neuen Rechnungsnummern prüfen.`
    : `Gespeicherte Rechnungsdaten konnten nicht gelesen werden und konnten nicht gesichert werden. Der bisherige Inhalt bleibt unter „${storageKey}“ unverändert; bitte nichts speichern und den Inhalt prüfen.`;
  return { businessId, storageKey, backupKey, message };
}

/** Sets an unreadable value aside: kept under a backup key, removed from its own key only once kept. */
function setAsideUnreadable(
  storage: InvoicingStorage,
  businessId: string,
  storageKey: string,
  text: string,
): InvoicingStoreNotice {
  const backupKey = backUpUnreadable(storage, storageKey, text);
  if (backupKey) {
    try {
      storage.removeItem(storageKey);
    } catch {
      // the text is kept under the backup key either way
    }
  }
  return unreadableNotice(businessId, storageKey, backupKey);
}

/**
 * A readable store whose normalised form leaves out some of what is stored (a list of another
 * type, entries that are no records): the text is kept under the backup key before any save
 * replaces it, and the notice names the lists.
 */
function keepLeftOut(
  storage: InvoicingStorage,
  businessId: string,
  storageKey: string,
  text: string,
  lists: string[],
): InvoicingStoreNotice | null {
  if (lists.length === 0) return null;
  const names = lists.map((name) => storeListNames[name]).join(", ");
  const backupKey = backUpUnreadable(storage, storageKey, text);
  const message = backupKey
    ? `In den gespeicherten Rechnungsdaten waren Einträge nicht lesbar (${names}); sie werden ohne die unlesbaren Angaben oder gar nicht angezeigt. Der bisherige Inhalt wurde unverändert unter „${backupKey}“ gesichert.`
    : `In den gespeicherten Rechnungsdaten waren Einträge nicht lesbar (${names}), und der bisherige Inhalt konnte nicht gesichert werden. Bitte nichts speichern und den Inhalt unter „${storageKey}“ prüfen.`;
  return { businessId, storageKey, backupKey, message };
}

function empty(notice: InvoicingStoreNotice | null = null): InvoicingLoadResult {
  return { data: emptyInvoicingData(), notice };
}

/**
 * The normalised store of a business (default: the active one) with a notice when stored
 * text could not be read; that text is then kept under a backup key.
 */
export function readInvoicingData(storage: InvoicingStorage, businessId?: string): InvoicingLoadResult {
  const id = businessId ?? activeBusinessIdOf(storage);
  if (id === allBusinessesId) return empty();
  const storageKey = invoicingDataKey(storage, id);
  const text = storage.getItem(storageKey);
  if (text) {
    let reading: { data: InvoicingData; leftOut: string[]; whole: () => string };
    try {
      reading = readStoreOnce(storageKey, text, storage);
    } catch (error) {
      // A store of a later form is left as it is; saves refuse to replace it.
      if (error instanceof NewerStoreError)
        return empty({ businessId: id, storageKey, backupKey: null, message: error.message });
      return empty(setAsideUnreadable(storage, id, storageKey, text));
    }
    const leftOut = reading.leftOut.length > 0 ? reading.whole() : text;
    return { data: reading.data, notice: keepLeftOut(storage, id, storageKey, leftOut, reading.leftOut) };
  }

  const legacyKey = legacyInvoicingDataKey(storage);
  const legacyText = storage.getItem(legacyKey);
  if (!legacyText || (id !== firstBusinessIdOf(storage) && id !== defaultBusinessId)) return empty();
  let data: InvoicingData;
  try {
    data = parseStore(legacyText);
  } catch {
    return empty(setAsideUnreadable(storage, id, legacyKey, legacyText));
  }
  // The older key stays as it is: nothing of it is lost by the copy.
  try {
    storage.setItem(storageKey, JSON.stringify(data));
  } catch {
    // the copy is tried again on the next load; the older key stays in place
  }
  return { data, notice: null };
}

/**
 * The store of a business (default: the active one) as it is stored at this moment, or null
 * when nothing readable is stored (the combined view, no value, unreadable text); reads only.
 */
export function readStoredInvoicingData(storage: InvoicingStorage, businessId?: string): InvoicingData | null {
  const id = businessId ?? activeBusinessIdOf(storage);
  if (id === allBusinessesId) return null;
  const storageKey = invoicingDataKey(storage, id);
  const text = storage.getItem(storageKey);
  if (!text) return null;
  try {
    return readStoreOnce(storageKey, text, storage).data;
  } catch {
    return null;
  }
}

function announce(notice: InvoicingStoreNotice): void {
  console.warn(notice.message);
  dispatchWindowEvent(invoicingStoreNoticeEvent, notice);
}

/**
 * The normalised store of a business; never fails. An unreadable store is set aside under a
 * backup key and announced with `invoicingStoreNoticeEvent`.
 */
export function loadInvoicingData(storage: InvoicingStorage, businessId?: string): InvoicingData {
  const { data, notice } = readInvoicingData(storage, businessId);
  if (notice) announce(notice);
  return data;
}

export class InvoicingSaveError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "InvoicingSaveError";
  }
}

/**
 * Writes the normalised store of a business as compact JSON; nothing in the combined view.
 * Throws `InvoicingSaveError` with a German text when the storage refuses the write; the
 * stored value then stays the old one. Unreadable text under the key is kept under its
 * backup key before it is replaced. With `base` (the store the data was made from, as a reading
 * or a save gave it), what another writer stored since is kept: the changes from the base are
 * laid onto the stored store, record by record. Answers the store written.
 */
export function saveInvoicingData(
  storage: InvoicingStorage,
  data: InvoicingData,
  businessId?: string,
  base?: InvoicingData,
): InvoicingData {
  const id = businessId ?? activeBusinessIdOf(storage);
  if (id === allBusinessesId) return data;
  const storageKey = invoicingDataKey(storage, id);
  try {
    assertPageHoldsKey(storage, storageKey);
  } catch (error) {
    throw new InvoicingSaveError(errorText(error));
  }
  const current = storage.getItem(storageKey);
  const reading = current !== null ? storeReadings.get(storageKey) : undefined;
  const known = reading !== undefined && reading.text === current;
  // Never stored over, nor backed up as unreadable: a store of a later form.
  const newer = known ? null : newerFormatOf(parseHead(current));
  if (newer) throw new InvoicingSaveError(newerFormatMessage(newer));
  // Kept first: text that does not read, or reads only in part (backUpUnreadable keeps one copy per text).
  const mustKeep = current && (known ? reading.leftOut.length > 0 : !isReadableStore(storage, storageKey, current));
  if (mustKeep) {
    const readable = storeReadings.get(storageKey);
    const whole = readable && readable.text === current ? readable.whole() : current;
    if (!backUpUnreadable(storage, storageKey, whole)) {
      throw new InvoicingSaveError(
        "Rechnungsdaten wurden nicht gespeichert: Die bisher gespeicherten Daten sind nicht lesbar und konnten nicht gesichert werden.",
      );
    }
  }
  // Another writer stored since the base was read: the changes from the base are laid onto what is stored.
  let next = data;
  if (base && current && !mustKeep && storedHeads.get(base) !== current) {
    next = mergeDocument(base, data, readStoreOnce(storageKey, current, storage).data) as InvoicingData;
  }
  const normalized = normalizeInvoicingData(next);
  const head = parseHead(current);
  const parted = manifestOf(head) !== null;
  const beforeSplit = beforeSplitKey(storageKey);
  try {
    // A store kept in one entry stays beside its first split until a later save.
    if (current && !parted && !mustKeep) storage.setItem(beforeSplit, current);
    const written = writeParts(
      storage,
      storageKey,
      storedForm(next, normalized),
      storeShape,
      head,
      unkeptDamagedParts,
      () => keptTexts(storage, invoicingBackupKey(storageKey)),
    );
    if (parted && storage.getItem(beforeSplit) !== null) storage.removeItem(beforeSplit);
    storedHeads.set(next, written.head);
  } catch (error) {
    throw new InvoicingSaveError(`Rechnungsdaten konnten nicht gespeichert werden: ${errorText(error, String(error))}`);
  }
  return next;
}

/**
 * The business ids that have keys of their own under the account's invoicing prefix: stores,
 * their backups and payment suggestions, also of businesses deleted since.
 */
export function invoicingBusinessIds(storage: InvoicingStorage & Pick<Storage, "key" | "length">): string[] {
  const prefix = `${accountDataKey(storage)}:quorvel:`;
  const ids = new Set<string>();
  for (let index = 0; index < storage.length; index += 1) {
    const key = storage.key(index);
    if (!key?.startsWith(prefix)) continue;
    const id = key.slice(prefix.length).split(":")[0];
    if (id) ids.add(id);
  }
  return [...ids];
}

/** Removes a business's store key only; nothing for the combined view. */
export function removeInvoicingData(storage: InvoicingStorage, businessId: string): void {
  if (businessId === allBusinessesId) return;
  const storageKey = invoicingDataKey(storage, businessId);
  const parts = partKeysOf(storageKey, parseHead(storage.getItem(storageKey)));
  storage.removeItem(storageKey);
  for (const part of parts) storage.removeItem(part);
}

export interface BusinessInvoicingData {
  businessId: string;
  businessName: string;
  data: InvoicingData;
  /** What bank payments paid of the business's invoices. */
  received: ReceivedPayments;
}

/** The store of every business of the account, in list order. */
export function loadAllBusinessInvoicingData(storage: InvoicingStorage): BusinessInvoicingData[] {
  const document = readAccountDocument(storage);
  const businesses = document ? listBusinesses(document) : [];
  return businesses.map((business) => ({
    businessId: business.id,
    businessName: business.name,
    data: loadInvoicingData(storage, business.id),
    received: readReceivedPayments(storage, business.id),
  }));
}
