import { formatDate, formatEuro } from "../accounting/money";
import type { Customer, Invoice, Quote } from "../invoicing/records";
import { addDays, invoiceTotals } from "../invoicing/totals";
import type { KeyValueStorage } from "../store/data-store";
import type { MailDraft } from "./file-handoff";
import { defaultSenderProfile, type SenderProfile } from "./sender-profile";

export type { MailDraft };

export type MailTemplateKind = "invoice" | "quote";

export const invoiceMailTemplateStorageKey = "zantor-invoice-mail-template-v1";
export const quoteMailTemplateStorageKey = "zantor-quote-mail-template-v1";

export const defaultInvoiceMailTemplate = [
  "Guten Tag {kontakt},",
  "",
  "anbei erhalten Sie die Rechnung {rechnungsnummer} über {betrag}.",
  "Fälligkeit: {fällig_bis}.",
  "",
  "Hinweis: Bitte die heruntergeladene E-Rechnung-PDF anhängen.",
  "",
  "Viele Grüße",
  "{absender}",
].join("\n");

export const defaultQuoteMailTemplate = [
  "Guten Tag {kontakt},",
  "",
  "anbei erhalten Sie unser Angebot {angebotsnummer} über {betrag}.",
  "Das Angebot ist gültig bis {gültig_bis}.",
  "",
  "Bei Fragen melden Sie sich gerne.",
  "",
  "Viele Grüße",
  "{absender}",
].join("\n");

const templates: Record<MailTemplateKind, { key: string; fallback: string }> = {
  invoice: { key: invoiceMailTemplateStorageKey, fallback: defaultInvoiceMailTemplate },
  quote: { key: quoteMailTemplateStorageKey, fallback: defaultQuoteMailTemplate },
};

/** The user's stored template, or the default when none is stored. */
export function readMailTemplate(storage: KeyValueStorage, kind: MailTemplateKind): string {
  const { key, fallback } = templates[kind];
  const stored = storage.getItem(key);
  return stored === null ? fallback : stored;
}

/** Stores the edited template trimmed, or the default when nothing remains; returns what was stored. */
export function saveMailTemplate(storage: KeyValueStorage, kind: MailTemplateKind, text: string): string {
  const { key, fallback } = templates[kind];
  const trimmed = String(text ?? "").trim();
  const value = trimmed === "" ? fallback : trimmed;
  storage.setItem(key, value);
  return value;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function contactOf(customer: Customer | null | undefined): string {
  if (!customer) return "";
  return text(customer.contactName) || text(customer.companyName);
}

function senderSignature(sender: SenderProfile): string {
  return "ownerName" in sender && sender.ownerName !== undefined ? text(sender.ownerName) : text(sender.name);
}

/** Replaces each placeholder at every occurrence, one after the other in the given order. */
function fillTemplate(template: string, replacements: ReadonlyArray<readonly [string, string]>): string {
  let result = String(template ?? "");
  for (const [placeholder, value] of replacements) result = result.split(placeholder).join(value);
  return result;
}

export function buildInvoiceMailDraft(
  invoice: Invoice,
  customer: Customer | null | undefined,
  sender: SenderProfile = defaultSenderProfile,
  template: string = defaultInvoiceMailTemplate,
): MailDraft {
  const dueDate = formatDate(addDays(invoice.invoiceDate, invoice.paymentTermsDays));
  const body = fillTemplate(template, [
    ["{kontakt}", contactOf(customer)],
    ["{kunde}", text(customer?.companyName)],
    ["{rechnungsnummer}", text(invoice.invoiceNumber)],
    ["{betrag}", formatEuro(invoiceTotals(invoice.items).gross)],
    ["{faellig_bis}", dueDate],
    ["{fällig_bis}", dueDate],
    ["{absender}", senderSignature(sender)],
  ]);
  return { to: text(customer?.email), subject: `Rechnung ${text(invoice.invoiceNumber)}`, body };
}

export function buildQuoteMailDraft(
  quote: Quote,
  customer: Customer | null | undefined,
  sender: SenderProfile = defaultSenderProfile,
  template: string = defaultQuoteMailTemplate,
): MailDraft {
  const validUntil = formatDate(quote.validUntil);
  const body = fillTemplate(template, [
    ["{kontakt}", contactOf(customer)],
    ["{kunde}", text(customer?.companyName)],
    ["{angebotsnummer}", text(quote.quoteNumber)],
    ["{betrag}", formatEuro(invoiceTotals(quote.items).gross)],
    ["{gueltig_bis}", validUntil],
    ["{gültig_bis}", validUntil],
    ["{absender}", senderSignature(sender)],
  ]);
  return { to: text(customer?.email), subject: `Angebot ${text(quote.quoteNumber)}`, body };
}
