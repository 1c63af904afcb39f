import { useMemo, useRef, useState } from "react";
import { isFullyAllocated, receiptsByTransaction, reconcileTransaction } from "../../accounting/allocation";
import { MetricTile } from "../../ui/figure-cards";
import { useWorkspace } from "../shared/workspace-context";
import {
  bookReceiptManually,
  bucketCounts,
  manualBookingProblems,
  manualBookingQuestion,
  deleteReceipt,
  filterReceipts,
  isWithoutBankBooking,
  removeManualBooking,
} from "./receipt-actions";
import { ManualBookingDialog, ReceiptPreviewDrawer, storedFileOf } from "./receipt-drawers";
import { ReceiptEditorDrawer } from "./receipt-editor-drawer";
import { ReceiptTable } from "./receipt-table";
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
    busy,
    closeEditor,
    openReceiptEditor,
    readFileIntoEditor,
    saveReceiptFromEditor,
    onUnassign,
  } = editor;
  const [previewId, setPreviewId] = useState("");
  const [manualId, setManualId] = useState("");
  const [manualMethod, setManualMethod] = useState("Barzahlung");
  const [manualNote, setManualNote] = useState("");

  const onDelete = (id: string) =>
    rowAction("Beleg löschen", () => {
      apply(deleteReceipt(ws.currentDocument(), id, ctx()));
      if (editingId === id) closeEditor();
    });

  // The month's figures and rows are built when the receipts change, not on every key typed
  // into the editor or the manual booking.
  const figures = useMemo(() => {
    const paidBy = receiptsByTransaction(receipts);
    return {
      counts: bucketCounts(receipts),
      withoutBank: receipts.filter(isWithoutBankBooking).length,
      assigned: receipts.filter((receipt) => receipt.grossAmount > 0 && isFullyAllocated(receipt)).length,
      openDebits: scope.bankTransactions.filter((booking) => {
        if (!(booking.amount < 0) || booking.status === "ignored") return false;
        const r = reconcileTransaction(booking, paidBy.get(booking.id) ?? []);
        return !r.isBalanced && Math.max(0, r.remainingAmount) > 1;
      }).length,
    };
  }, [receipts, scope.bankTransactions]);
  const { counts, withoutBank, assigned, openDebits } = figures;
  const rows = useMemo(
    () => filterReceipts(receipts, ws.receiptFilters, ws.receiptSearch),
    [receipts, ws.receiptFilters, ws.receiptSearch],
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
        onBook={(receipt) => {
          setManualId(receipt.id);
          setManualMethod(receipt.manualPaymentMethod || "Barzahlung");
          setManualNote("");
        }}
        onPreview={setPreviewId}
        onEdit={(id) => latest.current.openReceiptEditor(id)}
        onDelete={(id) => latest.current.onDelete(id)}
      />
    ),
    // `commands` is new on each render and reads only `ws`, so it is fresh whenever `ws` is.
    [rows, searching, ws],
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

      <div className="mb-6 grid gap-3 sm:grid-cols-4">
        <MetricTile label="Belege im Monat" value={String(receipts.length)} />
        <MetricTile
          label="Noch ohne Kontoauszug"
          value={String(withoutBank)}
          tone={withoutBank > 0 ? "tomato" : "basil"}
        />
        <MetricTile label="Bereits zugeordnet" value={String(assigned)} />
        <MetricTile label="Offene Abbuchungen" value={String(openDebits)} tone={openDebits > 0 ? "tomato" : "basil"} />
      </div>

      <div data-contextual-tour="receipts-filters" className="mb-4 flex flex-wrap gap-2 text-sm">
        {(
          [
            ["all", "Alle Belege"],
            ["open", "Offen"],
            ["assigned", "Zugeordnet"],
            ["manual", "Manuell gebucht"],
            ["private", "Privat"],
          ] as const
        ).map(([key, label]) => (
          <button
            key={key}
            type="button"
            data-receipt-filter={key}
            aria-pressed={ws.receiptFilters.filter === key}
            className={`rounded-full border px-3 py-1 ${ws.receiptFilters.filter === key ? "bg-slate-900 text-white" : "bg-white"}`}
            onClick={() => ws.setReceiptFilters({ filter: key, issue: "" })}
          >
            {label} {counts[key]}
          </button>
        ))}
      </div>
      {ws.receiptFilters.issue ? (
        <p className="mb-4 rounded-2xl bg-amber-50 p-3 text-sm text-amber-900">
          Abschlussfilter aktiv:{" "}
          {ws.receiptFilters.issue === "mixed"
            ? "Es werden nur gemischte Belege ohne abgeschlossene fachliche Prüfung oder vollständige Steueraufteilung gezeigt."
            : "Es werden nur noch nicht anderweitig gebuchte Belege ohne vollständige Bankzuordnung gezeigt."}{" "}
          <button
            type="button"
            className="underline"
            onClick={() => ws.setReceiptFilters({ ...ws.receiptFilters, issue: "" })}
          >
            Filter aufheben
          </button>
        </p>
      ) : null}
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
          message={status.receiptEditorStatus}
          warnings={warnings}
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
        <ManualBookingDialog
          receipt={manualReceipt}
          problems={manualBookingProblems(manualReceipt, scope.receiptRates)}
          method={manualMethod}
          note={manualNote}
          onMethod={setManualMethod}
          onNote={setManualNote}
          onClose={() => setManualId("")}
          onBook={() =>
            rowAction("Eingangsrechnung manuell buchen", () => {
              const problems = manualBookingProblems(manualReceipt, scope.receiptRates);
              if (problems.length > 0 && !window.confirm(manualBookingQuestion(problems))) return;
              apply(
                bookReceiptManually(
                  ws.currentDocument(),
                  manualReceipt.id,
                  manualMethod,
                  manualNote,
                  ctx(),
                  problems.length > 0,
                ),
              );
              ws.setStatusLine("receiptBatchStatus", `Beleg wurde als ${manualMethod} gebucht.`);
              setManualId("");
            })
          }
          onRemove={() =>
            rowAction("Manuelle Belegbuchung entfernen", () => {
              apply(removeManualBooking(ws.currentDocument(), manualReceipt.id, ctx()));
              ws.setStatusLine("receiptBatchStatus", "Manuelle Buchung wurde entfernt. Der Beleg ist wieder offen.");
              setManualId("");
            })
          }
        />
      ) : null}
    </div>
  );
}
