import { austrianTaxProfile } from "../../accounting/country-profiles";
import { describe, expect, it } from "vitest";
import {
  bankFiltersFromQuery,
  defaultBankFilters,
  defaultReceiptFilters,
  receiptFiltersFromQuery,
  viewDescription,
} from "./views";

describe("deep links", () => {
  it.each([
    ["direction=incoming&status=done", { direction: "incoming", bucket: "done", issue: "" }],
    ["issue=difference", { direction: "outgoing", bucket: "open", issue: "difference" }],
    ["direction=sideways&status=later&issue=other", { direction: "outgoing", bucket: "open", issue: "" }],
  ])("bank view %s", (query, filters) => {
    expect(bankFiltersFromQuery(new URLSearchParams(query), defaultBankFilters)).toEqual(filters);
  });

  it.each([
    ["issue=unlinked", { filter: "all", issue: "unlinked" }],
    ["status=private&issue=mixed", { filter: "private", issue: "mixed" }],
    ["status=open", { filter: "open", issue: "" }],
    ["status=nope&issue=nope", { filter: "all", issue: "" }],
  ])("receipts view %s", (query, filters) => {
    expect(receiptFiltersFromQuery(new URLSearchParams(query), defaultReceiptFilters)).toEqual(filters);
  });

  it("names the business in the header descriptions", () => {
    expect(viewDescription("ustva", "Alle Betriebe zusammen")).toBe(
      "Umsatzsteuer, Vorsteuer, Zahllast und Kennzahlen für Alle Betriebe zusammen im aktuellen Zeitraum prüfen.",
    );
    expect(viewDescription("ustva", "Foto Huber", austrianTaxProfile)).toBe(
      "Umsatzsteuer, Vorsteuer, Zahllast und UVA-Werte für Foto Huber im aktuellen Zeitraum prüfen.",
    );
    expect(viewDescription("sales", "X")).toBeNull();
  });
});
