import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { readStoredAppData, unreadableKeyPrefix, writeStoredAppData } from "../store/data-store";
import { listKeptDocuments, restoreUnreadableMessage } from "../store/kept-documents";
import { MemoryStorage } from "../store/memory-storage";
import { forgetStoredParts, isPartKey } from "../store/stored-parts";
import type { WorkspaceData } from "../store/types";
import {
  accountCopy,
  accountCopyNewerMessage,
  accountCopyText,
  accountFromFile,
  AccountRestoreError,
  restoreAccount,
} from "./account-copy";
import { issuedNumbering } from "./numbering";
import { nextFinalInvoiceNumber, creditNoteNumberFor } from "./operations";
import type { InvoicingData } from "./records";
import { loadInvoicingData, saveInvoicingData } from "./store";
import { testCreditNote, testData, testInvoice, testQuote } from "./test-fixtures";
import { nextQuoteNumber } from "./numbering";

const dataKey = (userId: string) => `melkar-local-account-data-v1:${userId}`;

/** A storage with the account signed in and its document stored. */
function account(userId: string, document?: WorkspaceData, storage = new MemoryStorage()): MemoryStorage {
  const email = `${userId}@example.de`;
  const at = "2026-01-01T00:00:00.000Z";
  const accounts = JSON.parse(storage.getItem("melkar-local-accounts-v1") ?? "[]") as unknown[];
  accounts.push({ id: userId, email, displayName: userId, passwordHash: "x", createdAt: at });
  storage.setItem("melkar-local-accounts-v1", JSON.stringify(accounts));
  storage.setItem("melkar-local-session-v1", JSON.stringify({ userId, email, displayName: userId, signedInAt: at }));
  storage.setItem("melkar-local-active-account-v1", userId);
  if (document) writeStoredAppData(storage, document, dataKey(userId));
  return storage;
}

/** The storage with the entries of another account "other" (its document and a store) added. */
function withOtherAccount(storage: MemoryStorage): MemoryStorage {
  const other = account("other", documentOf(["b1"]));
  saveInvoicingData(other, testData({ customers: [{ id: "fremd", name: "Fremd" } as never] }), "b1");
  for (const [key, value] of other.entries()) if (key.includes(":other")) storage.setItem(key, value);
  return storage;
}

function documentOf(businessIds: readonly string[], sales = 1): WorkspaceData {
  return {
    activeBusinessId: businessIds[0],
    activePeriodId: `${businessIds[0]}-2026-11`,
    company: { name: "Elektro Kranz" },
    businesses: businessIds.map((id) => ({ id, name: `Betrieb ${id}` })),
    periods: businessIds.map((id) => ({ id: `${id}-2026-11`, businessId: id, label: "November 2026" })),
    salesEntries: Array.from({ length: sales }, (_, n) => ({ id: `s${n}`, periodId: `${businessIds[0]}-2026-11` })),
    bankTransactions: [],
    receipts: [],
    menuSplits: [],
    importBatches: [],
  } as unknown as WorkspaceData;
}

/** A business's store: customers, a quote per customer, invoices RE-<year>-001… (some cancelled), drafts, credit notes. */
const generatedStore = fc
  .record({
    customers: fc.integer({ min: 0, max: 4 }),
    issued: fc.array(fc.record({ year: fc.constantFrom(2025, 2026), cancelled: fc.boolean() }), { maxLength: 8 }),
    drafts: fc.integer({ min: 0, max: 2 }),
    credited: fc.integer({ min: 0, max: 3 }),
  })
  .map(({ customers, issued, drafts, credited }): InvoicingData => {
    const perYear = new Map<number, number>();
    const invoices = issued.map(({ year, cancelled }, n) => {
      const number = (perYear.get(year) ?? 0) + 1;
      perYear.set(year, number);
      const invoiceNumber = `RE-${year}-${String(number).padStart(3, "0")}`;
      return testInvoice({
        id: `inv-${n}`,
        invoiceNumber,
        invoiceDate: `${year}-11-0${(n % 9) + 1}`,
        status: cancelled ? "cancelled" : "sent",
        ...(cancelled ? { cancellationNumber: `ST-${invoiceNumber.slice(3)}`, cancellationDate: `${year}-11-20` } : {}),
      });
    });
    for (let n = 0; n < drafts; n += 1)
      invoices.push(testInvoice({ id: `draft-${n}`, invoiceNumber: `ENT-2026-00${n + 1}` }));
    const creditNotes = invoices
      .filter((invoice) => invoice.status === "sent")
      .slice(0, credited)
      .map((invoice, n) =>
        testCreditNote({
          id: `gs-${n}`,
          invoiceId: invoice.id,
          creditNoteNumber: `GS-${invoice.invoiceNumber}`,
          status: "sent",
          sent: true,
        }),
      );
    return testData({
      customers: Array.from({ length: customers }, (_, n) => ({ id: `c${n}`, name: `Kunde ${n}` }) as never),
      quotes: Array.from({ length: customers }, (_, n) =>
        testQuote({ id: `q${n}`, quoteNumber: `2026-${String(n + 1).padStart(3, "0")}`, customerId: `c${n}` }),
      ),
      invoices,
      creditNotes,
    });
  });

/** Every number a store holds: invoices, cancellations, quotes and credit notes. */
function numbersOf(store: InvoicingData): Set<string> {
  return new Set(
    [
      ...store.invoices.flatMap((invoice) => (invoice.status === "draft" ? [] : [invoice.invoiceNumber])),
      ...store.invoices.flatMap((invoice) => (invoice.cancellationNumber ? [invoice.cancellationNumber] : [])),
      ...store.quotes.map((quote) => quote.quoteNumber),
      ...store.creditNotes.map((note) => note.creditNoteNumber),
    ].filter(Boolean),
  );
}

/** The next number of each kind the restored store gives, for the years and invoices in play. */
function nextNumbers(store: InvoicingData, others: readonly InvoicingData[]): string[] {
  const invoices = [...store.invoices, ...others.flatMap((other) => other.invoices)].filter(
    (invoice) => invoice.status !== "draft",
  );
  return [
    ...[2025, 2026].map((year) => nextFinalInvoiceNumber(year, store.invoices, store.numbering)),
    nextQuoteNumber(store.quotes, "2026-11-30", store.numbering),
    ...invoices.map((invoice) => creditNoteNumberFor(invoice, store.creditNotes, undefined, store.numbering)),
  ];
}

const withoutAudit = ({ auditLog: _audit, ...rest }: InvoicingData) => rest;

describe("the account copy", () => {
  it("brings the document and every business's store into a fresh account, and no number comes twice", () => {
    fc.assert(
      fc.property(
        fc.uniqueArray(fc.constantFrom("business-default", "business-nord", "business-sued"), {
          minLength: 1,
          maxLength: 3,
        }),
        fc.array(generatedStore, { minLength: 3, maxLength: 3 }),
        fc.option(fc.array(generatedStore, { minLength: 3, maxLength: 3 })),
        (ids, stores, onNewComputer) => {
          forgetStoredParts();
          const source = account("u1", documentOf(ids, 3));
          ids.forEach((id, n) => saveInvoicingData(source, stores[n], id));
          const document = readStoredAppData(source, dataKey("u1")).data as WorkspaceData;
          const text = accountCopyText(accountCopy(source, dataKey("u1"), document));

          // Another account of the same computer stays as it is; the target may hold stores of its own.
          const target = withOtherAccount(account("u2", documentOf(["business-default"])));
          const otherBefore = [...target.entries()].filter(([key]) => key.includes(":other"));
          const local = onNewComputer ? ids.map((id, n) => saveInvoicingData(target, onNewComputer[n], id)) : [];

          restoreAccount(target, dataKey("u2"), accountFromFile(text, dataKey("u2")));
          expect(readStoredAppData(target, dataKey("u2")).data).toEqual(document);
          ids.forEach((id, n) => {
            const restored = loadInvoicingData(target, id);
            expect(withoutAudit({ ...restored, numbering: undefined })).toEqual(
              withoutAudit({ ...loadInvoicingData(source, id), numbering: undefined }),
            );
            const stored = [stores[n], ...(local[n] ? [local[n]] : [])];
            for (const next of nextNumbers(restored, stored))
              for (const store of stored) expect(numbersOf(store).has(next)).toBe(false);
          });
          expect([...target.entries()].filter(([key]) => key.includes(":other"))).toEqual(otherBefore);
        },
      ),
      { numRuns: 40 },
    );
  }, 120_000);

  it("keeps the replaced state aside as one copy that restores it again", () => {
    forgetStoredParts();
    const storage = account("u1", documentOf(["business-default"], 2));
    const issued = testData({ invoices: [testInvoice({ status: "sent", invoiceNumber: "RE-2026-005" })] });
    saveInvoicingData(storage, issued, "business-default");
    const before = loadInvoicingData(storage, "business-default");
    const restored = accountFromFile(
      accountCopyText({
        format: "zantor-kontokopie",
        version: 1,
        document: documentOf(["business-default"], 1),
        invoicing: {},
      }),
      dataKey("u1"),
    );
    restoreAccount(storage, dataKey("u1"), restored, new Date(5));

    // Nothing restored for the business: its records go, its numbers stay taken.
    const after = loadInvoicingData(storage, "business-default");
    expect(after.invoices).toEqual([]);
    expect(nextFinalInvoiceNumber(2026, after.invoices, after.numbering)).toBe("RE-2026-006");
    expect([...storage.entries()].filter(([key]) => isPartKey(key) && !key.includes("before-split"))).toEqual([]);

    const [kept] = listKeptDocuments(storage);
    restoreAccount(storage, dataKey("u1"), accountFromFile(storage.getItem(kept.copyKey) as string, dataKey("u1")));
    expect(loadInvoicingData(storage, "business-default").invoices).toEqual(before.invoices);
    expect((readStoredAppData(storage, dataKey("u1")).data as WorkspaceData).salesEntries).toHaveLength(2);
  });

  it("restores a saved document alone (an older copy) and leaves this computer's stores as they are", () => {
    forgetStoredParts();
    const storage = account("u1", documentOf(["business-default"], 2));
    saveInvoicingData(storage, testData({ customers: [{ id: "c1", name: "Kunde" } as never] }), "business-default");
    const stores = [...storage.entries()].filter(([key]) => key.includes(":quorvel"));
    const restored = accountFromFile(JSON.stringify(documentOf(["business-default"], 1)), dataKey("u1"));
    expect(restored.invoicing).toBeNull();
    restoreAccount(storage, dataKey("u1"), restored, new Date(5));
    expect([...storage.entries()].filter(([key]) => key.includes(":quorvel"))).toEqual(stores);
    // The kept copy is the replaced document, as a restore of a document always kept it.
    expect(JSON.parse(storage.getItem(`${unreadableKeyPrefix}${dataKey("u1")}:5`) as string).salesEntries).toHaveLength(
      2,
    );
  });

  it("takes from a storage snapshot the account's document and stores, parts joined, never another account's", () => {
    forgetStoredParts();
    const source = withOtherAccount(account("u1", documentOf(["b1"], 2)));
    saveInvoicingData(source, testData({ customers: [{ id: "own", name: "Eigen" } as never] }), "b1");
    const snapshot = JSON.stringify({
      version: 1,
      installationId: "i",
      updatedAt: "1",
      values: Object.fromEntries(source.entries()),
    });

    const target = account("u1");
    restoreAccount(target, dataKey("u1"), accountFromFile(snapshot, dataKey("u1")));
    expect(loadInvoicingData(target, "b1").customers.map((customer) => customer.id)).toEqual(["own"]);
    expect((readStoredAppData(target, dataKey("u1")).data as WorkspaceData).salesEntries).toHaveLength(2);
    expect([...target.entries()].some(([key]) => key.includes(":other"))).toBe(false);

    // A store whose parts do not read in the file: refused, nothing taken.
    const values = Object.fromEntries(source.entries());
    const part = Object.keys(values).find((key) => key.startsWith(`${dataKey("u1")}:quorvel:b1:part:`)) as string;
    values[part] = values[part].slice(0, -3);
    const damaged = JSON.stringify({ installationId: "i", values });
    forgetStoredParts();
    expect(() => accountFromFile(damaged, dataKey("u1"))).toThrow(restoreUnreadableMessage);
  });

  it.each([
    [
      "a copy of a later version",
      '{"format":"zantor-kontokopie","version":2,"document":{"periods":[]},"invoicing":{}}',
      accountCopyNewerMessage,
    ],
    [
      "a copy whose stores are no object",
      '{"format":"zantor-kontokopie","version":1,"document":{"periods":[]},"invoicing":[]}',
      restoreUnreadableMessage,
    ],
    [
      "a copy with a store that is no store",
      '{"format":"zantor-kontokopie","version":1,"document":{"periods":[]},"invoicing":{"b1":"x"}}',
      restoreUnreadableMessage,
    ],
  ])("refuses %s in German", (_name, text, message) => {
    expect(() => accountFromFile(text, dataKey("u1"))).toThrow(message);
  });

  it("takes back every write when the storage refuses one, the state replaced still in place", () => {
    forgetStoredParts();
    const storage = account("u1", documentOf(["b1", "b2"], 2));
    saveInvoicingData(storage, testData({ customers: [{ id: "c1", name: "Kunde" } as never] }), "b1");
    const before = [...storage.entries()].filter(([key]) => !key.startsWith(unreadableKeyPrefix));
    const copy = accountCopyText({
      format: "zantor-kontokopie",
      version: 1,
      document: documentOf(["b1", "b2"], 1),
      invoicing: { b1: testData(), b2: testData({ customers: [{ id: "c2", name: "Neu" } as never] }) },
    });
    const setItem = storage.setItem.bind(storage);
    storage.setItem = (key: string, value: string) => {
      if (key.endsWith(":quorvel:b2")) throw new Error("QuotaExceededError");
      setItem(key, value);
    };
    expect(() => restoreAccount(storage, dataKey("u1"), accountFromFile(copy, dataKey("u1")))).toThrow(
      AccountRestoreError,
    );
    expect([...storage.entries()].filter(([key]) => !key.startsWith(unreadableKeyPrefix))).toEqual(before);
  });

  it("keeps every replaced document, also when the clock goes back between restores", () => {
    fc.assert(
      fc.property(
        fc.array(fc.record({ sale: fc.nat(4), at: fc.constantFrom(5, 6, 1_800_000_000_000) }), { maxLength: 10 }),
        (restores) => {
          const storage = new MemoryStorage();
          const key = dataKey("u1");
          storage.setItem(key, '{"salesEntries":[]}');
          const held = new Set([storage.getItem(key)]);
          for (const { sale, at } of restores) {
            const text = JSON.stringify({ salesEntries: [{ id: `s${sale}` }] });
            restoreAccount(storage, key, { document: text, invoicing: null }, new Date(at));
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

  it("restores over a parted document, keeping the parted one aside whole", () => {
    forgetStoredParts();
    const storage = new MemoryStorage();
    const key = dataKey("u1");
    const stored = documentOf(["b1"], 3);
    writeStoredAppData(storage, stored, key);
    const restored = JSON.stringify(documentOf(["b1"], 1));
    restoreAccount(storage, key, { document: restored, invoicing: null }, new Date(5));
    expect(storage.getItem(`${unreadableKeyPrefix}${key}:5`)).toBe(JSON.stringify(stored));
    expect([...storage.entries()].filter(([name]) => isPartKey(name))).toEqual([]);
    expect(readStoredAppData(storage, key).data).toEqual(JSON.parse(restored));
  });

  it("counts the kept numbering of every series", () => {
    const store = testData({
      invoices: [testInvoice({ id: "a", status: "sent", invoiceNumber: "RE-2026-004" })],
      creditNotes: [testCreditNote({ invoiceId: "a", creditNoteNumber: "GS-RE-2026-004-3" })],
      quotes: [testQuote({ quoteNumber: "2026-009" })],
      numbering: { "RE-2026-": 7, "RE-2025-": 2 },
    });
    expect(issuedNumbering(store)).toEqual({ "RE-2026-": 7, "RE-2025-": 2, "2026-": 9, "GS-RE-2026-004": 3 });
  });
});
