// The button looks of the module views.

export const buttonClass = {
  primary:
    "inline-flex items-center justify-center gap-1.5 rounded-xl bg-ink px-3.5 py-2 text-sm font-semibold text-white hover:bg-ink/90",
  secondary:
    "inline-flex items-center justify-center gap-1.5 rounded-xl border border-line bg-white px-3.5 py-2 text-sm font-semibold text-ink hover:bg-paper",
  danger:
    "inline-flex items-center justify-center gap-1.5 rounded-xl bg-tomato px-3.5 py-2 text-sm font-semibold text-white hover:bg-tomato/90",
  small:
    "inline-flex items-center justify-center gap-1 rounded-lg border border-line bg-white px-2 py-1 text-xs font-semibold text-ink hover:bg-paper",
  icon: "inline-flex items-center justify-center rounded-lg border border-line bg-white p-1.5 text-ink hover:bg-paper",
} as const;

/** A status mark button (Versendet, Bezahlt): filled while the state holds. */
export function markButtonClass(active: boolean, tone: "ink" | "basil" = "ink"): string {
  const base = "inline-flex items-center justify-center gap-1 rounded-lg border px-2 py-1 text-xs font-semibold";
  if (!active) return `${base} border-line bg-white text-ink hover:bg-paper`;
  return tone === "basil"
    ? `${base} border-basil-strong bg-basil-strong text-white`
    : `${base} border-ink bg-ink text-white`;
}
