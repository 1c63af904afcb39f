import { useCallback } from "react";
import type { Receipt, SearchResult } from "../../accounting/records";
import { DataTable } from "../../ui/data-table";
import { useRowWindow } from "../../ui/row-window";
import { documentOpenAmountOf } from "../shared/other-month-receipts";
import { useWorkspace } from "../shared/workspace-context";
import { confirmOwnReceipt, toggleReceiptPrivate } from "./receipt-actions";
import { storedFileOf } from "../shared/receipt-preview-drawer";
import { ReceiptRow } from "./receipt-row";
import type { ReceiptCommands } from "./use-receipt-commands";

// The receipt list of the receipts view: one row per receipt with its status, VAT badge and actions.

export function ReceiptTable({
  rows,
  searching,
  commands,
  onBook,
  onPreview,
  onEdit,
  onDelete,
}: {
  rows: readonly SearchResult<Receipt>[];
  searching: boolean;
  commands: ReceiptCommands;
  onBook: (receipt: Receipt) => void;
  onPreview: (receiptId: string) => void;
  onEdit: (receiptId: string) => void;
  onDelete: (receiptId: string) => void;
}) {
  const ws = useWorkspace();
  const { scope, document } = ws;
  const openOf = documentOpenAmountOf(document);
  const receipts = scope.receipts;
  const period = scope.activePeriod;
  const { ctx, apply, rowAction } = commands;
  const { currentDocument } = ws;
  const rowWindow = useRowWindow(rows.length);
  const onTogglePrivate = useCallback(
    (receipt: Receipt) =>
      rowAction(
        receipt.status === "not_deductible" ? "Beleg wieder geschäftlich markieren" : "Beleg als privat markieren",
        () => apply(toggleReceiptPrivate(currentDocument(), receipt.id, ctx())),
      ),
    [rowAction, apply, ctx, currentDocument],
  );
  const onConfirmOwn = useCallback(
    (receipt: Receipt) =>
      rowAction("Beleg als eigenen Beleg bestätigen", () =>
        apply(confirmOwnReceipt(currentDocument(), receipt.id, ctx())),
      ),
    [rowAction, apply, ctx, currentDocument],
  );
  return (
    <section
      data-contextual-tour="receipts-table"
      className="rounded-3xl border border-slate-200 bg-white p-4 shadow-sm"
    >
      {receipts.length === 0 ? (
        <p className="text-sm text-slate-600">Noch keine Belege im aktiven Monat vorhanden.</p>
      ) : rows.length === 0 ? (
        <p className="text-sm text-slate-600">
          {searching
            ? "Kein Beleg passt zur aktuellen Suche. Probiere Lieferant, Rechnungsnummer, Betrag, Status oder Dateiname."
            : "In diesem Filter gibt es aktuell keine Belege."}
        </p>
      ) : (
        <div className="overflow-x-auto">
          <DataTable
            look="list"
            tableProps={{ "data-receipt-table": true }}
            headers={[
              ...(searching ? ["Treffer"] : []),
              "Status",
              "Beleg",
              "Rechnungsnr.",
              "Notiz",
              "Typ",
              "Datum",
              "Betrag",
              "USt",
              "Privat",
              "Aktion",
            ]}
            rows={rows.slice(rowWindow.from, rowWindow.to)}
            before={rowWindow.above}
            after={rowWindow.below}
            renderRow={({ item: receipt, score, matchedText }) => (
              <ReceiptRow
                key={receipt.id}
                receipt={receipt}
                searching={searching}
                score={score}
                matchedText={matchedText}
                file={storedFileOf(receipt, ws.storedFiles)}
                ownPeriod={document.periods.find((p) => p.id === receipt.periodId) ?? period}
                open={openOf(receipt)}
                onTogglePrivate={onTogglePrivate}
                onConfirmOwn={onConfirmOwn}
                onBook={onBook}
                onPreview={onPreview}
                onEdit={onEdit}
                onDelete={onDelete}
              />
            )}
          />
        </div>
      )}
    </section>
  );
}
