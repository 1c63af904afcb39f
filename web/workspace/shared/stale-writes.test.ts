import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { readJobDocument, writeJobDocument, type ImportJobEnvironment } from "../../extraction/import-job-environment";
import { mergeDocument } from "../../store/document-merge";
import { readWritableDocument, storeSelection } from "../../frame/frame-document";
import { writeStoredAppData } from "../../store/data-store";
import { MemoryStorage } from "../../store/memory-storage";
import type { WorkspaceData } from "../../store/types";
import type { WrittenDocument } from "../../accounting/window-events";
import { holdReadDocument, holdWrittenDocument, writeDocument } from "./held-document";
import { storedWholeText } from "../../store/stored-parts";

const key = "melkar-local-account-data-v1:u1";

type Step =
  | { kind: "vault"; n: number }
  | { kind: "month"; month: number }
  | { kind: "open" }
  | { kind: "sale"; n: number }
  | { kind: "jobStart" }
  | { kind: "jobEnd"; n: number }
  | { kind: "takeOver" }
  | { kind: "tabOpen" }
  | { kind: "tabReceipt"; n: number }
  | { kind: "tabDelete"; n: number }
  | { kind: "saleEdit"; n: number }
  | { kind: "saleDelete"; n: number };

const step: fc.Arbitrary<Step> = fc.oneof(
  fc.record({ kind: fc.constant("vault" as const), n: fc.nat(99) }),
  fc.record({ kind: fc.constant("month" as const), month: fc.integer({ min: 1, max: 12 }) }),
  fc.constant({ kind: "open" as const }),
  fc.record({ kind: fc.constant("sale" as const), n: fc.nat(999) }),
  fc.constant({ kind: "jobStart" as const }),
  fc.record({ kind: fc.constant("jobEnd" as const), n: fc.nat(999) }),
  fc.constant({ kind: "takeOver" as const }),
  fc.constant({ kind: "tabOpen" as const }),
  fc.record({ kind: fc.constant("tabReceipt" as const), n: fc.nat(999) }),
  fc.record({ kind: fc.constant("tabDelete" as const), n: fc.nat(999) }),
  fc.record({ kind: fc.constant("saleEdit" as const), n: fc.nat(999) }),
  fc.record({ kind: fc.constant("saleDelete" as const), n: fc.nat(999) }),
);

const ids = (list: unknown) => (Array.isArray(list) ? list.map((entry) => (entry as { id: string }).id) : []);

// The frame (storage choice, month pick), the workspace (its held document), a background job and
// a second page of the browser version write the same document in any order (the workspace also
// taking over a job's document handed with its event): every one's change
// is in the stored document at the end.
describe("writers of the data document", () => {
  it("lose no change of another writer, whatever the order", () => {
    fc.assert(
      fc.property(fc.array(step, { minLength: 1, maxLength: 30 }), (steps) => {
        const storage = new MemoryStorage();
        const env: ImportJobEnvironment = {
          storage: () => storage,
          dispatch: () => undefined,
          notify: () => undefined,
        };
        writeStoredAppData(storage, readWritableDocument(storage, key, new Date("2026-03-02T10:00:00Z")), key);
        let workspace = null as WorkspaceData | null;
        let job = null as WorkspaceData | null;
        let handed = null as WrittenDocument | null;
        let tab = null as { text: string | null; document: WorkspaceData } | null;
        const want = {
          sales: new Set<string>(),
          transactions: new Set<string>(),
          receipts: new Set<string>(),
          vault: null as string | null,
          saleTexts: new Map<string, string>(),
        };
        let unique = 0;
        for (const s of steps) {
          unique += 1;
          if (s.kind === "vault") {
            const document = readWritableDocument(storage, key);
            const displayPath = `/daten/${s.n}-${unique}`;
            writeStoredAppData(
              storage,
              {
                ...document,
                localVault: { status: "configured", mode: "custom", displayPath, configuredAt: "x", note: "" },
              },
              key,
            );
            want.vault = displayPath;
          } else if (s.kind === "month") {
            storeSelection(
              storage,
              key,
              { year: 2026, month: s.month },
              "business-default",
              new Date("2026-03-02T10:00:00Z"),
            );
          } else if (s.kind === "open") {
            const text = storage.getItem(key) as string;
            workspace = JSON.parse(storedWholeText(storage, key) as string) as WorkspaceData;
            holdReadDocument(key, text, workspace);
          } else if (s.kind === "sale" && workspace) {
            const id = `sale-${s.n}-${unique}`;
            workspace = { ...workspace, salesEntries: [...(workspace.salesEntries ?? []), { id } as never] };
            writeDocument(storage as unknown as Storage, key, workspace);
            want.sales.add(id);
          } else if ((s.kind === "saleEdit" || s.kind === "saleDelete") && workspace?.salesEntries?.length) {
            const sales = workspace.salesEntries;
            const target = sales[s.n % sales.length];
            if (s.kind === "saleDelete") {
              workspace = { ...workspace, salesEntries: sales.filter((sale) => sale !== target) };
              want.sales.delete(target.id);
              want.saleTexts.delete(target.id);
            } else {
              const description = `Änderung ${unique} – €`;
              workspace = {
                ...workspace,
                salesEntries: sales.map((sale) => (sale === target ? { ...sale, description } : sale)),
              };
              if (want.sales.has(target.id)) want.saleTexts.set(target.id, description);
            }
            writeDocument(storage as unknown as Storage, key, workspace);
          } else if (s.kind === "jobStart") {
            job = readJobDocument(env, key, undefined) ?? null;
          } else if (s.kind === "jobEnd" && job) {
            const id = `tx-${s.n}-${unique}`;
            job = { ...job, bankTransactions: [...(job.bankTransactions ?? []), { id } as never] };
            handed = writeJobDocument(env, key, job) ?? null;
            want.transactions.add(id);
          } else if (s.kind === "takeOver" && handed) {
            // The workspace takes over what the job handed with its event, maybe after others wrote.
            const document = handed.document as WorkspaceData;
            if (holdWrittenDocument(storage as unknown as Storage, key, handed.text, document)) workspace = document;
          } else if (s.kind === "tabOpen") {
            const text = storage.getItem(key);
            tab = { text, document: JSON.parse(storedWholeText(storage, key) as string) as WorkspaceData };
          } else if (s.kind === "tabReceipt" && tab) {
            const id = `receipt-${s.n}-${unique}`;
            const next: WorkspaceData = {
              ...tab.document,
              receipts: [...(tab.document.receipts ?? []), { id } as never],
            };
            writeStoredAppData(storage, next, key, { base: tab });
            tab = { text: null, document: next };
            want.receipts.add(id);
          } else if (s.kind === "tabDelete" && tab?.document.receipts?.length) {
            const receipts = tab.document.receipts;
            const target = receipts[s.n % receipts.length];
            const next: WorkspaceData = { ...tab.document, receipts: receipts.filter((entry) => entry !== target) };
            writeStoredAppData(storage, next, key, { base: tab });
            tab = { text: null, document: next };
            want.receipts.delete(target.id);
          }
        }
        const stored = JSON.parse(storedWholeText(storage, key) as string) as WorkspaceData;
        expect(new Set(ids(stored.salesEntries))).toEqual(want.sales);
        expect(new Set(ids(stored.bankTransactions))).toEqual(want.transactions);
        expect(new Set(ids(stored.receipts))).toEqual(want.receipts);
        expect(stored.localVault?.displayPath ?? null).toBe(want.vault);
        for (const sale of stored.salesEntries ?? [])
          if (want.saleTexts.has(sale.id)) expect(sale.description).toBe(want.saleTexts.get(sale.id));
      }),
      { numRuns: 150 },
    );
  });
});

describe("a job's document taken over by the workspace", () => {
  it("is held only as the text it was written as; an edit made from it keeps every other change", () => {
    const storage = new MemoryStorage();
    const env: ImportJobEnvironment = { storage: () => storage, dispatch: () => undefined, notify: () => undefined };
    writeStoredAppData(storage, readWritableDocument(storage, key, new Date("2026-03-02T10:00:00Z")), key);
    const text = storage.getItem(key) as string;
    let workspace = JSON.parse(storedWholeText(storage, key) as string) as WorkspaceData;
    holdReadDocument(key, text, workspace);
    const job = readJobDocument(env, key, undefined) as WorkspaceData;
    // The workspace books a sale while the job runs: the job's write is laid onto it.
    workspace = { ...workspace, salesEntries: [{ id: "sale-1" } as never] };
    writeDocument(storage as unknown as Storage, key, workspace);
    expect(writeJobDocument(env, key, { ...job, bankTransactions: [{ id: "tx-1" } as never] })).toBeUndefined();
    // Not merged: handed over, and held while its text is stored.
    const next = readJobDocument(env, key, undefined) as WorkspaceData;
    const handed = writeJobDocument(env, key, {
      ...next,
      bankTransactions: [...next.bankTransactions, { id: "tx-2" } as never],
    }) as WrittenDocument;
    expect(handed.text).toBe(storage.getItem(key));
    expect(JSON.parse(storedWholeText(storage, key) as string)).toEqual(handed.document);
    expect(holdWrittenDocument(storage as unknown as Storage, key, handed.text, handed.document as WorkspaceData)).toBe(
      true,
    );
    workspace = handed.document as WorkspaceData;
    workspace = { ...workspace, salesEntries: [...workspace.salesEntries, { id: "sale-2" } as never] };
    writeDocument(storage as unknown as Storage, key, workspace);
    // Once another writer stored a newer text, the handed one is no longer taken.
    storage.setItem(key, JSON.stringify({ ...workspace, receipts: [{ id: "r-1" }] }));
    expect(holdWrittenDocument(storage as unknown as Storage, key, handed.text, handed.document as WorkspaceData)).toBe(
      false,
    );
    const stored = JSON.parse(storedWholeText(storage, key) as string) as WorkspaceData;
    expect(ids(stored.salesEntries)).toEqual(["sale-1", "sale-2"]);
    expect(ids(stored.bankTransactions).sort()).toEqual(["tx-1", "tx-2"]);
  });
});

describe("a job reading while the workspace holds the document", () => {
  it("takes the held document while its text is stored, and parses a text another writer stored", () => {
    const storage = new MemoryStorage();
    const env: ImportJobEnvironment = { storage: () => storage, dispatch: () => undefined, notify: () => undefined };
    writeStoredAppData(storage, readWritableDocument(storage, key, new Date("2026-03-02T10:00:00Z")), key);
    const text = storage.getItem(key) as string;
    const opened = JSON.parse(storedWholeText(storage, key) as string) as WorkspaceData;
    holdReadDocument(key, text, opened);
    expect(readJobDocument(env, key, undefined)).toBe(opened);
    const workspace = { ...opened, salesEntries: [{ id: "sale-1" } as never] };
    writeDocument(storage as unknown as Storage, key, workspace);
    expect(readJobDocument(env, key, undefined)).toBe(workspace);
    const other = { ...workspace, receipts: [{ id: "r-other" } as never] };
    storage.setItem(key, JSON.stringify(other));
    const read = readJobDocument(env, key, undefined);
    expect(read).not.toBe(workspace);
    expect(read).toEqual(other);
  });
});

describe("merging documents", () => {
  it.each([
    ["a field theirs added stays", { a: 1 }, { a: 2 }, { a: 1, b: 1 }, { a: 2, b: 1 }],
    ["a field ours removed goes, one theirs changed stays", { a: 1, b: 1 }, { b: 1 }, { a: 2, b: 1 }, { a: 2, b: 1 }],
    [
      "records merge by id, a removed one stays removed",
      { l: [{ id: "x" }, { id: "y" }] },
      { l: [{ id: "x" }, { id: "z" }] },
      { l: [{ id: "x", v: 1 }, { id: "y" }, { id: "w" }] },
      { l: [{ id: "x", v: 1 }, { id: "z" }, { id: "w" }] },
    ],
    [
      "a record theirs deleted and ours left as it was stays deleted, beside ours' other change",
      {
        l: [
          { id: "x", v: 1 },
          { id: "y", v: 1 },
        ],
      },
      {
        l: [
          { id: "x", v: 2 },
          { id: "y", v: 1 },
        ],
      },
      { l: [{ id: "x", v: 1 }] },
      { l: [{ id: "x", v: 2 }] },
    ],
    [
      "a record theirs deleted and ours changed stays, as ours",
      { l: [{ id: "x" }, { id: "y", v: 1 }] },
      { l: [{ id: "x" }, { id: "y", v: 2 }] },
      { l: [{ id: "x" }] },
      { l: [{ id: "x" }, { id: "y", v: 2 }] },
    ],
    [
      "a record ours deleted and theirs changed stays, as theirs",
      { l: [{ id: "x" }, { id: "y", v: 1 }] },
      { l: [{ id: "x" }] },
      { l: [{ id: "x" }, { id: "y", v: 3 }] },
      { l: [{ id: "x" }, { id: "y", v: 3 }] },
    ],
    [
      "one record's fields changed on both sides: each side's field",
      { l: [{ id: "x", a: 1, b: 1 }] },
      { l: [{ id: "x", a: 2, b: 1 }] },
      { l: [{ id: "x", a: 1, b: 2 }] },
      { l: [{ id: "x", a: 2, b: 2 }] },
    ],
    ["a value both changed: ours", { a: 1 }, { a: 2 }, { a: 3 }, { a: 2 }],
    ["lists without ids: ours when both changed", { l: [1] }, { l: [1, 2] }, { l: [1, 3] }, { l: [1, 2] }],
  ])("%s", (_name, base, ours, theirs, want) => {
    expect(mergeDocument(base, ours, theirs)).toEqual(want);
  });
});
