// Signed amounts as bank statements write them: a sign before or after the figure
// ("-1.190,00", "1.190,00-", "-€12.40", "€-12.40"), thousands grouped by dots or blanks ("1 785,00"), a Soll/Haben marker after it ("1.190,00 S", "85,00 Haben"),
// a Soll/Haben column beside it, or the booking's own debit and credit words.
// Used by the statement import and by the invoice payment matching. Pure, never throws.

export type DebitCredit = "debit" | "credit";

/** Whole-word pattern source for Unicode text: no letter or digit on either side. */
function word(source: string): string {
  return `(?<![\\p{L}\\p{N}])(?:${source})(?![\\p{L}\\p{N}])`;
}

const markerSource = String.raw`(?:soll|haben|s|h)(?![\p{L}\p{N}-])`;
const amountTokenPattern = new RegExp(
  String.raw`(?:[+-][ ]*)?(?:(?:EUR|€)[ ]?[+-]?)?(?<![\d.,])(?:(?:\d{1,3}(?:\.\d{3})+|(?<![^\s+-])(?<![\p{L}\p{N}]-)[1-9]\d{0,2}(?:[ \u00a0]\d{3})+|\d+),\d{2}|\d{1,3}(?:,\d{3})+\.\d{2}|\d+\.\d{2})(?![\d])(?:[ ]*(?:EUR(?![\p{L}])|€)(?![ ]?[+-]?\d))?(?:[ ]*(?:[+-](?![ ]*\d)|${markerSource}))?`,
  "giu",
);
const trailingMarkerPattern = new RegExp(`(${markerSource})$`, "iu");
// Dates are figures too; they are masked before amounts are looked for, so that a period
// "01.03.2026 - 31.03.2026" never reads as the amount -31.03.
// A day and month without year ("02.03.") is a date too.
const dateLikePattern =
  /(?<!\d)(?:\d{4}-\d{2}-\d{2}|\d{1,2}[.\-/]\d{1,2}[.\-/](?:\d{4}|\d{2})|\d{1,2}\.\d{1,2}\.)(?![\d])/g;

// Capitals only for the common words; the bank terms in any case.
const creditWordPattern = new RegExp(`${word("HABEN|EINGANG")}|${word("gutschrift|zahlungseingang")}`, "u");
const creditWordPatternAnyCase = new RegExp(word("gutschrift|zahlungseingang"), "iu");
const debitWordPattern = new RegExp(word("SOLL|AUSGANG"), "u");
const debitWordPatternAnyCase = new RegExp(word("lastschrift|belastung|abbuchung"), "iu");
/** The Soll/Haben and direction words a booking text carries besides the amount. */
export const signWordsPattern = new RegExp(word("SOLL|HABEN|BELASTUNG|GUTSCHRIFT|AUSGANG|EINGANG"), "gu");

/**
 * "S" or "Soll" is a debit, "H" or "Haben" a credit (any case), and so are the English codes
 * ("D", "DR", "DBIT", "Debit"; "C", "CR", "CRDT", "Credit") and a sign alone ("-", "+");
 * anything else says nothing.
 */
export function debitCreditMarker(text: string | undefined): DebitCredit | undefined {
  const folded = String(text ?? "")
    .trim()
    .toLowerCase();
  if (/^(?:s|soll|d|dr|dbit|debit|-|−)$/.test(folded)) return "debit";
  if (/^(?:h|haben|c|cr|crdt|credit|\+)$/.test(folded)) return "credit";
  return undefined;
}

/** The amount with the sign the marker gives it; without a marker the amount as it is. */
export function withMarker(amount: number, marker: DebitCredit | undefined): number {
  if (marker === "debit") return -Math.abs(amount);
  if (marker === "credit") return Math.abs(amount);
  return amount;
}

// A figure in German form (comma decimals, dots grouping thousands) or in English form (point
// decimals, commas grouping thousands: "1,500.00" is fifteen hundred, never 1,50).
const germanFigurePattern = /^(?:\d{1,3}(?:\.\d{3})+|\d+)(?:,\d*)?$/;
const englishFigurePattern = /^(?:\d{1,3}(?:,\d{3})+\.\d*|\d+\.\d*|\.\d+)$/;

/** How a file writes its figures, where one alone is ambiguous ("1.500", "1,500"). */
export type NumberForm = "german" | "english";

// One separator before three digits and nothing else: thousands in one form, decimals in the other.
const groupedThousandsPattern = /^[1-9]\d{0,2}([.,])\d{3}$/;

function readFigure(figure: string, form?: NumberForm): number | undefined {
  let magnitude: string;
  const grouped = form ? groupedThousandsPattern.exec(figure) : null;
  if (grouped && (grouped[1] === "." ? form === "german" : form === "english")) magnitude = figure.replace(/[.,]/, "");
  else if (englishFigurePattern.test(figure)) magnitude = figure.replace(/,/g, "");
  else if (germanFigurePattern.test(figure)) magnitude = figure.replace(/\./g, "").replace(",", ".");
  else return undefined;
  if (!/^(?:\d+(?:\.\d*)?|\.\d+)$/.test(magnitude)) return undefined;
  const value = Number(magnitude);
  return Number.isFinite(value) ? value : undefined;
}

/** True when a cell's figure can only be English: a point before one or two decimals ("12.40", "1,500.00"). */
export function hasEnglishDecimals(text: string): boolean {
  return /\d\.\d{1,2}(?!\d)/.test(text);
}

/**
 * A cell that holds one amount: German form when it has a comma, else the dot is the decimal
 * point; a sign before or after it or parentheses around it (accounting's negative),
 * "€"/"EUR" and a trailing Soll/Haben marker allowed. The file's number form settles a figure
 * such as "1.500" or "1,500": fifteen hundred where it groups thousands that way; without one
 * the dot is a decimal point and the comma a decimal comma.
 */
export function readAmountCell(text: string, form?: NumberForm): number | undefined {
  let compact = String(text ?? "")
    .replace(/[−–—]/g, "-")
    .replace(/\s+/g, "")
    .replace(/€|EUR/gi, "");
  // Thousands grouped by apostrophes ("1'190,00"): the groups are taken as dots or commas would be.
  if (compact.includes("'") || compact.includes("’"))
    compact = /^[^'’]*\d{1,3}(?:['’]\d{3})+(?:[.,]\d+)?[^'’\d]*$/.test(compact) ? compact.replace(/['’]/g, "") : "";
  const parenthesised = /^\(([^()+-]+)\)$/.exec(compact);
  if (parenthesised) compact = parenthesised[1];
  const marker = trailingMarkerPattern.exec(compact);
  if (marker) compact = compact.slice(0, marker.index);
  const sign = /^([+-]?)(.*?)([+-]?)$/.exec(compact);
  if (!sign || (sign[1] !== "" && sign[3] !== "")) return undefined;
  const value = readFigure(sign[2], form);
  if (value === undefined) return undefined;
  if (parenthesised) return marker ? undefined : -value;
  const signed = sign[1] === "-" || sign[3] === "-" ? -value : value;
  return withMarker(signed, marker ? debitCreditMarker(marker[1]) : undefined);
}

/** The direction a booking's own words give it ("Gutschrift", "Lastschrift", "HABEN"); nothing without such a word. */
export function directionFromWords(text: string): DebitCredit | undefined {
  if (creditWordPattern.test(text) || creditWordPatternAnyCase.test(text)) return "credit";
  if (debitWordPattern.test(text) || debitWordPatternAnyCase.test(text)) return "debit";
  return undefined;
}

/** The signed value of an amount token found in a statement line whose words give `direction`. */
function readTokenInLine(token: string, direction: DebitCredit | undefined): number | undefined {
  const compact = token.replace(/\s+/g, "").replace(/€|EUR/gi, "");
  const marker = trailingMarkerPattern.exec(compact);
  const figure = (marker ? compact.slice(0, marker.index) : compact).replace(/^[+-]|[+-]$/g, "");
  const value = readFigure(figure);
  if (value === undefined) return undefined;
  if (marker) return withMarker(value, debitCreditMarker(marker[1]));
  if (/^-|-$/.test(compact)) return -value;
  if (/^\+|\+$/.test(compact)) return value;
  return direction === "debit" ? -value : value;
}

export interface AmountToken {
  text: string;
  value: number;
}

/** A figure counts as an amount with a currency, a sign, a marker or German decimals. */
function tokenCounts(token: string): boolean {
  return /EUR|€|[+-]/i.test(token) || /,\d{2}/.test(token) || trailingMarkerPattern.test(token.replace(/\s+/g, ""));
}

/** The amounts of a statement line in their order, each with its sign; dates are no amounts. */
export function statementAmountTokens(line: string): AmountToken[] {
  const masked = line.replace(dateLikePattern, (date) => " ".repeat(date.length));
  const tokens: AmountToken[] = [];
  // The line's words are read once, not for each of its figures.
  let direction: DebitCredit | undefined | null = null;
  for (const match of masked.matchAll(amountTokenPattern)) {
    const text = match[0].trim();
    if (!tokenCounts(text)) continue;
    if (direction === null) direction = directionFromWords(line);
    const value = readTokenInLine(text, direction);
    if (value !== undefined) tokens.push({ text, value });
  }
  return tokens;
}

/** The booking amount of a statement line (its last amount) with its sign; nothing without one. */
export function statementLineAmount(line: string): number | undefined {
  const tokens = statementAmountTokens(String(line ?? ""));
  return tokens.length > 0 ? tokens[tokens.length - 1].value : undefined;
}
