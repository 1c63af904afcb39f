import type { ReactNode } from "react";
import { AmountField } from "../../ui/fields";
import { grossFieldLabel, grossTextRates, type GrossTextsByRate } from "./reconciliation";
import type { WorkspaceView } from "./views";

// Display pieces shared by every workspace view.

export function WorkspaceHeader({ title, description }: { title: string; description?: string | null }) {
  return (
    <header className="mb-6">
      <p className="text-xs font-semibold uppercase tracking-[0.2em] text-slate-500">ZANTOR</p>
      <h1 className="mt-1 text-3xl font-semibold text-slate-950">{title}</h1>
      {description ? <p className="mt-2 max-w-3xl text-sm text-slate-600">{description}</p> : null}
    </header>
  );
}

export function WorkspacePanel({ title, children, id }: { title: string; children?: ReactNode; id?: string }) {
  return (
    <section id={id} className="mb-6 rounded-3xl border border-slate-200 bg-white p-6 shadow-sm">
      <h2 className="mb-4 text-lg font-semibold text-slate-950">{title}</h2>
      {children}
    </section>
  );
}

export function RateChips({
  label,
  value,
  options,
  withMix = true,
  onChange,
}: {
  label: string;
  value: string;
  options: readonly string[];
  /** Whether "Mix" is offered; a value that already is "mixed" keeps its chip. */
  withMix?: boolean;
  onChange: (value: string) => void;
}) {
  const choices = [...new Set([...options, ...(withMix || value === "mixed" ? ["mixed"] : [])])];
  return (
    <div className="flex flex-col gap-1 text-sm text-slate-700">
      <span>{label}</span>
      <div className="flex flex-wrap gap-2">
        {choices.map((choice) => (
          <button
            key={choice}
            type="button"
            aria-pressed={choice === value}
            className={`rounded-full border px-3 py-1 ${choice === value ? "border-slate-900 bg-slate-900 text-white" : "border-slate-300 bg-white"}`}
            onClick={() => onChange(choice)}
          >
            {choice === "mixed" ? "Mix" : `${choice} %`}
          </button>
        ))}
      </div>
    </div>
  );
}

export interface GrossSplitTexts {
  gross0: string;
  gross7: string;
  gross19: string;
  gross10?: string;
  gross13?: string;
  gross20?: string;
}

/** The gross amounts of a mix, one field per rate ("Brutto 20 %"), lowest rate first. */
export function RateGrossFields({
  value,
  onChange,
}: {
  value: GrossTextsByRate;
  onChange: (value: GrossTextsByRate) => void;
}) {
  const rates = grossTextRates(value);
  return (
    <div className={`grid gap-2 ${rates.length > 3 ? "sm:grid-cols-4" : "sm:grid-cols-3"}`}>
      {rates.map((rate) => (
        <AmountField
          key={rate}
          label={grossFieldLabel(rate)}
          value={value[String(rate)] ?? ""}
          onChange={(text) => onChange({ ...value, [String(rate)]: text })}
        />
      ))}
    </div>
  );
}

/** The gross amounts of a mixed receipt, one field per rate of the mix (0, 7 and 19 % unless given). */
export function GrossSplitFields({
  value,
  onChange,
  rates = [0, 7, 19],
}: {
  value: GrossSplitTexts;
  onChange: (patch: Partial<GrossSplitTexts>) => void;
  rates?: readonly (0 | 7 | 19 | 10 | 13 | 20)[];
}) {
  const texts = Object.fromEntries(rates.map((rate) => [String(rate), value[`gross${rate}`] ?? ""]));
  return (
    <RateGrossFields
      value={texts}
      onChange={(changed) =>
        onChange(Object.fromEntries(rates.map((rate) => [`gross${rate}`, changed[String(rate)] ?? ""])))
      }
    />
  );
}

/** A status or refusal line of a view; nothing while empty. */
export function StatusLine({ text }: { text: string }) {
  if (!text) return null;
  return (
    <p
      role="status"
      data-workspace-status
      className="mb-4 rounded-2xl border border-amber-300 bg-amber-50 px-4 py-3 text-sm text-amber-900"
    >
      {text}
    </p>
  );
}

const noticeTexts: Partial<Record<WorkspaceView, { label: string; detail: string }>> = {
  sales: { label: "Umsätze", detail: "Umsätze erfassen und bearbeiten" },
  bank: { label: "Kontoauszüge", detail: "Kontoauszüge importieren und prüfen" },
  receipts: { label: "Belege", detail: "Belege hochladen, auslesen und zuordnen" },
  matching: { label: "Belege zuordnen", detail: "Bankbuchungen und Belege zuordnen" },
  closing: { label: "Monatsabschluss", detail: "Monate abschließen und freigeben" },
  months: { label: "Monatsstatus", detail: "Monatsstatus ändern" },
};

export function CombinedViewNotice({ view }: { view: WorkspaceView }) {
  const text = noticeTexts[view] ?? { label: "Diese Ansicht", detail: "Diese Ansicht" };
  return (
    <section className="rounded-3xl border border-slate-200 bg-white p-6 shadow-sm">
      <p className="text-xs font-semibold uppercase tracking-[0.2em] text-slate-500">Nur pro Betrieb</p>
      <h2 className="mt-2 text-xl font-semibold text-slate-950">{text.label} ist in der Gesamtansicht gesperrt.</h2>
      <p className="mt-2 text-sm text-slate-600">
        In "Alle Betriebe zusammen" werden Daten nur zusammengefasst angezeigt. {text.detail} bleibt pro Betrieb
        getrennt, damit keine Umsätze, Kontoauszüge oder Belege versehentlich in den falschen Betrieb laufen.
      </p>
      <p className="mt-4 rounded-2xl bg-amber-50 p-4 text-sm font-medium text-amber-900">
        Bitte oben im Betriebswähler einen einzelnen Betrieb auswählen. Danach ist diese Seite wieder vollständig
        bearbeitbar.
      </p>
    </section>
  );
}
