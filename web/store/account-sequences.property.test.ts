import fc from "fast-check";
import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it } from "vitest";
import {
  accountDataStorageKey,
  getLocalSession,
  listLocalAccounts,
  registerLocalAccount,
  resetLocalPassword,
  restoreAccountMirror,
  saveAccountMirror,
  signInLocalAccount,
  signOutLocalAccount,
} from "./accounts";
import { MemoryStorage } from "./memory-storage";

// Several people on one installation over years: sign-ups, sign-ins, resets and sign-outs in any
// order, on a clock that may stand still or run backwards, and the page's storage lost and merged
// back from the browser-database copy, checked against a plain model.

type Operation =
  | { kind: "register"; email: string; password: string }
  | { kind: "signIn"; email: string; password: string }
  | { kind: "reset"; email: string; password: string; rightCode: boolean }
  | { kind: "signOut" }
  | { kind: "wipeAndRestore" };

// Addresses whose slugs coincide, in any case and with blanks around.
const emails = ["a.b@x.de", "a-b@x.de", "A_B@X.DE", " a.b@x.de ", "ä.b@x.de", "anna@beispiel.at"];
const passwords = ["geheim1", "Geheim1", "geheim1 ", "pässwört", "123456"];

const operation: fc.Arbitrary<Operation> = fc.oneof(
  fc
    .record({ email: fc.constantFrom(...emails), password: fc.constantFrom(...passwords) })
    .map((entry) => ({ kind: "register" as const, ...entry })),
  fc
    .record({ email: fc.constantFrom(...emails), password: fc.constantFrom(...passwords) })
    .map((entry) => ({ kind: "signIn" as const, ...entry })),
  fc
    .record({ email: fc.constantFrom(...emails), password: fc.constantFrom(...passwords), rightCode: fc.boolean() })
    .map((entry) => ({ kind: "reset" as const, ...entry })),
  fc.constant({ kind: "signOut" as const }),
  fc.constant({ kind: "wipeAndRestore" as const }),
);

// Times of 2019 to 2040, often the same millisecond again, sometimes earlier than before.
const clock = fc.array(fc.constantFrom(1546300800000, 1767225600000, 1767225600000, 1924992000000, 2240611199999), {
  minLength: 1,
  maxLength: 8,
});

describe("local accounts over long use", () => {
  it("keep one account and one data key per address, and sign in only with the current password", async () => {
    await fc.assert(
      fc.asyncProperty(clock, fc.array(operation, { minLength: 1, maxLength: 25 }), async (times, operations) => {
        let storage = new MemoryStorage();
        const mirror = { indexedDB: new IDBFactory() };
        const model = new Map<string, { password: string; code: string }>();
        let signedIn: string | null = null;
        let tick = 0;
        const options = { iterations: 1, now: () => new Date(times[tick++ % times.length]) };
        for (const op of operations) {
          const email = op.kind === "signOut" || op.kind === "wipeAndRestore" ? "" : op.email.trim().toLowerCase();
          const known = model.get(email);
          if (op.kind === "register") {
            const result = await registerLocalAccount(storage, op.email, op.password, "", options);
            expect(Boolean(result.session)).toBe(!known);
            if (result.session) {
              model.set(email, { password: op.password, code: result.recoveryCode });
              signedIn = email;
            }
          } else if (op.kind === "signIn") {
            const result = await signInLocalAccount(storage, op.email, op.password, options);
            expect(Boolean(result.session)).toBe(known?.password === op.password);
            if (result.session) signedIn = email;
          } else if (op.kind === "reset") {
            const code = op.rightCode && known ? known.code : "AAAA-BBBB-CCCC-DDDD";
            const result = await resetLocalPassword(storage, op.email, code, op.password, options);
            expect(Boolean(result.session)).toBe(Boolean(known && op.rightCode));
            if (result.session && known) {
              model.set(email, { password: op.password, code: result.recoveryCode });
              signedIn = email;
            }
          } else if (op.kind === "signOut") {
            await signOutLocalAccount(storage, mirror);
            signedIn = null;
          } else {
            // The page's storage is gone; the copy brings accounts and the signed-in state back.
            storage = new MemoryStorage();
            expect(await restoreAccountMirror(storage, mirror)).toBe(model.size > 0);
          }
          // As the pages do after every change.
          if (op.kind !== "signOut" && op.kind !== "wipeAndRestore") await saveAccountMirror(storage, mirror);

          const accounts = listLocalAccounts(storage);
          expect(accounts.map((account) => account.email).sort()).toEqual([...model.keys()].sort());
          const dataKeys = new Set(accounts.map((account) => accountDataStorageKey(account.id)));
          expect(dataKeys.size).toBe(accounts.length);
          for (const account of accounts) {
            const secrets = model.get(account.email)!;
            const stored = JSON.stringify(account);
            expect(stored).not.toContain(secrets.code);
            expect(account.passwordHash).not.toContain(secrets.password.trim());
          }
          const session = getLocalSession(storage);
          expect(session?.email ?? null).toBe(signedIn);
          if (session) expect(accounts.find((account) => account.id === session.userId)?.email).toBe(signedIn);
        }
      }),
      { numRuns: 80 },
    );
  });
});
