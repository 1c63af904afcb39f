import { describe, expect, it } from "vitest";
import { createCustomer, type Customer } from "../invoicing/records";
import { testData, testInvoice, testQuote } from "../invoicing/test-fixtures";
import {
  applyCustomerExtraction,
  changeCity,
  changePostalCode,
  cityForPostalCode,
  customerDeleteDescription,
  customerDeleteLabel,
  filterCustomers,
  postalCodeCities,
  type PostalLookupState,
} from "./customers-model";

function customer(overrides: Partial<Customer>): Customer {
  return { ...createCustomer(1), ...overrides };
}

describe("cityForPostalCode", () => {
  it("holds 52 codes of 36 cities", () => {
    expect(postalCodeCities.size).toBe(52);
    expect(new Set(postalCodeCities.values()).size).toBe(36);
  });

  it.each([
    ["10115", "Berlin"],
    ["10115   ", "Berlin"],
    ["D-10115", "Berlin"],
    ["801331", undefined],
    ["803314", "München"],
    ["1011", undefined],
    ["99999", undefined],
  ])("%s gives %s", (text, city) => {
    expect(cityForPostalCode(text)).toBe(city);
  });
});

describe("postal code and city", () => {
  const start: PostalLookupState = { customer: customer({}), automaticCity: "", note: "" };

  it("fills an empty city, replaces an automatic one and leaves a typed one", () => {
    const berlin = changePostalCode(start, "10115");
    expect([berlin.customer.city, berlin.note]).toEqual(["Berlin", "Ort erkannt: Berlin"]);
    const munich = changePostalCode(berlin, "80331");
    expect([munich.customer.city, munich.automaticCity, munich.customer.postalCode]).toEqual([
      "München",
      "München",
      "80331",
    ]);
    const typed = changeCity(munich, "Garching");
    const again = changePostalCode(typed, "10115");
    expect([again.customer.city, again.note]).toEqual(["Garching", "Ort erkannt: Berlin"]);
    expect(changePostalCode(again, "12").note).toBe("");
  });
});

describe("filterCustomers", () => {
  const list = [
    customer({ id: "a", companyName: "Müller GmbH", city: "Berlin" }),
    customer({ id: "b", companyName: "Schmidt GmbH", street: "Berliner Str. 1", city: "Potsdam" }),
    customer({ id: "c", companyName: "Berlin Gmbh Büro", vatId: "DE123456789" }),
  ];
  const ids = (query: string) => filterCustomers(list, query).map((entry) => entry.id);

  it("normalises umlauts and looks for the whole query inside one field", () => {
    expect(ids("mueller")).toEqual(["a"]);
    expect(ids("Müller")).toEqual(["a"]);
    expect(ids("muller")).toEqual([]);
    expect(ids("gmbh berlin")).toEqual([]);
    expect(ids("berlin gmbh")).toEqual(["c"]);
    expect(ids("de123")).toEqual(["c"]);
    expect(ids("  ")).toEqual(["a", "b", "c"]);
  });
});

describe("delete warning", () => {
  it("counts the invoices and quotes of all months that name the customer", () => {
    const data = testData({
      invoices: [
        testInvoice({ id: "1" }),
        testInvoice({ id: "2", invoiceDate: "2025-01-01" }),
        testInvoice({ id: "3", customerId: "x" }),
      ],
      quotes: [testQuote()],
    });
    expect(customerDeleteDescription(data, "qv-cust-1")).toBe(
      "Dieser Kunde ist noch mit 2 Rechnung(en) und 1 Angebot(en) verknüpft. Diese Dokumente bleiben erhalten, zeigen danach aber keinen passenden Kunden mehr.",
    );
    expect(customerDeleteDescription(data, "qv-cust-9")).toBe("Der Kunde wird aus der Kundenliste entfernt.");
    expect(customerDeleteLabel({ companyName: "" })).toBe("Kunde löschen");
  });
});

describe("applyCustomerExtraction", () => {
  it("takes the carried fields, keeps term and buyer reference, and finds the city by postal code", () => {
    const before = customer({
      companyName: "Alt",
      buyerReference: "04011000-1234",
      paymentTermsDays: 30,
      city: "Altstadt",
    });
    const result = applyCustomerExtraction(before, { companyName: "Neu AG", email: "", postalCode: "50667" });
    expect(result.customer).toMatchObject({
      companyName: "Neu AG",
      email: "",
      postalCode: "50667",
      city: "Köln",
      buyerReference: "04011000-1234",
      paymentTermsDays: 30,
    });
    expect(result.city).toBe("Köln");
    expect(result.hasWarnings).toBe(false);
  });

  it("prefers the read city and reports warnings", () => {
    const result = applyCustomerExtraction(customer({}), {
      city: "Bonn",
      postalCode: "10115",
      warnings: ["Adresse unscharf"],
    });
    expect([result.customer.city, result.hasWarnings]).toEqual(["Bonn", true]);
    expect(applyCustomerExtraction(customer({ city: "Altstadt" }), { postalCode: "00000" }).customer.city).toBe(
      "Altstadt",
    );
  });
});
