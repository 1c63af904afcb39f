// Local reading of a purchase receipt or incoming invoice from plain text (PDF text layer or OCR).
// Pure: never throws; whatever it is unsure of becomes a German warning.
// Labels and keywords match only where a word begins ("Summe" is not found in "Zwischensumme",
// "ust" not in "Industrie"), but may open a compound ("Brutto" in "Bruttobetrag").

import { amountInCents, netFromGross, roundToCents, vatFromGross } from "../accounting/money";
import { isSplitRate, splitFromLines, vatFitsRate, type SplitLine } from "../accounting/receipt-figures";
import type { VatSplit } from "../accounting/records";
import {
  cleanSupplierName,
  isUnlikelySupplier,
  knownSupplierName,
  receiptKeywords,
  wordEnd,
  wordStart,
} from "../accounting/supplier-names";
import { escapeRegExp } from "../base/regexp";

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
  vatDerived:
    "USt-Betrag wurde aus Netto und Brutto abgeleitet, weil OCR offenbar den Steuersatz als Betrag gelesen hat.",
  amountsInconsistent: "Netto, USt und Brutto passen nicht sauber zusammen.",
  reverseCharge:
    "Reverse Charge erkannt: Umsatzsteuer und Vorsteuer selbst in der Voranmeldung anmelden; Beleg bitte prüfen.",
} as const;

/** The receipt rates of a German business, the parser's default. */
export const germanReceiptRates: readonly number[] = [19, 7, 0];

/** The mixed-rate warning naming the rates found, lowest first. */
function mixedRateWarning(found: readonly number[]): string {
  const listed = [...found].sort((a, b) => a - b);
  if (listed.join() === "7,19") return receiptWarnings.mixedRate;
  const named = `${listed
    .slice(0, -1)
    .map((rate) => `${rate} %`)
    .join(", ")} und ${listed[listed.length - 1]} %`;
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
const vatLabels = [
  "gesamt mwst",
  "mwst betrag",
  "mwst-betrag",
  "ust-betrag",
  "steuerbetrag",
  "ust",
  "u.st",
  "mwst",
  "mehrwertsteuer",
  "umsatzsteuerbetrag",
  "umsatzsteuer",
  "vat",
];
// "Betrag" alone comes last: it is the total only where no other label names one.
const grossLabels = [
  "brutto",
  "gesamtbetrag",
  "rechnungsbetrag",
  "zahlart",
  "endbetrag",
  "endsumme",
  "zu zahlen",
  "zahlbetrag",
  "summe",
  "gesamt",
  "gesamtsumme",
  "gesamtpreis",
  "total",
  "betrag",
];
const foodWords = [
  "metzgerei",
  "fleischerei",
  "baeckerei",
  "bäckerei",
  "baecker",
  "bäcker",
  "lebensmittel",
  "supermarkt",
  "foodservice",
  "rewe",
  "edeka",
  "lidl",
  "metro",
];
const zeroRateWords = ["steuerfrei", "reverse charge", "innergemeinschaftlich", "nicht steuerbar"];

const maxAmount = 100000;
const maxDigits = 10;

const letterClass = "A-Za-zÄÖÜäöüß";

/** A label as a pattern that begins a word; a blank inside may be missing or repeated when asked. */
function labelPattern(label: string, flexibleBlanks = false): string {
  const parts = label.split(" ").map(escapeRegExp);
  return wordStart + parts.join(flexibleBlanks ? " *" : " ");
}

// "Gesamt" names the total only as a word of its own: "Gesamtersparnis 2,35" is none.
const wholeWordLabels = new Set(["gesamt"]);

/** An amount label as a pattern: `labelPattern`, ending with the word where the label must. */
function amountLabelPattern(label: string): string {
  return labelPattern(label) + (wholeWordLabels.has(label) ? wordEnd : "");
}

const labelRegExps = new Map<string, RegExp>();
function labelRegExp(label: string): RegExp {
  let pattern = labelRegExps.get(label);
  if (!pattern) {
    pattern = new RegExp(amountLabelPattern(label), "iu");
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

// "1.234,56", "1 234,56", and as suppliers abroad print it, "1,234.56".
const groupedAmount = /[+-]?\d{1,3}(?:[. ]\d{3})*,\d{2}/y;
const commaGroupedAmount = /[+-]?\d{1,3}(?:,\d{3})+\.\d{2}/y;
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
      for (const form of [groupedAmount, commaGroupedAmount, plainAmount]) {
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

// A number with a unit is a quantity, never money: "42,37 l", "12,50 kg", "3,20 km".
const quantityUnit = /^ *(?:kg|g|l|ltr|liter|km|m|m²|m2|h|std)(?![\p{L}\p{N}])/iu;

/** Whether the token of a text is a quantity by the unit after it. */
function isQuantity(text: string, token: AmountToken): boolean {
  return quantityUnit.test(text.slice(token.end));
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
  // The last separator is the decimal one.
  if (plain.lastIndexOf(",") > plain.lastIndexOf(".")) plain = plain.replace(/\./g, "").replace(",", ".");
  else plain = plain.replace(/,/g, "");
  const value = Number(plain);
  if (!Number.isFinite(value) || Math.abs(value) > maxAmount) return undefined;
  return roundToCents(negative ? -value : value);
}

const amountAfterLabel =
  "((?:[+-]?\\d{1,3}(?:[. ]\\d{3})*,\\d{2})|(?:[+-]?\\d{1,3}(?:,\\d{3})+\\.\\d{2})|(?:-?\\d+(?:[.,]\\d{2})?))";
// A number followed by "%" is a rate, never an amount ("MwSt 19 %").
const untouchedAmount = `(?<![\\d.,])${amountAfterLabel}(?![\\d.,]| *%| *(?:kg|g|l|ltr|liter|km|m|h|std)(?![\\p{L}\\p{N}]))`;

const labelledRegExps = new Map<string, { after: RegExp; before: RegExp }>();
function labelledPatterns(label: string): { after: RegExp; before: RegExp } {
  let patterns = labelledRegExps.get(label);
  if (!patterns) {
    const pattern = amountLabelPattern(label);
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
    .map((label) => amountLabelPattern(label))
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
  const tokens = amountTokens(line).filter(
    (token) => !line.slice(token.start, token.end + 3).includes("%") && !isQuantity(line, token),
  );
  const marks = [...line.matchAll(anyAmountLabel)].map((match) => ({ at: match.index, text: match[0].toLowerCase() }));
  const own = read(
    tokens.filter((token) => {
      const owner = marks.filter((mark) => mark.at < token.start).pop();
      return owner !== undefined && labels.includes(owner.text);
    }),
  );
  // Amounts that belong to another label ("Gesamt netto 100,00" for the gross) are not the list's.
  const amounts = own.length > 0 ? own : read(tokens.filter((token) => !marks.some((mark) => mark.at < token.start)));
  return amounts.length > 0 ? amounts[amounts.length - 1] : undefined;
}

/** Whether another amount label stands between a label and its amount ("Gesamt netto 100,00"). */
function otherLabelBetween(text: string, from: number, to: number): boolean {
  anyAmountLabel.lastIndex = 0;
  return [...text.slice(from, to).matchAll(anyAmountLabel)].some((match) => match.index > 0);
}

/** The amount a label names: on its line, after it on the text, or before it; first label wins. */
export function labelledAmount(text: string, labels: readonly string[]): number | undefined {
  const lines = receiptLines(text);
  for (const label of labels) {
    for (const line of lines.filter((candidate) => containsLabel(candidate, label))) {
      const amount = lineAmount(line, labels);
      if (amount !== undefined) return amount;
    }
    const { after, before } = labelledPatterns(label);
    const following = after.exec(text);
    if (following && !otherLabelBetween(text, following.index, following.index + following[0].length))
      return readAmount(following[1]);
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
    // Where the rate is printed with "%", an amount of 19,00 is money, not the rate column.
    const rateAt = /\d *%/.test(joined) ? -1 : amounts.findIndex((amount) => nearRate(amount, rates));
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

const monthNames = [
  "jan",
  "feb",
  "mär|mar|maer",
  "apr",
  "mai|may",
  "jun",
  "jul",
  "aug",
  "sep",
  "okt|oct",
  "nov",
  "dez|dec",
];
const monthWord = new RegExp(`^(?:${monthNames.map((names, index) => `(?<m${index + 1}>${names})`).join("|")})`, "iu");
const datePatterns = [
  /(?<![\d.,])(\d{1,2}) ?[./] ?(\d{1,2}) ?[./] ?(\d{2,4})(?![\d.,]*\d)/g,
  /(?<!\d)(20\d{2})-(\d{1,2})-(\d{1,2})(?!\d)/g,
  /(?<![\d.,])(\d{1,2})\.? *(\p{L}{3,10})\.? +(\d{4})(?!\d)/gu,
];
const dateLabel =
  /(?:rechnungsdatum|rechnungstag|belegdatum|lieferdatum|leistungsdatum|invoice date|datum|date)[^\d\n]{0,25}$/iu;

/** Every date in the text with where it stands, as ISO; an unreal one ("31.02.2026") as nothing. */
function datesIn(text: string): { at: number; date?: string }[] {
  const found: { at: number; date?: string }[] = [];
  datePatterns.forEach((pattern, form) => {
    for (const match of text.matchAll(pattern)) {
      let date: string | undefined;
      if (form === 0) date = isoDate(match[1], match[2], match[3]);
      else if (form === 1) date = isoDate(match[3], match[2], match[1]);
      else {
        const groups = monthWord.exec(match[2])?.groups ?? {};
        const month = Object.keys(groups).find((key) => groups[key] !== undefined);
        if (!month) continue;
        date = isoDate(match[1], month.slice(1), match[3]);
      }
      found.push({ at: match.index, date });
    }
  });
  return found.sort((a, b) => a.at - b.at);
}

/** The date after a date label, else the first date of the text; nothing when that one is unreal. */
function findInvoiceDate(text: string): string | undefined {
  const dates = datesIn(text);
  const labelled = dates.find(({ at }) => dateLabel.test(text.slice(Math.max(0, at - 40), at)));
  return (labelled ?? dates[0])?.date;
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
  return new RegExp(`(?:^|[^\\d.,])${rate}(?:[.,]0{1,2})? *%`).test(text);
}

// ---------------------------------------------------------------------------------------
// Paragraph numbers and VAT-free notes

// "§ 19 UStG", "§19 Abs. 1 UStG", "§ 6 Abs. 1 Z 27 UStG": the numbers are no amounts.
const paragraphReference = /§+ *\d+[a-z]?(?: *(?:Abs\.?|Absatz|Z|Ziff\.?|Nr\.?|Satz|S\.) *\d+[a-z]?)*/giu;
const smallBusinessNote = /§ *19 *(?:Abs\.? *1 *)?UStG|Kleinunternehmer/iu;

// A credit note names itself in a title line, alone or with its number ("Gutschrift Nr. GS-12"),
// never in an item line ("Gutschrift Pfand -0,25").
const creditTitle =
  /^(?:gutschrift|stornorechnung|credit note)(?: *(?:nr\.?|nummer|no\.?))?(?: *[:#]? *(?=[A-Za-z./-]*\d)[A-Za-z0-9./-]+)?$/imu;

const reverseChargeNote = /reverse[ -]?charge|steuerschuldnerschaft des leistungsempf/iu;

/**
 * Whether the text says that no VAT is charged on it: a small business (§ 19 UStG,
 * "Kleinunternehmer") or the tax owed by the recipient (reverse charge).
 */
export function chargesNoVat(text: string): boolean {
  return smallBusinessNote.test(text) || reverseChargeNote.test(text);
}

/** Whether the text is a supplier's credit note. */
export function isCreditNoteText(text: string): boolean {
  return creditTitle.test(text);
}

// "exkl. USt", "ohne MwSt": the amount is a net; "Rechnungsbetrag inkl. USt": the amount is the total.
const taxWord = "(?:der\\s+)?(?:ges(?:etzl)?\\.?\\s*)?(?:ust|mwst|mehrwertsteuer|umsatzsteuer|vat)\\.?";
const exclusiveTax = new RegExp(`${wordStart}(?:exkl|excl|ohne)\\.?\\s*${taxWord}${wordEnd}`, "giu");
const inclusiveTax = new RegExp(`${wordStart}(?:inkl|incl|einschl)\\.?\\s*${taxWord}(?![^\\n]*%)`, "iu");
const anyGrossLabel = new RegExp(grossLabels.map((label) => amountLabelPattern(label)).join("|"), "iu");

/** The text with tax words that only qualify another label turned into that label's sense. */
function withQualifiedTaxWords(text: string): string {
  return text
    .replace(exclusiveTax, "Netto")
    .split("\n")
    .map((line) => {
      // Only between the total's label and its amount: "Gesamt 25,00 inkl. MwSt 1,64" names a VAT.
      const match = inclusiveTax.exec(line);
      const before = match ? line.slice(0, match.index) : "";
      if (!match || !anyGrossLabel.test(before) || amountTokens(before).length > 0) return line;
      return `${line.slice(0, match.index)}${line.slice(match.index + match[0].length)}`;
    })
    .join("\n");
}

// Cash handed over and change, and prices per litre, kilo or piece, are never the total.
const cashLine = new RegExp(`${wordStart}(?:gegeben|geg\\.|bar|rückgeld|rueckgeld|wechselgeld|zurück)${wordEnd}`, "iu");
const unitPrice = /^ *(?:€|eur)? *\/ *(?:l|ltr|kg|g|stk|st|m)\b/iu;

// Labels that name the total even on a line with a cash word ("Summe bar 6,48").
const totalLabel = new RegExp(
  grossLabels
    .filter((label) => label !== "zahlart" && label !== "betrag")
    .map((label) => amountLabelPattern(label))
    .join("|"),
  "iu",
);

/** The total a label names, never on a line of cash handed over or change ("Zahlart Bar 50,00"). */
function printedTotal(lines: readonly string[]): number | undefined {
  const kept = lines.filter((line) => !cashLine.test(line) || totalLabel.test(line));
  return labelledAmount(kept.join("\n"), grossLabels);
}

/** The amounts a total may be, for a receipt without a total label. */
function totalCandidates(lines: readonly string[]): number[] {
  return lines
    .filter((line) => !cashLine.test(line))
    .flatMap((line) =>
      amountTokens(line)
        .filter(
          (token) =>
            !unitPrice.test(line.slice(token.end)) &&
            !isQuantity(line, token) &&
            !/[x×*] *$/iu.test(line.slice(0, token.start)),
        )
        .map((token) => readAmount(token.text))
        .filter((amount): amount is number => amount !== undefined),
    );
}

// OCR reads the 1 of a rate as l or I ("l9%", "I9 %").
const misreadRate = /(?<![\p{L}\p{N}])[lI](\d(?:[.,]\d{1,2})?) *%/gu;

/** The text with a rate whose 1 OCR read as a letter written with its digit. */
function withRateDigits(text: string): string {
  return text.replace(misreadRate, "1$1 %");
}

/** The text with every paragraph reference reduced to its sign. */
function withoutParagraphNumbers(text: string): string {
  return text.replace(paragraphReference, "§");
}

// ---------------------------------------------------------------------------------------
// VAT tables: one line per rate, as tills and invoices print them

const rateInLine = /(?<![\d.,])(\d{1,2})(?:[.,](\d{1,2}))? *%/g;
const tipWords = /\b(?:trinkgeld|tip|bedienungsgeld)\b/iu;
// Parts of a total outside VAT: a tip, a tourist tax, a cost passed through untaxed.
const untaxedPartWords =
  /\b(?:trinkgeld|tip|bedienungsgeld|kurtaxe|ortstaxe|nächtigungsabgabe|nicht steuerbar|steuerfrei|durchlaufender posten)\b/iu;

/** The one rate a line names ("A 19,00%", "MwSt D 7%"), when it names exactly one. */
function lineRate(line: string): number | undefined {
  const found = new Set<number>();
  for (const match of line.matchAll(rateInLine)) {
    if (match[2] !== undefined && Number(match[2]) !== 0) return undefined;
    found.add(Number(match[1]));
  }
  return found.size === 1 ? [...found][0] : undefined;
}

/** The amounts of a line that are no rate: tokens not followed by "%". */
function lineAmounts(line: string): number[] {
  return amountTokens(line)
    .filter((token) => !/^ *%/.test(line.slice(token.end)) && !isQuantity(line, token))
    .map((token) => readAmount(token.text))
    .filter((amount): amount is number => amount !== undefined && amount >= 0);
}

/**
 * Net, VAT and gross of one rate line: three amounts where net + VAT = gross and the VAT fits
 * the rate ("60,66 11,52 72,18", in any order), or two where the VAT fits the larger one taken
 * as gross ("119,90 € MwSt: 7,84 €") or as net ("Netto 5,70 MwSt 0,40"). Two amounts that fit
 * both ways give both readings, gross first; the receipt's total decides between them.
 */
function rateLineReadings(line: string, rate: number): SplitLine[] {
  if (!isSplitRate(rate)) return [];
  const amounts = lineAmounts(line);
  let best: SplitLine | undefined;
  for (let g = 0; g < amounts.length; g += 1) {
    for (let n = 0; n < amounts.length; n += 1) {
      for (let v = 0; v < amounts.length; v += 1) {
        if (g === n || g === v || n === v) continue;
        const [gross, net, vat] = [amounts[g], amounts[n], amounts[v]];
        if (amountInCents(net + vat) !== amountInCents(gross) || !vatFitsRate(net, vat, rate)) continue;
        if (!best || gross > best.gross) best = { rate, gross, net, vat };
      }
    }
  }
  if (best) return [best];
  if (amounts.length !== 2 || rate === 0) return [];
  const [large, small] = amounts[0] >= amounts[1] ? [amounts[0], amounts[1]] : [amounts[1], amounts[0]];
  const readings: SplitLine[] = [];
  const netOfGross = roundToCents(large - small);
  if (vatFitsRate(netOfGross, small, rate)) readings.push({ rate, gross: large, net: netOfGross, vat: small });
  if (vatFitsRate(large, small, rate))
    readings.push({ rate, gross: roundToCents(large + small), net: large, vat: small });
  return readings;
}

interface RateTable {
  /** The readings of each rate line, in text order. */
  rows: SplitLine[][];
  /** Indexes of the text lines the table was read from. */
  at: Set<number>;
}

/** The rate lines of a receipt; the rates may be any a split holds. */
function rateTable(lines: readonly string[]): RateTable {
  const rows: SplitLine[][] = [];
  const at = new Set<number>();
  lines.forEach((line, index) => {
    const rate = lineRate(line);
    if (rate === undefined) return;
    const readings = rateLineReadings(line, rate);
    if (readings.length === 0) return;
    at.add(index);
    rows.push(readings);
  });
  return { rows, at };
}

/** The rows' readings merged per rate: the first reading of each row, or the choice whose gross is `total`. */
function tableLines(rows: readonly SplitLine[][], total: number | undefined): SplitLine[] {
  const merge = (chosen: readonly SplitLine[]) => {
    const byRate = new Map<number, SplitLine>();
    for (const line of chosen) {
      const sum = byRate.get(line.rate);
      byRate.set(
        line.rate,
        sum
          ? {
              rate: line.rate,
              gross: roundToCents(sum.gross + line.gross),
              net: roundToCents(sum.net + line.net),
              vat: roundToCents(sum.vat + line.vat),
            }
          : { ...line },
      );
    }
    return [...byRate.values()];
  };
  const first = rows.map((readings) => readings[0]);
  const open = rows.filter((readings) => readings.length > 1).length;
  if (total === undefined || open === 0 || open > 6) return merge(first);
  for (let choice = 0; choice < 2 ** open; choice += 1) {
    let bit = 0;
    const chosen = rows.map((readings) => (readings.length > 1 ? readings[(choice >> bit++) & 1] : readings[0]));
    const gross = chosen.reduce((sum, line) => sum + line.gross, 0);
    if (amountInCents(gross) === amountInCents(total)) return merge(chosen);
  }
  return merge(first);
}

/**
 * A tip or another untaxed part on its own line: its amount, when it is the difference between
 * the total and the table.
 */
function tipAmount(lines: readonly string[], difference: number): number | undefined {
  for (const line of lines) {
    if (!untaxedPartWords.test(line)) continue;
    if (lineAmounts(line).some((amount) => amountInCents(amount) === amountInCents(difference))) return difference;
  }
  return undefined;
}

/**
 * The split of a one-rate receipt with a tip on its own line ("Trinkgeld 1,50"): the tip is a
 * 0 % part when the VAT fits the rest of the gross and not the whole ("Fahrpreis 23,50 /
 * Trinkgeld 1,50 / Gesamt 25,00"), or when the VAT fits the gross read and gross plus tip is
 * printed as well ("Summe 28,80 / Trinkgeld 3,20 / Gesamt 32,00"). Nothing otherwise.
 */
function tipSplit(lines: readonly string[], amounts: AmountBlock, rate: number): SplitLine[] | undefined {
  const { gross, vat } = amounts;
  if (gross === undefined || vat === undefined || !(rate > 0) || !(gross > 0)) return undefined;
  const tipLine = lines.find((line) => tipWords.test(line) && lineAmounts(line).length > 0);
  if (!tipLine) return undefined;
  const tip = lineAmounts(tipLine).pop() as number;
  if (!(tip > 0) || tip >= gross) return undefined;
  const parts = (rated: number): SplitLine[] => [
    { rate: 0, gross: tip, net: tip, vat: 0 },
    { rate: rate as SplitLine["rate"], gross: rated, net: roundToCents(rated - vat), vat },
  ];
  const fitsWhole = vatFitsRate(roundToCents(gross - vat), vat, rate);
  const rest = roundToCents(gross - tip);
  if (!fitsWhole && vatFitsRate(roundToCents(rest - vat), vat, rate)) return parts(rest);
  const withTip = roundToCents(gross + tip);
  const printed = totalCandidates(lines.filter((line) => line !== tipLine));
  if (fitsWhole && printed.some((amount) => amountInCents(amount) === amountInCents(withTip))) return parts(gross);
  return undefined;
}

/**
 * The amounts when the total read is the net: "Summe 100,00 / zzgl. 19 % MwSt 19,00 / Gesamtsumme
 * 119,00" read 100,00 as the gross. Taken only when the VAT does not fit the gross read, fits
 * it as the net, and net plus VAT is printed.
 */
function withNetReadAsGross(lines: readonly string[], amounts: AmountBlock, rate: number): AmountBlock {
  const { gross, vat } = amounts;
  if (gross === undefined || vat === undefined || !(rate > 0) || !(gross > 0) || !(vat > 0)) return amounts;
  if (vatFitsRate(roundToCents(gross - vat), vat, rate) || !vatFitsRate(gross, vat, rate)) return amounts;
  const total = roundToCents(gross + vat);
  if (!totalCandidates(lines).some((amount) => amountInCents(amount) === amountInCents(total))) return amounts;
  return { net: gross, vat, gross: total };
}

interface RateFinding {
  rate?: number | "mixed";
  /** The rates marked with "%" in the text. */
  marked?: number[];
  fromFoodHint: boolean;
}

function findRate(
  text: string,
  supplier: string | undefined,
  amounts: AmountBlock,
  rates: readonly number[],
): RateFinding {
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
  // Without a net, the rate the printed VAT fits on the rest of the gross.
  if (gross !== undefined && net === undefined && vat !== undefined && vat > 0 && gross > vat) {
    const found = rates.find((rate) => rate > 0 && vatFitsRate(roundToCents(gross - vat), vat, rate));
    if (found !== undefined) return { rate: found, fromFoodHint: false };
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
    // A printed VAT is kept: the net is what remains of the gross.
    net = vat !== undefined ? roundToCents(gross - vat) : netFromGross(gross, rate);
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
  const smallBusiness = smallBusinessNote.test(rawText);
  // Amounts and rates are read from the text without paragraph numbers ("§ 19 UStG").
  const scanText = withRateDigits(withQualifiedTaxWords(withoutParagraphNumbers(rawText)));
  const lines = receiptLines(scanText);
  const tokens = amountTokens(scanText);

  const table = rateTable(lines);
  const supplier = findSupplier(receiptLines(rawText));
  const invoiceDate = findInvoiceDate(rawText);
  const invoiceNumber = findInvoiceNumber(rawText);
  const warnings: string[] = [];
  const tableRead = table.rows.length > 0 ? readTable(table, lines) : undefined;

  let amounts: AmountBlock;
  let rate: RateFinding;
  let split: SplitLine[] = [];
  let vat: number | undefined;
  if (tableRead) {
    ({ amounts, split } = tableRead);
    vat = amounts.vat;
    rate = {
      rate: split.length > 1 ? "mixed" : split[0].rate,
      marked: split.map((line) => line.rate),
      fromFoodHint: false,
    };
  } else {
    const block = summaryBlock(lines, rates);
    const complete = block.net !== undefined && block.vat !== undefined && block.gross !== undefined;
    const net = complete ? block.net : (labelledAmount(scanText, netLabels) ?? block.net);
    vat = complete ? block.vat : (labelledAmount(scanText, vatLabels) ?? block.vat);
    let gross = complete ? block.gross : (printedTotal(lines) ?? block.gross);
    if (gross === undefined && net !== undefined && vat !== undefined) gross = roundToCents(net + vat);
    const candidates = totalCandidates(lines);
    if (gross === undefined && candidates.length > 0) {
      gross = candidates.reduce((largest, amount) => (Math.abs(amount) > Math.abs(largest) ? amount : largest));
    }
    if (smallBusiness && gross !== undefined) {
      // A small business charges no VAT: the total is the net.
      vat = 0;
      rate = { rate: 0, fromFoodHint: false };
      amounts = { net: gross, vat: 0, gross };
    } else {
      rate = findRate(scanText, supplier, { net, vat, gross }, rates);
      amounts = reconcileAmounts({ net, vat, gross }, rate.rate);
      if (typeof rate.rate === "number") amounts = withNetReadAsGross(lines, amounts, rate.rate);
      const tipped = typeof rate.rate === "number" ? tipSplit(lines, amounts, rate.rate) : undefined;
      if (tipped) {
        split = tipped;
        const sum = (key: "gross" | "net" | "vat") =>
          roundToCents(tipped.reduce((total, line) => total + line[key], 0));
        amounts = { gross: sum("gross"), net: sum("net"), vat: sum("vat") };
        rate = { rate: "mixed", marked: tipped.map((line) => line.rate), fromFoodHint: false };
      }
    }
  }

  if (!supplier) warnings.push(receiptWarnings.noSupplier);
  if (!invoiceDate) warnings.push(receiptWarnings.noDate);
  if (amounts.gross === undefined || amounts.gross === 0) warnings.push(receiptWarnings.noGross);
  if (tokens.some((token) => digitCount(token.text) > maxDigits || readAmount(token.text) === undefined)) {
    warnings.push(receiptWarnings.unrealisticNumbers);
  }
  // A table that adds up per rate needs no extra check; without one the mix is only named.
  if (rate.rate === "mixed" && split.length < 2) warnings.push(mixedRateWarning(rate.marked ?? []));
  if (rate.rate === undefined) warnings.push(receiptWarnings.noRate);
  if (rate.fromFoodHint && typeof rate.rate === "number") warnings.push(foodRateWarning(rate.rate));
  if (!tableRead && vat !== undefined && amounts.vat !== undefined && Math.abs(vat - amounts.vat) > 0.02) {
    warnings.push(receiptWarnings.vatDerived);
  }
  if (reverseChargeNote.test(rawText)) warnings.push(receiptWarnings.reverseCharge);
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
  // A credit note printed with positive amounts lowers the input VAT: every amount is negative.
  const sign = isCreditNoteText(rawText) && (amounts.gross ?? 0) > 0 ? -1 : 1;
  const signed = (value: number) => (value === 0 ? 0 : roundToCents(sign * value));
  if (amounts.gross !== undefined) result.grossAmount = signed(amounts.gross);
  if (amounts.net !== undefined) result.netAmount = signed(amounts.net);
  if (amounts.vat !== undefined) result.vatAmount = signed(amounts.vat);
  if (rate.rate !== undefined) result.vatRate = rate.rate;
  if (split.length > 1)
    result.vatSplit = splitFromLines(
      split.map((line) => ({ ...line, gross: signed(line.gross), net: signed(line.net), vat: signed(line.vat) })),
    );
  return result;
}

/**
 * The figures of a receipt with a VAT table: the table's sums per rate; the gross is the total
 * printed apart from the table ("Summe", "Gesamtbetrag") where there is one, and a tip between
 * table and total becomes a 0 % part.
 */
function readTable(table: RateTable, lines: readonly string[]): { amounts: AmountBlock; split: SplitLine[] } {
  const others = lines.filter((_line, index) => !table.at.has(index));
  const printed = printedTotal(others);
  const split = tableLines(table.rows, printed).sort((a, b) => a.rate - b.rate);
  const tableGross = roundToCents(split.reduce((sum, line) => sum + line.gross, 0));
  let gross = printed ?? tableGross;
  if (printed !== undefined && printed > tableGross) {
    const tip = tipAmount(others, roundToCents(printed - tableGross));
    if (tip !== undefined) {
      const zero = split.find((line) => line.rate === 0);
      if (zero) Object.assign(zero, { gross: roundToCents(zero.gross + tip), net: roundToCents(zero.net + tip) });
      else split.unshift({ rate: 0, gross: tip, net: tip, vat: 0 });
    }
  }
  if (split.length === 1 && amountInCents(gross) === amountInCents(split[0].gross)) gross = split[0].gross;
  const net = roundToCents(split.reduce((sum, line) => sum + line.net, 0));
  const vat = roundToCents(split.reduce((sum, line) => sum + line.vat, 0));
  return { amounts: { net, vat, gross }, split };
}
