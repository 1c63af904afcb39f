// The receipt editor's form: filling it from a receipt or a reading, the live amounts, the check
// card and the save with its status rule, duplicate check and audit entry.

import { isInboxReceipt, reconcileTransaction } from "../../accounting/allocation";
import { categorizeTransaction } from "../../accounting/categories";
import { findDuplicateReceipt } from "../../accounting/duplicates";
import { netFromGross, roundToCents, vatFromGross } from "../../accounting/money";
import type { BankTransaction, Receipt, ReceiptVatRate, VatSplit } from "../../accounting/records";
import type { ReceiptExtraction } from "../../extraction/receipt-text-parser";
import type { WorkspaceData } from "../../store/types";
import { formatAmountText, parseAmountText } from "../../ui/amount-text";
import { receiptChanges } from "../shared/labels";
import { duplicateReceiptMessage } from "./receipt-reading";
import { cleanReceiptNote } from "../shared/receipt-note";
import { splitFromGross, splitGrossTotal, splitNetTotal, splitVatTotal } from "../shared/reconciliation";
import { withAudit, withReceipts, type ChangeContext } from "../shared/record-changes";

export interface ReceiptForm {
  supplier: string;
  date: string;
  invoiceNumber: string;
  gross: string;
  net: string;
  vat: string;
  gross0: string;
  gross7: string;
  gross19: string;
  vatRate: string;
  category: string;
  bankTransactionId: string;
  fileName: string;
  attachmentId: string;
  attachmentFingerprint: string;
  note: string;
}

export function emptyReceiptForm(): ReceiptForm {
  return {
    supplier: "",
    date: "",
    invoiceNumber: "",
    gross: "",
    net: "",
    vat: "",
    gross0: "",
    gross7: "",
    gross19: "",
    vatRate: "19",
    category: "Sonstiges",
    bankTransactionId: "",
    fileName: "",
    attachmentId: "",
    attachmentFingerprint: "",
    note: "",
  };
}

function splitTexts(split: Partial<VatSplit> | undefined): Pick<ReceiptForm, "gross0" | "gross7" | "gross19"> {
  if (!split) return { gross0: "", gross7: "", gross19: "" };
  return {
    gross0: typeof split.gross0 === "number" && split.gross0 !== 0 ? formatAmountText(split.gross0) : "",
    gross7: formatAmountText(split.gross7 ?? 0),
    gross19: formatAmountText(split.gross19 ?? 0),
  };
}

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
    category: supplier ? categorizeTransaction({ bookingText: supplier, amount: -(extracted.grossAmount ?? 0) }) : form.category,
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
export function editorAmounts(form: Pick<ReceiptForm, "vatRate" | "gross" | "net" | "vat" | "gross0" | "gross7" | "gross19">): EditorAmounts {
  const rate: ReceiptVatRate = form.vatRate === "mixed" ? "mixed" : Number.isFinite(Number(form.vatRate)) ? Number(form.vatRate) : 0;
  const split = splitFromGross(form.gross7, form.gross19, form.gross0);
  const splitGross = splitGrossTotal(split);
  const useSplit = rate === "mixed" && splitGross > 0;
  const gross = useSplit ? splitGross : roundToCents(parseAmountText(form.gross));
  let net: number;
  let vat: number;
  if (rate === "mixed") {
    net = useSplit ? splitNetTotal(split) : roundToCents(parseAmountText(form.net));
    vat = useSplit ? splitVatTotal(split) : roundToCents(parseAmountText(form.vat));
  } else {
    net = netFromGross(gross, rate);
    vat = vatFromGross(gross, rate);
  }
  return { rate, split, splitGross, gross, net, vat, difference: roundToCents(Math.abs(roundToCents(net + vat) - gross)) };
}

function sameSplitGross(split: VatSplit, stored: Partial<VatSplit>): boolean {
  return (["gross0", "gross7", "gross19"] as const).every((key) => roundToCents(split[key] ?? 0) === roundToCents(stored[key] ?? 0));
}

/**
 * The editor's amounts for the receipt being edited: while its gross, rate and split are those of
 * the stored receipt, the stored net and VAT stand (an e-invoice's own figures are not
 * recomputed from the gross); any change of them computes anew.
 */
export function receiptEditorAmounts(form: ReceiptForm, stored: Receipt | undefined): EditorAmounts {
  const amounts = editorAmounts(form);
  if (!stored || amounts.rate !== stored.vatRate || amounts.gross !== roundToCents(stored.grossAmount)) return amounts;
  let split = amounts.split;
  if (amounts.rate === "mixed") {
    if (!stored.vatSplit || !sameSplitGross(amounts.split, stored.vatSplit)) return amounts;
    split = { ...amounts.split, ...stored.vatSplit };
  }
  const net = roundToCents(stored.netAmount);
  const vat = roundToCents(stored.vatAmount);
  return { ...amounts, split, net, vat, difference: roundToCents(Math.abs(roundToCents(net + vat) - amounts.gross)) };
}

/**
 * Whether a receipt can be split by rate: the stored split knows 0, 7 and 19 %, so only with
 * those rates (Germany); elsewhere a mixed receipt keeps the net and VAT it was read with.
 */
export function hasReceiptMix(rates: readonly number[]): boolean {
  return rates.includes(7) && rates.includes(19);
}

/** |booking amount| against the receipts already on the booking plus this receipt's gross. */
export function bankDifference(booking: BankTransaction, receipts: readonly Receipt[], editingId: string, gross: number): number {
  const others = receipts.filter((receipt) => receipt.id !== editingId);
  const total = roundToCents(reconcileTransaction(booking, others).receiptGrossTotal + gross);
  return roundToCents(Math.abs(Math.abs(booking.amount) - total));
}

export function isFormEntered(form: ReceiptForm, amounts: EditorAmounts): boolean {
  return Boolean(form.fileName || form.supplier || form.date || form.invoiceNumber || amounts.gross > 0 || amounts.net > 0 || amounts.vat > 0);
}

export type EditorSaveResult = { document: WorkspaceData } | { error: string; warning: string };

export const requiredFieldsMessage = "Bitte mindestens Lieferant, Rechnungsdatum und Bruttobetrag erfassen.";
export const requiredFieldsWarning = "Pflichtfelder fehlen: Lieferant, Rechnungsdatum oder Bruttobetrag.";

export function saveReceiptForm(
  document: WorkspaceData,
  form: ReceiptForm,
  editingId: string,
  periodId: string,
  context: ChangeContext,
): EditorSaveResult {
  const id = editingId || `receipt-${Date.parse(context.timestamp)}`;
  const stored = (document.receipts ?? []).find((receipt) => receipt.id === id);
  const amounts = receiptEditorAmounts(form, stored);
  // A supplier's credit note is stored with a negative gross.
  if (!form.supplier.trim() || !form.date.trim() || !(Math.abs(amounts.gross) > 0)) return { error: requiredFieldsMessage, warning: requiredFieldsWarning };
  const status = stored?.manualBookedAt ? "checked" : amounts.difference > 1 ? "new" : "checked";
  const record: Receipt = {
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
    note: cleanReceiptNote(form.note),
  };
  if (stored && isInboxReceipt(stored)) record.inbox = true;
  if (form.fileName) record.fileName = form.fileName;
  if (form.attachmentId) record.attachmentId = form.attachmentId;
  if (form.attachmentFingerprint) record.attachmentFingerprint = form.attachmentFingerprint;
  if (form.invoiceNumber) record.invoiceNumber = form.invoiceNumber;
  if (amounts.rate === "mixed" && amounts.splitGross > 0) record.vatSplit = amounts.split;
  if (form.bankTransactionId) record.bankTransactionId = form.bankTransactionId;
  if (stored?.bankAllocations) record.bankAllocations = stored.bankAllocations;
  if (stored?.manualPaymentMethod) record.manualPaymentMethod = stored.manualPaymentMethod;
  if (stored?.manualBookedAt) record.manualBookedAt = stored.manualBookedAt;

  const finding = findDuplicateReceipt(record, document.receipts ?? [], { periodId, ignoreReceiptId: id });
  if (finding) {
    const message = duplicateReceiptMessage(finding);
    return { error: message, warning: message };
  }
  const receipts = stored
    ? document.receipts.map((receipt) => (receipt.id === id ? record : receipt))
    : [record, ...(document.receipts ?? [])];
  const changes = stored ? receiptChanges(stored, record) : [{ field: "receipt", label: "Beleg", before: "-", after: "Manuell gespeichert" }];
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
  return { document: next };
}
