import { errorText } from "../base/error-text";
import type { MailDraft } from "../documents/file-handoff";
import type { SenderProfile } from "../documents/sender-profile";
import type { FacturXXmlOptions } from "../documents/facturx-xml";
import { PdfCharacterError } from "../documents/pdf-painter";
import { printedFields, unprintableText, type PrintedField } from "../documents/printed-fields";
import type { EInvoiceIssue } from "../documents/xrechnung-checks";
import type { XRechnungCreditNoteOptions, XRechnungResult } from "../documents/xrechnung-writer";
import { finalizeInvoice } from "../invoicing/operations";
import type { Customer, Invoice, InvoiceNumbering } from "../invoicing/records";

// Files of issued invoices: the Factur-X hybrid PDF, the XRechnung XML and the mail draft
// that asks the user to attach the saved PDF. Every outcome ends in one German notice; the
// document services come in as one object, so the rules run without a page.

export interface FacturXOutput {
  pdf: Uint8Array;
  issues: EInvoiceIssue[];
}

export interface FacturXInput {
  readablePdfBytes: Uint8Array;
  invoice: Invoice;
  customer: Customer | null | undefined;
  sender: SenderProfile;
  iccProfileBytes: Uint8Array;
}

export interface FacturXCreditNoteInput extends FacturXInput {
  creditNoteNumber: string;
  issueDate: string;
  reason: string;
  originalInvoiceNumber: string;
  originalInvoiceDate: string;
  documentLabel?: string;
}

export interface FacturXCreditNoteCancellationInput extends FacturXInput {
  cancellationNumber: string;
  issueDate: string;
  reason: string;
  originalCreditNoteNumber: string;
  originalCreditNoteDate: string;
}

export interface DocumentServices {
  renderInvoicePdf(
    invoice: Invoice,
    customer: Customer | null | undefined,
    sender: SenderProfile,
    mode: "hybrid-einvoice",
  ): Promise<Uint8Array>;
  renderCreditNotePdf(
    invoice: Invoice,
    customer: Customer | null | undefined,
    sender: SenderProfile,
    creditNoteNumber: string,
    issueDate: string,
  ): Promise<Uint8Array>;
  renderInvoiceCancellationPdf(
    invoice: Invoice,
    customer: Customer | null | undefined,
    sender: SenderProfile,
  ): Promise<Uint8Array>;
  renderCreditNoteCancellationPdf(
    invoice: Invoice,
    customer: Customer | null | undefined,
    sender: SenderProfile,
    number: string,
    creditNoteNumber: string,
    creditNoteDate: string,
    date: string,
    reason: string,
  ): Promise<Uint8Array>;
  createFacturXInvoice(input: FacturXInput): Promise<FacturXOutput>;
  createFacturXCreditNote(input: FacturXCreditNoteInput): Promise<FacturXOutput>;
  createFacturXCreditNoteCancellation(input: FacturXCreditNoteCancellationInput): Promise<FacturXOutput>;
  loadSrgbIccProfile(): Promise<Uint8Array>;
  /** The issues of a failed e-invoice check, or null for any other error. */
  validationIssues(error: unknown): EInvoiceIssue[] | null;
  describeEInvoiceIssues(issues: readonly EInvoiceIssue[], sender: SenderProfile): string;
  buildXRechnungInvoice(
    invoice: Invoice,
    customer: Customer | null | undefined,
    sender: SenderProfile,
  ): XRechnungResult;
  buildXRechnungCreditNote(
    invoice: Invoice,
    customer: Customer | null | undefined,
    sender: SenderProfile,
    options: XRechnungCreditNoteOptions,
  ): XRechnungResult;
  /**
   * The name the file was saved under in Downloads (the notices and mails name this one, never
   * the name asked for), null when nothing was saved.
   */
  saveBinaryDownload(fileName: string, bytes: Uint8Array): Promise<string | null>;
  saveTextDownload(fileName: string, text: string, mimeType: string): Promise<string | null>;
  openMailDraft(draft: MailDraft): void;
  buildInvoiceMailDraft(
    invoice: Invoice,
    customer: Customer | null | undefined,
    sender: SenderProfile,
    template: string,
  ): MailDraft;
  safeDocumentFileName(text: string): string;
  /** Runs a step later (the mail draft after its file was shown). */
  later(step: () => void, milliseconds: number): void;
  logError(message: string, error: unknown): void;
}

export interface OutputContext {
  services: DocumentServices;
  sender: SenderProfile;
  notify: (text: string) => void;
}

export const xmlMimeType = "application/xml;charset=utf-8";
export const mailDelayMs = 450;

// What the outputs of one document are made of, and the check before the document becomes
// final: every output is produced in memory first, so nothing is stored as issued or
// cancelled whose files could not be produced afterwards.

export interface DocumentOutputs {
  /** The typed texts the page prints, to name the field of a character the fonts lack. */
  fields: readonly PrintedField[];
  /** The visible PDF. */
  draw: () => Promise<Uint8Array>;
  /** The visible PDF sealed as Factur-X file. */
  seal: (readablePdfBytes: Uint8Array, iccProfileBytes: Uint8Array) => Promise<FacturXOutput>;
  /** The XRechnung file, for documents that have one. */
  xrechnung?: () => XRechnungResult;
}

/** Why the visible PDF could not be drawn, naming the field of a character the fonts lack. */
export function drawFailureText(error: unknown, fields: readonly PrintedField[]): string {
  return error instanceof PdfCharacterError ? unprintableText(error, fields) : errorText(error);
}

/**
 * Why the document's outputs cannot all be produced, as one German notice, or null when the
 * visible PDF and its Factur-X file can be made. The XRechnung needs more (contact details, the
 * buyer's e-mail) and blocks only its own file. A failed e-invoice check is told as its list;
 * any other cause after `refused` ("Rechnung wurde nicht finalisiert").
 */
export async function outputsRefusal(
  context: OutputContext,
  outputs: DocumentOutputs,
  refused: string,
): Promise<string | null> {
  const { services, sender } = context;
  let drawn: Uint8Array;
  try {
    drawn = await outputs.draw();
  } catch (error) {
    services.logError("PDF-Fassung konnte nicht gezeichnet werden:", error);
    return `${refused}: ${drawFailureText(error, outputs.fields)}`;
  }
  if (!drawn || drawn.length === 0) return `${refused}: Die PDF-Fassung konnte nicht erzeugt werden.`;
  try {
    await outputs.seal(drawn, await services.loadSrgbIccProfile());
  } catch (error) {
    const issues = services.validationIssues(error);
    if (issues) return services.describeEInvoiceIssues(issues, sender);
    services.logError("Factur-X-Datei konnte nicht erzeugt werden:", error);
    return `${refused}: Die ZUGFeRD/Factur-X-Datei konnte nicht erzeugt werden. ${errorText(error)}`.trim();
  }
  return null;
}

/**
 * The sentence after a saved hybrid PDF when the document's XRechnung cannot be made, naming
 * why; "" when it can (or the document has none).
 */
export function xrechnungNotMadeText(outputs: Pick<DocumentOutputs, "xrechnung">): string {
  const result = outputs.xrechnung?.();
  if (!result || result.ok) return "";
  const errors = result.issues.filter((issue) => issue.severity === "error").map((issue) => issue.message);
  return ` Eine XRechnung-Datei wurde nicht erstellt: ${errors.join(" ")}`;
}

export interface HybridPdfResult {
  /** The name saved under in Downloads once saved, else the name asked for. */
  fileName: string;
  ok: boolean;
  issues: EInvoiceIssue[];
  customer: Customer | null;
  message?: string;
  /** Why the visible PDF could not be drawn, when it threw. */
  detail?: string;
}

/**
 * The visible PDF of a document. A producer that throws (a character the font cannot show)
 * gives no bytes; its text, naming the field, is passed on so the notice can name the cause.
 */
async function readablePdf(
  context: OutputContext,
  outputs: Pick<DocumentOutputs, "draw" | "fields">,
  what: string,
): Promise<{ bytes: Uint8Array | null; detail?: string }> {
  try {
    const bytes = await outputs.draw();
    return { bytes: bytes && bytes.length > 0 ? bytes : null };
  } catch (error) {
    context.services.logError(`${what} konnte nicht gezeichnet werden:`, error);
    return { bytes: null, detail: drawFailureText(error, outputs.fields) };
  }
}

function withDetail(text: string, detail: string | undefined): string {
  return detail ? `${text} ${detail}` : text;
}

export function hybridInvoiceFileName(
  services: Pick<DocumentServices, "safeDocumentFileName">,
  invoice: Invoice,
): string {
  return `e-rechnung-${services.safeDocumentFileName(invoice.invoiceNumber || invoice.id)}.pdf`;
}

/** The outputs of an invoice: the hybrid PDF and the XRechnung. */
export function invoiceOutputs(
  context: OutputContext,
  invoice: Invoice,
  customer: Customer | null | undefined,
): DocumentOutputs {
  const { services, sender } = context;
  const buyer = customer ?? null;
  return {
    fields: printedFields(invoice.items, buyer, sender),
    draw: () => services.renderInvoicePdf(invoice, buyer, sender, "hybrid-einvoice"),
    seal: (readablePdfBytes, iccProfileBytes) =>
      services.createFacturXInvoice({ readablePdfBytes, invoice, customer: buyer, sender, iccProfileBytes }),
    xrechnung: () => services.buildXRechnungInvoice(invoice, customer, sender),
  };
}

export async function saveHybridInvoicePdf(
  context: OutputContext,
  invoice: Invoice,
  customer: Customer | null | undefined,
): Promise<HybridPdfResult> {
  const { services, sender, notify } = context;
  const buyer = customer ?? null;
  const fileName = hybridInvoiceFileName(services, invoice);
  const outputs = invoiceOutputs(context, invoice, buyer);
  const readable = await readablePdf(context, outputs, "E-Rechnungs-PDF");
  if (!readable.bytes) {
    const message = withDetail("E-Rechnungs-PDF konnte nicht erzeugt werden. Bitte erneut versuchen.", readable.detail);
    notify(message);
    return { fileName, ok: false, issues: [], customer: buyer, message, detail: readable.detail };
  }
  try {
    const iccProfileBytes = await services.loadSrgbIccProfile();
    const result = await outputs.seal(readable.bytes, iccProfileBytes);
    const saved = await services.saveBinaryDownload(fileName, result.pdf);
    if (saved === null) {
      const message = "ZUGFeRD/Factur-X-E-Rechnung konnte nicht gespeichert werden. Bitte erneut versuchen.";
      notify(message);
      return { fileName, ok: false, issues: result.issues, customer: buyer, message };
    }
    return { fileName: saved, ok: true, issues: result.issues, customer: buyer };
  } catch (error) {
    const issues = services.validationIssues(error);
    if (issues) {
      const message = services.describeEInvoiceIssues(issues, sender);
      notify(message);
      return { fileName, ok: false, issues, customer: buyer, message };
    }
    services.logError("Lokale Factur-X-E-Rechnung konnte nicht erzeugt werden:", error);
    const message = "ZUGFeRD/Factur-X-E-Rechnung konnte nicht gültig erzeugt werden. Bitte erneut versuchen.";
    notify(message);
    return { fileName, ok: false, issues: [], customer: buyer, message };
  }
}

const pdfFailure = "E-Rechnung-PDF konnte nicht erzeugt werden. Bitte Daten prüfen und erneut versuchen.";

/** Output "pdf": the hybrid file; reports whether it was saved. */
export async function saveInvoicePdf(
  context: OutputContext,
  invoice: Invoice,
  customer: Customer | null | undefined,
): Promise<boolean> {
  const result = await saveHybridInvoicePdf(context, invoice, customer);
  if (result.ok) {
    const xrechnung = xrechnungNotMadeText(invoiceOutputs(context, invoice, customer));
    context.notify(`E-Rechnung-PDF ${result.fileName} wurde gespeichert.${xrechnung}`);
    return true;
  }
  // A failed e-invoice check keeps its list of what is missing; the user must see it.
  const checksFailed = result.issues.some((issue) => issue.severity === "error");
  context.notify(checksFailed && result.message ? result.message : withDetail(pdfFailure, result.detail));
  return false;
}

/** Output "xml": the XRechnung file; nothing is saved when its checks fail. */
export async function saveInvoiceXml(
  context: OutputContext,
  invoice: Invoice,
  customer: Customer | null | undefined,
): Promise<boolean> {
  const xrechnung = invoiceOutputs(context, invoice, customer).xrechnung as () => XRechnungResult;
  return saveXRechnungFile(context, xrechnung());
}

/**
 * Saves a built XRechnung; a result whose checks failed shows their list and saves nothing.
 * `onSaved` runs after a successful save, before the notice.
 */
export async function saveXRechnungFile(
  context: OutputContext,
  result: XRechnungResult,
  onSaved?: () => void,
): Promise<boolean> {
  const { services, sender, notify } = context;
  if (!result.ok) {
    notify(services.describeEInvoiceIssues(result.issues, sender));
    return false;
  }
  const saved = await services.saveTextDownload(result.fileName, result.xml, xmlMimeType);
  if (saved === null) {
    notify("XML konnte nicht gespeichert werden. Bitte erneut versuchen.");
    return false;
  }
  onSaved?.();
  notify(`XML ${saved} wurde gespeichert.`);
  return true;
}

/** Output "email": the hybrid file, then the mail draft 450 ms later. */
export async function mailInvoice(
  context: OutputContext,
  invoice: Invoice,
  customer: Customer | null | undefined,
  template: string,
): Promise<boolean> {
  const { services, sender, notify } = context;
  const result = await saveHybridInvoicePdf(context, invoice, customer);
  if (!result.ok) {
    notify(result.message || pdfFailure);
    return false;
  }
  const mail = services.buildInvoiceMailDraft(invoice, result.customer, sender, template);
  const body = [
    mail.body,
    "",
    "WICHTIG VOR DEM SENDEN:",
    `Die E-Rechnung-PDF wurde gerade heruntergeladen: ${result.fileName}`,
    "Bitte diese Datei aus dem Downloads-Ordner als Anhang in diese E-Mail einfügen.",
    "Diese Hinweiszeilen bitte vor dem Versand aus der E-Mail entfernen.",
  ].join("\n");
  const draft: MailDraft = { to: mail.to, subject: `E-Rechnung ${invoice.invoiceNumber}`, body };
  services.later(() => services.openMailDraft(draft), mailDelayMs);
  const xrechnung = xrechnungNotMadeText(invoiceOutputs(context, invoice, customer));
  notify(
    `E-Rechnung-PDF ${result.fileName} wurde gespeichert. E-Mail wird geöffnet, Datei bitte anhängen.${xrechnung}`,
  );
  return true;
}

export type InvoiceOutputAction = "pdf" | "xml" | "email";

export function runInvoiceOutput(
  context: OutputContext,
  action: InvoiceOutputAction,
  invoice: Invoice,
  customer: Customer | null | undefined,
  template: string,
): Promise<boolean> {
  if (action === "xml") return saveInvoiceXml(context, invoice, customer);
  if (action === "email") return mailInvoice(context, invoice, customer, template);
  return saveInvoicePdf(context, invoice, customer);
}

/**
 * The output that finalises a draft: first every output of the invoice is produced in memory,
 * so no invoice is finalised whose PDF, XRechnung or Factur-X file cannot be produced afterwards.
 */
export async function runFinalizingOutput(
  context: OutputContext,
  action: InvoiceOutputAction,
  invoice: Invoice,
  customer: Customer | null | undefined,
  template: string,
): Promise<boolean> {
  const refusal = await outputsRefusal(
    context,
    invoiceOutputs(context, invoice, customer),
    "Rechnung wurde nicht finalisiert",
  );
  if (refusal) {
    context.notify(refusal);
    return false;
  }
  return runInvoiceOutput(context, action, invoice, customer, template);
}

export type FinalizationOutcome =
  | { kind: "missing" }
  | { kind: "issued"; invoice: Invoice; ok: boolean }
  | { kind: "failed" }
  | { kind: "finalized"; invoice: Invoice };

function numberTaken(number: string, invoices: readonly Invoice[], ownId: string): boolean {
  return invoices.some((entry) => entry.id !== ownId && entry.status !== "draft" && entry.invoiceNumber === number);
}

/**
 * Runs the output of a draft with its finalised copy, so the file carries the final number.
 * Only a successful output hands the copy back for storing; a failure leaves the draft and
 * uses up no number. An invoice issued meanwhile gets its output without a new number.
 * `stored` gives the invoices as stored at this moment (another tab may have issued some
 * since the view read them), null when there is no store to read: the number is taken over
 * both, and when the stored state took it while the output ran, the output runs again with
 * the next free number. `numbering` gives the highest numbers the store keeps beyond its records.
 */
export async function finalizeOnOutput(
  invoices: readonly Invoice[],
  invoiceId: string,
  run: (invoice: Invoice) => Promise<boolean>,
  timestamp: string = new Date().toISOString(),
  stored: () => readonly Invoice[] | null = () => null,
  numbering: () => InvoiceNumbering | undefined = () => undefined,
): Promise<FinalizationOutcome> {
  const current = () => {
    const now = stored();
    const record = now?.find((entry) => entry.id === invoiceId) ?? invoices.find((entry) => entry.id === invoiceId);
    return { record, all: now ? [...now, ...invoices] : invoices };
  };
  let { record, all } = current();
  if (!record) return { kind: "missing" };
  if (record.status !== "draft") return { kind: "issued", invoice: record, ok: await run(record) };
  const draft = record;
  for (let attempt = 0; attempt < 3; attempt += 1) {
    const finalized = finalizeInvoice(draft, all, timestamp, numbering());
    if (!(await run(finalized))) return { kind: "failed" };
    ({ record, all } = current());
    if (record && record.status !== "draft") return { kind: "issued", invoice: record, ok: true };
    if (!numberTaken(finalized.invoiceNumber, all, invoiceId)) return { kind: "finalized", invoice: finalized };
  }
  return { kind: "failed" };
}

export interface SealedPdfTexts {
  /** Notice when the save was refused or cancelled. */
  unsaved: string;
  /** Notice once saved, naming the file as saved. */
  saved: (fileName: string) => string;
  /** Log line when the Factur-X file could not be made for another reason than its checks. */
  failureLog: string;
  failure: string;
}

/**
 * Seals a visible PDF as Factur-X file and saves it. A failed e-invoice check shows its list;
 * every other outcome ends in the given notice.
 */
export async function saveSealedPdf(
  context: OutputContext,
  fileName: string,
  seal: (iccProfileBytes: Uint8Array) => Promise<FacturXOutput>,
  texts: SealedPdfTexts,
): Promise<boolean> {
  const { services, sender, notify } = context;
  try {
    const iccProfileBytes = await services.loadSrgbIccProfile();
    const result = await seal(iccProfileBytes);
    const saved = await services.saveBinaryDownload(fileName, result.pdf);
    if (saved === null) {
      notify(texts.unsaved);
      return false;
    }
    notify(texts.saved(saved));
    return true;
  } catch (error) {
    const issues = services.validationIssues(error);
    if (issues) {
      notify(services.describeEInvoiceIssues(issues, sender));
      return false;
    }
    services.logError(texts.failureLog, error);
    notify(texts.failure);
    return false;
  }
}

// Cancellation invoice

export function cancellationDocumentNumber(invoice: Invoice): string {
  return invoice.cancellationNumber || invoice.invoiceNumber;
}

/** The XML options of an invoice's E-Stornorechnung, as its output writes it. */
export function cancellationXmlOptions(invoice: Invoice): FacturXXmlOptions {
  const issueDate = invoice.cancellationDate || invoice.invoiceDate;
  return {
    documentNumber: cancellationDocumentNumber(invoice),
    typeCode: "381",
    issueDate,
    serviceDate: issueDate,
    note: invoice.cancellationReason || `Storno zur Rechnung ${invoice.invoiceNumber}`,
    originalInvoiceNumber: invoice.invoiceNumber,
    originalInvoiceDate: invoice.invoiceDate,
    paymentTermsDescription: "Vollständige Stornierung",
  };
}

/** The outputs of an invoice's E-Stornorechnung: its hybrid PDF. */
export function cancellationInvoiceOutputs(
  context: OutputContext,
  invoice: Invoice,
  customer: Customer | null | undefined,
): DocumentOutputs {
  const { services, sender } = context;
  const buyer = customer ?? null;
  return {
    fields: printedFields(invoice.items, buyer, sender, [{ label: "Stornogrund", text: invoice.cancellationReason }]),
    draw: () => services.renderInvoiceCancellationPdf(invoice, buyer, sender),
    seal: (readablePdfBytes, iccProfileBytes) =>
      services.createFacturXCreditNote({
        readablePdfBytes,
        invoice,
        customer: buyer,
        sender,
        iccProfileBytes,
        creditNoteNumber: cancellationDocumentNumber(invoice),
        issueDate: invoice.cancellationDate || invoice.invoiceDate,
        reason: invoice.cancellationReason || `Storno zur Rechnung ${invoice.invoiceNumber}`,
        originalInvoiceNumber: invoice.invoiceNumber,
        originalInvoiceDate: invoice.invoiceDate,
        documentLabel: "E-Stornorechnung",
      }),
  };
}

/** The E-Stornorechnung as hybrid PDF; the store is not touched. */
export async function saveCancellationInvoicePdf(
  context: OutputContext,
  invoice: Invoice,
  customer: Customer | null | undefined,
): Promise<boolean> {
  const { services, notify } = context;
  const fileName = `e-stornorechnung-${services.safeDocumentFileName(cancellationDocumentNumber(invoice))}.pdf`;
  const outputs = cancellationInvoiceOutputs(context, invoice, customer);
  const readable = await readablePdf(context, outputs, "Stornorechnung");
  if (!readable.bytes) {
    notify(withDetail("Stornorechnung konnte nicht erzeugt werden.", readable.detail));
    return false;
  }
  const bytes = readable.bytes;
  return saveSealedPdf(context, fileName, (iccProfileBytes) => outputs.seal(bytes, iccProfileBytes), {
    unsaved: "E-Stornorechnung konnte nicht gespeichert werden.",
    saved: (name) => `E-Stornorechnung ${name} wurde gespeichert.`,
    failureLog: "Lokale Factur-X-E-Stornorechnung konnte nicht erzeugt werden:",
    failure: "E-Stornorechnung konnte nicht gültig erzeugt werden. Bitte erneut versuchen.",
  });
}
