import type { ReactNode } from "react";

// A card button that picks one of several records; the picked one carries `aria-pressed` and the
// basil border. Data attributes (e.g. `data-invoice-card`) pass through to the button.

export function PickCard({
  selected,
  onPick,
  children,
  ...data
}: {
  selected: boolean;
  onPick: () => void;
  children: ReactNode;
  [dataAttribute: `data-${string}`]: string | undefined;
}) {
  return (
    <button
      {...data}
      type="button"
      aria-pressed={selected}
      className={`rounded-xl border p-3 text-left text-sm ${selected ? "border-basil bg-basil/10" : "border-line bg-white hover:bg-paper"}`}
      onClick={onPick}
    >
      {children}
    </button>
  );
}
