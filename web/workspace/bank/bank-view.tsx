import { useDeferredValue, useEffect, useMemo, useState } from "react";
import { useNavigate } from "react-router-dom";
import { isAllocatedToTransaction } from "../../accounting/allocation";
import { MetricTile } from "../../ui/figure-cards";
import { dialogFigures, ignoreBookingFromDialog } from "../matching/assignment";
import { unassignReceiptBooking } from "../receipts/receipt-actions";
import { ReceiptPreviewDrawer, storedFileOf } from "../receipts/receipt-drawers";
import { formatMoney } from "../shared/labels";
import { bankSaleOf } from "../shared/reconciliation";
import { pendingReceiptEditKey } from "../shared/views";
import { useWorkspace } from "../shared/workspace-context";
import {
  bankList,
  bankSearchIndex,
  bankSelection,
  emptyManualBookingForm,
  incomingToIgnore,
  type ManualBookingForm,
} from "./bank-actions";
import { BookingEditorDrawer } from "./bank-booking-editor";
import {
  ConfirmDeleteDialog,
  ConfirmIgnoreDialog,
  type ConfirmDelete,
  type ConfirmIgnore,
} from "./bank-confirm-dialogs";
import { BankTable, useBankRowActions } from "./bank-table";
import { ManualBookingPanel } from "./manual-booking-panel";
import { PaymentDrawer } from "./payment-drawer";
import { ReceiptAssignmentDialog } from "./receipt-assignment-dialog";
import { useReceiptPicker } from "./receipt-picker";
import { BankHeader, StatementImportPanel, useStatementImport } from "./statement-import";
import { useAssignmentDialog } from "./use-assignment-dialog";
import { useBankCommands } from "./use-bank-commands";
import { useBookingEditor } from "./use-booking-editor";
import { usePaymentPanel } from "./use-payment-panel";

// The bank statements view "/kontoauszuege" with its booking list, receipt picker, assignment
// dialog and incoming payment panel.

const invoiceUploadAccept = ".pdf,.png,.jpg,.jpeg,.webp,.heic,.heif";
const bucketNames = { open: "Offen", done: "Gebucht", ignored: "Ignoriert", all: "Alle" } as const;

export function BankView() {
  const ws = useWorkspace();
  const { scope, bankFilters: filters } = ws;
  const bookings = scope.bankTransactions;
  const receipts = scope.receipts;
  const commands = useBankCommands();
  const { ctx, commit, guarded } = commands;
  const statement = useStatementImport();
  const picker = useReceiptPicker();
  const assignment = useAssignmentDialog();
  const payment = usePaymentPanel();
  const editor = useBookingEditor();
  const {
    dialog,
    setDialog,
    dialogWarnings,
    readingId,
    dialogBooking,
    closeDialog,
    saveDialog,
    readForTransaction,
    attachProof,
  } = assignment;
  const { paymentBooking, invoiceInput, uploadExternalInvoice } = payment;
  const { editorForm, setEditorForm, editorBooking, saveEditor, closeEditor } = editor;
  const [search, setSearch] = useState("");
  const [manualOpen, setManualOpen] = useState(false);
  const [manualForm, setManualForm] = useState<ManualBookingForm>(emptyManualBookingForm);
  const [confirmDelete, setConfirmDelete] = useState<ConfirmDelete | null>(null);
  const [confirmIgnore, setConfirmIgnore] = useState<ConfirmIgnore | null>(null);
  const [previewId, setPreviewId] = useState("");
  const navigate = useNavigate();

  const { infos, counts, sums } = useMemo(() => bankList(bookings, receipts), [bookings, receipts]);
  // The field shows each key at once; the list follows in a render of its own that a next key may cut short.
  const listedSearch = useDeferredValue(search);
  const selection = useMemo(() => bankSelection(infos, filters, listedSearch), [infos, filters, listedSearch]);
  // The month's search index is made while the window is idle, so the first key does not wait for it.
  useEffect(() => {
    if (typeof window.requestIdleCallback !== "function") return;
    const idle = window.requestIdleCallback(() => bankSearchIndex(infos), { timeout: 2000 });
    return () => window.cancelIdleCallback(idle);
  }, [infos]);
  const rowActions = useBankRowActions({ picker, assignment, payment, editor, commands, setPreviewId });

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
  const batch = ws.status.receiptBatchStatus;
  const batchTone = batch.includes("automatisch zugeordnet")
    ? "bg-emerald-50"
    : /Keine|keiner|Noch kein/.test(batch)
      ? "bg-amber-50"
      : "bg-slate-50";

  return (
    <div data-workspace-view="bank">
      <BankHeader onStatement={statement.statementUpload} />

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

      {ws.statementJob.busy || statement.fileName ? <StatementImportPanel fileName={statement.fileName} /> : null}

      <section data-contextual-tour="statements-controls" className="mb-4 flex flex-wrap items-center gap-2 text-sm">
        {(["outgoing", "incoming"] as const).map((direction) => (
          <button
            key={direction}
            type="button"
            data-bank-direction={direction}
            className={`rounded-full border px-3 py-1 ${filters.direction === direction ? "bg-slate-900 text-white" : ""}`}
            onClick={() => ws.setBankFilters({ ...filters, direction, issue: "" })}
          >
            {direction === "outgoing" ? "Ausgang" : "Eingang"} {counts[direction].all}
          </button>
        ))}
        <button type="button" className="rounded-full border px-3 py-1" onClick={() => setManualOpen((open) => !open)}>
          Manuelle Buchung
        </button>
        {filters.direction === "incoming" ? (
          <button
            type="button"
            disabled={counts.incoming.open + counts.incoming.done === 0}
            className="rounded-full border px-3 py-1 disabled:opacity-50"
            onClick={() => {
              if (scope.combined) return void ws.refuseCombinedView("Alle Eingänge ignorieren");
              const targets = incomingToIgnore(ws.currentDocument(), scope.activePeriod.id);
              if (targets.length)
                setConfirmIgnore({
                  periodId: scope.activePeriod.id,
                  label: scope.activePeriod.label,
                  count: targets.length,
                  total: Math.round(targets.reduce((sum, b) => sum + b.amount, 0) * 100) / 100,
                });
            }}
          >
            Alle Buchungen ignorieren
          </button>
        ) : null}
        <button
          type="button"
          disabled={bookings.length === 0}
          className="rounded-full border px-3 py-1 disabled:opacity-50"
          onClick={() => {
            const count = ws
              .currentDocument()
              .bankTransactions.filter((b) => b.periodId === scope.activePeriod.id).length;
            if (count) setConfirmDelete({ periodId: scope.activePeriod.id, label: scope.activePeriod.label, count });
          }}
        >
          Alle Buchungen löschen
        </button>
        <input
          aria-label="Transaktionen suchen"
          placeholder="Transaktionen suchen..."
          className="rounded-xl border px-3 py-1"
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
        {(["all", "open", "done", "ignored"] as const).map((bucket) => (
          <button
            key={bucket}
            type="button"
            data-bank-bucket={bucket}
            className={`rounded-full border px-3 py-1 ${filters.bucket === bucket ? "bg-slate-900 text-white" : ""}`}
            onClick={() => ws.setBankFilters({ ...filters, bucket, issue: "" })}
          >
            {bucketNames[bucket]} {counts[filters.direction][bucket]}
          </button>
        ))}
      </section>
      {filters.issue === "difference" ? (
        <p className="mb-4 rounded-2xl bg-amber-50 p-3 text-sm">
          Abschlussfilter aktiv: Es werden nur Ausgangsbuchungen mit einer offenen Differenz zur zugeordneten Belegsumme
          gezeigt.{" "}
          <button type="button" className="underline" onClick={() => ws.setBankFilters({ ...filters, issue: "" })}>
            Filter aufheben
          </button>
        </p>
      ) : null}
      <p role="status" data-receipt-batch-status className={`mb-4 rounded-2xl p-3 text-sm ${batchTone}`}>
        {batch}
      </p>
      {listedSearch.trim() ? (
        <p className="mb-2 text-sm">
          {selection.results.length} Treffer in {filters.direction === "incoming" ? "Eingängen" : "Ausgängen"} /{" "}
          {bucketNames[filters.bucket]}.
        </p>
      ) : null}
      <BankTable selection={selection} searching={listedSearch.trim() !== ""} picker={picker} actions={rowActions} />

      {manualOpen ? (
        <ManualBookingPanel
          manualForm={manualForm}
          setManualForm={setManualForm}
          setManualOpen={setManualOpen}
          commands={commands}
        />
      ) : null}

      {dialogBooking && figures ? (
        <ReceiptAssignmentDialog
          booking={dialogBooking}
          form={dialog}
          figures={figures}
          linkedReceipts={receipts.filter((receipt) => isAllocatedToTransaction(receipt, dialogBooking.id))}
          receiptRates={scope.receiptRates}
          message={ws.status.receiptReadingStatus}
          warnings={dialogWarnings}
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
          linkedReceipts={receipts.filter((receipt) => isAllocatedToTransaction(receipt, editorBooking.id))}
          derivedSale={bankSaleOf(editorBooking.id, ws.document.salesEntries ?? [])}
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
    </div>
  );
}
