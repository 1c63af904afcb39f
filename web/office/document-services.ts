import {
  openMailDraft,
  resolveGeneratedPdf,
  safeDocumentFileName,
  saveBinaryDownload,
  savedFileName,
  saveTextDownload,
} from "../documents/file-handoff";
import {
  createFacturXCreditNote,
  createFacturXCreditNoteCancellation,
  createFacturXInvoice,
  describeEInvoiceIssues,
  LocalFacturXValidationError,
  loadSrgbIccProfile,
} from "../documents/facturx-writer";
import { buildInvoiceMailDraft } from "../documents/mail-drafts";
import {
  renderCreditNoteCancellationPdf,
  renderCreditNotePdf,
  renderInvoiceCancellationPdf,
  renderInvoicePdf,
} from "../documents/pdf-layouts";
import { buildXRechnungCreditNote, buildXRechnungInvoice } from "../documents/xrechnung-writer";
import type { DocumentServices } from "./invoice-outputs";

// The document renderer, e-invoice writers and desktop bridge as the invoicing views use them.

async function readable(produce: () => Promise<Uint8Array>): Promise<Uint8Array> {
  return (await resolveGeneratedPdf(produce)) ?? new Uint8Array();
}

function savedAs(fileName: string, path: string | null): string | null {
  return path === null ? null : savedFileName(fileName, path);
}

export const documentServices: DocumentServices = {
  renderInvoicePdf: (invoice, customer, sender, mode) =>
    readable(() => renderInvoicePdf(invoice, customer, sender, { mode })),
  renderCreditNotePdf: (invoice, customer, sender, number, issueDate) =>
    readable(() => renderCreditNotePdf(invoice, customer, sender, number, { mode: "hybrid-credit-note", issueDate })),
  renderInvoiceCancellationPdf: (invoice, customer, sender) =>
    readable(() => renderInvoiceCancellationPdf(invoice, customer, sender)),
  renderCreditNoteCancellationPdf: (
    invoice,
    customer,
    sender,
    number,
    creditNoteNumber,
    creditNoteDate,
    date,
    reason,
  ) =>
    readable(() =>
      renderCreditNoteCancellationPdf(
        invoice,
        customer,
        sender,
        number,
        creditNoteNumber,
        creditNoteDate,
        date,
        reason,
      ),
    ),
  createFacturXInvoice,
  createFacturXCreditNote,
  createFacturXCreditNoteCancellation,
  loadSrgbIccProfile,
  validationIssues: (error) => (error instanceof LocalFacturXValidationError ? error.issues : null),
  describeEInvoiceIssues,
  buildXRechnungInvoice,
  buildXRechnungCreditNote,
  saveBinaryDownload: async (fileName, bytes) => savedAs(fileName, await saveBinaryDownload(fileName, bytes)),
  saveTextDownload: async (fileName, text, mimeType) =>
    savedAs(fileName, await saveTextDownload(fileName, text, mimeType)),
  openMailDraft,
  buildInvoiceMailDraft,
  safeDocumentFileName,
  later: (step, milliseconds) => {
    setTimeout(step, milliseconds);
  },
  logError: (message, error) => console.error(message, error),
};
