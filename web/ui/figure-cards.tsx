import { CircleHelp, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { formatEuro, roundToCents } from "../accounting/money";
import { useCountUp } from "./count-up";
import { donutRing, valueSizeClass, type DonutSegment, type FigureTone } from "./figure-math";
import { HelpTip } from "./help-tip";
import { kpiValueSize } from "./kpi-value-size";

// Figure cards: the round figure with an optional count-up, the donut card with its rate ring,
// the small metric tile, and the module's figure card with icon and help (help-tip.tsx).

/**
 * The accessible name of a card or tile: its label and its final value (with currency and sign),
 * read together. The engine of the desktop window drops the text of a flex item whose parent has
 * none of its own, so the figure must not depend on the card's inner text.
 */
export function figureName(label: string, value: string): string {
  return `${label}: ${value.replace(/\s+/g, " ").trim()}`;
}

export function toneText(tone: FigureTone | undefined): string {
  return tone === "basil" ? "text-emerald-700" : tone === "tomato" ? "text-rose-700" : "text-slate-900";
}

export function MetricTile({
  label,
  value,
  tone = "ink",
  help,
}: {
  label: string;
  value: string;
  tone?: FigureTone;
  help?: string;
}) {
  return (
    <div
      role="group"
      aria-label={figureName(label, value)}
      data-metric-tile={label}
      className="@container rounded-2xl border border-slate-200 bg-white p-4"
    >
      <div className="flex items-center gap-2 text-sm text-slate-600">
        <span>{label}</span>
        {help ? <HelpTip text={help} /> : null}
      </div>
      <div
        className={`mt-2 whitespace-nowrap font-semibold tabular-nums ${toneText(tone)}`}
        style={{ fontSize: fittedSize("1.5rem", value) }}
      >
        {value}
      </div>
    </div>
  );
}

/** The font size, made smaller where the text would otherwise be wider than its container (a `@container`). */
function fittedSize(size: string, text: string): string {
  const ems = Math.max(1, text.length) * 0.62;
  return `min(${size}, ${(84 / ems).toFixed(2)}cqi)`;
}

function formatCounted(value: number, format: "currency" | "integer"): string {
  return format === "integer" ? String(Math.round(value)) : formatEuro(roundToCents(value));
}

interface CardProps {
  label: string;
  value: string;
  tone?: FigureTone;
  help?: string;
  numericValue?: number;
  animate?: boolean;
  format?: "currency" | "integer";
  size?: "default" | "dashboard";
}

function CardFrame({
  label,
  value,
  help,
  size,
  children,
}: {
  label: string;
  value: string;
  help?: string;
  size?: string;
  children: ReactNode;
}) {
  const large = size === "dashboard";
  return (
    <div
      role="group"
      aria-label={figureName(label, value)}
      data-figure-card={label}
      className={`relative flex flex-col items-center rounded-3xl border border-slate-200 bg-white text-center shadow-sm ${large ? "p-6" : "p-4"}`}
    >
      {help ? (
        <span className="absolute left-3 top-3">
          <HelpTip text={help} />
        </span>
      ) : null}
      {children}
      <p className="mt-3 text-sm font-medium text-slate-700">{label}</p>
    </div>
  );
}

export function FigureCard({
  label,
  value,
  tone = "ink",
  help,
  numericValue,
  animate = false,
  format = "currency",
  size = "default",
}: CardProps) {
  const counting = animate && typeof numericValue === "number";
  const counted = useCountUp(typeof numericValue === "number" ? numericValue : 0, counting);
  const text = counting ? formatCounted(counted, format) : value;
  const large = size === "dashboard";
  return (
    <CardFrame label={label} value={value} help={help} size={size}>
      <div className={`flex items-center justify-center rounded-full bg-slate-50 ${large ? "h-44 w-44" : "h-32 w-32"}`}>
        <span
          data-figure-value
          className={`whitespace-pre-line font-semibold ${valueSizeClass(text, large)} ${toneText(tone)}`}
        >
          {text}
        </span>
      </div>
    </CardFrame>
  );
}

const badgeClasses = {
  "top-right": "right-0 top-0",
  "bottom-left": "bottom-0 left-0",
  "bottom-right": "bottom-0 right-0",
} as const;

export function DonutFigureCard({
  label,
  value,
  segments,
  help,
  numericValue,
  animate = false,
  size = "default",
}: Omit<CardProps, "tone" | "format"> & { segments: readonly DonutSegment[] }) {
  const counting = animate && typeof numericValue === "number";
  const counted = useCountUp(typeof numericValue === "number" ? numericValue : 0, counting);
  const text = counting ? formatCounted(counted, "currency") : value;
  const ring = donutRing(segments);
  const large = size === "dashboard";
  return (
    <CardFrame label={label} value={value} help={help} size={size}>
      <div className={`relative ${large ? "h-48 w-48" : "h-36 w-36"}`}>
        <div data-donut-ring className="absolute inset-0 rounded-full" style={{ background: ring.background }} />
        <div className="absolute inset-3 flex items-center justify-center rounded-full bg-white">
          <span data-figure-value className={`font-semibold ${valueSizeClass(text, large)} text-slate-900`}>
            {text}
          </span>
        </div>
        {ring.badges.map((badge) => (
          <span
            key={badge.position}
            data-donut-badge
            className={`absolute rounded-full bg-white px-2 py-0.5 text-xs font-semibold shadow ${badgeClasses[badge.position]} ${toneText(badge.tone)}`}
          >
            {badge.label} {badge.share}
          </span>
        ))}
      </div>
    </CardFrame>
  );
}

export type KpiTone = "ink" | "basil" | "risk" | "muted";

const toneStyles: Record<KpiTone, { value: string; tile: string; ring: string }> = {
  ink: { value: "text-ink", tile: "bg-ink/10 text-ink", ring: "border-ink/15 shadow-[0_12px_32px_rgb(6_20_38/0.10)]" },
  basil: {
    value: "text-basil",
    tile: "bg-basil/15 text-basil",
    ring: "border-basil/30 shadow-[0_12px_32px_rgb(16_169_154/0.16)]",
  },
  risk: {
    value: "text-tomato",
    tile: "bg-tomato/15 text-tomato",
    ring: "border-tomato/30 shadow-[0_12px_32px_rgb(216_75_75/0.16)]",
  },
  muted: {
    value: "text-slate-500",
    tile: "bg-slate-200/70 text-slate-500",
    ring: "border-slate-300/60 shadow-[0_12px_32px_rgb(100_116_139/0.12)]",
  },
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
      role="group"
      aria-label={figureName(label, value)}
      data-kpi-card={label}
      className="apple-panel relative flex min-h-[15.25rem] flex-col items-center rounded-3xl border p-4 text-center"
    >
      <span className={`absolute left-4 top-4 flex h-9 w-9 items-center justify-center rounded-xl ${style.tile}`}>
        <Icon className="h-4 w-4" aria-hidden="true" />
      </span>
      <span className="absolute right-3 top-3">
        <HelpTip text={help} icon={CircleHelp} tipClassName="right-0 top-8 w-64" />
      </span>
      <div
        className={`@container mt-6 flex aspect-square w-full max-w-[11rem] items-center justify-center rounded-full border-2 bg-white/80 ${style.ring}`}
      >
        <span
          data-kpi-value
          className={`block max-w-[88%] whitespace-nowrap font-semibold tabular-nums ${style.value}`}
          style={{ fontSize: fittedSize(kpiValueSize(value), value) }}
        >
          {value}
        </span>
      </div>
      <p className="mt-3 text-sm font-medium text-slate-700">{label}</p>
    </div>
  );
}
