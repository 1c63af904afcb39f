// The arithmetic of the figure cards: the count-up curve, the donut ring and its badges.

import { roundToCents } from "../accounting/money";

/** The colour of a figure: green for good, red for a risk, ink otherwise. */
export type FigureTone = "basil" | "tomato" | "ink";

/** One share of a donut ring. */
export interface DonutSegment {
  label: string;
  value: number;
  color: string;
  tone: FigureTone;
}

export const countUpDurationMs = 1600;

/** The shown value after `elapsed` ms of a run from 0 to the target: 1 - (1 - t)^3. */
export function countUpValue(target: number, elapsed: number): number {
  const t = Math.min(1, Math.max(0, elapsed / countUpDurationMs));
  return t >= 1 ? target : target * (1 - (1 - t) ** 3);
}

export function prefersReducedMotion(): boolean {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia("(prefers-reduced-motion: reduce)").matches
    : false;
}

export interface DonutBadge {
  label: string;
  share: string;
  tone: FigureTone;
  position: "top-right" | "bottom-left" | "bottom-right";
}

export interface DonutRing {
  total: number;
  background: string;
  badges: DonutBadge[];
}

const badgePositions = ["top-right", "bottom-left", "bottom-right"] as const;

export function donutRing(segments: readonly DonutSegment[]): DonutRing {
  const positive = segments.filter((segment) => segment.value > 0);
  const total = Math.max(0, roundToCents(positive.reduce((sum, segment) => sum + segment.value, 0)));
  if (positive.length === 0 || total <= 0)
    return { total: 0, background: "conic-gradient(#e2e8f0 0deg 360deg)", badges: [] };
  let angle = 0;
  const stops = positive.map((segment) => {
    const start = angle;
    angle += (segment.value / total) * 360;
    return `${segment.color} ${start.toFixed(2)}deg ${angle.toFixed(2)}deg`;
  });
  const badges =
    positive.length > 1
      ? positive.slice(0, 3).map((segment, index) => ({
          label: segment.label,
          share: `${Math.round((segment.value / total) * 100)}%`,
          tone: segment.tone,
          position: badgePositions[index],
        }))
      : [];
  return { total, background: `conic-gradient(from 0deg, ${stops.join(", ")})`, badges };
}

/** Font size class of a card value: steps down beyond 6, 8 and 10 characters (blanks not counted). */
export function valueSizeClass(value: string, large: boolean): string {
  const length = value.replace(/\s/g, "").length;
  if (/^\d{1,3}$/.test(value.trim())) return large ? "text-6xl" : "text-5xl";
  if (length > 10) return large ? "text-xl" : "text-lg";
  if (length > 8) return large ? "text-2xl" : "text-xl";
  if (length > 6) return large ? "text-3xl" : "text-2xl";
  return large ? "text-4xl" : "text-3xl";
}
