// Labels, money display, the VAT lines of a sales entry and the change lists of audit entries,
// shared by every workspace view.

import { compactChanges, fieldChange } from "../../accounting/audit-log";
import { splitLines } from "../../accounting/receipt-figures";
import { formatEuro, roundToCents } from "../../accounting/money";
import type {
  AuditChange,
  BankTransaction,
  CountryTaxProfile,
  Receipt,
  SalesEntry,
  VatLine,
} from "../../accounting/records";
import { mergeVatLinesByRate } from "../../accounting/vat-summary";
import { cleanReceiptNote } from "./receipt-note";

/** The German euro text of an amount rounded to cents. */
export function formatMoney(amount: number): string {
  return formatEuro(roundToCents(Number.isFinite(amount) ? amount : 0));
}

export function periodStatusLabel(status: string | null | undefined): string {
  switch (status) {
    case "in_review":
      return "In Prüfung";
    case "ready_for_elster":
      return "Bereit für ELSTER";
    case "submitted":
      return "Abgeschlossen und gesperrt";
    default:
      return "Offen";
  }
}

export function transactionStatusLabel(status: string | null | undefined): string {
  switch (status) {
    case "cleared":
      return "Gebucht";
    case "ignored":
      return "Ignoriert";
    case "receipt_missing":
      return "Beleg fehlt";
    default:
      return "Offen";
  }
}

export function receiptStatusText(status: string | null | undefined): string {
  switch (status) {
    case "checked":
      return "Gebucht";
    case "not_deductible":
      return "Privat / nicht abziehbar";
    case "receipt_missing":
      return "Beleg fehlt";
    default:
      return "Offen";
  }
}

/** The review state of a receipt as the preview names it. */
export function receiptReviewLabel(status: string | null | undefined): string {
  switch (status) {
    case "new":
      return "Neu";
    case "checked":
      return "Geprüft";
    case "not_deductible":
      return "privat/ignoriert";
    default:
      return status ? String(status) : "Neu";
  }
}

function amountOf(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

/** A single rate as shown: "19 %"; a receipt whose stored rate did not read has none ("ohne Satz"). */
export function singleRateText(rate: unknown): string {
  return typeof rate === "number" ? `${rate} %` : "ohne Satz";
}

export function receiptRateText(receipt: Pick<Receipt, "vatRate" | "vatSplit">): string {
  if (receipt.vatRate !== "mixed") return singleRateText(receipt.vatRate);
  const split = receipt.vatSplit;
  if (!split) return "Mix";
  // A German split names its three rates always; an Austrian one the rates it holds.
  const austrian = splitLines(split).filter((line) => line.rate === 10 || line.rate === 13 || line.rate === 20);
  if (austrian.length > 0) {
    return `Mix: ${splitLines(split)
      .map((line) => `${line.rate} % ${formatMoney(line.gross)}`)
      .join(", ")}`;
  }
  return `Mix: 0 % ${formatMoney(amountOf(split.gross0))}, 7 % ${formatMoney(amountOf(split.gross7))}, 19 % ${formatMoney(amountOf(split.gross19))}`;
}

/** The raw status with blanks for underscores ("ready for elster"). */
/** What a country's wording needs: its return's name and portal. */
export type FilingProfile = Pick<CountryTaxProfile, "supportsElster" | "reportName" | "filingPortal">;

/** The portal the return is typed into, as the texts name it: "ELSTER" in Germany, "FinanzOnline" in Austria. */
export function portalWord(profile: FilingProfile | null | undefined): string {
  return !profile || profile.supportsElster ? "ELSTER" : profile.filingPortal;
}

export function reportWord(profile: FilingProfile | null | undefined): string {
  return profile?.reportName || "UStVA";
}

/** The month's status in German words (the stored codes stay as they are). */
export function statusWords(status: string | null | undefined, profile?: FilingProfile | null): string {
  switch (status) {
    case "open":
      return "offen";
    case "in_review":
      return "in Prüfung";
    case "ready_for_elster":
      return `bereit für ${portalWord(profile)}`;
    case "submitted":
      return "abgegeben";
    default:
      return String(status ?? "").replace(/_/g, " ") || "offen";
  }
}

function isPresent(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

/** The VAT lines of a sales entry as the views read them. */
export function salesEntryLines(entry: Partial<SalesEntry>): VatLine[] {
  if (Array.isArray(entry.vatBreakdown) && entry.vatBreakdown.length > 0)
    return mergeVatLinesByRate(entry.vatBreakdown);
  const lines: VatLine[] = [];
  for (const rate of [19, 7] as const) {
    const gross = entry[`gross${rate}`];
    const net = amountOf(entry[`net${rate}`]);
    const vat = amountOf(entry[`vat${rate}`]);
    if (amountOf(gross) === 0 && net === 0 && vat === 0) continue;
    lines.push({ vatRate: rate, net, vat, gross: isPresent(gross) ? gross : roundToCents(net + vat) });
  }
  if (amountOf(entry.gross0) !== 0 || amountOf(entry.net0) !== 0) {
    const net = isPresent(entry.net0) ? entry.net0 : amountOf(entry.gross0);
    const gross = isPresent(entry.gross0) ? entry.gross0 : amountOf(entry.net0);
    lines.push({ vatRate: 0, net, vat: 0, gross });
  }
  return lines;
}

function moneyOrEmpty(value: unknown): string | undefined {
  return isPresent(value) ? formatMoney(value) : undefined;
}

export function receiptChanges(before: Receipt, after: Receipt): AuditChange[] {
  return compactChanges([
    fieldChange("supplier", "Lieferant", before.supplier, after.supplier),
    fieldChange("invoiceDate", "Rechnungsdatum", before.invoiceDate, after.invoiceDate),
    fieldChange("invoiceNumber", "Rechnungsnummer", before.invoiceNumber, after.invoiceNumber),
    fieldChange("grossAmount", "Bruttobetrag", moneyOrEmpty(before.grossAmount), moneyOrEmpty(after.grossAmount)),
    fieldChange("netAmount", "Nettobetrag", moneyOrEmpty(before.netAmount), moneyOrEmpty(after.netAmount)),
    fieldChange("vatAmount", "Umsatzsteuer", moneyOrEmpty(before.vatAmount), moneyOrEmpty(after.vatAmount)),
    fieldChange("vatRate", "Steuersatz", receiptRateText(before), receiptRateText(after)),
    fieldChange("status", "Status", receiptStatusText(before.status), receiptStatusText(after.status)),
    fieldChange("manualPaymentMethod", "Zahlungsart", before.manualPaymentMethod, after.manualPaymentMethod),
    fieldChange("note", "Notiz", cleanReceiptNote(before.note), cleanReceiptNote(after.note)),
  ]);
}

export function bankTransactionChanges(before: BankTransaction, after: BankTransaction): AuditChange[] {
  return compactChanges([
    fieldChange("date", "Datum", before.date, after.date),
    fieldChange("bookingText", "Buchungstext", before.bookingText, after.bookingText),
    fieldChange("amount", "Betrag", moneyOrEmpty(before.amount), moneyOrEmpty(after.amount)),
    fieldChange("partner", "Zahlungspartner", before.partner, after.partner),
    fieldChange("reference", "Referenz", before.reference, after.reference),
    fieldChange("status", "Status", transactionStatusLabel(before.status), transactionStatusLabel(after.status)),
    fieldChange("note", "Notiz", before.note, after.note),
  ]);
}

function pad2(value: number): string {
  return String(value).padStart(2, "0");
}

/** A time stamp as local date and time in German form ("02.04.2026, 11:30"); other text as stored. */
export function formatDateTime(value: string | null | undefined): string {
  const text = String(value ?? "");
  const date = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/.test(text) ? new Date(text) : null;
  if (!date || Number.isNaN(date.getTime())) return text;
  return `${pad2(date.getDate())}.${pad2(date.getMonth() + 1)}.${date.getFullYear()}, ${pad2(date.getHours())}:${pad2(date.getMinutes())}`;
}
