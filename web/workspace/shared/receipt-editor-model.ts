// The receipt editor's form: filling it from a receipt or a reading, the live amounts, the check
// card and the save with its status rule, duplicate check and audit entry.

import { readEnteredDate } from "../../base/entered-date";
import {
  allocatedReceiptAmount,
  allocationsWithinGross,
  isInboxReceipt,
  reconcileTransaction,
} from "../../accounting/allocation";
import { categorizeTransaction } from "../../accounting/categories";
import { findDuplicateReceipt, holdReceiptOfOtherMonth } from "../../accounting/duplicates";
import { periodMonths } from "../../store/businesses";
import {
  amountFieldsProblem,
  formatAmountText,
  formatEuro,
  netFromGross,
  readAmountText,
  roundToCents,
  vatFromGross,
} from "../../accounting/money";
import type { BankTransaction, Receipt, ReceiptVatRate, VatSplit } from "../../accounting/records";
import {
  creditReceiptNote,
  figureProblemsNote,
  isSplitRate,
  receiptFigureProblems,
  splitRates,
  type ReceiptFigures,
  type SplitRate,
} from "../../accounting/receipt-figures";
import { germanReceiptRates, type ReceiptExtraction } from "../../extraction/receipt-text-parser";
import type { WorkspaceData } from "../../store/types";
import { receiptChanges } from "./labels";
import { duplicateReceiptMessage } from "../../reading/receipt-builders";
import { cleanReceiptNote } from "./receipt-note";
import { splitFromGrossTexts, splitGrossTotal, splitNetTotal, splitTextFields, splitVatTotal } from "./reconciliation";
import { withAudit, withReceipts, type ChangeContext } from "./record-changes";

/** A receipt form's amount texts as typed, with the rate ("mixed" for a split). */
export interface ReceiptAmountTexts {
  gross: string;
  net: string;
  vat: string;
  gross0: string;
  gross7: string;
  gross19: string;
  /** The Austrian parts of a mix; absent counts as empty. */
  gross10?: string;
  gross13?: string;
  gross20?: string;
  vatRate: string;
}

/** A receipt form's attached file and its note. */
export interface ReceiptFileFields {
  fileName: string;
  attachmentId: string;
  attachmentFingerprint: string;
  note: string;
}

export const emptyAmountTexts: ReceiptAmountTexts = {
  gross: "",
  net: "",
  vat: "",
  gross0: "",
  gross7: "",
  gross19: "",
  vatRate: "19",
};

export const emptyFileFields: ReceiptFileFields = {
  fileName: "",
  attachmentId: "",
  attachmentFingerprint: "",
  note: "",
};

export interface ReceiptForm extends ReceiptAmountTexts, ReceiptFileFields {
  supplier: string;
  date: string;
  invoiceNumber: string;
  category: string;
  bankTransactionId: string;
}

export function emptyReceiptForm(): ReceiptForm {
  return {
    supplier: "",
    date: "",
    invoiceNumber: "",
    ...emptyAmountTexts,
    category: "Sonstiges",
    bankTransactionId: "",
    ...emptyFileFields,
  };
}

/** The split's gross texts of the form; the German ones always, the Austrian ones where the split has them. */
function splitTexts(
  split: Partial<VatSplit> | undefined,
): Pick<ReceiptAmountTexts, "gross0" | "gross7" | "gross19" | "gross10" | "gross13" | "gross20"> {
  if (!split) return { gross0: "", gross7: "", gross19: "" };
  const texts: Pick<ReceiptAmountTexts, "gross0" | "gross7" | "gross19" | "gross10" | "gross13" | "gross20"> = {
    gross0: typeof split.gross0 === "number" && split.gross0 !== 0 ? formatAmountText(split.gross0) : "",
    gross7: formatAmountText(split.gross7 ?? 0),
    gross19: formatAmountText(split.gross19 ?? 0),
  };
  for (const key of ["gross10", "gross13", "gross20"] as const) {
    if (typeof split[key] === "number" && split[key] !== 0) texts[key] = formatAmountText(split[key]);
  }
  return texts;
}

/** The form's split fields emptied, as when another rate is chosen. */
export const emptySplitTexts = { gross0: "", gross7: "", gross19: "", gross10: "", gross13: "", gross20: "" } as const;

export function formFromReceipt(receipt: Receipt): ReceiptForm {
  return {
    supplier: receipt.supplier ?? "",
    date: receipt.invoiceDate ?? "",
    invoiceNumber: receipt.invoiceNumber ?? "",
    gross: formatAmountText(receipt.grossAmount),
    net: formatAmountText(receipt.netAmount),
    vat: formatAmountText(receipt.vatAmount),
    ...splitTexts(receipt.vatSplit),
    vatRate: String(receipt.vatRate),
    category: receipt.category || "Sonstiges",
    bankTransactionId: receipt.bankTransactionId ?? "",
    fileName: receipt.fileName ?? "",
    attachmentId: receipt.attachmentId ?? "",
    attachmentFingerprint: receipt.attachmentFingerprint ?? "",
    note: cleanReceiptNote(receipt.note),
  };
}

function amountText(value: number | undefined): string {
  return typeof value === "number" ? formatAmountText(value) : "";
}

/** The form filled from a reading; fields the reading lacks are emptied or, for rate and category, kept. */
export function formFromReading(
  form: ReceiptForm,
  extracted: ReceiptExtraction,
  file: { fileName: string; attachmentId: string; attachmentFingerprint: string },
): ReceiptForm {
  const supplier = extracted.supplier?.trim() ?? "";
  return {
    ...form,
    ...file,
    supplier,
    date: extracted.invoiceDate ?? "",
    invoiceNumber: extracted.invoiceNumber ?? "",
    gross: amountText(extracted.grossAmount),
    net: amountText(extracted.netAmount),
    vat: amountText(extracted.vatAmount),
    ...splitTexts(extracted.vatSplit),
    vatRate: extracted.vatRate !== undefined ? String(extracted.vatRate) : form.vatRate,
    category: supplier
      ? categorizeTransaction({ bookingText: supplier, amount: -(extracted.grossAmount ?? 0) })
      : form.category,
    note: cleanReceiptNote(form.note),
  };
}

export interface EditorAmounts {
  rate: ReceiptVatRate;
  split: VatSplit;
  splitGross: number;
  gross: number;
  net: number;
  vat: number;
  difference: number;
}

/** Net, VAT and gross from a receipt form (editor or assignment dialog), from one rate or from the split of a mixed receipt. */
export function editorAmounts(form: ReceiptAmountTexts): EditorAmounts {
  const rate: ReceiptVatRate =
    form.vatRate === "mixed" ? "mixed" : Number.isFinite(Number(form.vatRate)) ? Number(form.vatRate) : 0;
  const split = splitFromGrossTexts(form);
  const splitGross = splitGrossTotal(split);
  const useSplit = rate === "mixed" && splitGross > 0;
  const gross = useSplit ? splitGross : roundToCents(readAmountText(form.gross) ?? 0);
  let net: number;
  let vat: number;
  if (rate === "mixed") {
    net = useSplit ? splitNetTotal(split) : roundToCents(readAmountText(form.net) ?? 0);
    vat = useSplit ? splitVatTotal(split) : roundToCents(readAmountText(form.vat) ?? 0);
  } else {
    net = netFromGross(gross, rate);
    vat = vatFromGross(gross, rate);
  }
  return {
    rate,
    split,
    splitGross,
    gross,
    net,
    vat,
    difference: roundToCents(Math.abs(roundToCents(net + vat) - gross)),
  };
}

function sameSplitGross(split: VatSplit, stored: Partial<VatSplit>): boolean {
  return splitRates.every(
    (rate) => roundToCents(split[`gross${rate}`] ?? 0) === roundToCents(stored[`gross${rate}`] ?? 0),
  );
}

/**
 * The editor's amounts for the receipt being edited: while its gross, rate and split are those of
 * the stored receipt, the stored net and VAT stand (an e-invoice's own figures are not
 * recomputed from the gross); any change of them computes anew.
 */
/**
 * What a reading or a stored receipt doubts while the form's figures stay as they were filled
 * (`asRead`); none once the user changed them.
 */
export function doubtsLeft<T extends ReceiptAmountTexts>(
  form: T,
  asRead: { form: T; doubts: readonly string[] } | null,
): string[] {
  if (!asRead || asRead.doubts.length === 0) return [];
  const figures = (entry: T) => {
    const { rate, split, gross, net, vat } = editorAmounts(entry);
    return JSON.stringify({ rate, split: rate === "mixed" ? split : null, gross, net, vat });
  };
  return figures(form) === figures(asRead.form) ? [...asRead.doubts] : [];
}

export function receiptEditorAmounts(form: ReceiptForm, stored: Receipt | undefined): EditorAmounts {
  const amounts = editorAmounts(form);
  if (!stored || amounts.rate !== stored.vatRate || amounts.gross !== roundToCents(stored.grossAmount)) return amounts;
  // A VAT stored at 0 % (by an older reading) is never saved again: the rate says there is none.
  if (amounts.rate === 0 && roundToCents(stored.vatAmount) !== 0) return amounts;
  let split = amounts.split;
  if (amounts.rate === "mixed") {
    if (!stored.vatSplit || !sameSplitGross(amounts.split, stored.vatSplit)) return amounts;
    split = { ...amounts.split, ...stored.vatSplit };
  }
  const net = roundToCents(stored.netAmount);
  const vat = roundToCents(stored.vatAmount);
  return { ...amounts, split, net, vat, difference: roundToCents(Math.abs(roundToCents(net + vat) - amounts.gross)) };
}

/** Whether a receipt can be split by rate: the business has at least two rates above 0 that a split holds. */
export function hasReceiptMix(rates: readonly number[]): boolean {
  return rates.filter((rate) => rate > 0 && isSplitRate(rate)).length >= 2;
}

/** The rates of the split fields of a mix: the business's rates a split holds, lowest first. */
export function mixRates(rates: readonly number[]): SplitRate[] {
  return rates.filter(isSplitRate).sort((a, b) => a - b);
}

/** The figures the save would store, for the check that they may count. */
function formFigures(form: ReceiptForm, amounts: EditorAmounts, periodId?: string): ReceiptFigures {
  return {
    periodId,
    grossAmount: amounts.gross,
    netAmount: amounts.net,
    vatAmount: amounts.vat,
    vatRate: amounts.rate,
    vatSplit: amounts.rate === "mixed" && amounts.splitGross > 0 ? amounts.split : undefined,
    invoiceDate: form.date.trim(),
  };
}

/** What does not add up in the editor's figures; empty when the saved receipt may count as input VAT. */
export function receiptFormProblems(
  form: ReceiptForm,
  amounts: EditorAmounts,
  rates: readonly number[],
  periodId?: string,
): string[] {
  return receiptFigureProblems(formFigures(form, amounts, periodId), rates);
}

/** |booking amount| against the receipts already on the booking plus this receipt's gross. */
export function bankDifference(
  booking: BankTransaction,
  receipts: readonly Receipt[],
  editingId: string,
  gross: number,
): number {
  const others = receipts.filter((receipt) => receipt.id !== editingId);
  const total = roundToCents(reconcileTransaction(booking, others).receiptGrossTotal + gross);
  return roundToCents(Math.abs(Math.abs(booking.amount) - total));
}

export function isFormEntered(form: ReceiptForm, amounts: EditorAmounts): boolean {
  return Boolean(
    form.fileName ||
    form.supplier ||
    form.date ||
    form.invoiceNumber ||
    amounts.gross > 0 ||
    amounts.net > 0 ||
    amounts.vat > 0,
  );
}

/** The first amount field of a receipt form that does not read ("Betrag brutto: …"); null when all read. */
export function receiptAmountProblem(form: ReceiptAmountTexts, grossLabel: string): string | null {
  return amountFieldsProblem([[grossLabel, form.gross], ...(form.vatRate === "mixed" ? splitTextFields(form) : [])]);
}

/** A saved receipt, with the German notice of what the save changed beyond the form, if anything. */
export type EditorSaveResult = { document: WorkspaceData; notice?: string } | { error: string; warning: string };

/** The notice of a save that cut the receipt's bank allocations to its new gross. */
export function allocationsCutNotice(before: number, after: number): string {
  return `Bankzuordnung an den neuen Bruttobetrag angepasst: ${formatEuro(after)} statt ${formatEuro(before)} zugeordnet. Bitte den offenen Rest der Bankbuchung prüfen.`;
}

export const requiredFieldsMessage = "Bitte mindestens Lieferant, Rechnungsdatum und Bruttobetrag erfassen.";
export const requiredFieldsWarning = "Pflichtfelder fehlen: Lieferant, Rechnungsdatum oder Bruttobetrag.";

export function saveReceiptForm(
  document: WorkspaceData,
  typed: ReceiptForm,
  editingId: string,
  periodId: string,
  context: ChangeContext,
  rates: readonly number[] = germanReceiptRates,
): EditorSaveResult {
  const id = editingId || `receipt-${Date.parse(context.timestamp)}`;
  const stored = (document.receipts ?? []).find((receipt) => receipt.id === id);
  const unreadable = receiptAmountProblem(typed, "Betrag brutto");
  if (unreadable) return { error: unreadable, warning: unreadable };
  const amounts = receiptEditorAmounts(typed, stored);
  // A supplier's credit note is stored with a negative gross.
  if (!typed.supplier.trim() || !typed.date.trim() || !(Math.abs(amounts.gross) > 0))
    return { error: requiredFieldsMessage, warning: requiredFieldsWarning };
  const entered = readEnteredDate(typed.date, "Rechnungsdatum");
  if (entered.error !== undefined) return { error: entered.error, warning: entered.error };
  const form: ReceiptForm = { ...typed, date: entered.date };
  // Only figures that add up count, also on a manually booked receipt.
  const problems = receiptFormProblems(form, amounts, rates, periodId);
  const status = problems.length > 0 ? "new" : "checked";
  const note = [
    cleanReceiptNote(form.note),
    figureProblemsNote(problems),
    amounts.gross < 0 ? creditReceiptNote(amounts.vat) : "",
  ]
    .filter(Boolean)
    .join(" ");
  let record: Receipt = {
    id,
    periodId,
    source: form.fileName ? "extracted" : "manual",
    supplier: form.supplier,
    invoiceDate: form.date,
    grossAmount: amounts.gross,
    netAmount: amounts.net,
    vatAmount: amounts.vat,
    vatRate: amounts.rate,
    category: form.category,
    status,
    note,
  };
  if (stored && isInboxReceipt(stored)) record.inbox = true;
  if (form.fileName) record.fileName = form.fileName;
  if (form.attachmentId) record.attachmentId = form.attachmentId;
  if (form.attachmentFingerprint) record.attachmentFingerprint = form.attachmentFingerprint;
  if (form.invoiceNumber) record.invoiceNumber = form.invoiceNumber;
  if (amounts.rate === "mixed" && amounts.splitGross > 0) record.vatSplit = amounts.split;
  if (form.bankTransactionId) record.bankTransactionId = form.bankTransactionId;
  // A lowered gross is paid no further than it goes; the booking then shows the rest.
  const storedAllocations = stored?.bankAllocations;
  const allocations = storedAllocations ? allocationsWithinGross(storedAllocations, amounts.gross) : undefined;
  if (allocations && (allocations.length > 0 || storedAllocations?.length === 0)) record.bankAllocations = allocations;
  if (stored?.manualPaymentMethod) record.manualPaymentMethod = stored.manualPaymentMethod;
  if (stored?.manualBookedAt) record.manualBookedAt = stored.manualBookedAt;
  if (stored?.confirmedDistinctFrom) record.confirmedDistinctFrom = stored.confirmedDistinctFrom;

  const finding = findDuplicateReceipt(record, document.receipts ?? [], { periodId, ignoreReceiptId: id });
  if (finding) {
    const message = duplicateReceiptMessage(finding);
    return { error: message, warning: message };
  }
  // The same invoice booked in another month waits, not counted, for the user's decision.
  record = holdReceiptOfOtherMonth(record, document.receipts ?? [], {
    periodId,
    ignoreReceiptId: id,
    months: periodMonths,
  }).receipt;
  const receipts = stored
    ? document.receipts.map((receipt) => (receipt.id === id ? record : receipt))
    : [record, ...(document.receipts ?? [])];
  const changes = stored
    ? receiptChanges(stored, record)
    : [{ field: "receipt", label: "Beleg", before: "-", after: "Manuell gespeichert" }];
  const allocatedBefore = allocatedReceiptAmount({ grossAmount: 0, bankAllocations: storedAllocations });
  const allocatedAfter = allocatedReceiptAmount({ grossAmount: 0, bankAllocations: allocations });
  const cut = allocatedAfter < allocatedBefore;
  if (cut)
    changes.push({
      field: "bankAllocations",
      label: "Bankzuordnung",
      before: formatEuro(allocatedBefore),
      after: formatEuro(allocatedAfter),
    });
  let next = withReceipts(document, receipts);
  if (changes.length > 0) {
    next = withAudit(next, context, [
      {
        periodId: record.periodId,
        entityType: "receipt",
        entityId: id,
        entityLabel: record.invoiceNumber?.trim() || record.supplier.trim() || record.fileName?.trim() || "Beleg",
        action: stored ? "updated" : "created",
        reason: stored ? "Belegwerte manuell geändert" : "Beleg manuell gespeichert",
        changes,
      },
    ]);
  }
  return cut ? { document: next, notice: allocationsCutNotice(allocatedBefore, allocatedAfter) } : { document: next };
}
