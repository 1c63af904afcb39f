import { CircleHelp, Loader2 } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router-dom";
import { isAllocatedToTransaction, receiptsByTransaction } from "../../accounting/allocation";
import { formatDate, formatEuro } from "../../accounting/money";
import type { BankTransaction } from "../../accounting/records";
import { useRowWindow } from "../../frame/row-window";
import { currentStatementImportJob, dismissStatementImportJob, startStatementImportJob } from "../../extraction/statement-import-job";
import { isActiveContentType } from "../../files/file-repository";
import {
  assignmentFormFor,
  bookWithoutReceipt,
  closedAssignmentForm,
  dialogFigures,
  ignoreBookingFromDialog,
  proofMessage,
  readAssignmentUpload,
  saveReceiptForTransaction,
  unreadableWithoutBookingMessage,
  type ReceiptAssignmentForm,
} from "../matching/assignment";
import { BookingEditorDrawer, bookingEditorElementId } from "./bank-booking-editor";
import {
  addManualBooking,
  bankCounts,
  bankRowInfos,
  bankSums,
  bookingDisplayText,
  bookingEditorForm,
  bookingTooltip,
  deleteAllBookings,
  deleteBooking,
  emptyManualBookingForm,
  ignoreAllIncoming,
  incomingToIgnore,
  noReceiptRequired,
  pickerCandidates,
  pickerOpenAmount,
  saveBookingEditor,
  selectBankRows,
  toggleBookingPrivate,
  undoIncoming,
  undoOutgoing,
  type BookingEditorForm,
  type ManualBookingForm,
} from "./bank-actions";
import { invoiceTotals } from "../../invoicing/totals";
import { reopenPaidInvoice, markInvoicePaid } from "./invoice-status";
import { formatMoney } from "../shared/labels";
import { linkMatchSuggestion, openReceiptsOf } from "../matching/matching-actions";
import { runAutoAssignment } from "../matching/matching-view";
import {
  bookExternalInvoice,
  bookPaymentDirectly,
  hasMixedRates,
  linkInvoiceToPayment,
  initialPaymentChoice,
  mixSummary,
  rankInvoicesForPayment,
  releaseIncomeLink,
  type PaymentBookingChoice,
} from "./payment-booking";
import { unassignReceiptBooking } from "../receipts/receipt-actions";
import { ReceiptAssignmentDialog } from "./receipt-assignment-dialog";
import { ReceiptPreviewDrawer, storedFileOf } from "../receipts/receipt-drawers";
import { askReceiptConsent, readReceiptFile, receiptFileRefusedMessage } from "../receipts/receipt-reading";
import { InvoiceCell, ReceiptCell, SearchScoreBadge } from "../shared/reconciliation-cells";
import { bankSaleOf, bookingNoteText } from "../shared/reconciliation";
import { changeContext } from "../shared/record-changes";
import { AmountField, TextField } from "../../ui/fields";
import { MetricTile } from "../../ui/figure-cards";
import { RateChips, RateGrossFields } from "../shared/shared-pieces";
import { pendingReceiptEditKey, startContextualTour } from "../shared/views";
import { useWorkspace } from "../shared/workspace-context";

// The bank statements view "/kontoauszuege" with its booking list, receipt picker, assignment
// dialog and incoming payment panel.

const statementExtensions = /\.(pdf|png|jpe?g|webp|heic)$/i;
const invoiceUploadAccept = ".pdf,.png,.jpg,.jpeg,.webp,.heic,.heif";

function errorMessage(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}
const bucketNames = { open: "Offen", done: "Gebucht", ignored: "Ignoriert", all: "Alle" } as const;

export function BankView() {
  const ws = useWorkspace();
  const { scope, bankFilters: filters } = ws;
  const bookings = scope.bankTransactions;
  const receipts = scope.receipts;
  const ctx = () => changeContext(ws.scope.activeBusiness.id);
  const [search, setSearch] = useState("");
  const [fileName, setFileName] = useState("");
  const [manualOpen, setManualOpen] = useState(false);
  const [manualForm, setManualForm] = useState<ManualBookingForm>(emptyManualBookingForm);
  const [confirmDelete, setConfirmDelete] = useState<{ periodId: string; label: string; count: number } | null>(null);
  const [confirmIgnore, setConfirmIgnore] = useState<{ periodId: string; label: string; count: number; total: number } | null>(null);
  const [pickerId, setPickerId] = useState("");
  const [pickerSearch, setPickerSearch] = useState("");
  const [matching, setMatching] = useState(false);
  const [dialog, setDialog] = useState<ReceiptAssignmentForm>(closedAssignmentForm);
  const [dialogWarnings, setDialogWarnings] = useState<string[]>([]);
  const [paymentId, setPaymentId] = useState("");
  const [paymentSearch, setPaymentSearch] = useState("");
  const [choice, setChoice] = useState<PaymentBookingChoice>(() => initialPaymentChoice(scope.profile));
  const [paymentMessage, setPaymentMessage] = useState("Noch keine Rechnung zugeordnet.");
  const [paymentBusy, setPaymentBusy] = useState(false);
  const uploadTarget = useRef("");
  const invoiceInput = useRef<HTMLInputElement>(null);
  const [readingId, setReadingId] = useState("");
  const [editorId, setEditorId] = useState("");
  const [editorForm, setEditorForm] = useState<BookingEditorForm | null>(null);
  const [previewId, setPreviewId] = useState("");
  const navigate = useNavigate();

  useEffect(() => {
    const onPointer = (event: PointerEvent) => {
      if (!(event.target instanceof Element) || !event.target.closest('[data-receipt-picker-root="true"]')) setPickerId("");
    };
    window.addEventListener("pointerdown", onPointer);
    return () => window.removeEventListener("pointerdown", onPointer);
  }, []);

  const infos = useMemo(() => bankRowInfos(bookings, receipts), [bookings, receipts]);
  const counts = bankCounts(infos);
  const sums = bankSums(infos);
  const selection = useMemo(() => selectBankRows(infos, filters, search), [infos, filters, search]);
  const paidBy = useMemo(() => receiptsByTransaction(receipts), [receipts]);
  const invoicesById = useMemo(() => new Map(ws.invoicingData.invoices.map((entry) => [entry.id, entry])), [ws.invoicingData.invoices]);
  const customersById = useMemo(() => new Map(ws.invoicingData.customers.map((entry) => [entry.id, entry])), [ws.invoicingData.customers]);
  const rowWindow = useRowWindow(selection.results.length);
  const commit = (next: ReturnType<typeof deleteBooking>) => {
    if (next) ws.commit(next);
  };
  const reopen = (ids: readonly string[]) => {
    if (ids.length === 0) return;
    ws.setInvoicingData(ids.reduce((data, id) => reopenPaidInvoice(data, id), ws.invoicingData));
  };
  const guarded = (action: string, run: () => void) => {
    if (ws.ensureChangeAllowed(action)) run();
  };

  const statementUpload = (file: File | undefined) => {
    if (!file) {
      setFileName("");
      ws.setStatusLine("statementStatus", "Noch keine Datei ausgelesen.");
      ws.setStatementJob({ job: null, busy: false, step: "" });
      return;
    }
    if (!ws.ensureChangeAllowed("Kontoauszug importieren")) return;
    const running = currentStatementImportJob();
    if (running?.status === "accepted" || running?.status === "running") {
      ws.setStatusLine("statementStatus", "Es läuft bereits eine Kontoauszuganalyse. Bitte warte kurz, bis sie fertig ist.");
      return;
    }
    setFileName(file.name);
    ws.setStatementJob({ job: ws.statementJob.job, busy: true, step: "Hintergrund-Analyse wird gestartet." });
    const type = file.type.toLowerCase();
    const allowExternal = type === "application/pdf" || type.startsWith("image/") || statementExtensions.test(file.name);
    void startStatementImportJob(file, { periodId: scope.activePeriod.id, dataStorageKey: ws.storageKey, allowExternal, currentData: ws.currentDocument() });
  };

  const dialogBooking = bookings.find((booking) => booking.id === dialog.bankTransactionId && booking.amount < 0);
  const paymentBooking = bookings.find((booking) => booking.id === paymentId && booking.amount > 0);
  const closeDialog = () => setDialog(closedAssignmentForm);
  const openDialog = (booking: BankTransaction) => {
    setDialog(assignmentFormFor(booking, receipts, scope.profile.standardRate));
    setDialogWarnings([]);
    ws.setStatusLine("receiptReadingStatus", "Noch kein Beleg ausgelesen.");
  };
  const openPayment = (booking: BankTransaction) => {
    setPaymentId(booking.id);
    setPaymentSearch("");
    setChoice(initialPaymentChoice(scope.profile));
    setPaymentMessage("Wähle eine geschriebene Rechnung aus allen Monaten aus oder lade eine externe Rechnung hoch.");
  };

  /** Saves the dialog's receipt for its booking; the dialog stays open with the rest when the booking is not yet balanced. */
  const saveDialogReceipt = (form: ReceiptAssignmentForm, warnings: string[], successMessage = "Beleg gespeichert."): boolean => {
    if (!ws.ensureChangeAllowed("Beleg zu Bankbuchung speichern")) return false;
    const result = saveReceiptForTransaction(ws.currentDocument(), form.bankTransactionId, form, warnings, ws.scope.activePeriod.id, ctx());
    if (!result) return false;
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

  const saveDialog = () => {
    if (!dialogBooking) return;
    if (!dialog.fileName && !dialog.attachmentId) {
      const result = bookWithoutReceipt(ws.currentDocument(), dialogBooking.id, dialog, ctx());
      if (!result) return;
      if ("error" in result) {
        ws.setStatusLine("receiptReadingStatus", result.error);
        setDialogWarnings([result.warning]);
        return;
      }
      if (!ws.ensureChangeAllowed("Bankbuchung ohne Beleg buchen")) return;
      ws.commit(result.document);
      ws.setStatusLine("receiptReadingStatus", "Bankbuchung wurde ohne Beleg gebucht.");
      setDialogWarnings([]);
      return closeDialog();
    }
    saveDialogReceipt(dialog, []);
  };

  const readForTransaction = async (file: File) => {
    const booking = dialogBooking;
    if (!booking || readingId) return;
    if (scope.combined) return void ws.refuseCombinedView("Beleg zuordnen");
    if (isActiveContentType(file)) return void ws.setStatusLine("receiptReadingStatus", receiptFileRefusedMessage(file.name));
    const started = { ...dialog, fileName: file.name };
    setReadingId(booking.id);
    setDialog({ ...assignmentFormFor(booking, receipts, scope.profile.standardRate), fileName: file.name });
    setDialogWarnings([]);
    ws.setStatusLine("receiptReadingStatus", `Dokument wird gelesen: ${file.name}`);
    try {
      const outcome = await readAssignmentUpload(file, booking, receipts, started, {
        storeFile: (picked) => ws.saveWorkspaceFile(picked, "receipt"),
        consent: (picked) => askReceiptConsent("Beleg", picked),
        read: (picked, consent) => readReceiptFile(picked, consent, { receiptRates: scope.receiptRates }),
        onStored: (fields) => setDialog((current) => (current.bankTransactionId === booking.id ? { ...current, ...fields } : current)),
      });
      const stillThere = ws.currentDocument().bankTransactions.some((entry) => entry.id === booking.id);
      if (outcome.kind === "review") {
        setDialog((current) => (current.bankTransactionId === booking.id ? outcome.form : current));
        setDialogWarnings(outcome.warnings);
        ws.setStatusLine("receiptReadingStatus", outcome.message);
        return;
      }
      if (!stillThere) {
        setDialog((current) => (current.bankTransactionId === booking.id ? outcome.form : current));
        if (outcome.afterWarnings.length) ws.setStatusLine("receiptReadingStatus", unreadableWithoutBookingMessage);
        return;
      }
      setDialog((current) => (current.bankTransactionId === booking.id ? outcome.form : current));
      if (saveDialogReceipt(outcome.form, outcome.warnings, outcome.successMessage) && outcome.afterWarnings.length) setDialogWarnings(outcome.afterWarnings);
    } finally {
      setReadingId("");
    }
  };

  const attachProof = async (file: File) => {
    if (isActiveContentType(file)) return void ws.setStatusLine("receiptReadingStatus", receiptFileRefusedMessage(file.name));
    const bookingId = dialog.bankTransactionId;
    setDialog((current) => ({ ...current, fileName: file.name, attachmentId: "", attachmentFingerprint: "" }));
    ws.setStatusLine("receiptReadingStatus", proofMessage(file.name, null));
    const stored = await ws.saveWorkspaceFile(file, "receipt");
    if (stored) {
      setDialog((current) =>
        current.bankTransactionId === bookingId ? { ...current, attachmentId: stored.id, attachmentFingerprint: stored.fingerprint ?? "" } : current,
      );
    }
    ws.setStatusLine("receiptReadingStatus", proofMessage(file.name, Boolean(stored)));
  };

  const releaseReceipt = (receiptId: string, bookingId: string) =>
    guarded("Bankzuordnung vom Beleg lösen", () => commit(unassignReceiptBooking(ws.currentDocument(), receiptId, bookingId, ctx())));

  const closePayment = () => {
    setPaymentId("");
    setPaymentSearch("");
    uploadTarget.current = "";
    setChoice(initialPaymentChoice(scope.profile));
    if (invoiceInput.current) invoiceInput.current.value = "";
  };

  const uploadExternalInvoice = async (file: File | undefined) => {
    const bookingId = uploadTarget.current;
    uploadTarget.current = "";
    if (!file || !bookingId) return;
    if (!ws.ensureChangeAllowed("Externe Rechnung zu Zahlungseingang hochladen")) return;
    const booking = ws.currentDocument().bankTransactions.find((entry) => entry.id === bookingId);
    if (!booking || !(booking.amount > 0)) return;
    setPaymentBusy(true);
    setPaymentMessage(`Rechnung "${file.name}" wird gelesen...`);
    try {
      const stored = await ws.saveWorkspaceFile(file, "document");
      const read = await readReceiptFile(file, askReceiptConsent("Rechnung", file), { receiptRates: scope.salesRates });
      // The month may have been locked while the file was read.
      if (!ws.ensureChangeAllowed("Externe Rechnung zu Zahlungseingang hochladen")) return;
      const result = bookExternalInvoice(ws.currentDocument(), bookingId, file, stored?.id ?? "", read, scope.salesRates);
      if (!result) return;
      ws.commit(result.document);
      closePayment();
    } catch (error) {
      setPaymentMessage(errorMessage(error, "Rechnung konnte nicht gelesen werden."));
    } finally {
      setPaymentBusy(false);
      uploadTarget.current = "";
    }
  };

  const openEditor = (booking: BankTransaction) => {
    setEditorId(booking.id);
    setEditorForm(bookingEditorForm(booking, ws.currentDocument().salesEntries, scope.salesRates));
    setTimeout(() => {
      window.document.getElementById(bookingEditorElementId)?.scrollIntoView({ behavior: "smooth", block: "start" });
    }, 50);
  };
  const closeEditor = () => {
    setEditorId("");
    setEditorForm(null);
  };
  const saveEditor = () => {
    if (!editorForm || !editorId) return;
    if (!ws.ensureChangeAllowed("Bankbuchung bearbeiten")) return;
    commit(saveBookingEditor(ws.currentDocument(), editorId, editorForm, scope.activeBusiness, ctx()));
    closeEditor();
  };

  const editReceipt = (receiptId: string) => {
    setPreviewId("");
    try {
      window.sessionStorage.setItem(pendingReceiptEditKey, receiptId);
    } catch {
      // Without session storage the receipts view opens without the editor.
    }
    navigate("/belege");
  };

  const editorBooking = editorId ? bookings.find((booking) => booking.id === editorId) : undefined;
  const previewReceipt = previewId ? receipts.find((receipt) => receipt.id === previewId) : undefined;
  const figures = dialogBooking ? dialogFigures(dialogBooking, receipts, dialog) : null;
  const emptyText =
    selection.beforeSearch === 0
      ? filters.direction === "incoming"
        ? "Keine Eingänge in dieser Ansicht. Lade oben einen Kontoauszug hoch oder wechsle den Filter."
        : "Keine Ausgänge in dieser Ansicht. Lade oben einen Kontoauszug hoch oder wechsle den Filter."
      : "Keine Kontoauszug-Buchung passt zur aktuellen Suche. Probiere einen Lieferanten, Buchungstext, Betrag oder eine Notiz.";
  const batch = ws.status.receiptBatchStatus;
  const batchTone = batch.includes("automatisch zugeordnet") ? "bg-emerald-50" : /Keine|keiner|Noch kein/.test(batch) ? "bg-amber-50" : "bg-slate-50";
  const job = ws.statementJob.job;
  const candidates = paymentBooking ? rankInvoicesForPayment(paymentBooking, ws.invoicingData.invoices, ws.invoicingData.customers, paymentSearch).slice(0, 12) : [];

  return (
    <div data-workspace-view="bank">
      <section data-contextual-tour="statements-header" className="mb-6 rounded-3xl border border-slate-200 bg-white p-6 shadow-sm">
        <p className="text-xs font-semibold uppercase tracking-[0.2em] text-slate-500">Bankbewegungen</p>
        <h1 className="mt-1 text-2xl font-semibold">Kontoauszüge</h1>
        <p className="mt-2 text-sm text-slate-600">Kontoauszüge hochladen, Eingänge und Ausgänge getrennt prüfen und fehlende Belege direkt zuordnen.</p>
        <div className="mt-3 flex flex-wrap gap-2 text-sm">
          <button type="button" title="Kontoauszug-Tour starten" className="inline-flex items-center gap-1 rounded-full border px-3 py-1.5" onClick={() => startContextualTour("statements")}>
            <CircleHelp className="h-4 w-4" aria-hidden="true" /> Hilfe
          </button>
          <button
            type="button"
            data-contextual-tour="statements-match"
            disabled={matching || bookings.length === 0 || openReceiptsOf(receipts).length === 0}
            className="inline-flex items-center gap-1 rounded-full border px-3 py-1.5 disabled:opacity-50"
            onClick={() => !matching && void runAutoAssignment(ws, setMatching)}
          >
            {matching ? (
              <>
                <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> Belege werden zugeordnet...
              </>
            ) : (
              "Belege zuordnen"
            )}
          </button>
          <label data-contextual-tour="statements-import" className={`rounded-full bg-slate-900 px-3 py-1.5 text-white ${ws.statementJob.busy ? "opacity-50" : "cursor-pointer"}`}>
            {ws.statementJob.busy ? "Kontoauszug wird gelesen..." : "Kontoauszug importieren"}
            <input
              type="file"
              className="sr-only"
              data-statement-upload
              disabled={ws.statementJob.busy}
              accept=".csv,.txt,.pdf,image/*"
              onChange={(event) => {
                const file = event.target.files?.[0];
                event.target.value = "";
                statementUpload(file);
              }}
            />
          </label>
        </div>
      </section>

      <div data-contextual-tour="statements-summary" className="mb-6 grid gap-3 sm:grid-cols-4">
        <MetricTile label="Eingang gebucht" value={formatMoney(sums.incomingDone.total)} tone="basil" help={`${sums.incomingDone.count} gebuchte Eingangsbuchung(en) im aktuellen Monat.`} />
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
        <MetricTile label="Ausgang ignoriert" value={formatMoney(sums.outgoingIgnored.total)} help={`${sums.outgoingIgnored.count} private oder ignorierte Ausgangsbuchung(en).`} />
      </div>

      {ws.statementJob.busy || fileName ? (
        <section data-statement-import-panel className="mb-6 rounded-3xl border bg-white p-4 text-sm">
          <p className="text-xs uppercase tracking-widest text-slate-500">Importstatus</p>
          <p className="font-medium">{fileName || "Kontoauszug wird vorbereitet"}</p>
          <p data-statement-status>{ws.statementJob.busy ? ws.statementJob.step || "Die Datei wird gelesen und die Buchungen werden vorbereitet." : ws.status.statementStatus}</p>
          {job?.status === "running" ? (
            <div className="mt-2 rounded-xl bg-amber-50 p-3">
              <p className="inline-flex items-center gap-1 font-medium">
                <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> Kontoauszuganalyse läuft...
              </p>
              <p>Du kannst währenddessen weiterarbeiten. Bei mehrseitigen PDFs oder Fotos kann das etwas dauern.</p>
            </div>
          ) : null}
          {job ? (
            <div
              data-statement-job-card={job.status}
              className={`mt-2 rounded-xl p-3 ${job.status === "done" ? "bg-emerald-50" : job.status === "failed" ? "bg-rose-50" : "bg-slate-50"}`}
            >
              <p className="font-medium">
                {job.status === "done" ? "Auswertung fertig" : job.status === "failed" ? "Auswertung nicht abgeschlossen" : "Auswertung angenommen"}
              </p>
              <p>
                {job.fileName} {job.message}
              </p>
              {job.status === "accepted" || job.status === "running" ? (
                <p className="text-xs text-slate-600">Du kannst in der App weiterarbeiten. Für eine Meldung nach Abschluss muss dieser Browser-Tab offen bleiben.</p>
              ) : null}
              {typeof job.rowCount === "number" ? <span className="rounded-full bg-white px-2">{job.rowCount} Buchungen</span> : null}
              {ws.notificationPermission === "default" ? (
                <button type="button" className="ml-2 rounded-full border px-2" onClick={ws.requestNotificationPermission}>
                  Benachrichtigung erlauben
                </button>
              ) : null}
              {ws.notificationPermission === "granted" ? <span className="ml-2 rounded-full bg-emerald-100 px-2">Browser-Meldung aktiv</span> : null}
              {job.status === "done" || job.status === "failed" ? (
                <button type="button" className="ml-2 rounded-full border px-2" onClick={() => dismissStatementImportJob()}>
                  OK
                </button>
              ) : null}
            </div>
          ) : null}
        </section>
      ) : null}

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
            const count = ws.currentDocument().bankTransactions.filter((b) => b.periodId === scope.activePeriod.id).length;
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
          Abschlussfilter aktiv: Es werden nur Ausgangsbuchungen mit einer offenen Differenz zur zugeordneten Belegsumme gezeigt.{" "}
          <button type="button" className="underline" onClick={() => ws.setBankFilters({ ...filters, issue: "" })}>
            Filter aufheben
          </button>
        </p>
      ) : null}
      <p role="status" data-receipt-batch-status className={`mb-4 rounded-2xl p-3 text-sm ${batchTone}`}>
        {batch}
      </p>
      {search.trim() ? (
        <p className="mb-2 text-sm">
          {selection.results.length} Treffer in {filters.direction === "incoming" ? "Eingängen" : "Ausgängen"} / {bucketNames[filters.bucket]}.
        </p>
      ) : null}

      <section data-contextual-tour="statements-table" className="rounded-3xl border bg-white p-4 shadow-sm">
        {selection.results.length === 0 ? (
          <p className="text-sm text-slate-600">{emptyText}</p>
        ) : (
          <table className="w-full text-left text-sm" data-bank-table>
            <thead>
              <tr className="border-b text-slate-500">
                {[...(search.trim() ? ["Treffer"] : []), "", "Datum", "Buchungstext", "Notiz", "Betrag", "Beleg", "Aktion", "Privat"].map((h, i) => (
                  <th key={`${h}-${i}`} className="px-2 py-2 font-medium">
                    {h}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {selection.results.slice(0, rowWindow.limit).map(({ item: info, score, matchedText }) => {
                const booking = info.booking;
                const linked = paidBy.get(booking.id) ?? [];
                const needs = booking.amount < 0 && booking.status !== "ignored" && !info.reconciliation.isBalanced;
                const invoice = booking.linkedInvoiceId ? invoicesById.get(booking.linkedInvoiceId) : undefined;
                const customer = invoice ? customersById.get(invoice.customerId) : undefined;
                const note = bookingNoteText(booking);
                return (
                  <tr key={booking.id} data-bank-row={booking.id} className={`border-b align-top ${needs ? "bg-rose-50/60" : ""}`}>
                    {search.trim() ? (
                      <td className="px-2 py-2">
                        <SearchScoreBadge score={score} matchedText={matchedText} />
                      </td>
                    ) : null}
                    <td className="px-2 py-2">{booking.amount >= 0 ? "↙" : "↗"}</td>
                    <td className="px-2 py-2">
                      {formatDate(booking.date)}
                      {booking.statementPage ? <p className="text-xs text-slate-500">S. {booking.statementPage}</p> : null}
                    </td>
                    <td className="px-2 py-2">
                      <p className="line-clamp-3" title={bookingTooltip(booking)}>
                        {bookingDisplayText(booking)}
                      </p>
                      <p className="text-xs text-slate-500">
                        {booking.partner ?? ""} {booking.reference ? `Re-Nr./Ref. ${booking.reference}` : ""}
                      </p>
                    </td>
                    <td className="px-2 py-2">{note || "-"}</td>
                    <td className={`px-2 py-2 ${booking.amount >= 0 ? "text-emerald-700" : "text-rose-700"}`}>
                      {booking.amount >= 0 ? "+" : "-"}
                      {formatMoney(Math.abs(booking.amount))}
                    </td>
                    <td className="relative px-2 py-2" data-receipt-picker-root="true">
                      {booking.amount > 0 ? (
                        <InvoiceCell
                          booking={booking}
                          invoice={invoice}
                          customer={customer}
                          onAssign={() => openPayment(booking)}
                          onUnlink={
                            booking.incomeDocumentSource
                              ? () => guarded("Rechnungszuordnung lösen", () => commit(releaseIncomeLink(ws.currentDocument(), booking.id, ctx())))
                              : undefined
                          }
                        />
                      ) : (
                        <ReceiptCell
                          booking={booking}
                          reconciliation={info.reconciliation}
                          linkedReceipts={linked}
                          onPreview={setPreviewId}
                          onMissingClick={needs ? () => (setPickerId(pickerId === booking.id ? "" : booking.id), setPickerSearch("")) : undefined}
                          onAddClick={needs && linked.length ? () => (setPickerId(pickerId === booking.id ? "" : booking.id), setPickerSearch("")) : undefined}
                        />
                      )}
                      {pickerId === booking.id ? (
                        <div data-receipt-picker className="absolute z-30 mt-2 w-80 rounded-2xl border bg-white p-3 shadow-xl">
                          <p className="font-medium">Beleg manuell zuordnen</p>
                          <input className="mt-1 w-full rounded-xl border px-2 py-1" placeholder="Beleg suchen..." value={pickerSearch} onChange={(e) => setPickerSearch(e.target.value)} />
                          <p className="mt-1">
                            {info.reconciliation.receiptCount ? "Offener Rest" : "Bankbetrag"} {formatMoney(pickerOpenAmount(booking, info.reconciliation))}
                          </p>
                          {info.reconciliation.receiptCount ? (
                            <p>
                              Bereits zugeordnet: {formatMoney(info.reconciliation.receiptGrossTotal)} von {formatMoney(Math.abs(booking.amount))}.
                            </p>
                          ) : null}
                          {(() => {
                            const list = pickerCandidates(booking, receipts, pickerSearch);
                            if (list.length === 0) return <p className="text-slate-500">Kein offener Beleg gefunden.</p>;
                            return list.map((candidate) => (
                              <button
                                key={candidate.receipt.id}
                                type="button"
                                data-picker-candidate={candidate.receipt.id}
                                className="mt-1 block w-full rounded-xl border p-2 text-left"
                                onClick={() =>
                                  guarded("Offenen Beleg mit Bankbewegung verknüpfen", () => {
                                    const next = linkMatchSuggestion(
                                      ws.currentDocument(),
                                      booking.id,
                                      candidate.receipt.id,
                                      ctx(),
                                      "Manuell aus Kontoauszug-Belegauswahl zugeordnet.",
                                      "Beleg manuell zugeordnet",
                                    );
                                    if (!next) return;
                                    ws.commit(next);
                                    const after = bankRowInfos([booking], next.receipts)[0].reconciliation;
                                    if (!(after.remainingAmount > 1 && !after.isBalanced)) setPickerId("");
                                  })
                                }
                              >
                                {candidate.restFits ? <span className="text-emerald-700">Restbetrag passt </span> : null}
                                <span className="font-medium">{candidate.receipt.supplier || "Beleg"}</span>
                                <span className="block text-xs">
                                  {formatDate(candidate.receipt.invoiceDate)}
                                  {candidate.receipt.invoiceNumber ? ` · Re-Nr. ${candidate.receipt.invoiceNumber}` : candidate.receipt.fileName ? ` · ${candidate.receipt.fileName}` : ""}
                                </span>
                                <span>{formatMoney(candidate.open)}</span>
                                {candidate.open < candidate.receipt.grossAmount - 0.01 ? <span> Rest von {formatMoney(candidate.receipt.grossAmount)}</span> : null}
                                <span className={candidate.restFits ? "text-emerald-700" : "text-rose-700"}>
                                  {" "}
                                  {candidate.restFits ? "passt" : `Diff. ${formatMoney(candidate.difference)}`}
                                </span>
                              </button>
                            ));
                          })()}
                          <button type="button" className="mt-2 block w-full rounded-xl border p-2 text-left" onClick={() => (openDialog(booking), setPickerId(""))}>
                            Neuen Beleg für Rest erfassen <span className="block text-xs">PDF/Foto hochladen oder Betrag manuell buchen.</span>
                          </button>
                          <button
                            type="button"
                            className="mt-1 block w-full rounded-xl border p-2 text-left"
                            onClick={() => {
                              setPickerId("");
                              guarded("Bankbuchung ohne Vorsteuer abschließen", () => commit(noReceiptRequired(ws.currentDocument(), booking.id, ctx())));
                            }}
                          >
                            Kein Beleg erforderlich <span className="block text-xs">Abschließen ohne Vorsteuer. 0,00 €</span>
                          </button>
                        </div>
                      ) : null}
                    </td>
                    <td className="px-2 py-2">
                      <div className="flex flex-wrap gap-1">
                        {booking.status === "ignored" ? (
                          <button type="button" className="rounded-full border px-2" onClick={() => guarded("Bankbewegung wieder geschäftlich anzeigen", () => commit(toggleBookingPrivate(ws.currentDocument(), booking.id, ctx())))}>
                            Rückgängig
                          </button>
                        ) : booking.amount > 0 && booking.status === "new" ? (
                          <button type="button" className="rounded-full border px-2" onClick={() => openPayment(booking)}>
                            Manuell buchen
                          </button>
                        ) : booking.amount > 0 ? (
                          <button
                            type="button"
                            className="rounded-full border px-2"
                            onClick={() =>
                              guarded("Bankeingang zurückbuchen", () => {
                                const result = undoIncoming(ws.currentDocument(), booking.id, ctx());
                                if (!result) return;
                                ws.commit(result.document);
                                reopen(result.reopenInvoiceIds);
                              })
                            }
                          >
                            Rückgängig
                          </button>
                        ) : (
                          <>
                            {booking.status === "cleared" ? (
                              <button
                                type="button"
                                className="rounded-full border px-2"
                                onClick={() =>
                                  booking.amount < 0 &&
                                  guarded("Ausgangsbuchung zurückbuchen", () => {
                                    commit(undoOutgoing(ws.currentDocument(), booking.id, ctx()));
                                    setPickerId("");
                                    if (dialog.bankTransactionId === booking.id) {
                                      closeDialog();
                                      ws.setStatusLine("receiptReadingStatus", "Ausgangsbuchung wurde zurückgebucht. Der Beleg ist nicht mehr zugeordnet.");
                                    }
                                  })
                                }
                              >
                                Rückgängig
                              </button>
                            ) : null}
                            {needs ? (
                              <button type="button" className="rounded-full border px-2" onClick={() => openDialog(booking)}>
                                Manuell buchen
                              </button>
                            ) : null}
                          </>
                        )}
                        <button type="button" className="rounded-full border px-2" onClick={() => openEditor(booking)}>
                          Bearbeiten
                        </button>
                        <button
                          type="button"
                          className="rounded-full border px-2 text-rose-700"
                          onClick={() =>
                            guarded("Bankbuchung löschen", () => {
                              commit(deleteBooking(ws.currentDocument(), booking.id, ctx()));
                              if (dialog.bankTransactionId === booking.id) {
                                closeDialog();
                                ws.setStatusLine("receiptReadingStatus", "Die ausgewählte Bankbuchung wurde gelöscht.");
                              }
                              if (paymentId === booking.id) closePayment();
                              if (editorId === booking.id) closeEditor();
                            })
                          }
                        >
                          Löschen
                        </button>
                      </div>
                    </td>
                    <td className="px-2 py-2">
                      <button
                        type="button"
                        title={booking.status === "ignored" ? "Wieder geschäftlich anzeigen" : "Privat ausblenden"}
                        onClick={() =>
                          guarded(booking.status === "ignored" ? "Bankbewegung wieder geschäftlich anzeigen" : "Bankbewegung als privat ausblenden", () => {
                            commit(toggleBookingPrivate(ws.currentDocument(), booking.id, ctx()));
                            if (booking.status !== "ignored" && pickerId === booking.id) setPickerId("");
                          })
                        }
                      >
                        {booking.status === "ignored" ? "Privat" : "-"}
                      </button>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        )}
        {rowWindow.end}
      </section>

      {manualOpen ? (
        <section data-manual-booking className="mt-6 rounded-3xl border bg-white p-4">
          <h2 className="mb-2 font-semibold">Bankbuchung manuell erfassen</h2>
          <div className="grid gap-2 sm:grid-cols-5">
            <TextField look="stacked" label="Datum" type="date" value={manualForm.date} onChange={(date) => setManualForm({ ...manualForm, date })} />
            <TextField look="stacked" label="Buchungstext" value={manualForm.bookingText} onChange={(bookingText) => setManualForm({ ...manualForm, bookingText })} />
            <AmountField label="Betrag" value={manualForm.amount} onChange={(amount) => setManualForm({ ...manualForm, amount })} />
            <TextField look="stacked" label="Zahlungspartner" value={manualForm.partner} onChange={(partner) => setManualForm({ ...manualForm, partner })} />
            <TextField look="stacked" label="Referenz" value={manualForm.reference} onChange={(reference) => setManualForm({ ...manualForm, reference })} />
          </div>
          <div className="mt-2 flex gap-2">
            <button
              type="button"
              className="rounded-full bg-slate-900 px-4 py-1.5 text-sm text-white"
              onClick={() => guarded("Manuelle Bankbuchung speichern", () => ws.commit(addManualBooking(ws.currentDocument(), manualForm, scope.activePeriod.id, ctx())))}
            >
              Buchung speichern
            </button>
            <button type="button" className="rounded-full border px-4 py-1.5 text-sm" onClick={() => setManualOpen(false)}>
              Schließen
            </button>
          </div>
        </section>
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

      {paymentBooking ? (
        <div className="fixed inset-0 z-40 flex justify-end bg-slate-900/40" onClick={closePayment}>
          <aside id="rechnung-zu-eingang" role="dialog" aria-label="Zahlungseingang buchen" className="modal-surface h-full w-full max-w-xl overflow-y-auto bg-white p-6" onClick={(e) => e.stopPropagation()}>
            <div className="flex justify-between">
              <div>
                <h2 className="font-semibold">Zahlungseingang buchen</h2>
                <p className="text-sm">{paymentBooking.bookingText}</p>
                <p className="text-sm">
                  {formatDate(paymentBooking.date)} · +{formatMoney(paymentBooking.amount)}
                </p>
              </div>
              <button type="button" className="rounded-full border px-3 py-1 text-sm" onClick={closePayment}>
                Schließen
              </button>
            </div>
            <p
              data-payment-message
              className={`mt-3 inline-flex w-full items-center gap-1 rounded-xl p-2 text-sm ${
                paymentBusy || paymentMessage.includes("Differenz") || paymentMessage.includes("nicht") ? "bg-amber-50 text-amber-900" : "bg-slate-50"
              }`}
            >
              {paymentBusy ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> : null}
              {paymentMessage}
            </p>
            <section className="mt-4">
              <p className="font-medium">Geschriebene Rechnung</p>
              <input className="mt-1 w-full rounded-xl border px-2 py-1" placeholder="Rechnungsnummer, Kunde, Betrag..." value={paymentSearch} onChange={(e) => setPaymentSearch(e.target.value)} />
              {candidates.length === 0 ? <p className="text-sm">Keine Rechnung in {scope.activePeriod.label} gefunden.</p> : null}
              {candidates.map((candidate, index) => {
                const customer = ws.invoicingData.customers.find((entry) => entry.id === candidate.invoice.customerId);
                return (
                  <button
                    key={candidate.invoice.id}
                    type="button"
                    data-invoice-candidate={candidate.invoice.id}
                    className="mt-2 block w-full rounded-xl border p-2 text-left text-sm"
                    onClick={() =>
                      guarded("Rechnung mit Zahlungseingang verknüpfen", () => {
                        const result = linkInvoiceToPayment(ws.currentDocument(), paymentBooking.id, candidate.invoice, customer, ctx());
                        if (!result) return;
                        ws.commit(result.document);
                        if (result.paidInvoiceId) ws.setInvoicingData(markInvoicePaid(ws.invoicingData, result.paidInvoiceId));
                        closePayment();
                      })
                    }
                  >
                    {index === 0 && !paymentSearch.trim() && candidate.score >= 40 ? <span className="rounded-full bg-emerald-100 px-2 text-xs">Vorschlag</span> : null}{" "}
                    <span className="font-medium">{candidate.invoice.invoiceNumber}</span>
                    <span className="block text-xs">
                      {customer?.companyName || "Kunde offen"} · {formatDate(candidate.invoice.invoiceDate)} · {candidate.invoice.status}
                    </span>
                    <span className="block text-xs">{candidate.reasons.join(" · ")}</span>
                    {candidate.searchScore !== undefined ? (
                      <span className="block text-xs" data-invoice-search-score>
                        Suche {candidate.searchScore} %{candidate.matchedText ? ` · ${candidate.matchedText}` : ""}
                      </span>
                    ) : null}
                    {hasMixedRates(candidate.invoice.items) ? <span className="rounded-full bg-amber-100 px-2 text-xs">gemischte USt</span> : null}
                    <span className="block text-right text-xs">
                      <span className="font-medium">{formatMoney(invoiceTotals(candidate.invoice.items).gross)}</span> ·{" "}
                      {candidate.amountDelta <= 1 ? "passt" : `Diff. ${formatMoney(candidate.amountDelta)}`} · Treffer {candidate.score} %
                    </span>
                  </button>
                );
              })}
            </section>
            <p className="mt-6 font-medium">Manuell oder externe Rechnung</p>
            <button
              type="button"
              disabled={paymentBusy}
              className="mt-2 rounded-full border px-3 py-1 text-sm disabled:opacity-50"
              onClick={() => {
                uploadTarget.current = paymentBooking.id;
                invoiceInput.current?.click();
              }}
            >
              Rechnung hochladen
            </button>
            <section className="mt-3 rounded-xl border p-3 text-sm">
              <p className="font-medium">Ohne Rechnung manuell buchen</p>
              <p>Nutze das nur, wenn keine Rechnung zugeordnet werden soll. Der Bankeingang wird direkt als Umsatz gespeichert.</p>
              <p className="font-medium">+{formatMoney(paymentBooking.amount)}</p>
              <RateChips
                label="Umsatz-Steuersatz"
                value={choice.vatRate}
                options={scope.salesRates.map(String)}
                onChange={(vatRate) => setChoice({ ...initialPaymentChoice(scope.profile), vatRate })}
              />
              {choice.vatRate === "mixed" ? (
                <>
                  <RateGrossFields value={choice.gross} onChange={(gross) => setChoice({ ...choice, gross })} />
                  {(() => {
                    const mix = mixSummary(choice, paymentBooking.amount);
                    return (
                      <p>
                        Mix-Summe {formatMoney(mix.sum)} · Bankeingang {formatMoney(paymentBooking.amount)}
                        {mix.sum > 0 ? ` · Differenz ${formatMoney(mix.difference)}` : ""}
                      </p>
                    );
                  })()}
                </>
              ) : null}
              <button
                type="button"
                className="mt-2 rounded-full bg-slate-900 px-4 py-1.5 text-white"
                onClick={() =>
                  guarded("Bankeingang als Umsatz übernehmen", () => {
                    const result = bookPaymentDirectly(ws.currentDocument(), paymentBooking.id, choice, ctx());
                    if (!result) return;
                    if ("error" in result) return setPaymentMessage(result.error);
                    ws.commit(result.document);
                    if (result.reopenInvoiceId) reopen([result.reopenInvoiceId]);
                    closePayment();
                  })
                }
              >
                Zahlungseingang buchen
              </button>
            </section>
            {paymentBooking.incomeDocumentSource ? (
              <button
                type="button"
                className="mt-4 rounded-full border px-3 py-1 text-sm"
                onClick={() =>
                  guarded("Rechnungszuordnung lösen", () => {
                    commit(releaseIncomeLink(ws.currentDocument(), paymentBooking.id, ctx()));
                    closePayment();
                  })
                }
              >
                Zuordnung lösen
              </button>
            ) : null}
          </aside>
        </div>
      ) : null}

      {confirmIgnore ? (
        <div role="dialog" aria-label="Alle Eingänge ignorieren?" className="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/40">
          <div className="modal-surface max-w-md rounded-3xl bg-white p-6 text-sm">
            <p className="text-xs uppercase tracking-widest text-slate-500">Kontoauszug</p>
            <h2 className="text-lg font-semibold">Alle Eingänge ignorieren?</h2>
            <p>
              {confirmIgnore.count} Eingangsbuchung(en) über {formatMoney(confirmIgnore.total)} für {confirmIgnore.label} werden ignoriert. Aus diesen Eingängen erzeugte
              Umsatzzeilen werden entfernt, damit Umsätze aus Kasse oder Monatsumsatz nicht doppelt zählen.
            </p>
            <div className="mt-4 flex gap-2">
              <button type="button" className="rounded-full border px-3 py-1" onClick={() => setConfirmIgnore(null)}>
                Abbrechen
              </button>
              <button
                type="button"
                className="rounded-full bg-slate-900 px-3 py-1 text-white"
                onClick={() => {
                  if (!ws.ensureChangeAllowed("Alle Eingänge ignorieren")) return;
                  const result = ignoreAllIncoming(ws.currentDocument(), confirmIgnore.periodId, ctx());
                  setConfirmIgnore(null);
                  if (!result) return;
                  ws.commit(result.document);
                  reopen(result.reopenInvoiceIds);
                  if (paymentId && result.document.bankTransactions.some((b) => b.id === paymentId && b.status === "ignored")) closePayment();
                  ws.setBankFilters({ direction: "incoming", bucket: "ignored", issue: "" });
                  ws.setStatusLine("statementStatus", `${result.ignoredCount} Eingangsbuchung(en) wurden ignoriert.`);
                }}
              >
                Eingänge ignorieren
              </button>
            </div>
          </div>
        </div>
      ) : null}

      {confirmDelete ? (
        <div role="dialog" aria-label="Alle Buchungen löschen?" className="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/40">
          <div className="modal-surface max-w-md rounded-3xl bg-white p-6 text-sm">
            <p className="text-xs uppercase tracking-widest text-slate-500">Kontoauszug</p>
            <h2 className="text-lg font-semibold">Alle Buchungen löschen?</h2>
            <p>
              {confirmDelete.count} Kontoauszug-Buchung(en) für {confirmDelete.label} werden entfernt. Belege bleiben gespeichert, verlieren aber ihre Bankzuordnung. Aus
              Bankeingängen erzeugte Umsatzzeilen werden ebenfalls entfernt.
            </p>
            <div className="mt-4 flex gap-2">
              <button type="button" className="rounded-full border px-3 py-1" onClick={() => setConfirmDelete(null)}>
                Abbrechen
              </button>
              <button
                type="button"
                className="rounded-full bg-rose-600 px-3 py-1 text-white"
                onClick={() => {
                  if (!ws.ensureChangeAllowed("Alle Buchungen löschen")) return;
                  const before = ws.currentDocument();
                  const count = before.bankTransactions.filter((b) => b.periodId === confirmDelete.periodId).length;
                  const next = deleteAllBookings(before, confirmDelete.periodId, ctx());
                  setConfirmDelete(null);
                  if (!next) return;
                  ws.commit(next);
                  if (dialog.bankTransactionId && before.bankTransactions.some((b) => b.id === dialog.bankTransactionId && b.periodId === confirmDelete.periodId)) {
                    closeDialog();
                    ws.setStatusLine("receiptReadingStatus", "Alle Bankbuchungen des Monats wurden gelöscht.");
                  }
                  ws.setStatusLine("statementStatus", `${count} Kontoauszug-Buchung(en) wurden gelöscht.`);
                }}
              >
                Buchungen löschen
              </button>
            </div>
          </div>
        </div>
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
