import { describe, expect, it } from "vitest";
import type { Customer, Invoice } from "../invoicing/records";
import { checkEn16931Data, checkXRechnungData, ibanProblem, isValidIban, normalizeIban } from "./xrechnung-checks";
import { germanCustomer, germanSender, invoiceWith, item } from "./xrechnung-fixtures";
import type { SenderProfile } from "./sender-profile";

const complete = invoiceWith([item("i1", "Beratung", 1, 100, 19)]);

interface Case {
  change: { invoice?: Partial<Invoice>; customer?: Partial<Customer> | null; sender?: Partial<SenderProfile> };
  field: string;
  message: string;
}

const cases: Case[] = [
  { change: { invoice: { invoiceNumber: "  " } }, field: "Rechnungsnummer", message: "Rechnungsnummer fehlt." },
  { change: { invoice: { invoiceDate: "" } }, field: "Rechnungsdatum", message: "Rechnungsdatum fehlt." },
  { change: { invoice: { serviceDate: "" } }, field: "Leistungsdatum", message: "Leistungsdatum fehlt." },
  {
    change: { invoice: { items: [] } },
    field: "Positionen",
    message: "Mindestens eine Rechnungsposition ist erforderlich.",
  },
  {
    change: { invoice: { items: [item("a", " ", 1, 1, 19)] } },
    field: "Positionen",
    message: "Position 1 ist unvollständig oder ungültig.",
  },
  // Characters XML forbids are dropped from the file: a text of only those would be written empty.
  {
    change: { invoice: { items: [item("a", "\u0007", 1, 1, 19)] } },
    field: "Positionen",
    message: "Position 1 ist unvollständig oder ungültig.",
  },
  { change: { customer: { companyName: "\u0001\u0002" } }, field: "Kunde", message: "Kundenname fehlt." },
  {
    change: { invoice: { invoiceDate: "2026-02-30" } },
    field: "Rechnungsdatum",
    message: "Rechnungsdatum muss im Format JJJJ-MM-TT vorliegen.",
  },
  {
    change: { invoice: { serviceDate: "20.03.2026" } },
    field: "Leistungsdatum",
    message: "Leistungsdatum muss im Format JJJJ-MM-TT vorliegen.",
  },
  {
    change: { customer: { email: "einkauf bei berg" } },
    field: "Kundenkontakt",
    message: "E-Mail des Kunden ist formal ungültig.",
  },
  {
    change: { sender: { email: "info@lindenkamp" } },
    field: "Absenderkontakt",
    message: "E-Mail des Absenders ist formal ungültig.",
  },
  {
    change: { invoice: { items: [item("a", "x", 0, 1, 19)] } },
    field: "Positionen",
    message: "Position 1 ist unvollständig oder ungültig.",
  },
  {
    change: { invoice: { items: [item("a", "x", 1, -1, 19)] } },
    field: "Positionen",
    message: "Position 1 ist unvollständig oder ungültig.",
  },
  {
    change: { invoice: { items: [item("a", "x", 1, 1, -7)] } },
    field: "Positionen",
    message: "Position 1 ist unvollständig oder ungültig.",
  },
  { change: { customer: null }, field: "Kunde", message: "Kunde ist nicht vorhanden." },
  { change: { customer: { companyName: "" } }, field: "Kunde", message: "Kundenname fehlt." },
  { change: { customer: { street: "" } }, field: "Kundenadresse", message: "Straße des Kunden fehlt." },
  { change: { customer: { postalCode: " " } }, field: "Kundenadresse", message: "PLZ des Kunden fehlt." },
  { change: { customer: { city: "" } }, field: "Kundenadresse", message: "Ort des Kunden fehlt." },
  { change: { sender: { name: "" } }, field: "Absender", message: "Firmenname fehlt." },
  { change: { sender: { street: undefined } }, field: "Absenderadresse", message: "Straße des Absenders fehlt." },
  { change: { sender: { postalCode: "" } }, field: "Absenderadresse", message: "PLZ des Absenders fehlt." },
  { change: { sender: { city: "" } }, field: "Absenderadresse", message: "Ort des Absenders fehlt." },
  {
    change: { sender: { vatId: undefined, taxNumber: "" } },
    field: "Steuerdaten",
    message: "Steuernummer oder USt-ID fehlt.",
  },
  {
    change: { sender: { vatId: "  ", taxNumber: undefined } },
    field: "Steuerdaten",
    message: "Steuernummer oder USt-ID fehlt.",
  },
  // The rules take a VAT id only with a country prefix.
  ...["123456789", "30/123/45678", "XX 123456789"].map((vatId) => ({
    change: { sender: { vatId } },
    field: "Steuerdaten",
    message: `USt-ID des Absenders „${vatId}“ beginnt nicht mit einem Ländercode (zum Beispiel DE123456789). Eine Steuernummer gehört in das Feld Steuernummer.`,
  })),
  // A prefix alone or with other signs is no VAT id either; the buyer's would be left out.
  ...["DE", "DE-123456789"].map((vatId) => ({
    change: { sender: { vatId } },
    field: "Steuerdaten",
    message: `USt-ID des Absenders „${vatId}“ muss nach dem Ländercode aus Buchstaben und Ziffern bestehen (zum Beispiel DE123456789).`,
  })),
  { change: { sender: { email: " " } }, field: "Absenderkontakt", message: "E-Mail des Absenders fehlt." },
  { change: { sender: { phone: undefined } }, field: "Absenderkontakt", message: "Telefonnummer des Absenders fehlt." },
  { change: { customer: { email: "" } }, field: "Kundenkontakt", message: "E-Mail des Kunden fehlt." },
  {
    change: { sender: { iban: " " } },
    field: "IBAN",
    message: "IBAN fehlt. Für SEPA-Zahlung in der XRechnung ist ein Zahlungskonto erforderlich.",
  },
  {
    change: { sender: { iban: "DE03120300000000202051" } },
    field: "IBAN",
    message: "IBAN ist formal ungültig. Bitte die IBAN aus den Firmendaten prüfen.",
  },
];

describe("checkXRechnungData", () => {
  it("finds nothing in complete data", () => {
    expect(checkXRechnungData(complete, germanCustomer, germanSender)).toEqual([]);
    for (const vatId of ["EL094019245", "XI123456789", " atu 12345678", "DE 123 456 789", "de123456789"])
      expect(checkXRechnungData(complete, germanCustomer, { ...germanSender, vatId }), vatId).toEqual([]);
  });

  it.each([
    ["a line of 2907572865.2449…", item("i1", "Anlage", 162775.9933, 17862.4182, 19)],
    ["a VAT of 114000000000.1349", item("i1", "Anlage", 1, 600000000000.71, 19)],
  ])("finds the figures of %s consistent", (_name, entry) => {
    expect(checkXRechnungData(invoiceWith([entry]), germanCustomer, germanSender)).toEqual([]);
  });

  it.each(cases)("$message", ({ change, field, message }) => {
    const invoice = { ...complete, ...change.invoice };
    const customer = change.customer === null ? null : { ...germanCustomer, ...change.customer };
    const sender = { ...germanSender, ...change.sender };
    expect(checkXRechnungData(invoice, customer, sender)).toEqual([{ severity: "error", field, message }]);
  });

  it("warns about a missing buyer reference without blocking", () => {
    const issues = checkXRechnungData(complete, { ...germanCustomer, buyerReference: "" }, germanSender);
    expect(issues).toEqual([
      {
        severity: "warning",
        field: "BuyerReference",
        message: "Leitweg-ID/Buyer Reference fehlt. Für Behördenkunden oft erforderlich.",
      },
    ]);
  });

  it("keeps the order of the checks", () => {
    const issues = checkXRechnungData(
      { ...complete, invoiceNumber: "", items: [] },
      { ...germanCustomer, email: "", buyerReference: "" },
      { ...germanSender, phone: "" },
    );
    expect(issues.map((issue) => issue.message)).toEqual([
      "Rechnungsnummer fehlt.",
      "Mindestens eine Rechnungsposition ist erforderlich.",
      "Telefonnummer des Absenders fehlt.",
      "E-Mail des Kunden fehlt.",
      "Leitweg-ID/Buyer Reference fehlt. Für Behördenkunden oft erforderlich.",
    ]);
  });

  // The XRechnung's own requirements: an invoice without them is still an EN 16931 invoice.
  it("asks contact details of the XRechnung only, not of the EN 16931 invoice", () => {
    const privateCustomer = { ...germanCustomer, companyName: "Erika Müller", email: "", buyerReference: "" };
    const sender = { ...germanSender, email: "", phone: "" };
    expect(checkXRechnungData(complete, privateCustomer, sender).map((issue) => issue.message)).toEqual([
      "E-Mail des Absenders fehlt.",
      "Telefonnummer des Absenders fehlt.",
      "E-Mail des Kunden fehlt.",
      "Leitweg-ID/Buyer Reference fehlt. Für Behördenkunden oft erforderlich.",
    ]);
    expect(checkEn16931Data(complete, privateCustomer, sender).map((issue) => issue.severity)).toEqual(["warning"]);
    // What §14 UStG asks stays an error: the recipient's address, the sender's tax id.
    for (const { change, message } of cases.filter(
      (entry) => !/(E-Mail|Telefonnummer) des \w+ fehlt/.test(entry.message),
    )) {
      const invoice = { ...complete, ...change.invoice };
      const customer = change.customer === null ? null : { ...germanCustomer, ...change.customer };
      expect(checkEn16931Data(invoice, customer, { ...germanSender, ...change.sender }), message).toEqual(
        checkXRechnungData(invoice, customer, { ...germanSender, ...change.sender }),
      );
    }
  });

  it.each([
    ["de02 1203 0000 0000 2020 51", null],
    ["AT61 1904 3002 3457 3201", null],
    ["DE02 1203 0000 0000 2020 5", "Eine IBAN mit DE hat 22 Zeichen, hier sind es 21."],
    ["AT61 1904 3002 3457 3201 1", "Eine IBAN mit AT hat 20 Zeichen, hier sind es 21."],
    [
      "DE03 1203 0000 0000 2020 51",
      "Die Prüfziffern der IBAN passen nicht zur Nummer. Bitte die IBAN Zeichen für Zeichen vergleichen.",
    ],
    [
      "1202120300000000202051",
      "Die IBAN beginnt mit dem Ländercode und zwei Prüfziffern und enthält sonst nur Buchstaben und Ziffern (zum Beispiel DE02 1203 0000 0000 2020 51).",
    ],
  ])("tells what is wrong with the IBAN %j", (iban, problem) => {
    expect(ibanProblem(iban)).toBe(problem);
  });

  it.each([
    ["de02 1203 0000 0000 2020 51", true],
    ["DE02120300000000202051", true],
    ["AT611904300234573201", true],
    ["DE02120300000000202052", false],
    ["DE0212030", false],
    ["1202120300000000202051", false],
  ])("IBAN %s valid: %s", (iban, valid) => {
    expect(isValidIban(normalizeIban(iban))).toBe(valid);
  });
});
