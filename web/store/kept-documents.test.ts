import { describe, expect, it } from "vitest";
import { readStoredAppData, unreadableKeyPrefix } from "./data-store";
import {
  accountExtract,
  documentFromFile,
  keptFileName,
  listAccountKeptDocuments,
  listKeptDocuments,
  restoreNoDocumentMessage,
  restoreNotADocumentMessage,
  restoreUnreadableMessage,
} from "./kept-documents";
import { MemoryStorage } from "./memory-storage";

const key = "melkar-local-account-data-v1:u1";

describe("kept documents", () => {
  it("lists what an unreadable read set aside", () => {
    const storage = new MemoryStorage();
    storage.setItem(key, '{"salesEntries":[{"id":"s1"');
    readStoredAppData(storage, key);
    const [kept] = listKeptDocuments(storage);
    expect(kept).toMatchObject({ documentKey: key, length: 27 });
    expect(keptFileName({ keptAt: new Date(2026, 11, 16, 17, 5) })).toBe("zantor-datenstand-2026-12-16-1705.json");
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
    ["a contact file", '{"name":"Kanzlei Weber & Partner","email":"info@example.de"}', restoreNotADocumentMessage],
    ["a document whose list is no list", '{"salesEntries":{"id":"s1"}}', restoreNotADocumentMessage],
    ["a document whose company is no object", '{"periods":[],"company":"Mein Betrieb"}', restoreNotADocumentMessage],
    [
      "a snapshot whose document is another file",
      JSON.stringify({ version: 1, installationId: "i", updatedAt: "1", values: { [key]: '{"name":"x"}' } }),
      restoreNotADocumentMessage,
    ],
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

describe("kept data of one account only", () => {
  const other = "melkar-local-account-data-v1:u10";

  it("lists an account's own kept copies, not those of another account, the default document or the account list", () => {
    const storage = new MemoryStorage();
    for (const copy of [
      `${key}:1`,
      `${key}:quorvel:b1:2`,
      `${other}:3`,
      "melkar-data-v1:4",
      "melkar-local-accounts-v1:5",
    ])
      storage.setItem(`${unreadableKeyPrefix}${copy}`, "{}");
    expect(listAccountKeptDocuments(storage, "u1").map((entry) => entry.documentKey)).toEqual([
      `${key}:quorvel:b1`,
      key,
    ]);
    expect(listAccountKeptDocuments(storage, "u10").map((entry) => entry.documentKey)).toEqual([other]);
  });

  it("a snapshot file's extract holds the account's keys and kept copies, and restores its document", () => {
    const snapshot = JSON.stringify({
      installationId: "inst",
      values: {
        [key]: '{"salesEntries":[{"id":"own"}]}',
        [`${key}:quorvel:b1`]: "{}",
        [`${unreadableKeyPrefix}${key}:7`]: "kaputt",
        [other]: '{"salesEntries":[{"id":"fremd"}]}',
        "melkar-local-accounts-v1": '[{"passwordHash":"pbkdf2$…"}]',
      },
      checksum: "0123456789abcdef",
    });
    const extract = accountExtract(snapshot, "u1") ?? "";
    expect(Object.keys(JSON.parse(extract).values)).toEqual([
      key,
      `${key}:quorvel:b1`,
      `${unreadableKeyPrefix}${key}:7`,
    ]);
    expect(extract).not.toContain("fremd");
    expect(extract).not.toContain("passwordHash");
    expect(JSON.parse(documentFromFile(extract, key))).toEqual({ salesEntries: [{ id: "own" }] });
    expect(accountExtract(snapshot, "u2")).toBeNull();
    expect(accountExtract('{"name":"Kanzlei"}', "u1")).toBeNull();
  });
});
