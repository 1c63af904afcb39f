import { Badge } from "../../ui/badge";
import { Link } from "react-router-dom";
import type { ReadinessCheck } from "./readiness";
import { formatDateTime, portalWord, reportWord, statusWords, type FilingProfile } from "./labels";
import { toneBox } from "./next-steps-panel";
import { WorkspacePanel } from "./shared-pieces";
import { ModalFrame } from "../../ui/modal";

// The month's status panel (mark ready, lock, reopen), the reopen dialog and the readiness list.

export interface PeriodStatusPanelProps {
  periodStatus: string;
  periodLockedAt?: string;
  canMarkReady: boolean;
  warningCount: number;
  hasBlockingErrors: boolean;
  warningsAccepted: boolean;
  onWarningsAcceptedChange: (accepted: boolean) => void;
  onMarkReady: () => void;
  onMarkSubmitted: () => void;
  onUnlockPeriod: () => void;
  /** The sentence why status changes are refused here (combined view); the buttons are then disabled. */
  refusal?: string | null;
  /** The active business's country: its return and portal name the texts. */
  profile?: FilingProfile;
}

export function PeriodStatusPanel(props: PeriodStatusPanelProps) {
  const locked = props.periodStatus === "submitted" || Boolean(props.periodLockedAt);
  const refused = Boolean(props.refusal);
  const portal = portalWord(props.profile);
  const sentence = props.hasBlockingErrors
    ? "Es gibt noch blockierende Punkte. Bitte die Prüfhinweise weiter unten klären."
    : props.warningCount > 0
      ? `${props.warningCount} Hinweis(e) sind noch offen. Der Monat kann erst als bereit markiert werden, wenn du die Hinweise bewusst bestätigst.`
      : `Keine blockierenden Punkte gefunden. Der Monat kann als bereit für die ${portal}-Eingabe markiert werden.`;
  const canLock = props.periodStatus === "ready_for_elster" || props.periodStatus === "submitted";
  return (
    <WorkspacePanel title="Monat abschließen">
      <div data-period-status-panel className="space-y-3 text-sm text-slate-700">
        <p>
          Aktueller Status: <strong data-period-status>{statusWords(props.periodStatus, props.profile)}</strong>
        </p>
        {locked ? (
          <div data-period-locked className="rounded-2xl border border-emerald-200 bg-emerald-50 p-4 text-emerald-900">
            <p className="font-semibold">Monat ist abgeschlossen und gesperrt.</p>
            <p>
              Gesperrt seit: {props.periodLockedAt ? formatDateTime(props.periodLockedAt) : "Status abgegeben"}.
              Nachträgliche Änderungen zeigen eine Warnung, bevor Daten geändert werden.
            </p>
          </div>
        ) : null}
        <p data-readiness-sentence>{sentence}</p>
        <p className="text-slate-500">
          Die App übermittelt nicht direkt an {portal}. Nach der manuellen Abgabe kannst du den Status hier als
          abgegeben markieren.
        </p>
        {props.warningCount > 0 && !props.hasBlockingErrors ? (
          <label className="flex items-start gap-2">
            <input
              type="checkbox"
              className="mt-1"
              checked={props.warningsAccepted}
              disabled={refused}
              onChange={(event) => props.onWarningsAcceptedChange(event.target.checked)}
            />
            <span>
              Ich habe die offenen Hinweise geprüft und möchte den Monat trotzdem als bereit für die {portal}-Eingabe
              markieren.
            </span>
          </label>
        ) : null}
        {props.refusal ? (
          <p role="status" className="rounded-2xl border border-amber-300 bg-amber-50 p-3 text-amber-900">
            {props.refusal}
          </p>
        ) : null}
        <div className="flex flex-wrap gap-2 pt-2">
          <button
            type="button"
            className="rounded-full bg-slate-900 px-4 py-2 font-medium text-white disabled:cursor-not-allowed disabled:opacity-40"
            disabled={!props.canMarkReady || refused}
            onClick={props.onMarkReady}
          >
            Bereit markieren
          </button>
          <button
            type="button"
            className="rounded-full border border-slate-900 px-4 py-2 font-medium text-slate-900 disabled:cursor-not-allowed disabled:opacity-40"
            disabled={!canLock || refused}
            onClick={props.onMarkSubmitted}
          >
            Abschließen & sperren
          </button>
          {locked ? (
            <button
              type="button"
              className="rounded-full border border-rose-300 px-4 py-2 font-medium text-rose-700 disabled:cursor-not-allowed disabled:opacity-40"
              disabled={refused}
              onClick={props.onUnlockPeriod}
            >
              Sperre lösen
            </button>
          ) : null}
          <Link className="rounded-full px-4 py-2 font-medium text-slate-700 underline" to="/export">
            Zur Druckmappe
          </Link>
        </div>
      </div>
    </WorkspacePanel>
  );
}

export function PeriodUnlockDialog({
  periodLabel,
  onClose,
  onConfirm,
}: {
  periodLabel: string;
  onClose: () => void;
  onConfirm: () => void;
}) {
  return (
    <ModalFrame labelledBy="period-unlock-title" onClose={onClose} size="sm" className="p-6 shadow-xl">
      <p className="text-xs font-semibold uppercase tracking-[0.2em] text-slate-500">Monatsabschluss</p>
      <h2 id="period-unlock-title" className="mt-2 text-xl font-semibold text-slate-950">
        {periodLabel} wieder öffnen?
      </h2>
      <p className="mt-2 text-sm text-slate-600">
        Der Monat wird wieder zur Bearbeitung freigegeben. Die Wiederöffnung wird im Änderungsverlauf protokolliert;
        frühere Abschlussstände bleiben erhalten.
      </p>
      <div className="mt-6 flex justify-end gap-2">
        <button type="button" className="rounded-full border border-slate-300 px-4 py-2 text-sm" onClick={onClose}>
          Abbrechen
        </button>
        <button
          type="button"
          className="rounded-full bg-slate-900 px-4 py-2 text-sm font-medium text-white"
          onClick={onConfirm}
        >
          Monat öffnen
        </button>
      </div>
    </ModalFrame>
  );
}

const checkTags = { ok: "OK", warning: "Prüfen", error: "Fehlt" } as const;

export function ReadinessPanel({ items, profile }: { items: readonly ReadinessCheck[]; profile?: FilingProfile }) {
  const portal = portalWord(profile);
  const header = items.some((item) => item.status === "error")
    ? { text: "Nicht bereit", tone: "error" }
    : items.some((item) => item.status === "warning")
      ? { text: "Prüfung offen", tone: "warning" }
      : { text: `Bereit für ${portal}-Eingabe`, tone: "ok" };
  return (
    <WorkspacePanel title={`Abschlussprüfung vor ${reportWord(profile)}`}>
      <p data-readiness-header className={`mb-3 rounded-2xl border p-3 text-sm font-semibold ${toneBox(header.tone)}`}>
        {header.text}
      </p>
      <div className="space-y-2">
        {items.map((item) => (
          <div
            key={item.label}
            data-readiness-row={item.status}
            className={`rounded-2xl border p-3 text-sm ${toneBox(item.status)}`}
          >
            <Badge className="mr-2 rounded-full bg-white/70 px-2 py-0.5 text-xs font-semibold">
              {item.tag ?? checkTags[item.status]}
            </Badge>
            <span className="font-semibold">{item.label}</span>
            <p className="mt-1">{item.detail}</p>
          </div>
        ))}
      </div>
      <p className="mt-3 text-xs text-slate-500">
        Diese Prüfung ersetzt keine Steuerberatung. Sie weist auf offensichtliche Lücken vor der Übernahme der Werte in{" "}
        {profile?.filingPortal ?? "Mein ELSTER"} hin.
      </p>
    </WorkspacePanel>
  );
}
