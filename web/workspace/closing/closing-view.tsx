import { Badge } from "../../ui/badge";
import { Link } from "react-router-dom";
import type { AuditLogEntry } from "../../accounting/records";
import { auditEntryTitle, type ClosingReport } from "./closing-report";
import { formatDateTime } from "../shared/labels";
import { PeriodStatusPanel, type PeriodStatusPanelProps } from "../shared/period-status-panel";
import { StatusLine, WorkspacePanel } from "../shared/shared-pieces";

// The closing view: status panel, the cockpit of ten closing steps and the month's change history.

const stepLook = {
  done: { box: "border-emerald-200 bg-emerald-50 text-emerald-900", tag: "OK" },
  blocked: { box: "border-rose-200 bg-rose-50 text-rose-900", tag: "Offen" },
  warning: { box: "border-amber-200 bg-amber-50 text-amber-900", tag: "Prüfen" },
} as const;

export function ClosingCockpit({
  report,
  periodLabel,
  periodLocked,
}: {
  report: ClosingReport;
  periodLabel: string;
  periodLocked: boolean;
}) {
  return (
    <WorkspacePanel title="Monatsabschluss-Cockpit">
      <div className="rounded-2xl bg-slate-50 p-4">
        <p className="text-xs font-semibold uppercase tracking-[0.2em] text-slate-500">Zeitraum</p>
        <h3 className="text-2xl font-semibold text-slate-950">{periodLabel}</h3>
        <p data-closing-headline className="mt-1 text-sm text-slate-700">
          {report.headline}
        </p>
      </div>
      <div className="mt-4 grid grid-cols-3 gap-3 text-center">
        <div className="rounded-2xl bg-emerald-50 p-3 text-emerald-900">
          <p data-closing-count="done" className="text-2xl font-semibold">
            {report.doneSteps}
          </p>
          <p className="text-xs">OK</p>
        </div>
        <div className="rounded-2xl bg-amber-50 p-3 text-amber-900">
          <p data-closing-count="warning" className="text-2xl font-semibold">
            {report.warningSteps}
          </p>
          <p className="text-xs">Prüfen</p>
        </div>
        <div className="rounded-2xl bg-rose-50 p-3 text-rose-900">
          <p data-closing-count="blocked" className="text-2xl font-semibold">
            {report.blockedSteps}
          </p>
          <p className="text-xs">Offen</p>
        </div>
      </div>
      <div
        className="mt-4 h-3 overflow-hidden rounded-full bg-slate-100"
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={report.progressPercent}
        aria-label={`${report.progressPercent} %`}
      >
        <div className="h-full rounded-full bg-emerald-500" style={{ width: `${report.progressPercent}%` }} />
      </div>
      <p data-closing-progress className="mt-1 text-right text-xs text-slate-500">
        {report.progressPercent} %
      </p>
      <p className="mt-3 text-sm text-slate-600">
        {periodLocked
          ? "Der Monat ist bereits gesperrt. Korrekturen sind möglich, zeigen aber vorher eine Warnung."
          : `Arbeite die offenen Punkte ab. Danach ${report.reportName} prüfen, Druckmappe erzeugen und den Monat sperren.`}
      </p>
      <div className="mt-4 grid gap-3 md:grid-cols-2">
        {report.steps.map((step) => (
          <div
            key={step.key}
            data-closing-step={step.key}
            data-status={step.status}
            className={`rounded-2xl border p-4 ${stepLook[step.status].box}`}
          >
            <div className="flex items-center justify-between gap-2">
              <Badge className="rounded-full bg-white/70 px-2 py-0.5 text-xs font-semibold">
                {stepLook[step.status].tag}
              </Badge>
              <span className="rounded-full bg-white px-2 py-0.5 text-xs font-semibold">{step.count}</span>
            </div>
            <p className="mt-2 font-semibold">{step.title}</p>
            <p className="mt-1 text-sm">{step.detail}</p>
            <Link className="mt-2 inline-block text-sm font-medium underline" to={step.href}>
              {step.actionLabel}
            </Link>
          </div>
        ))}
      </div>
    </WorkspacePanel>
  );
}

export function ChangeHistoryPanel({ entries }: { entries: readonly AuditLogEntry[] }) {
  return (
    <WorkspacePanel title="Änderungsverlauf">
      <p className="mb-3 text-sm text-slate-600">
        Hier stehen erfolgreiche steuerlich relevante Änderungen dieses Monats. KI-Auslesungen und normale Klicks werden
        nicht als manuelle Korrektur protokolliert.
      </p>
      {entries.length === 0 ? (
        <p className="text-sm text-slate-500">Noch keine protokollierte Änderung in diesem Monat.</p>
      ) : (
        <div className="space-y-3">
          {entries.map((entry) => (
            <div
              key={entry.id}
              data-audit-entry={entry.action}
              className="rounded-2xl border border-slate-200 p-4 text-sm"
            >
              <p className="font-semibold text-slate-950">{auditEntryTitle(entry)}</p>
              <p className="text-slate-700">{entry.entityLabel}</p>
              {entry.reason ? <p className="text-slate-600">{entry.reason}</p> : null}
              <p className="text-xs text-slate-500">{formatDateTime(entry.timestamp)}</p>
              <ul className="mt-2 space-y-1">
                {entry.changes.map((change, index) => (
                  <li key={`${change.field}-${index}`} data-audit-change={change.field}>
                    {change.label}: {change.before} → <strong>{change.after}</strong>
                  </li>
                ))}
              </ul>
            </div>
          ))}
        </div>
      )}
    </WorkspacePanel>
  );
}

export function ClosingView({
  statusPanel,
  report,
  periodLabel,
  periodLocked,
  history,
  status,
}: {
  statusPanel: PeriodStatusPanelProps;
  report: ClosingReport;
  periodLabel: string;
  periodLocked: boolean;
  history: readonly AuditLogEntry[];
  status: string;
}) {
  return (
    <div data-workspace-view="closing">
      <StatusLine text={status} />
      <PeriodStatusPanel {...statusPanel} />
      <ClosingCockpit report={report} periodLabel={periodLabel} periodLocked={periodLocked} />
      <ChangeHistoryPanel entries={history} />
    </div>
  );
}
