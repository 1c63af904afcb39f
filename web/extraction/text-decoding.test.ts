import { describe, expect, it } from "vitest";
import { decodeTextBytes, decodeWindows1252 } from "./text-decoding";

const text = "Buchungstag;Empfänger;Betrag\r\n02.03.2026;Größe Müller;-80,00\r\n";

function utf16(value: string, littleEndian: boolean): Uint8Array {
  const bytes = new Uint8Array(value.length * 2);
  for (let index = 0; index < value.length; index += 1) {
    const unit = value.charCodeAt(index);
    bytes.set(littleEndian ? [unit & 0xff, unit >> 8] : [unit >> 8, unit & 0xff], index * 2);
  }
  return bytes;
}

const latin = (map: Record<string, number>) =>
  new Uint8Array([...text].map((character) => map[character] ?? character.charCodeAt(0)));

describe("decodeTextBytes", () => {
  it.each([
    ["UTF-8", new TextEncoder().encode(text)],
    ["UTF-16LE without byte-order mark", utf16(text, true)],
    ["UTF-16BE without byte-order mark", utf16(text, false)],
    ["Windows-1252", latin({ ä: 0xe4, ö: 0xf6, ü: 0xfc, ß: 0xdf })],
    ["Mac Roman", latin({ ä: 0x8a, ö: 0x9a, ü: 0x9f, ß: 0xa7 })],
  ])("reads %s", (_label, bytes) => {
    expect(decodeTextBytes(bytes)).toBe(text);
  });

  it("keeps Windows-1252 where a Mac umlaut byte stands beside a Windows umlaut", () => {
    // "Š" after a letter, but "ä" as Windows writes it: Windows-1252 throughout.
    const bytes = new Uint8Array([0x4b, 0x8a, 0x3b, 0x4d, 0xe4, 0x72, 0x7a]);
    expect(decodeTextBytes(bytes)).toBe("KŠ;März");
  });

  it("reads Windows-1252 the same in a file of many megabytes as in a short one", () => {
    const all = Uint8Array.from({ length: 256 }, (_, byte) => byte);
    const short = decodeWindows1252(all);
    expect([0x41, 0x80, 0x8a, 0x9f, 0xa4, 0xe4, 0xff].map((byte) => short[byte]).join("")).toBe("A€ŠŸ€äÿ");
    const long = new Uint8Array(3_000_001).map((_, index) => index % 256);
    expect(decodeWindows1252(long)).toBe(short.repeat(Math.ceil(long.length / 256)).slice(0, long.length));
  });
});
