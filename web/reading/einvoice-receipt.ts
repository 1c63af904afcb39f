// The receipt of a read e-invoice (UBL invoice or credit note), and why an XML file gave none.

import { categorizeTransaction } from "../accounting/categories";
import { formatEuro, roundToCents } from "../accounting/money";
import type { Receipt, ReceiptVatRate, VatSplit } from "../accounting/records";
import {
  figureProblemsNote,
  receiptFigureProblems,
  splitFromLines,
  splitLines,
  splitRates,
  type SplitLine,
} from "../accounting/receipt-figures";
import type { IncomingEInvoiceSummary, IncomingTaxSubtotal } from "../documents/xrechnung-reader";
import { decodeTextBytes } from "../extraction/text-decoding";
import { lastDayOfMonth } from "../store/businesses";
import type { VatPeriod } from "../store/types";
import type { ReceiptReadResult } from "./reading-environment";
import {
  attachmentFields,
  automaticReceiptId,
  fileNameWithoutExtension,
  oldDateNote,
  part,
  rateOfAmounts,
} from "./receipt-builders";
import { plausibilityProblems, sumMismatch } from "./receipt-reading";

const ciiRootName = "CrossIndustryInvoice";

/**
 * The text of an e-invoice file as its writer encoded it: UTF-8 with or without byte-order mark,
 * UTF-16 (as some exports write XML), else Windows-1252 for a Latin-1 declaration.
 */
export async function readEInvoiceText(file: Blob): Promise<string> {
  return decodeTextBytes(new Uint8Array(await file.arrayBuffer()));
}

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

export const reverseChargeWarning =
  "Reverse Charge: Die Steuerschuld geht auf den Leistungsempfänger über. Umsatzsteuer und Vorsteuer müssen selbst in der Voranmeldung angemeldet werden; der Beleg bleibt bis zur Prüfung offen.";
export const intraCommunityWarning =
  "Innergemeinschaftliche Lieferung: Der Erwerb muss vom Empfänger selbst versteuert und in der Voranmeldung angemeldet werden; der Beleg bleibt bis zur Prüfung offen.";

export const selfBilledWarning =
  "Gutschrift im Gutschriftverfahren, vom Leistungsempfänger ausgestellt: Nur wenn das eigene Unternehmen der Leistungsempfänger ist, zählt die USt als Vorsteuer; ist es der Lieferant, gehört sie zu den Umsätzen. Der Beleg bleibt bis zur Prüfung offen.";

// Type codes of documents the recipient of the supply issues: self-billed invoice, credit note, debit note.
const selfBilledTypeCodes = new Set(["389", "261", "527"]);

export const zeroRateWithVatReason = "E-Rechnung nennt 0 % Steuer und weist trotzdem USt aus: Steuersatz bitte prüfen.";

export const negativeCreditNoteReason =
  "Gutschrift mit negativen Beträgen: Ob sie die Vorsteuer senkt oder erhöht, ist unklar; Vorzeichen bitte prüfen.";

export interface EInvoiceReceiptReading {
  receipt: Receipt;
  /** Why the receipt stays open; empty when it is filed `checked`. */
  openReasons: string[];
  /** Facts noted on the receipt besides the reasons (credit note, amount still due). */
  hints: string[];
}

/** The document's date as found; a time zone after it ("2026-03-10+01:00", "2026-03-10Z") is dropped. */
function documentDate(text: string | undefined): string | undefined {
  const date = text?.trim();
  return date?.replace(/^(\d{4}-\d{2}-\d{2})(?:Z|[+-]\d{2}:\d{2})$/, "$1");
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
    const stated = percents.length === 1 ? percents[0] : undefined;
    const percent = stated ?? (documentNet > 0 ? Math.round((documentVat / documentNet) * 100) : 0);
    // A rate the document states, or one the business does not have, stays as read, so the check below names it.
    rate =
      stated !== undefined || receiptRates.includes(percent) || (splitRates as readonly number[]).includes(percent)
        ? percent
        : documentVat === 0
          ? 0
          : "mixed";
    // A VAT stated at 0 % is held at the rate it fits, else as an unsplit mix.
    if (rate === 0 && documentVat !== 0) rate = rateOfAmounts(documentNet, documentVat, receiptRates) ?? "mixed";
  }
  const statesZeroWithVat = subtotals.some((entry) => entry.percent === 0 && Math.abs(part(entry.taxAmount)) >= 0.01);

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
  // A credit note states positive amounts; negative ones would raise the input VAT instead.
  const negativeCredit = credit && (documentGross < 0 || documentNet < 0 || documentVat < 0);
  if (negativeCredit) openReasons.push(negativeCreditNoteReason);
  const categories = new Set(subtotals.map((entry) => entry.category));
  if (categories.has("AE")) openReasons.push(reverseChargeWarning);
  if (categories.has("K")) openReasons.push(intraCommunityWarning);
  if (selfBilledTypeCodes.has(summary.typeCode ?? "")) openReasons.push(selfBilledWarning);
  // The document contradicts itself: its figures are kept, its rate is the user's to confirm.
  if (statesZeroWithVat) openReasons.push(zeroRateWithVatReason);
  const issueDate = documentDate(summary.invoiceDate);
  const oldDate = oldDateNote(issueDate ?? "", period);
  if (oldDate) openReasons.push(oldDate);

  const hints: string[] = [];
  if (credit && !negativeCredit)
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
    invoiceDate: issueDate || lastDayOfMonth(period.year, period.month),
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
