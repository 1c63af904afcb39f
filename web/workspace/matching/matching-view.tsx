import { useState } from "react";
import { formatDate } from "../../accounting/money";
import { formatMoney } from "../shared/labels";
import { chosenReceiptId, linkMatchSuggestion, matchingRows, setTransactionStatus } from "../shared/matching-actions";
import { documentOpenAmountOf } from "../shared/other-month-receipts";
import { bookingNoteText } from "../shared/reconciliation";
import { changeContext } from "../shared/record-changes";
import { StatusLine, WorkspacePanel } from "../shared/shared-pieces";
import { useWorkspace } from "../shared/workspace-context";

// The matching view: proposals to link, and the status of a booking set by hand.

const notLinkedMessage = "Beleg wurde nicht verknüpft: Beleg oder Bankbuchung hat keinen offenen Betrag mehr.";

export function MatchingView() {
  const ws = useWorkspace();
  const [choices, setChoices] = useState<Record<string, string>>({});
  const rows = matchingRows(ws.scope.bankTransactions, ws.scope.receipts, documentOpenAmountOf(ws.document));
  const context = () => changeContext(ws.scope.activeBusiness.id);
  const link = (bookingId: string, receiptId: string) => {
    if (!ws.ensureChangeAllowed("Matching-Vorschlag verknüpfen")) return;
    const next = linkMatchSuggestion(ws.currentDocument(), bookingId, receiptId, context());
    if (next) ws.commit(next);
    else ws.setStatusLine("receiptBatchStatus", notLinkedMessage);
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
            const selected = chosenReceiptId(choices[booking.id], proposed?.id, list);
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
                {reconciliation.receiptCount + reconciliation.otherMonthReceiptIds.length > 0 ? (
                  <p>
                    Bereits zugeordnet: {reconciliation.receiptCount + reconciliation.otherMonthReceiptIds.length}{" "}
                    Beleg(e), {formatMoney(reconciliation.receiptGrossTotal)}. Offen:{" "}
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
