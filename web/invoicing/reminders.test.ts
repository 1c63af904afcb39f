import { describe, expect, it } from "vitest";
import {
  defaultReminderTemplates,
  loadReminderTemplates,
  reminderTemplatesStorageKey,
  reminderText,
  saveReminderTemplates,
  templateFromReminder,
} from "./reminders";
import { unreadableCopyKey } from "../store/data-store";
import { MemoryStorage } from "../store/memory-storage";
import { testCreditNote, testInvoice } from "./test-fixtures";

const invoice = testInvoice({
  invoiceNumber: "RE-2026-004",
  invoiceDate: "2026-05-01",
  paymentTermsDays: 14,
  status: "sent",
});
const customer = { companyName: "Muster GmbH", contactName: "Anna Beispiel" };

describe("reminderText", () => {
  it("fills every placeholder of the friendly default and signs with the issuing business", () => {
    expect(reminderText(defaultReminderTemplates.friendly, invoice, customer, " Fliesen Yılmaz GmbH ")).toBe(
      "Hallo Anna Beispiel,\n\nkurzer Hinweis: Für die Rechnung RE-2026-004 über 119,00\u00a0€ mit Fälligkeit am 15.05.2026 konnten wir noch keinen Zahlungseingang zuordnen.\n\nFalls die Zahlung schon unterwegs ist, vielen Dank und bitte diese Erinnerung ignorieren.\n\nViele Grüße\nFliesen Yılmaz GmbH",
    );
    for (const template of Object.values(defaultReminderTemplates)) {
      expect(reminderText(template, invoice, customer, "Café Wien OG").endsWith("\nCafé Wien OG")).toBe(true);
    }
  });

  it.each([
    ["a customer without contact", { companyName: "Muster GmbH", contactName: "" }, "Hallo Muster GmbH,"],
    ["no customer", null, "Hallo Kunde,"],
  ])("greets %s", (_label, who, greeting) => {
    expect(reminderText("", invoice, who).split("\n")[0]).toBe(greeting);
  });

  it("names the customer in the firm tone and leaves names with placeholders or dollar signs alone", () => {
    expect(reminderText(defaultReminderTemplates.firm, invoice, customer)).toContain(
      "die Rechnung RE-2026-004 an Muster GmbH über 119,00\u00a0€ war am 15.05.2026 fällig.",
    );
    expect(reminderText("{{kunde}} / {{betrag}}", invoice, { companyName: "A$&B {{betrag}}", contactName: "" })).toBe(
      "A$&B {{betrag}} / 119,00\u00a0€",
    );
  });
});

describe("templateFromReminder", () => {
  it("turns the invoice's values back into placeholders, contact name first, the sender last", () => {
    const text =
      reminderText(defaultReminderTemplates.firm, invoice, customer, "Café Wien OG") +
      "\nAnsprechpartnerin: Anna Beispiel";
    const template = templateFromReminder(text, invoice, customer, "Café Wien OG");
    expect(template).toBe(defaultReminderTemplates.firm + "\nAnsprechpartnerin: {{kontakt}}");
  });

  it("uses the company name as contact when the customer has none", () => {
    const who = { companyName: "Muster GmbH", contactName: "" };
    const template = templateFromReminder(reminderText(defaultReminderTemplates.firm, invoice, who), invoice, who);
    expect(template).toContain("an {{kontakt}} über {{betrag}}");
    expect(template).not.toContain("{{kunde}}");
  });

  // The invoice asks 1.234,00 €; before each reminder the bank paid part of it.
  const large = testInvoice({
    invoiceNumber: "RE-2026-4",
    status: "sent",
    items: [{ id: "a", description: "Export", quantity: 1, unitPrice: 1234, vatRate: 0 }],
  });
  it.each([
    [
      "a fee holding the open amount's digits",
      1229,
      "Offen: 5,00\u00a0€ zzgl. Mahngebühr 15,00\u00a0€ (RE-2026-4, nicht RE-2026-41).",
      "Offen: {{betrag}} zzgl. Mahngebühr 15,00\u00a0€ ({{rechnungsnummer}}, nicht RE-2026-41).",
      "Offen: 3,00\u00a0€ zzgl. Mahngebühr 15,00\u00a0€ (RE-2026-4, nicht RE-2026-41).",
    ],
    [
      "the invoice total ending in the open amount",
      1000,
      "Von 1.234,00\u00a0€ sind noch 234,00\u00a0€ offen.",
      "Von 1.234,00\u00a0€ sind noch {{betrag}} offen.",
      "Von 1.234,00\u00a0€ sind noch 3,00\u00a0€ offen.",
    ],
  ])("turns back only values standing alone: %s", (_case, paidEuros, text, template, next) => {
    const saved = templateFromReminder(text, large, customer, "", [], new Map([[large.id, paidEuros * 100]]));
    expect(saved).toBe(template);
    // The next reminder asks for the rest and keeps the other figures.
    expect(reminderText(saved, large, customer, "", [], new Map([[large.id, 123100]]))).toBe(next);
  });

  it("leaves the names alone when company and contact are both empty", () => {
    const who = { companyName: "", contactName: "" };
    const text = reminderText(defaultReminderTemplates.friendly, invoice, who, "Café Wien OG");
    expect(templateFromReminder(text, invoice, who, "Café Wien OG")).toBe(
      defaultReminderTemplates.friendly.replace("{{kontakt}}", "Kunde"),
    );
  });
});

describe("reminders of credited invoices", () => {
  it("ask for the gross less the issued credit notes and turn that amount back into its placeholder", () => {
    const notes = [
      testCreditNote({
        invoiceId: invoice.id,
        draft: { gross: "23,80", vatRate: "19", reason: "" },
        status: "finalized",
      }),
      testCreditNote({
        id: "draft",
        invoiceId: invoice.id,
        draft: { gross: "50,00", vatRate: "19", reason: "" },
        status: "draft",
      }),
    ];
    const text = reminderText(defaultReminderTemplates.firm, invoice, customer, "Café Wien OG", notes);
    expect(text).toContain("über 95,20\u00a0€ war am 15.05.2026 fällig");
    expect(templateFromReminder(text, invoice, customer, "Café Wien OG", notes)).toBe(defaultReminderTemplates.firm);
  });
});

describe("stored templates", () => {
  it("overlays the defaults with the stored texts and ignores what cannot be read", () => {
    const storage = new MemoryStorage();
    expect(loadReminderTemplates(storage)).toEqual(defaultReminderTemplates);
    storage.setItem(reminderTemplatesStorageKey, "{kaputt");
    expect(loadReminderTemplates(storage)).toEqual(defaultReminderTemplates);
    storage.setItem(reminderTemplatesStorageKey, JSON.stringify({ firm: "Bitte zahlen.", final: 7 }));
    expect(loadReminderTemplates(storage)).toEqual({ ...defaultReminderTemplates, firm: "Bitte zahlen." });
    saveReminderTemplates(storage, { ...defaultReminderTemplates, final: "Letzte Frist." });
    expect(loadReminderTemplates(storage).final).toBe("Letzte Frist.");
  });

  it.each(["{kaputt", '{"friendly": "Hallo {{kontakt}}, bitte', "[]", '"Text"', "null"])(
    "keeps the unreadable stored text %j aside before a save replaces it",
    (text) => {
      const storage = new MemoryStorage();
      storage.setItem(reminderTemplatesStorageKey, text);
      expect(loadReminderTemplates(storage)).toEqual(defaultReminderTemplates);
      saveReminderTemplates(storage, { ...defaultReminderTemplates, final: "Letzte Frist." });
      const copyKey = unreadableCopyKey(storage, reminderTemplatesStorageKey);
      expect(copyKey && storage.getItem(copyKey)).toBe(text);
    },
  );

  it("signs a text saved with the program's name by the issuing business", () => {
    const storage = new MemoryStorage();
    storage.setItem(
      reminderTemplatesStorageKey,
      JSON.stringify({ friendly: "Hallo {{kontakt}},\n\nbitte zahlen.\n\nViele Grüße\nZANTOR\n" }),
    );
    const friendly = loadReminderTemplates(storage).friendly;
    expect(reminderText(friendly, invoice, customer, "Fliesen Yılmaz GmbH")).toBe(
      "Hallo Anna Beispiel,\n\nbitte zahlen.\n\nViele Grüße\nFliesen Yılmaz GmbH",
    );
  });
});
