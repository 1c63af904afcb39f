import { demoWorkspaceData } from "../store/demo-data";
import { accountDataStorageKey } from "../store/accounts";
import {
  defaultBusinessId,
  getActiveBusinessId,
  listBusinesses,
  normalizeWorkspaceData,
  selectPeriod,
} from "../store/businesses";
import { createInitialWorkspaceData, normalizeCompanyProfile } from "../store/company";
import {
  defaultDataStorageKey,
  readSharedAppData,
  readStoredAppData,
  writeStoredAppData,
  type KeyValueStorage,
} from "../store/data-store";
import type { Business, LocalSession, LocalVaultSetup, WorkspaceData } from "../store/types";

// What the frame reads from and writes into the account's data document: the selection of the
// pickers and the storage location. Where nothing is stored the demo document is shown; writes
// start from a new empty document instead, so sample figures never enter an account's data.

export interface SelectedMonth {
  year: number;
  month: number;
}

export interface BusinessState {
  activeBusinessId: string;
  businesses: Business[];
}

export interface FrameSelection {
  month: SelectedMonth;
  business: BusinessState;
}

export const defaultSelectedMonth: SelectedMonth = { year: 2026, month: 1 };

export function defaultBusinessState(): BusinessState {
  return { activeBusinessId: defaultBusinessId, businesses: [] };
}

export function frameDataKey(session: LocalSession | null): string {
  return session ? accountDataStorageKey(session.userId) : defaultDataStorageKey;
}

/**
 * The stored document; the demo document when nothing is stored, an empty one when the stored
 * text was unreadable (the demo is never shown in place of the account's own books).
 */
export function readShownDocument(storage: KeyValueStorage, key: string): WorkspaceData {
  const result = readSharedAppData(storage, key);
  if (result.error !== undefined) return createEmptyWorkspaceData();
  return (result.data ?? demoWorkspaceData) as WorkspaceData;
}

/** The first document of an account that has none stored: one business, this month, no records. */
export function createEmptyWorkspaceData(now: Date = new Date()): WorkspaceData {
  const profile = normalizeCompanyProfile({ country: "DE", filingFrequency: "monatlich" }, "Mein Betrieb");
  return createInitialWorkspaceData(profile, { now });
}

/**
 * The document a write starts from: the stored one, or a new empty one when nothing is stored
 * (a stored JSON null counts as nothing).
 */
export function readWritableDocument(storage: KeyValueStorage, key: string, now: Date = new Date()): WorkspaceData {
  const result = readStoredAppData(storage, key);
  return result.data === undefined || result.data === null
    ? createEmptyWorkspaceData(now)
    : (result.data as WorkspaceData);
}

export function businessStateOf(document: WorkspaceData): BusinessState {
  const normalized = normalizeWorkspaceData(document);
  return { activeBusinessId: getActiveBusinessId(normalized), businesses: listBusinesses(normalized) };
}

function selectedMonthOf(document: WorkspaceData): SelectedMonth {
  const periods = Array.isArray(document.periods) ? document.periods : [];
  const period =
    periods.find((entry) => entry.id === document.activePeriodId) ?? periods[0] ?? demoWorkspaceData.periods[0];
  return period ? { year: period.year, month: period.month } : defaultSelectedMonth;
}

/** The pickers' starting selection; January 2026 and "business-default" when reading fails. */
export function readFrameSelection(storage: KeyValueStorage, key: string): FrameSelection {
  try {
    const normalized = normalizeWorkspaceData(readShownDocument(storage, key));
    return { month: selectedMonthOf(normalized), business: businessStateOf(normalized) };
  } catch {
    return { month: defaultSelectedMonth, business: defaultBusinessState() };
  }
}

export function readBusinessState(storage: KeyValueStorage, key: string): BusinessState {
  return readFrameSelection(storage, key).business;
}

/** Selects (or creates) the month for the business, stores it and answers the new business state. */
export function storeSelection(
  storage: KeyValueStorage,
  key: string,
  month: SelectedMonth,
  businessId: string,
  now: Date = new Date(),
): BusinessState {
  const { data } = selectPeriod(readWritableDocument(storage, key, now), month.year, month.month, businessId);
  writeStoredAppData(storage, data, key);
  return businessStateOf(data);
}

export function hasStorageLocation(document: WorkspaceData | null | undefined): boolean {
  const vault = document?.localVault;
  return Boolean(
    vault && vault.status === "configured" && typeof vault.displayPath === "string" && vault.displayPath.trim(),
  );
}

/**
 * Whether the first-start dialog is needed for this document key; false when reading fails or the
 * stored document was unreadable (kept aside: the account is not new, its notice points to the
 * recovery on the account page).
 */
export function needsStorageLocation(storage: KeyValueStorage, key: string): boolean {
  try {
    if (readSharedAppData(storage, key).error !== undefined) return false;
    return !hasStorageLocation(readShownDocument(storage, key));
  } catch {
    return false;
  }
}

export type StorageMode = LocalVaultSetup["mode"];

export const recommendedDisplayPath = "ZANTOR Standardordner auf diesem Rechner";
export const recommendedNote = "Desktop: lokaler App-Ordner. Browser: geschützter Browserspeicher.";
export const customNote = "Der Ordnerwunsch ist gespeichert. Die echte Ordnerwahl wird in der Desktop-App aktiviert.";
export const blankStoragePathMessage = "Bitte einen Speicherort eintragen.";
export const storageSaveFailedMessage = "Speicherort konnte nicht gespeichert werden.";

export function buildVaultSetup(mode: StorageMode, customPath: string, now: Date = new Date()): LocalVaultSetup {
  const configuredAt = now.toISOString();
  if (mode === "custom") {
    const displayPath = String(customPath ?? "").trim();
    if (!displayPath) throw new Error(blankStoragePathMessage);
    return { status: "configured", mode, displayPath, configuredAt, note: customNote };
  }
  return {
    status: "configured",
    mode: "recommended",
    displayPath: recommendedDisplayPath,
    configuredAt,
    note: recommendedNote,
  };
}

export interface PreparedVault {
  rootPath: string;
  message: string;
}

/**
 * Builds the storage record, lets `prepare` set up the folder (it answers null outside the
 * desktop) and stores the record in the document. Rejects with a German text; then nothing is
 * written.
 */
export async function saveStorageLocation(
  storage: KeyValueStorage,
  key: string,
  mode: StorageMode,
  customPath: string,
  prepare: (folder: string | null) => Promise<PreparedVault | null>,
  now: Date = new Date(),
): Promise<LocalVaultSetup> {
  let record = buildVaultSetup(mode, customPath, now);
  const status = await prepare(mode === "custom" ? record.displayPath : null);
  if (status) {
    const rootPath = typeof status.rootPath === "string" ? status.rootPath.trim() : "";
    record = { ...record, displayPath: rootPath || record.displayPath, note: status.message ?? record.note };
  }
  const document = readWritableDocument(storage, key, now);
  writeStoredAppData(storage, { ...document, localVault: record }, key);
  return record;
}

/**
 * A reading of the stored data document, repeated only when its text changed: every view brings
 * its own frame, which would otherwise parse the whole document several times on each move. A
 * storage that counts its writes (the desktop's page storage) answers without comparing the text,
 * which for a large document costs as much as a frame on every move.
 */
export function readUnlessUnchanged<T>(
  read: (storage: Storage, key: string) => T,
): (storage: Storage, key: string) => T {
  let last: { key: string; writes: unknown; text: string | null; value: T } | null = null;
  return (storage, key) => {
    const writes = (storage as { writeCount?: unknown }).writeCount;
    if (last && last.key === key && typeof writes === "number" && last.writes === writes) return last.value;
    const text = storage.getItem(key);
    if (last && last.key === key && last.text === text) {
      last.writes = writes;
      return last.value;
    }
    const value = read(storage, key);
    last = { key, writes, text, value };
    return value;
  };
}
