import type { Customer, Invoice } from "../invoicing/records";
import type { SenderProfile } from "./sender-profile";
import { isIsoCalendarDate } from "../invoicing/document-dates";
import {
  checkEn16931Data,
  customerEmailMessage,
  dateFormMessage,
  hasInvalidEmail,
  senderEmailMessage,
  type EInvoiceIssue,
} from "./xrechnung-checks";

// The checks of a Factur-X (CII, EN 16931) invoice: the EN 16931 and §14 UStG checks the
// XRechnung writer shares (no contact details: a private customer without e-mail gets the
// hybrid PDF), then the forms the CII syntax needs.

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

export function checkFacturXData(
  invoice: Invoice,
  customer: Customer | null | undefined,
  sender: SenderProfile,
  options: FacturXXmlOptions = {},
): EInvoiceIssue[] {
  const common = checkEn16931Data(invoice, customer, sender).map((issue) =>
    issue.field === "BuyerReference" ? { ...issue, message: buyerReferenceMessage } : issue,
  );
  const own: EInvoiceIssue[] = [];
  const error = (field: string, message: string) => own.push({ severity: "error", field, message });
  const items = Array.isArray(invoice?.items) ? invoice.items : [];

  if (!isIsoCalendarDate(facturXIssueDate(invoice, options)))
    error("Rechnungsdatum", dateFormMessage("Rechnungsdatum"));
  if (!isIsoCalendarDate(checkedServiceDate(invoice, options)))
    error("Leistungsdatum", dateFormMessage("Leistungsdatum"));
  if (
    options.originalInvoiceDate !== undefined &&
    options.originalInvoiceDate !== null &&
    !isIsoCalendarDate(String(options.originalInvoiceDate))
  ) {
    error("Originalrechnung", dateFormMessage("Datum der Originalrechnung"));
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
  if (hasInvalidEmail(sender?.email)) error("Absenderkontakt", senderEmailMessage);
  if (customer && hasInvalidEmail(customer.email)) error("Kundenkontakt", customerEmailMessage);
  if (givenText(options.documentNumber) && options.documentNumber.trim() === "") {
    error("Dokumentnummer", "Dokumentnummer fehlt.");
  }
  // A finding of the common checks that these checks repeat is named once, in their place.
  return [...common.filter((issue) => !own.some((entry) => entry.message === issue.message)), ...own];
}
