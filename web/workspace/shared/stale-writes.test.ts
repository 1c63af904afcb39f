import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { readJobDocument, writeJobDocument, type ImportJobEnvironment } from "../../extraction/import-job-environment";
import { mergeDocument } from "../../store/document-merge";
import { readWritableDocument, storeSelection } from "../../frame/frame-document";
import { writeStoredAppData } from "../../store/data-store";
import { MemoryStorage } from "../../store/memory-storage";
import type { WorkspaceData } from "../../store/types";
import { holdReadDocument, writeDocument } from "./held-document";

const key = "melkar-local-account-data-v1:u1";

type Step =
  | { kind: "vault"; n: number }
  | { kind: "month"; month: number }
  | { kind: "open" }
  | { kind: "sale"; n: number }
  | { kind: "jobStart" }
  | { kind: "jobEnd"; n: number }
  | { kind: "tabOpen" }
  | { kind: "tabReceipt"; n: number };

const step: fc.Arbitrary<Step> = fc.oneof(
  fc.record({ kind: fc.constant("vault" as const), n: fc.nat(99) }),
  fc.record({ kind: fc.constant("month" as const), month: fc.integer({ min: 1, max: 12 }) }),
  fc.constant({ kind: "open" as const }),
  fc.record({ kind: fc.constant("sale" as const), n: fc.nat(999) }),
  fc.constant({ kind: "jobStart" as const }),
  fc.record({ kind: fc.constant("jobEnd" as const), n: fc.nat(999) }),
  fc.constant({ kind: "tabOpen" as const }),
  fc.record({ kind: fc.constant("tabReceipt" as const), n: fc.nat(999) }),
);

const ids = (list: unknown) => (Array.isArray(list) ? list.map((entry) => (entry as { id: string }).id) : []);

// The frame (storage choice, month pick), the workspace (its held document), a background job and
// a second page of the browser version write the same document in any order: every one's change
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
        let tab = null as { text: string | null; document: WorkspaceData } | null;
        const want = {
          sales: new Set<string>(),
          transactions: new Set<string>(),
          receipts: new Set<string>(),
          vault: null as string | null,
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
            workspace = JSON.parse(text) as WorkspaceData;
            holdReadDocument(key, text, workspace);
          } else if (s.kind === "sale" && workspace) {
            const id = `sale-${s.n}-${unique}`;
            workspace = { ...workspace, salesEntries: [...(workspace.salesEntries ?? []), { id } as never] };
            writeDocument(storage as unknown as Storage, key, workspace);
            want.sales.add(id);
          } else if (s.kind === "jobStart") {
            job = readJobDocument(env, key, undefined) ?? null;
          } else if (s.kind === "jobEnd" && job) {
            const id = `tx-${s.n}-${unique}`;
            job = { ...job, bankTransactions: [...(job.bankTransactions ?? []), { id } as never] };
            writeJobDocument(env, key, job);
            want.transactions.add(id);
          } else if (s.kind === "tabOpen") {
            const text = storage.getItem(key);
            tab = { text, document: JSON.parse(text as string) as WorkspaceData };
          } else if (s.kind === "tabReceipt" && tab) {
            const id = `receipt-${s.n}-${unique}`;
            const next: WorkspaceData = {
              ...tab.document,
              receipts: [...(tab.document.receipts ?? []), { id } as never],
            };
            writeStoredAppData(storage, next, key, { base: tab });
            tab = { text: null, document: next };
            want.receipts.add(id);
          }
        }
        const stored = JSON.parse(storage.getItem(key) as string) as WorkspaceData;
        expect(new Set(ids(stored.salesEntries))).toEqual(want.sales);
        expect(new Set(ids(stored.bankTransactions))).toEqual(want.transactions);
        expect(new Set(ids(stored.receipts))).toEqual(want.receipts);
        expect(stored.localVault?.displayPath ?? null).toBe(want.vault);
      }),
      { numRuns: 150, seed: 20261216 },
    );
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
    ["a value both changed: ours", { a: 1 }, { a: 2 }, { a: 3 }, { a: 2 }],
    ["lists without ids: ours when both changed", { l: [1] }, { l: [1, 2] }, { l: [1, 3] }, { l: [1, 2] }],
  ])("%s", (_name, base, ours, theirs, want) => {
    expect(mergeDocument(base, ours, theirs)).toEqual(want);
  });
});
