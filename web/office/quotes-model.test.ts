import { describe, expect, it } from "vitest";
import { defaultDocumentDate } from "../invoicing/document-dates";
import { createCustomer } from "../invoicing/records";
import { testInvoice, testQuote } from "../invoicing/test-fixtures";
import { figureCheckMessage, pickerCustomers } from "./invoice-editor-model";
import { newQuote, nextQuoteNumber, quoteMatchesSearch, quoteSaveError } from "./quotes-model";

describe("quote numbers", () => {
  it("continues the year's sequence and starts each year at 001", () => {
    const quotes = [
      { quoteNumber: "2026-001" },
      { quoteNumber: "2026-009" },
      { quoteNumber: "2025-014" },
      { quoteNumber: "2026-x" },
    ];
    expect(nextQuoteNumber(quotes, "2026-06-01")).toBe("2026-010");
    expect(nextQuoteNumber(quotes, "2027-01-02")).toBe("2027-001");
    expect(nextQuoteNumber([{ quoteNumber: "2026-999" }], "2026-01-01")).toBe("2026-1000");
  });

  it("dates a new quote at the month's last day, valid for 30 days, with one default item", () => {
    const date = defaultDocumentDate({ year: 2026, month: 2 });
    const quote = newQuote({ id: "qv-cust-1" }, [], date, 1700000000000);
    expect(quote).toEqual({
      id: "qv-quote-1700000000000",
      quoteNumber: "2026-001",
      customerId: "qv-cust-1",
      quoteDate: "2026-02-28",
      validUntil: "2026-03-30",
      note: "",
      items: [
        {
          id: "qv-item-quote-1700000000000",
          description: "Leistung / Produkt",
          quantity: 1,
          unitPrice: 450,
          vatRate: 19,
        },
      ],
    });
    expect(newQuote(null, [], "2026-05-01").customerId).toBe("");
  });
});

describe("quote search", () => {
  const customer = { ...createCustomer(1), id: "qv-cust-1", companyName: "Müller GmbH", city: "Köln" };
  const quote = testQuote({
    items: [{ id: "i", description: "Workshop", quantity: 1, unitPrice: 450, vatRate: 0 }],
    convertedInvoiceId: "qv-inv-9",
  });
  const invoices = [testInvoice({ id: "qv-inv-9", invoiceNumber: "ENT-2026-007" })];

  it.each([
    ["450,00", true],
    ["450 €", true],
    ["mueller koeln", true],
    ["01.03.2026", true],
    ["ENT-2026-007", true],
    ["angebotsnotiz", true],
    ["berlin", false],
    ["", true],
  ])("%s matches: %s", (search, expected) => {
    expect(quoteMatchesSearch(quote, customer, invoices, search)).toBe(expected);
  });
});

describe("saving checks", () => {
  it("names the missing parts in order", () => {
    const quote = testQuote({
      customerId: "",
      items: [{ id: "i", description: " ", quantity: 1, unitPrice: 1, vatRate: 19 }],
    });
    expect(quoteSaveError(quote, null)).toBe("Bitte Pflichtfelder prüfen: Kunde, Positionsdaten.");
    expect(quoteSaveError(testQuote({ quoteNumber: " ", validUntil: "", items: [] }), null)).toBe(
      "Bitte Pflichtfelder prüfen: Angebotsnummer, Gültig bis, Positionen.",
    );
    expect(
      quoteSaveError(
        testQuote({ items: [{ id: "i", description: "x", quantity: 0, unitPrice: 1, vatRate: 19 }] }),
        null,
      ),
    ).toBe("Bitte Pflichtfelder prüfen: Positionsdaten.");
    expect(quoteSaveError(testQuote(), null)).toBeNull();
  });

  it.each([
    [
      "a quantity with five decimals (printed 1,0001 × 1.000,00 € = 1.000,05 €)",
      { quantity: 1.00005, unitPrice: 1000 },
    ],
    ["a price of thirteen digits", { quantity: 1, unitPrice: 1_000_000_000_000 }],
  ])("refuses %s as the invoice editor does, so the quote turns into an invoice as it is", (_case, figures) => {
    const items = [{ id: "i", description: "Montage", vatRate: 19, ...figures }];
    const message = quoteSaveError(testQuote({ items }), null, { country: "DE" });
    expect(message).toMatch(/^Bitte Beträge prüfen: Position 1: /);
    expect(message).toBe(figureCheckMessage({ items }, { country: "DE" }));
  });

  it("asks for a name of a new customer first and counts the new customer as the quote's", () => {
    expect(quoteSaveError(testQuote({ customerId: "" }), createCustomer(5))).toBe(
      "Bitte für den neuen Kunden mindestens Firma oder Name eintragen.",
    );
    expect(quoteSaveError(testQuote({ customerId: "" }), { ...createCustomer(5), companyName: "Neu" })).toBeNull();
  });
});

describe("customer picker", () => {
  it("lists at most eight customers holding the whole search", () => {
    const customers = Array.from({ length: 10 }, (_, index) => ({
      ...createCustomer(index),
      id: `c${index}`,
      companyName: `Kunde ${index}`,
      city: index === 3 ? "München" : "Bonn",
    }));
    expect(pickerCustomers(customers, "")).toHaveLength(8);
    expect(pickerCustomers(customers, "muenchen").map((customer) => customer.id)).toEqual(["c3"]);
  });
});
