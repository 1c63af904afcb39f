import type { MailDraft } from "../documents/file-handoff";
import { printedFields } from "../documents/printed-fields";
import type { XRechnungResult } from "../documents/xrechnung-writer";
import type { CreditNote, Customer, Invoice, InvoicingData } from "../invoicing/records";
import { creditNoteRefusal, creditNoteInvoice, findInvoice } from "./credit-notes-model";
import { creditNoteStatus } from "../invoicing/statuses";
import {
  drawFailureText,
  mailDelayMs,
  outputsRefusal,
  xrechnungNotMadeText,
  saveSealedPdf,
  saveXRechnungFile,
  type DocumentOutputs,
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

/** The outputs of a credit note: the hybrid PDF and the XRechnung. */
function creditNoteOutputs(
  context: CreditNoteOutputContext,
  creditNote: CreditNote,
  sources: CreditNoteSources,
): DocumentOutputs {
  const { services, sender } = context;
  const { invoice, customer, date, derived, reason } = sources;
  const number = creditNote.creditNoteNumber;
  return {
    fields: printedFields(derived.items, customer, sender, [
      { label: "Grund / Beschreibung", text: creditNote.draft?.reason },
    ]),
    draw: () => services.renderCreditNotePdf(derived, customer, sender, number, date),
    seal: (readablePdfBytes, iccProfileBytes) =>
      services.createFacturXCreditNote({
        readablePdfBytes,
        invoice: derived,
        customer,
        sender,
        iccProfileBytes,
        creditNoteNumber: number,
        issueDate: date,
        reason,
        originalInvoiceNumber: invoice.invoiceNumber,
        originalInvoiceDate: invoice.invoiceDate,
      }),
    xrechnung: () =>
      services.buildXRechnungCreditNote(derived, customer, sender, {
        creditNoteNumber: number,
        issueDate: date,
        reason,
      }),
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
  /** Why the note's XRechnung cannot be made, as a sentence for the notice; "" when it can. */
  xrechnungNotMade: string;
}

/** The hybrid PDF saved; null when refused with its notice shown (a draft that cannot be issued). */
export async function saveHybridCreditNotePdf(
  context: CreditNoteOutputContext,
  creditNote: CreditNote,
): Promise<HybridCreditNoteResult | null> {
  const sources = sourcesOf(context, creditNote);
  if (!sources) return null;
  const { services, sender, notify } = context;
  const { invoice, customer } = sources;
  if (draftInvoiceRefusal(context, invoice)) return null;
  if (await creditNoteIssueRefusal(context, creditNote)) return null;
  const fileName = `e-gutschrift-${services.safeDocumentFileName(creditNote.creditNoteNumber)}.pdf`;
  const outputs = creditNoteOutputs(context, creditNote, sources);
  const failed: HybridCreditNoteResult = { ok: false, fileName, customer, invoice, xrechnungNotMade: "" };
  let readable: Uint8Array | null = null;
  try {
    readable = await outputs.draw();
  } catch (error) {
    services.logError("E-Gutschrift-PDF konnte nicht gezeichnet werden:", error);
  }
  if (!readable || readable.length === 0) return failed;
  try {
    const iccProfileBytes = await services.loadSrgbIccProfile();
    const result = await outputs.seal(readable, iccProfileBytes);
    const saved = await services.saveBinaryDownload(fileName, result.pdf);
    if (saved === null) return failed;
    return { ok: true, fileName: saved, customer, invoice, xrechnungNotMade: xrechnungNotMadeText(outputs) };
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
    context.notify(`E-Gutschrift-PDF ${result.fileName} wurde gespeichert.${result.xrechnungNotMade}`);
    return true;
  }
  context.notify("E-Gutschrift-PDF konnte nicht erzeugt werden. Bitte Stammdaten prüfen und erneut versuchen.");
  return false;
}

/**
 * Whether a draft credit note cannot be issued: it does not fit its invoice, or one of its
 * outputs (PDF, XRechnung, Factur-X) cannot be produced; the notice names the cause. An
 * issued note is never refused here.
 */
export async function creditNoteIssueRefusal(
  context: CreditNoteOutputContext,
  creditNote: CreditNote,
): Promise<boolean> {
  if (creditNoteStatus(creditNote) !== "draft") return false;
  const sources = sourcesOf(context, creditNote);
  if (!sources) return true;
  if (draftInvoiceRefusal(context, sources.invoice)) return true;
  const refused = `E-Gutschrift ${creditNote.creditNoteNumber} wurde nicht ausgestellt`;
  const refusal = await outputsRefusal(context, creditNoteOutputs(context, creditNote, sources), refused);
  if (!refusal) return false;
  context.notify(refusal);
  return true;
}

export async function saveCreditNoteXml(context: CreditNoteOutputContext, creditNote: CreditNote): Promise<boolean> {
  const sources = sourcesOf(context, creditNote);
  if (!sources) return false;
  if (draftInvoiceRefusal(context, sources.invoice)) return false;
  if (await creditNoteIssueRefusal(context, creditNote)) return false;
  const xrechnung = creditNoteOutputs(context, creditNote, sources).xrechnung as () => XRechnungResult;
  return saveXRechnungFile(context, xrechnung(), () => context.record(creditNote.id, "finalized"));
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
  notify(
    `E-Gutschrift ${number} wurde als versendet markiert. PDF bitte an die E-Mail anhängen.${result.xrechnungNotMade}`,
  );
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

/** The outputs of a credit note's cancellation: its hybrid PDF. */
function creditNoteCancellationOutputs(
  context: OutputContext,
  creditNote: CreditNote,
  sources: CreditNoteCancellationSources,
): DocumentOutputs {
  const { services, sender } = context;
  return {
    fields: printedFields(sources.derived.items, sources.customer, sender, [
      { label: "Stornogrund", text: sources.cancellationReason },
    ]),
    draw: () =>
      services.renderCreditNoteCancellationPdf(
        sources.derived,
        sources.customer,
        sender,
        sources.cancellationNumber,
        creditNote.creditNoteNumber,
        sources.date,
        sources.cancellationDate,
        sources.cancellationReason,
      ),
    seal: (readablePdfBytes, iccProfileBytes) =>
      services.createFacturXCreditNoteCancellation({
        readablePdfBytes,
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
  };
}

/**
 * Whether the cancellation of a credit note, as stored in `data`, could not be issued: its
 * data are incomplete or its document cannot be produced (the notice names the cause).
 */
export async function creditNoteCancellationRefusal(
  context: CreditNoteOutputContext,
  data: InvoicingData,
  creditNoteId: string,
): Promise<boolean> {
  const cancelled = data.creditNotes.find((note) => note.id === creditNoteId);
  const sources = cancelled ? creditNoteCancellationSources({ data, notify: context.notify }, cancelled) : null;
  if (!cancelled || !sources) return true;
  const refused = `E-Gutschrift ${cancelled.creditNoteNumber} wurde nicht storniert`;
  const refusal = await outputsRefusal(context, creditNoteCancellationOutputs(context, cancelled, sources), refused);
  if (!refusal) return false;
  context.notify(refusal);
  return true;
}

export async function saveCreditNoteCancellationPdf(
  context: CreditNoteOutputContext,
  creditNote: CreditNote,
): Promise<boolean> {
  const sources = creditNoteCancellationSources(context, creditNote);
  if (!sources) return false;
  const { services, notify } = context;
  const fileName = `e-storno-gutschrift-${services.safeDocumentFileName(sources.cancellationNumber)}.pdf`;
  const outputs = creditNoteCancellationOutputs(context, creditNote, sources);
  let readable: Uint8Array | null = null;
  try {
    readable = await outputs.draw();
  } catch (error) {
    services.logError("E-Storno-PDF konnte nicht gezeichnet werden:", error);
    notify(`E-Storno konnte nicht erzeugt werden. ${drawFailureText(error, outputs.fields)}`.trim());
  }
  if (!readable || readable.length === 0) return false;
  const bytes = readable;
  return saveSealedPdf(context, fileName, (iccProfileBytes) => outputs.seal(bytes, iccProfileBytes), {
    unsaved: "E-Storno konnte nicht gespeichert werden. Bitte erneut versuchen.",
    saved: (name) => `E-Storno ${name} wurde gespeichert.`,
    failureLog: "Lokales Factur-X-Storno zur E-Gutschrift konnte nicht erzeugt werden:",
    failure: "E-Storno zur Gutschrift konnte nicht gültig erzeugt werden.",
  });
}
