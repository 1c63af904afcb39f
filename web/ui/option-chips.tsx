// A labelled grid of choice buttons; the current value is drawn inverted. As pills the buttons
// wrap in one row and show the description as tooltip only.

export interface ChipOption {
  value: string;
  label: string;
  description?: string;
}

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
  return (
    <fieldset className="grid gap-2">
      <legend className="mb-1 text-xs font-semibold text-slate-600">{label}</legend>
      <div className={pills ? "flex flex-wrap gap-2" : "grid grid-cols-2 gap-2 sm:grid-cols-3"}>
        {options.map((option) => {
          const active = option.value === value;
          return (
            <button
              key={option.value}
              type="button"
              aria-pressed={active}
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
