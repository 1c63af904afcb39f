import { startReceiptMatchJob, updateReceiptMatchJob } from "../../store/job-slots";
import { setAssignmentSuggestions } from "../shared/assignment-suggestions";
import {
  applyAutoAssignments,
  chooseAutoAssignments,
  openReceiptsOf,
  receiptMatchCandidates,
} from "../shared/matching-actions";
import { documentOpenAmountOf, linkOtherMonthPairs, sureOtherMonthPairs } from "../shared/other-month-receipts";
import { changeContext } from "../shared/record-changes";
import type { WorkspaceContextValue } from "../shared/workspace-context";

// The automatic receipt assignment started from the bank view.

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
  if (
    openReceiptsOf(scope.receipts).length === 0 &&
    sureOtherMonthPairs(ws.currentDocument(), scope.bankTransactions).length === 0
  ) {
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
    const candidates = receiptMatchCandidates(
      current.bankTransactions,
      current.receipts,
      documentOpenAmountOf(document),
    );
    const chosen = chooseAutoAssignments(candidates, {
      bookings: current.bankTransactions,
      receipts: current.receipts,
    });
    const finishedAt = new Date().toISOString();
    const context = changeContext(current.activeBusiness.id);
    const assigned = chosen.length > 0 ? applyAutoAssignments(document, chosen, context) : document;
    const usedBookings = new Set(chosen.map((c) => c.transactionId));
    // Payments naming a receipt of another month settle it, without new input VAT.
    const others = linkOtherMonthPairs(
      assigned,
      sureOtherMonthPairs(
        assigned,
        current.bankTransactions.filter((booking) => !usedBookings.has(booking.id)),
      ),
      context,
    );
    const count = chosen.length + others.linked;
    if (count === 0) {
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
    ws.commit(others.document);
    const usedReceipts = new Set(chosen.map((c) => c.receiptId));
    setAssignmentSuggestions(
      candidates.filter((c) => !usedBookings.has(c.transactionId) && !usedReceipts.has(c.receiptId)),
    );
    ws.setStatusLine(
      "receiptBatchStatus",
      `${count} Beleg(e) automatisch zugeordnet. Offene Kontoauszugszeilen sind weiterhin im Reiter Offen sichtbar.`,
    );
    setBucketOpen();
    updateReceiptMatchJob(job.id, {
      status: "done",
      finishedAt,
      step: `${count} Beleg(e) automatisch zugeordnet.`,
      matchCount: count,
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
