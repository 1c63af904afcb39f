import { useState } from "react";
import { formatEuro, readAmountText } from "../../accounting/money";
import { reconcileTransaction } from "../../accounting/allocation";
import type { BankTransaction } from "../../accounting/records";
import { isActiveContentType } from "../../files/file-repository";
import {
  assignmentFormFor,
  bookWithoutReceipt,
  closedAssignmentForm,
  proofMessage,
  readAssignmentUpload,
  saveReceiptForTransaction,
  unreadableWithoutBookingMessage,
  type ReceiptAssignmentForm,
} from "./receipt-assignment-model";
import { askReceiptConsent, receiptFileRefusedMessage } from "../../reading/receipt-files";
import { readReceiptFile } from "../../reading/receipt-reading";
import {
  linkOtherMonthReceipt,
  otherMonthRefusal,
  otherMonthReceiptsForBooking,
  releaseOtherMonthReceipt,
  type OtherMonthQuestion,
} from "../shared/other-month-receipts";
import { useWorkspace } from "../shared/workspace-context";
import { doubtsQuestion } from "../shared/receipt-texts";
import { doubtsLeft } from "../shared/receipt-editor-model";
import { inputVatRefusal } from "./corrections";
import { useBankCommands } from "./use-bank-commands";

// The receipt assignment dialog of an outgoing booking: its form, the warnings of the last
// reading, the booking being read, and saving, reading and attaching a proof.

export function useAssignmentDialog() {
  const ws = useWorkspace();
  const { scope } = ws;
  const bookings = scope.bankTransactions;
  const receipts = scope.receipts;
  const { ctx } = useBankCommands();
  const [dialog, setDialog] = useState<ReceiptAssignmentForm>(closedAssignmentForm);
  const [dialogWarnings, setDialogWarnings] = useState<string[]>([]);
  const [readingId, setReadingId] = useState("");
  // The form as the last reading filled it, with what that reading was unsure of.
  const [readDoubts, setReadDoubts] = useState<{ form: ReceiptAssignmentForm; doubts: string[] } | null>(null);
  // A receipt of another month the save would count a second time, and how to go on when the
  // user answers that it is another invoice.
  const [otherMonth, setOtherMonth] = useState<
    (OtherMonthQuestion & { bookingId: string; resume: (distinctFrom: string) => void }) | null
  >(null);
  const dialogBooking = dialog.bankTransactionId
    ? bookings.find((booking) => booking.id === dialog.bankTransactionId && booking.amount < 0)
    : undefined;
  const closeDialog = () => {
    setDialog(closedAssignmentForm);
    setOtherMonth(null);
    setReadDoubts(null);
  };
  const openDialog = (booking: BankTransaction) => {
    setOtherMonth(null);
    setReadDoubts(null);
    setDialog(assignmentFormFor(booking, receipts, scope.profile.standardRate));
    setDialogWarnings([]);
    ws.setStatusLine("receiptReadingStatus", "Noch kein Beleg ausgelesen.");
  };

  /** Saves the dialog's receipt for its booking; the dialog stays open with the rest when the booking is not yet balanced. */
  const saveDialogReceipt = (
    form: ReceiptAssignmentForm,
    warnings: string[],
    successMessage = "Beleg gespeichert.",
    distinctFrom = "",
  ): boolean => {
    if (!ws.ensureChangeAllowed("Beleg zu Bankbuchung speichern")) return false;
    const result = saveReceiptForTransaction(
      ws.currentDocument(),
      form.bankTransactionId,
      form,
      warnings,
      ws.scope.activePeriod.id,
      ctx(),
      ws.scope.receiptRates,
      distinctFrom,
    );
    if (!result) return false;
    if ("question" in result) {
      setDialog(form);
      setOtherMonth({
        ...result.question,
        bookingId: form.bankTransactionId,
        resume: (id) => saveDialogReceipt(form, warnings, successMessage, id),
      });
      ws.setStatusLine("receiptReadingStatus", result.question.text);
      return false;
    }
    setOtherMonth(null);
    if ("error" in result) {
      ws.setStatusLine("receiptReadingStatus", result.error);
      setDialogWarnings([result.error]);
      return false;
    }
    ws.commit(result.document);
    setDialogWarnings([]);
    const booking = result.document.bankTransactions.find((entry) => entry.id === form.bankTransactionId);
    if (result.balanced || !booking) {
      ws.setStatusLine("receiptReadingStatus", successMessage);
      closeDialog();
      return true;
    }
    setDialog(assignmentFormFor(booking, result.receipts, scope.profile.standardRate));
    ws.setStatusLine("receiptReadingStatus", `Beleg gespeichert. Rest ${formatEuro(result.rest)}.`);
    return true;
  };

  const bookDialogWithoutReceipt = (form: ReceiptAssignmentForm, distinctFrom = "") => {
    const document = ws.currentDocument();
    const booking = document.bankTransactions.find((entry) => entry.id === form.bankTransactionId);
    const result = bookWithoutReceipt(
      document,
      form.bankTransactionId,
      form,
      ctx(),
      scope.receiptRates,
      distinctFrom,
      booking ? inputVatRefusal(booking, document, ws.invoicingData) : null,
    );
    if (!result) return;
    if ("question" in result) {
      setOtherMonth({
        ...result.question,
        bookingId: form.bankTransactionId,
        resume: (id) => bookDialogWithoutReceipt(form, id),
      });
      ws.setStatusLine("receiptReadingStatus", result.question.text);
      return;
    }
    setOtherMonth(null);
    if ("error" in result) {
      ws.setStatusLine("receiptReadingStatus", result.error);
      setDialogWarnings([result.warning]);
      return;
    }
    if (!ws.ensureChangeAllowed("Bankbuchung ohne Beleg buchen")) return;
    ws.commit(result.document);
    ws.setStatusLine("receiptReadingStatus", "Bankbuchung wurde ohne Beleg gebucht.");
    setDialogWarnings([]);
    closeDialog();
  };

  /**
   * Settles the payment, or what of it is left, with a receipt of another month it paid, without
   * new input VAT; the dialog stays open with the rest as the new amount while one is left.
   */
  const linkOtherMonth = (receiptId: string) => {
    if (!dialogBooking || !ws.ensureChangeAllowed("Beleg aus anderem Monat zuordnen")) return;
    const next = linkOtherMonthReceipt(ws.currentDocument(), dialogBooking.id, receiptId, ctx());
    if (!next) return void ws.setStatusLine("receiptReadingStatus", otherMonthRefusal);
    ws.commit(next);
    setOtherMonth(null);
    setDialogWarnings([]);
    const booking = next.bankTransactions.find((entry) => entry.id === dialogBooking.id);
    const r = booking ? reconcileTransaction(booking, next.receipts) : null;
    if (!booking || !r || r.isBalanced) {
      ws.setStatusLine(
        "receiptReadingStatus",
        "Beleg aus anderem Monat zugeordnet. Die Vorsteuer zählt nur in dessen Monat.",
      );
      return closeDialog();
    }
    setDialog(assignmentFormFor(booking, next.receipts, scope.profile.standardRate));
    ws.setStatusLine(
      "receiptReadingStatus",
      `Beleg aus anderem Monat zugeordnet. Rest ${formatEuro(Math.max(0, r.remainingAmount))}.`,
    );
  };

  const releaseOtherMonth = (receiptId: string) => {
    if (!dialogBooking || !ws.ensureChangeAllowed("Beleg aus anderem Monat lösen")) return;
    const next = releaseOtherMonthReceipt(ws.currentDocument(), dialogBooking.id, receiptId, ctx());
    if (next) ws.commit(next);
  };

  /** The user answered that the receipt of another month is another invoice: go on as asked. */
  const confirmOtherInvoice = () => {
    const pending = otherMonth;
    if (!pending || pending.bookingId !== dialog.bankTransactionId || !pending.distinctAllowed) return;
    setOtherMonth(null);
    pending.resume(pending.receipt.id);
  };

  // Receipts of other months this payment, or what of it is left, may have paid.
  const otherMonthOffers = dialogBooking ? otherMonthReceiptsForBooking(dialogBooking, ws.document) : [];

  const dialogDoubts =
    readDoubts?.form.bankTransactionId === dialog.bankTransactionId ? doubtsLeft(dialog, readDoubts) : [];
  const saveDialog = () => {
    if (!dialogBooking) return;
    if (!dialog.fileName && !dialog.attachmentId) {
      bookDialogWithoutReceipt(dialog);
      return;
    }
    // Saved as read, the receipt counts: what its reading doubts is asked about first.
    const credit = (readAmountText(dialog.gross) ?? 0) < 0;
    if (dialogDoubts.length > 0 && !window.confirm(doubtsQuestion(dialogDoubts, [], "buchen", credit))) return;
    if (saveDialogReceipt(dialog, [])) setReadDoubts(null);
  };
  const readForTransaction = async (file: File) => {
    const booking = dialogBooking;
    if (!booking || readingId) return;
    if (scope.combined) return void ws.refuseCombinedView("Beleg zuordnen");
    if (isActiveContentType(file))
      return void ws.setStatusLine("receiptReadingStatus", receiptFileRefusedMessage(file.name));
    const started = { ...dialog, fileName: file.name };
    setReadingId(booking.id);
    setOtherMonth(null);
    setDialog({ ...assignmentFormFor(booking, receipts, scope.profile.standardRate), fileName: file.name });
    setDialogWarnings([]);
    setReadDoubts(null);
    ws.setStatusLine("receiptReadingStatus", `Dokument wird gelesen: ${file.name}`);
    try {
      const outcome = await readAssignmentUpload(file, booking, receipts, started, {
        storeFile: (picked) => ws.saveWorkspaceFile(picked, "receipt"),
        consent: (picked) => askReceiptConsent("Beleg", picked),
        read: (picked, consent) => readReceiptFile(picked, consent, { receiptRates: scope.receiptRates }),
        onStored: (fields) =>
          setDialog((current) => (current.bankTransactionId === booking.id ? { ...current, ...fields } : current)),
      });
      const stillThere = ws.currentDocument().bankTransactions.some((entry) => entry.id === booking.id);
      if (outcome.kind === "review") {
        setDialog((current) => (current.bankTransactionId === booking.id ? outcome.form : current));
        setDialogWarnings(outcome.warnings);
        setReadDoubts({ form: outcome.form, doubts: outcome.doubts });
        ws.setStatusLine("receiptReadingStatus", outcome.message);
        return;
      }
      if (!stillThere) {
        setDialog((current) => (current.bankTransactionId === booking.id ? outcome.form : current));
        if (outcome.afterWarnings.length) ws.setStatusLine("receiptReadingStatus", unreadableWithoutBookingMessage);
        return;
      }
      setDialog((current) => (current.bankTransactionId === booking.id ? outcome.form : current));
      if (saveDialogReceipt(outcome.form, outcome.warnings, outcome.successMessage) && outcome.afterWarnings.length)
        setDialogWarnings(outcome.afterWarnings);
    } finally {
      setReadingId("");
    }
  };

  const attachProof = async (file: File) => {
    if (isActiveContentType(file))
      return void ws.setStatusLine("receiptReadingStatus", receiptFileRefusedMessage(file.name));
    const bookingId = dialog.bankTransactionId;
    setDialog((current) => ({ ...current, fileName: file.name, attachmentId: "", attachmentFingerprint: "" }));
    ws.setStatusLine("receiptReadingStatus", proofMessage(file.name, null));
    const stored = await ws.saveWorkspaceFile(file, "receipt");
    if (stored) {
      setDialog((current) =>
        current.bankTransactionId === bookingId
          ? { ...current, attachmentId: stored.id, attachmentFingerprint: stored.fingerprint ?? "" }
          : current,
      );
    }
    ws.setStatusLine("receiptReadingStatus", proofMessage(file.name, Boolean(stored)));
  };

  return {
    dialog,
    setDialog,
    dialogWarnings,
    dialogDoubts,
    readingId,
    dialogBooking,
    openDialog,
    closeDialog,
    saveDialog,
    readForTransaction,
    attachProof,
    otherMonth: otherMonth && otherMonth.bookingId === dialog.bankTransactionId ? otherMonth : null,
    otherMonthOffers,
    linkOtherMonth,
    releaseOtherMonth,
    confirmOtherInvoice,
  };
}

export type AssignmentDialogState = ReturnType<typeof useAssignmentDialog>;
