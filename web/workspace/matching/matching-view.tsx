import { useState } from "react";
import { formatDate } from "../../accounting/money";
import { startReceiptMatchJob, updateReceiptMatchJob } from "../../store/job-slots";
import { formatMoney } from "../shared/labels";
import {
  applyAutoAssignments,
  chooseAutoAssignments,
  linkMatchSuggestion,
  matchingRows,
  openReceiptsOf,
  receiptMatchCandidates,
  setTransactionStatus,
} from "./matching-actions";
import { setAssignmentSuggestions } from "../shared/assignment-suggestions";
import { bookingNoteText } from "../shared/reconciliation";
import { changeContext } from "../shared/record-changes";
import { StatusLine, WorkspacePanel } from "../shared/shared-pieces";
import { useWorkspace, type WorkspaceContextValue } from "../shared/workspace-context";

// The matching view and the automatic receipt assignment started from the bank view.

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Runs the automatic assignment of safe pairs; reports through the status line and the frame's job slot. */
export async function runAutoAssignment(
  ws: WorkspaceContextValue,
  setRunning: (running: boolean) => void,
): Promise<void> {
  const scope = ws.scope;
  const setBucketOpen = () => ws.setBankFilters({ ...ws.bankFilters, bucket: "open" });
  if (scope.bankTransactions.length === 0) {
    ws.setStatusLine("receiptBatchStatus", "Noch kein Kontoauszug im aktiven Monat vorhanden.");
    return setBucketOpen();
  }
  if (openReceiptsOf(scope.receipts).length === 0) {
    ws.setStatusLine(
      "receiptBatchStatus",
      "Keine offenen Belege im aktuellen Monat vorhanden. Lade zuerst Belege hoch.",
    );
    return setBucketOpen();
  }
  if (!ws.ensureChangeAllowed("Belege automatisch mit Kontoauszug abgleichen")) return;
  const job = startReceiptMatchJob("Belege werden den Kontoauszügen zugeordnet.");
  setRunning(true);
  ws.setStatusLine("receiptBatchStatus", "Belege werden mit Kontoauszügen abgeglichen...");
  updateReceiptMatchJob(job.id, { status: "running", step: "Offene Belege und Abbuchungen werden verglichen." });
  try {
    await pause(100);
    const document = ws.currentDocument();
    const current = ws.scope;
    const candidates = receiptMatchCandidates(current.bankTransactions, current.receipts);
    const chosen = chooseAutoAssignments(candidates);
    const finishedAt = new Date().toISOString();
    if (chosen.length === 0) {
      setAssignmentSuggestions(candidates);
      const n = candidates.length;
      ws.setStatusLine(
        "receiptBatchStatus",
        n > 0
          ? `${n} mögliche Treffer gefunden, aber keiner war sicher genug. Offene Zeilen bleiben sichtbar.`
          : "Keine passenden Belege zum Kontoauszug gefunden. Offene Abbuchungen bleiben sichtbar.",
      );
      setBucketOpen();
      updateReceiptMatchJob(job.id, {
        status: "done",
        finishedAt,
        step:
          n > 0
            ? `${n} mögliche Treffer gefunden, aber keine sichere Auto-Zuordnung.`
            : "Keine passenden Belege gefunden.",
        matchCount: 0,
      });
      return;
    }
    ws.commit(applyAutoAssignments(document, chosen, changeContext(current.activeBusiness.id)));
    const usedBookings = new Set(chosen.map((c) => c.transactionId));
    const usedReceipts = new Set(chosen.map((c) => c.receiptId));
    setAssignmentSuggestions(
      candidates.filter((c) => !usedBookings.has(c.transactionId) && !usedReceipts.has(c.receiptId)),
    );
    ws.setStatusLine(
      "receiptBatchStatus",
      `${chosen.length} Beleg(e) automatisch zugeordnet. Offene Kontoauszugszeilen sind weiterhin im Reiter Offen sichtbar.`,
    );
    setBucketOpen();
    updateReceiptMatchJob(job.id, {
      status: "done",
      finishedAt,
      step: `${chosen.length} Beleg(e) automatisch zugeordnet.`,
      matchCount: chosen.length,
    });
  } catch {
    ws.setStatusLine("receiptBatchStatus", "Belegabgleich konnte nicht abgeschlossen werden. Bitte erneut versuchen.");
    updateReceiptMatchJob(job.id, {
      status: "failed",
      finishedAt: new Date().toISOString(),
      step: "Bitte erneut versuchen.",
      matchCount: 0,
    });
  } finally {
    setRunning(false);
  }
}

export function MatchingView() {
  const ws = useWorkspace();
  const [choices, setChoices] = useState<Record<string, string>>({});
  const rows = matchingRows(ws.scope.bankTransactions, ws.scope.receipts);
  const context = () => changeContext(ws.scope.activeBusiness.id);
  const link = (bookingId: string, receiptId: string) => {
    if (!ws.ensureChangeAllowed("Matching-Vorschlag verknüpfen")) return;
    const next = linkMatchSuggestion(ws.currentDocument(), bookingId, receiptId, context());
    if (next) ws.commit(next);
  };
  const setStatus = (bookingId: string, status: string) => {
    if (!ws.ensureChangeAllowed(`Bankbuchung auf ${status} setzen`)) return;
    const next = setTransactionStatus(ws.currentDocument(), bookingId, status, context());
    if (next) ws.commit(next);
  };
  const receiptById = new Map(ws.scope.receipts.map((receipt) => [receipt.id, receipt]));
  return (
    <div data-workspace-view="matching">
      <StatusLine
        text={
          ws.status.receiptBatchStatus === "Noch kein automatischer Abgleich gestartet."
            ? ""
            : ws.status.receiptBatchStatus
        }
      />
      <WorkspacePanel title="Matching-Vorschläge">
        <div className="space-y-3">
          {rows.map(({ booking, reconciliation, proposal, choices: list }) => {
            const proposed = proposal ? receiptById.get(proposal.receiptId) : undefined;
            const selected = choices[booking.id] ?? proposed?.id ?? list[0]?.id ?? "";
            const note = bookingNoteText(booking);
            return (
              <div
                key={booking.id}
                data-matching-row={booking.id}
                className="rounded-2xl border border-slate-200 p-4 text-sm"
              >
                <p className="font-medium">{booking.bookingText}</p>
                <p className="text-slate-600">
                  {formatDate(booking.date)} · {formatMoney(booking.amount)}
                  {note ? ` · Notiz: ${note}` : ""}
                </p>
                {reconciliation.receiptCount > 0 ? (
                  <p>
                    Bereits zugeordnet: {reconciliation.receiptCount} Beleg(e),{" "}
                    {formatMoney(reconciliation.receiptGrossTotal)}. Offen:{" "}
                    {formatMoney(reconciliation.remainingAmount)}.
                  </p>
                ) : null}
                <p>
                  {proposed
                    ? `Möglicher Beleg gefunden: ${proposed.supplier} (${formatMoney(proposed.grossAmount)})`
                    : "Kein starker Vorschlag gefunden"}
                </p>
                {proposal?.warnings.length ? <p className="text-amber-800">{proposal.warnings.join(", ")}</p> : null}
                <div className="mt-2 flex flex-wrap gap-2">
                  {proposed ? (
                    <button
                      type="button"
                      className="rounded-full bg-slate-900 px-3 py-1 text-white"
                      onClick={() => link(booking.id, proposed.id)}
                    >
                      Verknüpfen
                    </button>
                  ) : null}
                  <button
                    type="button"
                    className="rounded-full border px-3 py-1"
                    onClick={() => setStatus(booking.id, "new")}
                  >
                    Ablehnen
                  </button>
                  {list.length > 0 ? (
                    <>
                      <select
                        aria-label="Beleg wählen"
                        className="rounded-xl border px-2"
                        value={selected}
                        onChange={(event) =>
                          setChoices((current) => ({ ...current, [booking.id]: event.target.value }))
                        }
                      >
                        {list.map((receipt) => (
                          <option key={receipt.id} value={receipt.id}>
                            {receipt.supplier} · {formatMoney(receipt.grossAmount)}
                          </option>
                        ))}
                      </select>
                      <button
                        type="button"
                        className="rounded-full border px-3 py-1"
                        onClick={() => selected && link(booking.id, selected)}
                      >
                        Manuell zuordnen
                      </button>
                    </>
                  ) : null}
                  <button
                    type="button"
                    className="rounded-full border px-3 py-1"
                    onClick={() => setStatus(booking.id, "receipt_missing")}
                  >
                    Als Beleg fehlt markieren
                  </button>
                  <button
                    type="button"
                    className="rounded-full border px-3 py-1"
                    onClick={() => setStatus(booking.id, "ignored")}
                  >
                    Ignorieren
                  </button>
                </div>
              </div>
            );
          })}
        </div>
      </WorkspacePanel>
    </div>
  );
}
