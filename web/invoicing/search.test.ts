import { describe, expect, it } from "vitest";
import { normalizeSearchText } from "../accounting/search";
import { defaultDocumentDate, defaultDocumentDateOr, inMonth } from "./document-dates";
import { createCustomer, createDraftInvoice } from "./records";
import { amountSearchForms, customerSearchFields, matchesSearch } from "./search";
import { localIsoDate } from "./today";

describe("matchesSearch", () => {
  const customer = { ...createCustomer(1), companyName: "Müller Bäckerei GmbH", city: "Köln", vatId: undefined };
  const fields = customerSearchFields(customer);

  it.each([
    ["", true],
    ["mueller koeln", true],
    ["baeckerei  gmbh", true],
    ["mueller berlin", false],
    ["qv cust 1", true],
  ])("%j matches: %s", (query, expected) => {
    expect(matchesSearch(fields, normalizeSearchText(query))).toBe(expected);
  });

  it("gives no fields without customer and the four typed forms of an amount", () => {
    expect(customerSearchFields(null)).toEqual([]);
    expect(amountSearchForms(1234.5)).toEqual(["1.234,50\u00a0€", "1234.50", "1234,50", "1234.5"]);
  });
});

describe("document dates", () => {
  const march = { year: 2026, month: 3 };

  it("defaults to the period's last day, else the fallback, else today's local date", () => {
    const today = localIsoDate(new Date());
    expect(defaultDocumentDate(march)).toBe("2026-03-31");
    expect(defaultDocumentDate(null)).toBe(today);
    expect(defaultDocumentDateOr({ year: 2028, month: 2 }, "2026-01-01")).toBe("2028-02-29");
    expect(defaultDocumentDateOr(null, "2026-01-01")).toBe("2026-01-01");
    expect(defaultDocumentDateOr(null, "")).toBe(today);
  });

  it.each([
    ["2026-03-15", march, true],
    ["2026-04-01", march, false],
    ["15.03.2026", march, false],
    ["irgendwas", null, true],
  ])("inMonth(%j) is %s", (date, period, expected) => {
    expect(inMonth(date, period)).toBe(expected);
  });

  it("takes the local calendar date, not the UTC one, shortly after midnight", () => {
    // 00:30 in Berlin on 1 April is still 31 March in UTC
    expect(localIsoDate(new Date("2026-03-31T22:30:00.000Z"))).toBe("2026-04-01");
    const draft = createDraftInvoice({ id: "qv-cust-1", paymentTermsDays: 30 }, "2026-03-31", 1711843200123);
    expect(draft).toMatchObject({
      invoiceNumber: "ENT-2026-200123",
      customerId: "qv-cust-1",
      paymentTermsDays: 30,
      status: "draft",
    });
    expect(draft.items[0]).toEqual({
      id: "qv-item-1711843200123",
      description: "Dienstleistung",
      quantity: 1,
      unitPrice: 450,
      vatRate: 19,
    });
  });
});
