// The provider's reading of a receipt file: the upload with its text hint or page image, the
// answer or why there is none, and the completion of the reading from the local text.

import { amountInCents, roundToCents } from "../accounting/money";
import type { VatSplit } from "../accounting/records";
import {
  type SplitLine,
  isSplitRate,
  receiptFigureProblems,
  splitFromLines,
  splitLines,
} from "../accounting/receipt-figures";
import { isUnlikelySupplier } from "../accounting/supplier-names";
import { pageTextFromItems } from "../extraction/document-text";
import type { PdfDocumentLike } from "../extraction/pdf-renderer";
import { networkFailureMessage, providerFeatures, unreachableMessage } from "../extraction/provider-client";
import {
  chargesNoVat,
  doubtsFigures,
  grossDisagreesWarning,
  misreadStart,
  vatDisagreesWarning,
  parseReceiptText,
  printedRateFiguresWarning,
  printedRatesWarning,
  printedVat,
  printsNegativeTotalIn,
  receiptWarnings,
  severalSellersStart,
  twoReceiptsStart,
  type PrintedVat,
  type ReceiptExtraction,
} from "../extraction/receipt-text-parser";
import {
  correctionHeldWarning,
  creditReadWarning,
  documentWording,
  foreignVatMark,
  foreignVatWarning,
} from "../extraction/receipt-document-kind";
import { foreignCurrency } from "../extraction/receipt-amount-labels";
import { providerLabel, sanitizeExtraction } from "./provider-answer";
import {
  readingEnvironment,
  type ProviderAnswer,
  type ProviderFailure,
  type ReceiptReadingEnvironment,
  type ReceiptReadResult,
} from "./reading-environment";
import { isPdfFile, isPdfOrImageFile } from "./receipt-files";
import { errorText } from "../base/error-text";

export interface ProviderUpload {
  file: File;
  textHint: string;
  warnings: string[];
}

const noReceiptDataMessage = "Der Provider hat keine Belegdaten geliefert.";
const unreadableAnswerMessage = "Die Antwort des Providers konnte nicht gelesen werden.";
export const ocrHintFailedWarning = "Lokale OCR konnte den Beleghinweis nicht lesen.";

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
  const e = readingEnvironment(env);
  const unchanged: ProviderUpload = { file, textHint: "", warnings: [] };
  // A photo is read as a scan is: its text checks the provider's reading.
  if (!isPdfFile(file)) return isPdfOrImageFile(file) ? { file, ...(await ocrHint(file, e)) } : unchanged;
  if (!e.canDraw()) return unchanged;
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
    return { file: image, ...(await ocrHint(image, e)) };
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

/** The OCR text of an image as the hint; where it has none, the reader's warnings or why it failed. */
async function ocrHint(
  image: File,
  e: ReceiptReadingEnvironment,
): Promise<Pick<ProviderUpload, "textHint" | "warnings">> {
  try {
    const read = await e.readDocumentText(image);
    const hint = String(read.text ?? "");
    return { textHint: hint, warnings: hint ? [] : [...(read.warnings ?? [])] };
  } catch {
    return { textHint: "", warnings: [ocrHintFailedWarning] };
  }
}

function failure(reached: boolean, message: string): ProviderFailure {
  return { failed: true, reached, message };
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
  const e = readingEnvironment(env);
  const upload = await prepareProviderUpload(file, e);
  let response: ProviderAnswer;
  try {
    const form = new FormData();
    form.append("file", upload.file, upload.file.name);
    if (upload.textHint) form.append("textHint", upload.textHint);
    response = await e.requestReceiptExtraction(form);
  } catch (error) {
    return failure(false, errorText(error));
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
 * Whether the local reading adds up at the business's rates (per rate, with its split, when
 * mixed) and doubts none of its figures.
 */
function localReadingSound(local: ReceiptExtraction, rates: readonly number[]): boolean {
  if (local.warnings.some(doubtsFigures)) return false;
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
  return true;
}

/** Whether the local reading may complete the provider's amounts: it is sound and agrees with the gross and rate the provider did read. */
function localReadingFits(local: ReceiptExtraction, provider: ReceiptExtraction, rates: readonly number[]): boolean {
  if (!localReadingSound(local, rates)) return false;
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
  // The receipt's own text decides what kind of document it is, whatever the provider read.
  const text = upload.textHint.trim() ? upload.textHint : (extraction.rawText ?? "");
  const wording = documentWording(text);
  // A total printed below 0 makes the reading a credit, also where OCR garbled its figure.
  const printedCredit = (local?.grossAmount ?? 0) < 0 || (text.trim() !== "" && printsNegativeTotalIn(text, rates));
  const readPositive = (extraction.grossAmount ?? 0) > 0;
  const credited = readPositive && (wording?.kind === "credit" || printedCredit);
  if (credited || (extraction.grossAmount ?? 0) < 0) {
    // A credit lowers the input VAT and is negative throughout, whatever signs the provider gave
    // its amounts ("-11,90" with an unsigned net and VAT).
    const negative = (amount: number) => (amount === 0 ? 0 : -Math.abs(amount));
    for (const key of ["grossAmount", "netAmount", "vatAmount"] as const) {
      const amount = extraction[key];
      if (amount !== undefined) extraction[key] = negative(amount);
    }
    if (extraction.vatSplit) {
      const lines = splitLines(extraction.vatSplit).map((line) => ({
        ...line,
        gross: negative(line.gross),
        net: negative(line.net),
        vat: negative(line.vat),
      }));
      extraction.vatSplit = splitFromLines(lines);
    }
  }
  if (credited) {
    warnings.push(creditReadWarning(wording?.kind === "credit" ? wording.wording : "negativer Gesamtbetrag"));
  } else if (readPositive && wording?.kind === "correction") {
    warnings.push(correctionHeldWarning(wording.wording));
  }
  const foreignVat = foreignVatMark(text, rates, {
    currency: extraction.currency ?? foreignCurrency(text),
    chargesNoVat: chargesNoVat(text),
  });
  if (foreignVat) warnings.push(foreignVatWarning(foreignVat));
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
    if (local.currency && !extraction.currency) extraction.currency = local.currency;
    // The provider reads one invoice of a file that holds several, and amounts OCR garbled may be
    // the ones it read: the receipt says so.
    for (const start of [severalSellersStart, twoReceiptsStart, misreadStart]) {
      const found = local.warnings.find((warning) => warning.startsWith(start));
      if (found) warnings.push(found);
    }
    if (!extraction.invoiceNumber?.trim() && local.invoiceNumber) extraction.invoiceNumber = local.invoiceNumber;
    if (!extraction.invoiceDate?.trim() && local.invoiceDate) extraction.invoiceDate = local.invoiceDate;
    const localGross = local.grossAmount;
    if (
      localGross !== undefined &&
      extraction.grossAmount !== undefined &&
      roundToCents(extraction.grossAmount) !== localGross &&
      localReadingSound(local, rates)
    ) {
      // The receipt's own text, read to the cent, gives another total: the receipt says so.
      warnings.push(grossDisagreesWarning(localGross, roundToCents(extraction.grossAmount)));
    } else if (
      localGross !== undefined &&
      local.vatAmount !== undefined &&
      extraction.vatAmount !== undefined &&
      amountInCents(extraction.vatAmount) !== amountInCents(local.vatAmount) &&
      localReadingSound(local, rates)
    ) {
      // The same total with another VAT (a rate the text does not print): the receipt says so.
      warnings.push(vatDisagreesWarning(local.vatAmount, roundToCents(extraction.vatAmount)));
    }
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
  if (upload.textHint.trim()) warnings.push(...printedVatDoubts(printedVat(upload.textHint, rates), extraction));
  if (!extraction.rawText) extraction.rawText = upload.textHint;
  extraction.warnings = [...new Set(warnings)];
  return {
    extracted: extraction,
    warnings: [...upload.warnings, ...extraction.warnings],
    provider: providerLabel(provider),
  };
}

/** The reading's lines per rate: its split when mixed, else its one rate; none without a rate. */
function readRateLines(extraction: ReceiptExtraction): SplitLine[] {
  if (extraction.vatRate === "mixed") return splitLines(extraction.vatSplit);
  const rate = extraction.vatRate;
  if (typeof rate !== "number" || !isSplitRate(rate)) return [];
  const gross = extraction.grossAmount ?? 0;
  const vat = extraction.vatAmount ?? 0;
  return [{ rate, gross, net: extraction.netAmount ?? roundToCents(gross - vat), vat }];
}

const magnitude = (amount: number) => amountInCents(Math.abs(amount));

/**
 * The doubts of a reading the receipt's own VAT lines contradict, however sound the local
 * reading is: where the text prints several rates, a VAT table or a row of totals, the reading
 * must carry each rate printed with its figures (signs aside: the credit rules set them).
 */
function printedVatDoubts(printed: PrintedVat, extraction: ReceiptExtraction): string[] {
  if (printed.rates.length < 2 && printed.lines.length === 0 && !printed.totals) return [];
  // A mix read without its split never counts: nothing to compare rate by rate.
  if (extraction.vatRate === "mixed" && !extraction.vatSplit) return [];
  const doubts: string[] = [];
  const read = readRateLines(extraction).filter((line) => line.gross !== 0 || line.vat !== 0);
  const readRates = read.map((line) => line.rate).sort((a, b) => a - b);
  if (printed.rates.length > 0 && printed.rates.join() !== readRates.join()) {
    doubts.push(printedRatesWarning(printed.rates, readRates));
  } else {
    for (const line of printed.lines) {
      const same = read.find((other) => other.rate === line.rate);
      if (!same) continue;
      if (magnitude(same.gross) !== magnitude(line.gross) || Math.abs(magnitude(same.vat) - magnitude(line.vat)) > 2)
        doubts.push(printedRateFiguresWarning(line, same));
    }
  }
  const { totals } = printed;
  if (totals && extraction.grossAmount !== undefined && magnitude(extraction.grossAmount) !== magnitude(totals.gross))
    doubts.push(grossDisagreesWarning(totals.gross, extraction.grossAmount));
  else if (
    totals &&
    extraction.vatAmount !== undefined &&
    Math.abs(magnitude(extraction.vatAmount) - magnitude(totals.vat)) > 2
  )
    doubts.push(vatDisagreesWarning(totals.vat, extraction.vatAmount));
  return doubts;
}

export const noVatChargedWarning =
  "Der Beleg weist keine Umsatzsteuer aus (§ 19 UStG oder Reverse Charge): USt des Providers wurde nicht übernommen.";
