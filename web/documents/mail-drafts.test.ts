import { describe, expect, it } from "vitest";
import type { Customer, Quote } from "../invoicing/records";
import { MemoryStorage } from "../store/memory-storage";
import {
  buildInvoiceMailDraft,
  buildQuoteMailDraft,
  defaultInvoiceMailTemplate,
  defaultQuoteMailTemplate,
  invoiceMailTemplateStorageKey,
  readMailTemplate,
  saveMailTemplate,
} from "./mail-drafts";
import { germanCustomer, invoiceWith, item } from "./xrechnung-fixtures";

const invoice = invoiceWith([item("i1", "Beratung", 2, 50, 19)], { invoiceDate: "2026-01-31", paymentTermsDays: 30 });
const quote: Quote = {
  id: "qv-quote-1",
  quoteNumber: "2026-004",
  customerId: germanCustomer.id,
  quoteDate: "2026-03-01",
  validUntil: "2026-03-31",
  note: "",
  items: [item("q1", "Umbau", 1, 1000, 19)],
};

describe("mail drafts", () => {
  it("fills the default invoice template", () => {
    expect(buildInvoiceMailDraft(invoice, germanCustomer, { name: "Lindenkamp", ownerName: "Selin Arda" })).toEqual({
      to: "einkauf@berg.example",
      subject: "Rechnung RE-2026-001",
      body: [
        "Guten Tag Otto Berg,",
        "",
        "anbei erhalten Sie die Rechnung RE-2026-001 über 119,00\u00a0€.",
        "Fälligkeit: 02.03.2026.",
        "",
        "Hinweis: Bitte die heruntergeladene E-Rechnung-PDF anhängen.",
        "",
        "Viele Grüße",
        "Selin Arda",
      ].join("\n"),
    });
  });

  it("fills the default quote template with the default sender", () => {
    const draft = buildQuoteMailDraft(quote, { ...germanCustomer, contactName: "" });
    expect(draft.subject).toBe("Angebot 2026-004");
    expect(draft.body).toBe(
      [
        "Guten Tag Berg & Söhne KG,",
        "",
        "anbei erhalten Sie unser Angebot 2026-004 über 1.190,00\u00a0€.",
        "Das Angebot ist gültig bis 31.03.2026.",
        "",
        "Bei Fragen melden Sie sich gerne.",
        "",
        "Viele Grüße",
        "Selin Arda",
      ].join("\n"),
    );
  });

  it("replaces placeholders in their order, so values naming later placeholders are replaced too", () => {
    const customer: Customer = { ...germanCustomer, contactName: "{kunde}", companyName: "{absender}" };
    const template = "{kontakt}|{kunde}|{faellig_bis}|{fällig_bis}|{unbekannt}|{angebotsnummer}";
    const draft = buildInvoiceMailDraft(invoice, customer, { name: "Firma" }, template);
    expect(draft.body).toBe("Firma|Firma|02.03.2026|02.03.2026|{unbekannt}|{angebotsnummer}");
  });

  it("signs with the owner name whenever the profile has one, even an empty one", () => {
    expect(buildInvoiceMailDraft(invoice, germanCustomer, { name: "Firma", ownerName: "" }, "{absender}").body).toBe(
      "",
    );
    expect(buildInvoiceMailDraft(invoice, germanCustomer, { name: "Firma" }, "{absender}").body).toBe("Firma");
  });

  it("leaves recipient, contact and customer empty without a customer", () => {
    const draft = buildQuoteMailDraft(quote, null, undefined, "{kontakt}/{kunde}/{gueltig_bis}");
    expect(draft).toEqual({ to: "", subject: "Angebot 2026-004", body: "//31.03.2026" });
  });
});

describe("mail templates in storage", () => {
  it("reads the default until a template is saved, and saves blanks as the default", () => {
    const storage = new MemoryStorage();
    expect(readMailTemplate(storage, "quote")).toBe(defaultQuoteMailTemplate);
    expect(saveMailTemplate(storage, "invoice", "  Hallo {kontakt}\n")).toBe("Hallo {kontakt}");
    expect(storage.getItem(invoiceMailTemplateStorageKey)).toBe("Hallo {kontakt}");
    expect(readMailTemplate(storage, "invoice")).toBe("Hallo {kontakt}");
    saveMailTemplate(storage, "invoice", " \n\t ");
    expect(readMailTemplate(storage, "invoice")).toBe(defaultInvoiceMailTemplate);
  });
});
