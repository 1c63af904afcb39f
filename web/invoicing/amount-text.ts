import { roundToCents } from "../accounting/money";

// Amount fields of the invoicing editors hold German text; these read and write it.

/**
 * Reads an amount text: all blanks removed; with a comma the dots are thousands separators
 * and the first comma is the decimal point, otherwise the text is read as it is. Empty or
 * unreadable text gives undefined, so an editor can keep its previous amount.
 */
export function parseAmountText(text: string | null | undefined): number | undefined {
  const compact = String(text ?? "").replace(/\s+/g, "");
  if (!compact) return undefined;
  const normalized = compact.includes(",") ? compact.replace(/\./g, "").replace(",", ".") : compact;
  if (!/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(normalized)) return undefined;
  const value = Number(normalized);
  return Number.isFinite(value) ? value : undefined;
}

/** Two decimals with a decimal comma and no thousands dots (1234.5 gives "1234,50"); "" when not finite. */
export function formatAmountText(value: number | null | undefined): string {
  if (typeof value !== "number" || !Number.isFinite(value)) return "";
  return roundToCents(value).toFixed(2).replace(".", ",");
}
