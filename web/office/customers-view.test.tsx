// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { InvoicingData } from "../invoicing/records";
import { testData, testInvoice, testQuote } from "../invoicing/test-fixtures";
import { CustomerList } from "./customers-view";
import { field, mountView, type, unmountView } from "./view-harness";

const providerMock = vi.hoisted(() => ({ answer: null as null | { status: number; body: unknown } }));

vi.mock("../extraction/provider-client", () => ({
  requestCustomerExtraction: async () => {
    const answer = providerMock.answer!;
    return { status: answer.status, ok: answer.status < 300, json: async () => answer.body };
  },
}));

afterEach(() => {
  unmountView();
});

function mount(initial: InvoicingData, issuer?: { country: string }) {
  return mountView(initial, (data, setData, notify) => (
    <CustomerList data={data} setData={setData} notify={notify} issuer={issuer} />
  ));
}

function click(text: string) {
  const button = [...document.querySelectorAll("button")].find(
    (entry) => entry.textContent?.trim() === text || entry.getAttribute("aria-label") === text,
  );
  if (!button) throw new Error(`Knopf ${text} fehlt`);
  act(() => button.click());
}

describe("CustomerList", () => {
  it("creates a customer with the postal lookup and the split contact name", () => {
    const state = mount(testData());
    expect(document.body.textContent).toContain("Kein Kunde passt zu dieser Suche.");
    click("Neuer Kunde");
    expect(document.body.textContent).toContain("Neuen Kunden anlegen");
    type("Firma", "Müller GmbH");
    type("Vorname Kontaktperson", "Anna");
    type("Nachname Kontaktperson", "Beispiel");
    type("PLZ", "10115");
    expect(field("Ort").value).toBe("Berlin");
    expect(document.querySelector("[data-lookup-note]")?.textContent).toBe("Ort erkannt: Berlin");
    click("Kunden speichern");
    expect(state.data.customers).toHaveLength(1);
    expect(state.data.customers[0]).toMatchObject({
      companyName: "Müller GmbH",
      contactName: "Anna Beispiel",
      city: "Berlin",
      postalCode: "10115",
    });
    expect(state.notices).toEqual(["Kunde gespeichert. Er ist sofort in Rechnungen auswählbar."]);
    expect(document.querySelector("[role=dialog]")).toBeNull();
    type("Kunden suchen", "mueller");
    expect(document.querySelector("[data-search-count]")?.textContent).toBe("1 von 1 Kunden gefunden.");
  });

  it.each([
    [undefined, "Deutschland"],
    [{ country: "AT" }, "Österreich"],
    [{ country: "DE" }, "Deutschland"],
  ])("a new customer of a business in %o starts in %s", (issuer, country) => {
    const state = mount(testData(), issuer);
    click("Neuer Kunde");
    expect(field("Land").value).toBe(country);
    type("Firma", "Huber OG");
    click("Kunden speichern");
    expect(state.data.customers[0].country).toBe(country);
  });

  it("refuses a country that names none and keeps the entries, then stores the code's country", () => {
    const state = mount(testData());
    click("Neuer Kunde");
    type("Firma", "Yıldız Tekstil A.Ş.");
    type("Land", "Türkland");
    click("Kunden speichern");
    expect(state.data.customers).toHaveLength(0);
    expect(state.notices.at(-1)).toBe(
      "Land des Kunden „Türkland“ ist unbekannt. Bitte den Ländernamen (zum Beispiel Österreich) oder den ISO-Code (AT) eintragen.",
    );
    expect(field("Firma").value).toBe("Yıldız Tekstil A.Ş.");
    const country = field("Land");
    expect(country.getAttribute("aria-invalid")).toBe("true");
    expect(document.getElementById(country.getAttribute("aria-describedby") ?? "")?.textContent).toContain(
      "„Türkland“ ist unbekannt",
    );
    type("Land", "Türkei");
    expect(field("Land").getAttribute("aria-invalid")).toBeNull();
    click("Kunden speichern");
    expect(state.data.customers[0]).toMatchObject({ companyName: "Yıldız Tekstil A.Ş.", country: "Türkei" });
  });

  it("warns about linked documents before deleting and keeps them", () => {
    const customer = {
      id: "qv-cust-1",
      companyName: "Muster GmbH",
      contactName: "",
      email: "",
      street: "",
      postalCode: "",
      city: "",
      country: "Deutschland",
      buyerReference: "",
      paymentTermsDays: 14,
    };
    const state = mount(
      testData({
        customers: [customer],
        invoices: [testInvoice({ id: "a" }), testInvoice({ id: "b" })],
        quotes: [testQuote()],
      }),
    );
    click("Muster GmbH löschen");
    expect(document.body.textContent).toContain("Muster GmbH wirklich löschen?");
    expect(document.body.textContent).toContain(
      "Dieser Kunde ist noch mit 2 Rechnung(en) und 1 Angebot(en) verknüpft.",
    );
    click("Abbrechen");
    expect(state.data.customers).toHaveLength(1);
    click("Muster GmbH löschen");
    click("Löschen");
    expect(state.data.customers).toEqual([]);
    expect(state.data.invoices.map((invoice) => invoice.customerId)).toEqual(["qv-cust-1", "qv-cust-1"]);
    expect(state.notices).toEqual(["Kunde gelöscht."]);
  });

  it("prefills from a read document and reports warnings in red", async () => {
    const state = mount(testData());
    click("Neuer Kunde");
    type("Zahlungsziel", "30");
    providerMock.answer = {
      status: 200,
      body: { ok: true, extraction: { companyName: "Neu AG", postalCode: "50667", warnings: ["Name unsicher"] } },
    };
    const input = document.querySelector<HTMLInputElement>("input[type=file]")!;
    Object.defineProperty(input, "files", {
      value: [new File(["x"], "alt.pdf", { type: "application/pdf" })],
      configurable: true,
    });
    await act(async () => {
      input.dispatchEvent(new Event("change", { bubbles: true }));
    });
    const status = document.querySelector("[data-prefill-status]");
    expect([status?.getAttribute("data-prefill-status"), status?.textContent]).toEqual([
      "error",
      "Kundendaten vorbefüllt. Bitte markierte Hinweise prüfen.",
    ]);
    expect([field("Firma").value, field("Ort").value, field("Zahlungsziel").value]).toEqual(["Neu AG", "Köln", "30"]);

    providerMock.answer = {
      status: 502,
      body: { ok: false, message: "Kundenauslesung konnte den Desktop-Provider nicht erreichen." },
    };
    await act(async () => {
      input.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(document.querySelector("[data-prefill-status]")?.textContent).toBe(
      "Kundenauslesung konnte den Desktop-Provider nicht erreichen.",
    );
    expect(field("Firma").value).toBe("Neu AG");
    expect(state.data.customers).toEqual([]);
  });
});
