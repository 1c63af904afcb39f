import type { ReactNode } from "react";

// The parts every form field shares: the input's look, the label with its required mark, the
// error text below and the attributes that tie them to the input.

export const inputClass =
  "apple-input w-full rounded-xl border px-3 py-2 text-sm text-ink placeholder:text-slate-400 disabled:bg-slate-100";

/** The mark after the label of a field that must be filled. */
export function RequiredMark({ required }: { required?: boolean }) {
  // The star is drawn by the style sheet: it is no part of the label's text (an input marked
  // required is read out as such).
  return required ? <span data-required-mark className="text-rose-700" /> : null;
}

/**
 * The attributes that tie an input to its unit and its error text (or its note) and mark it
 * required. The unit is part of the input's description, as the text beside the input is not read
 * with it.
 */
export function fieldState(
  id: string,
  error: string | undefined,
  required: boolean | undefined,
  note?: string,
  unit?: string,
) {
  const described = [unit ? `${id}-unit` : "", error || note ? `${id}-error` : ""].filter(Boolean).join(" ");
  return {
    required: required || undefined,
    "aria-invalid": error ? true : undefined,
    "aria-describedby": described || undefined,
  } as const;
}

/** The field's error below it; else its note, a plain remark on what was entered. */
export function FieldError({ id, error, note }: { id: string; error?: string; note?: string }) {
  if (error) {
    return (
      <p id={`${id}-error`} data-field-error className="text-xs text-rose-700">
        {error}
      </p>
    );
  }
  return note ? (
    <p id={`${id}-error`} data-field-note className="text-xs text-slate-600">
      {note}
    </p>
  ) : null;
}

export function FieldFrame({
  label,
  id,
  unit,
  required,
  error,
  note,
  children,
}: {
  label: string;
  id: string;
  unit?: string;
  required?: boolean;
  error?: string;
  note?: string;
  children: ReactNode;
}) {
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-xs font-semibold text-slate-600">
        {label}
        <RequiredMark required={required} />
      </label>
      {unit ? (
        <div className="flex items-center gap-2">
          {children}
          <span id={`${id}-unit`} className="shrink-0 text-xs font-medium text-slate-500">
            {unit}
          </span>
        </div>
      ) : (
        children
      )}
      <FieldError id={id} error={error} note={note} />
    </div>
  );
}

export interface BaseFieldProps {
  label: string;
  placeholder?: string;
  disabled?: boolean;
  readOnly?: boolean;
  /** Marks the field as one that must be filled (the label gets a star, the input `required`). */
  required?: boolean;
  /** The field's error: shown below it, the input marked invalid and described by it. */
  error?: string;
}
