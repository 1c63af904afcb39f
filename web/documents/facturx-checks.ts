import type { Customer, Invoice } from "../invoicing/records";
import type { SenderProfile } from "./sender-profile";
import { checkXRechnungData, type EInvoiceIssue } from "./xrechnung-checks";

// The checks of a Factur-X (CII, EN 16931) invoice: those of the XRechnung writer, then the
// forms the CII syntax needs.

export interface FacturXXmlOptions {
  documentNumber?: string;
  typeCode?: string;
  issueDate?: string;
  serviceDate?: string;
  note?: string;
  originalInvoiceNumber?: string;
  originalInvoiceDate?: string;
  paymentTermsDescription?: string;
}

const buyerReferenceMessage =
  "Leitweg-ID/Buyer Reference fehlt. Für B2B wird der Kundenname als Referenz verwendet; für Behördenkunden echte Leitweg-ID eintragen.";

const datePattern = /^\d{4}-\d{2}-\d{2}$/;
const emailPattern = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** A text option that was given: present and not the empty text. */
export function givenText(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

export function facturXIssueDate(invoice: Invoice, options: FacturXXmlOptions): string {
  return givenText(options.issueDate) ? options.issueDate : String(invoice?.invoiceDate ?? "");
}

function checkedServiceDate(invoice: Invoice, options: FacturXXmlOptions): string {
  return givenText(options.serviceDate) ? options.serviceDate : String(invoice?.serviceDate ?? "");
}

function isFiniteNumber(value: unknown): boolean {
  return typeof value === "number" && Number.isFinite(value);
}

function hasInvalidEmail(value: unknown): boolean {
  if (typeof value !== "string" || value.trim() === "") return false;
  return !emailPattern.test(value.trim());
}

export function checkFacturXData(
  invoice: Invoice,
  customer: Customer | null | undefined,
  sender: SenderProfile,
  options: FacturXXmlOptions = {},
): EInvoiceIssue[] {
  const issues = checkXRechnungData(invoice, customer, sender).map((issue) =>
    issue.field === "BuyerReference" ? { ...issue, message: buyerReferenceMessage } : issue,
  );
  const error = (field: string, message: string) => issues.push({ severity: "error", field, message });
  const items = Array.isArray(invoice?.items) ? invoice.items : [];

  if (!datePattern.test(facturXIssueDate(invoice, options))) {
    error("Rechnungsdatum", "Rechnungsdatum muss im Format JJJJ-MM-TT vorliegen.");
  }
  if (!datePattern.test(checkedServiceDate(invoice, options))) {
    error("Leistungsdatum", "Leistungsdatum muss im Format JJJJ-MM-TT vorliegen.");
  }
  if (options.originalInvoiceDate !== undefined && options.originalInvoiceDate !== null && !datePattern.test(String(options.originalInvoiceDate))) {
    error("Originalrechnung", "Datum der Originalrechnung muss im Format JJJJ-MM-TT vorliegen.");
  }
  if (items.length === 0) error("Positionen", "Mindestens eine Rechnungsposition ist nötig.");
  const invalidItem = items.some(
    (item) =>
      !item ||
      typeof item.description !== "string" ||
      item.description.trim() === "" ||
      !isFiniteNumber(item.quantity) ||
      !isFiniteNumber(item.unitPrice) ||
      !isFiniteNumber(item.vatRate),
  );
  if (invalidItem) error("Positionen", "Beschreibung, Menge, Einzelpreis und USt-Satz müssen gültig sein.");
  if (typeof sender?.iban !== "string" || sender.iban.trim() === "") error("IBAN", "IBAN des Absenders fehlt.");
  if (hasInvalidEmail(sender?.email)) error("Absenderkontakt", "E-Mail des Absenders ist formal ungültig.");
  if (customer && hasInvalidEmail(customer.email)) error("Kundenkontakt", "E-Mail des Kunden ist formal ungültig.");
  if (givenText(options.documentNumber) && options.documentNumber.trim() === "") {
    error("Dokumentnummer", "Dokumentnummer fehlt.");
  }
  return issues;
}
