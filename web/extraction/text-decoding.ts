// Text files as banks and shops write them: UTF-8 with or without byte-order mark, UTF-16 with
// or without one, else Windows-1252 (the usual encoding of Windows exports; ISO-8859-15's euro
// sign read too) or, for older Mac exports, Mac Roman. Pure, never throws.

const utf8 = new TextDecoder("utf-8", { fatal: true });

// Windows-1252 at 0x80..0x9F; the other bytes are their Latin-1 characters. Decoded here, as
// not every engine's decoder knows the table.
const windows1252High =
  "\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u008d\u017d\u008f" +
  "\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178";

/**
 * Windows-1252; 0xA4 is the euro sign, as older exports in ISO-8859-15 write it ("-12,00 \xA4"):
 * Windows' "¤" stands in no statement or receipt.
 */
export function decodeWindows1252(bytes: Uint8Array): string {
  return decodeByTable(bytes, windows1252Table);
}

/** The code unit of each byte 0x00..0xFF for the high characters given from 0x80 on. */
function byteTable(high: (byte: number) => number): Uint16Array {
  return Uint16Array.from({ length: 256 }, (_, byte) => (byte >= 0x80 ? high(byte) : byte));
}

const windows1252Table = byteTable((byte) =>
  byte <= 0x9f ? windows1252High.charCodeAt(byte - 0x80) : byte === 0xa4 ? 0x20ac : byte,
);

/**
 * Single-byte text through a table, in slices of code units: a character added to a string one
 * at a time would take seconds for a file of many megabytes.
 */
function decodeByTable(bytes: Uint8Array, table: Uint16Array): string {
  const slice = 0x2000;
  const units = new Uint16Array(slice);
  const parts: string[] = [];
  for (let start = 0; start < bytes.length; start += slice) {
    const end = Math.min(start + slice, bytes.length);
    for (let index = start; index < end; index += 1) units[index - start] = table[bytes[index]];
    parts.push(String.fromCharCode.apply(null, units.subarray(0, end - start) as unknown as number[]));
  }
  return parts.join("");
}

// Mac Roman at 0x80..0xFF.
const macRomanHigh =
  "\u00c4\u00c5\u00c7\u00c9\u00d1\u00d6\u00dc\u00e1\u00e0\u00e2\u00e4\u00e3\u00e5\u00e7\u00e9\u00e8" +
  "\u00ea\u00eb\u00ed\u00ec\u00ee\u00ef\u00f1\u00f3\u00f2\u00f4\u00f6\u00f5\u00fa\u00f9\u00fb\u00fc" +
  "\u2020\u00b0\u00a2\u00a3\u00a7\u2022\u00b6\u00df\u00ae\u00a9\u2122\u00b4\u00a8\u2260\u00c6\u00d8" +
  "\u221e\u00b1\u2264\u2265\u00a5\u00b5\u2202\u2211\u220f\u03c0\u222b\u00aa\u00ba\u03a9\u00e6\u00f8" +
  "\u00bf\u00a1\u00ac\u221a\u0192\u2248\u2206\u00ab\u00bb\u2026\u00a0\u00c0\u00c3\u00d5\u0152\u0153" +
  "\u2013\u2014\u201c\u201d\u2018\u2019\u00f7\u25ca\u00ff\u0178\u2044\u20ac\u2039\u203a\ufb01\ufb02" +
  "\u2021\u00b7\u201a\u201e\u2030\u00c2\u00ca\u00c1\u00cb\u00c8\u00cd\u00ce\u00cf\u00cc\u00d3\u00d4" +
  "\uf8ff\u00d2\u00da\u00db\u00d9\u0131\u02c6\u02dc\u00af\u02d8\u02d9\u02da\u00b8\u02dd\u02db\u02c7";

const macRomanTable = byteTable((byte) => macRomanHigh.charCodeAt(byte - 0x80));

function decodeMacRoman(bytes: Uint8Array): string {
  return decodeByTable(bytes, macRomanTable);
}

// ä ö ü ß Ä Ö Ü in Windows-1252.
const windowsUmlauts = new Set([0xe4, 0xf6, 0xfc, 0xdf, 0xc4, 0xd6, 0xdc]);
const isAsciiLower = (byte: number | undefined) => byte !== undefined && byte >= 0x61 && byte <= 0x7a;
const isAsciiLetter = (byte: number | undefined) =>
  byte !== undefined && ((byte >= 0x41 && byte <= 0x5a) || (byte >= 0x61 && byte <= 0x7a));

/**
 * Mac Roman rather than Windows-1252: no Windows umlaut byte at all, and a Mac "ä", "ö", "ü" or
 * "ß" (Windows "Š", "š", "Ÿ", "§") right after a letter, as in "Empf\x8Anger", or a Mac "Ä", "Ö"
 * or "Ü" (Windows "€", "…", "†") before a small letter.
 */
function looksLikeMacRoman(bytes: Uint8Array): boolean {
  let macUmlaut = false;
  for (let index = 0; index < bytes.length; index += 1) {
    const byte = bytes[index];
    if (windowsUmlauts.has(byte)) return false;
    if ((byte === 0x8a || byte === 0x9a || byte === 0x9f || byte === 0xa7) && isAsciiLetter(bytes[index - 1]))
      macUmlaut = true;
    // A capital umlaut starting a word: "\x86bertrag" (Windows "†bertrag").
    if ((byte === 0x80 || byte === 0x85 || byte === 0x86) && isAsciiLower(bytes[index + 1])) macUmlaut = true;
  }
  return macUmlaut;
}

/**
 * UTF-16 without byte-order mark, told by its zero bytes: text in Latin letters has a zero in every
 * other byte (the high byte), which UTF-8 and Windows-1252 text never has.
 */
function utf16WithoutMark(bytes: Uint8Array): "utf-16le" | "utf-16be" | undefined {
  const length = Math.min(bytes.length, 4096) & ~1;
  if (length < 4) return undefined;
  let evenZeros = 0;
  let oddZeros = 0;
  for (let index = 0; index < length; index += 2) {
    if (bytes[index] === 0) evenZeros += 1;
    if (bytes[index + 1] === 0) oddZeros += 1;
  }
  const pairs = length / 2;
  if (oddZeros >= pairs * 0.6 && evenZeros <= pairs * 0.05) return "utf-16le";
  if (evenZeros >= pairs * 0.6 && oddZeros <= pairs * 0.05) return "utf-16be";
  return undefined;
}

/**
 * UTF-8 (a byte-order mark is dropped); UTF-16 with its byte-order mark (Excel's "Unicode text")
 * or without one; bytes that are no valid UTF-8 are read as Windows-1252, or as Mac Roman where
 * its umlauts show.
 */
export function decodeTextBytes(bytes: Uint8Array): string {
  const utf16 =
    bytes[0] === 0xff && bytes[1] === 0xfe
      ? "utf-16le"
      : bytes[0] === 0xfe && bytes[1] === 0xff
        ? "utf-16be"
        : utf16WithoutMark(bytes);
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
    return looksLikeMacRoman(bytes) ? decodeMacRoman(bytes) : decodeWindows1252(bytes);
  }
}
