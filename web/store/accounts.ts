import { jsonNestsDeeperThan } from "../base/json-depth";
import { accountMirrorRecordId, getAccountMirrorRecord, putAccountMirrorRecord } from "./account-mirror-db";
import { setAsideUnreadable, type KeyValueStorage } from "./data-store";
import {
  accountDataKeyPrefix,
  activeAccountStorageKey,
  localSessionStorageKey,
  notePageAccount,
  pageAccountNoted,
  setPageAccount,
} from "./page-account";

export const unreadableAccountsMessage =
  "Die gespeicherte Liste der lokalen Konten konnte nicht gelesen werden. Sie wurde unverändert beiseitegelegt und nicht gelöscht; sie bleibt im Datenordner dieses Computers erhalten. Ein Konto kann neu angelegt werden.";
import {
  createRecoveryCode,
  defaultPasswordIterations,
  hashPassword,
  needsRehash,
  normalizeRecoveryCode,
  verifyPassword,
} from "./password-hash";
import type {
  AccountMirrorRecord,
  AccountResult,
  AccountResultWithRecovery,
  LocalAccount,
  LocalSession,
} from "./types";

// Local accounts, the signed-in session and the active account id in key-value storage, plus
// the copy of the accounts in the browser database.

export const accountsStorageKey = "melkar-local-accounts-v1";
export { accountDataKeyPrefix, activeAccountStorageKey, localSessionStorageKey };

export const invalidEmailMessage = "Bitte eine gültige E-Mail eingeben.";
export const shortPasswordMessage = "Das lokale Passwort muss mindestens 6 Zeichen haben.";
export const accountExistsMessage = "Dieses lokale Konto existiert bereits.";
export const wrongCredentialsMessage = "E-Mail oder Passwort stimmt nicht.";
export const accountNotFoundMessage = "Lokales Konto wurde nicht gefunden.";
export const wrongRecoveryCodeMessage = "Der Wiederherstellungscode stimmt nicht.";
export const noRecoveryCodeMessage =
  "Für dieses Konto gibt es noch keinen Wiederherstellungscode. Melden Sie sich mit Ihrem Passwort an: ZANTOR zeigt dann einen neuen Code an, und unter „Konto“ können Sie jederzeit einen neuen erstellen.";
export const wrongPasswordMessage = "Das Passwort stimmt nicht.";

/** Injected by tests only: a lower hash cost, a fixed clock, a browser database. */
export interface AccountOptions {
  iterations?: number;
  now?: () => Date;
}

export interface AccountMirrorOptions {
  indexedDB?: IDBFactory;
  now?: () => Date;
}

function iterationsOf(options?: AccountOptions): number {
  return options?.iterations ?? defaultPasswordIterations;
}

function nowOf(options?: { now?: () => Date }): Date {
  return options?.now ? options.now() : new Date();
}

export function accountDataStorageKey(userId: string): string {
  return accountDataKeyPrefix + userId;
}

export function normalizeAccountEmail(email: string): string {
  return String(email ?? "")
    .trim()
    .toLowerCase();
}

/** The e-mail's slug for account ids: runs outside a-z0-9 become "-", at most 48 characters. */
export function emailSlug(email: string): string {
  const slug = normalizeAccountEmail(email)
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-/, "")
    .replace(/-$/, "")
    .slice(0, 48);
  return slug || "nutzer";
}

export function createAccountId(email: string, createdAtMs: number): string {
  return `local-${emailSlug(email)}-${createdAtMs.toString(36)}`;
}

export function validateAccountInput(email: string, password: string): string | null {
  const normalized = normalizeAccountEmail(email);
  if (!normalized || !normalized.includes("@")) return invalidEmailMessage;
  if (String(password ?? "").length < 6) return shortPasswordMessage;
  return null;
}

function isAccount(value: unknown): value is LocalAccount {
  return Boolean(value) && typeof value === "object" && typeof (value as LocalAccount).id === "string";
}

export function listLocalAccounts(storage: KeyValueStorage): LocalAccount[] {
  const text = storage.getItem(accountsStorageKey);
  if (text === null || text === "") return [];
  let parsed: unknown;
  try {
    parsed = jsonNestsDeeperThan(text) ? undefined : JSON.parse(text);
  } catch {
    parsed = undefined;
  }
  if (!Array.isArray(parsed)) {
    // Not a list of accounts (not JSON, JSON of another shape, or nested deeper than a write
    // could store it again): kept aside before a sign-up stores a new list in its place.
    setAsideUnreadable(storage, accountsStorageKey, text, unreadableAccountsMessage);
    return [];
  }
  const accounts = parsed.filter(isAccount);
  if (accounts.length < parsed.filter((entry) => entry !== null).length) {
    // Entries that are no accounts: the whole list is kept aside, the readable accounts stay.
    setAsideUnreadable(storage, accountsStorageKey, text, unreadableAccountsMessage);
    if (storage.getItem(accountsStorageKey) === null) storeAccounts(storage, accounts);
  }
  return accounts;
}

function storeAccounts(storage: KeyValueStorage, accounts: LocalAccount[]): void {
  storage.setItem(accountsStorageKey, JSON.stringify(accounts));
}

function makeLocalSession(account: LocalAccount, options?: { now?: () => Date }): LocalSession {
  return {
    userId: account.id,
    email: account.email,
    displayName: account.displayName,
    signedInAt: nowOf(options).toISOString(),
  };
}

function signIn(storage: KeyValueStorage, account: LocalAccount, options?: AccountOptions): LocalSession {
  const session = makeLocalSession(account, options);
  storage.setItem(localSessionStorageKey, JSON.stringify(session));
  storage.setItem(activeAccountStorageKey, account.id);
  setPageAccount(storage, account.id);
  return session;
}

function findByEmail(accounts: LocalAccount[], email: string): LocalAccount | undefined {
  return accounts.find((account) => normalizeAccountEmail(account.email) === email);
}

/** Creates and signs in an account; answers its session and the one-time recovery code. */
export async function registerLocalAccount(
  storage: KeyValueStorage,
  email: string,
  password: string,
  displayName = "",
  options?: AccountOptions,
): Promise<AccountResultWithRecovery> {
  const normalized = normalizeAccountEmail(email);
  const invalid = validateAccountInput(normalized, password);
  if (invalid) return { error: invalid };
  if (findByEmail(listLocalAccounts(storage), normalized)) return { error: accountExistsMessage };

  const now = nowOf(options);
  const recoveryCode = createRecoveryCode();
  const passwordHash = await hashPassword(password, iterationsOf(options));
  const recoveryHash = await hashPassword(normalizeRecoveryCode(recoveryCode), iterationsOf(options));
  const account: LocalAccount = {
    id: "",
    email: normalized,
    displayName: String(displayName ?? "").trim() || normalized,
    passwordHash,
    recoveryHash,
    createdAt: now.toISOString(),
  };
  // Re-read: the list may have changed while hashing.
  const accounts = listLocalAccounts(storage);
  if (findByEmail(accounts, normalized)) return { error: accountExistsMessage };
  // Addresses with one slug, signed up within one millisecond (or on a clock set back), never
  // share an id, and so never one data document.
  const taken = new Set(accounts.map((entry) => entry.id));
  let createdMs = now.getTime();
  while (taken.has(createAccountId(normalized, createdMs))) createdMs += 1;
  account.id = createAccountId(normalized, createdMs);
  storeAccounts(storage, [...accounts, account]);
  return { session: signIn(storage, account, options), recoveryCode };
}

export interface SignInResult {
  session?: LocalSession;
  /** Set when the account had no recovery code yet and got one now; show it once. */
  recoveryCode?: string;
  error?: string;
}

export async function signInLocalAccount(
  storage: KeyValueStorage,
  email: string,
  password: string,
  options?: AccountOptions,
): Promise<SignInResult> {
  const normalized = normalizeAccountEmail(email);
  const account = findByEmail(listLocalAccounts(storage), normalized);
  if (!account || !(await verifyPassword(String(password ?? ""), account.passwordHash))) {
    return { error: wrongCredentialsMessage };
  }
  const iterations = iterationsOf(options);
  const upgradeHash = needsRehash(account.passwordHash, iterations);
  const recoveryCode = account.recoveryHash ? undefined : createRecoveryCode();
  let updated = account;
  if (upgradeHash || recoveryCode) {
    updated = {
      ...account,
      ...(upgradeHash ? { passwordHash: await hashPassword(password, iterations) } : {}),
      ...(recoveryCode ? { recoveryHash: await hashPassword(normalizeRecoveryCode(recoveryCode), iterations) } : {}),
    };
    const accounts = listLocalAccounts(storage);
    const index = accounts.findIndex((entry) => entry.id === account.id);
    if (index >= 0) {
      accounts[index] = updated;
      storeAccounts(storage, accounts);
    }
  }
  return { session: signIn(storage, updated, options), ...(recoveryCode ? { recoveryCode } : {}) };
}

/**
 * Sets a new password. Needs the account's recovery code; a success replaces the code by a new
 * one, which is answered once. A refusal changes nothing.
 */
export async function resetLocalPassword(
  storage: KeyValueStorage,
  email: string,
  recoveryCode: string,
  newPassword: string,
  options?: AccountOptions,
): Promise<AccountResultWithRecovery> {
  const normalized = normalizeAccountEmail(email);
  const invalid = validateAccountInput(normalized, newPassword);
  if (invalid) return { error: invalid };
  const account = findByEmail(listLocalAccounts(storage), normalized);
  if (!account) return { error: accountNotFoundMessage };
  if (!account.recoveryHash) return { error: noRecoveryCodeMessage };
  const code = normalizeRecoveryCode(recoveryCode);
  if (!code || !(await verifyPassword(code, account.recoveryHash))) {
    return { error: wrongRecoveryCodeMessage };
  }
  const iterations = iterationsOf(options);
  const nextCode = createRecoveryCode();
  const updated: LocalAccount = {
    ...account,
    passwordHash: await hashPassword(newPassword, iterations),
    recoveryHash: await hashPassword(normalizeRecoveryCode(nextCode), iterations),
  };
  const accounts = listLocalAccounts(storage);
  const index = accounts.findIndex((entry) => entry.id === account.id);
  if (index < 0) return { error: accountNotFoundMessage };
  accounts[index] = updated;
  storeAccounts(storage, accounts);
  return { session: signIn(storage, updated, options), recoveryCode: nextCode };
}

/**
 * Replaces the signed-in account's recovery code after checking its password; answers the new
 * code, shown once (the old one no longer works), or a German error.
 */
export async function renewRecoveryCode(
  storage: KeyValueStorage,
  userId: string,
  password: string,
  options?: AccountOptions,
): Promise<{ recoveryCode?: string; error?: string }> {
  const account = listLocalAccounts(storage).find((entry) => entry.id === userId);
  if (!account) return { error: accountNotFoundMessage };
  if (!(await verifyPassword(String(password ?? ""), account.passwordHash))) return { error: wrongPasswordMessage };
  const recoveryCode = createRecoveryCode();
  const recoveryHash = await hashPassword(normalizeRecoveryCode(recoveryCode), iterationsOf(options));
  const accounts = listLocalAccounts(storage);
  const index = accounts.findIndex((entry) => entry.id === userId);
  if (index < 0) return { error: accountNotFoundMessage };
  accounts[index] = { ...accounts[index], recoveryHash };
  storeAccounts(storage, accounts);
  return { recoveryCode };
}

/** Whether the account has a recovery code (older accounts may have none). */
export function hasRecoveryCode(storage: KeyValueStorage, userId: string): boolean {
  return Boolean(listLocalAccounts(storage).find((entry) => entry.id === userId)?.recoveryHash);
}

function restoreSessionFromActiveAccount(storage: KeyValueStorage, accounts: LocalAccount[]): LocalSession | null {
  const activeId = storage.getItem(activeAccountStorageKey);
  if (!activeId) return null;
  const account = accounts.find((entry) => entry.id === activeId);
  if (!account) {
    storage.removeItem(activeAccountStorageKey);
    return null;
  }
  const session = makeLocalSession(account);
  storage.setItem(localSessionStorageKey, JSON.stringify(session));
  return session;
}

export function getLocalSession(storage: KeyValueStorage): LocalSession | null {
  // Once the page holds its account, a missing session is a sign-out in another tab: it is not
  // made anew from the active account, which that tab may be about to replace.
  const session = readLocalSession(storage, !pageAccountNoted(storage));
  notePageAccount(storage, session?.userId ?? null);
  return session;
}

function readLocalSession(storage: KeyValueStorage, restore: boolean): LocalSession | null {
  const accounts = listLocalAccounts(storage);
  const text = storage.getItem(localSessionStorageKey);
  if (text !== null && text !== "") {
    try {
      const parsed = JSON.parse(text) as Partial<LocalSession> | null;
      if (
        parsed &&
        typeof parsed === "object" &&
        parsed.userId &&
        parsed.email &&
        accounts.some((account) => account.id === parsed.userId)
      ) {
        return parsed as LocalSession;
      }
    } catch {
      storage.removeItem(localSessionStorageKey);
    }
  }
  return restore ? restoreSessionFromActiveAccount(storage, accounts) : null;
}

/** Signs out and waits until the browser-database copy no longer names a session. */
export async function signOutLocalAccount(storage: KeyValueStorage, options?: AccountMirrorOptions): Promise<void> {
  storage.removeItem(localSessionStorageKey);
  storage.removeItem(activeAccountStorageKey);
  setPageAccount(storage, null);
  await saveAccountMirror(storage, options);
}

function buildMirrorRecord(storage: KeyValueStorage, options?: AccountMirrorOptions): AccountMirrorRecord {
  const session = getLocalSession(storage);
  return {
    id: accountMirrorRecordId,
    accounts: listLocalAccounts(storage),
    session,
    activeAccountId: storage.getItem(activeAccountStorageKey) || null,
    updatedAt: nowOf(options).toISOString(),
  };
}

/**
 * The page's own browser database's copy as last read or written by this page: the start page,
 * the frame and the workspace each merge it back, and only the first of them waits for the
 * database. Another window's change to the page storage makes the next merge read it again.
 */
let knownMirrorRecord: Promise<unknown> | null = null;
let forgetsOnStorageEvent = false;

function readMirrorRecord(options?: AccountMirrorOptions): Promise<unknown> {
  if (options?.indexedDB) return getAccountMirrorRecord(options.indexedDB);
  if (!forgetsOnStorageEvent && typeof window !== "undefined") {
    forgetsOnStorageEvent = true;
    window.addEventListener("storage", () => (knownMirrorRecord = null));
  }
  const reading = knownMirrorRecord ?? getAccountMirrorRecord();
  knownMirrorRecord = reading;
  reading.catch(() => {
    if (knownMirrorRecord === reading) knownMirrorRecord = null;
  });
  return reading;
}

/** Writes the account copy; never fails. Answers whether the copy was written. */
export async function saveAccountMirror(storage: KeyValueStorage, options?: AccountMirrorOptions): Promise<boolean> {
  const record = buildMirrorRecord(storage, options);
  try {
    await putAccountMirrorRecord(record, options?.indexedDB);
    if (!options?.indexedDB) knownMirrorRecord = Promise.resolve(record);
    return true;
  } catch {
    if (!options?.indexedDB) knownMirrorRecord = null;
    return false;
  }
}

export interface MergeResult {
  accounts: LocalAccount[];
  /** Maps every incoming id to the id it has in the merged list. */
  idMap: Map<string, string>;
}

/** Merges the copy's accounts and the stored ones; a match by id, then by e-mail; later entries win. */
export function mergeLocalAccounts(copied: LocalAccount[], stored: LocalAccount[]): MergeResult {
  const byId = new Map<string, LocalAccount>();
  const emailOwner = new Map<string, string>();
  const idMap = new Map<string, string>();
  for (const account of [...copied, ...stored]) {
    if (!isAccount(account)) continue;
    const email = normalizeAccountEmail(account.email);
    const targetId = byId.has(account.id) ? account.id : (emailOwner.get(email) ?? account.id);
    byId.set(targetId, { ...account, id: targetId });
    emailOwner.set(email, targetId);
    idMap.set(account.id, targetId);
  }
  return { accounts: [...byId.values()], idMap };
}

function readSessionText(storage: KeyValueStorage): Partial<LocalSession> | null {
  const text = storage.getItem(localSessionStorageKey);
  if (!text) return null;
  try {
    const parsed = JSON.parse(text) as Partial<LocalSession> | null;
    return parsed && typeof parsed === "object" ? parsed : null;
  } catch {
    return null;
  }
}

/**
 * Merges the account copy back into key-value storage; true when it wrote. The copy's session
 * and active id count only when the storage holds no accounts at all, so a copy that a failed
 * write left behind can never sign a user back in.
 */
export async function restoreAccountMirror(storage: KeyValueStorage, options?: AccountMirrorOptions): Promise<boolean> {
  try {
    const record = (await readMirrorRecord(options)) as Partial<AccountMirrorRecord> | undefined;
    if (!record || typeof record !== "object") return false;
    const stored = listLocalAccounts(storage);
    const copied = Array.isArray(record.accounts) ? record.accounts : [];
    const { accounts, idMap } = mergeLocalAccounts(copied, stored);
    if (accounts.length === 0) return false;
    const names = (id: unknown): id is string => typeof id === "string" && accounts.some((entry) => entry.id === id);
    const storageWasEmpty = stored.length === 0;

    const storedActive = storage.getItem(activeAccountStorageKey);
    const storedSession = readSessionText(storage);
    const renamedActive = storedActive ? idMap.get(storedActive) : undefined;
    let activeId: string | null = null;
    if (names(renamedActive)) activeId = renamedActive;
    else if (storageWasEmpty && names(record.activeAccountId)) activeId = record.activeAccountId;
    else if (storageWasEmpty && names(record.session?.userId)) activeId = record.session.userId;

    storeAccounts(storage, accounts);
    if (activeId) storage.setItem(activeAccountStorageKey, activeId);
    else storage.removeItem(activeAccountStorageKey);

    // A stored session whose account was merged under another id follows it.
    if (
      storedSession?.userId &&
      idMap.has(storedSession.userId) &&
      idMap.get(storedSession.userId) !== storedSession.userId
    ) {
      storage.setItem(
        localSessionStorageKey,
        JSON.stringify({ ...storedSession, userId: idMap.get(storedSession.userId) }),
      );
    }
    let session = getLocalSession(storage);
    if (!session && storageWasEmpty && record.session && names(record.session.userId)) session = record.session;
    if (session) storage.setItem(localSessionStorageKey, JSON.stringify(session));
    else storage.removeItem(localSessionStorageKey);
    setPageAccount(storage, session?.userId ?? null);
    return true;
  } catch {
    return false;
  }
}
