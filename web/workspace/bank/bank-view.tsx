import { timedStep } from "../../base/step-marks";
import { nextTask, whenIdle } from "../../base/tasks";
import { useEffect, useState } from "react";
import type { BankTransaction, Receipt } from "../../accounting/records";
import { useWorkspace } from "../shared/workspace-context";
import { emptyManualBookingForm, incomingToIgnore, type ManualBookingForm } from "./bank-actions";
import { periodId } from "../../store/businesses";
import { monthRecords } from "../shared/scope";
import { bankList, bucketNames, buildBankList, knownBankList, type BankList } from "./bank-list-model";
import { prepareBankSearch } from "./bank-search-thread";
import type { ConfirmDelete, ConfirmIgnore } from "./bank-confirm-dialogs";
import { BankDialogs, BankSummary } from "./bank-dialogs";
import { BankResults, BankSearchField, useSearchText } from "./bank-search";
import { useBankRowActions } from "./use-bank-row-actions";
import { ManualBookingPanel } from "./manual-booking-panel";
import { useReceiptPicker } from "./receipt-picker";
import { BankHeader, StatementImportPanel, useStatementImport } from "./statement-import";
import { useAssignmentDialog } from "./use-assignment-dialog";
import { useBankCommands } from "./use-bank-commands";
import { useBookingEditor } from "./use-booking-editor";
import { usePaymentPanel } from "./use-payment-panel";

// The bank statements view "/kontoauszuege" with its booking list, receipt picker, assignment
// dialog and incoming payment panel.

/** The search index and a new list are made in steps of this many milliseconds. */
const indexStepMs = 8;
const listStepMs = 8;

/**
 * The month's rows, counts and sums. The first render builds them; afterwards a render makes the
 * new list for a few milliseconds, and a list not done by then (an import's thousands of
 * bookings) is made a few milliseconds a task while the one before stays shown.
 */
function useBankList(bookings: readonly BankTransaction[], receipts: readonly Receipt[]): BankList {
  const [shown, setShown] = useState(() => ({ bookings, receipts, list: bankList(bookings, receipts) }));
  const current = shown.bookings === bookings && shown.receipts === receipts;
  useEffect(() => {
    if (current) return;
    let stopped = false;
    const step = () => {
      if (stopped) return;
      const list = buildBankList(bookings, receipts, performance.now() + listStepMs);
      if (list) setShown({ bookings, receipts, list });
      else void nextTask().then(step);
    };
    void nextTask().then(step);
    return () => {
      stopped = true;
    };
  }, [current, bookings, receipts]);
  if (current) return shown.list;
  // A month of few bookings is made within this render; a longer one goes on in the steps above.
  return timedStep("bank-list", () => buildBankList(bookings, receipts, performance.now() + listStepMs)) ?? shown.list;
}

export function BankView() {
  const ws = useWorkspace();
  const { scope, bankFilters: filters } = ws;
  const bookings = scope.bankTransactions;
  const receipts = scope.receipts;
  const commands = useBankCommands();
  const statement = useStatementImport();
  const picker = useReceiptPicker();
  const assignment = useAssignmentDialog();
  const payment = usePaymentPanel();
  const editor = useBookingEditor();
  const search = useSearchText();
  const [manualOpen, setManualOpen] = useState(false);
  const [manualForm, setManualForm] = useState<ManualBookingForm>(emptyManualBookingForm);
  const [confirmDelete, setConfirmDelete] = useState<ConfirmDelete | null>(null);
  const [confirmIgnore, setConfirmIgnore] = useState<ConfirmIgnore | null>(null);
  const [previewId, setPreviewId] = useState("");

  const { infos, counts, sums } = useBankList(bookings, receipts);
  // The month's search is made ready while the window is idle (or a second after the list, where
  // the engine has no idle callback), a few milliseconds a task: its rows handed to the search
  // worker, or without one the page's index built, so the first key does not wait for it and no
  // frame waits for all of it.
  useEffect(() => {
    let stopped = false;
    const step = () => {
      if (stopped || prepareBankSearch(infos, performance.now() + indexStepMs)) return;
      void nextTask().then(step);
    };
    const cancel = whenIdle(step, 2000, 1000);
    return () => {
      stopped = true;
      cancel();
    };
  }, [infos]);
  // The months before and after are made ready while the window is idle, a few milliseconds a
  // task, so a pick of either shows its rows in its first frame.
  const { document } = ws;
  const { activePeriod, combined } = scope;
  useEffect(() => {
    if (combined) return;
    let stopped = false;
    const months = [-1, 1].map((offset) => {
      const at = activePeriod.year * 12 + activePeriod.month - 1 + offset;
      return monthRecords(document, periodId(Math.floor(at / 12), (at % 12) + 1, activePeriod.businessId));
    });
    const step = () => {
      const open = months.find((month) => !knownBankList(month.bankTransactions, month.receipts));
      if (stopped || !open) return;
      buildBankList(open.bankTransactions, open.receipts, performance.now() + listStepMs);
      void nextTask().then(step);
    };
    const cancel = whenIdle(step, 4000, 2000);
    return () => {
      stopped = true;
      cancel();
    };
  }, [document, activePeriod, combined]);
  const rowActions = useBankRowActions({ picker, assignment, payment, editor, commands, setPreviewId });

  const batch = ws.status.receiptBatchStatus;
  const batchTone = batch.includes("automatisch zugeordnet")
    ? "bg-emerald-50"
    : /Keine|keiner|Noch kein/.test(batch)
      ? "bg-amber-50"
      : "bg-slate-50";

  return (
    <div data-workspace-view="bank">
      <BankHeader onStatement={statement.statementUpload} />

      <BankSummary sums={sums} />

      {ws.statementJob.busy || statement.fileName ? <StatementImportPanel fileName={statement.fileName} /> : null}

      <section data-contextual-tour="statements-controls" className="mb-4 flex flex-wrap items-center gap-2 text-sm">
        {(["outgoing", "incoming"] as const).map((direction) => (
          <button
            key={direction}
            type="button"
            data-bank-direction={direction}
            aria-pressed={filters.direction === direction}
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
        <BankSearchField text={search} />
        {(["all", "open", "done", "ignored"] as const).map((bucket) => (
          <button
            key={bucket}
            type="button"
            data-bank-bucket={bucket}
            aria-pressed={filters.bucket === bucket}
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
      <BankResults text={search} infos={infos} filters={filters} picker={picker} actions={rowActions} />

      {manualOpen ? (
        <ManualBookingPanel
          manualForm={manualForm}
          setManualForm={setManualForm}
          setManualOpen={setManualOpen}
          commands={commands}
        />
      ) : null}

      <BankDialogs
        assignment={assignment}
        payment={payment}
        editor={editor}
        commands={commands}
        confirmIgnore={confirmIgnore}
        setConfirmIgnore={setConfirmIgnore}
        confirmDelete={confirmDelete}
        setConfirmDelete={setConfirmDelete}
        previewId={previewId}
        setPreviewId={setPreviewId}
      />
    </div>
  );
}
