import { useEffect, useState } from "react";
import { formatEuro, roundToCents } from "../../accounting/money";
import { countUpValue, donutRing, prefersReducedMotion, valueSizeClass } from "./figure-math";
import type { VatSegment } from "./scope";
import { HelpIcon, toneText, type PieceTone } from "./shared-pieces";

// Round figure cards with an optional count-up, and the donut card with its rate ring.

/** The number to show: counted up from 0 to the target along the ease-out curve, or the target at once. */
export function useCountUp(target: number, enabled: boolean): number {
  const animate = enabled && !prefersReducedMotion();
  const [shown, setShown] = useState(animate ? 0 : target);
  useEffect(() => {
    if (!animate || typeof requestAnimationFrame !== "function") {
      setShown(target);
      return;
    }
    let frame = 0;
    const start = performance.now();
    const step = (time: number) => {
      const elapsed = time - start;
      setShown(countUpValue(target, elapsed));
      if (elapsed < 1600) frame = requestAnimationFrame(step);
    };
    setShown(0);
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [target, animate]);
  return animate ? shown : target;
}

function formatCounted(value: number, format: "currency" | "integer"): string {
  return format === "integer" ? String(Math.round(value)) : formatEuro(roundToCents(value));
}

interface CardProps {
  label: string;
  value: string;
  tone?: PieceTone;
  help?: string;
  numericValue?: number;
  animate?: boolean;
  format?: "currency" | "integer";
  size?: "default" | "dashboard";
}

function CardFrame({ label, help, size, children }: { label: string; help?: string; size?: string; children: React.ReactNode }) {
  const large = size === "dashboard";
  return (
    <div
      data-figure-card={label}
      className={`relative flex flex-col items-center rounded-3xl border border-slate-200 bg-white text-center shadow-sm ${large ? "p-6" : "p-4"}`}
    >
      {help ? (
        <span className="absolute left-3 top-3">
          <HelpIcon text={help} />
        </span>
      ) : null}
      {children}
      <p className="mt-3 text-sm font-medium text-slate-700">{label}</p>
    </div>
  );
}

export function KpiCard({ label, value, tone = "ink", help, numericValue, animate = false, format = "currency", size = "default" }: CardProps) {
  const counting = animate && typeof numericValue === "number";
  const counted = useCountUp(typeof numericValue === "number" ? numericValue : 0, counting);
  const text = counting ? formatCounted(counted, format) : value;
  const large = size === "dashboard";
  return (
    <CardFrame label={label} help={help} size={size}>
      <div
        className={`flex items-center justify-center rounded-full bg-slate-50 ${large ? "h-44 w-44" : "h-32 w-32"}`}
      >
        <span data-figure-value className={`whitespace-pre-line font-semibold ${valueSizeClass(text, large)} ${toneText(tone)}`}>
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

export function DonutKpiCard({
  label,
  value,
  segments,
  help,
  numericValue,
  animate = false,
  size = "default",
}: Omit<CardProps, "tone" | "format"> & { segments: readonly VatSegment[] }) {
  const counting = animate && typeof numericValue === "number";
  const counted = useCountUp(typeof numericValue === "number" ? numericValue : 0, counting);
  const text = counting ? formatCounted(counted, "currency") : value;
  const ring = donutRing(segments);
  const large = size === "dashboard";
  return (
    <CardFrame label={label} help={help} size={size}>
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
