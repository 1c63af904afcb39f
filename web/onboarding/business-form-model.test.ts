import { unreadableAppDataMessage } from "../store/data-store";
import { describe, expect, it } from "vitest";
import { listBusinesses, mainBusinessStaysMessage } from "../store/businesses";
import type { Business, WorkspaceData } from "../store/types";
import {
  addBusinessToDocument,
  businessDetailLine,
  businessFormDefaults,
  deleteBusinessFromDocument,
  documentForChange,
  editFormFromBusiness,
  nameMissingMessage,
  normalizeBusinessForm,
  saveBusinessInDocument,
  saveNotFoundMessage,
  sectionDocumentFrom,
  unknownDocumentMessage,
  usableDocument,
  writableSampleDocument,
} from "./business-form-model";
import { demoWorkspaceData } from "../store/demo-data";
import { MemoryStorage } from "../store/memory-storage";
import { loadPaymentMatches, savePaymentMatches } from "../invoicing/payment-matching";
import { invoicingBusinessIds, removeInvoicingData } from "../invoicing/store";

const main: Business = {
  id: "business-default",
  name: "Haupt GmbH",
  country: "DE",
  businessType: "Handel",
  filingFrequency: "monatlich",
  city: "Köln",
  taxOffice: "Finanzamt Köln-Altstadt",
  logoDataUrl: "data:image/png;base64,AAAA",
  logoFileName: "logo.png",
};

function documentWith(): WorkspaceData {
  return {
    activeBusinessId: "business-default",
    activePeriodId: "2026-03",
    businesses: [main, { ...main, id: "business-zweit", name: "Zweit", city: "Bonn" }],
    periods: [
      {
        id: "2026-03",
        businessId: "business-default",
        businessName: "Haupt GmbH",
        label: "März 2026",
        year: 2026,
        month: 3,
        status: "open",
      },
      {
        id: "business-zweit-2026-03",
        businessId: "business-zweit",
        businessName: "Zweit",
        label: "März 2026",
        year: 2026,
        month: 3,
        status: "open",
      },
    ],
    salesEntries: [
      { id: "sale-a", periodId: "2026-03" } as never,
      { id: "sale-b", periodId: "business-zweit-2026-03" } as never,
    ],
    bankTransactions: [{ id: "bank-b", periodId: "business-zweit-2026-03" } as never],
    receipts: [{ id: "receipt-b", periodId: "business-zweit-2026-03" } as never],
    menuSplits: [],
    importBatches: [{ id: "batch-b", periodId: "business-zweit-2026-03" } as never],
    importTestReports: [],
    manualCheckItems: [],
    auditLog: [],
    company: {
      name: "Haupt GmbH",
      country: "DE",
      businessType: "Handel",
      filingFrequency: "monatlich",
      city: "Köln",
      taxOffice: "Finanzamt Köln-Altstadt",
    },
  };
}

describe("contact name parts", () => {
  it("fills the edit form's name fields from a single stored name; saving keeps all three", () => {
    const stored: Business = { ...main, taxAdvisorContactName: "Anna Maria Schmidt" };
    const form = editFormFromBusiness(stored);
    expect([form.taxAdvisorContactFirstName, form.taxAdvisorContactLastName]).toEqual(["Anna Maria", "Schmidt"]);
    const saved = normalizeBusinessForm(form);
    expect(saved).toMatchObject({
      taxAdvisorContactFirstName: "Anna Maria",
      taxAdvisorContactLastName: "Schmidt",
      taxAdvisorContactName: "Anna Maria Schmidt",
    });
  });

  it("clearing both name fields of such a form removes the contact person", () => {
    const form = editFormFromBusiness({ ...main, taxAdvisorContactName: "Anna Schmidt" });
    const saved = normalizeBusinessForm({ ...form, taxAdvisorContactFirstName: "", taxAdvisorContactLastName: " " });
    expect(saved).not.toHaveProperty("taxAdvisorContactName");
    expect(saved).not.toHaveProperty("taxAdvisorContactFirstName");
  });

  it("a form that still holds only the single name takes its parts on save", () => {
    const saved = normalizeBusinessForm({ ...main, taxAdvisorContactName: " Jo  Berg " });
    expect(saved).toMatchObject({
      taxAdvisorContactFirstName: "Jo",
      taxAdvisorContactLastName: "Berg",
      taxAdvisorContactName: "Jo Berg",
    });
  });
});

describe("cleaning an edited business", () => {
  it("trims texts, leaves out empty ones and fills the defaults", () => {
    const record = normalizeBusinessForm({
      id: "business-x",
      name: "   ",
      country: "",
      businessType: "",
      filingFrequency: "",
      city: "  Bonn ",
      taxOffice: "   ",
      iban: "",
      taxAdvisorEmail: " kanzlei@example.test ",
    } as Business);
    expect(record).toEqual({
      id: "business-x",
      name: "Mein Betrieb",
      city: "Bonn",
      country: "DE",
      businessType: "Sonstiges",
      filingFrequency: "monatlich",
      taxAdvisorSalutation: "neutral",
      taxAdvisorEmail: "kanzlei@example.test",
    });
  });

  it.each([
    [{ businessType: "Handel", city: "Köln", taxOffice: "FA Köln" }, "Handel · Köln · FA Köln"],
    [{ businessType: "", city: "Köln", taxOffice: " " }, "Köln"],
    [{}, "Betriebsdaten offen"],
  ])("detail line of %j", (business, line) => {
    expect(businessDetailLine(business)).toBe(line);
  });
});

describe("saving a business", () => {
  it("renames the main business through the company profile, with its months", () => {
    const change = saveBusinessInDocument(documentWith(), { ...main, name: " Neu GmbH " });
    if (change.error !== undefined) throw new Error(change.error);
    expect(change.data.company.name).toBe("Neu GmbH");
    expect(listBusinesses(change.data).map((business) => business.name)).toEqual(["Neu GmbH", "Zweit"]);
    expect(change.data.periods.map((period) => period.businessName)).toEqual(["Neu GmbH", "Zweit"]);
  });

  it("a cleared optional field leaves the main business and the company profile", () => {
    const change = saveBusinessInDocument(documentWith(), { ...main, taxOffice: "  " });
    if (change.error !== undefined) throw new Error(change.error);
    expect(change.data.company).not.toHaveProperty("taxOffice");
    expect(listBusinesses(change.data)[0]).not.toHaveProperty("taxOffice");
    expect(businessDetailLine(listBusinesses(change.data)[0])).toBe("Handel · Köln");
  });

  it("a further business changes only itself and its months", () => {
    const document = documentWith();
    const change = saveBusinessInDocument(document, { ...listBusinesses(document)[1], name: "Zweit Süd", city: "" });
    if (change.error !== undefined) throw new Error(change.error);
    const [first, second] = listBusinesses(change.data);
    expect(first).toEqual(main);
    expect(second.name).toBe("Zweit Süd");
    expect(second).not.toHaveProperty("city");
    expect(change.data.company.name).toBe("Haupt GmbH");
    expect(change.data.periods.map((period) => period.businessName)).toEqual(["Haupt GmbH", "Zweit Süd"]);
  });

  it("keeps fields a later version stored with any business, the form's own cleared ones go", () => {
    const later = { leitwegId: "04011000-1234512345-06", invoiceNumberPrefix: "ZW-" };
    const document = documentWith();
    const stored = listBusinesses(document);
    const withLater = {
      ...document,
      businesses: stored.map((business) => ({ ...business, ...later })),
    } as WorkspaceData;
    for (const index of [0, 1]) {
      const form = { ...editFormFromBusiness(listBusinesses(withLater)[index]), city: "", name: "Neu" };
      const change = saveBusinessInDocument(withLater, form);
      if (change.error !== undefined) throw new Error(change.error);
      const saved = listBusinesses(change.data)[index];
      expect(saved).toMatchObject({ ...later, name: "Neu" });
      expect(saved).not.toHaveProperty("city");
    }
  });

  it("refuses a business that is no longer in the list", () => {
    expect(saveBusinessInDocument(documentWith(), { ...main, id: "business-weg" })).toEqual({
      error: saveNotFoundMessage,
    });
    expect(saveBusinessInDocument(documentWith(), { ...main, id: "" })).toEqual({ error: saveNotFoundMessage });
  });
});

describe("adding a business", () => {
  it("takes the active month, becomes active and gets a unique id", () => {
    const first = addBusinessToDocument(documentWith(), { ...businessFormDefaults, name: "  Café Süd " });
    if (first.error !== undefined) throw new Error(first.error);
    expect(first.business.id).toBe("business-cafe-sud");
    expect(first.business.name).toBe("Café Süd");
    expect(first.data.activeBusinessId).toBe("business-cafe-sud");
    expect(first.data.activePeriodId).toBe("business-cafe-sud-2026-03");
    expect(first.data.periods.at(-1)).toMatchObject({
      year: 2026,
      month: 3,
      businessId: "business-cafe-sud",
      businessName: "Café Süd",
    });
    // The main profile's logo carries over until the business gets its own.
    expect(first.business.logoDataUrl).toBeUndefined();
    const second = addBusinessToDocument(first.data, { ...businessFormDefaults, name: "Café Süd" });
    expect(second.business?.id).toBe("business-cafe-sud-2");
  });

  it("inherits the main profile's logo and nothing of its tax data", () => {
    const document = {
      ...documentWith(),
      company: { ...documentWith().company, logoDataUrl: "data:image/png;base64,AAAA" },
    };
    const added = addBusinessToDocument(document, { ...businessFormDefaults, name: "Neu" });
    expect(added.business?.logoDataUrl).toBe("data:image/png;base64,AAAA");
    expect(added.business?.taxOffice).toBe("");
  });

  it("refuses an IBAN that is none, on adding and on saving, naming the fault", () => {
    const refusal = {
      error: "IBAN prüfen: Eine IBAN mit DE hat 22 Zeichen, hier sind es 21.",
    };
    const form = { ...businessFormDefaults, name: "Neu", iban: "DE02 1203 0000 0000 2020 5" };
    expect(addBusinessToDocument(documentWith(), form)).toEqual(refusal);
    const main = editFormFromBusiness(listBusinesses(documentWith())[0]);
    expect(saveBusinessInDocument(documentWith(), { ...main, iban: form.iban })).toEqual(refusal);
    expect(
      saveBusinessInDocument(documentWith(), { ...main, iban: "DE02 1203 0000 0000 2020 51" }).error,
    ).toBeUndefined();
  });

  it("without months uses January 2026; an empty name is refused", () => {
    const added = addBusinessToDocument({ ...documentWith(), periods: [] }, { ...businessFormDefaults, name: "Neu" });
    expect(added.data?.activePeriodId).toBe("business-neu-2026-01");
    expect(addBusinessToDocument(documentWith(), { ...businessFormDefaults, name: "  " })).toEqual({
      error: nameMissingMessage,
    });
  });
});

describe("deleting a business", () => {
  it("removes the business with its months and records; the main business stays", () => {
    const change = deleteBusinessFromDocument(documentWith(), "business-zweit");
    if (change.error !== undefined) throw new Error(change.error);
    expect(listBusinesses(change.data).map((business) => business.id)).toEqual(["business-default"]);
    expect(change.data.periods.map((period) => period.id)).toEqual(["2026-03"]);
    expect(change.data.salesEntries.map((entry) => entry.id)).toEqual(["sale-a"]);
    expect([change.data.bankTransactions, change.data.receipts, change.data.importBatches]).toEqual([[], [], []]);
    expect(deleteBusinessFromDocument(documentWith(), "business-default")).toEqual({ error: mainBusinessStaysMessage });
  });

  it("a business of the same name added later gets an id of its own, not the deleted one's suggestions", () => {
    const storage = new MemoryStorage();
    const zweit = documentWith().businesses![1];
    const suggestion = { id: "m1", statementPosition: 1, line: "Zahlung Kunde Alt", amount: 119, confidence: "high" };
    savePaymentMatches(storage, [{ ...suggestion, invoice: { id: "inv-1" } } as never], "business-zweit");
    // What the account page does: the document first, then the invoicing store.
    const removed = deleteBusinessFromDocument(documentWith(), "business-zweit");
    if (removed.error !== undefined) throw new Error(removed.error);
    removeInvoicingData(storage, "business-zweit");
    const added = addBusinessToDocument(removed.data, { ...zweit }, invoicingBusinessIds(storage));
    if (added.error !== undefined) throw new Error(added.error);
    expect(added.business.id).toBe("business-zweit-2");
    expect(loadPaymentMatches(storage, added.business.id)).toEqual([]);
    expect(loadPaymentMatches(storage, "business-zweit")).toHaveLength(1);
  });

  it("never gives a new business the id that records of a vanished month still name", () => {
    // Records left behind by an older version, whose months went with their business.
    const document = { ...documentWith(), receipts: [{ id: "r-alt", periodId: "business-gone-2025-12" } as never] };
    const added = addBusinessToDocument(document, { ...businessFormDefaults, name: "Gone" });
    expect(added.business?.id).toBe("business-gone-2");
    expect(added.data?.activePeriodId).toBe("business-gone-2-2026-03");
  });
});

describe("the document of the section", () => {
  it("shows the sample without a stored document and writes it without its sample records", () => {
    const shown = sectionDocumentFrom({}, demoWorkspaceData);
    expect(shown.source).toBe("sample");
    expect(listBusinesses(shown.data).map((business) => business.name)).toEqual([demoWorkspaceData.company.name]);
    const base = documentForChange({}, shown, demoWorkspaceData);
    if ("error" in base) throw new Error(base.error);
    expect(base.data.salesEntries).toEqual([]);
    expect(base.data.menuSplits).toEqual([]);
    expect(base.data.periods).toEqual([expect.objectContaining({ id: "2026-01", status: "open" })]);
    expect(base.data.company).toEqual(demoWorkspaceData.company);
    expect(writableSampleDocument(demoWorkspaceData).activeBusinessId).toBe("business-default");
    expect(demoWorkspaceData.salesEntries.length).toBeGreaterThan(0);
  });

  it("shows the set-aside notice for unreadable data and none of the sample's records", () => {
    const shown = sectionDocumentFrom({ error: unreadableAppDataMessage }, demoWorkspaceData);
    expect(shown).toMatchObject({ source: "sample", notice: unreadableAppDataMessage });
    expect(shown.data.salesEntries).toEqual([]);
    expect(shown.data.bankTransactions).toEqual([]);
  });

  it.each([
    ["a list", []],
    ["a number", 7],
    ["no company", { periods: [] }],
    ["periods not a list", { company: { name: "A" }, periods: {} }],
    ["a business without id", { company: { name: "A" }, periods: [], businesses: [{ name: "B" }] }],
  ])("refuses writes over a stored value of unknown shape (%s)", (_label, value) => {
    expect(usableDocument(value)).toBeNull();
    const shown = sectionDocumentFrom({ data: value }, demoWorkspaceData);
    expect(shown).toMatchObject({ source: "unknown", notice: unknownDocumentMessage });
    expect(documentForChange({ data: value }, shown, demoWorkspaceData)).toEqual({ error: unknownDocumentMessage });
  });

  it("reads an older document without the newer lists", () => {
    const document = usableDocument({
      activePeriodId: "2026-01",
      periods: [],
      company: { name: "Alt" },
      salesEntries: [],
    });
    expect(document?.receipts).toEqual([]);
    expect(document?.importTestReports).toEqual([]);
    expect(listBusinesses(document as WorkspaceData)[0]).toMatchObject({ id: "business-default", name: "Alt" });
  });

  it("a change applies to the document stored now, not the one read at mount", () => {
    const atMount = sectionDocumentFrom({ data: documentWith() }, demoWorkspaceData);
    const later = { ...documentWith(), receipts: [{ id: "receipt-new", periodId: "2026-03" } as never] };
    const base = documentForChange({ data: later }, atMount, demoWorkspaceData);
    if ("error" in base) throw new Error(base.error);
    expect(base.data.receipts.map((receipt) => receipt.id)).toEqual(["receipt-new"]);
  });
});
