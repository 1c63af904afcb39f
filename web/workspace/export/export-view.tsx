import { useMemo, useState } from "react";
import { FileJson, FileSpreadsheet, Mail, Printer } from "lucide-react";
import {
  openMailDraftWithOutcome,
  saveBinaryDownloadOutcome,
  saveTextDownloadOutcome,
} from "../../documents/file-handoff";
import {
  monthExportButtons,
  monthExportFile,
  noRecordsTexts,
  openExportItems,
  unsavedExportsText,
  type MonthExportKind,
} from "./month-exports";
import { buildPrintFolderOffWindow } from "./print-folder-thread";
import { accountCopy } from "../../invoicing/account-copy";
import {
  exportPrintFolder,
  printFolderInput,
  sendPrintFolderToTaxAdvisor,
  type PrintFolderActionServices,
} from "./print-folder-actions";
import { WorkspacePanel } from "../shared/shared-pieces";
import { useWorkspace } from "../shared/workspace-context";
import { PrintSummary, ReconciliationTable } from "./export-summary";

// The export view: CSV and JSON files of the month, the print folder and the tax-advisor mail,
// the month summary and the bank-receipt reconciliation on screen.

const buttonClass =
  "inline-flex items-center gap-2 rounded-full border border-slate-300 bg-white px-4 py-2 text-sm font-medium text-slate-900 hover:bg-slate-50";

export function ExportView() {
  const workspace = useWorkspace();
  const { document, scope, status, setStatusLine } = workspace;
  // Reconciles every booking: once per scope, not again for each status line.
  const open = useMemo(() => openExportItems(scope), [scope]);

  // The files of this view not saved, each with its cause; a later save of the file takes it off.
  const [unsaved, setUnsaved] = useState<ReadonlyMap<string, string>>(new Map());
  const noteOutcome = (fileName: string, cause: string | null) =>
    setUnsaved((current) => {
      if (cause === null && !current.has(fileName)) return current;
      const next = new Map(current);
      next.delete(fileName);
      if (cause !== null) next.set(fileName, cause);
      return next;
    });

  const exportFile = async (kind: MonthExportKind) => {
    const document = workspace.currentDocument();
    const file = monthExportFile(kind, document, workspace.scope, () =>
      accountCopy(window.localStorage, workspace.storageKey, document),
    );
    const noRecords = noRecordsTexts[kind];
    if (file.contents === "" && noRecords) return noteOutcome(file.fileName, noRecords);
    const outcome = await saveTextDownloadOutcome(file.fileName, file.contents, file.mimeType);
    noteOutcome(file.fileName, "failure" in outcome ? outcome.failure : null);
  };

  const folderServices = (): PrintFolderActionServices => ({
    build: buildPrintFolderOffWindow,
    save: (fileName, bytes, options) =>
      saveBinaryDownloadOutcome(fileName, bytes, "application/pdf", { open: options.open }),
    openMail: openMailDraftWithOutcome,
    setStatus: (message) => setStatusLine("exportStatus", message),
  });

  const folderInput = () =>
    printFolderInput(workspace.currentDocument(), scope, workspace.invoicingData, workspace.storedFiles);

  return (
    <div data-workspace-view="export">
      <WorkspacePanel title="Export und Druckansicht">
        <div className="flex flex-wrap gap-2">
          {monthExportButtons.map((button) => (
            <button
              key={button.kind}
              type="button"
              className={buttonClass}
              onClick={() => void exportFile(button.kind)}
            >
              {button.kind === "json" ? (
                <FileJson className="h-4 w-4" aria-hidden="true" />
              ) : (
                <FileSpreadsheet className="h-4 w-4" aria-hidden="true" />
              )}
              {button.label}
            </button>
          ))}
          <button
            type="button"
            className={buttonClass}
            onClick={() => void exportPrintFolder(workspace.currentDocument(), folderInput(), folderServices())}
          >
            <Printer className="h-4 w-4" aria-hidden="true" /> Druckmappe PDF
          </button>
          <button
            type="button"
            className={buttonClass}
            onClick={() =>
              void sendPrintFolderToTaxAdvisor(workspace.currentDocument(), scope, folderInput(), folderServices())
            }
          >
            <Mail className="h-4 w-4" aria-hidden="true" /> An Steuerberater senden
          </button>
        </div>
        {status.exportStatus ? (
          <p
            role="status"
            data-export-status
            className="mt-4 rounded-2xl border border-emerald-200 bg-emerald-50 px-4 py-3 text-sm text-emerald-900"
          >
            {status.exportStatus}
          </p>
        ) : null}
        {unsaved.size > 0 ? (
          <p
            role="alert"
            data-export-unsaved
            className="mt-4 rounded-2xl border border-red-200 bg-red-50 px-4 py-3 text-sm text-red-900"
          >
            {unsavedExportsText(unsaved)}
          </p>
        ) : null}
        {open.receipts > 0 || open.bookings > 0 ? (
          <div
            data-export-open-notice
            className="mt-4 rounded-2xl border border-amber-300 bg-amber-50 px-4 py-3 text-sm text-amber-900"
          >
            <p className="font-semibold">Druck trotz offener Punkte möglich.</p>
            <p className="mt-1">
              Es gibt noch {open.receipts} offene Beleg(e) und {open.bookings} offene Bankbuchung(en). Die Druckmappe
              kann trotzdem als Zwischenstand gedruckt werden; offene Punkte erscheinen in der Prüfliste.
            </p>
          </div>
        ) : null}
      </WorkspacePanel>
      <PrintSummary company={document.company} monthLabel={scope.activePeriod.label} scope={scope} />
      <ReconciliationTable scope={scope} />
    </div>
  );
}
