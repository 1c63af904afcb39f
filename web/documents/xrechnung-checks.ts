import type { Customer, Invoice } from "../invoicing/records";
import type { SenderProfile } from "./sender-profile";

// The data checks that decide whether an invoice may be issued as an e-invoice.

export interface EInvoiceIssue {
  severity: "error" | "warning";
  field: string;
  message: string;
}

function isBlank(value: unknown): boolean {
  return typeof value !== "string" || value.trim() === "";
}

/** The IBAN without white space, upper case. */
export function normalizeIban(iban: string | null | undefined): string {
  return String(iban ?? "")
    .replace(/\s+/g, "")
    .toUpperCase();
}

/** Format and ISO 13616 check digits of a normalised IBAN. */
export function isValidIban(normalized: string): boolean {
  if (!/^[A-Z]{2}\d{2}[A-Z0-9]{11,30}$/.test(normalized)) return false;
  const rearranged = normalized.slice(4) + normalized.slice(0, 4);
  let remainder = 0;
  for (const character of rearranged) {
    const digits = /[A-Z]/.test(character) ? String(character.charCodeAt(0) - 55) : character;
    for (const digit of digits) remainder = (remainder * 10 + Number(digit)) % 97;
  }
  return remainder === 1;
}

function itemIsInvalid(item: unknown): boolean {
  if (!item || typeof item !== "object") return true;
  const { description, quantity, unitPrice, vatRate } = item as Record<string, unknown>;
  const number = (value: unknown) => (typeof value === "number" ? value : Number.NaN);
  return isBlank(description) || !(number(quantity) > 0) || !(number(unitPrice) >= 0) || !(number(vatRate) >= 0);
}

export function checkXRechnungData(
  invoice: Invoice,
  customer: Customer | null | undefined,
  sender: SenderProfile,
): EInvoiceIssue[] {
  const issues: EInvoiceIssue[] = [];
  const error = (field: string, message: string) => issues.push({ severity: "error", field, message });
  const items = Array.isArray(invoice?.items) ? invoice.items : [];

  if (isBlank(invoice?.invoiceNumber)) error("Rechnungsnummer", "Rechnungsnummer fehlt.");
  if (isBlank(invoice?.invoiceDate)) error("Rechnungsdatum", "Rechnungsdatum fehlt.");
  if (isBlank(invoice?.serviceDate)) error("Leistungsdatum", "Leistungsdatum fehlt.");
  if (items.length === 0) error("Positionen", "Mindestens eine Rechnungsposition ist erforderlich.");
  if (items.some(itemIsInvalid)) error("Positionen", "Eine Position ist unvollständig oder ungültig.");
  if (!customer) {
    error("Kunde", "Kunde ist nicht vorhanden.");
  } else {
    if (isBlank(customer.companyName)) error("Kunde", "Kundenname fehlt.");
    if (isBlank(customer.street)) error("Kundenadresse", "Straße des Kunden fehlt.");
    if (isBlank(customer.postalCode)) error("Kundenadresse", "PLZ des Kunden fehlt.");
    if (isBlank(customer.city)) error("Kundenadresse", "Ort des Kunden fehlt.");
  }
  if (isBlank(sender?.name)) error("Absender", "Firmenname fehlt.");
  if (isBlank(sender?.street)) error("Absenderadresse", "Straße des Absenders fehlt.");
  if (isBlank(sender?.postalCode)) error("Absenderadresse", "PLZ des Absenders fehlt.");
  if (isBlank(sender?.city)) error("Absenderadresse", "Ort des Absenders fehlt.");
  // Blanks alone are no tax id: the file would carry an empty identifier.
  if (isBlank(sender?.vatId) && isBlank(sender?.taxNumber)) error("Steuerdaten", "Steuernummer oder USt-ID fehlt.");
  if (isBlank(sender?.email)) error("Absenderkontakt", "E-Mail des Absenders fehlt.");
  if (isBlank(sender?.phone)) error("Absenderkontakt", "Telefonnummer des Absenders fehlt.");
  if (customer && isBlank(customer.email)) error("Kundenkontakt", "E-Mail des Kunden fehlt.");
  const iban = normalizeIban(sender?.iban);
  if (iban === "") {
    error("IBAN", "IBAN fehlt. Für SEPA-Zahlung in der XRechnung ist ein Zahlungskonto erforderlich.");
  } else if (!isValidIban(iban)) {
    error("IBAN", "IBAN ist formal ungültig. Bitte die IBAN aus den Firmendaten prüfen.");
  }
  if (customer && (typeof customer.buyerReference !== "string" || customer.buyerReference === "")) {
    issues.push({
      severity: "warning",
      field: "BuyerReference",
      message: "Leitweg-ID/Buyer Reference fehlt. Für Behördenkunden oft erforderlich.",
    });
  }
  return issues;
}
