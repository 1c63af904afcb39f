import type { ReactNode } from "react";

// Section panels and the dark figure line beneath editors.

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

export function StatLine({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex items-center justify-between gap-3 rounded-xl bg-ink px-4 py-2.5 text-sm text-white">
      <span className="text-white/70">{label}</span>
      <span className="font-semibold tabular-nums">{value}</span>
    </div>
  );
}
