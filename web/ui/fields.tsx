import { useId, useState, type ChangeEvent, type Ref } from "react";
import { amountTextProblem, plainDecimalText, readAmountFigure } from "../accounting/money";
import { enteredDateProblem, enteredDateRange, withCenturyYear } from "../base/entered-date";
import { FieldError, FieldFrame, RequiredMark, fieldState, inputClass, type BaseFieldProps } from "./field-frame";

// Form fields: text, date, amount and number inputs and the select, each with its label.

/**
 * How a field draws its label: "framed" sets a small label above the input (the invoicing
 * editors), "stacked" wraps label and input in one label (the workspace forms), "compact" wraps
 * them in a grid with the bare label text (sign-in and the account page). `inputMode` and
 * `invalid` belong to the stacked look, `inputRef`, `name` and `autoComplete` to the compact one.
 */
export type FieldLook = "framed" | "stacked" | "compact";

/**
 * What a date input adds: the range 2000–2999, a two-digit year read as 20yy when the field is
 * left (the input reads "30.11.26" as the year 0026) and the German message for a date that cannot
 * be kept, shown once the field was left. Other inputs get nothing.
 */
function useDateEntry(type: string, value: string, onChange: (text: string) => void, label: string) {
  const [left, setLeft] = useState(false);
  const [readAs, setReadAs] = useState("");
  if (type !== "date") return { input: {}, error: undefined, note: undefined };
  const problem = left && value ? enteredDateProblem(value, label) : undefined;
  const note = !problem && readAs && readAs === value ? `Jahr als ${value.slice(0, 4)} gelesen.` : undefined;
  return {
    input: {
      min: enteredDateRange.min,
      max: enteredDateRange.max,
      onBlur: () => {
        setLeft(true);
        const fixed = withCenturyYear(value);
        if (fixed === value) return;
        setReadAs(fixed);
        onChange(fixed);
      },
    },
    error: problem,
    note,
  };
}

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
  describedBy,
  required,
  error,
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
  /** The id of a text outside the field that explains its state (a hint below it). */
  describedBy?: string;
}) {
  const id = useId();
  const change = (event: ChangeEvent<HTMLInputElement>) => onChange(event.target.value);
  const dateEntry = useDateEntry(type, value, onChange, label);
  error = error ?? dateEntry.error;
  const state = fieldState(id, error, required, dateEntry.note);
  const described = [state["aria-describedby"], describedBy].filter(Boolean).join(" ") || undefined;
  const marked = { ...state, "aria-invalid": invalid || state["aria-invalid"], "aria-describedby": described };
  if (look === "stacked") {
    return (
      <label className="flex flex-col gap-1 text-sm text-slate-700">
        <span>
          {label}
          <RequiredMark required={required} />
        </span>
        <input
          className={`rounded-xl border px-3 py-2 text-slate-950 ${invalid || error ? "border-rose-500" : "border-slate-300"}`}
          type={type}
          inputMode={inputMode}
          value={value}
          onChange={change}
          {...dateEntry.input}
          {...marked}
          {...rest}
        />
        <FieldError id={id} error={error} note={dateEntry.note} />
      </label>
    );
  }
  if (look === "compact") {
    return (
      <label className="grid min-w-0 gap-1 text-xs font-semibold text-slate-600">
        <span>
          {label}
          <RequiredMark required={required} />
        </span>
        <input
          ref={inputRef}
          name={name}
          type={type}
          value={value}
          autoComplete={autoComplete}
          onChange={change}
          className="w-full min-w-0 rounded-lg border border-slate-200 bg-white px-3 py-2 text-sm font-normal text-slate-900 outline-none focus:border-slate-500"
          {...dateEntry.input}
          {...marked}
          {...rest}
        />
        <FieldError id={id} error={error} note={dateEntry.note} />
      </label>
    );
  }
  return (
    <FieldFrame label={label} id={id} required={required} error={error} note={dateEntry.note}>
      <input
        id={id}
        type={type}
        className={inputClass}
        value={value ?? ""}
        onChange={change}
        {...dateEntry.input}
        {...marked}
        {...rest}
      />
    </FieldFrame>
  );
}

/** A field for a German amount; absurd input gets its German hint below the field. */
export function AmountField({
  label,
  value,
  onChange,
  required,
  error,
}: {
  label: string;
  value: string;
  onChange: (value: string) => void;
  required?: boolean;
  /** Shown like a field error where the text itself reads as an amount. */
  error?: string;
}) {
  const problem = amountTextProblem(value);
  const hintId = useId();
  return (
    <div className="flex flex-col gap-1">
      <TextField
        look="stacked"
        label={label}
        value={value}
        onChange={onChange}
        inputMode="decimal"
        invalid={Boolean(problem)}
        required={required}
        describedBy={problem ? hintId : undefined}
        error={problem ? undefined : error}
      />
      {problem ? (
        <p id={hintId} role="alert" data-amount-hint className="text-xs text-rose-700">
          {problem}
        </p>
      ) : null}
    </div>
  );
}

/** A framed text-like input that reports its raw text. */
function FramedInput({
  label,
  value,
  unit,
  onChange,
  required,
  error,
  ...rest
}: BaseFieldProps & {
  value: string;
  unit?: string;
  onChange: (text: string) => void;
  type: "date" | "text";
  inputMode?: "decimal";
}) {
  const id = useId();
  const dateEntry = useDateEntry(rest.type, value ?? "", onChange, label);
  const shownError = error ?? dateEntry.error;
  return (
    <FieldFrame label={label} id={id} unit={unit} required={required} error={shownError} note={dateEntry.note}>
      <input
        id={id}
        className={inputClass}
        value={value ?? ""}
        onChange={(event) => onChange(event.target.value)}
        {...dateEntry.input}
        {...fieldState(id, shownError, required, dateEntry.note, unit)}
        {...rest}
      />
    </FieldFrame>
  );
}

export function DateField(props: BaseFieldProps & { value: string; onChange: (isoDate: string) => void }) {
  return <FramedInput type="date" {...props} />;
}

/** A text of several lines, e.g. a mail text, under its label. */
export function TextAreaField({
  label,
  value,
  rows,
  onChange,
}: {
  label: string;
  value: string;
  rows: number;
  onChange: (text: string) => void;
}) {
  const id = useId();
  return (
    <FieldFrame label={label} id={id}>
      <textarea
        id={id}
        rows={rows}
        className="apple-input w-full rounded-xl border px-3 py-2 text-sm text-ink"
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
    </FieldFrame>
  );
}

/** An amount as German text; the caller reads it with `readAmountText`. */
export function DecimalField(
  props: BaseFieldProps & { value: string; unit?: string; onChange: (text: string) => void },
) {
  return <FramedInput type="text" inputMode="decimal" {...props} />;
}

/** A number in German form: decimal comma, all its decimals, no thousands dots (2.125 gives "2,125"). */
export function numberFieldText(value: number): string {
  if (!Number.isFinite(value)) return "0";
  const digits = plainDecimalText(Math.abs(value)).replace(".", ",");
  return value < 0 ? `-${digits}` : digits;
}

/** The number a field's text gives: German or point decimals, as amounts are read; 0 when it does not read. */
export function numberFromFieldText(text: string): number {
  return readAmountFigure(text) ?? 0;
}

/**
 * A number typed as German text (2,125 or 2.125); an emptied or unreadable input reports 0. The
 * text stays as typed while it gives the value shown, so a comma or a cleared field is never
 * replaced in the middle of typing; another value (a new item, a reading) shows in German form.
 */
export function NumberField({
  label,
  value,
  unit,
  onChange,
  required,
  error,
  ...rest
}: BaseFieldProps & {
  value: number;
  unit?: string;
  onChange: (value: number) => void;
}) {
  const id = useId();
  const [typed, setTyped] = useState<string | null>(null);
  const shown = typed !== null && numberFromFieldText(typed) === value ? typed : numberFieldText(value);
  return (
    <FieldFrame label={label} id={id} unit={unit} required={required} error={error}>
      <input
        id={id}
        type="text"
        inputMode="decimal"
        className={inputClass}
        value={shown}
        onChange={(event) => {
          setTyped(event.target.value);
          onChange(numberFromFieldText(event.target.value));
        }}
        onBlur={() => setTyped(null)}
        {...fieldState(id, error, required, undefined, unit)}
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
  required,
  error,
}: {
  label: string;
  value: T;
  options: ReadonlyArray<readonly [T, string]>;
  onChange: (value: T) => void;
  disabled?: boolean;
  required?: boolean;
  error?: string;
}) {
  const id = useId();
  return (
    <FieldFrame label={label} id={id} required={required} error={error}>
      <select
        id={id}
        className={inputClass}
        value={value}
        disabled={disabled}
        onChange={(event) => onChange(event.target.value as T)}
        {...fieldState(id, error, required)}
      >
        {options.map(([optionValue, optionLabel]) => (
          <option key={optionValue} value={optionValue}>
            {optionLabel}
          </option>
        ))}
      </select>
    </FieldFrame>
  );
}
