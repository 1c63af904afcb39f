// Password and recovery-code hashes of local accounts: salted PBKDF2-HMAC-SHA-256 through
// WebCrypto, with the iteration count stored in each hash; the older unsalted FNV-1a form is
// only verified.

export const defaultPasswordIterations = 600000;
const saltBytes = 16;
const keyBytes = 32;
const currentPrefix = "pbkdf2-sha256";
const legacyPrefix = "local-only-";

function subtle(): SubtleCrypto {
  const api = globalThis.crypto?.subtle;
  if (!api) throw new Error("WebCrypto ist nicht verfügbar.");
  return api;
}

/** PBKDF2 with HMAC-SHA-256 over the password's UTF-8 bytes. */
export async function pbkdf2Sha256(
  password: string,
  salt: Uint8Array,
  iterations: number,
  length = keyBytes,
): Promise<Uint8Array> {
  const material = await subtle().importKey("raw", new TextEncoder().encode(password), "PBKDF2", false, ["deriveBits"]);
  const bits = await subtle().deriveBits(
    { name: "PBKDF2", hash: "SHA-256", salt: new Uint8Array(salt), iterations },
    material,
    length * 8,
  );
  return new Uint8Array(bits);
}

/** The older form: "local-only-" and the 32-bit FNV-1a hash of the UTF-16 code units in hex. */
export function legacyPasswordHash(password: string): string {
  let hash = 0x811c9dc5;
  for (let index = 0; index < password.length; index += 1) {
    hash ^= password.charCodeAt(index);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return legacyPrefix + (hash >>> 0).toString(16);
}

export function isLegacyPasswordHash(stored: string): boolean {
  return typeof stored === "string" && stored.startsWith(legacyPrefix);
}

function toBase64(bytes: Uint8Array): string {
  let text = "";
  for (const byte of bytes) text += String.fromCharCode(byte);
  return btoa(text);
}

function fromBase64(text: string): Uint8Array | null {
  try {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let index = 0; index < raw.length; index += 1) bytes[index] = raw.charCodeAt(index);
    return bytes;
  } catch {
    return null;
  }
}

function constantTimeEqual(left: Uint8Array, right: Uint8Array): boolean {
  let difference = left.length ^ right.length;
  const length = Math.max(left.length, right.length);
  for (let index = 0; index < length; index += 1) {
    difference |= (left[index] ?? 0) ^ (right[index] ?? 0);
  }
  return difference === 0;
}

function constantTimeTextEqual(left: string, right: string): boolean {
  const encoder = new TextEncoder();
  return constantTimeEqual(encoder.encode(left), encoder.encode(right));
}

interface ParsedHash {
  iterations: number;
  salt: Uint8Array;
  key: Uint8Array;
}

function parseCurrentHash(stored: string): ParsedHash | null {
  const parts = stored.split("$");
  if (parts.length !== 4 || parts[0] !== currentPrefix) return null;
  if (!/^[1-9][0-9]{0,9}$/.test(parts[1])) return null;
  const iterations = Number(parts[1]);
  const salt = fromBase64(parts[2]);
  const key = fromBase64(parts[3]);
  if (!salt || !key || salt.length === 0 || key.length === 0) return null;
  return { iterations, salt, key };
}

/** A new hash with a fresh random salt: "pbkdf2-sha256$<iterations>$<salt>$<key>" (base64). */
export async function hashPassword(password: string, iterations = defaultPasswordIterations): Promise<string> {
  const salt = new Uint8Array(saltBytes);
  globalThis.crypto.getRandomValues(salt);
  const key = await pbkdf2Sha256(password, salt, iterations);
  return `${currentPrefix}$${iterations}$${toBase64(salt)}$${toBase64(key)}`;
}

/** Checks a password against a stored hash of either form. */
export async function verifyPassword(password: string, stored: string): Promise<boolean> {
  if (typeof stored !== "string" || stored === "") return false;
  if (isLegacyPasswordHash(stored)) return constantTimeTextEqual(legacyPasswordHash(password), stored);
  const parsed = parseCurrentHash(stored);
  if (!parsed) return false;
  const key = await pbkdf2Sha256(password, parsed.salt, parsed.iterations, parsed.key.length);
  return constantTimeEqual(key, parsed.key);
}

/** True when the stored hash should be replaced: the older form, unreadable, or fewer iterations. */
export function needsRehash(stored: string, iterations = defaultPasswordIterations): boolean {
  if (isLegacyPasswordHash(stored)) return true;
  const parsed = parseCurrentHash(stored);
  return !parsed || parsed.iterations < iterations;
}

const recoveryAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

/** A one-time recovery code of 16 characters (80 random bits) in four groups: "ABCD-EFGH-JKLM-NPQR". */
export function createRecoveryCode(): string {
  const bytes = new Uint8Array(16);
  globalThis.crypto.getRandomValues(bytes);
  const characters = Array.from(bytes, (byte) => recoveryAlphabet[byte % recoveryAlphabet.length]);
  return [0, 4, 8, 12].map((start) => characters.slice(start, start + 4).join("")).join("-");
}

/** The code as it is hashed: upper case, without blanks and dashes. */
export function normalizeRecoveryCode(code: string): string {
  return String(code ?? "")
    .toUpperCase()
    .replace(/[\s-]+/g, "");
}
