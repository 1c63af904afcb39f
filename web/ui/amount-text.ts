// German amount texts of the form fields.

import { roundToCents } from "../accounting/money";

/** At most this many digits before the comma: larger amounts are typing errors. */
export const maxAmountIntegerDigits = 12;
export const amountTooLargeHint = `Betrag zu groß: höchstens ${maxAmountIntegerDigits} Stellen vor dem Komma.`;
export const amountUnreadableHint = "Kein gültiger Betrag. Bitte z. B. 1.234,56 eingeben.";

type AmountReading = { value: number } | { problem: string } | null;

function readAmount(text: string | null | undefined): AmountReading {
  const trimmed = String(text ?? "").trim();
  if (!trimmed) return null;
  const normalized = trimmed.includes(",") ? trimmed.replace(/\./g, "").replace(",", ".") : trimmed;
  if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(normalized)) return { problem: amountUnreadableHint };
  if (
    normalized
      .replace(/^[+-]/, "")
      .split(".")[0]
      .replace(/^0+(?=\d)/, "").length > maxAmountIntegerDigits
  ) {
    return { problem: amountTooLargeHint };
  }
  const value = Number(normalized);
  return Number.isFinite(value) ? { value } : { problem: amountUnreadableHint };
}

/**
 * Reads an amount text: blanks trimmed; with a comma the dots are thousands separators and the
 * first comma is the decimal point, otherwise the dot is. Undefined when empty, unreadable or
 * longer than 12 digits before the comma.
 */
export function readAmountText(text: string | null | undefined): number | undefined {
  const reading = readAmount(text);
  return reading && "value" in reading ? reading.value : undefined;
}

/** Reads an amount field like `readAmountText`; empty, unreadable or absurd text is 0. */
export function parseAmountText(text: string | null | undefined): number {
  return readAmountText(text) ?? 0;
}

/** The German hint for an amount field's text, or null when it is empty or readable. */
export function amountTextProblem(text: string | null | undefined): string | null {
  const reading = readAmount(text);
  return reading && "problem" in reading ? reading.problem : null;
}

function groupThousands(integer: string): string {
  let grouped = "";
  for (let end = integer.length; end > 0; end -= 3) {
    const part = integer.slice(Math.max(0, end - 3), end);
    grouped = grouped ? `${part}.${grouped}` : part;
  }
  return grouped;
}

/** A German number with two decimals and grouped thousands, no currency sign (1234.5 gives "1.234,50"). */
export function formatAmountText(amount: number): string {
  const value = Number.isFinite(amount) ? roundToCents(amount) : 0;
  const cents = Math.round(Math.abs(value) * 100);
  const integer = String(Math.floor(cents / 100));
  const decimals = String(cents % 100).padStart(2, "0");
  return `${value < 0 && cents > 0 ? "-" : ""}${groupThousands(integer)},${decimals}`;
}
