import { announce } from "../../ui/announcer";
import { useMemo, useRef, useState } from "react";
import { documentOpenAmountOf } from "../shared/other-month-receipts";
import { useWorkspace } from "../shared/workspace-context";
import { deleteReceipt, listedReceipts, removeManualBooking } from "./receipt-actions";
import { ReceiptPreviewDrawer, storedFileOf } from "../shared/receipt-preview-drawer";
import { ReceiptEditorDrawer } from "./receipt-editor-drawer";
import { ReceiptTable } from "./receipt-table";
import { ReceiptFilterChips, ReceiptManualBooking, ReceiptSummary } from "./receipts-parts";
import { ReceiptInboxPanel, ReceiptsHeader } from "./receipts-header";
import { useReceiptCommands } from "./use-receipt-commands";
import { useReceiptEditor } from "./use-receipt-editor";
import { useReceiptUploads } from "./use-receipt-uploads";

// The receipts view "/belege": upload and reading, the inbox folder, key figures, filters,
// search, the table with its row actions, the editor, the preview and the manual booking.

export function ReceiptsView() {
  const ws = useWorkspace();
  const { scope, document, status } = ws;
  const receipts = scope.receipts;
  const commands = useReceiptCommands();
  const { ctx, apply, rowAction } = commands;
  const editor = useReceiptEditor(commands);
  const uploads = useReceiptUploads();
  const {
    editorOpen,
    editingId,
    form,
    setForm,
    warnings,
    doubts,
    busy,
    closeEditor,
    openReceiptEditor,
    readFileIntoEditor,
    saveReceiptFromEditor,
    onUnassign,
  } = editor;
  const [previewId, setPreviewId] = useState("");
  const [manualId, setManualId] = useState("");

  const onDelete = (id: string) =>
    rowAction("Beleg löschen", () => {
      apply(deleteReceipt(ws.currentDocument(), id, ctx()));
      announce("Beleg gelöscht.");
      if (editingId === id) closeEditor();
    });

  const openOf = documentOpenAmountOf(document);
  const rows = useMemo(
    () => listedReceipts(receipts, ws.receiptFilters, ws.receiptSearch, openOf),
    [receipts, openOf, ws.receiptFilters, ws.receiptSearch],
  );
  const searching = ws.receiptSearch.trim() !== "";
  const batchTone = status.receiptBatchStatus.includes("automatisch zugeordnet")
    ? "bg-emerald-50 text-emerald-800"
    : /Keine|keiner/.test(status.receiptBatchStatus)
      ? "bg-amber-50 text-amber-900"
      : "bg-slate-50 text-slate-700";
  // The table is built again when the workspace or its rows change; its actions read this
  // render's state through the ref.
  const latest = useRef({ onDelete, openReceiptEditor });
  latest.current = { onDelete, openReceiptEditor };
  const table = useMemo(
    () => (
      <ReceiptTable
        rows={rows}
        searching={searching}
        commands={commands}
        onBook={(receipt) => setManualId(receipt.id)}
        onPreview={setPreviewId}
        onEdit={(id) => latest.current.openReceiptEditor(id)}
        onDelete={(id) => latest.current.onDelete(id)}
      />
    ),
    [rows, searching, commands],
  );
  const running = ws.uploadJob.busy || uploads.preparing !== null;
  const previewReceipt = receipts.find((receipt) => receipt.id === previewId);
  const manualReceipt = receipts.find((receipt) => receipt.id === manualId);

  return (
    <div data-workspace-view="receipts">
      <ReceiptsHeader
        onUpload={uploads.uploadReceipts}
        onEInvoice={(file) => void editor.importEInvoiceReceipt(file)}
        onManualEntry={editor.startManualEntry}
      />

      <ReceiptInboxPanel uploads={uploads} running={running} />

      <ReceiptSummary receipts={receipts} bankTransactions={scope.bankTransactions} />

      <ReceiptFilterChips receipts={receipts} />
      {running ? (
        <p className="mb-4 rounded-2xl bg-sky-50 p-3 text-sm text-sky-900">
          Belege werden gelesen...{" "}
          {ws.uploadJob.step ||
            uploads.preparing ||
            "Dateien werden gespeichert und analysiert. Du kannst währenddessen weiterarbeiten."}
        </p>
      ) : null}
      <p role="status" data-receipt-batch-status className={`mb-4 rounded-2xl p-3 text-sm ${batchTone}`}>
        {status.receiptBatchStatus}
      </p>
      <label className="mb-4 flex flex-col gap-1 text-sm">
        <span>Suche in Belegen</span>
        <input
          className="rounded-xl border px-3 py-2"
          placeholder="Lieferant, Rechnungsnummer, Betrag, Status ..."
          value={ws.receiptSearch}
          onChange={(event) => ws.setReceiptSearch(event.target.value)}
        />
        <span className="text-slate-500">
          Exakte Treffer stehen oben, ähnliche Schreibweisen und Teiltreffer folgen nach Trefferstärke.
          {searching ? ` ${rows.length} Treffer im aktiven Monat.` : ""}
        </span>
      </label>

      {editorOpen ? (
        <ReceiptEditorDrawer
          form={form}
          editingId={editingId}
          stored={document.receipts.find((receipt) => receipt.id === editingId)}
          bookings={scope.bankTransactions}
          receipts={receipts}
          receiptRates={scope.receiptRates}
          periodId={scope.activePeriod.id}
          message={status.receiptEditorStatus}
          warnings={warnings}
          doubts={doubts}
          busy={busy}
          onChange={(patch) => setForm((current) => ({ ...current, ...patch }))}
          onFile={(file) => void readFileIntoEditor(file)}
          onSave={saveReceiptFromEditor}
          onClose={closeEditor}
          onRemoveManual={() =>
            rowAction("Manuelle Belegbuchung entfernen", () => {
              apply(removeManualBooking(ws.currentDocument(), editingId, ctx()));
              ws.setStatusLine("receiptBatchStatus", "Manuelle Buchung wurde entfernt. Der Beleg ist wieder offen.");
            })
          }
          onUnassign={(bookingId) => onUnassign(editingId, bookingId)}
          onRemoveFile={() => {
            setForm((current) => ({ ...current, fileName: "", attachmentId: "", attachmentFingerprint: "" }));
            ws.setStatusLine("receiptEditorStatus", "Datei entfernt. Neue Datei hochladen oder speichern.");
          }}
        />
      ) : null}
      {table}

      {previewReceipt ? (
        <ReceiptPreviewDrawer
          receipt={previewReceipt}
          file={storedFileOf(previewReceipt, ws.storedFiles)}
          onClose={() => setPreviewId("")}
          onEdit={() => {
            setPreviewId("");
            openReceiptEditor(previewReceipt.id);
          }}
        />
      ) : null}
      {manualReceipt ? (
        <ReceiptManualBooking
          key={manualReceipt.id}
          receipt={manualReceipt}
          commands={commands}
          onClose={() => setManualId("")}
        />
      ) : null}
    </div>
  );
}
