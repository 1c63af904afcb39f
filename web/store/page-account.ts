// The account a page holds: noted when the page first reads the session, replaced only by a
// sign-in, sign-up, reset or sign-out made in this page. Another tab signing out or in changes
// the stored session but not what this page has loaded, so every write checks that the stored
// session is still the page's own; a page whose account was replaced elsewhere stops writing.

type SessionStorage = Pick<Storage, "getItem">;

export const localSessionStorageKey = "melkar-local-session-v1";
export const activeAccountStorageKey = "melkar-local-active-account-v1";
export const accountDataKeyPrefix = "melkar-local-account-data-v1:";

export const accountChangedMessage =
  "In einem anderen Fenster wurde abgemeldet oder ein anderes Konto angemeldet. Dieses Fenster speichert nichts mehr; bitte hier neu anmelden.";

export class AccountChangedError extends Error {
  constructor() {
    super(accountChangedMessage);
    this.name = "AccountChangedError";
  }
}

/** null: signed out when the page noted it. */
const pageAccounts = new WeakMap<object, { userId: string | null }>();

/** The account the stored session names, or null. */
function sessionUserId(storage: SessionStorage): string | null {
  const text = storage.getItem(localSessionStorageKey);
  if (text) {
    try {
      const parsed = JSON.parse(text) as { userId?: unknown } | null;
      if (parsed && typeof parsed.userId === "string" && parsed.userId) return parsed.userId;
    } catch {
      // An unreadable session names no account.
    }
  }
  return null;
}

/** The signed-in account's id as stored now (the session, else the active account). */
export function storedSessionUserId(storage: SessionStorage): string | null {
  return sessionUserId(storage) ?? (storage.getItem(activeAccountStorageKey) || null);
}

/** Whether the page has noted its account: from then on only the session names it. */
export function pageAccountNoted(storage: object): boolean {
  return pageAccounts.has(storage);
}

/** Notes the page's account when it has none yet (the first read of the session). */
export function notePageAccount(storage: object, userId: string | null): void {
  if (!pageAccounts.has(storage)) pageAccounts.set(storage, { userId });
}

/** A sign-in, sign-up, reset or sign-out made in this page. */
export function setPageAccount(storage: object, userId: string | null): void {
  pageAccounts.set(storage, { userId });
}

/** Whether another tab has signed out or replaced the account this page holds. */
export function pageAccountChanged(storage: SessionStorage): boolean {
  const noted = pageAccounts.get(storage);
  return noted !== undefined && noted.userId !== sessionUserId(storage);
}

/** The account a stored key belongs to (undefined: a key of no account). */
function keyAccount(key: string): string | undefined {
  if (!key.startsWith(accountDataKeyPrefix)) return undefined;
  const rest = key.slice(accountDataKeyPrefix.length);
  const end = rest.indexOf(":");
  return end < 0 ? rest : rest.slice(0, end);
}

/**
 * Throws AccountChangedError when the page may not write the key: its account was replaced or
 * signed out in another tab, or the key belongs to another account than the page's.
 */
export function assertPageHoldsKey(storage: SessionStorage, key: string): void {
  const noted = pageAccounts.get(storage);
  if (noted === undefined) return;
  if (noted.userId !== sessionUserId(storage)) throw new AccountChangedError();
  const owner = keyAccount(key);
  if (owner !== undefined && owner !== noted.userId) throw new AccountChangedError();
}

const noticeFlagKey = "zantor-account-changed-notice";

/** Leaves for the start page, which then shows accountChangedMessage once. */
export function leaveForChangedAccount(): void {
  try {
    window.sessionStorage.setItem(noticeFlagKey, "1");
  } catch {
    // Without the flag the start page only shows no notice.
  }
  window.location.assign("/");
}

/** The notice the start page shows once after a page left for a changed account. */
export function takeAccountChangedNotice(): string | null {
  try {
    if (window.sessionStorage.getItem(noticeFlagKey) === null) return null;
    window.sessionStorage.removeItem(noticeFlagKey);
    return accountChangedMessage;
  } catch {
    return null;
  }
}
