// A labelled grid of choice buttons; the current value is drawn inverted.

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
}: {
  label: string;
  options: readonly ChipOption[];
  value: string | undefined;
  onChange: (value: string) => void;
}) {
  return (
    <fieldset className="grid gap-2">
      <legend className="mb-1 text-xs font-semibold text-slate-600">{label}</legend>
      <div className="grid grid-cols-2 gap-2 sm:grid-cols-3">
        {options.map((option) => {
          const active = option.value === value;
          return (
            <button
              key={option.value}
              type="button"
              aria-pressed={active}
              onClick={() => onChange(option.value)}
              className={`rounded-lg border px-3 py-2 text-left text-sm transition ${
                active
                  ? "border-slate-900 bg-slate-900 text-white"
                  : "border-slate-200 bg-white text-slate-800 hover:border-slate-400"
              }`}
            >
              <span className="block font-semibold">{option.label}</span>
              {option.description ? (
                <span className={`block text-xs ${active ? "text-slate-200" : "text-slate-500"}`}>{option.description}</span>
              ) : null}
            </button>
          );
        })}
      </div>
    </fieldset>
  );
}
