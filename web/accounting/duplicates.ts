// Recognises a receipt that is already stored: the same file in any month, or in the same month
// the same invoice number, supplier, date and gross, or identical fields without an invoice number;
// and the same invoice booked in another month of the business, which waits for the user.

import { formatDate } from "./money";
import { cleanSupplierName, isUnlikelySupplier } from "./supplier-names";
import type { DuplicateReceiptFinding, Receipt } from "./records";
import { stripDiacritics } from "./search";

export const duplicateReasons = {
  file: "identische Originaldatei",
  invoiceNumber: "gleiche Rechnungsnummer, gleicher Lieferant, gleiches Datum und gleicher Bruttobetrag",
  strictFields: "gleicher Lieferant, gleiches Datum, gleicher Dateiname und identische Beträge",
  otherMonth: "gleiche Rechnungsnummer, gleicher Lieferant und gleicher Bruttobetrag in einem anderen Monat",
} as const;

export interface DuplicateCheckOptions {
  /** The month to compare in; defaults to the receipt's own. */
  periodId?: string;
  /** A stored receipt to leave out (the one being edited). */
  ignoreReceiptId?: string;
}

type DuplicateFields = Pick<
  Receipt,
  "id" | "periodId" | "grossAmount" | "netAmount" | "vatAmount" | "vatRate" | "supplier" | "invoiceDate"
> &
  Partial<Pick<Receipt, "attachmentFingerprint" | "invoiceNumber" | "fileName" | "confirmedDistinctFrom">>;

/** Whole cents, halves towards +infinity; not-a-number for anything that is no finite number. */
export function amountCents(amount: unknown): number {
  return typeof amount === "number" && Number.isFinite(amount) ? Math.round(amount * 100) : Number.NaN;
}

const legalFormPattern = /(?<![\p{L}\p{N}_])(?:gmbh|ug|ag|kg|ohg|gbr|e\.k\.|ek|stiftung|co)(?![\p{L}\p{N}_])/gu;
const ignoredInvoiceNumberKeys = new Set(["rechnung", "beleg", "invoice", "datum", "nummer", "nr"]);

export function supplierKey(supplier: string | undefined | null): string | undefined {
  const cleaned = cleanSupplierName(supplier ?? "");
  if (!cleaned || isUnlikelySupplier(cleaned) || cleaned.toLowerCase() === "nicht ausgelesen") return undefined;
  return stripDiacritics(cleaned.toLowerCase())
    .replace(/ß/g, "ss")
    .replace(legalFormPattern, " ")
    .replace(/[^a-z0-9]+/g, "");
}

export function invoiceNumberKey(invoiceNumber: string | undefined | null): string {
  let key = stripDiacritics((invoiceNumber ?? "").toLowerCase()).replace(/[^a-z0-9]+/g, "");
  if (/^\d+$/.test(key)) key = key.replace(/^0+(?=\d)/, "");
  return key.length < 3 || ignoredInvoiceNumberKeys.has(key) ? "" : key;
}

export function fileNameKey(fileName: string | undefined | null): string {
  return stripDiacritics((fileName ?? "").toLowerCase()).replace(/[^a-z0-9.]+/g, "");
}

function rateText(rate: unknown): string {
  return rate === undefined || rate === null ? "" : String(rate);
}

function sameInvoiceDate(a: DuplicateFields, b: DuplicateFields): boolean {
  return Boolean(a.invoiceDate) && a.invoiceDate === b.invoiceDate;
}

/** The first stored receipt that duplicates the receipt, or nothing. */
export function findDuplicateReceipt(
  receipt: DuplicateFields,
  storedReceipts: readonly Receipt[],
  options: DuplicateCheckOptions = {},
): DuplicateReceiptFinding | undefined {
  const periodId = options.periodId ?? receipt.periodId;
  // The receipt itself and the one ignored are passed over in place: a batch asks once per file,
  // and a copy of a large list each time only makes garbage.
  const isOther = (other: Receipt) =>
    other.id !== receipt.id && (options.ignoreReceiptId === undefined || other.id !== options.ignoreReceiptId);

  const fingerprint = receipt.attachmentFingerprint;
  if (fingerprint) {
    const sameFile = storedReceipts.find(
      (other) => isOther(other) && other.attachmentFingerprint && other.attachmentFingerprint === fingerprint,
    );
    if (sameFile) return { receipt: sameFile, matchedBy: "file", reason: duplicateReasons.file };
  }

  // A credit note is stored with a negative gross: it is compared like any other receipt.
  const grossCents = amountCents(receipt.grossAmount);
  if (!(Math.abs(grossCents) > 0)) return undefined;
  const ownSupplier = supplierKey(receipt.supplier);
  const ownNumber = invoiceNumberKey(receipt.invoiceNumber);
  const ownFile = fileNameKey(receipt.fileName);

  for (const other of storedReceipts) {
    if (!isOther(other) || other.periodId !== periodId || amountCents(other.grossAmount) !== grossCents) continue;
    const sameSupplier = ownSupplier !== undefined && ownSupplier === supplierKey(other.supplier);
    if (!sameSupplier || !sameInvoiceDate(receipt, other)) continue;
    const otherNumber = invoiceNumberKey(other.invoiceNumber);
    if (ownNumber && otherNumber) {
      if (ownNumber === otherNumber)
        return { receipt: other, matchedBy: "invoice-number", reason: duplicateReasons.invoiceNumber };
      continue;
    }
    if (
      ownFile &&
      ownFile === fileNameKey(other.fileName) &&
      amountCents(receipt.netAmount) === amountCents(other.netAmount) &&
      amountCents(receipt.vatAmount) === amountCents(other.vatAmount) &&
      rateText(receipt.vatRate) === rateText(other.vatRate)
    ) {
      return { receipt: other, matchedBy: "strict-fields", reason: duplicateReasons.strictFields };
    }
  }
  return undefined;
}

/**
 * The receipts of a list that `findDuplicateReceipt` and `findReceiptOfOtherMonth` can find for a
 * receipt, in their order: those of its file and those of its gross. A batch checking many
 * receipts against one large list asks this index and walks only those.
 */
export interface DuplicateCandidates {
  of(receipt: DuplicateFields): Receipt[];
}

export function duplicateCandidates(receipts: readonly Receipt[]): DuplicateCandidates {
  const byFile = new Map<string, number[]>();
  const byGross = new Map<number, number[]>();
  const note = <K>(map: Map<K, number[]>, key: K, at: number) => {
    const list = map.get(key);
    if (list) list.push(at);
    else map.set(key, [at]);
  };
  receipts.forEach((receipt, at) => {
    if (receipt.attachmentFingerprint) note(byFile, receipt.attachmentFingerprint, at);
    note(byGross, amountCents(receipt.grossAmount), at);
  });
  return {
    of(receipt) {
      const file = receipt.attachmentFingerprint ? (byFile.get(receipt.attachmentFingerprint) ?? []) : [];
      const gross = byGross.get(amountCents(receipt.grossAmount)) ?? [];
      const places = file.length === 0 ? gross : [...new Set([...file, ...gross])].sort((a, b) => a - b);
      return places.map((at) => receipts[at]);
    },
  };
}

/** How month ids are read: which belong to one business, and a month's German name. */
export interface PeriodMonths {
  sameBusiness: (a: string, b: string) => boolean;
  /** "März", or "Dezember 2025" when the year is not that of `fromPeriodId`. */
  monthText: (periodId: string, fromPeriodId: string) => string;
}

export interface OtherMonthCheckOptions extends DuplicateCheckOptions {
  months: PeriodMonths;
}

/** The user confirmed the two receipts are other invoices (on either of them). */
export function confirmedDistinct(
  a: Pick<Receipt, "id" | "confirmedDistinctFrom">,
  b: Pick<Receipt, "id" | "confirmedDistinctFrom">,
): boolean {
  return Boolean(a.confirmedDistinctFrom?.includes(b.id) || b.confirmedDistinctFrom?.includes(a.id));
}

/**
 * The first stored receipt of another month of the same business that is the same invoice: the
 * same supplier, invoice number and gross (a second scan of it, with other bytes or another
 * date read). The files alone cannot decide here: booked in both months it would count twice.
 */
export function findReceiptOfOtherMonth(
  receipt: DuplicateFields,
  storedReceipts: readonly Receipt[],
  options: OtherMonthCheckOptions,
): DuplicateReceiptFinding | undefined {
  const periodId = options.periodId ?? receipt.periodId;
  const grossCents = amountCents(receipt.grossAmount);
  const ownNumber = invoiceNumberKey(receipt.invoiceNumber);
  if (!(Math.abs(grossCents) > 0) || !ownNumber) return undefined;
  // The supplier read only once a receipt of the same gross and number is there: most have none.
  let ownSupplier: string | undefined | null = null;
  const sameSupplier = (stored: Receipt) => {
    if (ownSupplier === null) ownSupplier = supplierKey(receipt.supplier);
    return ownSupplier !== undefined && supplierKey(stored.supplier) === ownSupplier;
  };
  const other = storedReceipts.find(
    (stored) =>
      stored.id !== receipt.id &&
      stored.id !== options.ignoreReceiptId &&
      stored.periodId !== periodId &&
      amountCents(stored.grossAmount) === grossCents &&
      invoiceNumberKey(stored.invoiceNumber) === ownNumber &&
      sameSupplier(stored) &&
      options.months.sameBusiness(stored.periodId, periodId) &&
      !confirmedDistinct(receipt, stored),
  );
  return other ? { receipt: other, matchedBy: "other-month", reason: duplicateReasons.otherMonth } : undefined;
}

/** "Beleg RE-2026-3301 vom 28.03.2026 ist bereits im März gebucht" for the receipt of another month. */
export function otherMonthReceiptText(
  other: Pick<Receipt, "invoiceNumber" | "supplier" | "invoiceDate">,
  monthText: string,
): string {
  const label = other.invoiceNumber?.trim() || other.supplier?.trim() || "ohne Nummer";
  const date = other.invoiceDate ? ` vom ${formatDate(other.invoiceDate)}` : "";
  return `Beleg ${label}${date} ist bereits im ${monthText} gebucht`;
}

/** The German warning on a receipt that repeats one of another month: it names that month. */
export function otherMonthFindingText(
  finding: DuplicateReceiptFinding,
  periodId: string,
  months: PeriodMonths,
): string {
  return otherMonthReceiptText(finding.receipt, months.monthText(finding.receipt.periodId, periodId));
}

export const otherMonthHoldAdvice =
  "Bis zur Entscheidung zählt er nicht zur Vorsteuer: löschen, wenn es derselbe Beleg ist, sonst als eigenen Beleg bestätigen.";

/** The receipt's note without the other-month warning and its advice. */
export function withoutOtherMonthWarning(note: string | undefined): string {
  return String(note ?? "")
    .replace(otherMonthHoldAdvice, " ")
    .replace(/Beleg [^\n]{0,160}? ist bereits im [^\n]{0,40}? gebucht\./g, " ")
    .replace(/\s+/g, " ")
    .trim();
}

/**
 * A receipt about to be stored that repeats an invoice of another month is held: stored as "new"
 * (no input VAT) with the warning in its note and the other receipt named, until the user
 * decides. One that no longer repeats another (figures changed, or confirmed as another invoice)
 * is released from the hold.
 */
export function holdReceiptOfOtherMonth<T extends Receipt>(
  receipt: T,
  storedReceipts: readonly Receipt[],
  options: OtherMonthCheckOptions,
): { receipt: T; warning?: string } {
  const finding = findReceiptOfOtherMonth(receipt, storedReceipts, options);
  if (!finding) {
    if (!receipt.repeatsOtherMonthReceipt) return { receipt };
    const { repeatsOtherMonthReceipt: _held, ...rest } = receipt;
    return { receipt: { ...rest, note: withoutOtherMonthWarning(receipt.note) } as T };
  }
  const warning = `${otherMonthFindingText(finding, options.periodId ?? receipt.periodId, options.months)}.`;
  const kept = withoutOtherMonthWarning(receipt.note);
  const note = [kept, warning, otherMonthHoldAdvice].filter(Boolean).join(" ");
  return {
    receipt: {
      ...receipt,
      status: receipt.status === "not_deductible" ? receipt.status : "new",
      note,
      repeatsOtherMonthReceipt: finding.receipt.id,
    },
    warning,
  };
}
