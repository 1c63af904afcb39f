// @vitest-environment jsdom
import fc from "fast-check";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { createMemoryRouter, RouterProvider } from "react-router-dom";
import { afterEach, describe, expect, it, vi } from "vitest";
import { currentStorageNotices, dismissStorageNotice } from "@web/store/storage-notices";
import { routeFailureTitle } from "./route-failure";
import { routes } from "./routes";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  document.body.innerHTML = "";
  localStorage.clear();
  root = null;
  vi.restoreAllMocks();
  // The notices are the page's, shown once: each case starts without those of the one before.
  for (const notice of currentStorageNotices()) dismissStorageNotice(notice);
});

const documentKey = "melkar-local-account-data-v1:u1";
const officeKey = `${documentKey}:quorvel:business-default`;

function workspace(): Record<string, unknown> {
  return {
    company: {
      name: "Bäckerei Lindner",
      country: "DE",
      businessType: "Gastronomie",
      filingFrequency: "monatlich",
      city: "Kassel",
      iban: "DE02120300000000202051",
    },
    businesses: [
      {
        id: "business-default",
        name: "Bäckerei Lindner",
        country: "DE",
        businessType: "Gastronomie",
        filingFrequency: "monatlich",
      },
    ],
    activeBusinessId: "business-default",
    activePeriodId: "2026-03",
    localVault: {
      status: "configured",
      mode: "recommended",
      displayPath: "~/ZANTOR",
      configuredAt: "2026-01-02T08:00:00.000Z",
      note: "",
    },
    periods: [
      {
        id: "2026-02",
        businessId: "business-default",
        label: "Februar 2026",
        year: 2026,
        month: 2,
        status: "submitted",
        lockedAt: "2026-03-08T09:00:00.000Z",
      },
      { id: "2026-03", businessId: "business-default", label: "März 2026", year: 2026, month: 3, status: "open" },
    ],
    salesEntries: [
      {
        id: "sale-1",
        periodId: "2026-03",
        entryType: "month",
        date: "2026-03-31",
        description: "Kasse März",
        paymentMethod: "Bar",
        net7: 1000,
        vat7: 70,
        gross7: 1070,
        net19: 200,
        vat19: 38,
        gross19: 238,
        net0: 0,
        vat0: 0,
        gross0: 0,
        vatBreakdown: [
          { vatRate: 7, net: 1000, vat: 70, gross: 1070 },
          { vatRate: 19, net: 200, vat: 38, gross: 238 },
        ],
        totalNet: 1200,
        totalVat: 108,
        totalGross: 1308,
        confirmedDistinctFrom: ["bank-3"],
      },
    ],
    bankTransactions: [
      {
        id: "bank-1",
        periodId: "2026-03",
        date: "2026-03-04",
        bookingText: "Mühle Franke Mehl",
        amount: -238,
        direction: "outgoing",
        partner: "Mühle Franke",
        category: "Wareneinkauf",
        status: "cleared",
        receiptId: "rec-1",
        importBatchId: "batch-1",
        importedAmount: -238,
        importedDate: "2026-03-04",
        statementPage: 1,
      },
      {
        id: "bank-2",
        periodId: "2026-03",
        date: "2026-03-09",
        bookingText: "Stadtwerke Strom",
        amount: -119,
        category: "Energie",
        status: "cleared",
        manualInputVat: {
          grossAmount: 119,
          netAmount: 100,
          vatAmount: 19,
          vatRate: 19,
          bookedAt: "2026-03-10T10:00:00.000Z",
          note: "Abschlag",
        },
      },
      {
        id: "bank-3",
        periodId: "2026-03",
        date: "2026-03-20",
        bookingText: "Zahlung RE-2026-004",
        amount: 595,
        category: "Einnahme",
        status: "new",
        linkedInvoiceId: "qv-inv-4",
        linkedInvoiceNumber: "RE-2026-004",
      },
    ],
    receipts: [
      {
        id: "rec-1",
        periodId: "2026-03",
        source: "upload",
        fileName: "franke.pdf",
        supplier: "Mühle Franke",
        invoiceDate: "2026-03-02",
        invoiceNumber: "MF-118",
        grossAmount: 238,
        netAmount: 214.02,
        vatAmount: 23.98,
        vatRate: "mixed",
        vatSplit: {
          gross0: 0,
          net0: 0,
          vat0: 0,
          gross7: 214,
          net7: 200,
          vat7: 14,
          gross19: 24,
          net19: 20.17,
          vat19: 3.83,
        },
        category: "Wareneinkauf",
        status: "checked",
        note: "",
        bankAllocations: [
          {
            id: "receipt-bank-allocation-bank-1-1",
            bankTransactionId: "bank-1",
            amount: 238,
            createdAt: "2026-03-05T08:00:00.000Z",
          },
        ],
      },
      {
        id: "rec-2",
        periodId: "2026-03",
        source: "manual",
        supplier: "Tankstelle Ost",
        invoiceDate: "2026-03-12",
        grossAmount: 59.5,
        netAmount: 50,
        vatAmount: 9.5,
        vatRate: 19,
        category: "Kfz",
        status: "new",
        note: "Barzahlung",
        manualBookedAt: "2026-03-12",
        manualPaymentMethod: "Barzahlung",
        inbox: false,
      },
    ],
    menuSplits: [
      {
        description: "Mittagstisch",
        totalGross: 107,
        foodSharePercent: 70,
        drinkSharePercent: 30,
        foodGross: 74.9,
        foodNet: 70,
        foodVat: 4.9,
        drinkGross: 32.1,
        drinkNet: 26.97,
        drinkVat: 5.13,
      },
    ],
    importBatches: [
      {
        id: "batch-1",
        periodId: "2026-03",
        source: "statement_pdf",
        fileName: "konto-03.pdf",
        createdAt: "2026-03-31T12:00:00.000Z",
        transactionIds: ["bank-1"],
        rowCount: 1,
        note: "",
      },
    ],
  };
}

function office(): Record<string, unknown> {
  const item = { id: "qv-item-1", description: "Catering", quantity: 5, unitPrice: 100, vatRate: 19 };
  return {
    customers: [
      {
        id: "qv-cust-1",
        companyName: "Kanzlei Roth",
        contactName: "Eva Roth",
        email: "roth@example.de",
        street: "Ring 2",
        postalCode: "34117",
        city: "Kassel",
        country: "Deutschland",
        buyerReference: "",
        paymentTermsDays: 14,
      },
    ],
    invoices: [
      {
        id: "qv-inv-4",
        customerId: "qv-cust-1",
        invoiceNumber: "RE-2026-004",
        invoiceDate: "2026-03-03",
        serviceDate: "2026-03-02",
        paymentTermsDays: 14,
        status: "sent",
        note: "",
        items: [item],
        finalizedAt: "2026-03-03T09:00:00.000Z",
      },
      {
        id: "qv-inv-5",
        customerId: "qv-cust-1",
        invoiceNumber: "ENT-2026-005",
        invoiceDate: "2026-03-21",
        serviceDate: "2026-03-21",
        paymentTermsDays: 14,
        status: "draft",
        note: "",
        items: [{ ...item, id: "qv-item-2", quantity: 2 }],
      },
    ],
    quotes: [
      {
        id: "qv-quote-7",
        quoteNumber: "2026-007",
        customerId: "qv-cust-1",
        quoteDate: "2026-03-01",
        validUntil: "2026-03-31",
        note: "",
        items: [{ ...item, id: "qv-item-3" }],
      },
    ],
    documents: [
      {
        id: "qv-doc-1",
        fileName: "eingang.pdf",
        fileType: "application/pdf",
        sizeLabel: "120 KB",
        uploadedAt: "2026-03-05T10:00:00.000Z",
        documentType: "incoming-invoice",
        status: "new",
        aiSuggestion: "",
      },
    ],
    creditNotes: [
      {
        id: "qv-credit-1",
        invoiceId: "qv-inv-4",
        creditNoteNumber: "GS-RE-2026-004",
        issueDate: "2026-03-22",
        draft: { gross: "59,50", vatRate: "19", reason: "Nachlass" },
        sent: false,
        status: "draft",
      },
    ],
    auditLog: [],
  };
}

function signedIn(document: object, store: object): void {
  const account = { id: "u1", email: "a@example.de", displayName: "A", passwordHash: "x", createdAt: "2026-01-01" };
  localStorage.setItem("melkar-local-accounts-v1", JSON.stringify([account]));
  const session = { userId: "u1", email: "a@example.de", displayName: "A", signedInAt: "2026-01-01T00:00:00.000Z" };
  localStorage.setItem("melkar-local-session-v1", JSON.stringify(session));
  localStorage.setItem("melkar-local-active-account-v1", "u1");
  localStorage.setItem(documentKey, JSON.stringify(document));
  localStorage.setItem(officeKey, JSON.stringify(store));
}

const loading = "wird vorbereitet";

/** The route drawn: its page shown (or the failure notice), then settled: page and storage unchanged for five ticks. */
async function shown(path: string): Promise<HTMLElement> {
  const router = createMemoryRouter(routes, { initialEntries: [path] });
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  act(() => root!.render(<RouterProvider router={router} />));
  const tick = () => act(async () => await new Promise((resolve) => setTimeout(resolve, 10)));
  const drawn = () => {
    const text = container.querySelector("main")?.textContent ?? "";
    return container.textContent?.includes(routeFailureTitle) || (text.length > 60 && !text.includes(loading));
  };
  // The pages are loaded on demand: slow on a first, cold run.
  for (let i = 0; i < 4000 && !drawn(); i++) await tick();
  const state = () => `${container.innerHTML}\n${JSON.stringify(Object.entries(localStorage))}`;
  let last = state();
  for (let steady = 0, i = 0; steady < 5 && i < 4000; i++) {
    await tick();
    const now = state();
    steady = now === last ? steady + 1 : 0;
    last = now;
  }
  return container;
}

function unmount(): void {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = "";
  localStorage.clear();
}

/** Whether a text is still stored: under its key or kept aside under another. */
function kept(text: string): boolean {
  for (let i = 0; i < localStorage.length; i++) if (localStorage.getItem(localStorage.key(i)!) === text) return true;
  return false;
}

type Path = readonly (string | number)[];

/** Every place of a record field in a value: list entries, their fields and those of nested records. */
function fieldPaths(value: unknown, at: Path, depth: number): Path[] {
  if (depth === 0 || value === null || typeof value !== "object") return [];
  const keys = Array.isArray(value) ? value.map((_, index) => index) : Object.keys(value);
  return keys.flatMap((key) => [
    [...at, key],
    ...fieldPaths((value as Record<string | number, unknown>)[key], [...at, key], depth - 1),
  ]);
}

function replaced<T>(value: T, path: Path, next: unknown): T {
  const copy = structuredClone(value) as Record<string | number, unknown>;
  let target = copy;
  for (const key of path.slice(0, -1)) {
    // An earlier change replaced a record on the way: nothing left to change here.
    if (target[key] === null || typeof target[key] !== "object") return copy as T;
    target = target[key] as Record<string | number, unknown>;
  }
  target[path[path.length - 1]] = next;
  return copy as T;
}

// Values of other types than a field holds, as hand edits, older versions and other tools store them.
const otherValue = fc.oneof(
  fc.constantFrom(null, true, false, 0, -1, 1e300, -1e21, 1772582400000, Number.MAX_SAFE_INTEGER),
  fc.constantFrom("12,50", "12.5", "1.000", "", "abc", "2026-03-04", "04.03.2026", "mixed"),
  fc.string({ maxLength: 8 }),
  fc.constantFrom([], [1, "a"], [{ a: 1 }], { a: 1 }, { de: "Text" }, [null]),
);

const workspacePaths = fieldPaths(workspace(), [], 5).filter((path) => path.length >= 2);
const officePaths = fieldPaths(office(), [], 5).filter((path) => path.length >= 2);
const damage = fc.array(
  fc.oneof(
    fc.record({
      store: fc.constant("workspace" as const),
      path: fc.constantFrom(...workspacePaths),
      value: otherValue,
    }),
    fc.record({ store: fc.constant("office" as const), path: fc.constantFrom(...officePaths), value: otherValue }),
  ),
  { minLength: 1, maxLength: 24 },
);

const pages = [
  "/umsaetze",
  "/kontoauszuege",
  "/belege",
  "/ustva",
  "/abschluss",
  "/export",
  "/dashboard",
  "/quorvel",
  "/quorvel/rechnungen",
  "/quorvel/kunden",
  "/quorvel/angebote",
  "/quorvel/zahlungen",
  "/quorvel/dokumente",
  "/matching",
  "/monate",
  "/konto",
  "/import-test",
];

describe("stored records with fields of other types", () => {
  it.each(pages)(
    "%s draws and keeps every stored text",
    async (path) => {
      const errors: unknown[] = [];
      vi.spyOn(console, "error").mockImplementation((...args: unknown[]) => {
        if (args.some((arg) => arg instanceof Error)) errors.push(args.find((arg) => arg instanceof Error));
      });
      await fc.assert(
        fc.asyncProperty(damage, async (changes) => {
          let document = workspace();
          let store = office();
          for (const { store: where, path: at, value } of changes)
            if (where === "workspace") document = replaced(document, at, value);
            else store = replaced(store, at, value);
          signedIn(document, store);
          const texts = [JSON.stringify(document), JSON.stringify(store)];
          errors.length = 0;
          try {
            const container = await shown(path);
            expect(container.textContent).not.toContain(routeFailureTitle);
            expect(errors).toEqual([]);
            expect(texts.filter((text) => !kept(text))).toEqual([]);
          } finally {
            unmount();
          }
        }),
        { numRuns: 3 },
      );
    },
    120_000,
  );
});

describe("realistic stored shapes", () => {
  const cases: {
    name: string;
    path: string;
    store: "workspace" | "office";
    at: Path;
    value: unknown;
    notice: string | null;
  }[] = [
    {
      name: "a supplier stored as an object",
      path: "/belege",
      store: "workspace",
      at: ["receipts", 1, "supplier"],
      value: { name: "Tankstelle Ost" },
      notice: "(Belege)",
    },
    {
      name: "an amount in German form",
      path: "/kontoauszuege",
      store: "workspace",
      at: ["bankTransactions", 0, "amount"],
      value: "-238,00",
      notice: "(Bankbuchungen)",
    },
    {
      name: "an amount of null",
      path: "/kontoauszuege",
      store: "workspace",
      at: ["bankTransactions", 1, "amount"],
      value: null,
      notice: "(Bankbuchungen)",
    },
    {
      name: "a booking date as a time stamp",
      path: "/kontoauszuege",
      store: "workspace",
      at: ["bankTransactions", 2, "date"],
      value: 1772582400000,
      notice: "(Bankbuchungen)",
    },
    {
      name: "a VAT breakdown stored as an object",
      path: "/umsaetze",
      store: "workspace",
      at: ["salesEntries", 0, "vatBreakdown"],
      value: { "7": 70, "19": 38 },
      notice: "(Umsätze)",
    },
    {
      name: "a month's year as a text",
      path: "/ustva",
      store: "workspace",
      at: ["periods", 1, "year"],
      value: "2026",
      notice: null,
    },
    {
      name: "a customer id as a number",
      path: "/quorvel/rechnungen",
      store: "office",
      at: ["invoices", 0, "customerId"],
      value: 1,
      notice: "(Rechnungen)",
    },
    {
      name: "a company name as a list",
      path: "/quorvel/kunden",
      store: "office",
      at: ["customers", 0, "companyName"],
      value: ["Kanzlei", "Roth"],
      notice: "(Kunden)",
    },
    {
      name: "a rate stored with its sign",
      path: "/belege",
      store: "workspace",
      at: ["receipts", 1, "vatRate"],
      value: "19 %",
      notice: "(Belege)",
    },
    {
      name: "a booking text stored as an object",
      path: "/export",
      store: "workspace",
      at: ["bankTransactions", 0, "bookingText"],
      value: { de: "Mühle Franke Mehl" },
      notice: "(Bankbuchungen)",
    },
    {
      name: "an invoice note as a number",
      path: "/quorvel/rechnungen",
      store: "office",
      at: ["invoices", 1, "note"],
      value: 1e300,
      notice: "(Rechnungen)",
    },
  ];

  it.each(cases)(
    "$name: the page draws, names the list and keeps the stored text",
    async ({ path, store, at, value, notice }) => {
      vi.spyOn(console, "error").mockImplementation(() => {});
      const document = store === "workspace" ? replaced(workspace(), at, value) : workspace();
      const office_ = store === "office" ? replaced(office(), at, value) : office();
      signedIn(document, office_);
      const texts = [JSON.stringify(document), JSON.stringify(office_)];
      const container = await shown(path);
      expect(container.textContent).not.toContain(routeFailureTitle);
      expect(container.querySelector("main")?.textContent).not.toContain(loading);
      if (notice) expect(container.textContent).toContain(`Einträge nicht lesbar ${notice}`);
      else expect(container.textContent).not.toContain("nicht lesbar");
      expect(texts.filter((text) => !kept(text))).toEqual([]);
    },
  );
});
