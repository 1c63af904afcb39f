import {
  cancellationBeforeDocumentMessage,
  invalidCancellationDateMessage,
  isIsoCalendarDate,
} from "../invoicing/document-dates";
import { isIssuedCreditNote } from "../invoicing/open-amounts";
import { cancelInvoice } from "../invoicing/operations";
import type { Invoice, InvoicingData } from "../invoicing/records";
import { findInvoice } from "./credit-notes-model";
import { cancellationInvoiceOutputs, outputsRefusal, type OutputContext } from "./invoice-outputs";

// The cancellation of an issued invoice as the cancellation dialog asks for it.

export interface CancellationForm {
  invoiceId: string;
  cancellationDate: string;
  reason: string;
}

export type CancellationOutcome = { ok: true; data: InvoicingData; message: string } | { ok: false; message: string };

/**
 * Cancels an issued invoice with the form's date and reason; refusals come back as sentences.
 * An invoice with an issued credit note is refused until that note is cancelled. Pure.
 */
export function confirmInvoiceCancellation(
  data: InvoicingData,
  form: CancellationForm,
  timestamp?: string,
): CancellationOutcome {
  if (!form.reason.trim()) return { ok: false, message: "Bitte einen Stornogrund angeben." };
  if (!isIsoCalendarDate(form.cancellationDate)) return { ok: false, message: invalidCancellationDateMessage };
  const original = findInvoice(data, form.invoiceId);
  if (original && isIsoCalendarDate(original.invoiceDate) && form.cancellationDate < original.invoiceDate) {
    return { ok: false, message: cancellationBeforeDocumentMessage("Rechnung", original.invoiceDate) };
  }
  // The cancellation credits the whole invoice: with an issued credit note it would credit more.
  const credited =
    original && data.creditNotes.find((note) => note.invoiceId === original.id && isIssuedCreditNote(note));
  if (credited) {
    return {
      ok: false,
      message: `Zu Rechnung ${original.invoiceNumber} ist die E-Gutschrift ${credited.creditNoteNumber} ausgestellt. Bitte zuerst die E-Gutschrift stornieren; die Stornorechnung schreibt den ganzen Rechnungsbetrag gut.`,
    };
  }
  const next = cancelInvoice(data, form.invoiceId, form.cancellationDate, form.reason, timestamp);
  const cancelled = next.invoices.find((invoice) => invoice.id === form.invoiceId);
  if (next === data || !cancelled || cancelled.status !== "cancelled" || !cancelled.cancellationNumber) {
    return { ok: false, message: "Rechnung konnte nicht storniert werden." };
  }
  return {
    ok: true,
    data: next,
    message: `Rechnung ${cancelled.invoiceNumber} wurde mit ${cancelled.cancellationNumber} storniert.`,
  };
}

/**
 * The cancellation as `confirmInvoiceCancellation` makes it, refused also when its
 * E-Stornorechnung could not be produced afterwards: the document is made in memory first.
 */
export async function checkedInvoiceCancellation(
  context: OutputContext,
  data: InvoicingData,
  form: CancellationForm,
  timestamp?: string,
): Promise<CancellationOutcome> {
  const outcome = confirmInvoiceCancellation(data, form, timestamp);
  if (!outcome.ok) return outcome;
  const cancelled = findInvoice(outcome.data, form.invoiceId) as Invoice;
  const customer = data.customers.find((entry) => entry.id === cancelled.customerId) ?? null;
  const refused = `Rechnung ${cancelled.invoiceNumber} wurde nicht storniert`;
  const refusal = await outputsRefusal(context, cancellationInvoiceOutputs(context, cancelled, customer), refused);
  return refusal ? { ok: false, message: refusal } : outcome;
}
