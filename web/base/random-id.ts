/** `length` random characters of 0-9a-z, from the platform's secure random source. */
export function randomBase36(length: number): string {
  let text = "";
  const bytes = new Uint32Array(4);
  while (text.length < length) {
    globalThis.crypto.getRandomValues(bytes);
    for (const value of bytes) text += value.toString(36).padStart(7, "0").slice(-6);
  }
  return text.slice(0, length);
}
