// The receipts a reading gives: a read receipt with its notes, an unreadable receipt with its
// reason, their ids, and the message for a duplicate.

import { categorizeTransaction } from "../accounting/categories";
import { netFromGross, roundToCents, vatFromGross } from "../accounting/money";
import type { DuplicateReceiptFinding, Receipt, ReceiptVatRate } from "../accounting/records";
import {
  creditReceiptNote,
  figureProblemsNote,
  germanDate,
  isIsoDate,
  rateNotReadDoubt,
  receiptFigureProblems,
  splitFromLines,
  splitLines,
  vatFitsRate,
} from "../accounting/receipt-figures";
import {
  germanReceiptRates,
  isReadingDoubt,
  receiptWarnings,
  type ReceiptExtraction,
} from "../extraction/receipt-text-parser";
import { lastDayOfMonth } from "../store/businesses";
import type { VatPeriod } from "../store/types";
import { finite } from "./provider-answer";
import { randomBase36 } from "../base/random-id";

export function automaticReceiptId(prefix: "receipt" | "receipt-einvoice", now: number = Date.now()): string {
  return `${prefix}-${now}-${randomBase36(6)}`;
}

export function fileNameWithoutExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

export function attachmentFields(
  attachmentId?: string,
  fingerprint?: string,
): Pick<Receipt, "attachmentId" | "attachmentFingerprint"> {
  const fields: Pick<Receipt, "attachmentId" | "attachmentFingerprint"> = {};
  if (attachmentId) fields.attachmentId = attachmentId;
  if (fingerprint) fields.attachmentFingerprint = fingerprint;
  return fields;
}

export function part(value: unknown): number {
  return finite(value) ?? 0;
}

function monthEndDateNote(date: string): string {
  return `Rechnungsdatum nicht gelesen, Monatsende ${germanDate(date)} eingesetzt; bitte prüfen.`;
}

/**
 * Why a read date more than a year before the receipt's month is doubtful (a misread year, "2016"
 * for "2026"); nothing otherwise. A date after the month is a figure problem of its own.
 */
export function oldDateNote(date: string, period: Pick<VatPeriod, "year" | "month">): string | undefined {
  const month = String(period.month).padStart(2, "0");
  if (!isIsoDate(date) || date >= `${period.year - 1}-${month}-01`) return undefined;
  return `Rechnungsdatum ${germanDate(date)} liegt mehr als ein Jahr vor dem Monat ${month}/${period.year}; bitte prüfen.`;
}

/** The business's rate whose VAT on the net is the read VAT, else nothing. */
export function rateOfAmounts(net: number, vat: number, rates: readonly number[]): number | undefined {
  if (!(Math.abs(net) > 0)) return undefined;
  return rates.find((rate) => rate > 0 && vatFitsRate(net, vat, rate));
}

/**
 * What a reading doubts, each once: a rate nobody read (with a `gross` taken), a guessed rate or
 * gross, misread amounts, a provider the text contradicts, a credit read from its wording.
 */
export function readingDoubts(extraction: ReceiptExtraction, gross = finite(extraction.grossAmount) ?? 0): string[] {
  const doubts = (extraction.warnings ?? []).filter(
    (warning): warning is string =>
      typeof warning === "string" && isReadingDoubt(warning) && warning !== receiptWarnings.noGross,
  );
  if (extraction.vatRate === undefined && gross !== 0) doubts.unshift(rateNotReadDoubt);
  return [...new Set(doubts)];
}

/**
 * The receipt of a reading. A split gives net and VAT, and the gross where none was read. Net
 * and VAT missing from a reading without split are derived from the gross so
 * that they add up; a rate 0 (or none) with a VAT becomes the rate that VAT fits, else "mixed"
 * without split, so no receipt holds a VAT at 0 %. What does not add up, and what the reading
 * doubts, is named in the note; the receipt stays `new` in every case.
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
  notes.push(oldDateNote(invoiceDate, period) ?? "");
  if (gross < 0) notes.push(creditReceiptNote(vat));
  // What the reading doubts stays on the receipt until the user decides.
  const doubts = readingDoubts(extraction, gross);
  if (doubts.length > 0) receipt.doubts = doubts;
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

export function duplicateReceiptMessage(finding: DuplicateReceiptFinding): string {
  const found = finding.receipt;
  const label = found.invoiceNumber?.trim() || found.fileName?.trim() || found.supplier?.trim() || "bestehender Beleg";
  return `Beleg nicht gespeichert: Bereits vorhanden (${label}). Grund: ${finding.reason}.`;
}
