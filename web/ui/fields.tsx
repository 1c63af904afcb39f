import { useId, type ChangeEvent, type ReactNode, type Ref } from "react";
import { amountTextProblem } from "./amount-text";

// Form fields: text, date, amount and number inputs and the select, each with its label.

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

/**
 * How a field draws its label: "framed" sets a small label above the input (the invoicing
 * editors), "stacked" wraps label and input in one label (the workspace forms), "compact" wraps
 * them in a grid with the bare label text (sign-in and the account page). `inputMode` and
 * `invalid` belong to the stacked look, `inputRef`, `name` and `autoComplete` to the compact one.
 */
export type FieldLook = "framed" | "stacked" | "compact";

export function TextField({
  label,
  value,
  onChange,
  type = "text",
  look = "framed",
  inputMode,
  invalid = false,
  inputRef,
  name,
  autoComplete,
  ...rest
}: BaseFieldProps & {
  value: string;
  onChange: (text: string) => void;
  type?: string;
  look?: FieldLook;
  inputMode?: "decimal";
  invalid?: boolean;
  inputRef?: Ref<HTMLInputElement>;
  name?: string;
  autoComplete?: string;
}) {
  const id = useId();
  const change = (event: ChangeEvent<HTMLInputElement>) => onChange(event.target.value);
  if (look === "stacked") {
    return (
      <label className="flex flex-col gap-1 text-sm text-slate-700">
        <span>{label}</span>
        <input
          className={`rounded-xl border px-3 py-2 text-slate-950 ${invalid ? "border-rose-500" : "border-slate-300"}`}
          type={type}
          inputMode={inputMode}
          aria-invalid={invalid || undefined}
          value={value}
          onChange={change}
          {...rest}
        />
      </label>
    );
  }
  if (look === "compact") {
    return (
      <label className="grid min-w-0 gap-1 text-xs font-semibold text-slate-600">
        {label}
        <input
          ref={inputRef}
          name={name}
          type={type}
          value={value}
          autoComplete={autoComplete}
          onChange={change}
          className="w-full min-w-0 rounded-lg border border-slate-200 bg-white px-3 py-2 text-sm font-normal text-slate-900 outline-none focus:border-slate-500"
          {...rest}
        />
      </label>
    );
  }
  return (
    <FieldFrame label={label} id={id}>
      <input id={id} type={type} className={inputClass} value={value ?? ""} onChange={change} {...rest} />
    </FieldFrame>
  );
}

/** A field for a German amount; absurd input gets its German hint below the field. */
export function AmountField({ label, value, onChange }: { label: string; value: string; onChange: (value: string) => void }) {
  const problem = amountTextProblem(value);
  return (
    <div className="flex flex-col gap-1">
      <TextField look="stacked" label={label} value={value} onChange={onChange} inputMode="decimal" invalid={Boolean(problem)} />
      {problem ? (
        <p role="alert" data-amount-hint className="text-xs text-rose-700">
          {problem}
        </p>
      ) : null}
    </div>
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
