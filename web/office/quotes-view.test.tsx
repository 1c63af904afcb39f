// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PdfCharacterError } from "../documents/pdf-painter";
import { defaultSenderProfile } from "../documents/sender-profile";
import type { VatPeriod } from "../store/types";
import { createCustomer, type InvoicingData } from "../invoicing/records";
import { testData, testQuote } from "../invoicing/test-fixtures";
import { QuotesView } from "./quotes-view";
import { field, mountView, type, unmountView } from "./view-harness";

const outputMocks = vi.hoisted(() => ({
  render: vi.fn(async () => new Uint8Array([1, 2, 3])),
  save: vi.fn(async (_name: string, _bytes: Uint8Array) => "/Downloads/angebot.pdf" as string | null),
  mail: vi.fn(),
}));

vi.mock("../documents/pdf-layouts", () => ({
  renderQuotePdf: outputMocks.render,
  renderInvoicePdf: outputMocks.render,
}));
vi.mock("../documents/file-handoff", async (original) => ({
  ...(await original<typeof import("../documents/file-handoff")>()),
  saveBinaryDownload: outputMocks.save,
  openMailDraft: outputMocks.mail,
}));

const february: VatPeriod = { id: "2026-02", label: "Februar 2026", year: 2026, month: 2, status: "open" } as VatPeriod;

afterEach(() => {
  unmountView();
  vi.clearAllMocks();
});

function mount(initial: InvoicingData, period: VatPeriod | null = february) {
  return mountView(initial, (data, setData, notify) => (
    <QuotesView data={data} setData={setData} notify={notify} sender={defaultSenderProfile} activePeriod={period} />
  ));
}

async function click(text: string, scope: ParentNode = document) {
  const button = [...scope.querySelectorAll("button")].find((entry) => entry.textContent?.trim() === text);
  if (!button) throw new Error(`Knopf ${text} fehlt`);
  await act(async () => button.click());
}

describe("QuotesView", () => {
  it("creates a quote with a new customer at the month's last day", async () => {
    const state = mount(testData());
    expect(document.body.textContent).toContain("Keine Angebote in Februar 2026.");
    await click("Neues Angebot");
    expect([field("Angebotsnummer").value, field("Angebotsdatum").value, field("Gültig bis").value]).toEqual([
      "2026-001",
      "2026-02-28",
      "2026-03-30",
    ]);
    await click("+ Kunde direkt erstellen");
    await click("Kunde und Angebot speichern");
    expect(document.querySelector("[role=alert]")?.textContent).toBe(
      "Bitte für den neuen Kunden mindestens Firma oder Name eintragen.",
    );
    type("Firma / Name", "Neu AG");
    type("PLZ", "80331");
    expect(field("Ort").value).toBe("München");
    await click("Kunde und Angebot speichern");
    expect(state.data.customers.map((customer) => customer.companyName)).toEqual(["Neu AG"]);
    expect(state.data.quotes).toHaveLength(1);
    expect(state.data.quotes[0].customerId).toBe(state.data.customers[0].id);
    expect(state.notices).toEqual(["Kunde und Angebot wurden gespeichert."]);
    expect(document.querySelector("[data-quote-card]")?.textContent).toContain("Neu AG · gültig bis 30.03.2026");
  });

  it("moves a saved quote to another customer; the picker keeps its search while a new customer is drafted", async () => {
    const customers = [
      { ...createCustomer(), id: "qv-cust-1", companyName: "Alt GmbH", city: "Köln" },
      { ...createCustomer(), id: "qv-cust-2", companyName: "Neu KG", city: "Bonn" },
    ];
    const state = mount(testData({ customers, quotes: [testQuote({ quoteDate: "2026-02-10" })] }));
    await click("Bearbeiten");
    const dialog = () => document.querySelector("[role=dialog]")!;
    expect(dialog().querySelector("[data-customer-card]")?.textContent).toContain("Alt GmbH");
    expect(dialog().querySelector("input[aria-label='Kunde suchen']")).toBeNull();
    await click("Kunde wechseln");
    const search = () => dialog().querySelector<HTMLInputElement>("input[aria-label='Kunde suchen']")!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(search(), "bonn");
      search().dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click("+ Kunde direkt erstellen");
    expect(dialog().querySelector("[data-customer-card]")).toBeNull();
    await click("Bestehenden Kunden wählen");
    expect(search().value).toBe("bonn");
    const hits = [...dialog().querySelectorAll("[data-customer-card] li button")].map((button) => button.textContent);
    expect(hits).toEqual(["Neu KGBonn"]);
    await act(async () => dialog().querySelector<HTMLButtonElement>("[data-customer-card] li button")!.click());
    expect(dialog().querySelector("input[aria-label='Kunde suchen']")).toBeNull();
    await click("Angebot speichern");
    expect(state.data.quotes.map((quote) => quote.customerId)).toEqual(["qv-cust-2"]);
    expect(state.data.customers).toHaveLength(2);
  });

  it("starts an Austrian business's quote and each added line at 20 % and refuses a German rate", async () => {
    const alpen = { ...createCustomer(), id: "qv-cust-at", companyName: "Alpen Handel GmbH" };
    const state = mountView(testData({ customers: [alpen] }), (data, setData, notify) => (
      <QuotesView
        data={data}
        setData={setData}
        notify={notify}
        sender={{ ...defaultSenderProfile, country: "AT" }}
        activePeriod={february}
      />
    ));
    await click("Neues Angebot");
    await click("Position hinzufügen");
    const rates = () =>
      [...document.querySelectorAll("label")]
        .filter((label) => label.textContent === "USt")
        .map((label) => (document.getElementById(label.htmlFor) as HTMLInputElement).value);
    expect(rates()).toEqual(["20", "20"]);
    type("USt", "19");
    await click("Angebot speichern");
    expect(document.querySelector("[role=alert]")?.textContent).toBe(
      "Bitte Beträge prüfen: Position 1: 19 % ist kein Umsatzsteuersatz in Österreich. Bitte 20 %, 13 %, 10 % oder 0 % wählen.",
    );
    expect(state.data.quotes).toEqual([]);
  });

  it("converts a quote into a draft invoice once, the focus staying on its button", async () => {
    const state = mount(testData({ quotes: [testQuote({ quoteDate: "2026-02-10" })] }));
    const button = [...document.querySelectorAll("button")].find((entry) =>
      entry.textContent?.includes("In Rechnung umwandeln"),
    )!;
    button.focus();
    await click("In Rechnung umwandeln");
    expect(state.notices).toEqual(["Angebot 2026-007 wurde als Rechnung ENT-2026-007 angelegt."]);
    expect(state.data.invoices.map((invoice) => [invoice.id, invoice.invoiceDate])).toEqual([
      ["qv-inv-from-qv-quote-7", "2026-02-28"],
    ]);
    const card = document.querySelector("[data-quote-card]")!;
    expect(card.textContent).toContain("Rechnung erstellt");
    expect(card.textContent).toContain("Dieses Angebot wurde in Rechnung ENT-2026-007 umgewandelt.");
    const done = [...card.querySelectorAll("button")].find((entry) =>
      entry.textContent?.includes("Rechnung wurde erstellt"),
    );
    expect(done?.getAttribute("aria-disabled")).toBe("true");
    expect(document.activeElement).toBe(done);
    done?.click();
    expect(state.data.invoices).toHaveLength(1);
  });

  it("converts no quote whose invoice page could not show a typed character", async () => {
    const quote = testQuote({ quoteDate: "2026-02-10" });
    quote.items[0].description = "Gäste 🏨 Reinigung";
    const state = mount(testData({ quotes: [quote] }));
    outputMocks.render.mockRejectedValueOnce(new PdfCharacterError("🏨", "Gäste 🏨 Reinigung"));
    await click("In Rechnung umwandeln");
    expect(state.notices).toEqual([
      "Angebot 2026-007 wurde nicht umgewandelt: Das Zeichen „🏨“ (U+1F3E8) im Feld „Beschreibung der Position 1“ ist in der Schrift des PDF-Dokuments nicht enthalten. Bitte das Zeichen dort ersetzen oder entfernen.",
    ]);
    expect(state.data.invoices).toEqual([]);
    expect(state.data.quotes[0].convertedInvoiceId).toBeUndefined();
  });

  it("reports the outcome of the PDF output, a rendering failure included", async () => {
    const state = mount(testData({ quotes: [testQuote({ quoteDate: "2026-02-10" })] }));
    await click("PDF");
    expect(outputMocks.save.mock.calls[0][0]).toBe("angebot-2026-007.pdf");
    outputMocks.save.mockResolvedValueOnce(null);
    await click("PDF");
    outputMocks.render.mockRejectedValueOnce(
      new Error("Das Zeichen „☃“ (U+2603) ist in der Schrift des PDF-Dokuments nicht enthalten."),
    );
    await click("E-Mail");
    expect(state.notices).toEqual([
      // The name the file was saved under.
      "PDF angebot.pdf wurde gespeichert.",
      "PDF konnte nicht gespeichert werden. Bitte erneut versuchen.",
      "PDF konnte nicht erzeugt werden: Das Zeichen „☃“ (U+2603) ist in der Schrift des PDF-Dokuments nicht enthalten.",
    ]);
    expect(outputMocks.mail).not.toHaveBeenCalled();
  });

  it("deletes after confirmation and searches by amount", async () => {
    const state = mount(testData({ quotes: [testQuote({ quoteDate: "2026-02-10" })] }));
    type("Angebote suchen", "714,00");
    expect(document.querySelector("[data-search-count]")?.textContent).toBe(
      "1 von 1 Angeboten in Februar 2026 gefunden.",
    );
    type("Angebote suchen", "999");
    expect(document.body.textContent).toContain("Kein Angebot passt zu dieser Suche.");
    type("Angebote suchen", "");
    await click("Löschen", document.querySelector("[data-quote-card]")!);
    expect(document.body.textContent).toContain("2026-007 wirklich löschen?");
    await click("Löschen", document.querySelector("[role=dialog]")!);
    expect(state.data.quotes).toEqual([]);
    expect(state.notices).toEqual(["Angebot 2026-007 wurde gelöscht."]);
  });
});
