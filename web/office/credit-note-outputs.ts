import { errorText } from "../base/error-text";
import type { MailDraft } from "../documents/file-handoff";
import { buildFacturXXml } from "../documents/facturx-xml";
import type { CreditNote, Customer, Invoice, InvoicingData } from "../invoicing/records";
import { creditNoteRefusal, creditNoteInvoice, findInvoice } from "./credit-notes-model";
import { creditNoteStatus } from "../invoicing/statuses";
import {
  mailDelayMs,
  printableBeforeXml,
  saveSealedPdf,
  saveXRechnungFile,
  type OutputContext,
} from "./invoice-outputs";

// Files of e-credit notes and of their cancellations. The caller records the steps
// (finalised, sent) that a successful output asks for.

export type CreditNoteRecord = "finalized" | "sent";

export interface CreditNoteOutputContext extends OutputContext {
  data: InvoicingData;
  record: (creditNoteId: string, step: CreditNoteRecord) => void;
}

interface CreditNoteSources {
  invoice: Invoice;
  customer: Customer | null;
  date: string;
  derived: Invoice;
  reason: string;
}

function sourcesOf(context: CreditNoteOutputContext, creditNote: CreditNote): CreditNoteSources | null {
  const invoice = findInvoice(context.data, creditNote.invoiceId);
  if (!invoice) {
    context.notify("Ausgangsrechnung zur Gutschrift wurde nicht gefunden.");
    return null;
  }
  // A draft is issued by its output: it must fit the invoice it credits.
  const refusal =
    creditNoteStatus(creditNote) === "draft" && invoice.status !== "draft"
      ? creditNoteRefusal(context.data, creditNote, invoice)
      : null;
  if (refusal) {
    context.notify(refusal);
    return null;
  }
  const customer = context.data.customers.find((entry) => entry.id === invoice.customerId) ?? null;
  const reason = String(creditNote.draft?.reason ?? "").trim() || `Gutschrift zur Rechnung ${invoice.invoiceNumber}`;
  return {
    invoice,
    customer,
    date: creditNote.issueDate || invoice.invoiceDate,
    derived: creditNoteInvoice(invoice, creditNote.draft),
    reason,
  };
}

/**
 * An e-credit note refers to an issued invoice by its final number; while the invoice is a
 * draft its number is not final yet, so no credit note is issued for it.
 */
export function draftInvoiceRefusal(context: Pick<OutputContext, "notify">, invoice: Invoice): boolean {
  if (invoice.status !== "draft") return false;
  context.notify(
    `Rechnung ${invoice.invoiceNumber} ist noch ein Entwurf. Bitte zuerst die Rechnung ausgeben; danach kann die E-Gutschrift ausgestellt werden.`,
  );
  return true;
}

export interface HybridCreditNoteResult {
  ok: boolean;
  fileName: string;
  customer: Customer | null;
  invoice: Invoice;
}

export async function saveHybridCreditNotePdf(
  context: CreditNoteOutputContext,
  creditNote: CreditNote,
): Promise<HybridCreditNoteResult | null> {
  const sources = sourcesOf(context, creditNote);
  if (!sources) return null;
  const { services, sender, notify } = context;
  const { invoice, customer, date, derived, reason } = sources;
  if (draftInvoiceRefusal(context, invoice)) return null;
  const fileName = `e-gutschrift-${services.safeDocumentFileName(creditNote.creditNoteNumber)}.pdf`;
  const failed: HybridCreditNoteResult = { ok: false, fileName, customer, invoice };
  let readable: Uint8Array | null = null;
  try {
    readable = await services.renderCreditNotePdf(derived, customer, sender, creditNote.creditNoteNumber, date);
  } catch (error) {
    services.logError("E-Gutschrift-PDF konnte nicht gezeichnet werden:", error);
  }
  if (!readable || readable.length === 0) return failed;
  try {
    const iccProfileBytes = await services.loadSrgbIccProfile();
    const result = await services.createFacturXCreditNote({
      readablePdfBytes: readable,
      invoice: derived,
      customer,
      sender,
      iccProfileBytes,
      creditNoteNumber: creditNote.creditNoteNumber,
      issueDate: date,
      reason,
      originalInvoiceNumber: invoice.invoiceNumber,
      originalInvoiceDate: invoice.invoiceDate,
    });
    const saved = await services.saveBinaryDownload(fileName, result.pdf);
    return { ok: saved !== null, fileName, customer, invoice };
  } catch (error) {
    const issues = services.validationIssues(error);
    if (issues) {
      notify(services.describeEInvoiceIssues(issues, sender));
      return null;
    }
    services.logError("Lokale Factur-X-E-Gutschrift konnte nicht erzeugt werden:", error);
    return failed;
  }
}

export async function saveCreditNotePdf(context: CreditNoteOutputContext, creditNote: CreditNote): Promise<boolean> {
  const result = await saveHybridCreditNotePdf(context, creditNote);
  if (!result) return false;
  if (result.ok) {
    context.record(creditNote.id, "finalized");
    context.notify(`E-Gutschrift-PDF ${result.fileName} wurde gespeichert.`);
    return true;
  }
  context.notify("E-Gutschrift-PDF konnte nicht erzeugt werden. Bitte Stammdaten prüfen und erneut versuchen.");
  return false;
}

/**
 * Whether a draft credit note cannot be issued without an output (marked sent): the notice
 * names what its e-invoice checks found. An issued note is never refused here.
 */
export function creditNoteIssueRefusal(context: CreditNoteOutputContext, creditNote: CreditNote): boolean {
  if (creditNoteStatus(creditNote) !== "draft") return false;
  const sources = sourcesOf(context, creditNote);
  if (!sources) return true;
  const { services, sender } = context;
  const result = services.buildXRechnungCreditNote(sources.derived, sources.customer, sender, {
    creditNoteNumber: creditNote.creditNoteNumber,
    issueDate: sources.date,
    reason: sources.reason,
  });
  if (result.ok) return false;
  context.notify(services.describeEInvoiceIssues(result.issues, sender));
  return true;
}

export async function saveCreditNoteXml(context: CreditNoteOutputContext, creditNote: CreditNote): Promise<boolean> {
  const sources = sourcesOf(context, creditNote);
  if (!sources) return false;
  const { services, sender } = context;
  if (draftInvoiceRefusal(context, sources.invoice)) return false;
  const drawn = () =>
    services.renderCreditNotePdf(sources.derived, sources.customer, sender, creditNote.creditNoteNumber, sources.date);
  if (creditNoteStatus(creditNote) === "draft" && !(await printableBeforeXml(context, drawn, "E-Gutschrift")))
    return false;
  const result = services.buildXRechnungCreditNote(sources.derived, sources.customer, sender, {
    creditNoteNumber: creditNote.creditNoteNumber,
    issueDate: sources.date,
    reason: sources.reason,
  });
  return saveXRechnungFile(context, result, () => context.record(creditNote.id, "finalized"));
}

export async function mailCreditNote(context: CreditNoteOutputContext, creditNote: CreditNote): Promise<boolean> {
  const result = await saveHybridCreditNotePdf(context, creditNote);
  if (!result) return false;
  const { services, sender, notify } = context;
  if (!result.ok) {
    notify("E-Gutschrift-PDF konnte nicht automatisch erzeugt werden. Bitte Stammdaten prüfen und erneut versuchen.");
    return false;
  }
  const number = creditNote.creditNoteNumber;
  const signature = sender.ownerName ? sender.ownerName : sender.name;
  const body = [
    `Guten Tag ${result.customer?.companyName || "Kunde"},`,
    "",
    `anbei erhalten Sie unsere E-Gutschrift ${number}.`,
    "",
    "WICHTIG VOR DEM SENDEN:",
    `Die E-Gutschrift-PDF wurde gerade heruntergeladen: ${result.fileName}`,
    "Bitte diese Datei aus dem Downloads-Ordner als Anhang in diese E-Mail einfügen.",
    "Diese Hinweiszeilen bitte vor dem Versand aus der E-Mail entfernen.",
    "",
    "Viele Grüße",
    signature ?? "",
  ].join("\n");
  const draft: MailDraft = { to: result.customer?.email ?? "", subject: `E-Gutschrift ${number}`, body };
  services.later(() => services.openMailDraft(draft), mailDelayMs);
  context.record(creditNote.id, "sent");
  notify(`E-Gutschrift ${number} wurde als versendet markiert. PDF bitte an die E-Mail anhängen.`);
  return true;
}

export interface CreditNoteCancellationSources extends CreditNoteSources {
  cancellationNumber: string;
  cancellationDate: string;
  cancellationReason: string;
}

/** What a credit-note cancellation document needs, or null with the notice when incomplete. */
export function creditNoteCancellationSources(
  context: Pick<CreditNoteOutputContext, "data" | "notify">,
  creditNote: CreditNote,
): CreditNoteCancellationSources | null {
  const invoice = findInvoice(context.data, creditNote.invoiceId);
  const date = creditNote.issueDate || invoice?.invoiceDate || "";
  if (
    !invoice ||
    !creditNote.cancellationNumber ||
    !creditNote.cancellationDate ||
    !creditNote.cancellationReason ||
    !date
  ) {
    context.notify("Stornodaten der E-Gutschrift sind unvollständig.");
    return null;
  }
  const customer = context.data.customers.find((entry) => entry.id === invoice.customerId) ?? null;
  return {
    invoice,
    customer,
    date,
    derived: creditNoteInvoice(invoice, creditNote.draft),
    reason: creditNote.cancellationReason,
    cancellationNumber: creditNote.cancellationNumber,
    cancellationDate: creditNote.cancellationDate,
    cancellationReason: creditNote.cancellationReason,
  };
}

/**
 * Whether the cancellation of a credit note, as stored in `data`, could not be issued: its
 * e-invoice fails the checks (the notice names what is wrong) or its data are incomplete.
 */
export function creditNoteCancellationRefusal(
  context: CreditNoteOutputContext,
  data: InvoicingData,
  creditNoteId: string,
): boolean {
  const cancelled = data.creditNotes.find((note) => note.id === creditNoteId);
  const sources = cancelled ? creditNoteCancellationSources({ data, notify: context.notify }, cancelled) : null;
  if (!cancelled || !sources) return true;
  const checked = buildFacturXXml(sources.derived, sources.customer, context.sender, {
    documentNumber: sources.cancellationNumber,
    typeCode: "380",
    issueDate: sources.cancellationDate,
    serviceDate: sources.cancellationDate,
    note: sources.cancellationReason,
    originalInvoiceNumber: cancelled.creditNoteNumber,
    originalInvoiceDate: sources.date,
  });
  if (checked.ok) return false;
  context.notify(context.services.describeEInvoiceIssues(checked.issues, context.sender));
  return true;
}

export async function saveCreditNoteCancellationPdf(
  context: CreditNoteOutputContext,
  creditNote: CreditNote,
): Promise<boolean> {
  const sources = creditNoteCancellationSources(context, creditNote);
  if (!sources) return false;
  const { services, sender, notify } = context;
  const fileName = `e-storno-gutschrift-${services.safeDocumentFileName(sources.cancellationNumber)}.pdf`;
  let readable: Uint8Array | null = null;
  try {
    readable = await services.renderCreditNoteCancellationPdf(
      sources.derived,
      sources.customer,
      sender,
      sources.cancellationNumber,
      creditNote.creditNoteNumber,
      sources.date,
      sources.cancellationDate,
      sources.cancellationReason,
    );
  } catch (error) {
    services.logError("E-Storno-PDF konnte nicht gezeichnet werden:", error);
    notify(`E-Storno konnte nicht erzeugt werden. ${errorText(error)}`.trim());
  }
  if (!readable || readable.length === 0) return false;
  const bytes = readable;
  return saveSealedPdf(
    context,
    fileName,
    (iccProfileBytes) =>
      services.createFacturXCreditNoteCancellation({
        readablePdfBytes: bytes,
        invoice: sources.derived,
        customer: sources.customer,
        sender,
        iccProfileBytes,
        cancellationNumber: sources.cancellationNumber,
        issueDate: sources.cancellationDate,
        reason: sources.cancellationReason,
        originalCreditNoteNumber: creditNote.creditNoteNumber,
        originalCreditNoteDate: sources.date,
      }),
    {
      unsaved: "E-Storno konnte nicht gespeichert werden. Bitte erneut versuchen.",
      saved: `E-Storno ${fileName} wurde gespeichert.`,
      failureLog: "Lokales Factur-X-Storno zur E-Gutschrift konnte nicht erzeugt werden:",
      failure: "E-Storno zur Gutschrift konnte nicht gültig erzeugt werden.",
    },
  );
}
