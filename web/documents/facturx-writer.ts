import type { Customer, Invoice } from "../invoicing/records";
import { todayIsoDate } from "../invoicing/today";
import { embedFacturXAttachment, facturXAttachmentName } from "./facturx-pdfa";
import { buildFacturXXml, type FacturXXmlOptions } from "./facturx-xml";
import type { SenderProfile } from "./sender-profile";
import type { EInvoiceIssue } from "./xrechnung-checks";

// Hybrid e-invoices: the visible PDF as PDF/A-3B with the CII XML attached.

export interface FacturXResult {
  pdf: Uint8Array;
  xml: string;
  attachmentName: typeof facturXAttachmentName;
  issues: EInvoiceIssue[];
}

export class LocalFacturXValidationError extends Error {
  readonly issues: EInvoiceIssue[];

  constructor(issues: EInvoiceIssue[]) {
    super(issues.map((issue) => issue.message).join(" "));
    this.name = "LocalFacturXValidationError";
    this.issues = issues;
  }
}

export interface FacturXInput {
  readablePdfBytes: Uint8Array | ArrayBuffer;
  invoice: Invoice;
  customer: Customer | null | undefined;
  sender: SenderProfile;
  iccProfileBytes: Uint8Array | ArrayBuffer;
}

export interface FacturXCreditNoteInput extends FacturXInput {
  creditNoteNumber?: string;
  issueDate?: string;
  reason?: string;
  originalInvoiceNumber?: string;
  originalInvoiceDate?: string;
  documentLabel?: string;
}

export interface FacturXCreditNoteCancellationInput extends FacturXInput {
  cancellationNumber: string;
  issueDate: string;
  reason?: string;
  originalCreditNoteNumber: string;
  originalCreditNoteDate?: string;
}

interface DocumentTexts {
  title: string;
  subject: string;
}

async function createFacturX(
  input: FacturXInput,
  options: FacturXXmlOptions,
  texts: DocumentTexts,
): Promise<FacturXResult> {
  const built = buildFacturXXml(input.invoice, input.customer, input.sender, options);
  if (!built.ok || built.xml === undefined) throw new LocalFacturXValidationError(built.issues);
  const pdf = await embedFacturXAttachment(input.readablePdfBytes, built.xml, {
    title: texts.title,
    author: typeof input.sender?.name === "string" ? input.sender.name : "",
    subject: texts.subject,
    creator: "ZANTOR",
    iccProfileBytes: input.iccProfileBytes,
  });
  return { pdf, xml: built.xml, attachmentName: facturXAttachmentName, issues: built.issues };
}

export function createFacturXInvoice(input: FacturXInput): Promise<FacturXResult> {
  return createFacturX(
    input,
    { typeCode: "380" },
    { title: `E-Rechnung ${input.invoice?.invoiceNumber ?? ""}`, subject: "ZUGFeRD / Factur-X E-Rechnung" },
  );
}

export function createFacturXCreditNote(input: FacturXCreditNoteInput): Promise<FacturXResult> {
  const label = input.documentLabel || "E-Gutschrift";
  const issueDate = input.issueDate || todayIsoDate();
  return createFacturX(
    input,
    {
      documentNumber: input.creditNoteNumber,
      typeCode: "381",
      issueDate,
      serviceDate: issueDate,
      note: input.reason,
      originalInvoiceNumber: input.originalInvoiceNumber,
      originalInvoiceDate: input.originalInvoiceDate,
      paymentTermsDescription: label === "E-Stornorechnung" ? "Vollständige Stornierung" : "Gutschrift / Korrektur",
    },
    { title: `${label} ${input.creditNoteNumber ?? ""}`, subject: `ZUGFeRD / Factur-X ${label}` },
  );
}

export function createFacturXCreditNoteCancellation(input: FacturXCreditNoteCancellationInput): Promise<FacturXResult> {
  return createFacturX(
    input,
    {
      documentNumber: input.cancellationNumber,
      typeCode: "380",
      issueDate: input.issueDate,
      serviceDate: input.issueDate,
      note: input.reason,
      originalInvoiceNumber: input.originalCreditNoteNumber,
      originalInvoiceDate: input.originalCreditNoteDate,
      paymentTermsDescription: "Stornierung einer E-Gutschrift; keine Zahlung erforderlich",
    },
    {
      title: `E-Storno zur Gutschrift ${input.cancellationNumber}`,
      subject: "ZUGFeRD / Factur-X Storno einer E-Gutschrift",
    },
  );
}

export const srgbProfileUrl = "/color/sRGB2014.icc";
const srgbProfileError = "sRGB-Farbprofil für PDF/A-3 konnte nicht geladen werden.";

/** The colour profile of the output intent, from the page's own origin. */
export async function loadSrgbIccProfile(): Promise<Uint8Array> {
  let response: Response;
  try {
    response = await fetch(srgbProfileUrl);
  } catch {
    throw new Error(srgbProfileError);
  }
  if (!response.ok) throw new Error(srgbProfileError);
  return new Uint8Array(await response.arrayBuffer());
}

// Where each field of the checks is put right: the sender's data in the account, the customer's
// in the customers view, everything else in the document itself.
const senderFields = new Set(["Absender", "Absenderadresse", "Steuerdaten", "Absenderkontakt", "IBAN"]);
const customerFields = new Set(["Kunde", "Kundenadresse", "Kundenkontakt"]);

/**
 * One German notice for the issues of an e-invoice writer, with a hint for each place where a
 * wrong field is put right: the issuing business in the account page (the main business
 * unless the sender names a further one), the customer, or the document.
 */
export function describeEInvoiceIssues(
  issues: readonly EInvoiceIssue[],
  sender?: Pick<SenderProfile, "accountBusinessName">,
): string {
  const errors = issues.filter((issue) => issue.severity === "error");
  if (errors.length === 0) return "E-Rechnung wurde erstellt, bitte Hinweise prüfen.";
  const business = sender?.accountBusinessName?.trim() || "Hauptbetrieb";
  const hints: string[] = [];
  if (errors.some((issue) => senderFields.has(issue.field))) {
    hints.push(`Bitte unter Konto > ${business} bearbeiten Kontakt-E-Mail, Telefon und IBAN speichern.`);
  }
  if (errors.some((issue) => customerFields.has(issue.field)))
    hints.push("Bitte unter Kunden die Daten des Kunden ergänzen.");
  if (errors.some((issue) => !senderFields.has(issue.field) && !customerFields.has(issue.field))) {
    hints.push("Bitte das Dokument im Editor korrigieren.");
  }
  return `E-Rechnung noch nicht bereit: ${errors.map((issue) => issue.message).join(" ")} ${hints.join(" ")}`;
}
