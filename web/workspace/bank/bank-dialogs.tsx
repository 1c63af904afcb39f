import { useMemo } from "react";
import { useNavigate } from "react-router-dom";
import { isAllocatedToTransaction } from "../../accounting/allocation";
import { MetricTile } from "../../ui/figure-cards";
import { dialogFigures, ignoreBookingFromDialog } from "./receipt-assignment-model";
import { unassignReceiptBooking } from "../shared/receipt-bookings";
import { ReceiptPreviewDrawer, storedFileOf } from "../shared/receipt-preview-drawer";
import { formatMoney } from "../shared/labels";
import { bankSaleOf } from "../shared/reconciliation";
import { pendingReceiptEditKey } from "../shared/views";
import { useWorkspace } from "../shared/workspace-context";
import type { bankList } from "./bank-list-model";
import { BookingEditorDrawer } from "./bank-booking-editor";
import {
  ConfirmDeleteDialog,
  ConfirmIgnoreDialog,
  type ConfirmDelete,
  type ConfirmIgnore,
} from "./bank-confirm-dialogs";
import { CorrectionSection } from "./correction-section";
import { PaymentDrawer } from "./payment-drawer";
import { ReceiptAssignmentDialog } from "./receipt-assignment-dialog";
import type { AssignmentDialogState } from "./use-assignment-dialog";
import type { BankCommands } from "./use-bank-commands";
import type { BookingEditorState } from "./use-booking-editor";
import type { PaymentPanelState } from "./use-payment-panel";

// The bank view's month sums and the drawers and dialogs it opens over its list.

const invoiceUploadAccept = ".pdf,.png,.jpg,.jpeg,.webp,.heic,.heif";

export function BankSummary({ sums }: { sums: ReturnType<typeof bankList>["sums"] }) {
  return (
    <div data-contextual-tour="statements-summary" className="mb-6 grid gap-3 sm:grid-cols-4">
      <MetricTile
        label="Eingang gebucht"
        value={formatMoney(sums.incomingDone.total)}
        tone="basil"
        help={`${sums.incomingDone.count} gebuchte Eingangsbuchung(en) im aktuellen Monat.`}
      />
      <MetricTile
        label="Eingang ignoriert"
        value={formatMoney(sums.incomingIgnored.total)}
        help={`${sums.incomingIgnored.count} ignorierte Eingangsbuchung(en), z. B. wenn Umsatz separat über Kasse oder Monatsumsatz erfasst wird.`}
      />
      <MetricTile
        label="Ausgang gebucht"
        value={formatMoney(sums.outgoingDone.total)}
        tone="tomato"
        help={`${sums.outgoingDone.count} gebuchte Ausgangsbuchung(en) mit Beleg, ohne Vorsteuer oder bewusst abgeschlossen.`}
      />
      <MetricTile
        label="Ausgang ignoriert"
        value={formatMoney(sums.outgoingIgnored.total)}
        help={`${sums.outgoingIgnored.count} private oder ignorierte Ausgangsbuchung(en).`}
      />
    </div>
  );
}

/** The assignment panel, payment drawer, booking editor, receipt preview and the two confirmations. */
export function BankDialogs({
  assignment,
  payment,
  editor,
  commands,
  confirmIgnore,
  setConfirmIgnore,
  confirmDelete,
  setConfirmDelete,
  previewId,
  setPreviewId,
}: {
  assignment: AssignmentDialogState;
  payment: PaymentPanelState;
  editor: BookingEditorState;
  commands: BankCommands;
  confirmIgnore: ConfirmIgnore | null;
  setConfirmIgnore: (confirm: ConfirmIgnore | null) => void;
  confirmDelete: ConfirmDelete | null;
  setConfirmDelete: (confirm: ConfirmDelete | null) => void;
  previewId: string;
  setPreviewId: (receiptId: string) => void;
}) {
  const ws = useWorkspace();
  const { scope } = ws;
  const receipts = scope.receipts;
  const { ctx, commit, guarded } = commands;
  const {
    dialog,
    setDialog,
    dialogWarnings,
    dialogDoubts,
    readingId,
    dialogBooking,
    closeDialog,
    saveDialog,
    readForTransaction,
    attachProof,
  } = assignment;
  const { paymentBooking, invoiceInput, uploadExternalInvoice } = payment;
  const { editorForm, setEditorForm, editorBooking, saveEditor, closeEditor } = editor;
  const navigate = useNavigate();
  const releaseReceipt = (receiptId: string, bookingId: string) =>
    guarded("Bankzuordnung vom Beleg lösen", () =>
      commit(unassignReceiptBooking(ws.currentDocument(), receiptId, bookingId, ctx())),
    );
  const editReceipt = (receiptId: string) => {
    setPreviewId("");
    try {
      window.sessionStorage.setItem(pendingReceiptEditKey, receiptId);
    } catch {
      // Without session storage the receipts view opens without the editor.
    }
    navigate("/belege");
  };

  const previewReceipt = previewId ? receipts.find((receipt) => receipt.id === previewId) : undefined;
  const figures = dialogBooking ? dialogFigures(dialogBooking, receipts, dialog) : null;
  // What the open dialog or drawer shows of the store, worked out per booking and store, not per key.
  const dialogId = dialogBooking?.id ?? "";
  const editorId = editorBooking?.id ?? "";
  const sales = ws.document.salesEntries;
  const dialogReceipts = useMemo(
    () => (dialogId ? receipts.filter((receipt) => isAllocatedToTransaction(receipt, dialogId)) : []),
    [receipts, dialogId],
  );
  const editorReceipts = useMemo(
    () => (editorId ? receipts.filter((receipt) => isAllocatedToTransaction(receipt, editorId)) : []),
    [receipts, editorId],
  );
  const editorSale = useMemo(() => (editorId ? bankSaleOf(editorId, sales ?? []) : undefined), [sales, editorId]);
  return (
    <>
      {dialogBooking && figures ? (
        <ReceiptAssignmentDialog
          booking={dialogBooking}
          form={dialog}
          figures={figures}
          linkedReceipts={dialogReceipts}
          receiptRates={scope.receiptRates}
          message={ws.status.receiptReadingStatus}
          warnings={dialogWarnings}
          doubts={dialogDoubts}
          reading={readingId === dialogBooking.id}
          onChange={setDialog}
          onUpload={(file) => void readForTransaction(file)}
          onAttachProof={(file) => void attachProof(file)}
          onSave={saveDialog}
          onIgnore={() =>
            readingId
              ? undefined
              : guarded("Bankbuchung ignorieren", () => {
                  commit(ignoreBookingFromDialog(ws.currentDocument(), dialogBooking.id, ctx()));
                  closeDialog();
                })
          }
          onClose={closeDialog}
          onPreview={setPreviewId}
          onRelease={(receiptId) => releaseReceipt(receiptId, dialogBooking.id)}
          corrections={<CorrectionSection booking={dialogBooking} commands={commands} onDone={closeDialog} />}
          otherMonth={{
            offers: assignment.otherMonthOffers,
            question: assignment.otherMonth,
            onLink: assignment.linkOtherMonth,
            onDistinct: assignment.confirmOtherInvoice,
            onRelease: assignment.releaseOtherMonth,
          }}
        />
      ) : null}
      {paymentBooking ? <PaymentDrawer paymentBooking={paymentBooking} payment={payment} commands={commands} /> : null}

      {confirmIgnore ? (
        <ConfirmIgnoreDialog
          confirmIgnore={confirmIgnore}
          setConfirmIgnore={setConfirmIgnore}
          payment={payment}
          commands={commands}
        />
      ) : null}

      {confirmDelete ? (
        <ConfirmDeleteDialog
          confirmDelete={confirmDelete}
          setConfirmDelete={setConfirmDelete}
          assignment={assignment}
          commands={commands}
        />
      ) : null}
      <input
        ref={invoiceInput}
        type="file"
        className="sr-only"
        aria-label="Externe Rechnung hochladen"
        data-invoice-upload
        accept={invoiceUploadAccept}
        onChange={(event) => {
          const file = event.target.files?.[0];
          event.target.value = "";
          void uploadExternalInvoice(file);
        }}
      />

      {editorBooking && editorForm ? (
        <BookingEditorDrawer
          booking={editorBooking}
          form={editorForm}
          linkedReceipts={editorReceipts}
          derivedSale={editorSale}
          salesRates={scope.salesRates}
          standardRate={scope.profile.standardRate}
          onChange={setEditorForm}
          onSave={saveEditor}
          onClose={closeEditor}
          onPreview={setPreviewId}
          onRelease={(receiptId) => releaseReceipt(receiptId, editorBooking.id)}
        />
      ) : null}

      {previewReceipt ? (
        <ReceiptPreviewDrawer
          receipt={previewReceipt}
          file={storedFileOf(previewReceipt, ws.storedFiles)}
          onClose={() => setPreviewId("")}
          onEdit={() => editReceipt(previewReceipt.id)}
        />
      ) : null}
    </>
  );
}
