import { useState } from "react";
import { saveTextDownload } from "../../documents/file-handoff";
import { readDocumentText } from "../../extraction/document-text";
import { requestStatementExtraction } from "../../extraction/provider-client";
import { parseStatementText, previewFromExtractedRows } from "../../extraction/statement-text-parser";
import type { ImportTestReport } from "../../store/types";
import {
  correctReport,
  importTestCounts,
  importTestCsvFileName,
  importTestKinds,
  importTestReportsCsv,
  importTestStatuses,
  rateReport,
  runImportTest,
  withNewReport,
  type ImportTestReaders,
} from "./import-test-report";
import { formatDateTime } from "../shared/labels";
import { askReceiptConsent } from "../../reading/receipt-files";
import { readReceiptFile } from "../../reading/receipt-reading";
import { MetricTile } from "../../ui/figure-cards";
import { WorkspacePanel } from "../shared/shared-pieces";
import { useWorkspace } from "../shared/workspace-context";

// The import test view: a file is read like a real import, only a report is stored, which the
// user rates and annotates. Not guarded: it changes no records and works in every month.

export const pageImportTestReaders: ImportTestReaders = {
  readWorkbook: async (bytes, fileName, context) =>
    (await import("./workbook-report-off-thread")).readWorkbookOffThread(bytes, fileName, context),
  readDocumentText: (file, options) => readDocumentText(file, options),
  requestStatementExtraction: (form, signal, timeoutMs) => requestStatementExtraction(form, signal, timeoutMs),
  previewFromExtractedRows: (rows, options) => previewFromExtractedRows(rows, options),
  parseStatementText: (text, options) => parseStatementText(text, options),
  readReceiptFile: (file, useProvider) => readReceiptFile(file, useProvider),
  askReceiptConsent: (kind, file) => askReceiptConsent(kind, file),
};

const fieldClass = "rounded-xl border border-slate-300 bg-white px-3 py-2 text-sm text-slate-950";

function Chip({ text, tone = "slate" }: { text: string; tone?: "slate" | "green" }) {
  const colours = tone === "green" ? "bg-emerald-50 text-emerald-800" : "bg-slate-100 text-slate-700";
  return <span className={`rounded-full px-3 py-1 text-xs font-medium ${colours}`}>{text}</span>;
}

function countText(value: number | undefined): string {
  return typeof value === "number" ? String(value) : "-";
}

function ReportCard({
  report,
  onRate,
  onCorrect,
}: {
  report: ImportTestReport;
  onRate: (status: string) => void;
  onCorrect: (text: string) => void;
}) {
  const warnings = (report.warnings ?? []).slice(0, 8);
  return (
    <article data-import-test-report={report.id} className="rounded-2xl border border-slate-200 p-4">
      <p className="text-xs text-slate-500">
        {report.kind} · {report.provider} · {formatDateTime(report.createdAt)}
      </p>
      <h3 className="mt-1 font-semibold text-slate-950">{report.fileName}</h3>
      <p data-import-test-summary className="mt-1 text-sm text-slate-700">
        {report.summary}
      </p>
      <div className="mt-3 flex flex-wrap items-end gap-3">
        <label className="flex flex-col gap-1 text-sm text-slate-700">
          <span>Bewertung</span>
          <select className={fieldClass} value={report.status} onChange={(event) => onRate(event.target.value)}>
            {importTestStatuses.map((status) => (
              <option key={status} value={status}>
                {status}
              </option>
            ))}
          </select>
        </label>
        <Chip text={`Zeilen: ${countText(report.recognizedRows)}`} />
        <Chip text={`Fehler: ${countText(report.errorRows)}`} />
        <Chip text={`Duplikate: ${countText(report.duplicateRows)}`} />
      </div>
      {report.recognizedFields?.length ? (
        <div className="mt-3 flex flex-wrap gap-2">
          {report.recognizedFields.map((field, index) => (
            <Chip key={`${field}-${index}`} text={field} tone="green" />
          ))}
        </div>
      ) : null}
      {report.details?.length ? (
        <ul className="mt-3 list-disc pl-5 text-sm text-slate-600">
          {report.details.slice(0, 6).map((line, index) => (
            <li key={index}>{line}</li>
          ))}
        </ul>
      ) : null}
      {warnings.length > 0 ? (
        <p className="mt-3 rounded-2xl bg-amber-50 p-3 text-sm text-amber-900">{warnings.join(" · ")}</p>
      ) : null}
      <label className="mt-3 flex flex-col gap-1 text-sm text-slate-700">
        <span>Manuelle Korrektur / Lernnotiz</span>
        <textarea
          className={fieldClass}
          rows={2}
          placeholder="Was war falsch erkannt? Welche Spalte, welcher Betrag, welches Datum?"
          value={report.manualCorrection ?? ""}
          onChange={(event) => onCorrect(event.target.value)}
        />
      </label>
    </article>
  );
}

export function ImportTestView({ readers = pageImportTestReaders }: { readers?: ImportTestReaders }) {
  const workspace = useWorkspace();
  const { document, scope } = workspace;
  const [kind, setKind] = useState<string>("kontoauszug");
  const [notes, setNotes] = useState("");
  const [status, setStatus] = useState("Noch keine Datei getestet.");
  const reports = document.importTestReports ?? [];
  const counts = importTestCounts(reports);

  /** Applies a change to the current report list and stores the document. */
  const changeReports = (change: (current: ImportTestReport[]) => ImportTestReport[]) => {
    const current = workspace.currentDocument();
    workspace.commit({ ...current, importTestReports: change(current.importTestReports ?? []) });
  };

  const startImportTest = async (file: File | undefined) => {
    if (!file) return;
    setStatus(`${file.name} wird im Testmodus analysiert...`);
    const current = workspace.currentDocument();
    const report = await runImportTest(
      file,
      {
        kind,
        notes,
        periodId: scope.activePeriod.id,
        existingTransactions: current.bankTransactions ?? [],
        month: {
          prefix: `${scope.activePeriod.year}-${String(scope.activePeriod.month).padStart(2, "0")}-`,
          label: scope.activePeriod.label,
        },
      },
      readers,
    );
    changeReports((list) => withNewReport(list, report));
    setStatus(
      report.provider === "nicht verarbeitet"
        ? "Testbericht mit Fehler gespeichert."
        : `Testbericht gespeichert: ${report.summary}`,
    );
  };

  const exportReports = async () => {
    const saved = await saveTextDownload(
      importTestCsvFileName,
      importTestReportsCsv(workspace.currentDocument().importTestReports),
      "text/csv;charset=utf-8",
    );
    if (saved === null) setStatus(`Datei konnte nicht gespeichert werden: ${importTestCsvFileName}`);
  };

  return (
    <div data-workspace-view="importTest">
      <WorkspacePanel title="Import-Testmodus">
        <div className="grid gap-6 lg:grid-cols-[minmax(0,1fr)_minmax(0,1fr)]">
          <div className="flex flex-col gap-4">
            <p className="text-sm text-slate-600">
              Teste echte oder anonymisierte Dateien, ohne sie in die Buchhaltung zu importieren. Die App speichert nur
              ein lokales Ergebnisprotokoll mit erkannten Feldern, Fehlern und deiner Bewertung.
            </p>
            <label className="flex flex-col gap-1 text-sm text-slate-700">
              <span>Dateityp testen</span>
              <select className={fieldClass} value={kind} onChange={(event) => setKind(event.target.value)}>
                {importTestKinds.map((option) => (
                  <option key={option} value={option}>
                    {option}
                  </option>
                ))}
              </select>
            </label>
            <label className="flex flex-col gap-1 text-sm text-slate-700">
              <span>Testdatei</span>
              <input
                type="file"
                accept=".csv,.txt,.pdf,.xlsx,.xls,image/*"
                className={fieldClass}
                onChange={(event) => {
                  const file = event.target.files?.[0];
                  event.target.value = "";
                  void startImportTest(file);
                }}
              />
            </label>
            <label className="flex flex-col gap-1 text-sm text-slate-700">
              <span>Testnotiz optional</span>
              <textarea
                className={fieldClass}
                rows={2}
                placeholder="z. B. Sparkasse PDF, Seite 1 gut, Beträge prüfen..."
                value={notes}
                onChange={(event) => setNotes(event.target.value)}
              />
            </label>
            <p role="status" data-import-test-status className="text-sm text-slate-700">
              {status}
            </p>
          </div>
          <div className="grid content-start gap-3 sm:grid-cols-2">
            <MetricTile label="Testberichte" value={String(counts.total)} />
            <MetricTile label="Korrektur nötig" value={String(counts.needsCorrection)} tone="tomato" />
            <MetricTile label="Akzeptiert" value={String(counts.accepted)} tone="basil" />
            <MetricTile label="Fehlgeschlagen" value={String(counts.failed)} tone="tomato" />
          </div>
        </div>
      </WorkspacePanel>
      <div className="mb-6 flex flex-wrap gap-2">
        <button
          type="button"
          className="rounded-full border border-slate-300 bg-white px-4 py-2 text-sm font-medium text-slate-900"
          onClick={() => void exportReports()}
        >
          Testberichte CSV
        </button>
        <button
          type="button"
          className="rounded-full border border-slate-300 bg-white px-4 py-2 text-sm font-medium text-slate-900"
          onClick={() => {
            changeReports(() => []);
            setStatus("Import-Testprotokoll wurde geleert.");
          }}
        >
          Protokoll leeren
        </button>
      </div>
      <WorkspacePanel title="Import-Testprotokoll">
        {reports.length === 0 ? (
          <p className="text-sm text-slate-600">Noch keine Testberichte vorhanden.</p>
        ) : (
          <div className="flex flex-col gap-4">
            {reports.map((report, index) => (
              <ReportCard
                key={`${report.id}-${index}`}
                report={report}
                onRate={(next) => changeReports((list) => rateReport(list, report.id, next))}
                onCorrect={(text) => changeReports((list) => correctReport(list, report.id, text))}
              />
            ))}
          </div>
        )}
      </WorkspacePanel>
    </div>
  );
}
