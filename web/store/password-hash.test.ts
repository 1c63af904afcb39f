import { describe, expect, it } from "vitest";
import {
  createRecoveryCode,
  hashPassword,
  legacyPasswordHash,
  needsRehash,
  normalizeRecoveryCode,
  pbkdf2Sha256,
  verifyPassword,
} from "./password-hash";

const hex = (bytes: Uint8Array) => Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");

describe("PBKDF2-HMAC-SHA-256", () => {
  it.each([
    [1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"],
    [2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"],
    [4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"],
  ])("derives the known key for password/salt at %i iterations", async (iterations, expected) => {
    expect(hex(await pbkdf2Sha256("password", new TextEncoder().encode("salt"), iterations))).toBe(expected);
  });
});

describe("password hashes", () => {
  it("salts every hash, stores the count and verifies only the right password", async () => {
    const first = await hashPassword("geheim1", 1000);
    const second = await hashPassword("geheim1", 1000);
    expect(first).not.toBe(second);
    expect(first).toMatch(/^pbkdf2-sha256\$1000\$/);
    expect(first.startsWith("local-only-")).toBe(false);
    expect(await verifyPassword("geheim1", first)).toBe(true);
    expect(await verifyPassword("geheim2", first)).toBe(false);
  });

  it("verifies hashes made with an older iteration count and asks for a re-hash", async () => {
    const old = await hashPassword("geheim1", 500);
    expect(await verifyPassword("geheim1", old)).toBe(true);
    expect(needsRehash(old, 1000)).toBe(true);
    expect(needsRehash(await hashPassword("geheim1", 1000), 1000)).toBe(false);
  });

  it.each([
    ["", "local-only-811c9dc5"],
    ["a", "local-only-e40c292c"],
    ["foobar", "local-only-bf9cf968"],
  ])("reads the older FNV-1a form of %j", async (password, stored) => {
    expect(legacyPasswordHash(password)).toBe(stored);
    expect(await verifyPassword(password, stored)).toBe(true);
    expect(await verifyPassword(password + "x", stored)).toBe(false);
    expect(needsRehash(stored)).toBe(true);
  });

  it("hashes UTF-16 code units in the older form, not bytes", () => {
    // "ü" is one code unit 0xfc: (0x811c9dc5 ^ 0xfc) * 16777619 mod 2^32.
    const expected = (Math.imul(0x811c9dc5 ^ 0xfc, 0x01000193) >>> 0).toString(16);
    expect(legacyPasswordHash("ü")).toBe(`local-only-${expected}`);
  });

  it("rejects malformed stored hashes", async () => {
    for (const stored of ["", "pbkdf2-sha256$x$abc$def", "pbkdf2-sha256$1000$$", "plain"]) {
      expect(await verifyPassword("geheim1", stored)).toBe(false);
    }
  });
});

describe("recovery codes", () => {
  it("makes four groups of four unambiguous characters, different every time", () => {
    const code = createRecoveryCode();
    expect(code).toMatch(/^[A-HJ-NP-Z2-9]{4}(-[A-HJ-NP-Z2-9]{4}){3}$/);
    expect(createRecoveryCode()).not.toBe(code);
    expect(normalizeRecoveryCode(` ${code.toLowerCase().replace(/-/g, " ")} `)).toBe(code.replace(/-/g, ""));
  });
});
