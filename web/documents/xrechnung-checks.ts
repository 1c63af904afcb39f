import { amountInCents, formatAmountText, roundProductToCents } from "../accounting/money";
import { isoCountryCode, unknownCountryMessage } from "../invoicing/countries";
import { isIsoCalendarDate } from "../invoicing/document-dates";
import type { Customer, Invoice, InvoiceItem } from "../invoicing/records";
import { documentFigureProblems, documentVatRate, invoiceAmounts } from "../invoicing/totals";
import type { SenderProfile } from "./sender-profile";

// The data checks that decide whether an invoice may be issued as an e-invoice.

export interface EInvoiceIssue {
  severity: "error" | "warning";
  field: string;
  message: string;
}

// Characters XML 1.0 does not allow: control characters other than tab, line feed and
// carriage return, unpaired surrogates, U+FFFE and U+FFFF. The writers drop them.
export const forbiddenXmlCharacters =
  /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/** Blank as written: no text, or nothing left once the characters XML forbids are dropped. */
function isBlank(value: unknown): boolean {
  return typeof value !== "string" || value.replace(forbiddenXmlCharacters, "").trim() === "";
}

const emailPattern = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** A given e-mail address that is no address (the file's electronic address would be invalid). */
export function hasInvalidEmail(value: unknown): boolean {
  if (typeof value !== "string" || value.trim() === "") return false;
  return !emailPattern.test(value.trim());
}

export const senderEmailMessage = "E-Mail des Absenders ist formal ungültig.";
export const customerEmailMessage = "E-Mail des Kunden ist formal ungültig.";

/** The refusal of a date that is given but no calendar day in the form YYYY-MM-DD. */
export function dateFormMessage(label: string): string {
  return `${label} muss im Format JJJJ-MM-TT vorliegen.`;
}

/**
 * Whether a VAT id (blanks removed, upper case) starts with a prefix the e-invoice rules take:
 * an ISO country code, "EL" for Greece or "XI" for Northern Ireland (BR-CO-09).
 */
export function hasVatIdPrefix(vatId: string): boolean {
  const prefix = vatId.slice(0, 2);
  return prefix === "EL" || prefix === "XI" || (/^[A-Z]{2}$/.test(prefix) && isoCountryCode(prefix) === prefix);
}

/**
 * A VAT id as both e-invoice syntaxes write it: blanks removed, upper case; undefined unless it
 * is a country prefix followed by letters or digits (a tax number is no VAT id).
 */
export function vatIdentifier(value: unknown): string | undefined {
  const compact = String(value ?? "")
    .replace(/\s+/g, "")
    .toUpperCase();
  return /^[A-Z]{2}[A-Z0-9]{2,}$/.test(compact) && hasVatIdPrefix(compact) ? compact : undefined;
}

/** The IBAN without white space, upper case. */
export function normalizeIban(iban: string | null | undefined): string {
  return String(iban ?? "")
    .replace(/\s+/g, "")
    .toUpperCase();
}

// The length of an IBAN by its country, as the ISO 13616 registry lists them.
const ibanLengths: Readonly<Record<string, number>> = Object.fromEntries(
  (
    "AD24 AE23 AL28 AT20 AZ28 BA20 BE16 BG22 BH22 BR29 BY28 CH21 CR22 CY28 CZ24 DE22 DK18 DO28 EE20 EG29 " +
    "ES24 FI18 FO18 FR27 GB22 GE22 GI23 GL18 GR27 GT28 HR21 HU28 IE22 IL23 IQ23 IS26 IT27 JO30 KW30 KZ20 " +
    "LB28 LC32 LI21 LT20 LU20 LV21 LY25 MC27 MD24 ME22 MK19 MR27 MT31 MU30 NL18 NO15 PK24 PL28 PS29 PT25 " +
    "QA29 RO24 RS22 SA24 SC31 SD18 SE24 SI19 SK24 SM27 ST25 SV28 TL23 TN24 TR26 UA29 VA22 VG24 XK20"
  )
    .split(" ")
    .map((entry) => [entry.slice(0, 2), Number(entry.slice(2))]),
);

function ibanRemainder(normalized: string): number {
  const rearranged = normalized.slice(4) + normalized.slice(0, 4);
  let remainder = 0;
  for (const character of rearranged) {
    const digits = /[A-Z]/.test(character) ? String(character.charCodeAt(0) - 55) : character;
    for (const digit of digits) remainder = (remainder * 10 + Number(digit)) % 97;
  }
  return remainder;
}

/**
 * What is wrong with a typed IBAN, as the German message beside its field; null for a valid
 * one (blanks and lower case allowed). Checked: the form (country code, two check digits,
 * letters and digits), the length of the country's IBAN, and the ISO 13616 check digits.
 */
export function ibanProblem(typed: string): string | null {
  const normalized = normalizeIban(typed);
  if (!/^[A-Z]{2}\d{2}[A-Z0-9]{11,30}$/.test(normalized)) {
    return "Die IBAN beginnt mit dem Ländercode und zwei Prüfziffern und enthält sonst nur Buchstaben und Ziffern (zum Beispiel DE02 1203 0000 0000 2020 51).";
  }
  const length = ibanLengths[normalized.slice(0, 2)];
  if (length !== undefined && normalized.length !== length) {
    return `Eine IBAN mit ${normalized.slice(0, 2)} hat ${length} Zeichen, hier sind es ${normalized.length}.`;
  }
  if (ibanRemainder(normalized) !== 1) {
    return "Die Prüfziffern der IBAN passen nicht zur Nummer. Bitte die IBAN Zeichen für Zeichen vergleichen.";
  }
  return null;
}

/** Form, country length and ISO 13616 check digits of a normalised IBAN. */
export function isValidIban(normalized: string): boolean {
  return ibanProblem(normalized) === null;
}

function itemIsInvalid(item: unknown): boolean {
  if (!item || typeof item !== "object") return true;
  const { description, quantity, unitPrice, vatRate } = item as Record<string, unknown>;
  const number = (value: unknown) => (typeof value === "number" ? value : Number.NaN);
  return isBlank(description) || !(number(quantity) > 0) || !(number(unitPrice) >= 0) || !(number(vatRate) >= 0);
}

/** Whole cents of an amount as a document writes it (two decimals). */
function writtenCents(amount: number): number {
  return amountInCents(Number.isFinite(amount) ? amount : 0);
}

function euroText(cents: number): string {
  return formatAmountText(cents / 100, { grouped: false });
}

/**
 * The totals rules of the e-invoice on the figures as written: the lines add up to the net
 * (BR-CO-10), each rate's basis to its lines and its VAT to basis × rate (BR-S-08, BR-Z-08),
 * the VAT to its rates (BR-CO-14), and the gross to net plus VAT (BR-CO-13, BR-CO-15). Each
 * finding names the figure; figures beyond what a document holds are named by position.
 */
export function documentFigureIssues(items: readonly InvoiceItem[]): EInvoiceIssue[] {
  const limits = documentFigureProblems(items);
  if (limits.length > 0) return limits.map((message) => ({ severity: "error", field: "Positionen", message }));
  const issues: EInvoiceIssue[] = [];
  const error = (field: string, message: string) => issues.push({ severity: "error", field, message });
  const amounts = invoiceAmounts(items);
  const lines = amounts.lines.map(writtenCents);
  const lineSum = lines.reduce((sum, line) => sum + line, 0);
  const net = writtenCents(amounts.net);
  const vat = writtenCents(amounts.vat);
  if (lineSum !== net)
    error("Summen", `Die Positionen ergeben ${euroText(lineSum)} €, der Nettobetrag lautet ${euroText(net)} €.`);
  let groupVat = 0;
  for (const group of amounts.groups) {
    const rate = Number(group.rate.toFixed(2));
    const basis = writtenCents(group.basis);
    const ofRate = items.reduce(
      (sum, item, index) => (documentVatRate(item.vatRate) === rate ? sum + lines[index] : sum),
      0,
    );
    if (ofRate !== basis) {
      error(
        "Summen",
        `Die Positionen zu ${rate.toFixed(2).replace(".", ",")} % ergeben ${euroText(ofRate)} €, die Bemessungsgrundlage lautet ${euroText(basis)} €.`,
      );
    }
    const expected = writtenCents(roundProductToCents(basis / 100, rate, 100));
    if (writtenCents(group.vat) !== expected) {
      error(
        "Summen",
        `Die Umsatzsteuer zu ${rate.toFixed(2).replace(".", ",")} % lautet ${euroText(writtenCents(group.vat))} € statt ${euroText(expected)} €.`,
      );
    }
    groupVat += writtenCents(group.vat);
  }
  if (groupVat !== vat)
    error(
      "Summen",
      `Die Umsatzsteuer der Steuersätze ergibt ${euroText(groupVat)} €, der Steuerbetrag lautet ${euroText(vat)} €.`,
    );
  if (writtenCents(amounts.gross) !== net + vat) {
    error(
      "Summen",
      `Der Bruttobetrag ${euroText(writtenCents(amounts.gross))} € ist nicht Netto plus Umsatzsteuer (${euroText(net + vat)} €).`,
    );
  }
  return issues;
}

/**
 * The findings that keep an invoice from being an EN 16931 invoice with what §14 UStG asks
 * for (both parties' names and addresses, the tax id, number, dates, items and figures), and,
 * with `xrechnung`, also from being an XRechnung: the contact details and the buyer's
 * electronic address it requires besides. Errors and warnings in the order of the checks.
 */
function eInvoiceIssues(
  invoice: Invoice,
  customer: Customer | null | undefined,
  sender: SenderProfile,
  xrechnung: boolean,
): EInvoiceIssue[] {
  const issues: EInvoiceIssue[] = [];
  const error = (field: string, message: string) => issues.push({ severity: "error", field, message });
  const items = Array.isArray(invoice?.items) ? invoice.items : [];

  if (isBlank(invoice?.invoiceNumber)) error("Rechnungsnummer", "Rechnungsnummer fehlt.");
  if (isBlank(invoice?.invoiceDate)) error("Rechnungsdatum", "Rechnungsdatum fehlt.");
  else if (!isIsoCalendarDate(invoice.invoiceDate)) error("Rechnungsdatum", dateFormMessage("Rechnungsdatum"));
  if (isBlank(invoice?.serviceDate)) error("Leistungsdatum", "Leistungsdatum fehlt.");
  else if (!isIsoCalendarDate(invoice.serviceDate)) error("Leistungsdatum", dateFormMessage("Leistungsdatum"));
  if (items.length === 0) error("Positionen", "Mindestens eine Rechnungsposition ist erforderlich.");
  const invalid = items.findIndex(itemIsInvalid);
  if (invalid >= 0) error("Positionen", `Position ${invalid + 1} ist unvollständig oder ungültig.`);
  else issues.push(...documentFigureIssues(items));
  if (!customer) {
    error("Kunde", "Kunde ist nicht vorhanden.");
  } else {
    if (isBlank(customer.companyName)) error("Kunde", "Kundenname fehlt.");
    if (isBlank(customer.street)) error("Kundenadresse", "Straße des Kunden fehlt.");
    if (isBlank(customer.postalCode)) error("Kundenadresse", "PLZ des Kunden fehlt.");
    if (isBlank(customer.city)) error("Kundenadresse", "Ort des Kunden fehlt.");
    if (!isBlank(customer.country) && !isoCountryCode(customer.country)) {
      error("Kundenadresse", unknownCountryMessage("des Kunden", customer.country));
    }
  }
  if (isBlank(sender?.name)) error("Absender", "Firmenname fehlt.");
  if (isBlank(sender?.street)) error("Absenderadresse", "Straße des Absenders fehlt.");
  if (isBlank(sender?.postalCode)) error("Absenderadresse", "PLZ des Absenders fehlt.");
  if (isBlank(sender?.city)) error("Absenderadresse", "Ort des Absenders fehlt.");
  if (!isBlank(sender?.country) && !isoCountryCode(sender?.country)) {
    error("Absenderadresse", unknownCountryMessage("des Absenders", String(sender?.country)));
  }
  // Blanks alone are no tax id: the file would carry an empty identifier.
  if (isBlank(sender?.vatId) && isBlank(sender?.taxNumber)) error("Steuerdaten", "Steuernummer oder USt-ID fehlt.");
  else if (!isBlank(sender?.vatId) && vatIdentifier(sender.vatId) === undefined) {
    const typed = String(sender.vatId).trim();
    error(
      "Steuerdaten",
      hasVatIdPrefix(typed.replace(/\s+/g, "").toUpperCase())
        ? `USt-ID des Absenders „${typed}“ muss nach dem Ländercode aus Buchstaben und Ziffern bestehen (zum Beispiel DE123456789).`
        : `USt-ID des Absenders „${typed}“ beginnt nicht mit einem Ländercode (zum Beispiel DE123456789). Eine Steuernummer gehört in das Feld Steuernummer.`,
    );
  }
  if (xrechnung) {
    if (isBlank(sender?.email)) error("Absenderkontakt", "E-Mail des Absenders fehlt.");
    if (isBlank(sender?.phone)) error("Absenderkontakt", "Telefonnummer des Absenders fehlt.");
    if (customer && isBlank(customer.email)) error("Kundenkontakt", "E-Mail des Kunden fehlt.");
  }
  if (hasInvalidEmail(sender?.email)) error("Absenderkontakt", senderEmailMessage);
  if (customer && hasInvalidEmail(customer.email)) error("Kundenkontakt", customerEmailMessage);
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

/** What an XRechnung file needs: the EN 16931 and §14 UStG data and the XRechnung's own. */
export function checkXRechnungData(
  invoice: Invoice,
  customer: Customer | null | undefined,
  sender: SenderProfile,
): EInvoiceIssue[] {
  return eInvoiceIssues(invoice, customer, sender, true);
}

/** What an EN 16931 invoice (the hybrid PDF) needs with §14 UStG; no e-mail or telephone. */
export function checkEn16931Data(
  invoice: Invoice,
  customer: Customer | null | undefined,
  sender: SenderProfile,
): EInvoiceIssue[] {
  return eInvoiceIssues(invoice, customer, sender, false);
}
