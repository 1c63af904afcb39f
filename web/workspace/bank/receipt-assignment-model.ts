// The receipt assignment dialog of one outgoing booking: its form, the amounts, the checks after
// reading, saving a receipt for the booking, booking without receipt and ignoring the booking.

import { reconcileTransaction, settlesAny } from "../../accounting/allocation";
import { carriesNoInputVat, categorizeTransaction } from "../../accounting/categories";
import { findDuplicateReceipt } from "../../accounting/duplicates";
import { formatAmountText, formatEuro, roundToCents } from "../../accounting/money";
import { figureProblemsNote, receiptFigureProblems } from "../../accounting/receipt-figures";
import type { BankTransaction, ManualInputVat, Receipt } from "../../accounting/records";
import type { ReceiptExtraction } from "../../extraction/receipt-text-parser";
import type { WorkspaceData } from "../../store/types";
import { bankTransactionChanges } from "../shared/labels";
import { receiptsOfIgnoredBooking } from "../shared/matching-actions";
import {
  editorAmounts,
  emptyAmountTexts,
  emptyFileFields,
  receiptAmountProblem,
  type ReceiptAmountTexts,
  type ReceiptFileFields,
} from "../shared/receipt-editor-model";
import { duplicateReceiptMessage, fileNameWithoutExtension, readingDoubts } from "../../reading/receipt-builders";
import { warningLabels } from "../shared/receipt-texts";
import { cleanReceiptNote } from "../shared/receipt-note";
import {
  otherMonthQuestion,
  otherMonthReceiptForNewReceipt,
  otherMonthReceiptsToAsk,
  withDistinct,
  type OtherMonthQuestion,
} from "../shared/other-month-receipts";
import { bookingAudit, withAudit, withReceipts, type ChangeContext } from "../shared/record-changes";

export interface ReceiptAssignmentForm extends ReceiptAmountTexts, ReceiptFileFields {
  bankTransactionId: string;
  supplier: string;
  invoiceDate: string;
  invoiceNumber: string;
}

export const closedAssignmentForm: ReceiptAssignmentForm = {
  bankTransactionId: "",
  supplier: "",
  invoiceDate: "",
  invoiceNumber: "",
  ...emptyAmountTexts,
  ...emptyFileFields,
};

/** The open amount of the booking: what its receipts and links leave (its amount without sign when none). */
export function assignmentOpenAmount(booking: BankTransaction, receipts: readonly Receipt[]): number {
  return Math.max(0, roundToCents(reconcileTransaction(booking, receipts).remainingAmount));
}

/**
 * The dialog's form for a booking; the rate starts at the business's standard rate for a
 * purchase, at 0 % for a payment that carries no input VAT (a tax, a bank fee, a wage).
 */
export function assignmentFormFor(
  booking: BankTransaction,
  receipts: readonly Receipt[] = [],
  standardRate = 19,
): ReceiptAssignmentForm {
  return {
    ...closedAssignmentForm,
    vatRate: carriesNoInputVat(booking) ? "0" : String(standardRate),
    bankTransactionId: booking.id,
    supplier: booking.partner || booking.bookingText,
    invoiceDate: booking.date,
    invoiceNumber: booking.reference ?? "",
    gross: formatAmountText(assignmentOpenAmount(booking, receipts)),
  };
}

export interface DialogFigures {
  receiptTotal: number;
  total: number;
  rest: number;
  overcovered: boolean;
  canSave: boolean;
}

export function dialogFigures(
  booking: BankTransaction,
  receipts: readonly Receipt[],
  form: ReceiptAssignmentForm,
): DialogFigures {
  const r = reconcileTransaction(booking, receipts);
  const { gross } = editorAmounts(form);
  const bank = roundToCents(Math.abs(booking.amount));
  const total = roundToCents(r.receiptGrossTotal + gross);
  const rest = roundToCents(Math.abs(bank - total));
  const overcovered = settlesAny(r) && gross > 0 && roundToCents(total - bank) > 1;
  return { receiptTotal: r.receiptGrossTotal, total, rest, overcovered, canSave: gross > 0 && !overcovered };
}

/** The form after a reading: read fields replace the started form's, the rest stays. */
export function formAfterReading(
  started: ReceiptAssignmentForm,
  booking: BankTransaction,
  x: ReceiptExtraction,
): ReceiptAssignmentForm {
  const amount = (value: number | undefined, fallback: string) =>
    typeof value === "number" ? formatAmountText(value) : fallback;
  const split = x.vatSplit;
  return {
    ...started,
    supplier: x.supplier?.trim() || started.supplier || booking.partner || booking.bookingText,
    invoiceDate: x.invoiceDate || started.invoiceDate || booking.date,
    invoiceNumber: x.invoiceNumber || started.invoiceNumber,
    gross: amount(x.grossAmount, started.gross),
    net: amount(x.netAmount, started.net),
    vat: amount(x.vatAmount, started.vat),
    gross7: split ? formatAmountText(split.gross7 ?? 0) : started.gross7,
    gross19: split ? formatAmountText(split.gross19 ?? 0) : started.gross19,
    gross0: split && split.gross0 ? formatAmountText(split.gross0) : started.gross0,
    gross10: split?.gross10 ? formatAmountText(split.gross10) : started.gross10,
    gross13: split?.gross13 ? formatAmountText(split.gross13) : started.gross13,
    gross20: split?.gross20 ? formatAmountText(split.gross20) : started.gross20,
    vatRate: x.vatRate !== undefined ? String(x.vatRate) : started.vatRate,
    note: cleanReceiptNote(started.note),
  };
}

/** The check texts after a reading, in order; empty when the receipt may be saved at once. */
export function readingChecks(
  x: ReceiptExtraction,
  warnings: readonly string[],
  form: ReceiptAssignmentForm,
  openAmount: number,
): string[] {
  const amounts = editorAmounts(form);
  const checks: string[] = [];
  if (warnings.length > 0) checks.push("Analyse prüfen");
  if (!x.supplier?.trim()) checks.push("Lieferant fehlt");
  if (!x.invoiceDate) checks.push("Datum fehlt");
  if (x.grossAmount === undefined || !(amounts.gross > 0)) checks.push("Brutto fehlt");
  if (x.vatRate === undefined) checks.push("Steuersatz fehlt");
  if (amounts.rate === "mixed" && !(amounts.splitGross > 0)) checks.push("Split fehlt");
  if (amounts.difference > 1) checks.push("Rechnung unplausibel");
  const deviation = roundToCents(Math.abs(openAmount - amounts.gross));
  if (deviation > 1) checks.push(`Abweichung ${formatEuro(deviation)}`);
  return checks;
}

export type AssignmentSaveResult =
  | { document: WorkspaceData; balanced: boolean; rest: number; receipts: Receipt[] }
  | { error: string }
  /** The receipt would count an invoice of another month a second time: the user decides first. */
  | { question: OtherMonthQuestion };

/**
 * Saves a receipt for the booking. One that repeats an invoice of another month (or that the
 * payment names) is not saved but asked about; `distinctFrom` names the receipt of another month
 * the user confirmed as another invoice, which the new receipt then records.
 */

export function saveReceiptForTransaction(
  document: WorkspaceData,
  bookingId: string,
  form: ReceiptAssignmentForm,
  warnings: readonly string[],
  periodId: string,
  context: ChangeContext,
  rates?: readonly number[],
  distinctFrom = "",
): AssignmentSaveResult | null {
  const booking = (document.bankTransactions ?? []).find((entry) => entry.id === bookingId);
  if (!booking) return null;
  const unreadable = receiptAmountProblem(form, "Gesamtbetrag");
  if (unreadable) return { error: unreadable };
  const amounts = editorAmounts(form);
  const now = Date.parse(context.timestamp);
  const receipt: Receipt = {
    id: `receipt-${now}`,
    periodId,
    source: form.fileName ? "extracted" : "manual",
    supplier: form.supplier,
    invoiceDate: form.invoiceDate,
    grossAmount: amounts.gross,
    netAmount: amounts.net,
    vatAmount: amounts.vat,
    vatRate: amounts.rate,
    category: booking.category || categorizeTransaction(booking),
    status: warnings.length > 0 || amounts.difference > 1 ? "new" : "checked",
    bankAllocations: [
      {
        id: `receipt-bank-allocation-${booking.id}-${now}`,
        bankTransactionId: booking.id,
        amount: amounts.gross,
        createdAt: context.timestamp,
        note: "Direkt zur Bankbuchung erfasst.",
      },
    ],
    note: cleanReceiptNote(form.note),
  };
  if (form.fileName) receipt.fileName = form.fileName;
  if (form.attachmentId) receipt.attachmentId = form.attachmentId;
  if (form.attachmentFingerprint) receipt.attachmentFingerprint = form.attachmentFingerprint;
  if (form.invoiceNumber) receipt.invoiceNumber = form.invoiceNumber;
  if (amounts.rate === "mixed" && amounts.splitGross > 0) receipt.vatSplit = amounts.split;
  const problems = receiptFigureProblems({ ...receipt, invoiceDate: form.invoiceDate.trim() || undefined }, rates);
  if (problems.length > 0) {
    receipt.status = "new";
    receipt.note = [receipt.note, figureProblemsNote(problems)].filter(Boolean).join(" ");
  }
  // Two receipts saved in the same millisecond must not share an id.
  while ((document.receipts ?? []).some((entry) => entry.id === receipt.id)) receipt.id = `${receipt.id}-2`;
  const finding = findDuplicateReceipt(receipt, document.receipts ?? [], { periodId });
  // The same file booked in another month: the payment may be linked to that receipt instead.
  if (finding && finding.receipt.periodId !== periodId)
    return { question: otherMonthQuestion(finding.receipt, booking, false) };
  if (finding) return { error: duplicateReceiptMessage(finding) };
  const other = otherMonthReceiptForNewReceipt(receipt, booking, document, distinctFrom);
  if (other) return { question: otherMonthQuestion(other, booking) };
  if (distinctFrom) receipt.confirmedDistinctFrom = [distinctFrom];
  const receipts = [receipt, ...(document.receipts ?? [])];
  const next = withReceipts(document, receipts);
  const r = reconcileTransaction(booking, receipts);
  return { document: next, balanced: r.isBalanced, rest: Math.max(0, roundToCents(r.remainingAmount)), receipts };
}

export type ManualBookingResult =
  { document: WorkspaceData } | { error: string; warning: string } | { question: OtherMonthQuestion };

/**
 * Settles an outgoing booking without a receipt; its VAT counts towards the input VAT (Kz 66)
 * only with figures that add up at one of `rates` (the business's), as a receipt's must. A
 * receipt of another month the payment may have paid is asked about first; `distinctFrom` names
 * the one the user confirmed this payment does not pay, which the booking then records.
 */
export function bookWithoutReceipt(
  document: WorkspaceData,
  bookingId: string,
  form: ReceiptAssignmentForm,
  context: ChangeContext,
  rates?: readonly number[],
  distinctFrom = "",
  /** Why this debit takes no input VAT (`inputVatRefusal`), if it corrects revenue. */
  noInputVat: string | null = null,
): ManualBookingResult | null {
  const before = (document.bankTransactions ?? []).find((entry) => entry.id === bookingId);
  if (!before) return null;
  const other = otherMonthReceiptsToAsk(before, document).find((receipt) => receipt.id !== distinctFrom);
  if (other) return { question: otherMonthQuestion(other, before) };
  const unreadable = receiptAmountProblem(form, "Gesamtbetrag");
  if (unreadable) return { error: unreadable, warning: unreadable };
  const amounts = editorAmounts(form);
  if (noInputVat && amounts.vat !== 0) return { error: noInputVat, warning: "Keine Vorsteuer" };
  if (amounts.difference > 1) {
    return {
      error: "Bitte Netto, Umsatzsteuer und Brutto prüfen. Die manuelle Buchung ist rechnerisch nicht plausibel.",
      warning: "Rechnung unplausibel",
    };
  }
  const problems = receiptFigureProblems(
    {
      grossAmount: amounts.gross,
      netAmount: amounts.net,
      vatAmount: amounts.vat,
      vatRate: amounts.rate,
      vatSplit: amounts.rate === "mixed" && amounts.splitGross > 0 ? amounts.split : undefined,
    },
    rates,
  );
  if (problems.length > 0) {
    return { error: `Bitte Werte prüfen: ${problems.join("; ")}.`, warning: "Rechnung unplausibel" };
  }
  const rest = dialogFigures(before, document.receipts ?? [], form).rest;
  if (rest > 1) {
    return {
      error: `Bitte Betrag prüfen. Bankbetrag und manuelle Buchung weichen um ${formatEuro(rest)} ab.`,
      warning: `Differenz ${formatEuro(rest)}`,
    };
  }
  const note = form.note.trim();
  const manualInputVat: ManualInputVat = {
    grossAmount: amounts.gross,
    netAmount: amounts.net,
    vatAmount: amounts.vat,
    vatRate: amounts.rate,
    bookedAt: context.timestamp,
  };
  if (amounts.rate === "mixed" && amounts.splitGross > 0) manualInputVat.vatSplit = amounts.split;
  if (note) manualInputVat.note = note;
  const reviewNote =
    amounts.rate === "mixed"
      ? `Manuell ohne Beleg gebucht. Mix: 0 % ${formatEuro(amounts.split.gross0)}, 7 % ${formatEuro(amounts.split.gross7)}, 19 % ${formatEuro(
          amounts.split.gross19,
        )}. Vorsteuer ${formatEuro(amounts.vat)}.`
      : amounts.vat > 0
        ? `Manuell ohne Beleg mit ${amounts.rate} % gebucht. Vorsteuer ${formatEuro(amounts.vat)}.`
        : "Manuell ohne Beleg gebucht. Keine Vorsteuer.";
  const { receiptId: _receipt, ...rest_ } = before;
  const after: BankTransaction = { ...rest_, status: "cleared", manualInputVat, reviewNote, ...(note ? { note } : {}) };
  if (distinctFrom) after.confirmedDistinctFrom = withDistinct(before.confirmedDistinctFrom, distinctFrom);
  const changes = [
    ...bankTransactionChanges(before, after),
    {
      field: "vatRate",
      label: "Steuersatz",
      before: "-",
      after: amounts.rate === "mixed" ? "Mix" : `${amounts.rate} %`,
    },
    { field: "vatAmount", label: "Vorsteuer", before: "-", after: formatEuro(amounts.vat) },
  ];
  return {
    // Recomputed so that a rest booked beside receipts names its first receipt as every other write does.
    document: withAudit(
      withReceipts(
        document,
        document.receipts ?? [],
        document.bankTransactions.map((entry) => (entry.id === bookingId ? after : entry)),
      ),
      context,
      [bookingAudit(before, { action: "booked", reason: "Manuell ohne Beleg gebucht", changes })],
    ),
  };
}

export const ignoredFromDialogNote =
  "Bewusst ignoriert: privat, doppelt oder nicht betriebsrelevant. Zugeordnete Belege werden nicht für die Vorsteuer genutzt.";

export function ignoreBookingFromDialog(
  document: WorkspaceData,
  bookingId: string,
  context: ChangeContext,
): WorkspaceData | null {
  const before = (document.bankTransactions ?? []).find((entry) => entry.id === bookingId);
  if (!before) return null;
  const receipts = receiptsOfIgnoredBooking(before, document.receipts ?? []);
  const after: BankTransaction = { ...before, status: "ignored", reviewNote: ignoredFromDialogNote };
  return withAudit(
    {
      ...document,
      receipts,
      bankTransactions: document.bankTransactions.map((entry) => (entry.id === bookingId ? after : entry)),
    },
    context,
    [
      bookingAudit(before, {
        action: "status_changed",
        reason: "Bankbuchung bewusst ignoriert",
        changes: bankTransactionChanges(before, after),
      }),
    ],
  );
}

// Reading an uploaded receipt for the booking.

export interface AssignmentFileFields {
  fileName: string;
  attachmentId: string;
  attachmentFingerprint: string;
}

export const unreadableReceiptWarnings = ["Nicht lesbar", "Werte bitte manuell prüfen"];
export const unreadableSavedMessage =
  "Belegdatei gespeichert. Werte konnten nicht gelesen werden und müssen geprüft werden.";
export const unreadableWithoutBookingMessage =
  "Belegdatei gespeichert. Werte konnten nicht gelesen werden. Bitte manuell ergänzen.";

/** The form of a receipt that could not be read: the booking's amount, rate 0, to be checked later. */
export function unreadableAssignmentForm(booking: BankTransaction, file: AssignmentFileFields): ReceiptAssignmentForm {
  return {
    ...assignmentFormFor(booking),
    ...file,
    supplier: booking.partner || booking.bookingText || fileNameWithoutExtension(file.fileName),
    invoiceDate: booking.date,
    gross: formatAmountText(roundToCents(Math.abs(booking.amount))),
    vatRate: "0",
  };
}

export type AssignmentReadOutcome =
  /** Save at once with these warnings; show `afterWarnings` once saved. */
  | { kind: "save"; form: ReceiptAssignmentForm; warnings: string[]; successMessage: string; afterWarnings: string[] }
  /**
   * The user completes the form and saves with the main button; `doubts` are what the reading
   * was unsure of, asked about on saving while the figures stay as read.
   */
  | { kind: "review"; form: ReceiptAssignmentForm; warnings: string[]; message: string; doubts: string[] };

export interface AssignmentReadingSteps {
  storeFile: (file: File) => Promise<{ id: string; fingerprint?: string | null } | undefined>;
  consent: (file: File) => boolean;
  read: (file: File, consent: boolean) => Promise<{ extracted: ReceiptExtraction; warnings: string[] }>;
  /** Called once the file is stored, so the form shows its fields while the reading runs. */
  onStored?: (file: AssignmentFileFields) => void;
}

/** Stores and reads an uploaded receipt for the booking and decides whether it is saved at once. */
export async function readAssignmentUpload(
  file: File,
  booking: BankTransaction,
  receipts: readonly Receipt[],
  started: ReceiptAssignmentForm,
  steps: AssignmentReadingSteps,
): Promise<AssignmentReadOutcome> {
  const stored = await steps.storeFile(file);
  const fields: AssignmentFileFields = {
    fileName: file.name,
    attachmentId: stored?.id ?? "",
    attachmentFingerprint: stored?.fingerprint ?? "",
  };
  steps.onStored?.(fields);
  let read: { extracted: ReceiptExtraction; warnings: string[] };
  try {
    read = await steps.read(file, steps.consent(file));
  } catch {
    return {
      kind: "save",
      form: unreadableAssignmentForm(booking, fields),
      warnings: [...unreadableReceiptWarnings],
      successMessage: unreadableSavedMessage,
      afterWarnings: [...unreadableReceiptWarnings],
    };
  }
  const form = formAfterReading({ ...started, ...fields }, booking, read.extracted);
  const checks = readingChecks(read.extracted, read.warnings, form, assignmentOpenAmount(booking, receipts));
  if (checks.length === 0)
    return { kind: "save", form, warnings: [], successMessage: "Beleg gespeichert.", afterWarnings: [] };
  const warnings = [...read.warnings, ...checks];
  return {
    kind: "review",
    form,
    warnings,
    message: `Bitte prüfen: ${warningLabels(warnings).join(" · ")}.`,
    doubts: readingDoubts(read.extracted),
  };
}

const problemWords = [
  "weichen",
  "konnte nicht",
  "nicht sicher",
  "passt nicht",
  "manuelle prüfung",
  "manuelle pruefung",
  "manuell",
];

/** The look of the dialog's status message and warnings. */
export function assignmentStatusTone(
  message: string,
  warnings: readonly string[],
  reading: boolean,
): "progress" | "problem" | "neutral" {
  if (reading) return "progress";
  const problem =
    message.startsWith("Automatisch nicht gespeichert") ||
    message.startsWith("Beleg konnte nicht") ||
    warnings.some((warning) => problemWords.some((word) => warning.toLowerCase().includes(word)));
  return problem ? "problem" : "neutral";
}

/** The message while a proof file is stored without reading, and after. */
export function proofMessage(fileName: string, stored: boolean | null): string {
  if (stored === null) return `Nachweis "${fileName}" wird ohne automatische Erkennung gespeichert.`;
  return stored
    ? `Nachweis "${fileName}" wurde gespeichert. Werte bitte manuell prüfen und zuordnen.`
    : "Nachweis konnte nicht gespeichert werden. Bitte Datei erneut auswählen oder ohne Datei zuordnen.";
}
