import fc from "fast-check";
import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it } from "vitest";
import { getAccountMirrorRecord } from "./account-mirror-db";
import {
  accountExistsMessage,
  accountNotFoundMessage,
  accountsStorageKey,
  activeAccountStorageKey,
  createAccountId,
  getLocalSession,
  hasRecoveryCode,
  invalidEmailMessage,
  listLocalAccounts,
  localSessionStorageKey,
  mergeLocalAccounts,
  noRecoveryCodeMessage,
  registerLocalAccount,
  renewRecoveryCode,
  resetLocalPassword,
  restoreAccountMirror,
  saveAccountMirror,
  shortPasswordMessage,
  signInLocalAccount,
  signOutLocalAccount,
  wrongCredentialsMessage,
  wrongPasswordMessage,
  wrongRecoveryCodeMessage,
} from "./accounts";
import { unreadableCopyKey } from "./data-store";
import { MemoryStorage } from "./memory-storage";
import { pageAccountChanged } from "./page-account";
import { legacyPasswordHash } from "./password-hash";
import type { LocalAccount } from "./types";
import { storedWholeText } from "./stored-parts";

const fast = { iterations: 1000 };

async function registered(email = "Test@Example.org", password = "geheim1") {
  const storage = new MemoryStorage();
  const result = await registerLocalAccount(storage, email, password, "  Café Süd  ", fast);
  if (!result.session) throw new Error(result.error);
  return { storage, session: result.session, recoveryCode: result.recoveryCode };
}

function account(id: string, email: string, extra: Partial<LocalAccount> = {}): LocalAccount {
  return { id, email, displayName: email, passwordHash: "x", createdAt: "2026-01-01T00:00:00.000Z", ...extra };
}

describe("account ids", () => {
  it.each([
    ["max.muster@example.org", "local-max-muster-example-org-"],
    ["  ÄÖÜ@ß ", "local-nutzer-"],
    ["-a@b-", "local-a-b-"],
    [`${"a".repeat(47)}.b@x`, `local-${"a".repeat(47)}--`],
  ])("derives the id of %j", (email, prefix) => {
    expect(createAccountId(email, 1767225600000)).toBe(`${prefix}${(1767225600000).toString(36)}`);
  });
});

describe("sign-up, sign-in and reset", () => {
  it("stores the trimmed, lower-cased address and signs in", async () => {
    const { storage, session, recoveryCode } = await registered();
    const [stored] = listLocalAccounts(storage);
    expect(stored.email).toBe("test@example.org");
    expect(stored.displayName).toBe("Café Süd");
    expect(stored.passwordHash).toMatch(/^pbkdf2-sha256\$1000\$/);
    expect(stored.recoveryHash).toBeTruthy();
    expect(JSON.stringify(stored)).not.toContain(recoveryCode);
    expect(session).toMatchObject({ userId: stored.id, email: "test@example.org", displayName: "Café Süd" });
    expect(storage.getItem(activeAccountStorageKey)).toBe(stored.id);
    expect(getLocalSession(storage)).toEqual(session);
  });

  it("refuses bad input and duplicates and changes nothing", async () => {
    const { storage } = await registered();
    const before = storage.getItem(accountsStorageKey);
    const cases: [string, string, string][] = [
      ["kein-at-zeichen", "geheim1", invalidEmailMessage],
      ["   ", "geheim1", invalidEmailMessage],
      ["neu@example.org", "12345", shortPasswordMessage],
      [" TEST@example.ORG ", "anderes1", accountExistsMessage],
    ];
    for (const [email, password, message] of cases) {
      expect(await registerLocalAccount(storage, email, password, "", fast)).toEqual({ error: message });
    }
    expect(storage.getItem(accountsStorageKey)).toBe(before);
    expect((await registerLocalAccount(storage, "neu@example.org", "123456", "", fast)).session).toBeTruthy();
  });

  it("signs in with any case and blanks; a wrong password or address gives one text", async () => {
    const { storage } = await registered();
    await signOutLocalAccount(storage, { indexedDB: new IDBFactory() });
    expect((await signInLocalAccount(storage, "TEST@example.org ", "geheim1", fast)).session?.email).toBe(
      "test@example.org",
    );
    expect(await signInLocalAccount(storage, "test@example.org", "geheim2", fast)).toEqual({
      error: wrongCredentialsMessage,
    });
    expect(await signInLocalAccount(storage, "nobody@example.org", "geheim1", fast)).toEqual({
      error: wrongCredentialsMessage,
    });
  });

  it("upgrades an older hash at sign-in and leaves it after a wrong password", async () => {
    const storage = new MemoryStorage();
    const old = account("local-alt-1", "alt@example.org", { passwordHash: legacyPasswordHash("altes-pw") });
    storage.setItem(accountsStorageKey, JSON.stringify([account("local-a-1", "a@example.org"), old]));
    expect((await signInLocalAccount(storage, "alt@example.org", "falsch!", fast)).error).toBe(wrongCredentialsMessage);
    expect(listLocalAccounts(storage)[1].passwordHash).toBe(old.passwordHash);

    const result = await signInLocalAccount(storage, "alt@example.org", "altes-pw", fast);
    expect(result.session?.userId).toBe("local-alt-1");
    expect(result.recoveryCode).toBeTruthy();
    const upgraded = listLocalAccounts(storage)[1];
    expect(upgraded.id).toBe("local-alt-1");
    expect(upgraded.passwordHash).toMatch(/^pbkdf2-sha256\$1000\$/);
    expect((await signInLocalAccount(storage, "alt@example.org", "altes-pw", fast)).recoveryCode).toBeUndefined();
  });

  it("re-hashes a hash with fewer iterations at sign-in", async () => {
    const { storage } = await registered();
    await signInLocalAccount(storage, "test@example.org", "geheim1", { iterations: 2000 });
    expect(listLocalAccounts(storage)[0].passwordHash).toMatch(/^pbkdf2-sha256\$2000\$/);
  });

  it("resets only with the right recovery code and issues a new one", async () => {
    const { storage, recoveryCode } = await registered();
    await signOutLocalAccount(storage, { indexedDB: new IDBFactory() });
    const before = storage.getItem(accountsStorageKey);
    const refused: [string, string, string, string][] = [
      ["test@example.org", recoveryCode, "12345", shortPasswordMessage],
      ["fremd@example.org", recoveryCode, "neues-pw", accountNotFoundMessage],
      ["test@example.org", "AAAA-BBBB-CCCC-DDDD", "neues-pw", wrongRecoveryCodeMessage],
      ["test@example.org", "", "neues-pw", wrongRecoveryCodeMessage],
    ];
    for (const [email, code, password, message] of refused) {
      expect(await resetLocalPassword(storage, email, code, password, fast)).toEqual({ error: message });
    }
    expect(storage.getItem(accountsStorageKey)).toBe(before);
    expect(getLocalSession(storage)).toBeNull();

    const reset = await resetLocalPassword(storage, " Test@Example.org", recoveryCode.toLowerCase(), "neues-pw", fast);
    expect(reset.session?.email).toBe("test@example.org");
    expect(reset.recoveryCode).toBeTruthy();
    expect(reset.recoveryCode).not.toBe(recoveryCode);
    expect((await signInLocalAccount(storage, "test@example.org", "geheim1", fast)).error).toBe(
      wrongCredentialsMessage,
    );
    expect((await signInLocalAccount(storage, "test@example.org", "neues-pw", fast)).session).toBeTruthy();
    // The old code is spent.
    expect((await resetLocalPassword(storage, "test@example.org", recoveryCode, "drittes-pw", fast)).error).toBe(
      wrongRecoveryCodeMessage,
    );
  });
});

describe("sessions", () => {
  it("falls back to the active id, and drops an active id without account", () => {
    const storage = new MemoryStorage();
    storage.setItem(accountsStorageKey, JSON.stringify([account("local-a-1", "a@example.org")]));
    storage.setItem(localSessionStorageKey, JSON.stringify({ userId: "local-gone", email: "x@y" }));
    storage.setItem(activeAccountStorageKey, "local-a-1");
    expect(getLocalSession(storage)?.userId).toBe("local-a-1");

    const other = new MemoryStorage();
    other.setItem(accountsStorageKey, JSON.stringify([account("local-a-1", "a@example.org")]));
    other.setItem(localSessionStorageKey, "{kaputt");
    other.setItem(activeAccountStorageKey, "local-gone");
    expect(getLocalSession(other)).toBeNull();
    expect(other.getItem(activeAccountStorageKey)).toBeNull();
    expect(other.getItem(localSessionStorageKey)).toBeNull();
  });

  it("makes no session anew once the page holds its account: another tab signed out", () => {
    const storage = new MemoryStorage();
    storage.setItem(accountsStorageKey, JSON.stringify([account("local-a-1", "a@example.org")]));
    storage.setItem(activeAccountStorageKey, "local-a-1");
    expect(getLocalSession(storage)?.userId).toBe("local-a-1");
    // Another tab removes the session first, then the active account.
    storage.removeItem(localSessionStorageKey);
    expect(getLocalSession(storage)).toBeNull();
    expect(storage.getItem(localSessionStorageKey)).toBeNull();
    expect(pageAccountChanged(storage)).toBe(true);
  });

  it.each(["nicht json", "{}", '"a"', "42", '{"0":{"id":"local-a"}}'])(
    "sets the unreadable account list %j aside, never deletes it",
    (text) => {
      const storage = new MemoryStorage();
      storage.setItem(accountsStorageKey, text);
      expect(listLocalAccounts(storage)).toEqual([]);
      expect(storage.getItem(accountsStorageKey)).toBeNull();
      expect(storage.getItem(unreadableCopyKey(storage, accountsStorageKey) as string)).toBe(text);
    },
  );

  it("keeps the readable accounts of a list with damaged entries and a copy of the whole list", () => {
    const storage = new MemoryStorage();
    const text = JSON.stringify([account("local-a", "a@x.de"), "kaputt", { email: "b@x.de" }, null]);
    storage.setItem(accountsStorageKey, text);
    expect(listLocalAccounts(storage).map((entry) => entry.id)).toEqual(["local-a"]);
    expect(storage.getItem(unreadableCopyKey(storage, accountsStorageKey) as string)).toBe(text);
    expect(JSON.parse(storedWholeText(storage, accountsStorageKey) as string)).toEqual([account("local-a", "a@x.de")]);
  });

  it("never lets a sign-up replace the only copy of a stored account list", async () => {
    const entry = fc.oneof(
      fc.constant(account("local-a", "a@x.de")),
      fc.jsonValue({ maxDepth: 2 }),
      fc.record({ id: fc.oneof(fc.string(), fc.integer()), email: fc.string() }),
    );
    const stored = fc.oneof(
      fc.jsonValue({ maxDepth: 3 }).map((value) => JSON.stringify(value) ?? "null"),
      fc.array(entry, { minLength: 1, maxLength: 4 }).map((list) => JSON.stringify(list)),
      fc.string(),
      // An account nested deeper than a write could store it again.
      fc.constant(`[{"id":"local-a","email":"a@x.de","notiz":${"[".repeat(100000)}${"]".repeat(100000)}}]`),
    );
    await fc.assert(
      fc.asyncProperty(stored, async (text) => {
        const storage = new MemoryStorage();
        storage.setItem(accountsStorageKey, text);
        await registerLocalAccount(storage, "neu@example.de", "geheim1", "", { iterations: 1 });
        const kept = Array.from({ length: storage.length }, (_, index) =>
          storage.getItem(storage.key(index) as string),
        );
        const list = JSON.parse(storedWholeText(storage, accountsStorageKey) ?? "[]") as unknown[];
        let before: unknown;
        try {
          before = JSON.parse(text);
        } catch {
          before = undefined;
        }
        // Each stored account is in the new list, or the stored text is kept whole.
        const same = (a: unknown, b: unknown) => {
          try {
            return JSON.stringify(a) === JSON.stringify(b);
          } catch {
            return false; // too deep to write at all
          }
        };
        const carried =
          Array.isArray(before) && before.every((old) => old === null || list.some((now) => same(now, old)));
        expect(carried || text === "" || kept.includes(text)).toBe(true);
      }),
      { numRuns: 60 },
    );
  });
});

describe("account copy in the browser database", () => {
  it("brings accounts, active id and session back into an empty storage", async () => {
    const indexedDB = new IDBFactory();
    const { storage, session } = await registered();
    expect(await saveAccountMirror(storage, { indexedDB })).toBe(true);
    const fresh = new MemoryStorage();
    expect(await restoreAccountMirror(fresh, { indexedDB })).toBe(true);
    expect(listLocalAccounts(fresh)).toEqual(listLocalAccounts(storage));
    expect(fresh.getItem(activeAccountStorageKey)).toBe(session.userId);
    expect(getLocalSession(fresh)?.userId).toBe(session.userId);
  });

  it("keeps the user signed out when the sign-out could not update the copy", async () => {
    const indexedDB = new IDBFactory();
    const { storage } = await registered();
    await saveAccountMirror(storage, { indexedDB });
    // The copy still names the session; the sign-out write fails.
    await signOutLocalAccount(storage, { indexedDB: undefined as unknown as IDBFactory });
    expect(getLocalSession(storage)).toBeNull();
    const record = (await getAccountMirrorRecord(indexedDB)) as { session: unknown };
    expect(record.session).not.toBeNull();
    expect(await restoreAccountMirror(storage, { indexedDB })).toBe(true);
    expect(getLocalSession(storage)).toBeNull();
    expect(storage.getItem(activeAccountStorageKey)).toBeNull();
  });

  it("writes the signed-out state into the copy and waits for it", async () => {
    const indexedDB = new IDBFactory();
    const { storage } = await registered();
    await saveAccountMirror(storage, { indexedDB });
    await signOutLocalAccount(storage, { indexedDB });
    expect(await getAccountMirrorRecord(indexedDB)).toMatchObject({ session: null, activeAccountId: null });
    const fresh = new MemoryStorage();
    expect(await restoreAccountMirror(fresh, { indexedDB })).toBe(true);
    expect(listLocalAccounts(fresh)).toHaveLength(1);
    expect(getLocalSession(fresh)).toBeNull();
  });

  it("reads the page's own database once and then merges what this page last wrote", async () => {
    const previous = globalThis.indexedDB;
    globalThis.indexedDB = new IDBFactory();
    try {
      const { storage, session } = await registered();
      await saveAccountMirror(storage);
      const restored = new MemoryStorage();
      expect(await restoreAccountMirror(restored)).toBe(true);
      expect(getLocalSession(restored)?.userId).toBe(session.userId);
      // Signed out in this page: a later merge into an emptied storage must not sign back in.
      await signOutLocalAccount(storage);
      const emptied = new MemoryStorage();
      expect(await restoreAccountMirror(emptied)).toBe(true);
      expect(listLocalAccounts(emptied)).toHaveLength(1);
      expect(getLocalSession(emptied)).toBeNull();
    } finally {
      globalThis.indexedDB = previous;
    }
  });

  it("answers false without a database or record and changes nothing", async () => {
    const storage = new MemoryStorage();
    storage.setItem(accountsStorageKey, JSON.stringify([account("local-a-1", "a@example.org")]));
    expect(await restoreAccountMirror(storage, { indexedDB: new IDBFactory() })).toBe(false);
    expect(await saveAccountMirror(storage, { indexedDB: undefined as unknown as IDBFactory })).toBe(false);
    expect(JSON.parse(storedWholeText(storage, accountsStorageKey) as string)).toHaveLength(1);
  });

  it("merges by id, then by e-mail: the copy's id, the stored fields", () => {
    const copied = [
      account("local-copy", "a@example.org", { displayName: "Kopie" }),
      account("local-b", "b@example.org"),
    ];
    const stored = [
      account("local-stored", "A@example.org ", { displayName: "Gespeichert" }),
      account("local-c", "c@x"),
    ];
    const { accounts, idMap } = mergeLocalAccounts(copied, stored);
    expect(accounts.map((entry) => [entry.id, entry.displayName])).toEqual([
      ["local-copy", "Gespeichert"],
      ["local-b", "b@example.org"],
      ["local-c", "c@x"],
    ]);
    expect(idMap.get("local-stored")).toBe("local-copy");
  });
});

describe("recovery codes after sign-up", () => {
  it("a new code replaces the old one after the password; the old one no longer resets", async () => {
    const { storage, session, recoveryCode } = await registered();
    expect(await renewRecoveryCode(storage, session.userId, "falsch1", fast)).toEqual({ error: wrongPasswordMessage });
    const renewed = await renewRecoveryCode(storage, session.userId, "geheim1", fast);
    expect(renewed.recoveryCode).toBeTruthy();
    expect(renewed.recoveryCode).not.toBe(recoveryCode);
    const old = await resetLocalPassword(storage, "test@example.org", recoveryCode ?? "", "neues-pw", fast);
    expect(old.error).toBe(wrongRecoveryCodeMessage);
    const ok = await resetLocalPassword(storage, "test@example.org", renewed.recoveryCode ?? "", "neues-pw", fast);
    expect(ok.session?.userId).toBe(session.userId);
  });

  it("an account that never had a code is told so at reset and has none until it gets one", async () => {
    const storage = new MemoryStorage();
    const { passwordHash } = listLocalAccounts((await registered()).storage)[0];
    storage.setItem(accountsStorageKey, JSON.stringify([account("local-alt-1", "alt@example.org", { passwordHash })]));
    expect(hasRecoveryCode(storage, "local-alt-1")).toBe(false);
    const refused = await resetLocalPassword(storage, "alt@example.org", "ABCD-EFGH", "neues-pw", fast);
    expect(refused.error).toBe(noRecoveryCodeMessage);
    expect(listLocalAccounts(storage)[0].passwordHash).toBe(passwordHash);
    await renewRecoveryCode(storage, "local-alt-1", "geheim1", fast);
    expect(hasRecoveryCode(storage, "local-alt-1")).toBe(true);
  });
});
