import type { KeyboardEvent } from "react";

// A labelled grid of choices, one radio group; the current value is drawn inverted. As pills the
// chips wrap in one row and show the description as tooltip only.

export interface ChipOption {
  value: string;
  label: string;
  description?: string;
}

const arrowSteps: Readonly<Record<string, number>> = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

/**
 * One radio group: a single Tab stop (the chosen chip, else the first), the arrow keys move the
 * choice round the group, Home and End to its ends; Space or Enter on a chip chooses it.
 */
export function OptionChips({
  label,
  options,
  value,
  onChange,
  pills = false,
}: {
  label: string;
  options: readonly ChipOption[];
  value: string | undefined;
  onChange: (value: string) => void;
  pills?: boolean;
}) {
  const chosen = options.findIndex((option) => option.value === value);
  const stop = chosen >= 0 ? chosen : 0;
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.altKey || event.ctrlKey || event.metaKey || options.length === 0) return;
    const radios = [...event.currentTarget.querySelectorAll<HTMLButtonElement>('[role="radio"]')];
    const at = radios.indexOf(event.target as HTMLButtonElement);
    if (at < 0) return;
    const step = arrowSteps[event.key];
    const next =
      event.key === "Home"
        ? 0
        : event.key === "End"
          ? radios.length - 1
          : step === undefined
            ? -1
            : (at + step + radios.length) % radios.length;
    if (next < 0) return;
    event.preventDefault();
    radios[next].focus();
    onChange(options[next].value);
  };
  return (
    <fieldset className="grid gap-2">
      <legend className="mb-1 text-xs font-semibold text-slate-600">{label}</legend>
      <div
        role="radiogroup"
        aria-label={label}
        onKeyDown={onKeyDown}
        className={pills ? "flex flex-wrap gap-2" : "grid grid-cols-2 gap-2 sm:grid-cols-3"}
      >
        {options.map((option, index) => {
          const active = index === chosen;
          return (
            <button
              key={option.value}
              type="button"
              role="radio"
              aria-checked={active}
              tabIndex={index === stop ? 0 : -1}
              title={pills ? option.description : undefined}
              onClick={() => onChange(option.value)}
              className={chipClass(pills, active)}
            >
              {pills ? (
                option.label
              ) : (
                <>
                  <span className="block font-semibold">{option.label}</span>
                  {option.description ? (
                    <span className={`block text-xs ${active ? "text-slate-200" : "text-slate-500"}`}>
                      {option.description}
                    </span>
                  ) : null}
                </>
              )}
            </button>
          );
        })}
      </div>
    </fieldset>
  );
}

/** A chip's frame and text: pills round and bold, tiles as left-aligned cards. */
function chipClass(pills: boolean, active: boolean): string {
  const shape = pills
    ? "rounded-full border px-3 py-1.5 text-sm font-semibold transition-colors"
    : "rounded-lg border px-3 py-2 text-left text-sm transition-colors";
  const idleText = pills ? "text-slate-700" : "text-slate-800";
  return `${shape} ${
    active ? "border-slate-900 bg-slate-900 text-white" : `border-slate-200 bg-white ${idleText} hover:border-slate-400`
  }`;
}
