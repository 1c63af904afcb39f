import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { readStoredAppData, unreadableKeyPrefix } from "./data-store";
import {
  documentFromFile,
  keptFileName,
  listKeptDocuments,
  restoreDocument,
  restoreNoDocumentMessage,
  restoreUnreadableMessage,
} from "./kept-documents";
import { MemoryStorage } from "./memory-storage";

const key = "melkar-local-account-data-v1:u1";

describe("kept documents", () => {
  it("lists what an unreadable read set aside, and a restore puts a file's document back keeping the current one", () => {
    const storage = new MemoryStorage();
    storage.setItem(key, '{"salesEntries":[{"id":"s1"');
    readStoredAppData(storage, key);
    const [kept] = listKeptDocuments(storage);
    expect(kept).toMatchObject({ documentKey: key, length: 27 });
    expect(keptFileName({ keptAt: new Date(2026, 11, 16, 17, 5) })).toBe("zantor-datenstand-2026-12-16-1705.json");

    storage.setItem(key, '{"periods":[]}');
    restoreDocument(storage, key, documentFromFile('\ufeff{"salesEntries":[{"id":"s1"}]}', key), new Date(5));
    expect(readStoredAppData(storage, key).data).toEqual({ salesEntries: [{ id: "s1" }] });
    expect(storage.getItem(`${unreadableKeyPrefix}${key}:5`)).toBe('{"periods":[]}');
    expect(listKeptDocuments(storage).map((entry) => entry.documentKey)).toEqual([key, key]);
  });

  it("keeps every replaced document, also when the clock goes back between restores", () => {
    fc.assert(
      fc.property(
        fc.array(fc.record({ sale: fc.nat(4), at: fc.constantFrom(5, 6, 1_800_000_000_000) }), { maxLength: 10 }),
        (restores) => {
          const storage = new MemoryStorage();
          storage.setItem(key, '{"salesEntries":[]}');
          const held = new Set([storage.getItem(key)]);
          for (const { sale, at } of restores) {
            const text = JSON.stringify({ salesEntries: [{ id: `s${sale}` }] });
            restoreDocument(storage, key, text, new Date(at));
            held.add(text);
          }
          const stored = new Set(
            Array.from({ length: storage.length }, (_, index) => storage.getItem(storage.key(index) as string)),
          );
          for (const text of held) expect(stored.has(text)).toBe(true);
        },
      ),
    );
  });

  it.each([
    ["a saved document", '{"periods":[]}', '{"periods":[]}'],
    [
      "a desktop storage snapshot",
      JSON.stringify({ version: 1, installationId: "i", updatedAt: "1", values: { [key]: '{"receipts":[]}' } }),
      '{"receipts":[]}',
    ],
    ["text that is not JSON", "{kaputt", restoreUnreadableMessage],
    ["JSON of another shape", "[]", restoreUnreadableMessage],
    [
      "a document nested deeper than it could be stored again",
      `{"receipts":[],"notiz":${"[".repeat(100000)}${"]".repeat(100000)}}`,
      restoreUnreadableMessage,
    ],
    [
      "a snapshot without this account",
      JSON.stringify({ version: 1, installationId: "i", updatedAt: "1", values: {} }),
      restoreNoDocumentMessage,
    ],
  ])("reads %s", (_name, text, want) => {
    let got: string;
    try {
      got = documentFromFile(text, key);
    } catch (error) {
      got = (error as Error).message;
    }
    expect(got).toBe(want);
  });
});
