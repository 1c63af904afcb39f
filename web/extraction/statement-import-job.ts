import { measured } from "../base/step-marks";
import { boundBankTransaction } from "../accounting/text-bounds";
import { nextTask } from "../base/tasks";
import { longJobEndedEvent, statementImportDataChangedEvent, type WindowEvents } from "../accounting/window-events";
import type { BankTransaction } from "../accounting/records";
import { getRepository } from "../files/file-repository";
import { createJobId, type BackgroundJob, type JobListener } from "../store/background-job";
import { jobIdPrefixes, statementImportJobSlot } from "../store/job-slots";
import { normalizeWorkspaceData } from "../store/businesses";
import { defaultDataStorageKey, sharedPageDocument } from "../store/data-store";
import { monthWriteRefusal } from "../store/month-lock";
import type { LocalVaultFile, WorkspaceData } from "../store/types";
import type { DocumentText, DocumentTextOptions } from "./document-text";
import { createImportBatch, type ImportBatchInput } from "./import-batch";
import { errorText } from "../base/error-text";
import {
  pageJobEnvironment,
  readJobDocument,
  releaseJobDocument,
  writeJobDocument,
  type ImportJobEnvironment,
} from "./import-job-environment";
import { requestStatementExtraction, type ProviderResponse } from "./provider-client";
import { splitStatementPdf, type StatementPdfPart } from "./statement-pdf-split";
import { HandoverAssembler, type HandoverMessage } from "./statement-csv-handover";
import { accountedBookings, readStatementCsv, type StatementCsvReading } from "./statement-csv-reading";
import {
  accountStatement,
  binaryFileRefusal,
  heldKind,
  heldWords,
  isStatementCsvFile,
  leftOutHint,
  namedCount,
  readStatementText,
  statementNotice,
  type AccountOptions,
  type HeldKind,
  type MonthOfImport,
  type StatementAccount,
} from "./statement-reading";
import { parseStatementText, previewFromExtractedRows, type StatementParseOptions } from "./statement-text-parser";
import { decodeWindows1252 } from "./text-decoding";
import { removeStoredStatementDuplicates } from "./statement-duplicates";
import type { StatementExtraction, StatementExtractionRow, StatementPreview } from "./statement-rows";

// Imports the bank bookings of one statement file into a month, in the background: through the
// extraction provider for PDFs and photos the user allowed to send, else with the local text
// reader and statement parser. Long PDFs go out in parts of four pages, three at a time.

/** The change a statement import is, as the month guard names it. */
export const statementImportAction = "Kontoauszug importieren";
export const statementImportNoDataMessage = "Lokale App-Daten konnten für den Kontoauszug-Import nicht geladen werden.";
export const externalReadingFailedMessage =
  "KI-Kontoauszugsauslesung konnte nicht abgeschlossen werden. Bitte Provider/Internet prüfen und den Kontoauszug erneut importieren.";
const unreadableFileMessage = "Datei konnte nicht gelesen werden.";

const textTimeoutMs = 120000;
const fileTimeoutMs = 240000;
const partConcurrency = 3;

export interface StatementImportJobOptions {
  periodId: string;
  dataStorageKey?: string;
  allowExternal?: boolean;
  currentData?: WorkspaceData;
}

export interface StatementImportEnvironment extends ImportJobEnvironment {
  saveFile(file: File, kind: string): Promise<LocalVaultFile>;
  /**
   * Reads a bank CSV's text into the preview, with the account of its rows when `account` is
   * given; the page does it off the main thread.
   */
  readStatementCsv(
    text: string,
    options: StatementParseOptions,
    account?: AccountOptions,
  ): Promise<StatementCsvReading>;
  requestStatementExtraction(form: FormData, signal: AbortSignal, timeoutMs: number): Promise<ProviderResponse>;
  readDocumentText(file: File, options: DocumentTextOptions): Promise<DocumentText>;
  splitStatementPdf(file: File): Promise<StatementPdfPart[]>;
}

const pageEnvironment: StatementImportEnvironment = {
  ...pageJobEnvironment,
  saveFile: (file, kind) => getRepository().saveFile(file, kind),
  readStatementCsv: readStatementCsvOffThread,
  requestStatementExtraction: (form, signal, timeoutMs) => requestStatementExtraction(form, signal, timeoutMs),
  readDocumentText: async (file, options) => (await import("./document-text")).readDocumentText(file, options),
  splitStatementPdf,
};

export function currentStatementImportJob(): BackgroundJob | null {
  return statementImportJobSlot.current();
}

export function subscribeStatementImportJob(listener: JobListener): () => void {
  return statementImportJobSlot.subscribe(listener);
}

export function dismissStatementImportJob(): void {
  held = undefined;
  statementImportJobSlot.dismiss();
}

/** The bookings of the last import that break its statement's balances, and the run that read them. */
let held: { jobId: string; run: StatementImportRun; transactions: BankTransaction[]; kind: HeldKind } | undefined;

/**
 * The user's decision on the held bookings of the job in the slot: imported as read (duplicates of
 * stored bookings still left out) or left out. Answers the job's new message; nothing when the
 * slot holds no such job.
 */
export function decideHeldStatementBookings(importThem: boolean): string | undefined {
  const job = statementImportJobSlot.current();
  const waiting = held;
  if (!job || !waiting || waiting.jobId !== job.id) return undefined;
  held = undefined;
  let message: string;
  try {
    const imported = importThem ? waiting.run.commitHeld(waiting.transactions) : 0;
    message = importThem
      ? `${imported} Buchung(en), ${heldWords[waiting.kind].relative}, wurden wie gelesen importiert.`
      : `${waiting.transactions.length} Buchung(en), ${heldWords[waiting.kind].relative}, wurden weggelassen.`;
    if (waiting.run.written) waiting.run.dispatchWritten();
  } catch (error) {
    message = errorText(error) || unreadableFileMessage;
  } finally {
    releaseJobDocument(waiting.run.storageKey());
  }
  statementImportJobSlot.update(job.id, { heldCount: 0, message, step: message });
  return message;
}

// ---------------------------------------------------------------------------------------
// Pieces

/** Reads the CSV text in a worker; in place where none starts or it fails to answer. */
function readStatementCsvOffThread(
  text: string,
  options: StatementParseOptions,
  account?: AccountOptions,
): Promise<StatementCsvReading> {
  if (typeof Worker === "undefined") return Promise.resolve(readStatementCsv(text, options, account));
  return new Promise((resolve, reject) => {
    let worker: Worker;
    try {
      worker = new Worker(new URL("./statement-csv-worker.ts", import.meta.url), { type: "module" });
    } catch {
      resolve(readStatementCsv(text, options, account));
      return;
    }
    const inPlace = () => {
      worker.terminate();
      try {
        resolve(readStatementCsv(text, options, account));
      } catch (error) {
        reject(error);
      }
    };
    // The reading comes in slices, a task each; a slice that does not fit fails the reading.
    const assembler = new HandoverAssembler();
    worker.onmessage = (event: MessageEvent<HandoverMessage | { kind: "failed"; error?: string }>) => {
      const message = event.data;
      if (message.kind === "failed") {
        worker.terminate();
        reject(new Error(message.error ?? "Kontoauszug-CSV konnte nicht gelesen werden."));
        return;
      }
      let reading: StatementCsvReading | undefined;
      try {
        reading = assembler.take(message);
      } catch (error) {
        worker.terminate();
        reject(error);
        return;
      }
      if (!reading) return;
      worker.terminate();
      resolve(reading);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      inPlace();
    };
    worker.onmessageerror = inPlace;
    worker.postMessage({ text, options, account });
  });
}

export function isStatementPdf(file: File): boolean {
  return file.type === "application/pdf" || file.name.toLowerCase().endsWith(".pdf");
}

export function isStatementPhoto(file: File): boolean {
  const name = file.name.toLowerCase();
  return (
    file.type.startsWith("image/") || [".png", ".jpg", ".jpeg", ".webp", ".heic"].some((end) => name.endsWith(end))
  );
}

export function isStatementCsv(file: File): boolean {
  return isStatementCsvFile(file);
}

// Dates with year, or day and month alone as many statements print them ("02.03. 02.03. …").
const datePattern = /\b(?:\d{1,2}[./-]\d{1,2}[./-](?:\d{4}|\d{2})\b|\d{4}-\d{2}-\d{2}\b|\d{2}\.\d{2}\.(?=\s))/g;
const amountPattern = /(?<=^|\s)[+-]?\d{1,3}(?:[.\s]\d{3})*,\d{2}(?=\s|$)/gm;

/** At least 200 characters with at least two dates and two German money amounts. */
export function looksLikeStatementText(text: string): boolean {
  const trimmed = text.trim();
  if (trimmed.length < 200) return false;
  return (trimmed.match(datePattern)?.length ?? 0) >= 2 && (trimmed.match(amountPattern)?.length ?? 0) >= 2;
}

/** Runs the work over the items with at most `limit` at a time; results in item order. */
export async function runWithConcurrency<T, R>(
  items: readonly T[],
  limit: number,
  work: (item: T, index: number) => Promise<R>,
): Promise<R[]> {
  const results = new Array<R>(items.length);
  let next = 0;
  let failed = false;
  const worker = async () => {
    while (!failed && next < items.length) {
      const index = next;
      next += 1;
      try {
        results[index] = await work(items[index], index);
      } catch (error) {
        failed = true;
        throw error;
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
  return results;
}

/** Ids that the month already holds get a random suffix, so no two bookings share an id. */
function withUniqueIds(transactions: BankTransaction[], stored: readonly BankTransaction[]): BankTransaction[] {
  return withIdsUnused(transactions, new Set(stored.map((transaction) => transaction.id)));
}

/** The bookings with ids none of the used ones has, each taken into the used ones. */
function withIdsUnused(transactions: readonly BankTransaction[], used: Set<string>): BankTransaction[] {
  return transactions.map((transaction) => {
    let id = transaction.id;
    while (used.has(id)) id = `${transaction.id}-${Math.random().toString(36).slice(2, 8).padEnd(6, "0")}`;
    used.add(id);
    return id === transaction.id ? transaction : { ...transaction, id };
  });
}

interface CommitResult {
  imported: number;
  skipped: number;
  /** Every row of the try with a date and an amount, imported or named with its reason. */
  account: StatementAccount;
}

/** Bookings stamped with their import batch, and the batch. */
type Stamped = ReturnType<typeof createImportBatch>;

/** Bookings whose texts are made in one task ahead of the write. */
const textSlice = 500;

const nothing: CommitResult = { imported: 0, skipped: 0, account: { transactions: [], named: [], rowsRead: 0 } };

/** The month bookings are imported into, as "yyyy-mm" date prefix and label; nothing when unknown. */
function monthOfImport(data: WorkspaceData, periodId: string): MonthOfImport | undefined {
  const period = (Array.isArray(data.periods) ? data.periods : []).find((entry) => entry?.id === periodId);
  if (!period || !Number.isInteger(period.year) || !Number.isInteger(period.month)) return undefined;
  return {
    prefix: `${period.year}-${String(period.month).padStart(2, "0")}-`,
    label: String(period.label ?? periodId),
  };
}
const counts = (result: CommitResult) => result.imported > 0 || result.skipped > 0;

/** Of tries that imported nothing, the one that read the most rows: its notice names them. */
function mostRead(a: CommitResult | undefined, b: CommitResult): CommitResult {
  return a && a.account.rowsRead > b.account.rowsRead ? a : b;
}

// ---------------------------------------------------------------------------------------
// The job

class StatementImportRun {
  private ended = false;
  /** The announcement of the write, sent once the window has drawn a frame after it. */
  written: WindowEvents[typeof statementImportDataChangedEvent] | null = null;

  constructor(
    private readonly file: File,
    private readonly options: StatementImportJobOptions,
    private readonly env: StatementImportEnvironment,
    private readonly attachmentId: string,
    private readonly announce: (step: string) => void,
  ) {}

  step(text: string): void {
    if (!this.ended) this.announce(text);
  }

  end(): void {
    this.ended = true;
  }

  private key(): string {
    return this.options.dataStorageKey ?? defaultDataStorageKey;
  }

  storageKey(): string {
    return this.key();
  }

  /** Announces the last write. */
  dispatchWritten(): void {
    if (this.written) this.env.dispatch(statementImportDataChangedEvent, this.written);
    this.written = null;
  }

  /** Writes bookings the user chose to import as read; bookings stored meanwhile are not added twice. */
  commitHeld(transactions: readonly BankTransaction[]): number {
    const { data, stored } = this.storedNow();
    if (!data) throw new Error(statementImportNoDataMessage);
    const refusal = monthWriteRefusal(data, [this.options.periodId], statementImportAction);
    if (refusal) throw new Error(refusal);
    const fresh = removeStoredStatementDuplicates(transactions, stored, this.options.periodId).transactions;
    if (fresh.length === 0) return 0;
    const stamped = this.stamp({ transactions: fresh, named: [], rowsRead: fresh.length }, stored);
    const written = measured("zantor-job-write", () =>
      writeJobDocument(this.env, this.key(), this.documentWith(data, stamped, stored)),
    );
    this.written = { periodId: this.options.periodId, rowCount: stamped.transactions.length, written };
    return stamped.transactions.length;
  }

  private fileName(): string {
    return this.file.name;
  }

  /** The stored bookings and the month of the import in the document as it is stored now. */
  private storedNow(): { data: WorkspaceData | undefined; stored: BankTransaction[]; month?: MonthOfImport } {
    const data = readJobDocument(this.env, this.key(), this.options.currentData);
    const stored = data && Array.isArray(data.bankTransactions) ? data.bankTransactions : [];
    return { data, stored, month: data ? monthOfImport(data, this.options.periodId) : undefined };
  }

  /** The bookings with the statement's file, their texts within their bounds. */
  private withAttachment(transactions: readonly BankTransaction[]): BankTransaction[] {
    return transactions.map((transaction) => {
      const bounded = boundBankTransaction(transaction);
      return this.attachmentId ? { ...bounded, statementAttachmentId: this.attachmentId } : bounded;
    });
  }

  private batchInput(): ImportBatchInput {
    return {
      periodId: this.options.periodId,
      source: "statement_pdf",
      fileName: this.fileName() || "Kontoauszug",
      note: this.attachmentId ? `Originaldatei lokal gespeichert: ${this.attachmentId}` : "Kontoauszug-Import",
    };
  }

  /** The bookings of the account as written: with the statement's file, ids unique, stamped with the batch. */
  private stamp(account: StatementAccount, stored: readonly BankTransaction[]): Stamped {
    return createImportBatch(withUniqueIds(this.withAttachment(account.transactions), stored), this.batchInput());
  }

  /**
   * The bookings of an account made ahead as `stamp` makes them, a slice a task with their texts,
   * so neither this nor the write in `commit` stamps or stringifies all of them in one task.
   */
  private async stampAhead(account: StatementAccount, stored: readonly BankTransaction[]): Promise<Stamped> {
    const used = new Set(stored.map((transaction) => transaction.id));
    // One batch of one moment for every slice: the same id and time.
    const now = Date.now();
    const transactions: BankTransaction[] = [];
    for (let from = 0; from < account.transactions.length; from += textSlice) {
      await nextTask();
      const fresh = this.withAttachment(account.transactions.slice(from, from + textSlice));
      const part = createImportBatch(withIdsUnused(fresh, used), this.batchInput(), now);
      for (const transaction of part.transactions) transactions.push(transaction);
    }
    const { batch } = createImportBatch([], this.batchInput(), now);
    return {
      batch: {
        ...batch,
        transactionIds: transactions.map((transaction) => transaction.id),
        rowCount: transactions.length,
      },
      transactions,
    };
  }

  /** The document with the stamped bookings in front of the stored ones and their batch. */
  private documentWith(data: WorkspaceData, stamped: Stamped, stored: readonly BankTransaction[]): WorkspaceData {
    const batches = Array.isArray(data.importBatches) ? data.importBatches : [];
    return {
      ...data,
      bankTransactions: [...stamped.transactions, ...stored],
      importBatches: [stamped.batch, ...batches],
    };
  }

  /**
   * The document the commit will write, made with its text a task ahead while the page holds
   * the stored document, still the one the bookings were stamped against; the write then copies
   * no text. Nothing is parsed for it: a document the page does not hold is left to the commit.
   */
  private async documentAhead(
    stamped: Stamped,
    against: readonly BankTransaction[],
  ): Promise<{ data: WorkspaceData; document: WorkspaceData } | undefined> {
    const storage = this.env.storage();
    const key = this.key();
    const held = storage ? sharedPageDocument(storage, key, storage.getItem(key)) : undefined;
    if (!held || typeof held !== "object" || Array.isArray(held)) return undefined;
    const data = held as WorkspaceData;
    const stored = Array.isArray(data.bankTransactions) ? data.bankTransactions : [];
    if (stored !== against || monthWriteRefusal(data, [this.options.periodId], statementImportAction)) {
      return undefined;
    }
    const document = this.documentWith(data, stamped, stored);
    // The write in a task of its own.
    await nextTask();
    return { data, document };
  }

  /**
   * Reads, accounts for every row and writes in one go: nothing else can change the document
   * between. Bookings of another month, duplicates, pending, balance and 0,00 rows are left out
   * and named in the notice, never booked. An account made ahead (off the main thread), and its
   * bookings stamped ahead, are taken only while the stored bookings are still the ones they
   * were made against.
   */
  commit(
    preview: StatementPreview,
    ahead?: {
      account: StatementAccount;
      against: readonly BankTransaction[];
      month?: string;
      stamped?: Stamped;
      made?: { data: WorkspaceData; document: WorkspaceData };
    },
  ): CommitResult {
    const { data, stored, month } = this.storedNow();
    const current = ahead && ahead.against === stored && ahead.month === month?.prefix ? ahead : undefined;
    const account = current
      ? current.account
      : accountStatement(preview, { periodId: this.options.periodId, month, stored });
    const skipped = namedCount(account, "duplicate");
    if (account.transactions.length === 0) return { imported: 0, skipped, account };
    if (!data) throw new Error(statementImportNoDataMessage);
    // The month may have been locked, or its business deleted, while the file was read.
    const refusal = monthWriteRefusal(data, [this.options.periodId], statementImportAction);
    if (refusal) throw new Error(refusal);
    const stamped = current?.stamped ?? this.stamp(account, stored);
    const made = current?.stamped && current.made?.data === data ? current.made.document : undefined;
    const written = measured("zantor-job-write", () =>
      writeJobDocument(this.env, this.key(), made ?? this.documentWith(data, stamped, stored)),
    );
    const imported = stamped.transactions.length;
    this.written = { periodId: this.options.periodId, rowCount: imported, written };
    return { imported, skipped, account };
  }

  private parseOptions() {
    return { periodId: this.options.periodId, checkDuplicates: false, statementFileName: this.fileName() };
  }

  private commitRows(rows: unknown, sourceText?: string): CommitResult {
    const list = Array.isArray(rows) ? (rows as StatementExtractionRow[]) : [];
    return this.commit(
      previewFromExtractedRows(list, { ...this.parseOptions(), ...(sourceText !== undefined ? { sourceText } : {}) }),
    );
  }

  private async request(form: FormData, timeoutMs: number): Promise<Partial<StatementExtraction> | undefined> {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), timeoutMs);
    try {
      const response = await this.env.requestStatementExtraction(form, controller.signal, timeoutMs);
      if (!response.ok) return undefined;
      const body = (await response.json()) as { ok?: unknown; extraction?: unknown } | null;
      if (!body || body.ok !== true || !body.extraction || typeof body.extraction !== "object") return undefined;
      return body.extraction as Partial<StatementExtraction>;
    } catch {
      return undefined;
    } finally {
      clearTimeout(timer);
    }
  }

  requestStatementFile(file: File, timeoutMs: number): Promise<Partial<StatementExtraction> | undefined> {
    const form = new FormData();
    form.append("file", file);
    return this.request(form, timeoutMs);
  }

  async requestStatementText(
    text: string,
    sourceName: string,
    timeoutMs: number,
  ): Promise<Partial<StatementExtraction> | undefined> {
    const trimmed = text.trim();
    if (!trimmed) return undefined;
    const form = new FormData();
    form.append("text", trimmed);
    form.append("sourceName", sourceName);
    return this.request(form, timeoutMs);
  }

  async extractStatementParts(parts: readonly StatementPdfPart[]): Promise<StatementExtractionRow[]> {
    let finished = 0;
    // Once a part has failed the whole read has failed: requests already sent run on, but no
    // part is sent again.
    let failed = false;
    const perPart = await runWithConcurrency(parts, partConcurrency, async (part) => {
      let extraction = await this.requestStatementFile(part.file, fileTimeoutMs);
      if (!extraction && !failed) {
        this.step(`KI-Paket Seiten ${part.startPage}-${part.endPage} wird einmal wiederholt.`);
        extraction = await this.requestStatementFile(part.file, fileTimeoutMs);
      }
      if (!extraction) {
        failed = true;
        throw new Error(
          `KI-Auslesung der Kontoauszugsseiten ${part.startPage}-${part.endPage} wurde auch beim zweiten Versuch nicht abgeschlossen.`,
        );
      }
      finished += 1;
      this.step(`${finished}/${parts.length} KI-Pakete ausgewertet.`);
      const rows = Array.isArray(extraction.transactions) ? extraction.transactions : [];
      return rows.map((row) => {
        const page =
          row && typeof row.statementPage === "number" && row.statementPage > 0 ? row.statementPage : undefined;
        return { ...row, statementPage: page !== undefined ? page + part.startPage - 1 : part.startPage };
      });
    });
    return perPart.flat();
  }

  private async readText(ocrScannedPdf: boolean): Promise<string> {
    const read = await this.env.readDocumentText(this.file, { ocrScannedPdf });
    const text = typeof read?.text === "string" ? read.text : "";
    if (text === "" && Array.isArray(read?.warnings) && read.warnings.length > 0) {
      const { documentTextWarnings } = await import("./document-text");
      if (read.warnings.includes(documentTextWarnings.unsupportedType))
        throw new Error(await this.unsupportedFileMessage(documentTextWarnings.unsupportedType));
    }
    return text;
  }

  /** Why a file of a type no reader knows is not imported: a workbook is named as such. */
  private async unsupportedFileMessage(unsupported: string): Promise<string> {
    let head = "";
    try {
      head = decodeWindows1252(new Uint8Array(await this.file.slice(0, 4096).arrayBuffer()));
    } catch {
      // Unreadable bytes: the general sentence.
    }
    return binaryFileRefusal(head) ?? `Kontoauszug nicht importiert: ${unsupported}`;
  }

  private async external(): Promise<CommitResult> {
    const pdf = isStatementPdf(this.file);
    let text = "";
    let best: CommitResult | undefined;
    if (pdf) {
      this.step("PDF-Text wird für die KI vorbereitet.");
      text = await this.readText(false);
      const parts = await this.env.splitStatementPdf(this.file);
      if (parts.length > 1) {
        this.step(`${parts[0].totalPages} PDF-Seiten werden parallel in ${parts.length} KI-Paketen gelesen.`);
        const rows = await this.extractStatementParts(parts);
        const result = this.commitRows(rows);
        if (counts(result)) return result;
        best = mostRead(best, result);
      }
      if (looksLikeStatementText(text)) {
        this.step("KI liest die PDF-Textschicht und erkennt Rechnungsnummern.");
        const extraction = await this.requestStatementText(text, this.fileName(), textTimeoutMs);
        if (extraction) {
          const result = this.commitRows(extraction.transactions, text);
          if (counts(result)) return result;
          best = mostRead(best, result);
        }
      }
    }
    this.step(
      pdf
        ? "KI liest die Original-PDF und erkennt alle Bankbuchungen."
        : "KI liest das Foto und erkennt alle Bankbuchungen.",
    );
    const extraction = await this.requestStatementFile(this.file, fileTimeoutMs);
    if (extraction) {
      const result = this.commitRows(extraction.transactions, text);
      if (counts(result)) return result;
      best = mostRead(best, result);
    }
    // Rows were read but none could be imported (another month, pending, 0,00): the notice names
    // them, rather than blaming the provider.
    if (best && best.account.rowsRead > 0) return best;
    throw new Error(externalReadingFailedMessage);
  }

  private async local(): Promise<CommitResult> {
    if (isStatementCsv(this.file)) {
      this.step("CSV-Kontoauszug wird als Tabelle gelesen.");
      const text = await this.readText(false);
      const { stored, month } = this.storedNow();
      const periodId = this.options.periodId;
      const reading = await this.env.readStatementCsv(text, this.parseOptions(), {
        periodId,
        month,
        stored: accountedBookings(stored, periodId),
      });
      if (reading.refusal) throw new Error(reading.refusal);
      if (!reading.account) return this.commit(reading.preview);
      // The answer is taken in a task of its own, the stamping in the next.
      await nextTask();
      const stamped =
        reading.account.transactions.length > 0 ? await this.stampAhead(reading.account, stored) : undefined;
      const made = stamped ? await this.documentAhead(stamped, stored) : undefined;
      return this.commit(reading.preview, {
        account: reading.account,
        against: stored,
        month: month?.prefix,
        stamped,
        made,
      });
    }
    let first: CommitResult | undefined;
    if (!isStatementPhoto(this.file)) {
      this.step("Lokaler Text wird gelesen.");
      const text = await this.readText(false);
      if (text) {
        this.step("Lokaler Text wird in Bankbuchungen umgewandelt.");
        const reading = readStatementText(text, this.file, this.parseOptions());
        if (reading.refusal) throw new Error(reading.refusal);
        first = this.commit(reading.preview);
        if (counts(first)) return first;
      }
    }
    this.step("Letzte OCR-Auslese wird versucht.");
    const text = await this.readText(true);
    const last = text ? this.commit(parseStatementText(text, this.parseOptions())) : nothing;
    // The rows the text layer named stay named when OCR reads less.
    return counts(last) ? last : mostRead(first, last);
  }

  run(): Promise<CommitResult> {
    const external = this.options.allowExternal === true && (isStatementPdf(this.file) || isStatementPhoto(this.file));
    return external ? this.external() : this.local();
  }
}

/** " in <business>, <month>" of the month the bookings go to, so a message read after a switch says where they went. */
function targetText(data: WorkspaceData | undefined, periodId: string): string {
  if (!data || !Array.isArray(data.periods)) return "";
  const period = normalizeWorkspaceData(data).periods.find((entry) => entry.id === periodId);
  return period ? ` in ${[period.businessName, period.label].filter(Boolean).join(", ")}` : "";
}

export async function startStatementImportJob(
  file: File,
  options: StatementImportJobOptions,
  environment: Partial<StatementImportEnvironment> = {},
): Promise<void> {
  if (statementImportJobSlot.isBusy() || !file) return;
  held = undefined;
  const env: StatementImportEnvironment = { ...pageEnvironment, ...environment };
  const startedAt = Date.now();
  const job: BackgroundJob = {
    id: createJobId(jobIdPrefixes.statementImport, startedAt),
    fileName: file.name,
    status: "accepted",
    acceptedAt: new Date(startedAt).toISOString(),
    message: `Datei "${file.name}" wurde angenommen. Mehrseitige PDFs können wenige Minuten dauern. Du kannst währenddessen weiterarbeiten.`,
    step: "Datei wird lokal für die Druckmappe gesichert.",
  };
  if (!statementImportJobSlot.startUnlessBusy(job)) return;
  const update = (patch: Partial<BackgroundJob>) => statementImportJobSlot.update(job.id, patch);

  let run: StatementImportRun | undefined;
  try {
    update({
      status: "running",
      message: "Auswertung läuft. Du kannst zu Belege oder Dashboard wechseln.",
      step: "Originaldatei wird lokal gespeichert.",
    });
    const stored = await env.saveFile(file, "statement");
    run = new StatementImportRun(file, options, env, stored?.id ?? "", (step) => update({ step }));
    const result = await run.run();
    // The views take up the bookings in a task of their own, so the window draws between.
    if (run.written) {
      await nextTask();
      env.dispatch(statementImportDataChangedEvent, run.written);
    }
    const { imported, skipped } = result;
    run.end();
    const waiting = result.account.held ?? [];
    const kind = heldKind(result.account);
    if (waiting.length > 0) held = { jobId: job.id, run, transactions: waiting, kind };
    const done = imported > 0 || skipped > 0 || waiting.length > 0;
    const message = statementNotice(result.account, imported, targetText(options.currentData, options.periodId));
    update({
      status: done ? "done" : "failed",
      message,
      step: `${imported > 0 ? "Import abgeschlossen." : skipped > 0 ? "Keine neuen Buchungen." : "Keine Buchungen erkannt."}${leftOutHint(result.account)}`,
      finishedAt: new Date().toISOString(),
      rowCount: imported,
      skippedDuplicateCount: skipped,
      ...(waiting.length > 0 ? { heldCount: waiting.length, heldKind: kind } : {}),
    });
    env.notify(done ? "Kontoauszug fertig ausgewertet" : "Kontoauszug nicht importiert", message);
  } catch (error) {
    run?.end();
    if (run?.written) env.dispatch(statementImportDataChangedEvent, run.written);
    const message = errorText(error) || unreadableFileMessage;
    update({ status: "failed", finishedAt: new Date().toISOString(), message, step: "Import abgebrochen." });
    env.notify("Kontoauszug nicht importiert", message);
  } finally {
    releaseJobDocument(options.dataStorageKey ?? defaultDataStorageKey);
    env.dispatch(longJobEndedEvent, { job: "statement-import" });
  }
}
