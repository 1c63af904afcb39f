import fc from "fast-check";
import { forgetStoredParts, storedWholeText } from "../store/stored-parts";
import { describe, expect, it } from "vitest";
import { registerLocalAccount, signInLocalAccount, signOutLocalAccount } from "../store/accounts";
import { MemoryStorage } from "../store/memory-storage";
import { pageAccountChanged } from "../store/page-account";
import { createCustomer, type Customer, type InvoicingData } from "./records";
import { readInvoicingData, saveInvoicingData } from "./store";

// Tabs of one browser share one storage but each holds what it loaded: a tab whose account was
// signed out or replaced in another tab must never write that data under anyone's keys.

const fast = { iterations: 1000 };
const emails = ["tischlerei@example.org", "salon@example.org"];
const password = "geheim1";
const business = "business-1";

/** One tab: its own view of the shared storage (the page's account is noted per storage object). */
class Tab implements Pick<Storage, "getItem" | "setItem" | "removeItem"> {
  loaded: { userId: string; data: InvoicingData } | null = null;
  constructor(private readonly shared: MemoryStorage) {}
  getItem(key: string) {
    return this.shared.getItem(key);
  }
  setItem(key: string, value: string) {
    this.shared.setItem(key, value);
  }
  removeItem(key: string) {
    this.shared.removeItem(key);
  }
}

type Step =
  { tab: number; kind: "signIn"; account: number } | { tab: number; kind: "signOut" } | { tab: number; kind: "add" };

const stepArb: fc.Arbitrary<Step> = fc.oneof(
  fc.record({ tab: fc.nat(2), kind: fc.constant("signIn" as const), account: fc.nat(1) }),
  fc.record({ tab: fc.nat(2), kind: fc.constant("signOut" as const) }),
  fc.record({ tab: fc.nat(2), kind: fc.constant("add" as const) }),
);

describe("tabs over one storage", () => {
  it("no customer reaches another account's store, and a stopped tab writes nothing", async () => {
    const template = new MemoryStorage();
    const ids: string[] = [];
    for (const email of emails) {
      const result = await registerLocalAccount(template, email, password, "", fast);
      ids.push(result.session?.userId ?? "");
    }
    await signOutLocalAccount(template, { indexedDB: undefined });

    await fc.assert(
      fc.asyncProperty(fc.array(stepArb, { minLength: 1, maxLength: 25 }), async (steps) => {
        const shared = new MemoryStorage();
        for (let index = 0; index < template.length; index += 1) {
          const key = template.key(index) as string;
          shared.setItem(key, template.getItem(key) as string);
        }
        const tabs = [new Tab(shared), new Tab(shared), new Tab(shared)];
        /** Which account each customer was created for. */
        const ownerOf = new Map<string, string>();
        let serial = 0;
        for (const step of steps) {
          const tab = tabs[step.tab];
          if (step.kind === "signIn") {
            const result = await signInLocalAccount(tab, emails[step.account], password, fast);
            const userId = result.session?.userId ?? "";
            tab.loaded = { userId, data: readInvoicingData(tab, business).data };
          } else if (step.kind === "signOut") {
            await signOutLocalAccount(tab, { indexedDB: undefined });
            tab.loaded = null;
          } else if (tab.loaded) {
            serial += 1;
            const customer: Customer = { ...createCustomer(serial), companyName: `Kunde ${serial} Müller & Söhne` };
            const next = { ...tab.loaded.data, customers: [...tab.loaded.data.customers, customer] };
            const before = JSON.stringify(
              [...Array(shared.length).keys()].map((i) => shared.getItem(shared.key(i) ?? "")),
            );
            const stale = pageAccountChanged(tab);
            try {
              saveInvoicingData(tab, next, business);
              expect(stale).toBe(false);
              ownerOf.set(customer.id, tab.loaded.userId);
              tab.loaded = { ...tab.loaded, data: next };
              expect(readInvoicingData(tab, business).data.customers.map((entry) => entry.id)).toContain(customer.id);
            } catch {
              expect(stale).toBe(true);
              const after = JSON.stringify(
                [...Array(shared.length).keys()].map((i) => shared.getItem(shared.key(i) ?? "")),
              );
              expect(after).toBe(before);
            }
          }
        }
        for (const userId of ids) {
          const reader = new Tab(shared);
          const key = `melkar-local-account-data-v1:${userId}:quorvel:${business}`;
          const text = storedWholeText(reader, key);
          const customers = text ? (JSON.parse(text) as InvoicingData).customers : [];
          for (const customer of customers) expect(ownerOf.get(customer.id)).toBe(userId);
        }
      }),
      { numRuns: 60 },
    );
  });
});

type Edit =
  | { tab: number; kind: "add" }
  | { tab: number; kind: "edit"; pick: number; field: "companyName" | "city" }
  | { tab: number; kind: "reload" };

const editArb: fc.Arbitrary<Edit> = fc.oneof(
  fc.record({ tab: fc.nat(1), kind: fc.constant("add" as const) }),
  fc.record({
    tab: fc.nat(1),
    kind: fc.constant("edit" as const),
    pick: fc.nat(20),
    field: fc.constantFrom("companyName" as const, "city" as const),
  }),
  fc.record({ tab: fc.nat(1), kind: fc.constant("reload" as const) }),
);

describe("two tabs of one account", () => {
  it("no edit of either tab is lost, whatever the other stored since it read", async () => {
    const template = new MemoryStorage();
    await registerLocalAccount(template, emails[0], password, "", fast);
    await fc.assert(
      fc.asyncProperty(fc.array(editArb, { minLength: 1, maxLength: 30 }), async (edits) => {
        const shared = new MemoryStorage();
        for (const [key, value] of template.entries()) shared.setItem(key, value);
        const tabs = [0, 1].map(() => {
          const data = readInvoicingData(shared, business).data;
          return { data, base: data };
        });
        /** Each field's last value written, by customer. */
        const expected = new Map<string, Partial<Record<"companyName" | "city", string>>>();
        let serial = 0;
        for (const edit of edits) {
          const tab = tabs[edit.tab];
          serial += 1;
          if (edit.kind === "reload") {
            tab.data = readInvoicingData(shared, business).data;
            tab.base = tab.data;
            continue;
          }
          let next: InvoicingData;
          if (edit.kind === "add") {
            const customer: Customer = { ...createCustomer(serial), companyName: `Kunde ${serial} Müller – Söhne` };
            expected.set(customer.id, { companyName: customer.companyName });
            next = { ...tab.data, customers: [...tab.data.customers, customer] };
          } else {
            const target = tab.data.customers[edit.pick % Math.max(1, tab.data.customers.length)];
            if (!target) continue;
            const value = `${edit.field} ${serial} €`;
            expected.set(target.id, { ...expected.get(target.id), [edit.field]: value });
            next = {
              ...tab.data,
              customers: tab.data.customers.map((entry) =>
                entry.id === target.id ? { ...entry, [edit.field]: value } : entry,
              ),
            };
          }
          tab.data = saveInvoicingData(shared, next, business, tab.base);
          tab.base = tab.data;
        }
        forgetStoredParts();
        const stored = readInvoicingData(shared, business).data.customers;
        expect(stored.map((entry) => entry.id).sort()).toEqual([...expected.keys()].sort());
        for (const customer of stored) expect(customer).toMatchObject(expected.get(customer.id) ?? {});
      }),
      { numRuns: 100 },
    );
  });
});
