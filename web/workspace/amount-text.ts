// German amount texts of the workspace's form fields.

import { roundToCents } from "../accounting/money";

/**
 * Reads an amount field: blanks trimmed; with a comma the dots are thousands separators and the
 * first comma is the decimal point, otherwise the dot is; empty or unreadable text is 0.
 */
export function parseAmountText(text: string | null | undefined): number {
  const trimmed = String(text ?? "").trim();
  if (!trimmed) return 0;
  const normalized = trimmed.includes(",") ? trimmed.replace(/\./g, "").replace(",", ".") : trimmed;
  if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(normalized)) return 0;
  const value = Number(normalized);
  return Number.isFinite(value) ? value : 0;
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
