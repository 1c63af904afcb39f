import { Loader2 } from "lucide-react";
import { useMemo, useState } from "react";
import {
  currentStatementImportJob,
  decideHeldStatementBookings,
  dismissStatementImportJob,
  startStatementImportJob,
  statementImportAction,
} from "../../extraction/statement-import-job";
import { heldWords } from "../../extraction/statement-reading";
import { isDesktopShell } from "../../store/desktop-bridge";
import { openReceiptsOf } from "../shared/matching-actions";
import { runAutoAssignment } from "./auto-assignment";
import { startContextualTour } from "../shared/views";
import { useWorkspace } from "../shared/workspace-context";
import { TourHelpButton } from "../../ui/tour-help-button";

// The head of the bank view with the import of a statement and the automatic assignment, and the
// panel that follows a statement import.

const statementExtensions = /\.(pdf|png|jpe?g|webp|heic)$/i;

/** The name of the statement last picked and its upload into the background import. */
export function useStatementImport() {
  const ws = useWorkspace();
  const { scope } = ws;
  const [fileName, setFileName] = useState("");

  const statementUpload = (file: File | undefined) => {
    if (!file) {
      setFileName("");
      ws.setStatusLine("statementStatus", "Noch keine Datei ausgelesen.");
      ws.setStatementJob({ job: null, busy: false, step: "" });
      return;
    }
    if (!ws.ensureChangeAllowed(statementImportAction)) return;
    const running = currentStatementImportJob();
    if (running?.status === "accepted" || running?.status === "running") {
      ws.setStatusLine(
        "statementStatus",
        "Es läuft bereits eine Kontoauszuganalyse. Bitte warte kurz, bis sie fertig ist.",
      );
      return;
    }
    setFileName(file.name);
    ws.setStatementJob({ job: ws.statementJob.job, busy: true, step: "Hintergrund-Analyse wird gestartet." });
    const type = file.type.toLowerCase();
    const allowExternal =
      type === "application/pdf" || type.startsWith("image/") || statementExtensions.test(file.name);
    void startStatementImportJob(file, {
      periodId: scope.activePeriod.id,
      dataStorageKey: ws.storageKey,
      allowExternal,
      currentData: ws.currentDocument(),
    });
  };

  return { fileName, statementUpload };
}

export function BankHeader({ onStatement }: { onStatement: (file: File | undefined) => void }) {
  const ws = useWorkspace();
  const bookings = ws.scope.bankTransactions;
  const receipts = ws.scope.receipts;
  const [matching, setMatching] = useState(false);
  const anyOpenReceipt = useMemo(() => openReceiptsOf(receipts).length > 0, [receipts]);
  return (
    <section
      data-contextual-tour="statements-header"
      className="mb-6 rounded-3xl border border-slate-200 bg-white p-6 shadow-sm"
    >
      <p className="text-xs font-semibold uppercase tracking-[0.2em] text-slate-500">Bankbewegungen</p>
      <h1 className="mt-1 text-2xl font-semibold">Kontoauszüge</h1>
      <p className="mt-2 text-sm text-slate-600">
        Kontoauszüge hochladen, Eingänge und Ausgänge getrennt prüfen und fehlende Belege direkt zuordnen.
      </p>
      <div className="mt-3 flex flex-wrap gap-2 text-sm">
        <TourHelpButton title="Kontoauszug-Tour starten" onStart={() => startContextualTour("statements")} />
        <button
          type="button"
          data-contextual-tour="statements-match"
          disabled={matching || bookings.length === 0 || !anyOpenReceipt}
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
        <label
          data-contextual-tour="statements-import"
          className={`rounded-full bg-slate-900 px-3 py-1.5 text-white ${ws.statementJob.busy ? "opacity-50" : "cursor-pointer"}`}
        >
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
              onStatement(file);
            }}
          />
        </label>
      </div>
    </section>
  );
}

export function StatementImportPanel({ fileName }: { fileName: string }) {
  const ws = useWorkspace();
  const job = ws.statementJob.job;
  // The status line above shows the finished job's message already: the card does not repeat it.
  const shownAbove = !ws.statementJob.busy && job?.message === ws.status.statementStatus;
  return (
    <section data-statement-import-panel className="mb-6 rounded-3xl border bg-white p-4 text-sm">
      <p className="text-xs uppercase tracking-widest text-slate-500">Importstatus</p>
      <p className="font-medium">{fileName || "Kontoauszug wird vorbereitet"}</p>
      <p data-statement-status>
        {ws.statementJob.busy
          ? ws.statementJob.step || "Die Datei wird gelesen und die Buchungen werden vorbereitet."
          : ws.status.statementStatus}
      </p>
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
            {job.status === "done"
              ? "Auswertung fertig"
              : job.status === "failed"
                ? "Auswertung nicht abgeschlossen"
                : "Auswertung angenommen"}
          </p>
          <p>
            {job.fileName}
            {shownAbove ? "" : ` ${job.message}`}
          </p>
          {job.status === "accepted" || job.status === "running" ? (
            <p className="text-xs text-slate-600">
              Du kannst in der App weiterarbeiten.{" "}
              {isDesktopShell()
                ? "Für eine Meldung nach Abschluss muss ZANTOR geöffnet bleiben."
                : "Für eine Meldung nach Abschluss muss dieser Browser-Tab offen bleiben."}
            </p>
          ) : null}
          {typeof job.rowCount === "number" ? (
            <span className="rounded-full bg-white px-2">{job.rowCount} Buchungen</span>
          ) : null}
          {ws.notificationPermission === "default" ? (
            <button type="button" className="ml-2 rounded-full border px-2" onClick={ws.requestNotificationPermission}>
              Benachrichtigung erlauben
            </button>
          ) : null}
          {ws.notificationPermission === "granted" ? (
            <span className="ml-2 rounded-full bg-emerald-100 px-2">
              {isDesktopShell() ? "Meldung aktiv" : "Browser-Meldung aktiv"}
            </span>
          ) : null}
          {(job.heldCount ?? 0) > 0 && (job.status === "done" || job.status === "failed") ? (
            <div data-statement-held className="mt-2 flex flex-wrap items-center gap-2">
              <span>
                {job.heldCount} Buchung(en) {heldWords[job.heldKind ?? "balance"].verb}:
              </span>
              <button
                type="button"
                className="rounded-full border px-2"
                onClick={() => {
                  if (!ws.ensureChangeAllowed(statementImportAction)) return;
                  const message = decideHeldStatementBookings(true);
                  if (message) ws.setStatusLine("statementStatus", message);
                }}
              >
                Wie gelesen importieren
              </button>
              <button
                type="button"
                className="rounded-full border px-2"
                onClick={() => {
                  const message = decideHeldStatementBookings(false);
                  if (message) ws.setStatusLine("statementStatus", message);
                }}
              >
                Weglassen
              </button>
            </div>
          ) : job.status === "done" || job.status === "failed" ? (
            <button type="button" className="ml-2 rounded-full border px-2" onClick={() => dismissStatementImportJob()}>
              OK
            </button>
          ) : null}
        </div>
      ) : null}
    </section>
  );
}
