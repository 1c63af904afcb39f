import type { Customer, InvoiceItem } from "../invoicing/records";
import { collapseWhiteSpace } from "./page-flow";
import { missingCharacterText, type PdfCharacterError } from "./pdf-painter";
import type { SenderProfile } from "./sender-profile";

// The typed texts a document prints, each with the name of the field the user types it in, so
// that a character the fonts lack is named with the field to correct.

export interface PrintedField {
  label: string;
  text: unknown;
}

const senderLabels: ReadonlyArray<[keyof SenderProfile, string]> = [
  ["name", "Firmenname"],
  ["ownerName", "Kontaktperson"],
  ["street", "Straße"],
  ["postalCode", "PLZ"],
  ["city", "Ort"],
  ["email", "Kontakt-E-Mail"],
  ["phone", "Telefon"],
  ["taxNumber", "Steuernummer"],
  ["vatId", "USt-ID"],
  ["taxOffice", "Finanzamt"],
  ["bankName", "Bank"],
  ["iban", "IBAN"],
];

const customerLabels: ReadonlyArray<[keyof Customer, string]> = [
  ["companyName", "Firma"],
  ["contactName", "Kontaktperson"],
  ["street", "Straße"],
  ["postalCode", "PLZ"],
  ["city", "Ort"],
  ["country", "Land"],
  ["vatId", "USt-ID"],
];

/**
 * The given texts of the document itself (a reason) first, then the items', the customer's and
 * the sender's texts.
 */
export function printedFields(
  items: readonly InvoiceItem[] | undefined,
  customer: Customer | null | undefined,
  sender: SenderProfile,
  own: readonly PrintedField[] = [],
): PrintedField[] {
  return [
    ...own,
    ...(items ?? []).map((item, index) => ({
      label: `Beschreibung der Position ${index + 1}`,
      text: item?.description,
    })),
    ...customerLabels.map(([key, label]) => ({ label: `${label} des Kunden`, text: customer?.[key] })),
    ...senderLabels.map(([key, label]) => ({ label: `${label} des Absenders`, text: sender[key] })),
  ];
}

/**
 * The notice for a text the document's fonts cannot show: the character with the field that
 * holds it, else the error's own message (which names the text).
 */
export function unprintableText(error: PdfCharacterError, fields: readonly PrintedField[]): string {
  const field = fields.find((entry) => collapseWhiteSpace(entry.text).includes(error.character));
  if (!field) return error.message;
  return `${missingCharacterText(error.character, ` im Feld „${field.label}“`)} Bitte das Zeichen dort ersetzen oder entfernen.`;
}
