// Local reading of a purchase receipt or incoming invoice from plain text (PDF text layer or OCR).
// Pure: never throws; whatever it is unsure of becomes a German warning.
// Labels and keywords match only where a word begins ("Summe" is not found in "Zwischensumme",
// "ust" not in "Industrie"), but may open a compound ("Brutto" in "Bruttobetrag").

import { netFromGross, roundToCents, vatFromGross } from "../accounting/money";
import type { VatSplit } from "../accounting/records";
import { cleanSupplierName, isUnlikelySupplier, knownSupplierName, receiptKeywords, wordEnd, wordStart } from "../accounting/supplier-names";

export interface ReceiptExtraction {
  supplier?: string;
  /** ISO date. */
  invoiceDate?: string;
  invoiceNumber?: string;
  grossAmount?: number;
  netAmount?: number;
  vatAmount?: number;
  vatRate?: number | "mixed";
  vatSplit?: VatSplit;
  warnings: string[];
  /** The normalised input text. */
  rawText: string;
}

export interface AmountToken {
  text: string;
  start: number;
  end: number;
}

export const receiptWarnings = {
  noSupplier: "Lieferant konnte nicht sicher erkannt werden.",
  noDate: "Rechnungsdatum konnte nicht sicher erkannt werden.",
  noGross: "Bruttobetrag konnte nicht sicher erkannt werden.",
  unrealisticNumbers: "Unrealistische OCR-Zahlen wurden ignoriert. Bitte Betrag und Steuer manuell prüfen.",
  mixedRate: "Gemischter Beleg mit 7 % und 19 % erkannt. Bitte Netto/USt vor dem Speichern prüfen.",
  noRate: "Steuersatz konnte nicht sicher erkannt werden.",
  foodRate: "Steuersatz wurde wegen Lebensmittel-/Metzgerei-Beleg als 7%-Vorschlag markiert. Bitte manuell prüfen.",
  vatDerived: "USt-Betrag wurde aus Netto und Brutto abgeleitet, weil OCR offenbar den Steuersatz als Betrag gelesen hat.",
  amountsInconsistent: "Netto, USt und Brutto passen nicht sauber zusammen.",
} as const;

/** The receipt rates of a German business, the parser's default. */
export const germanReceiptRates: readonly number[] = [19, 7, 0];

/** The mixed-rate warning naming the rates found, lowest first. */
function mixedRateWarning(found: readonly number[]): string {
  const listed = [...found].sort((a, b) => a - b);
  if (listed.join() === "7,19") return receiptWarnings.mixedRate;
  const named = `${listed.slice(0, -1).map((rate) => `${rate} %`).join(", ")} und ${listed[listed.length - 1]} %`;
  return `Gemischter Beleg mit ${named} erkannt. Bitte Netto/USt vor dem Speichern prüfen.`;
}

function foodRateWarning(rate: number): string {
  return rate === 7 ? receiptWarnings.foodRate : receiptWarnings.foodRate.replace("7%-Vorschlag", `${rate}%-Vorschlag`);
}

/** The reduced rate for food: 7 % in Germany, 10 % in Austria; nothing when the rates have neither. */
function foodRateOf(rates: readonly number[]): number | undefined {
  return [7, 10].find((rate) => rates.includes(rate));
}

const netLabels = ["netto/warenwert", "gesamt netto", "net amount", "subtotal", "zwischensumme", "netto"];
const vatLabels = ["gesamt mwst", "mwst betrag", "ust", "u.st", "mwst", "mehrwertsteuer", "umsatzsteuerbetrag", "umsatzsteuer", "vat"];
const grossLabels = ["brutto", "gesamtbetrag", "zahlart", "endbetrag", "zu zahlen", "summe", "total"];
const foodWords = [
  "metzgerei", "fleischerei", "baeckerei", "bäckerei", "baecker", "bäcker", "lebensmittel", "supermarkt",
  "foodservice", "rewe", "edeka", "lidl", "metro",
];
const zeroRateWords = ["steuerfrei", "reverse charge", "innergemeinschaftlich", "nicht steuerbar"];

const maxAmount = 100000;
const maxDigits = 10;

const letterClass = "A-Za-zÄÖÜäöüß";

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
}

/** A label as a pattern that begins a word; a blank inside may be missing or repeated when asked. */
function labelPattern(label: string, flexibleBlanks = false): string {
  const parts = label.split(" ").map(escapeRegExp);
  return wordStart + parts.join(flexibleBlanks ? " *" : " ");
}

const labelRegExps = new Map<string, RegExp>();
function labelRegExp(label: string): RegExp {
  let pattern = labelRegExps.get(label);
  if (!pattern) {
    pattern = new RegExp(labelPattern(label), "iu");
    labelRegExps.set(label, pattern);
  }
  return pattern;
}

function containsLabel(text: string, label: string): boolean {
  return labelRegExp(label).test(text);
}

export function normalizeReceiptText(text: string): string {
  return (text ?? "")
    .replace(/\r/g, "\n")
    .replace(/\|/g, " ")
    .replace(/[ \t]+/g, " ")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

function receiptLines(rawText: string): string[] {
  return rawText
    .split("\n")
    .map((line) => line.trim())
    .filter(Boolean);
}

const groupedAmount = /[+-]?\d{1,3}(?:[. ]\d{3})*,\d{2}/y;
const plainAmount = /-?\d+[.,]\d{2}/y;

function isAmountEdge(char: string | undefined): boolean {
  return char !== undefined && /[\d.,]/.test(char);
}

/** Money tokens with two decimals, left to right, not touching a digit, "." or "," on either side. */
export function amountTokens(text: string): AmountToken[] {
  const tokens: AmountToken[] = [];
  let at = 0;
  while (at < text.length) {
    let token: AmountToken | undefined;
    if (!isAmountEdge(text[at - 1])) {
      for (const form of [groupedAmount, plainAmount]) {
        form.lastIndex = at;
        const match = form.exec(text);
        if (match && !isAmountEdge(text[at + match[0].length])) {
          token = { text: match[0], start: at, end: at + match[0].length };
          break;
        }
      }
    }
    if (token) {
      tokens.push(token);
      at = token.end;
    } else {
      at += 1;
    }
  }
  return tokens;
}

function digitCount(text: string): number {
  return (text.match(/\d/g) ?? []).length;
}

/** The euros of a money text, or nothing when empty, unreadable or unrealistic. */
export function readAmount(token: string): number | undefined {
  const text = (token ?? "").trim();
  if (!text || digitCount(text) > maxDigits) return undefined;
  const negative = text.startsWith("-");
  let plain = text.replace(/[+-]/g, "").replace(/\s+/g, "");
  if (plain.includes(",")) plain = plain.replace(/\./g, "").replace(",", ".");
  const value = Number(plain);
  if (!Number.isFinite(value) || Math.abs(value) > maxAmount) return undefined;
  return roundToCents(negative ? -value : value);
}

const amountAfterLabel = "((?:[+-]?\\d{1,3}(?:[. ]\\d{3})*,\\d{2})|(?:-?\\d+(?:[.,]\\d{2})?))";
const untouchedAmount = `(?<![\\d.,])${amountAfterLabel}(?![\\d.,])`;

const labelledRegExps = new Map<string, { after: RegExp; before: RegExp }>();
function labelledPatterns(label: string): { after: RegExp; before: RegExp } {
  let patterns = labelledRegExps.get(label);
  if (!patterns) {
    const pattern = labelPattern(label);
    patterns = {
      after: new RegExp(`${pattern}[^\\n\\d-]{0,35}${untouchedAmount}`, "iu"),
      before: new RegExp(`${untouchedAmount}[^\\n${letterClass}]{0,12}${pattern}`, "iu"),
    };
    labelledRegExps.set(label, patterns);
  }
  return patterns;
}

const amountLabels = [...new Set([...netLabels, ...vatLabels, ...grossLabels])];
const anyAmountLabel = new RegExp(
  amountLabels
    .sort((a, b) => b.length - a.length)
    .map((label) => labelPattern(label))
    .join("|"),
  "giu",
);

/**
 * The amount of a line for a label list: where amount labels follow each other on one line
 * ("MwSt 7% Netto 5,70 MwSt 0,40"), an amount belongs to the nearest label before it, and the
 * list takes the first amount of its own labels; with none of its own, the line's last amount.
 */
function lineAmount(line: string, labels: readonly string[]): number | undefined {
  const read = (list: AmountToken[]) =>
    list.map((token) => readAmount(token.text)).filter((amount): amount is number => amount !== undefined);
  const tokens = amountTokens(line).filter((token) => !line.slice(token.start, token.end + 3).includes("%"));
  const marks = [...line.matchAll(anyAmountLabel)].map((match) => ({ at: match.index, text: match[0].toLowerCase() }));
  const own = read(
    tokens.filter((token) => {
      const owner = marks.filter((mark) => mark.at < token.start).pop();
      return owner !== undefined && labels.includes(owner.text);
    }),
  );
  const amounts = own.length > 0 ? own : read(tokens);
  return amounts.length > 0 ? amounts[amounts.length - 1] : undefined;
}

/** The amount a label names: on its line, after it on the text, or before it; first label wins. */
export function labelledAmount(text: string, labels: readonly string[]): number | undefined {
  const lines = receiptLines(text);
  for (const label of labels) {
    const line = lines.find((candidate) => containsLabel(candidate, label));
    if (line !== undefined) {
      const amount = lineAmount(line, labels);
      if (amount !== undefined) return amount;
    }
    const { after, before } = labelledPatterns(label);
    const following = after.exec(text);
    if (following) return readAmount(following[1]);
    const preceding = before.exec(text);
    if (preceding) return readAmount(preceding[1]);
  }
  return undefined;
}

interface AmountBlock {
  net?: number;
  vat?: number;
  gross?: number;
}

const blockMarkers = ["netto/warenwert", "mwst betrag", "gesamtbetrag", "gesamt mwst", "zahlart"].map(
  (marker) => new RegExp(labelPattern(marker, true), "iu"),
);

function nearRate(amount: number, rates: readonly number[]): boolean {
  return rates.some((rate) => rate > 0 && Math.abs(amount - rate) <= 0.02);
}

/** The tax summary at the foot of a till receipt: net, rate column, VAT and gross. */
function summaryBlock(lines: readonly string[], rates: readonly number[]): AmountBlock {
  for (let index = 0; index < lines.length; index += 1) {
    if (!blockMarkers.some((marker) => marker.test(lines[index]))) continue;
    const joined = lines.slice(index, index + 3).join(" ");
    const amounts = amountTokens(joined)
      .map((token) => readAmount(token.text))
      .filter((amount): amount is number => amount !== undefined);
    if (amounts.length < 2) continue;
    const rateAt = amounts.findIndex((amount) => nearRate(amount, rates));
    if (rateAt >= 0) {
      const netCandidates = amounts.slice(0, rateAt).filter((amount) => amount > 0);
      const others = amounts.slice(rateAt + 1).filter((amount) => amount > 1.5);
      const vat = others[0];
      const gross = others.length > 1 ? others[1] : others[0];
      const below = gross === undefined ? netCandidates : netCandidates.filter((amount) => amount < gross);
      const net = below[below.length - 1];
      if (net !== undefined || vat !== undefined || gross !== undefined) return { net, vat, gross };
    }
    if (/gesamtbetrag|zahlart/i.test(joined)) return { gross: amounts[amounts.length - 1] };
  }
  return {};
}

const keywordPatterns = receiptKeywords.map((keyword) => new RegExp(labelPattern(keyword), "iu"));
const lineDatePattern = /\d{2}[./-]\d{2}[./-]\d{2,4}/;

function isSupplierLine(line: string): boolean {
  if (line.length < 3 || line.length > 80) return false;
  if ((line.match(/[A-Za-zÄÖÜäöüß]/g) ?? []).length < 3) return false;
  if (digitCount(line) > 6) return false;
  const unusual = (line.match(/[^A-Za-zÄÖÜäöüß0-9 .,&+/()_-]/g) ?? []).length;
  if (unusual > Math.max(2, 0.15 * line.length)) return false;
  if (isUnlikelySupplier(line)) return false;
  if (lineDatePattern.test(line)) return false;
  return !keywordPatterns.some((pattern) => pattern.test(line));
}

function findSupplier(lines: readonly string[]): string | undefined {
  const known = knownSupplierName(lines.join("\n"));
  if (known) return known;
  for (const line of lines) {
    if (isSupplierLine(line)) return cleanSupplierName(line);
  }
  return undefined;
}

function isoDate(day: string, month: string, year: string): string | undefined {
  if (year.length === 3) return undefined;
  const fullYear = year.length === 2 ? `20${year}` : year.padStart(4, "0");
  const [y, m, d] = [Number(fullYear), Number(month), Number(day)];
  if (m < 1 || m > 12 || d < 1) return undefined;
  const daysInMonth = new Date(Date.UTC(y, m, 0)).getUTCDate();
  if (d > daysInMonth) return undefined;
  return `${fullYear}-${month.padStart(2, "0")}-${day.padStart(2, "0")}`;
}

const labelledDatePattern =
  /(?:rechnungsdatum|rechnungstag|belegdatum|lieferdatum|datum)[^\d\n]{0,25}(\d{1,2})[./](\d{1,2})[./](\d{2,4})(?!\d)/i;
const anyDatePattern = /\b(\d{1,2})[./](\d{1,2})[./](\d{2,4})\b/;
const isoDatePattern = /\b(20\d{2})-(\d{1,2})-(\d{1,2})\b/;

function findInvoiceDate(text: string): string | undefined {
  const labelled = labelledDatePattern.exec(text);
  if (labelled) {
    const date = isoDate(labelled[1], labelled[2], labelled[3]);
    if (date) return date;
  }
  const anywhere = anyDatePattern.exec(text);
  if (anywhere) return isoDate(anywhere[1], anywhere[2], anywhere[3]);
  const iso = isoDatePattern.exec(text);
  return iso ? isoDate(iso[3], iso[2], iso[1]) : undefined;
}

// The number after its label must contain a digit, so "Beleg-Nr. 4711" gives 4711 and not "Nr.".
const invoiceNumberPattern = new RegExp(
  wordStart +
    "(?:rechnung(?: +|-)?nr\\.?|rechnungsnummer|rechnungsnr\\.?|rg\\.? *nr\\.?|belegnummer|beleg(?:[ -]*(?:nr|nummer)\\.?)?" +
    "|invoice(?: *(?:no\\.?|number))?)" +
    "[\\s:=#-]*" +
    "(?=[A-Za-z0-9./_-]*\\d)([A-Za-z0-9][A-Za-z0-9./_-]{2,})",
  "iu",
);

function findInvoiceNumber(text: string): string | undefined {
  const match = invoiceNumberPattern.exec(text);
  return match ? match[1].trim() : undefined;
}

function hasRateMarker(text: string, rate: number): boolean {
  return new RegExp(`(?:^|\\D)${rate}(?:,0)? *%`).test(text);
}

interface RateFinding {
  rate?: number | "mixed";
  /** The rates marked with "%" in the text. */
  marked?: number[];
  fromFoodHint: boolean;
}

function findRate(text: string, supplier: string | undefined, amounts: AmountBlock, rates: readonly number[]): RateFinding {
  const lower = text.toLowerCase().replace(/\s+/g, " ");
  const marked = rates.filter((rate) => rate > 0 && hasRateMarker(lower, rate));
  if (marked.length > 1) return { rate: "mixed", marked, fromFoodHint: false };
  if (marked.length === 1) return { rate: marked[0], fromFoodHint: false };
  const { net, vat, gross } = amounts;
  if (
    zeroRateWords.some((word) => lower.includes(word)) ||
    /(?:^|\D)0 *%/.test(lower) ||
    (gross !== undefined && vat !== undefined && Math.abs(vat) < 0.01)
  ) {
    return { rate: 0, fromFoodHint: false };
  }
  if (gross !== undefined && net !== undefined && vat !== undefined && net !== 0) {
    const ratio = roundToCents((vat / net) * 100);
    for (const rate of rates) if (Math.abs(ratio - rate) <= 0.5) return { rate, fromFoodHint: false };
  }
  const foodRate = foodRateOf(rates);
  if (gross !== undefined && foodRate !== undefined) {
    const haystack = `${supplier ?? ""} ${text}`.toLowerCase();
    if (foodWords.some((word) => haystack.includes(word))) return { rate: foodRate, fromFoodHint: true };
  }
  return { fromFoodHint: false };
}

function reconcileAmounts(found: AmountBlock, rate: number | "mixed" | undefined): AmountBlock {
  let { net, vat, gross } = found;
  if (gross !== undefined && net !== undefined) {
    const difference = roundToCents(gross - net);
    const rateReadAsVat =
      vat !== undefined &&
      Math.abs(vat - difference) > 0.02 &&
      typeof rate === "number" &&
      Math.abs(vat - rate) <= 0.02 &&
      difference - vat > 1;
    if (vat === undefined || rateReadAsVat) vat = difference;
  } else if (gross !== undefined && typeof rate === "number") {
    net = netFromGross(gross, rate);
    vat = vat ?? vatFromGross(gross, rate);
  } else if (gross !== undefined && vat !== undefined) {
    net = roundToCents(gross - vat);
  } else if (net !== undefined && vat !== undefined) {
    gross = roundToCents(net + vat);
  }
  return { net, vat, gross };
}

/**
 * Reads supplier, date, number, amounts and rate of a receipt text; the rate is one of the
 * business's receipt rates (19/7/0 in Germany, 20/13/10/0 in Austria).
 */
export function parseReceiptText(text: string, rates: readonly number[] = germanReceiptRates): ReceiptExtraction {
  const rawText = normalizeReceiptText(text);
  const lines = receiptLines(rawText);
  const tokens = amountTokens(rawText);
  const allAmounts = tokens.map((token) => readAmount(token.text)).filter((amount): amount is number => amount !== undefined);

  const block = summaryBlock(lines, rates);
  const complete = block.net !== undefined && block.vat !== undefined && block.gross !== undefined;
  const net = complete ? block.net : (labelledAmount(rawText, netLabels) ?? block.net);
  const vat = complete ? block.vat : (labelledAmount(rawText, vatLabels) ?? block.vat);
  let gross = complete ? block.gross : (labelledAmount(rawText, grossLabels) ?? block.gross);
  if (gross === undefined && net !== undefined && vat !== undefined) gross = roundToCents(net + vat);
  if (gross === undefined && allAmounts.length > 0) {
    gross = allAmounts.reduce((largest, amount) => (Math.abs(amount) > Math.abs(largest) ? amount : largest));
  }

  const supplier = findSupplier(lines);
  const invoiceDate = findInvoiceDate(rawText);
  const invoiceNumber = findInvoiceNumber(rawText);
  const rate = findRate(rawText, supplier, { net, vat, gross }, rates);
  const amounts = reconcileAmounts({ net, vat, gross }, rate.rate);

  const warnings: string[] = [];
  if (!supplier) warnings.push(receiptWarnings.noSupplier);
  if (!invoiceDate) warnings.push(receiptWarnings.noDate);
  if (amounts.gross === undefined || amounts.gross === 0) warnings.push(receiptWarnings.noGross);
  if (tokens.some((token) => digitCount(token.text) > maxDigits || readAmount(token.text) === undefined)) {
    warnings.push(receiptWarnings.unrealisticNumbers);
  }
  if (rate.rate === "mixed") warnings.push(mixedRateWarning(rate.marked ?? []));
  if (rate.rate === undefined) warnings.push(receiptWarnings.noRate);
  if (rate.fromFoodHint && typeof rate.rate === "number") warnings.push(foodRateWarning(rate.rate));
  if (vat !== undefined && amounts.vat !== undefined && Math.abs(vat - amounts.vat) > 0.02) {
    warnings.push(receiptWarnings.vatDerived);
  }
  if (
    amounts.net !== undefined &&
    amounts.vat !== undefined &&
    amounts.gross !== undefined &&
    Math.abs(roundToCents(amounts.net + amounts.vat) - amounts.gross) > 0.02
  ) {
    warnings.push(receiptWarnings.amountsInconsistent);
  }

  const result: ReceiptExtraction = { warnings, rawText };
  if (supplier) result.supplier = supplier;
  if (invoiceDate) result.invoiceDate = invoiceDate;
  if (invoiceNumber) result.invoiceNumber = invoiceNumber;
  if (amounts.gross !== undefined) result.grossAmount = amounts.gross;
  if (amounts.net !== undefined) result.netAmount = amounts.net;
  if (amounts.vat !== undefined) result.vatAmount = amounts.vat;
  if (rate.rate !== undefined) result.vatRate = rate.rate;
  return result;
}
