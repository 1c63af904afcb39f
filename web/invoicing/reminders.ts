import { formatDate, formatEuro } from "../accounting/money";
import { escapeRegExp } from "../base/regexp";
import { setAsideUnreadable, type KeyValueStorage } from "../store/data-store";
import { invoiceOpenAmount, noReceivedPayments, type ReceivedPayments } from "./open-amounts";
import type { CreditNote, Customer, Invoice } from "./records";
import { invoiceDueDate } from "./totals";

// Payment reminder texts in three tones from editable templates with placeholders.

export type ReminderTone = "friendly" | "firm" | "final";

export const reminderTones: readonly ReminderTone[] = ["friendly", "firm", "final"];

export type ReminderTemplates = Record<ReminderTone, string>;

/** Kept outside the mirrored keys, the same for all accounts and businesses. */
export const reminderTemplatesStorageKey = "zantor.quorvel.reminderTemplates.v1";

function paragraphs(...parts: string[]): string {
  return parts.join("\n\n");
}

export const defaultReminderTemplates: Readonly<ReminderTemplates> = Object.freeze({
  friendly: paragraphs(
    "Hallo {{kontakt}},",
    "kurzer Hinweis: Für die Rechnung {{rechnungsnummer}} über {{betrag}} mit Fälligkeit am {{faelligkeit}} konnten wir noch keinen Zahlungseingang zuordnen.",
    "Falls die Zahlung schon unterwegs ist, vielen Dank und bitte diese Erinnerung ignorieren.",
    "Viele Grüße\n{{absender}}",
  ),
  firm: paragraphs(
    "Sehr geehrte Damen und Herren,",
    "die Rechnung {{rechnungsnummer}} an {{kunde}} über {{betrag}} war am {{faelligkeit}} fällig. Bitte veranlassen Sie die Zahlung innerhalb der nächsten Tage.",
    "Bei Rückfragen melden Sie sich gern direkt bei uns.",
    "Mit freundlichen Grüßen\n{{absender}}",
  ),
  final: paragraphs(
    "Sehr geehrte Damen und Herren,",
    "leider konnten wir für Rechnung {{rechnungsnummer}} über {{betrag}}, fällig am {{faelligkeit}}, noch keinen Zahlungseingang feststellen. Bitte begleichen Sie den offenen Betrag unverzüglich.",
    "Sollte die Zahlung bereits erfolgt sein, betrachten Sie diese Nachricht bitte als gegenstandslos.",
    "Mit freundlichen Grüßen\n{{absender}}",
  ),
});

type ReminderCreditNotes = readonly CreditNote[] | null | undefined;
type ReminderCustomer = Pick<Customer, "companyName" | "contactName"> | null | undefined;

interface PlaceholderValues {
  kunde: string;
  kontakt: string;
  rechnungsnummer: string;
  betrag: string;
  faelligkeit: string;
  absender: string;
}

function placeholderValues(
  invoice: Invoice,
  customer: ReminderCustomer,
  senderName: string,
  creditNotes: ReminderCreditNotes,
  received: ReceivedPayments,
): PlaceholderValues {
  const company = String(customer?.companyName ?? "");
  const contact = String(customer?.contactName ?? "");
  return {
    kunde: company || "Kunde",
    kontakt: contact || company || "Kunde",
    rechnungsnummer: String(invoice.invoiceNumber ?? ""),
    betrag: formatEuro(invoiceOpenAmount(invoice, creditNotes, received)),
    faelligkeit: formatDate(invoiceDueDate(invoice)),
    absender: String(senderName ?? "").trim(),
  };
}

/**
 * The reminder for one invoice: the template (the friendly default when it is blank) with its
 * placeholders filled in one pass, so names holding "{{...}}" or "$" stay as they are. The
 * signature "{{absender}}" is the name of the business that issued the invoice; "{{betrag}}" is
 * what is still owed, the gross less the invoice's issued credit notes and its bank payments.
 */
export function reminderText(
  template: string,
  invoice: Invoice,
  customer: ReminderCustomer,
  senderName = "",
  creditNotes: ReminderCreditNotes = [],
  received: ReceivedPayments = noReceivedPayments,
): string {
  const source = String(template ?? "").trim() ? template : defaultReminderTemplates.friendly;
  const values = placeholderValues(invoice, customer, senderName, creditNotes, received);
  return source.replace(
    /\{\{(kunde|kontakt|rechnungsnummer|betrag|faelligkeit|absender)\}\}/g,
    (_match, name: keyof PlaceholderValues) => values[name],
  );
}

/**
 * Turns an edited reminder back into a template: the invoice's values become placeholders
 * again, the contact (or company) name first. The stand-in "Kunde" is never turned back, since
 * it is an ordinary word of the text.
 */
export function templateFromReminder(
  text: string,
  invoice: Invoice,
  customer: ReminderCustomer,
  senderName = "",
  creditNotes: ReminderCreditNotes = [],
  received: ReceivedPayments = noReceivedPayments,
): string {
  const company = String(customer?.companyName ?? "");
  const contact = String(customer?.contactName ?? "") || company;
  const values = placeholderValues(invoice, customer, senderName, creditNotes, received);
  const replacements: Array<[string, string]> = [
    [contact, "{{kontakt}}"],
    [company, "{{kunde}}"],
    [values.rechnungsnummer, "{{rechnungsnummer}}"],
    [values.betrag, "{{betrag}}"],
    [values.faelligkeit, "{{faelligkeit}}"],
    [values.absender, "{{absender}}"],
  ];
  let result = String(text ?? "");
  for (const [value, placeholder] of replacements) {
    if (value) result = result.replace(standingAlone(value), placeholder);
  }
  return result;
}

/**
 * Where a value stands on its own: not inside a longer word or figure, so that an amount of
 * 5,00 € leaves a fee of 15,00 € and RE-2026-1 leaves RE-2026-12 as they are.
 */
function standingAlone(value: string): RegExp {
  const edge = (character: string) => (/[\p{L}\p{N}]/u.test(character) ? "[\\p{L}\\p{N}]" : "(?!)");
  return new RegExp(
    `(?<!${edge(value[0])}|\\d[.,])${escapeRegExp(value)}(?!${edge(value[value.length - 1])}|[.,]\\d)`,
    "gu",
  );
}

// Templates saved before the signature became a placeholder end in the program's name.
const formerSignature = /\nZANTOR\s*$/;

export const unreadableReminderTemplatesMessage =
  "Die gespeicherten Mahnvorlagen konnten nicht gelesen werden. Sie wurden unverändert beiseitegelegt und nicht gelöscht; bis zum nächsten Speichern gelten die Standardtexte.";

/**
 * The default templates overlaid with the stored texts; entries that are no text are ignored.
 * A stored value that is no JSON object is kept aside (the next save must not replace the
 * user's texts in it). A stored text signed with the program's name is signed by the issuing
 * business instead.
 */
export function loadReminderTemplates(storage: KeyValueStorage): ReminderTemplates {
  const templates: ReminderTemplates = { ...defaultReminderTemplates };
  let text: string | null;
  try {
    text = storage.getItem(reminderTemplatesStorageKey);
  } catch {
    return templates;
  }
  if (text === null) return templates;
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    stored = undefined;
  }
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) {
    setAsideUnreadable(storage, reminderTemplatesStorageKey, text, unreadableReminderTemplatesMessage);
    return templates;
  }
  for (const tone of reminderTones) {
    const value = (stored as Record<string, unknown>)[tone];
    if (typeof value === "string") templates[tone] = value.replace(formerSignature, "\n{{absender}}");
  }
  return templates;
}

export const reminderTemplatesSaveError = "Vorlage konnte nicht gespeichert werden. Bitte Speicherplatz prüfen.";

/** Stores all three templates; throws a German error when the storage refuses the write. */
export function saveReminderTemplates(storage: KeyValueStorage, templates: ReminderTemplates): void {
  try {
    storage.setItem(reminderTemplatesStorageKey, JSON.stringify(templates));
  } catch {
    throw new Error(reminderTemplatesSaveError);
  }
}
