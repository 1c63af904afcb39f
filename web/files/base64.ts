// Standard Base64 of byte arrays, independent of Node's Buffer.

const base64Chunk = 0x8000;

export function bytesToBase64(bytes: Uint8Array): string {
  let result = "";
  for (let start = 0; start < bytes.length; start += base64Chunk) {
    const slice = bytes.subarray(start, start + base64Chunk);
    result += btoa(String.fromCharCode.apply(null, slice as unknown as number[]));
  }
  return result;
}

/** Decodes standard Base64 (white space allowed); throws on text that is no Base64. */
export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text.replace(/\s+/g, ""));
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return bytes;
}
