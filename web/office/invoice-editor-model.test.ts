import { describe, expect, it } from "vitest";
import { createCustomer, createDraftInvoice } from "../invoicing/records";
import {
  applyOfficeInvoiceExtraction,
  checkMessage,
  figureCheckMessage,
  invoiceCheckFailures,
  pickerCustomers,
  readOfficeInvoiceExtraction,
  saveEditorInvoice,
} from "./invoice-editor-model";
import { customer, invoice, item, store } from "./ui-fixtures";

const munich = (code: string) => (code.replace(/\D/g, "").slice(0, 5) === "80331" ? "München" : undefined);

describe("invoiceCheckFailures", () => {
  it.each([
    [{ customerId: "", serviceDate: "" }, ["Leistungsdatum", "Kunde"]],
    [{ paymentTermsDays: 0 }, ["Zahlungsziel"]],
    [{ items: [item("a", 100, 19, 0)] }, ["Positionsdaten"]],
    [{ items: [{ ...item("a", 100), description: "  " }] }, ["Positionsdaten"]],
    [{ items: [item("a", -1)] }, ["Positionsdaten"]],
    [{ items: [] }, ["Positionen"]],
    [{ invoiceNumber: " ", invoiceDate: "" }, ["Rechnungsnummer", "Rechnungsdatum"]],
  ])("%j fails %j", (overrides, labels) => {
    expect(invoiceCheckFailures(invoice("001", overrides))).toEqual(labels);
  });

  it("writes one sentence", () => {
    expect(checkMessage(["Leistungsdatum", "Kunde"])).toBe("Bitte Pflichtfelder prüfen: Leistungsdatum, Kunde.");
  });

  it("refuses figures no invoice can hold, naming the position", () => {
    const absurd = invoice("001", { items: [item("a", 100), { ...item("b", 1e12), quantity: 1e12 }] });
    expect(figureCheckMessage(absurd)).toBe(
      "Bitte Beträge prüfen: Position 2: Die Menge ist keine gültige Zahl oder hat mehr als 12 Stellen vor dem Komma." +
        " Position 2: Der Einzelpreis ist keine gültige Zahl oder hat mehr als 12 Stellen vor dem Komma.",
    );
    expect(figureCheckMessage(invoice("001", { items: [item("a", 999_999_999_999.99, 0)] }))).toBeNull();
  });

  it("refuses a German rate on an Austrian business's invoice", () => {
    const mixed = invoice("001", { items: [item("a", 100, 20), item("b", 10, 19), item("c", 5, 10)] });
    expect(figureCheckMessage(mixed, { country: "AT" })).toBe(
      "Bitte Beträge prüfen: Position 2: 19 % ist kein Umsatzsteuersatz in Österreich. Bitte 20 %, 13 %, 10 % oder 0 % wählen.",
    );
    expect(figureCheckMessage(mixed, { country: "DE" })).toBeNull();
  });
});

describe("pickerCustomers", () => {
  it("finds by city as one piece and keeps at most eight in store order", () => {
    const customers = Array.from({ length: 10 }, (_, index) =>
      customer(`c${index}`, { city: index % 2 ? "München" : "Köln" }),
    );
    expect(pickerCustomers(customers, "munchen").length).toBe(0);
    expect(pickerCustomers(customers, "muenchen").map((entry) => entry.id)).toEqual(["c1", "c3", "c5", "c7", "c9"]);
    expect(pickerCustomers(customers, "").length).toBe(8);
  });
});

describe("reading replies", () => {
  it("keeps only values of the expected kinds", () => {
    const read = readOfficeInvoiceExtraction(
      {
        customerName: "Nordlicht",
        customerEmail: 42,
        invoiceDate: "03.05.2026",
        serviceDate: "2026-05-03",
        paymentTermsDays: -3,
        items: [
          { id: "r1", description: "Beratung", quantity: "2", unitPrice: 80, vatRate: 19 },
          null,
          "x",
          { description: "Estrich", quantity: "2,125", unitPrice: "47,10 €", vatRate: "7" },
          { description: "Fahrt", quantity: "zwei", unitPrice: null, vatRate: Number.NaN },
        ],
        warnings: ["Steuer unklar", 7],
      },
      5,
    );
    // Figures written as text count as typed; one that does not read is named by its position.
    expect(read).toEqual({
      customerName: "Nordlicht",
      serviceDate: "2026-05-03",
      items: [
        { id: "r1", description: "Beratung", quantity: 2, unitPrice: 80, vatRate: 19 },
        { id: "qv-item-5-4", description: "Estrich", quantity: 2.125, unitPrice: 47.1, vatRate: 7 },
        { id: "qv-item-5-5", description: "Fahrt", quantity: 1, unitPrice: 0, vatRate: 19 },
      ],
      warnings: [
        "Steuer unklar",
        'Rechnungsdatum "03.05.2026" ist kein gültiges Datum und wurde nicht übernommen.',
        "Position 3: Menge nicht erkannt, 1 eingesetzt.",
        "Position 3: Einzelpreis nicht erkannt, 0 eingesetzt.",
        "Position 3: USt-Satz nicht erkannt, 19 eingesetzt.",
      ],
    });
    expect(readOfficeInvoiceExtraction("nope")).toBeNull();
  });

  it.each([
    ["2028-02-29", "2028-02-29"],
    ["2027-02-29", undefined],
    ["2026-04-31", undefined],
    ["2026-13-01", undefined],
    [" 2026-12-31 ", "2026-12-31"],
  ])("takes the invoice date %j only when the calendar has it", (invoiceDate, taken) => {
    const read = readOfficeInvoiceExtraction({ invoiceDate });
    expect(read?.invoiceDate).toBe(taken);
    expect(read?.warnings ?? []).toEqual(
      taken ? [] : [`Rechnungsdatum "${invoiceDate}" ist kein gültiges Datum und wurde nicht übernommen.`],
    );
  });

  it("switches to a new customer with the reply's data when no customer matches", () => {
    const draft = createDraftInvoice(null, "2026-05-31", 1);
    const form = createCustomer(2);
    const outcome = applyOfficeInvoiceExtraction(
      draft,
      { customerName: "Alpenglühen KG", customerPostalCode: "80331", paymentTermsDays: 30, invoiceDate: "2026-05-02" },
      [customer("c1", { companyName: "Nordlicht GmbH" })],
      form,
      munich,
    );
    expect(outcome.newCustomer).toMatchObject({
      companyName: "Alpenglühen KG",
      city: "München",
      postalCode: "80331",
      paymentTermsDays: 30,
    });
    expect(outcome.invoice).toMatchObject({
      customerId: "c1",
      invoiceDate: "2026-05-02",
      serviceDate: "2026-05-02",
      paymentTermsDays: 30,
    });
    expect(outcome.tone).toBe("error");
    expect(outcome.message).toBe("Rechnung vorbefüllt. Bitte Kunde, Positionen und Steuer kurz prüfen.");
  });

  it("fills the city from the postal code when the reply's city is blank", () => {
    const draft = createDraftInvoice(null, "2026-05-31", 1);
    const read = (customerCity: string, customerPostalCode: string) =>
      applyOfficeInvoiceExtraction(
        draft,
        { customerName: "Alpenglühen KG", customerCity, customerPostalCode },
        [],
        createCustomer(2),
        munich,
      ).newCustomer?.city;
    expect(read("", "80331")).toBe("München");
    expect(read("  ", "80331")).toBe("München");
    expect(read("Garching", "80331")).toBe("Garching");
    expect(read("", "99999")).toBe("");
  });

  it("takes a matching customer and its term", () => {
    const draft = createDraftInvoice(null, "2026-05-31", 1);
    const customers = [
      customer("c1", { companyName: "Other" }),
      customer("c2", { companyName: "Nordlicht GmbH", paymentTermsDays: 21 }),
    ];
    const outcome = applyOfficeInvoiceExtraction(
      draft,
      { customerName: "nordlicht", note: "" },
      customers,
      createCustomer(2),
      munich,
    );
    expect(outcome.newCustomer).toBeNull();
    expect(outcome.invoice).toMatchObject({ customerId: "c2", paymentTermsDays: 21, note: "" });
    expect(outcome.tone).toBe("success");
  });
});

describe("saveEditorInvoice", () => {
  it("stores a new customer first and gives the invoice its term", () => {
    const draft = createDraftInvoice(null, "2026-05-31", 1);
    const fresh = { ...customer("c9", { companyName: "  Neu GmbH  ", paymentTermsDays: 30 }) };
    const result = saveEditorInvoice(store(), draft, "new", fresh);
    if (result.kind !== "saved") throw new Error("not saved");
    expect(result.data.customers.map((entry) => entry.id)).toEqual(["c9", "c1"]);
    expect(result.data.customers[0].companyName).toBe("Neu GmbH");
    expect(result.data.invoices[0]).toMatchObject({ customerId: "c9", paymentTermsDays: 30, status: "draft" });
    expect(result.message).toBe("Kunde und Rechnung gespeichert.");
  });

  it("refuses to overwrite an invoice issued meanwhile", () => {
    const issued = invoice("001", { status: "sent" });
    const result = saveEditorInvoice(
      store({ invoices: [issued] }),
      { ...issued, status: "draft", note: "x" },
      "edit",
      null,
    );
    expect(result).toEqual({
      kind: "locked",
      message: "Rechnung RE-2026-001 ist nach der endgültigen Ausgabe gesperrt.",
    });
  });
});
