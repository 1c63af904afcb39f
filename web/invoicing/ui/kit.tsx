import { CircleHelp, X, type LucideIcon } from "lucide-react";
import { useId, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import type { EffectiveInvoiceStatus, InvoiceItem } from "../records";
import { kpiValueSize } from "./kpi-value-size";
import { invoiceStatusLabels } from "./module-labels";

// The invoicing module's small kit: figure cards, section panels, form fields, the status
// badge, the modal frame and head of its dialogs and the item update of the document editors.

export type KpiTone = "ink" | "basil" | "risk" | "muted";

const toneStyles: Record<KpiTone, { value: string; tile: string; ring: string }> = {
  ink: { value: "text-ink", tile: "bg-ink/10 text-ink", ring: "border-ink/15 shadow-[0_12px_32px_rgb(6_20_38/0.10)]" },
  basil: { value: "text-basil", tile: "bg-basil/15 text-basil", ring: "border-basil/30 shadow-[0_12px_32px_rgb(16_169_154/0.16)]" },
  risk: { value: "text-tomato", tile: "bg-tomato/15 text-tomato", ring: "border-tomato/30 shadow-[0_12px_32px_rgb(216_75_75/0.16)]" },
  muted: { value: "text-slate-500", tile: "bg-slate-200/70 text-slate-500", ring: "border-slate-300/60 shadow-[0_12px_32px_rgb(100_116_139/0.12)]" },
};

export interface KpiCardProps {
  label: string;
  value: string;
  help: string;
  icon: LucideIcon;
  tone?: KpiTone;
}

export function KpiCard({ label, value, help, icon: Icon, tone = "ink" }: KpiCardProps) {
  const style = toneStyles[tone] ?? toneStyles.ink;
  return (
    <div
      data-kpi-card={label}
      className="apple-panel relative flex min-h-[15.25rem] flex-col items-center rounded-3xl border p-4 text-center"
    >
      <span className={`absolute left-4 top-4 flex h-9 w-9 items-center justify-center rounded-xl ${style.tile}`}>
        <Icon className="h-4 w-4" aria-hidden="true" />
      </span>
      <span className="group absolute right-3 top-3">
        <button type="button" aria-label={help} className="rounded-full p-1 text-slate-400 hover:text-ink">
          <CircleHelp className="h-4 w-4" aria-hidden="true" />
        </button>
        <span
          role="tooltip"
          className="pointer-events-none absolute right-0 top-8 z-20 hidden w-64 rounded-xl bg-ink px-3 py-2 text-left text-xs font-normal leading-relaxed text-white shadow-lg group-hover:block group-focus-within:block"
        >
          {help}
        </span>
      </span>
      <div className={`mt-6 flex aspect-square w-full max-w-[11rem] items-center justify-center rounded-full border-2 bg-white/80 ${style.ring}`}>
        <span
          data-kpi-value
          className={`block max-w-[9.75rem] overflow-hidden text-ellipsis whitespace-nowrap font-semibold tabular-nums ${style.value}`}
          style={{ fontSize: kpiValueSize(value) }}
        >
          {value}
        </span>
      </div>
      <p className="mt-3 text-sm font-medium text-slate-700">{label}</p>
    </div>
  );
}

export function SectionCard({
  title,
  eyebrow,
  description,
  actions,
  children,
  className = "",
}: {
  title: string;
  eyebrow?: string;
  description?: string;
  actions?: ReactNode;
  children?: ReactNode;
  className?: string;
}) {
  return (
    <section className={`apple-panel rounded-3xl border p-5 ${className}`}>
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          {eyebrow ? <p className="text-xs font-bold uppercase tracking-wide text-basil">{eyebrow}</p> : null}
          <h2 className="text-lg font-semibold text-ink">{title}</h2>
          {description ? <p className="mt-1 text-sm text-slate-600">{description}</p> : null}
        </div>
        {actions ? <div className="flex flex-wrap items-center gap-2">{actions}</div> : null}
      </div>
      {children !== undefined ? <div className="mt-4">{children}</div> : null}
    </section>
  );
}

const inputClass =
  "apple-input w-full rounded-xl border px-3 py-2 text-sm text-ink placeholder:text-slate-400 disabled:bg-slate-100";

function FieldFrame({ label, id, unit, children }: { label: string; id: string; unit?: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-xs font-semibold text-slate-600">
        {label}
      </label>
      {unit ? (
        <div className="flex items-center gap-2">
          {children}
          <span className="shrink-0 text-xs font-medium text-slate-500">{unit}</span>
        </div>
      ) : (
        children
      )}
    </div>
  );
}

interface BaseFieldProps {
  label: string;
  placeholder?: string;
  disabled?: boolean;
  readOnly?: boolean;
}

export function TextField({
  label,
  value,
  onChange,
  type = "text",
  ...rest
}: BaseFieldProps & { value: string; onChange: (text: string) => void; type?: "text" | "email" | "search" }) {
  const id = useId();
  return (
    <FieldFrame label={label} id={id}>
      <input
        id={id}
        type={type}
        className={inputClass}
        value={value ?? ""}
        onChange={(event) => onChange(event.target.value)}
        {...rest}
      />
    </FieldFrame>
  );
}

export function DateField({
  label,
  value,
  onChange,
  ...rest
}: BaseFieldProps & { value: string; onChange: (isoDate: string) => void }) {
  const id = useId();
  return (
    <FieldFrame label={label} id={id}>
      <input id={id} type="date" className={inputClass} value={value ?? ""} onChange={(event) => onChange(event.target.value)} {...rest} />
    </FieldFrame>
  );
}

/** An amount as German text; the caller reads it with `parseAmountText`. */
export function DecimalField({
  label,
  value,
  unit,
  onChange,
  ...rest
}: BaseFieldProps & { value: string; unit?: string; onChange: (text: string) => void }) {
  const id = useId();
  return (
    <FieldFrame label={label} id={id} unit={unit}>
      <input
        id={id}
        type="text"
        inputMode="decimal"
        className={inputClass}
        value={value ?? ""}
        onChange={(event) => onChange(event.target.value)}
        {...rest}
      />
    </FieldFrame>
  );
}

/** A number input; an emptied or unreadable input reports 0. */
export function NumberField({
  label,
  value,
  unit,
  onChange,
  min,
  step,
  ...rest
}: BaseFieldProps & { value: number; unit?: string; onChange: (value: number) => void; min?: number; step?: number | "any" }) {
  const id = useId();
  return (
    <FieldFrame label={label} id={id} unit={unit}>
      <input
        id={id}
        type="number"
        className={inputClass}
        value={Number.isFinite(value) ? value : 0}
        min={min}
        step={step ?? "any"}
        onChange={(event) => {
          const number = event.target.valueAsNumber;
          onChange(Number.isFinite(number) ? number : 0);
        }}
        {...rest}
      />
    </FieldFrame>
  );
}

export function SelectField<T extends string>({
  label,
  value,
  options,
  onChange,
  disabled,
}: {
  label: string;
  value: T;
  options: ReadonlyArray<readonly [T, string]>;
  onChange: (value: T) => void;
  disabled?: boolean;
}) {
  const id = useId();
  return (
    <FieldFrame label={label} id={id}>
      <select id={id} className={inputClass} value={value} disabled={disabled} onChange={(event) => onChange(event.target.value as T)}>
        {options.map(([optionValue, optionLabel]) => (
          <option key={optionValue} value={optionValue}>
            {optionLabel}
          </option>
        ))}
      </select>
    </FieldFrame>
  );
}

export function StatLine({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex items-center justify-between gap-3 rounded-xl bg-ink px-4 py-2.5 text-sm text-white">
      <span className="text-white/70">{label}</span>
      <span className="font-semibold tabular-nums">{value}</span>
    </div>
  );
}

const badgeStyles: Record<string, string> = {
  paid: "bg-basil/15 text-basil",
  draft: "bg-slate-200 text-slate-600",
  finalized: "bg-cyan-100 text-cyan-800",
  sent: "bg-ink/10 text-ink",
  cancelled: "bg-tomato/15 text-tomato",
  overdue: "bg-tomato/15 text-tomato",
};

export function InvoiceStatusBadge({ status }: { status: EffectiveInvoiceStatus | string }) {
  return (
    <span
      data-status={status}
      className={`inline-flex items-center rounded-full px-2.5 py-0.5 text-xs font-semibold ${badgeStyles[status] ?? badgeStyles.draft}`}
    >
      {invoiceStatusLabels[status] ?? status}
    </span>
  );
}

/** The module's notice line: one German sentence about the last action, empty for none. */
export type NoticeSetter = (text: string) => void;

export function NoticeLine({ text }: { text: string }) {
  if (!text) return null;
  return (
    <p role="status" data-quorvel-notice className="mt-4 rounded-2xl border border-basil/30 bg-basil/10 px-4 py-3 text-sm font-medium text-ink">
      {text}
    </p>
  );
}

/**
 * A modal over a dimmed page. A mouse press on the backdrop calls `onClose` unless
 * `closeOnBackdrop` is false (a dialog while it works). It is drawn into the document body:
 * the blurred panels would otherwise be the frame of a fixed box inside them.
 */
export function ModalFrame({
  labelledBy,
  onClose,
  closeOnBackdrop = true,
  size = "md",
  children,
}: {
  labelledBy: string;
  onClose: () => void;
  closeOnBackdrop?: boolean;
  size?: "sm" | "md" | "lg" | "xl";
  children: ReactNode;
}) {
  const widths = { sm: "max-w-md", md: "max-w-xl", lg: "max-w-3xl", xl: "max-w-6xl" };
  const pressBackdrop = (event: MouseEvent) => {
    if (event.target === event.currentTarget && closeOnBackdrop) onClose();
  };
  return createPortal(
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/40 p-4" onMouseDown={pressBackdrop} data-modal-backdrop>
      <section
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        className={`modal-surface flex max-h-[92vh] w-full ${widths[size]} flex-col overflow-y-auto rounded-3xl p-5`}
      >
        {children}
      </section>
    </div>,
    document.body,
  );
}

/** The head of an editor dialog: eyebrow, the title that labels the dialog, a description and the close button. */
export function DialogHeader({
  titleId,
  eyebrow,
  title,
  description,
  onClose,
}: {
  titleId: string;
  eyebrow: string;
  title: string;
  description: ReactNode;
  onClose: () => void;
}) {
  return (
    <header className="flex items-start justify-between gap-4">
      <div>
        <p className="text-xs font-bold uppercase tracking-wide text-basil">{eyebrow}</p>
        <h2 id={titleId} className="mt-1 text-xl font-semibold text-ink">
          {title}
        </h2>
        <p className="mt-1 text-sm text-slate-600">{description}</p>
      </div>
      <button type="button" className="rounded-full border border-line bg-white p-2 text-ink hover:bg-paper" aria-label="Dialog schließen" onClick={onClose}>
        <X className="h-4 w-4" aria-hidden="true" />
      </button>
    </header>
  );
}

export const buttonClass = {
  primary: "inline-flex items-center justify-center gap-1.5 rounded-xl bg-ink px-3.5 py-2 text-sm font-semibold text-white hover:bg-ink/90",
  secondary:
    "inline-flex items-center justify-center gap-1.5 rounded-xl border border-line bg-white px-3.5 py-2 text-sm font-semibold text-ink hover:bg-paper",
  danger: "inline-flex items-center justify-center gap-1.5 rounded-xl bg-tomato px-3.5 py-2 text-sm font-semibold text-white hover:bg-tomato/90",
  small:
    "inline-flex items-center justify-center gap-1 rounded-lg border border-line bg-white px-2 py-1 text-xs font-semibold text-ink hover:bg-paper",
  icon: "inline-flex items-center justify-center rounded-lg border border-line bg-white p-1.5 text-ink hover:bg-paper",
} as const;

/** A status mark button (Versendet, Bezahlt): filled while the state holds. */
export function markButtonClass(active: boolean, tone: "ink" | "basil" = "ink"): string {
  const base = "inline-flex items-center justify-center gap-1 rounded-lg border px-2 py-1 text-xs font-semibold";
  if (!active) return `${base} border-line bg-white text-ink hover:bg-paper`;
  return tone === "basil" ? `${base} border-basil bg-basil text-white` : `${base} border-ink bg-ink text-white`;
}

/**
 * Replaces one item's fields in a document's item list and hands the new document to the
 * setter; the other items stay as they are.
 */
export function updateDocumentItem<D extends { items: InvoiceItem[] }>(
  document: D,
  setter: (next: D) => void,
  itemId: string,
  partial: Partial<InvoiceItem>,
): void {
  setter({
    ...document,
    items: document.items.map((item) => (item.id === itemId ? { ...item, ...partial } : item)),
  });
}
