// Short labels of reading warnings and the word share of two texts.

import { normalizeSearchText } from "../../accounting/search";

// A 0 % rate: "0 %" or "0,00 %", or VAT named with the figure 0 ("USt 0,00 €"); never the 0 inside "100,00".
const zeroRatePattern =
  /(?<![\d.,])0(?:,0{1,2})?\s*%|(?:mehrwertsteuer|umsatzsteuer|ust|mwst)\.?:?\s*0(?:,0{1,2})?(?![\d,.%])/;

function labelOf(warning: string): string {
  const lower = warning.toLowerCase();
  const has = (...words: string[]) => words.some((word) => lower.includes(word));
  if (has("reverse", "umkehr", "steuerschuld")) return "Reverse-Charge prüfen";
  if (zeroRatePattern.test(lower)) return "0 % USt prüfen";
  if (has("gemischt", "7/19", "split")) return "Steuer prüfen";
  if (has("lieferant")) return "Lieferant fehlt";
  // A date that was read but lies outside its month is there: it is to be checked.
  if (has("liegt nach dem monatsende", "mehr als ein jahr vor")) return "Datum prüfen";
  if (has("datum")) return "Datum fehlt";
  if (has("brutto")) return "Brutto fehlt";
  if (has("steuersatz")) return "Steuersatz fehlt";
  if (has("abweichung", "bankbetrag")) return warning;
  if (has("unplausibel", "netto")) return "Rechnung prüfen";
  if (has("nicht lesbar", "konnte nicht")) return "Nicht lesbar";
  if (has("analyse")) return "Analyse prüfen";
  return warning.length > 36 ? `${warning.slice(0, 33).trim()}...` : warning;
}

/** One short label per warning, each once, in the order of first occurrence. */
export function warningLabels(warnings: readonly string[]): string[] {
  const labels: string[] = [];
  for (const warning of warnings) {
    const label = labelOf(String(warning ?? "")).trim();
    if (label && !labels.includes(label)) labels.push(label);
  }
  return labels;
}

/** The share of the first text's words (3 characters or more) that occur in the second text. */
export function tokenShare(textA: string, textB: string): number {
  const words = normalizeSearchText(String(textA ?? ""))
    .split(" ")
    .filter((word) => word.length >= 3);
  const other = normalizeSearchText(String(textB ?? ""));
  if (words.length === 0 || !other) return 0;
  return words.filter((word) => other.includes(word)).length / words.length;
}

/**
 * The question before booking, checking or saving a receipt whose reading left doubts or whose
 * figures do not add up, naming each; `action` is the verb ("buchen", "speichern"); a `credit`
 * (a gross below 0) lowers the input VAT.
 */
export function doubtsQuestion(
  doubts: readonly string[],
  problems: readonly string[] = [],
  action: "buchen" | "speichern" = "buchen",
  credit = false,
): string {
  const list = (items: readonly string[]) => items.map((item) => `• ${item}`).join("\n");
  const parts: string[] = [];
  if (problems.length > 0) parts.push(`Die Werte dieses Belegs stimmen nicht:\n\n${list(problems)}`);
  if (doubts.length > 0) parts.push(`Hinweise zu diesem Beleg:\n\n${list(doubts)}`);
  const ask = doubts.length > 0 ? `Trotz Hinweis ${action}?` : `Trotzdem ${action}?`;
  const after = action === "buchen" ? "Nach dem Buchen" : "Nach dem Speichern";
  const effect = credit ? "senkt die Gutschrift die Vorsteuer (Kz 66)" : "zählt seine USt zur Vorsteuer (Kz 66)";
  return `${parts.join("\n\n")}\n\n${after} ${effect}. ${ask} Abbrechen = Beleg unter Bearbeiten korrigieren.`;
}
