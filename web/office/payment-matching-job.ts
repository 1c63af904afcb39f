import { errorText } from "../base/error-text";
import { readDocumentText, type DocumentText } from "../extraction/document-text";
import { requestStatementExtraction, type ProviderResponse } from "../extraction/provider-client";
import { decodeTextBytes } from "../extraction/text-decoding";
import type { StatementExtraction, StatementExtractionRow } from "../extraction/statement-rows";
import { createJobId, type BackgroundJob, type JobListener } from "../store/background-job";
import { jobIdPrefixes, paymentMatchJobSlot } from "../store/job-slots";
import { getActiveBusinessId } from "../store/businesses";
import type { KeyValueStorage } from "../store/data-store";
import {
  isScannedStatementFile,
  matchPaymentsFromRows,
  matchPaymentsFromText,
  matchStatementEntries,
  statementEntriesFromFileText,
  savePaymentMatches,
  type PaymentMatch,
} from "../invoicing/payment-matching";
import { noReceivedPayments, type ReceivedPayments } from "../invoicing/open-amounts";
import type { CreditNote, Customer, Invoice } from "../invoicing/records";
import { readAccountDocument } from "../invoicing/store";

// The background job that reads an uploaded bank statement and stores payment suggestions for
// the active business. It runs in the page while the user keeps working; its status lives in
// the frame's payment-match slot.

export const statementRequestTimeoutMs = 180000;

export const paymentMatchTexts = {
  preparing: "Zahlungseingänge werden vorbereitet.",
  running: "Zahlungseingänge werden überprüft. Du kannst Kunden, Rechnungen oder andere Seiten öffnen.",
  readingByProvider: "Kontoauszug wird per KI gelesen.",
  readingLocally: "Kontoauszug wird lokal gelesen.",
  doneStep: "Abgleich abgeschlossen.",
  noneFound: "Keine passenden Zahlungseingänge gefunden. Bitte Kontoauszug oder offene Rechnungen prüfen.",
  noneFoundStep: "Keine Treffer gefunden.",
  failedStep: "Zahlungsabgleich abgebrochen.",
  unreadable: "Kontoauszug konnte nicht gelesen werden.",
  noBookings: "Keine Buchungen erkannt. Bitte Kontoauszug prüfen oder CSV verwenden.",
  tooSlow: "Zahlungsabgleich dauert zu lange. Bitte Datei erneut prüfen oder CSV verwenden.",
  fileRequestFailed: "PDF-Kontoauszug konnte nicht gelesen werden.",
  textRequestFailed: "PDF-Text konnte nicht als Kontoauszug gelesen werden.",
} as const;

export function acceptedMessage(fileName: string): string {
  return `Datei "${fileName}" wurde angenommen. Du kannst währenddessen weiterarbeiten.`;
}

export interface PaymentMatchOptions {
  invoices: readonly Invoice[];
  customers: readonly Customer[];
  /** The credit notes of the store: what is owed on an invoice is its gross less its issued ones. */
  creditNotes?: readonly CreditNote[];
  /** What bank payments paid of the invoices: the rest is what a payment is compared with. */
  received?: ReceivedPayments;
  /** The time against which invoices count as open. */
  today?: Date;
}

/** What the job uses of the page; tests replace it. */
export interface PaymentMatchServices {
  storage(): KeyValueStorage;
  readDocumentText(file: File, options: { ocrScannedPdf: boolean }): Promise<DocumentText>;
  requestStatementExtraction(form: FormData, signal: AbortSignal, timeoutMs: number): Promise<ProviderResponse>;
  timeoutMs: number;
}

const pageServices: PaymentMatchServices = {
  storage: () => window.localStorage,
  readDocumentText: (file, options) => readDocumentText(file, options),
  requestStatementExtraction: (form, signal, timeoutMs) => requestStatementExtraction(form, signal, timeoutMs),
  timeoutMs: statementRequestTimeoutMs,
};

class StatementReadError extends Error {}

interface StatementAnswer {
  ok?: unknown;
  extraction?: StatementExtraction;
  message?: unknown;
}

/** The answer's JSON object; null for a body that is no JSON object. */
async function readAnswer(response: ProviderResponse): Promise<StatementAnswer | null> {
  try {
    const body: unknown = await response.json();
    return body && typeof body === "object" ? (body as StatementAnswer) : null;
  } catch {
    return null;
  }
}

async function requestRows(
  services: PaymentMatchServices,
  form: FormData,
  failure: string,
): Promise<StatementExtractionRow[]> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), services.timeoutMs);
  try {
    let response: ProviderResponse;
    try {
      response = await services.requestStatementExtraction(form, controller.signal, services.timeoutMs);
    } catch (error) {
      if (controller.signal.aborted) throw new StatementReadError(paymentMatchTexts.tooSlow);
      throw error;
    }
    const body = await readAnswer(response);
    if (!response.ok || !body || body.ok === false || !body.extraction) {
      const message = body && typeof body.message === "string" && body.message.trim() ? body.message : failure;
      throw new StatementReadError(message);
    }
    const rows = body.extraction.transactions;
    return Array.isArray(rows) ? rows : [];
  } finally {
    clearTimeout(timer);
  }
}

interface PaymentSuggestions {
  matches: PaymentMatch[];
  /** For a file read locally: its rows with a date and an amount, and the incoming ones among them. */
  rowsRead?: number;
  incoming?: number;
}

/** Reads the suggestions of one statement file; throws a German error when nothing could be read. */
export async function readPaymentMatches(
  file: File,
  options: PaymentMatchOptions,
  services: PaymentMatchServices = pageServices,
): Promise<PaymentMatch[]> {
  return (await readPaymentSuggestions(file, options, services)).matches;
}

async function readPaymentSuggestions(
  file: File,
  options: PaymentMatchOptions,
  services: PaymentMatchServices,
): Promise<PaymentSuggestions> {
  const now = options.today ?? new Date();
  const { invoices, customers } = options;
  const creditNotes = options.creditNotes ?? [];
  const received = options.received ?? noReceivedPayments;
  if (!isScannedStatementFile(file)) {
    // Decoded and read as the bank statements view reads the file: a CSV as table, else as text.
    let text: string;
    try {
      text = decodeTextBytes(new Uint8Array(await file.arrayBuffer()));
    } catch {
      throw new StatementReadError(paymentMatchTexts.unreadable);
    }
    const read = statementEntriesFromFileText(text, file, now);
    if (read.refusal) throw new StatementReadError(read.refusal);
    return {
      matches: matchStatementEntries(read.entries, invoices, customers, now, creditNotes, received),
      rowsRead: read.rowsRead,
      incoming: read.entries.length,
    };
  }
  const errors: string[] = [];
  const note = (error: unknown) => {
    const message = errorText(error, paymentMatchTexts.unreadable);
    if (!message.includes("Kein externer Kontoauszug-Provider")) errors.push(message);
  };

  let text = "";
  try {
    text = String((await services.readDocumentText(file, { ocrScannedPdf: false })).text ?? "").trim();
  } catch (error) {
    note(error);
  }

  if (text) {
    const form = new FormData();
    form.append("text", text);
    form.append("sourceName", file.name);
    try {
      const rows = await requestRows(services, form, paymentMatchTexts.textRequestFailed);
      if (rows.length > 0)
        return { matches: matchPaymentsFromRows(rows, invoices, customers, now, creditNotes, received) };
    } catch (error) {
      note(error);
    }
    const fromText = matchPaymentsFromText(text, invoices, customers, now, creditNotes, received);
    if (fromText.length > 0) return { matches: fromText };
  }

  const form = new FormData();
  form.append("file", file, file.name);
  try {
    const rows = await requestRows(services, form, paymentMatchTexts.fileRequestFailed);
    if (rows.length > 0)
      return { matches: matchPaymentsFromRows(rows, invoices, customers, now, creditNotes, received) };
  } catch (error) {
    note(error);
  }

  if (text) return { matches: [] };
  throw new StatementReadError(errors[0] ?? paymentMatchTexts.noBookings);
}

function doneMessage(count: number, read: PaymentSuggestions): string {
  const found = count > 0 ? `${count} mögliche Zahlungseingänge gefunden.` : paymentMatchTexts.noneFound;
  if (read.rowsRead === undefined || read.incoming === undefined || read.rowsRead <= read.incoming) return found;
  // Every row is accounted for: only incoming bookings can settle an invoice.
  return `${found} Gelesen: ${read.rowsRead} Buchungszeile(n), davon ${read.incoming} Zahlungseingang/-eingänge; Ausgänge, Salden und nicht lesbare Zeilen begleichen keine Rechnung.`;
}

/** The active business at the start: the suggestions belong to it even if the user switches meanwhile. */
function activeBusinessOf(storage: KeyValueStorage): string | undefined {
  const document = readAccountDocument(storage);
  return document ? getActiveBusinessId(document) : undefined;
}

/**
 * Starts the payment matching of a statement file unless one is accepted or running. Resolves
 * when the job has ended; it never rejects, every failure ends in status "failed".
 */
export async function startPaymentMatchJob(
  file: File,
  options: PaymentMatchOptions,
  services: PaymentMatchServices = pageServices,
): Promise<void> {
  if (paymentMatchJobSlot.isBusy()) return;
  const startedAt = Date.now();
  const job: BackgroundJob = {
    id: createJobId(jobIdPrefixes.paymentMatch, startedAt),
    status: "accepted",
    acceptedAt: new Date(startedAt).toISOString(),
    fileName: file.name,
    message: acceptedMessage(file.name),
    step: paymentMatchTexts.preparing,
  };
  if (!paymentMatchJobSlot.startUnlessBusy(job)) return;
  const storage = services.storage();
  const businessId = activeBusinessOf(storage);
  paymentMatchJobSlot.update(job.id, {
    status: "running",
    message: paymentMatchTexts.running,
    step: isScannedStatementFile(file) ? paymentMatchTexts.readingByProvider : paymentMatchTexts.readingLocally,
  });
  try {
    const read = await readPaymentSuggestions(file, options, services);
    const { matches } = read;
    savePaymentMatches(storage, matches, businessId);
    const count = matches.length;
    paymentMatchJobSlot.update(job.id, {
      status: "done",
      finishedAt: new Date().toISOString(),
      matchCount: count,
      highMatchCount: matches.filter((match) => match.confidence === "high").length,
      message: doneMessage(count, read),
      step: count > 0 ? paymentMatchTexts.doneStep : paymentMatchTexts.noneFoundStep,
    });
  } catch (error) {
    try {
      savePaymentMatches(storage, [], businessId);
    } catch (saveError) {
      console.warn("Zahlungsvorschläge konnten nicht geleert werden:", saveError);
    }
    paymentMatchJobSlot.update(job.id, {
      status: "failed",
      finishedAt: new Date().toISOString(),
      message: errorText(error, paymentMatchTexts.unreadable),
      step: paymentMatchTexts.failedStep,
    });
  }
}

export function subscribePaymentMatchJob(listener: JobListener): () => void {
  return paymentMatchJobSlot.subscribe(listener);
}

export function clearPaymentMatchJob(): void {
  paymentMatchJobSlot.dismiss();
}

export function currentPaymentMatchJob(): BackgroundJob | null {
  return paymentMatchJobSlot.current();
}
