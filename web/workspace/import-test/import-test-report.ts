// The import test: a file is read with the reader the real import would use, and only a report of
// what was recognised is kept (newest first, at most 25). Nothing is imported.

import type { BankTransaction } from "../../accounting/records";
import type { BankCsvParseResult } from "../../extraction/bank-csv";
import {
  accountStatement,
  leftOutSentences,
  namedCount,
  readStatementText,
  statementTableText,
  type MonthOfImport,
  type StatementAccount,
} from "../../extraction/statement-reading";
import { writeCsv } from "../../extraction/csv-writer";
import { previewFromBankCsv } from "../../extraction/statement-text-parser";
import type { DocumentText } from "../../extraction/document-text";
import type { StatementExtraction, StatementExtractionRow, StatementPreview } from "../../extraction/statement-rows";
import { previewExcelWorkbook } from "../../extraction/workbook-preview";
import type { ImportTestReport } from "../../store/types";
import { formatMoney } from "../shared/labels";
import type { ConsentKind } from "../../reading/receipt-files";
import type { ReceiptReadResult } from "../../reading/reading-environment";

export const importTestKinds = ["kontoauszug", "beleg", "csv", "excel", "sonstiges"] as const;
export type ImportTestKind = (typeof importTestKinds)[number];
export const importTestStatuses = ["unchecked", "accepted", "needs_correction", "failed"] as const;
export const maxImportTestReports = 25;
export const statementTestTimeoutMs = 120000;
export const importTestCsvFileName = "import-testberichte.csv";

export type ImportReader = "workbook" | "receipt" | "csv" | "statement" | "text";

interface ProviderAnswer {
  ok: boolean;
  json(): Promise<unknown>;
}

/** The readers the real imports use; the page passes its own, tests their stand-ins. */
export interface ImportTestReaders {
  /** The report of a workbook read (`workbookReportBody`; the page reads it in a worker). */
  readWorkbook(bytes: Uint8Array, fileName: string, context: ImportTestContext): Promise<ReportBody>;
  readDocumentText(file: File, options?: { ocrScannedPdf?: boolean }): Promise<DocumentText>;
  requestStatementExtraction(form: FormData, signal: AbortSignal, timeoutMs: number): Promise<ProviderAnswer>;
  previewFromExtractedRows(
    rows: StatementExtractionRow[],
    options: {
      periodId: string;
      existingTransactions: readonly BankTransaction[];
      statementFileName: string;
      sourceText: string;
    },
  ): StatementPreview;
  parseStatementText(
    text: string,
    options: { periodId: string; existingTransactions: readonly BankTransaction[]; statementFileName: string },
  ): StatementPreview;
  readReceiptFile(file: File, useProvider: boolean): Promise<ReceiptReadResult>;
  askReceiptConsent(kind: ConsentKind, file: File): boolean;
}

export interface ImportTestContext {
  kind: ImportTestKind | string;
  notes: string;
  periodId: string;
  existingTransactions: readonly BankTransaction[];
  /** The month an import would go to: bookings of other months are named as the import names them. */
  month?: MonthOfImport;
  now?: Date;
}

/** The reader for a kind and file name: workbook, receipt, bank CSV, statement, else plain text. */
export function selectImportReader(kind: string, fileName: string): ImportReader {
  const name = fileName.toLowerCase();
  if (kind === "excel" || name.endsWith(".xlsx") || name.endsWith(".xls")) return "workbook";
  if (kind === "beleg") return "receipt";
  if (kind === "csv" || name.endsWith(".csv")) return "csv";
  if (kind === "kontoauszug") return "statement";
  return "text";
}

export type ReportBody = Pick<ImportTestReport, "provider" | "status" | "summary" | "warnings"> &
  Partial<Pick<ImportTestReport, "recognizedRows" | "errorRows" | "duplicateRows" | "recognizedFields" | "details">>;

function reportHead(file: File, context: ImportTestContext) {
  const now = context.now ?? new Date();
  return {
    id: `import-test-${now.getTime()}`,
    createdAt: now.toISOString(),
    fileName: file.name,
    fileType: file.type || "unbekannt",
    kind: context.kind,
  };
}

/** The stored report with its fields in their fixed order; fields without a value are left out. */
function assembleReport(file: File, context: ImportTestContext, body: ReportBody): ImportTestReport {
  const notes = context.notes.trim() ? context.notes : undefined;
  const ordered: Record<string, unknown> = {
    ...reportHead(file, context),
    notes,
    provider: body.provider,
    status: body.status,
    summary: body.summary,
    recognizedRows: body.recognizedRows,
    errorRows: body.errorRows,
    duplicateRows: body.duplicateRows,
    recognizedFields: body.recognizedFields,
    details: body.details,
    warnings: body.warnings,
  };
  for (const key of Object.keys(ordered)) if (ordered[key] === undefined) delete ordered[key];
  return ordered as unknown as ImportTestReport;
}

export function failureReport(file: File, context: ImportTestContext): ImportTestReport {
  const report: Record<string, unknown> = {
    ...reportHead(file, context),
    provider: "nicht verarbeitet",
    status: "failed",
    summary: "Datei konnte im Testmodus nicht verarbeitet werden.",
    warnings: ["Verarbeitung fehlgeschlagen. Bitte Dateityp, Lesbarkeit oder Provider-Konfiguration prüfen."],
  };
  if (context.notes.trim()) report.notes = context.notes;
  return report as unknown as ImportTestReport;
}

function mappedHeaders(result: Pick<BankCsvParseResult, "mapping">): string[] {
  return Object.values(result.mapping ?? {}).filter(
    (header): header is string => typeof header === "string" && header !== "",
  );
}

async function fileBytes(file: File): Promise<Uint8Array> {
  return new Uint8Array(await file.arrayBuffer());
}

/** The report of a workbook read in place. */
export async function workbookReportBody(
  bytes: Uint8Array,
  fileName: string,
  context: ImportTestContext,
): Promise<ReportBody> {
  const preview = await previewExcelWorkbook(bytes, {
    fileName,
    periodId: context.periodId,
    existingTransactions: context.existingTransactions,
  });
  const sheet = preview.selectedSheet || "Excel";
  const bank = preview.bankPreview;
  return {
    provider: "XLSX-Parser",
    status: preview.warnings.length > 0 ? "needs_correction" : "unchecked",
    summary: bank
      ? `${sheet}: ${bank.validRows.length} gültige Bankzeile(n), ${bank.invalidRows.length} Fehlerzeile(n), ${bank.duplicateRows.length} Duplikat(e).`
      : `${sheet}: ${preview.dataRows} Datenzeile(n), ${preview.headers.length} Spalte(n).`,
    recognizedRows: bank ? bank.validRows.length : preview.dataRows,
    errorRows: bank ? bank.invalidRows.length : undefined,
    duplicateRows: bank ? bank.duplicateRows.length : undefined,
    recognizedFields: bank ? mappedHeaders(bank) : [...preview.headers],
    details: [
      ...preview.sheetSummaries.map(
        (summary) =>
          `${summary.sheetName}: ${summary.dataRows} Datenzeile(n), ${summary.validBankRows} gültige Bankzeile(n), ${summary.errorRows} Fehler, ${summary.duplicateRows} Duplikate`,
      ),
      // The selected sheet's rows that are no booking to import (pending, balance, another currency), named.
      ...(bank
        ? (accountDetails(
            importAccount(previewFromBankCsv(bank, { periodId: context.periodId, statementFileName: fileName }), {
              ...context,
              existingTransactions: [],
            }),
          ) ?? [])
        : []),
    ],
    warnings: [...preview.warnings],
  };
}

function isPresentNumber(value: unknown): boolean {
  return typeof value === "number" && Number.isFinite(value);
}

async function receiptReport(file: File, readers: ImportTestReaders): Promise<ReportBody> {
  const allowProvider = readers.askReceiptConsent("Beleg", file);
  const result = await readers.readReceiptFile(file, allowProvider);
  const extracted = result.extracted ?? { warnings: [], rawText: "" };
  const supplier = String(extracted.supplier ?? "").trim();
  const fields: string[] = [];
  if (supplier) fields.push("Lieferant");
  if (String(extracted.invoiceDate ?? "").trim()) fields.push("Datum");
  if (String(extracted.invoiceNumber ?? "").trim()) fields.push("Rechnungsnummer");
  if (isPresentNumber(extracted.grossAmount)) fields.push("Brutto");
  if (isPresentNumber(extracted.netAmount)) fields.push("Netto");
  if (isPresentNumber(extracted.vatAmount)) fields.push("USt");
  if (extracted.vatRate !== undefined && extracted.vatRate !== null) fields.push("Steuersatz");
  const warnings = [...(result.warnings ?? [])];
  return {
    provider: result.provider,
    status: warnings.length > 0 ? "needs_correction" : "unchecked",
    summary: [
      supplier ? `Lieferant ${supplier}` : "Lieferant offen",
      isPresentNumber(extracted.grossAmount)
        ? `Brutto ${formatMoney(extracted.grossAmount as number)}`
        : "Brutto offen",
      isPresentNumber(extracted.vatAmount) ? `USt ${formatMoney(extracted.vatAmount as number)}` : "USt offen",
    ].join(" · "),
    recognizedFields: fields,
    warnings,
  };
}

/** The split the import would make, against the stored bookings and the month. */
function importAccount(preview: StatementPreview, context: ImportTestContext): StatementAccount {
  return accountStatement(preview, {
    periodId: context.periodId,
    month: context.month,
    stored: context.existingTransactions,
  });
}

/** The named rows beyond errors and duplicates, one sentence per reason, and the rows read. */
function accountDetails(account: StatementAccount): string[] | undefined {
  const sentences = leftOutSentences(account).filter((sentence) => !/konnten nicht gelesen werden/.test(sentence));
  if (account.named.length === 0 && !account.unusedColumns?.length) return undefined;
  return [
    ...sentences,
    `Gelesen: ${account.rowsRead} Buchungszeile(n), davon ${account.transactions.length} zum Import.`,
  ];
}

async function bankCsvReport(file: File, context: ImportTestContext, readers: ImportTestReaders): Promise<ReportBody> {
  const read = await readers.readDocumentText(file);
  const { preview, refusal, table } = readStatementText(
    read.text,
    { name: file.name, type: "text/csv" },
    {
      periodId: context.periodId,
      statementFileName: file.name,
    },
  );
  const account = importAccount(preview, context);
  // Every row with an error counts here, also a note below the table that the import passes over.
  const unread = preview.invalidRows.length;
  const duplicates = namedCount(account, "duplicate");
  const errors = refusal ? [refusal] : preview.errors;
  return {
    provider: "CSV-Parser",
    // A reading that breaks the file's own balances needs a look, as the import holds its rows.
    status: errors.length > 0 || account.breaks ? "needs_correction" : "unchecked",
    summary: `${account.transactions.length} gültige Zeile(n), ${unread} Fehlerzeile(n), ${duplicates} mögliche Duplikate.`,
    recognizedRows: account.transactions.length,
    errorRows: unread,
    duplicateRows: duplicates,
    recognizedFields: table ? mappedHeaders(table) : [],
    details: accountDetails(account),
    warnings: [...(read.warnings ?? []), ...errors],
  };
}

interface StatementAnswer {
  extraction: StatementExtraction;
  provider: string;
}

/** One provider request, aborted after 120 s; any failure counts as no answer. */
export async function requestTestStatementExtraction(
  file: File,
  readers: Pick<ImportTestReaders, "requestStatementExtraction">,
  timeoutMs = statementTestTimeoutMs,
): Promise<StatementAnswer | null> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    const form = new FormData();
    form.append("file", file);
    const response = await readers.requestStatementExtraction(form, controller.signal, timeoutMs);
    if (!response.ok) return null;
    const json = (await response.json()) as { ok?: unknown; extraction?: unknown; provider?: unknown } | null;
    if (!json || json.ok !== true || !json.extraction || typeof json.extraction !== "object") return null;
    return {
      extraction: json.extraction as StatementExtraction,
      provider: json.provider === "openai" ? "OpenAI" : "externe Kontoauszuganalyse",
    };
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

async function statementReport(
  file: File,
  context: ImportTestContext,
  readers: ImportTestReaders,
): Promise<ReportBody> {
  // Duplicates are judged by the import's own rule in the account below.
  const options = { periodId: context.periodId, existingTransactions: [], statementFileName: file.name };
  const answer = readers.askReceiptConsent("Kontoauszug", file)
    ? await requestTestStatementExtraction(file, readers)
    : null;
  let preview: StatementPreview;
  let warnings: string[] = [];
  if (answer) {
    const source = await readers.readDocumentText(file, { ocrScannedPdf: false });
    const rows = Array.isArray(answer.extraction.transactions) ? answer.extraction.transactions : [];
    preview = readers.previewFromExtractedRows(rows, { ...options, sourceText: source.text });
    warnings = Array.isArray(answer.extraction.warnings) ? answer.extraction.warnings.map(String) : [];
  } else {
    const read = await readers.readDocumentText(file, { ocrScannedPdf: true });
    preview = statementTableText(read.text, options) ?? readers.parseStatementText(read.text, options);
  }
  const account = importAccount(preview, context);
  const incoming = account.transactions.filter((transaction) => transaction.amount > 0).length;
  const unread = namedCount(account, "unreadable");
  return {
    provider: answer ? answer.provider : "lokaler Text-/OCR-Parser",
    status: preview.errors.length > 0 || account.breaks ? "needs_correction" : "unchecked",
    summary: `${incoming} Eingang/Eingänge, ${account.transactions.length - incoming} Ausgang/Ausgänge, ${unread} Fehlerzeile(n).`,
    recognizedRows: account.transactions.length,
    errorRows: unread,
    duplicateRows: namedCount(account, "duplicate"),
    recognizedFields: ["Datum", "Buchungstext", "Betrag", "Richtung"],
    details: accountDetails(account),
    warnings: [...warnings, ...preview.errors],
  };
}

async function textReport(file: File, readers: ImportTestReaders): Promise<ReportBody> {
  const read = await readers.readDocumentText(file);
  const text = String(read.text ?? "");
  const hasText = text.trim() !== "";
  return {
    provider: "Textauslese",
    status: hasText ? "unchecked" : "failed",
    summary: hasText ? `Textauszug mit ${text.length} Zeichen erstellt.` : "Kein Text erkannt.",
    recognizedRows: text.split(/\r?\n/).filter((line) => line.trim() !== "").length,
    warnings: [...(read.warnings ?? [])],
  };
}

/** Reads the file with its reader and answers the report; a reader that throws yields the failure report. */
export async function runImportTest(
  file: File,
  context: ImportTestContext,
  readers: ImportTestReaders,
): Promise<ImportTestReport> {
  try {
    const reader = selectImportReader(String(context.kind), file.name);
    const body =
      reader === "workbook"
        ? await readers.readWorkbook(await fileBytes(file), file.name, context)
        : reader === "receipt"
          ? await receiptReport(file, readers)
          : reader === "csv"
            ? await bankCsvReport(file, context, readers)
            : reader === "statement"
              ? await statementReport(file, context, readers)
              : await textReport(file, readers);
    return assembleReport(file, context, body);
  } catch (error) {
    console.warn("Import-Test fehlgeschlagen:", error instanceof Error ? error.message : String(error));
    return failureReport(file, context);
  }
}

/** The new report in front, at most 25 kept. */
export function withNewReport(
  reports: readonly ImportTestReport[] | undefined,
  report: ImportTestReport,
): ImportTestReport[] {
  return [report, ...(reports ?? [])].slice(0, maxImportTestReports);
}

export function rateReport(reports: readonly ImportTestReport[], id: string, status: string): ImportTestReport[] {
  return reports.map((report) => (report.id === id ? { ...report, status } : report));
}

export function correctReport(
  reports: readonly ImportTestReport[],
  id: string,
  manualCorrection: string,
): ImportTestReport[] {
  return reports.map((report) => (report.id === id ? { ...report, manualCorrection } : report));
}

/** All reports as CSV, with the columns of the newest report; empty text without reports. */
export function importTestReportsCsv(reports: readonly ImportTestReport[] | undefined): string {
  return writeCsv((reports ?? []).map((report) => ({ ...report })));
}

export interface ImportTestCounts {
  total: number;
  needsCorrection: number;
  accepted: number;
  failed: number;
}

export function importTestCounts(reports: readonly ImportTestReport[] | undefined): ImportTestCounts {
  const list = reports ?? [];
  return {
    total: list.length,
    needsCorrection: list.filter((report) => report.status === "needs_correction").length,
    accepted: list.filter((report) => report.status === "accepted").length,
    failed: list.filter((report) => report.status === "failed").length,
  };
}
