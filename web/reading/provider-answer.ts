// The provider's answer read field by field into a receipt extraction.

import { maxAmountIntegerDigits, readAmountText, roundToCents } from "../accounting/money";
import type { VatSplit } from "../accounting/records";
import { isIsoDate, isSplitRate, splitRates } from "../accounting/receipt-figures";
import { findInvoiceDate } from "../extraction/receipt-header-fields";
import { maxReceiptTextLength, type ReceiptExtraction } from "../extraction/receipt-text-parser";
import { cutText, cutValueDoubt, textBounds } from "../accounting/text-bounds";

function text(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

export function finite(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

/**
 * An amount the provider sent as a number or as a text ("1.190,00", "119,00 €", "1 190,00",
 * "1,190.00"); null when it is a text that cannot be read, or cannot be read for sure ("1.190").
 */
function providerAmount(value: unknown): number | undefined | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value !== "string") return undefined;
  if (value.length > textBounds.code) return null;
  let text = value
    .replace(/€|\bEUR\b/gi, "")
    .trim()
    .replace(/(?<=\d)[\s\u00a0\u202f'](?=\d{3}(?!\d))/g, "");
  if (!text) return undefined;
  if (/^[+-]?\d{1,3}(?:,\d{3})+\.\d{1,2}$/.test(text)) text = text.replace(/,/g, "");
  // One separator before three digits groups thousands or is a decimal point: "1.190", "1,190".
  else if (/^[+-]?\d{1,3}[.,]\d{3}$/.test(text)) return null;
  return readAmountText(text) ?? null;
}

/**
 * A provider rate as percent: 19, "19", "19,0 %", "mixed"; a fraction (0.19, "0,07") is the
 * percent it stands for when that is a rate of a split.
 */
function providerRate(value: unknown): number | "mixed" | undefined {
  if (value === "mixed") return "mixed";
  let rate: number | undefined;
  if (typeof value === "string") {
    const match = /^\s*(\d{1,2})(?:[.,](\d{1,2}))?\s*%?\s*$/.exec(value);
    if (!match) return undefined;
    rate = Number(`${match[1]}.${match[2] ?? "0"}`);
    if (/%/.test(value) && rate > 0 && rate < 1) return rate;
  } else rate = finite(value);
  if (rate === undefined || !(rate > 0 && rate < 1)) return rate;
  const percent = Math.round(rate * 10000) / 100;
  return isSplitRate(percent) ? percent : rate;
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
 * A provider date as ISO: "2026-03-31" (also with a time after it), "31.03.2026", "31.03.26", a
 * written month or the year first; nothing when it is no real date.
 */
function providerDate(value: string): string | undefined {
  const text = value.trim();
  const german = /^(\d{1,2})\.(\d{1,2})\.(\d{4}|\d{2})$/.exec(text);
  const year = german && german[3].length === 2 ? `20${german[3]}` : german?.[3];
  const iso = german
    ? `${year}-${german[2].padStart(2, "0")}-${german[1].padStart(2, "0")}`
    : (/^(\d{4}-\d{2}-\d{2})(?:[T ]\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?(?:Z|[+-]\d{2}:?\d{2})?)?$/.exec(text)?.[1] ?? text);
  if (isIsoDate(iso)) return iso;
  // A written month ("5. März 2026") or the year first ("2026/03/05") as the receipt parser reads them;
  // digits alone in another order ("03/05/2026") may be either day or month first.
  return text.length <= 30 && /\p{L}|^\d{4}\D/u.test(text) ? findInvoiceDate(text) : undefined;
}

/** A provider text within its bound; a longer one is cut and its doubt added to `warnings`. */
function boundedText(value: unknown, label: string, bound: number, warnings: string[]): string | undefined {
  const found = text(value);
  if (found === undefined || found.length <= bound) return found;
  warnings.push(cutValueDoubt(label, bound));
  return cutText(found, bound);
}

/** A provider value quoted in a warning: its start when it is long. */
function quoted(value: unknown): string {
  const shown = String(value).trim();
  return shown.length > textBounds.code ? `${cutText(shown, textBounds.code)} …` : shown;
}

/**
 * The provider's answer taken field by field: values of the wrong type count as absent; amounts
 * may come as numbers or German texts, and a text that cannot be read gets a warning. Every text
 * is held to the length a real receipt has; a cut one gets a doubt.
 */
export function sanitizeExtraction(raw: unknown): ReceiptExtraction {
  const source = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
  const rate = providerRate(source.vatRate);
  const sent = Array.isArray(source.warnings) ? source.warnings.filter((w): w is string => typeof w === "string") : [];
  const warnings = sent.slice(0, textBounds.doubts).map((warning) => cutText(warning, textBounds.note));
  const extraction: ReceiptExtraction = {
    warnings,
    rawText: boundedText(source.rawText, "Belegtext", maxReceiptTextLength, warnings) ?? "",
  };
  const supplier = boundedText(source.supplier, "Lieferant", textBounds.name, warnings);
  if (supplier !== undefined) extraction.supplier = supplier;
  const invoiceDate = text(source.invoiceDate);
  if (invoiceDate?.trim()) {
    const date = invoiceDate.length <= textBounds.code ? providerDate(invoiceDate) : undefined;
    if (date) extraction.invoiceDate = date;
    else
      extraction.warnings.push(
        `Rechnungsdatum „${quoted(invoiceDate)}“ des Providers ist kein gültiges Datum und wurde nicht übernommen.`,
      );
  }
  const currency = boundedText(source.currency, "Währung", textBounds.code, warnings)?.trim();
  if (currency) extraction.currency = currency.toUpperCase();
  const invoiceNumber = boundedText(source.invoiceNumber, "Rechnungsnummer", textBounds.code, warnings);
  if (invoiceNumber !== undefined) extraction.invoiceNumber = invoiceNumber;
  for (const key of ["grossAmount", "netAmount", "vatAmount"] as const) {
    const amount = providerAmount(source[key]);
    if (amount === null) {
      extraction.warnings.push(
        `${amountFieldLabels[key]} „${quoted(source[key])}“ des Providers konnte nicht gelesen werden.`,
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
