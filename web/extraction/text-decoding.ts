// Text files as banks and shops write them: UTF-8 with or without byte-order mark, UTF-16 with
// one, else Windows-1252 (the usual encoding of Windows exports). Pure, never throws.

const utf8 = new TextDecoder("utf-8", { fatal: true });

// Windows-1252 at 0x80..0x9F; the other bytes are their Latin-1 characters. Decoded here, as
// not every engine's decoder knows the table.
const windows1252High =
  "\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u008d\u017d\u008f" +
  "\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178";

export function decodeWindows1252(bytes: Uint8Array): string {
  let text = "";
  for (const byte of bytes)
    text += byte >= 0x80 && byte <= 0x9f ? windows1252High[byte - 0x80] : String.fromCharCode(byte);
  return text;
}

/**
 * UTF-8 (a byte-order mark is dropped); UTF-16 with its byte-order mark (Excel's "Unicode text");
 * bytes that are no valid UTF-8 are read as Windows-1252.
 */
export function decodeTextBytes(bytes: Uint8Array): string {
  const utf16 =
    bytes[0] === 0xff && bytes[1] === 0xfe
      ? "utf-16le"
      : bytes[0] === 0xfe && bytes[1] === 0xff
        ? "utf-16be"
        : undefined;
  if (utf16) {
    try {
      return new TextDecoder(utf16, { fatal: true }).decode(bytes);
    } catch {
      // Not UTF-16 after all: read below.
    }
  }
  try {
    return utf8.decode(bytes);
  } catch {
    return decodeWindows1252(bytes);
  }
}
