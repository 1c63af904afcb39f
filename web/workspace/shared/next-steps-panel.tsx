import { Link } from "react-router-dom";
import type { NextAction } from "./next-actions";
import { WorkspacePanel } from "./shared-pieces";

// The next work steps, each with a link into the view that resolves it.

export function toneBox(tone: string): string {
  if (tone === "ok") return "border-emerald-200 bg-emerald-50 text-emerald-900";
  if (tone === "error") return "border-rose-200 bg-rose-50 text-rose-900";
  return "border-amber-200 bg-amber-50 text-amber-900";
}

export function NextStepsPanel({ actions }: { actions: readonly NextAction[] }) {
  return (
    <WorkspacePanel title="Nächste Schritte bis zum Abschluss">
      {actions.length === 0 ? (
        <p className={`rounded-2xl border p-4 text-sm ${toneBox("ok")}`}>Keine offenen Arbeitsschritte gefunden.</p>
      ) : (
        <div className="grid gap-3 md:grid-cols-2">
          {actions.map((action) => (
            <div
              key={action.key}
              data-next-action={action.key}
              className={`rounded-2xl border p-4 ${toneBox(action.tone)}`}
            >
              <p className="font-semibold">{action.label}</p>
              <p className="mt-1 text-sm">{action.detail}</p>
              <Link
                className="mt-3 inline-block rounded-full bg-slate-900 px-4 py-1.5 text-sm font-medium text-white"
                to={action.href}
              >
                {action.actionLabel}
              </Link>
            </div>
          ))}
        </div>
      )}
    </WorkspacePanel>
  );
}
