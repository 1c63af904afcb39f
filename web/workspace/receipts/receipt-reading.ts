// Reading a document file into a receipt of the active month: consent to external analysis,
// the provider upload with its text hint or page image, the local reading, the plausibility
// rules and the builders of read, unreadable and e-invoice receipts.

import { categorizeTransaction } from "../../accounting/categories";
import {
  formatEuro,
  maxAmountIntegerDigits,
  netFromGross,
  readAmountText,
  roundToCents,
  vatFromGross,
} from "../../accounting/money";
import type { DuplicateReceiptFinding, Receipt, ReceiptVatRate, VatSplit } from "../../accounting/records";
import {
  creditReceiptNote,
  figureProblemsNote,
  isIsoDate,
  isSplitRate,
  receiptFigureProblems,
  splitFromLines,
  splitLines,
  splitRates,
  type SplitLine,
  vatFitsRate,
} from "../../accounting/receipt-figures";
import { isUnlikelySupplier } from "../../accounting/supplier-names";
import type { IncomingEInvoiceSummary, IncomingTaxSubtotal } from "../../documents/xrechnung-reader";
import { pageTextFromItems, readDocumentText } from "../../extraction/document-text";
import type { PdfDocumentLike, PdfPageLike, PdfRenderer, PdfViewportLike } from "../../extraction/pdf-renderer";
import { loadPageRenderer } from "../../extraction/pdf-renderer";
import {
  isProviderConfigured,
  providerFeatures,
  networkFailureMessage,
  requestReceiptExtraction,
  unreachableMessage,
} from "../../extraction/provider-client";
import {
  chargesNoVat,
  germanReceiptRates,
  isCreditNoteText,
  parseReceiptText,
  receiptWarnings,
  type ReceiptExtraction,
} from "../../extraction/receipt-text-parser";
import { isActiveContentType, isDesktopApp } from "../../files/file-repository";
import { lastDayOfMonth } from "../../store/businesses";
import type { VatPeriod } from "../../store/types";

export interface ProviderUpload {
  file: File;
  textHint: string;
  warnings: string[];
}

export interface ReceiptReadResult {
  extracted: ReceiptExtraction;
  warnings: string[];
  provider: string;
}

export type ConsentKind = "Beleg" | "Rechnung" | "Kontoauszug";

export const localReaderLabel = "lokaler OCR";
export const desktopUnreachableMessage =
  "KI-Belegauslesung ist in der Desktop-App nicht erreichbar. Originaldatei wurde gespeichert; Werte bitte prüfen.";
const savedOriginalNote = "Originaldatei wurde gespeichert; Werte bitte prüfen.";
const noReceiptDataMessage = "Der Provider hat keine Belegdaten geliefert.";
const unreadableAnswerMessage = "Die Antwort des Providers konnte nicht gelesen werden.";
export const ocrHintFailedWarning = "Lokale OCR konnte den Beleghinweis nicht lesen.";
const imageEncodingFailedMessage = "Beleg-PDF konnte nicht in ein Bild umgewandelt werden.";

interface ProviderAnswer {
  ok: boolean;
  status?: number;
  json(): Promise<unknown>;
}

/** Why the provider gave no reading: not reached at all, or its own answer said why. */
export interface ProviderFailure {
  failed: true;
  reached: boolean;
  /** German text for the user; the provider's own message where it sent one. */
  message: string;
}

function isFailure(value: ReceiptReadResult | ProviderFailure): value is ProviderFailure {
  return "failed" in value;
}

/** The message for a receipt the provider did not read. */
export function providerFailureText(failure: ProviderFailure, desktop = true): string {
  if (!failure.reached) {
    const base = desktop ? desktopUnreachableMessage : `KI-Belegauslesung war nicht erreichbar. ${savedOriginalNote}`;
    return failure.message ? `${base} (${failure.message})` : base;
  }
  return `KI-Belegauslesung fehlgeschlagen: ${failure.message.replace(/[.\s]+$/, "")}. ${savedOriginalNote}`;
}

export interface ReceiptReadingEnvironment {
  isDesktop(): boolean;
  isProviderConfigured(): boolean;
  confirm(message: string): boolean;
  requestReceiptExtraction(form: FormData): Promise<ProviderAnswer>;
  readDocumentText(file: File): Promise<{ text: string; warnings: string[] }>;
  /** False where the page has no document to draw on. */
  canDraw(): boolean;
  loadRenderer(): Promise<PdfRenderer>;
  /** Draws the page onto a white canvas of the viewport's size and encodes it as JPEG; null without a drawing context. */
  drawPageAsJpeg(page: PdfPageLike, viewport: PdfViewportLike): Promise<Blob | null>;
  /** The receipt rates of the business the receipt belongs to. */
  receiptRates: readonly number[];
}

async function drawPageAsJpeg(page: PdfPageLike, viewport: PdfViewportLike): Promise<Blob | null> {
  const canvas = window.document.createElement("canvas");
  canvas.width = Math.ceil(viewport.width);
  canvas.height = Math.ceil(viewport.height);
  const context = canvas.getContext("2d");
  if (!context) return null;
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, canvas.width, canvas.height);
  await page.render({ canvasContext: context, canvas, viewport }).promise;
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", 0.9));
  if (!blob) throw new Error(imageEncodingFailedMessage);
  return blob;
}

export const pageReadingEnvironment: ReceiptReadingEnvironment = {
  isDesktop: () => isDesktopApp(),
  isProviderConfigured: () => isProviderConfigured(),
  confirm: (message) =>
    typeof window !== "undefined" && typeof window.confirm === "function" ? window.confirm(message) : false,
  requestReceiptExtraction: (form) => requestReceiptExtraction(form),
  readDocumentText: (file) => readDocumentText(file),
  canDraw: () => typeof window !== "undefined" && typeof window.document !== "undefined",
  loadRenderer: () => loadPageRenderer(),
  drawPageAsJpeg,
  receiptRates: germanReceiptRates,
};

function environment(overrides?: Partial<ReceiptReadingEnvironment>): ReceiptReadingEnvironment {
  return overrides ? { ...pageReadingEnvironment, ...overrides } : pageReadingEnvironment;
}

function lowerName(file: { name?: string }): string {
  return String(file.name ?? "").toLowerCase();
}

/** The file picker's filter for receipts: PDF and raster photos, never SVG. */
export const receiptFileAccept =
  ".pdf,.png,.jpg,.jpeg,.webp,.heic,.heif,application/pdf,image/png,image/jpeg,image/webp,image/heic,image/heif";
const receiptTypes = new Set(["application/pdf", "image/png", "image/jpeg", "image/webp", "image/heic", "image/heif"]);
const receiptNames = /\.(pdf|png|jpe?g|webp|heic|heif)$/;

export function receiptFileRefusedMessage(name: string): string {
  return `${name}: Als Beleg werden nur PDF und Fotos (JPG, PNG, WEBP, HEIC) angenommen.`;
}

/** A PDF or a raster photo: by its type, or by its name when it has no specific type. */
export function isPdfOrImageFile(file: { name?: string; type?: string }): boolean {
  const type = String(file.type ?? "").toLowerCase();
  if (receiptTypes.has(type)) return true;
  if (type && type !== "application/octet-stream") return false;
  return receiptNames.test(lowerName(file));
}

function isPdfFile(file: { name?: string; type?: string }): boolean {
  return String(file.type ?? "").toLowerCase() === "application/pdf" || lowerName(file).endsWith(".pdf");
}

/** The refusal of a file that claims to be a PDF or photo but holds markup (HTML, SVG, XML). */
export function markupFileRefusedMessage(name: string): string {
  return `${name}: Die Datei enthält HTML/SVG-Code statt eines PDF oder Fotos und wird weder gespeichert noch ausgelesen.`;
}

/** Whether a file is SVG or HTML by type or name, or claims to be a PDF or photo while its bytes begin with markup. */
export async function isMarkupFile(file: File): Promise<boolean> {
  if (isActiveContentType(file)) return true;
  if (!isPdfOrImageFile(file)) return false;
  try {
    const head = new TextDecoder("latin1").decode(new Uint8Array(await file.slice(0, 256).arrayBuffer()));
    return /^[\s\ufeff\u00ef\u00bb\u00bf]*</.test(head);
  } catch {
    return false;
  }
}

/** Whether one file may go to the provider. */
export function askReceiptConsent(kind: ConsentKind, file: File, env?: Partial<ReceiptReadingEnvironment>): boolean {
  const e = environment(env);
  if (!isPdfOrImageFile(file)) return false;
  if (e.isDesktop() && kind !== "Kontoauszug") return e.isProviderConfigured();
  return e.confirm(
    `${kind} "${file.name}" extern analysieren?\n\n` +
      "Die Datei wird zur Erkennung an den konfigurierten Anbieter gesendet, aktuell OpenAI/Azure wenn eingerichtet. Bitte keine Datei hochladen, wenn du damit nicht einverstanden bist.\n\n" +
      "OK = extern analysieren, Abbrechen = nur lokale Text-/OCR-Auslese versuchen.",
  );
}

/** Whether all files of one batch may go to the provider. */
export function askBatchConsent(count: number, env?: Partial<ReceiptReadingEnvironment>): boolean {
  const e = environment(env);
  if (e.isDesktop()) return e.isProviderConfigured();
  return e.confirm(
    `${count} Rechnung(en) analysieren?\n\n` +
      "PDFs und Fotos können per OpenAI/Azure ausgelesen werden, wenn eingerichtet. OK = externe Analyse nutzen, Abbrechen = nur lokale Text-/OCR-Auslese versuchen.",
  );
}

/** Render scale of a page for OCR: 2200 pixels across, held to 1.4 .. 2.6. */
export function ocrRenderScale(pageWidth: number): number {
  if (!(pageWidth > 0)) return 2.6;
  return Math.min(2.6, Math.max(1.4, 2200 / pageWidth));
}

export function pageImageFileName(pdfName: string): string {
  const base = pdfName.replace(/\.pdf$/i, "");
  return `${base || "beleg"}-seite-1.jpg`;
}

export async function prepareProviderUpload(
  file: File,
  env?: Partial<ReceiptReadingEnvironment>,
): Promise<ProviderUpload> {
  const e = environment(env);
  const unchanged: ProviderUpload = { file, textHint: "", warnings: [] };
  if (!isPdfFile(file) || !e.canDraw()) return unchanged;
  let pdf: PdfDocumentLike | undefined;
  try {
    const renderer = await e.loadRenderer();
    pdf = await renderer.open(new Uint8Array(await file.arrayBuffer()));
    if (pdf.numPages !== 1) return unchanged;
    const page = await pdf.getPage(1);
    let text = "";
    try {
      const content = await page.getTextContent();
      // The hint keeps the page's lines: the local reading of a receipt goes by them.
      text = pageTextFromItems(content.items ?? []).trim();
    } catch {
      text = "";
    }
    if (text.length >= 40) return { file, textHint: text, warnings: [] };
    const scale = ocrRenderScale(page.getViewport({ scale: 1 }).width);
    const blob = await e.drawPageAsJpeg(page, page.getViewport({ scale }));
    if (!blob) return unchanged;
    const image = new File([blob], pageImageFileName(file.name), {
      type: "image/jpeg",
      lastModified: file.lastModified,
    });
    try {
      const read = await e.readDocumentText(image);
      const hint = String(read.text ?? "");
      return { file: image, textHint: hint, warnings: hint ? [] : [...(read.warnings ?? [])] };
    } catch {
      return { file: image, textHint: "", warnings: [ocrHintFailedWarning] };
    }
  } catch {
    return unchanged;
  } finally {
    try {
      await pdf?.destroy?.();
    } catch {
      // The renderer's clean-up has no effect on the result.
    }
  }
}

function text(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

function finite(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

/**
 * An amount the provider sent as a number or as a text ("1.190,00", "119,00 €", "1 190,00",
 * "1,190.00"); null when it is a text that cannot be read, or cannot be read for sure ("1.190").
 */
function providerAmount(value: unknown): number | undefined | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value !== "string") return undefined;
  let text = value
    .replace(/€|\bEUR\b/gi, "")
    .trim()
    .replace(/(?<=\d)[\s\u00a0\u202f'](?=\d{3}(?!\d))/g, "");
  if (!text) return undefined;
  if (/^[+-]?\d{1,3}(?:,\d{3})+\.\d{1,2}$/.test(text)) text = text.replace(/,/g, "");
  else if (/^[+-]?\d{1,3}\.\d{3}$/.test(text)) return null;
  return readAmountText(text) ?? null;
}

function providerRate(value: unknown): number | "mixed" | undefined {
  if (value === "mixed") return "mixed";
  if (typeof value === "string") {
    const match = /^\s*(\d{1,2})(?:,0+)?\s*%?\s*$/.exec(value);
    return match ? Number(match[1]) : undefined;
  }
  return finite(value);
}

const maxReadableAmount = 10 ** maxAmountIntegerDigits - 0.01;
const amountFieldLabels = { grossAmount: "Bruttobetrag", netAmount: "Nettobetrag", vatAmount: "USt-Betrag" } as const;

function splitFrom(value: unknown): VatSplit | undefined {
  if (!value || typeof value !== "object") return undefined;
  const source = value as Record<string, unknown>;
  const split: Record<string, number> = {};
  let any = false;
  for (const rate of splitRates) {
    for (const field of ["gross", "net", "vat"]) {
      const amount = providerAmount(source[`${field}${rate}`]) ?? undefined;
      if (amount !== undefined) {
        split[`${field}${rate}`] = roundToCents(amount);
        any = true;
      }
    }
  }
  return any ? (split as unknown as VatSplit) : undefined;
}

/**
 * A provider date as ISO: "2026-03-31" (also with a time after it), "31.03.2026" or "31.03.26";
 * nothing when it is no real date.
 */
function providerDate(value: string): string | undefined {
  const text = value.trim();
  const german = /^(\d{1,2})\.(\d{1,2})\.(\d{4}|\d{2})$/.exec(text);
  const year = german && german[3].length === 2 ? `20${german[3]}` : german?.[3];
  const iso = german
    ? `${year}-${german[2].padStart(2, "0")}-${german[1].padStart(2, "0")}`
    : (/^(\d{4}-\d{2}-\d{2})(?:[T ]\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?(?:Z|[+-]\d{2}:?\d{2})?)?$/.exec(text)?.[1] ?? text);
  return isIsoDate(iso) ? iso : undefined;
}

/**
 * The provider's answer taken field by field: values of the wrong type count as absent; amounts
 * may come as numbers or German texts, and a text that cannot be read gets a warning.
 */
export function sanitizeExtraction(raw: unknown): ReceiptExtraction {
  const source = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
  const rate = providerRate(source.vatRate);
  const extraction: ReceiptExtraction = {
    warnings: Array.isArray(source.warnings) ? source.warnings.filter((w): w is string => typeof w === "string") : [],
    rawText: text(source.rawText) ?? "",
  };
  const supplier = text(source.supplier);
  if (supplier !== undefined) extraction.supplier = supplier;
  const invoiceDate = text(source.invoiceDate);
  if (invoiceDate?.trim()) {
    const date = providerDate(invoiceDate);
    if (date) extraction.invoiceDate = date;
    else
      extraction.warnings.push(
        `Rechnungsdatum „${invoiceDate.trim()}“ des Providers ist kein gültiges Datum und wurde nicht übernommen.`,
      );
  }
  const invoiceNumber = text(source.invoiceNumber);
  if (invoiceNumber !== undefined) extraction.invoiceNumber = invoiceNumber;
  for (const key of ["grossAmount", "netAmount", "vatAmount"] as const) {
    const amount = providerAmount(source[key]);
    if (amount === null) {
      extraction.warnings.push(
        `${amountFieldLabels[key]} „${String(source[key]).trim()}“ des Providers konnte nicht gelesen werden.`,
      );
    } else if (amount !== undefined && Math.abs(amount) > maxReadableAmount) {
      extraction.warnings.push(
        `${amountFieldLabels[key]} des Providers hat mehr als ${maxAmountIntegerDigits} Stellen vor dem Komma und wurde verworfen.`,
      );
    } else if (amount !== undefined) {
      extraction[key] = roundToCents(amount);
    }
  }
  if (rate !== undefined) extraction.vatRate = rate;
  const split = splitFrom(source.vatSplit);
  if (split) extraction.vatSplit = split;
  return extraction;
}

export function providerLabel(provider: unknown): string {
  if (provider === "openai") return "OpenAI";
  if (provider === "azure-document-intelligence") return "Azure Document Intelligence";
  return "externer Beleganalyse";
}

function failure(reached: boolean, message: string): ProviderFailure {
  return { failed: true, reached, message };
}

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message.trim() : typeof error === "string" ? error.trim() : "";
}

// Texts of parsers and network libraries, passed on by a provider or the desktop: never shown as they are.
const libraryText =
  /parse error|unexpected (?:token|end|character)|syntax ?error|not valid json|json\.parse|exception|at line \d+|column \d+|failed to|timed? ?out|connection (?:refused|reset|closed)|could not (?:resolve|connect)|internal server error|bad gateway|service unavailable|<[a-z!]/i;

/** A provider text as it may be shown: a library's text dropped, a German lead before it kept ("…: Connection refused"). */
function germanText(text: string): string {
  if (!libraryText.test(text)) return text;
  const lead = text.split(":")[0].trim();
  return lead !== text.trim() && !libraryText.test(lead) ? lead : "";
}

/** Why an answer holds no reading: the client's own "not reached", else the provider's German message. */
function answerFailure(response: ProviderAnswer, body: unknown): ProviderFailure {
  const answer = body && typeof body === "object" ? (body as { message?: unknown; detail?: unknown }) : {};
  const given = typeof answer.message === "string" ? answer.message.trim() : "";
  const message = germanText(given);
  if (message === unreachableMessage(providerFeatures.receiptExtraction.label)) {
    const detail = typeof answer.detail === "string" ? answer.detail.trim() : "";
    return failure(false, germanText(detail));
  }
  // The browser's request never reached the network.
  if (message === networkFailureMessage(providerFeatures.receiptExtraction.label)) return failure(false, "");
  if (message) return failure(true, message);
  if (!response.ok)
    return failure(
      true,
      typeof response.status === "number"
        ? `Provider antwortete mit Status ${response.status}.`
        : unreadableAnswerMessage,
    );
  return failure(true, body === undefined ? unreadableAnswerMessage : noReceiptDataMessage);
}

/** The provider's reading, completed from the local reading of the hint; else why there is none. */
export async function extractReceiptWithProvider(
  file: File,
  env?: Partial<ReceiptReadingEnvironment>,
): Promise<ReceiptReadResult | ProviderFailure> {
  const e = environment(env);
  const upload = await prepareProviderUpload(file, e);
  let response: ProviderAnswer;
  try {
    const form = new FormData();
    form.append("file", upload.file, upload.file.name);
    if (upload.textHint) form.append("textHint", upload.textHint);
    response = await e.requestReceiptExtraction(form);
  } catch (error) {
    return failure(false, errorMessage(error));
  }
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    body = undefined;
  }
  const answer =
    body && typeof body === "object" ? (body as { ok?: unknown; extraction?: unknown; provider?: unknown }) : {};
  if (!response.ok || answer.ok !== true || !answer.extraction) return answerFailure(response, body);
  try {
    return completeProviderReading(answer.extraction, answer.provider, upload, e.receiptRates);
  } catch {
    return failure(true, unreadableAnswerMessage);
  }
}

function splitGrossOf(split: Partial<VatSplit> | undefined): number {
  return roundToCents(splitLines(split).reduce((sum, line) => sum + line.gross, 0));
}

/**
 * Whether the local reading may complete the provider's amounts: it adds up at the business's
 * rates (per rate, with its split, when mixed), and it agrees with the gross and rate the
 * provider did read.
 */
function localReadingFits(local: ReceiptExtraction, provider: ReceiptExtraction, rates: readonly number[]): boolean {
  const figures = {
    grossAmount: local.grossAmount,
    netAmount: local.netAmount,
    vatAmount: local.vatAmount,
    vatRate: local.vatRate,
    vatSplit: local.vatSplit,
  };
  // A rate the business does not have still completes the reading: the receipt then names it.
  if (
    receiptFigureProblems(figures).length > 0 ||
    (typeof local.vatRate === "number" && !isSplitRate(local.vatRate) && !rates.includes(local.vatRate))
  ) {
    return false;
  }
  if (provider.grossAmount !== undefined && roundToCents(provider.grossAmount) !== local.grossAmount) return false;
  if (local.vatRate === "mixed" && provider.vatSplit) return false;
  return provider.vatRate === undefined || provider.vatRate === local.vatRate;
}

function completeProviderReading(
  raw: unknown,
  provider: unknown,
  upload: ProviderUpload,
  rates: readonly number[],
): ReceiptReadResult {
  const local = upload.textHint.trim() ? parseReceiptText(upload.textHint, rates) : null;
  const extraction = sanitizeExtraction(raw);
  const warnings = [...extraction.warnings];
  const providerVat =
    (extraction.vatAmount ?? 0) !== 0 ||
    extraction.vatRate === "mixed" ||
    (typeof extraction.vatRate === "number" && extraction.vatRate > 0);
  if (chargesNoVat(upload.textHint) && providerVat) {
    // The receipt says it charges no VAT (§ 19 UStG, reverse charge): no VAT of it is input VAT.
    delete extraction.vatSplit;
    extraction.vatRate = 0;
    extraction.vatAmount = 0;
    if (extraction.grossAmount !== undefined) extraction.netAmount = extraction.grossAmount;
    else delete extraction.netAmount;
    warnings.push(noVatChargedWarning);
  }
  if (isCreditNoteText(upload.textHint) && (extraction.grossAmount ?? 0) > 0) {
    // A credit note lowers the input VAT, whatever sign the provider gave its amounts.
    for (const key of ["grossAmount", "netAmount", "vatAmount"] as const) {
      const amount = extraction[key];
      if (amount !== undefined && amount !== 0) extraction[key] = -amount;
    }
    if (extraction.vatSplit) {
      const lines = splitLines(extraction.vatSplit).map((line) => ({
        ...line,
        gross: -line.gross,
        net: -line.net,
        vat: -line.vat,
      }));
      extraction.vatSplit = splitFromLines(lines);
    }
    warnings.push("Gutschrift erkannt: Beträge des Providers negativ übernommen.");
  }
  const localSupplier = local?.supplier?.trim() ? local.supplier : undefined;
  if (extraction.supplier !== undefined && isUnlikelySupplier(extraction.supplier)) {
    if (localSupplier) {
      extraction.supplier = localSupplier;
      warnings.push("Lieferant wurde aus lokaler OCR korrigiert, weil die KI nur einen Formularcode erkannt hat.");
    } else {
      delete extraction.supplier;
      warnings.push("KI lieferte nur einen Formularcode statt Lieferant; Feld wurde geleert.");
    }
  } else if (!extraction.supplier?.trim() && localSupplier) {
    extraction.supplier = localSupplier;
    warnings.push("Lieferant wurde aus lokaler OCR ergänzt.");
  }
  if (local) {
    if (!extraction.invoiceNumber?.trim() && local.invoiceNumber) extraction.invoiceNumber = local.invoiceNumber;
    if (!extraction.invoiceDate?.trim() && local.invoiceDate) extraction.invoiceDate = local.invoiceDate;
    if (localReadingFits(local, extraction, rates)) {
      // Net and VAT come as a pair, so they add up with the gross they were read with.
      const pairMissing = extraction.netAmount === undefined && extraction.vatAmount === undefined;
      for (const key of pairMissing
        ? (["grossAmount", "netAmount", "vatAmount"] as const)
        : (["grossAmount"] as const)) {
        if (extraction[key] === undefined && local[key] !== undefined) extraction[key] = local[key];
      }
      if (extraction.vatRate === undefined && local.vatRate !== undefined) extraction.vatRate = local.vatRate;
      // The split of a local reading that adds up per rate completes a mixed receipt.
      if (extraction.vatRate === "mixed" && !extraction.vatSplit && local.vatSplit)
        extraction.vatSplit = local.vatSplit;
    }
  }
  if (
    extraction.grossAmount === undefined &&
    extraction.netAmount !== undefined &&
    extraction.vatAmount !== undefined
  ) {
    extraction.grossAmount = roundToCents(extraction.netAmount + extraction.vatAmount);
  }
  const splitGross = splitGrossOf(extraction.vatSplit);
  if (
    extraction.grossAmount === undefined &&
    !(extraction.vatRate === "mixed" && splitGross > 0) &&
    !warnings.includes(receiptWarnings.noGross)
  ) {
    warnings.push(receiptWarnings.noGross);
  }
  if (!extraction.rawText) extraction.rawText = upload.textHint;
  extraction.warnings = warnings;
  return { extracted: extraction, warnings: [...upload.warnings, ...warnings], provider: providerLabel(provider) };
}

const sumMismatch = "Netto plus USt passt nicht zum Brutto";
export const noVatChargedWarning =
  "Der Beleg weist keine Umsatzsteuer aus (§ 19 UStG oder Reverse Charge): USt des Providers wurde nicht übernommen.";

/** The reasons a reading is not plausible, in rule order, each once. */
export function plausibilityProblems(result: ReceiptReadResult, file: { name?: string; type?: string }): string[] {
  const x = result.extracted;
  const supplier = typeof x.supplier === "string" ? x.supplier.trim() : undefined;
  // A credit note (gross below 0) is checked as its mirror: every amount at most 0.
  const sign = (finite(x.grossAmount) ?? 0) < 0 ? -1 : 1;
  const mirrored = (value: unknown) => {
    const amount = finite(value);
    return amount === undefined ? undefined : sign * amount;
  };
  const gross = mirrored(x.grossAmount);
  const net = mirrored(x.netAmount);
  const vat = mirrored(x.vatAmount);
  const rate = x.vatRate;
  const problems: string[] = [];
  const add = (problem: string) => {
    if (!problems.includes(problem)) problems.push(problem);
  };
  if (supplier && isUnlikelySupplier(supplier)) add("Lieferant ist OCR-Artefakt");
  if (gross === 0) add("Brutto ist nicht positiv");
  if (vat !== undefined && vat < -0.02) add("USt ist negativ");
  if (vat !== undefined && gross !== undefined && vat > 0.35 * Math.abs(gross))
    add("USt ist größer als der plausible Anteil vom Brutto");
  if (rate === 0 && vat !== undefined && Math.abs(vat) > 0.02) add("0%-Beleg enthält USt-Betrag");
  if (rate !== "mixed" && net !== undefined && gross !== undefined && net > gross + 0.02)
    add("Netto ist größer als Brutto");
  if (
    rate !== "mixed" &&
    net !== undefined &&
    vat !== undefined &&
    gross !== undefined &&
    Math.abs(roundToCents(net + vat) - gross) > Math.max(0.05, 0.03 * Math.abs(gross)) + 1e-9
  ) {
    add(sumMismatch);
  }
  if (
    result.provider === localReaderLabel &&
    isPdfOrImageFile(file) &&
    (!supplier || gross === undefined || result.warnings.length > 0 || problems.length > 0)
  ) {
    add("lokale OCR ist für automatische Belegdaten zu unsicher");
  }
  return problems;
}

export function assertPlausibleReceipt(
  result: ReceiptReadResult,
  file: { name?: string; type?: string },
): ReceiptReadResult {
  const problems = plausibilityProblems(result, file);
  if (problems.length > 0) throw new Error(`Belegauslesung unplausibel: ${problems.join(", ")}`);
  return result;
}

export async function readReceiptFile(
  file: File,
  useProvider = true,
  env?: Partial<ReceiptReadingEnvironment>,
): Promise<ReceiptReadResult> {
  const e = environment(env);
  // Markup never reaches the provider nor the local reader.
  if (await isMarkupFile(file)) throw new Error(markupFileRefusedMessage(file.name));
  let providerFailure: ProviderFailure | undefined;
  if (useProvider) {
    const outcome = await extractReceiptWithProvider(file, e);
    if (!isFailure(outcome)) return assertPlausibleReceipt(outcome, file);
    providerFailure = outcome;
  }
  const desktop = e.isDesktop();
  if (desktop && isPdfOrImageFile(file))
    throw new Error(providerFailure ? providerFailureText(providerFailure) : desktopUnreachableMessage);
  const read = await e.readDocumentText(file);
  const parsed = parseReceiptText(String(read.text ?? ""), e.receiptRates);
  const failureNote = providerFailure ? [providerFailureText(providerFailure, desktop)] : [];
  const result: ReceiptReadResult = {
    extracted: parsed,
    warnings: [...failureNote, ...(read.warnings ?? []), ...(parsed.warnings ?? [])],
    provider: localReaderLabel,
  };
  try {
    return assertPlausibleReceipt(result, file);
  } catch (error) {
    // The provider's reason comes first: it says why the local reading had to be tried.
    if (providerFailure) throw new Error(`${failureNote[0]} ${errorMessage(error)}`);
    throw error;
  }
}

function randomBase36(length: number): string {
  let result = "";
  while (result.length < length) result += Math.random().toString(36).slice(2);
  return result.slice(0, length);
}

export function automaticReceiptId(prefix: "receipt" | "receipt-einvoice", now: number = Date.now()): string {
  return `${prefix}-${now}-${randomBase36(6)}`;
}

export function fileNameWithoutExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

function attachmentFields(
  attachmentId?: string,
  fingerprint?: string,
): Pick<Receipt, "attachmentId" | "attachmentFingerprint"> {
  const fields: Pick<Receipt, "attachmentId" | "attachmentFingerprint"> = {};
  if (attachmentId) fields.attachmentId = attachmentId;
  if (fingerprint) fields.attachmentFingerprint = fingerprint;
  return fields;
}

function part(value: unknown): number {
  return finite(value) ?? 0;
}

const rateNotReadNote = "Steuersatz wurde nicht erkannt, ohne USt erfasst; bitte prüfen.";

function monthEndDateNote(date: string): string {
  return `Rechnungsdatum nicht gelesen, Monatsende ${date.split("-").reverse().join(".")} eingesetzt; bitte prüfen.`;
}

/** The business's rate whose VAT on the net is the read VAT, else nothing. */
function rateOfAmounts(net: number, vat: number, rates: readonly number[]): number | undefined {
  if (!(Math.abs(net) > 0)) return undefined;
  return rates.find((rate) => rate > 0 && vatFitsRate(net, vat, rate));
}

/**
 * The receipt of a reading. A split gives net and VAT, and the gross where none was read. Net
 * and VAT missing from a reading without split are derived from the gross so
 * that they add up; a rate 0 (or none) with a VAT becomes the rate that VAT fits, else "mixed"
 * without split, so no receipt holds a VAT at 0 %. What does not add up is named in the note;
 * the receipt stays `new` in every case.
 */
export function buildExtractedReceipt(
  file: { name: string },
  extraction: ReceiptExtraction,
  period: Pick<VatPeriod, "id" | "year" | "month">,
  attachmentId = "",
  fingerprint = "",
  now: number = Date.now(),
  rates: readonly number[] = germanReceiptRates,
): Receipt {
  let rate: ReceiptVatRate = extraction.vatRate ?? 0;
  const lines = rate === "mixed" ? splitLines(extraction.vatSplit) : [];
  const splitGross = roundToCents(lines.reduce((sum, line) => sum + line.gross, 0));
  const withSplit = rate === "mixed" && splitGross > 0;
  const readGross = finite(extraction.grossAmount);
  const readNet = finite(extraction.netAmount);
  const readVat = finite(extraction.vatAmount);
  // A read gross the split does not meet stays as read, so the note names the difference.
  const gross = withSplit && readGross === undefined ? splitGross : roundToCents(readGross ?? 0);
  let net: number;
  let vat: number;
  if (withSplit) {
    net = roundToCents(lines.reduce((sum, line) => sum + line.net, 0));
    vat = roundToCents(lines.reduce((sum, line) => sum + line.vat, 0));
  } else if (rate === "mixed") {
    net = roundToCents(readNet ?? (readVat !== undefined ? gross - readVat : 0));
    vat = roundToCents(readVat ?? (readNet !== undefined ? gross - readNet : 0));
  } else {
    const r = rate;
    net =
      readNet !== undefined
        ? roundToCents(readNet)
        : readVat !== undefined
          ? roundToCents(gross - readVat)
          : netFromGross(gross, r);
    vat =
      readVat !== undefined
        ? roundToCents(readVat)
        : readNet !== undefined
          ? roundToCents(gross - readNet)
          : vatFromGross(gross, r);
    if (rate === 0 && vat !== 0) rate = rateOfAmounts(net, vat, rates) ?? "mixed";
  }
  const supplier = extraction.supplier?.trim() || fileNameWithoutExtension(file.name);
  const readDate = extraction.invoiceDate?.trim();
  const invoiceDate = readDate && isIsoDate(readDate) ? readDate : lastDayOfMonth(period.year, period.month);
  const receipt: Receipt = {
    id: automaticReceiptId("receipt", now),
    periodId: period.id,
    source: "extracted",
    inbox: true,
    fileName: file.name,
    ...attachmentFields(attachmentId, fingerprint),
    supplier,
    invoiceDate,
    grossAmount: gross,
    netAmount: net,
    vatAmount: vat,
    vatRate: rate,
    category: categorizeTransaction({ bookingText: supplier, amount: -gross }),
    status: "new",
    note: "",
  };
  const number = extraction.invoiceNumber?.trim();
  if (number) receipt.invoiceNumber = number;
  if (rate === "mixed" && extraction.vatSplit)
    receipt.vatSplit = withSplit ? splitFromLines(lines) : extraction.vatSplit;
  const notes: string[] = [];
  if (readDate && !isIsoDate(readDate)) notes.push(`Gelesenes Rechnungsdatum „${readDate}“ ist kein gültiges Datum.`);
  if (invoiceDate !== readDate && gross !== 0) notes.push(monthEndDateNote(invoiceDate));
  if (gross < 0) notes.push(creditReceiptNote(vat));
  if (extraction.vatRate === undefined && gross !== 0) notes.push(rateNotReadNote);
  notes.push(figureProblemsNote(receiptFigureProblems(receipt, rates)));
  receipt.note = notes.filter(Boolean).join(" ");
  return receipt;
}

export const unreadableNoteStart = "Werte konnten nicht sicher gelesen werden.";

/** The note of an unreadable receipt: why its values are missing, so the list shows the reason. */
export function unreadableNote(reason: string): string {
  const text = reason.trim();
  if (!text) return "";
  return `${unreadableNoteStart} Grund: ${/[.!?]$/.test(text) ? text : `${text}.`}`;
}

const ciiRootName = "CrossIndustryInvoice";

/** Why an XML file gave no e-invoice receipt: the reader's errors, and for a CII file what it is. */
export function unreadableEInvoiceReason(summary: IncomingEInvoiceSummary, rootName: string | undefined): string {
  const errors = summary.issues.filter((issue) => issue.severity === "error").map((issue) => issue.message);
  if (rootName === ciiRootName) {
    errors.push(
      "Die Datei ist eine CII-E-Rechnung (UN/CEFACT); dieses Format wird noch nicht automatisch ausgelesen, Werte bitte unter Bearbeiten erfassen.",
    );
  }
  return errors.join(" ");
}

export function buildUnreadableReceipt(
  file: { name: string },
  period: Pick<VatPeriod, "id" | "year" | "month">,
  attachmentId = "",
  fingerprint = "",
  reason = "",
  now: number = Date.now(),
): Receipt {
  return {
    id: automaticReceiptId("receipt", now),
    periodId: period.id,
    source: "upload",
    inbox: true,
    fileName: file.name,
    ...attachmentFields(attachmentId, fingerprint),
    supplier: "Nicht ausgelesen",
    invoiceDate: lastDayOfMonth(period.year, period.month),
    grossAmount: 0,
    netAmount: 0,
    vatAmount: 0,
    vatRate: 0,
    category: "Sonstiges",
    status: "new",
    note: unreadableNote(reason),
  };
}

export const reverseChargeWarning =
  "Reverse Charge: Die Steuerschuld geht auf den Leistungsempfänger über. Umsatzsteuer und Vorsteuer müssen selbst in der Voranmeldung angemeldet werden; der Beleg bleibt bis zur Prüfung offen.";
export const intraCommunityWarning =
  "Innergemeinschaftliche Lieferung: Der Erwerb muss vom Empfänger selbst versteuert und in der Voranmeldung angemeldet werden; der Beleg bleibt bis zur Prüfung offen.";

export interface EInvoiceReceiptReading {
  receipt: Receipt;
  /** Why the receipt stays open; empty when it is filed `checked`. */
  openReasons: string[];
  /** Facts noted on the receipt besides the reasons (credit note, amount still due). */
  hints: string[];
}

function isCreditDocument(summary: IncomingEInvoiceSummary): boolean {
  return summary.format === "xrechnung-credit-note-ubl" || summary.typeCode === "381";
}

/** The split of a document with several rates, when every rate is the business's and the breakdown adds up to the gross. */
function splitOfSubtotals(
  subtotals: readonly IncomingTaxSubtotal[],
  gross: number,
  sign: number,
  rates: readonly number[],
): VatSplit | undefined {
  const lines: SplitLine[] = [];
  for (const entry of subtotals) {
    const rate = entry.percent ?? 0;
    if (!rates.includes(rate) || !(splitRates as readonly number[]).includes(rate)) return undefined;
    const net = roundToCents(sign * part(entry.taxableAmount));
    const vat = roundToCents(sign * part(entry.taxAmount));
    lines.push({ rate: rate as SplitLine["rate"], net, vat, gross: roundToCents(net + vat) });
  }
  const split = splitFromLines(lines);
  const total = splitLines(split).reduce((sum, line) => sum + line.gross, 0);
  return Math.abs(roundToCents(total) - sign * gross) > 0.01 ? undefined : split;
}

/**
 * The receipt of a read UBL invoice or credit note. Gross is the invoice total (the amount still
 * due is only noted); a credit note is stored with negative amounts, so it lowers the input VAT.
 * The receipt is filed `checked` only when the reader found nothing missing, the amounts are plausible
 * and no VAT category moves the tax to the recipient; otherwise it stays open with its reasons.
 */
export function buildEInvoiceReceipt(
  file: { name: string },
  summary: IncomingEInvoiceSummary,
  period: Pick<VatPeriod, "id" | "year" | "month">,
  receiptRates: readonly number[],
  attachmentId = "",
  fingerprint = "",
  now: number = Date.now(),
): EInvoiceReceiptReading {
  const credit = isCreditDocument(summary);
  const sign = credit ? -1 : 1;
  const documentGross = roundToCents(summary.grossAmount ?? (summary.netAmount ?? 0) + (summary.vatAmount ?? 0));
  const documentVat = roundToCents(summary.vatAmount ?? 0);
  const documentNet = roundToCents(summary.netAmount ?? Math.max(documentGross - documentVat, 0));
  const subtotals = (summary.taxSubtotals ?? []).filter(
    (entry) => part(entry.taxableAmount) !== 0 || part(entry.taxAmount) !== 0,
  );
  const percents = [...new Set(subtotals.map((entry) => entry.percent ?? 0))];
  let rate: ReceiptVatRate;
  let split: VatSplit | undefined;
  if (percents.length > 1) {
    rate = "mixed";
    split = splitOfSubtotals(subtotals, documentGross, sign, receiptRates);
  } else {
    const percent =
      percents.length === 1 ? percents[0] : documentNet > 0 ? Math.round((documentVat / documentNet) * 100) : 0;
    // A rate the business does not have stays as read, so the check below names it.
    rate =
      receiptRates.includes(percent) || (splitRates as readonly number[]).includes(percent)
        ? percent
        : documentVat === 0
          ? 0
          : "mixed";
    // A VAT stated at 0 % is held at the rate it fits, else as an unsplit mix.
    if (rate === 0 && documentVat !== 0) rate = rateOfAmounts(documentNet, documentVat, receiptRates) ?? "mixed";
  }

  // Every finding of the reader (also a missing number, date or gross) is a reason to look at the receipt.
  const openReasons = summary.issues.map((issue) => issue.message);
  if (documentGross === 0 && summary.grossAmount !== undefined) openReasons.push("Bruttobetrag ist 0.");
  const supplier = summary.sellerName?.trim() || fileNameWithoutExtension(file.name);
  const reading: ReceiptReadResult = {
    extracted: {
      supplier,
      grossAmount: documentGross,
      netAmount: documentNet,
      vatAmount: documentVat,
      vatRate: rate,
      warnings: [],
      rawText: "",
    },
    warnings: [],
    provider: "XRechnung",
  };
  const problems = plausibilityProblems(reading, file);
  // An e-invoice states its sums to the cent: net plus VAT is its gross.
  if (
    documentGross !== 0 &&
    Math.abs(roundToCents(documentNet + documentVat) - documentGross) > 0.01 &&
    !problems.includes(sumMismatch)
  ) {
    problems.push(sumMismatch);
  }
  if (problems.length > 0) openReasons.push(`E-Rechnung unplausibel: ${problems.join(", ")}.`);
  const categories = new Set(subtotals.map((entry) => entry.category));
  if (categories.has("AE")) openReasons.push(reverseChargeWarning);
  if (categories.has("K")) openReasons.push(intraCommunityWarning);

  const hints: string[] = [];
  if (credit)
    hints.push(
      `Gutschrift des Lieferanten: Beträge negativ erfasst, die Vorsteuer sinkt um ${formatEuro(documentVat)}.`,
    );
  if (summary.payableAmount !== undefined && Math.abs(summary.payableAmount - documentGross) > 0.005) {
    const parts = [
      summary.prepaidAmount ? `bereits gezahlt ${formatEuro(summary.prepaidAmount)}` : "",
      summary.roundingAmount ? `Rundung ${formatEuro(summary.roundingAmount)}` : "",
    ].filter(Boolean);
    hints.push(
      `Zahlbetrag laut E-Rechnung ${formatEuro(summary.payableAmount)}${parts.length > 0 ? ` (${parts.join(", ")})` : ""}.`,
    );
  }

  const gross = roundToCents(sign * documentGross);
  const receipt: Receipt = {
    id: automaticReceiptId("receipt-einvoice", now),
    periodId: period.id,
    source: "extracted",
    inbox: true,
    fileName: file.name,
    ...attachmentFields(attachmentId, fingerprint),
    supplier,
    invoiceDate: summary.invoiceDate?.trim() || lastDayOfMonth(period.year, period.month),
    grossAmount: gross,
    netAmount: roundToCents(sign * documentNet),
    vatAmount: roundToCents(sign * documentVat),
    vatRate: rate,
    category: categorizeTransaction({ bookingText: supplier, amount: -Math.abs(gross) }),
    status: "new",
    note: "",
  };
  const number = summary.invoiceNumber?.trim();
  if (number) receipt.invoiceNumber = number;
  if (split) receipt.vatSplit = split;
  if (documentGross !== 0) {
    const figureNote = figureProblemsNote(receiptFigureProblems(receipt, receiptRates));
    if (figureNote) openReasons.push(figureNote);
  }
  receipt.status = openReasons.length > 0 ? "new" : "checked";
  receipt.note = [...openReasons, ...hints].join(" ");
  return { receipt, openReasons, hints };
}

export function duplicateReceiptMessage(finding: DuplicateReceiptFinding): string {
  const found = finding.receipt;
  const label = found.invoiceNumber?.trim() || found.fileName?.trim() || found.supplier?.trim() || "bestehender Beleg";
  return `Beleg nicht gespeichert: Bereits vorhanden (${label}). Grund: ${finding.reason}.`;
}

export function isEInvoicePdf(file: { name?: string; type?: string }): boolean {
  return isPdfFile(file);
}
