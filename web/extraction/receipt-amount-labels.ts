import { amountInCents, roundToCents } from "../accounting/money";
import { wordEnd, wordStart } from "../accounting/supplier-names";
import { escapeRegExp } from "../base/regexp";

// The amounts of a receipt text: the labels of net, VAT and gross, the amount tokens of a line,
// the amount behind or before a label, the summary block of a till receipt and the total.

export interface AmountToken {
  text: string;
  start: number;
  end: number;
}

export const netLabels = [
  "netto/warenwert",
  "gesamt netto",
  "net amount",
  "total ht",
  "montant ht",
  "subtotal",
  "zwischensumme",
  "netto",
];
/** Net labels that may name a sum before discounts or shipping ("Zwischensumme 18,06 / Rabatt -1,81"). */
export const subtotalLabels = ["subtotal", "zwischensumme"];
export const vatLabels = [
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
export const grossLabels = [
  "brutto",
  "gesamtbetrag",
  "rechnungsbetrag",
  "zahlart",
  "endbetrag",
  "endsumme",
  "zu zahlen",
  "zahlbetrag",
  "gutschriftsbetrag",
  "gutschriftbetrag",
  "erstattungsbetrag",
  "summe",
  "gesamt",
  "gesamtsumme",
  "gesamtpreis",
  "total",
  "betrag",
];
export const foodWords = [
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
export const zeroRateWords = ["steuerfrei", "reverse charge", "innergemeinschaftlich", "nicht steuerbar"];

const maxAmount = 100000;
export const maxDigits = 10;

const letterClass = "A-Za-zÄÖÜäöüß";

/** A label as a pattern that begins a word; a blank inside may be missing or repeated when asked. */
export function labelPattern(label: string, flexibleBlanks = false): string {
  const parts = label.split(" ").map(escapeRegExp);
  return wordStart + parts.join(flexibleBlanks ? " *" : " ");
}

// "Gesamt" names the total only as a word of its own: "Gesamtersparnis 2,35" is none.
const wholeWordLabels = new Set(["gesamt"]);

// Words that begin with a VAT label but name no VAT amount: the return ("UStVA",
// "Umsatzsteuervoranmeldung"), the law ("UStG"), a VAT id ("USt-IdNr."): a tax advisor's item
// "Erstellung UStVA März 2026 150,00 €" is no VAT line.
const notTaxAmount = "(?!va|-?voranmeldung|-?erkl|g(?![\\p{L}])|-?id)";
// Nor does "Summe Artikel" name the total (the items before discount and shipping), nor "Total
// HT" or "Total TVA" (the net and the VAT of a French invoice; "Total TTC" is its total).
const labelsNotBefore: Record<string, string> = {
  ust: notTaxAmount,
  mwst: notTaxAmount,
  umsatzsteuer: notTaxAmount,
  summe: "(?! *(?:der )?(?:artikel|positionen|waren)(?![\\p{L}]))",
  total: "(?! *(?:ht|hors|tva|vat|net|excl)(?![\\p{L}]))",
};

/** An amount label as a pattern: `labelPattern`, ending with the word where the label must. */
export function amountLabelPattern(label: string): string {
  return labelPattern(label) + (wholeWordLabels.has(label) ? wordEnd : "") + (labelsNotBefore[label] ?? "");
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

/** What stands for a wide gap between a laid-out text's columns in `normalizeReceiptText`'s `keepGaps` form. */
export const columnGap = "\uE000";

/**
 * The text with line ends, bars and runs of blanks made plain. With `keepGaps`, a run of three
 * blanks or more, or a tab, (the gap between the columns of a laid-out text) becomes
 * `columnGap` instead of a blank: the text keeps its length, and no figure is read across a gap.
 */
export function normalizeReceiptText(text: string, keepGaps = false): string {
  const gapped = keepGaps ? (text ?? "").replace(/[ \t]*(?: {3}|\t)[ \t]*/g, columnGap) : (text ?? "");
  return gapped
    .replace(/\r/g, "\n")
    .replace(/\|/g, " ")
    .replace(/[ \t]+/g, " ")
    .replace(/\n{3,}/g, "\n\n")
    .replace(/^[\s\uE000]+|[\s\uE000]+$/gu, "");
}

// A minus OCR or the till set apart from its figure: "SUMME EUR - 0,25", "– 1,05", and after it
// as tills print a return: "0,25-". Not between two figures ("10,00-12,00").
const detachedMinus = /(?<=^|[\s\uE000])[-−–][ \t\uE000]+(?=\d)|(?<=^|[\s\uE000])[−–](?=\d)/gmu;
const trailingMinus = /(?<![\d.,])(\d{1,3}(?:\.\d{3})+,\d{2}|\d+[.,]\d{2})[-−–](?![\p{L}\p{N}-])/gu;

/** The text with every minus of a figure written right before it. */
export function withAttachedSigns(text: string): string {
  return text.replace(detachedMinus, "-").replace(trailingMinus, "-$1");
}

export function receiptLines(rawText: string): string[] {
  return rawText
    .split("\n")
    .map((line) => line.trim())
    .filter(Boolean);
}

// "1.234,56", "1 234,56", and as suppliers abroad print it, "1,234.56" and "10'000.00"; OCR
// also reads a decimal comma as a point and the reverse ("1.299.00", "1,299,00"). No group of
// thousands follows a leading 0, and no other digit does: "0.000,01" and "000,01" are misread.
const groupedAmount = /[+-]?(?:[1-9]\d{0,2}(?:[. ]\d{3})*|0),\d{2}/y;
const commaGroupedAmount = /[+-]?[1-9]\d{0,2}(?:,\d{3})+\.\d{2}/y;
const sameSeparatorAmount = /[+-]?[1-9]\d{0,2}(?:(?:\.\d{3})+\.|(?:,\d{3})+,)\d{2}/y;
const apostropheGroupedAmount = /[+-]?[1-9]\d{0,2}(?:['’]\d{3})+[.,]\d{2}/y;
const plainAmount = /-?(?:[1-9]\d*|0)[.,]\d{2}/y;
const amountForms = [groupedAmount, commaGroupedAmount, sameSeparatorAmount, apostropheGroupedAmount, plainAmount];

function isAmountEdge(char: string | undefined): boolean {
  return char !== undefined && /[\d.,'’]/.test(char);
}

/** Money tokens with two decimals, left to right, not touching a digit, "." or "," on either side. */
export function amountTokens(text: string): AmountToken[] {
  const tokens: AmountToken[] = [];
  let at = 0;
  while (at < text.length) {
    let token: AmountToken | undefined;
    if (!isAmountEdge(text[at - 1])) {
      for (const form of amountForms) {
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
export function isQuantity(text: string, token: AmountToken): boolean {
  return quantityUnit.test(text.slice(token.end));
}

export function digitCount(text: string): number {
  return (text.match(/\d/g) ?? []).length;
}

/** The euros of a money text, or nothing when empty, unreadable or unrealistic. */
export function readAmount(token: string): number | undefined {
  const text = (token ?? "").trim();
  if (!text || digitCount(text) > maxDigits) return undefined;
  const negative = text.startsWith("-");
  let plain = text.replace(/[+-]/g, "").replace(/[\s'’]+/g, "");
  // The last separator is the decimal one; the others group thousands.
  const decimals = /[.,](\d{2})$/.exec(plain);
  if (decimals) plain = `${plain.slice(0, decimals.index).replace(/[.,]/g, "")}.${decimals[1]}`;
  else if (plain.lastIndexOf(",") > plain.lastIndexOf(".")) plain = plain.replace(/\./g, "").replace(",", ".");
  else plain = plain.replace(/,/g, "");
  const value = Number(plain);
  if (!Number.isFinite(value) || Math.abs(value) > maxAmount) return undefined;
  return roundToCents(negative ? -value : value);
}

const amountAfterLabel = `((?:${[groupedAmount, commaGroupedAmount, sameSeparatorAmount, apostropheGroupedAmount]
  .map((form) => form.source)
  .join(")|(?:")})|(?:-?\\d+(?:[.,]\\d{2})?))`;
// A number followed by "%" is a rate, never an amount ("MwSt 19 %").
// Nor is a number that OCR split from its decimals or its other digits ("Summe 6 ,02",
// "2 .365,55", "1 0.000,01") a whole amount.
const untouchedAmount = `(?<![\\d.,])${amountAfterLabel}(?![\\d.,]| *%| +[.,]?\\d| *(?:kg|g|l|ltr|liter|km|m|h|std)(?![\\p{L}\\p{N}]))`;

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
  // Tokens and labels both stand in line order: one walk finds each token's nearest label before it.
  const ownTokens: AmountToken[] = [];
  const unlabelled: AmountToken[] = [];
  let owner = -1;
  for (const token of tokens) {
    while (owner + 1 < marks.length && marks[owner + 1].at < token.start) owner += 1;
    if (owner < 0) unlabelled.push(token);
    else if (labels.includes(marks[owner].text)) ownTokens.push(token);
  }
  const own = read(ownTokens);
  // Amounts that belong to another label ("Gesamt netto 100,00" for the gross) are not the list's.
  const amounts = own.length > 0 ? own : read(unlabelled);
  return amounts.length > 0 ? amounts[amounts.length - 1] : undefined;
}

/** Whether another amount label stands between a label and its amount ("Gesamt netto 100,00"). */
function otherLabelBetween(text: string, from: number, to: number): boolean {
  anyAmountLabel.lastIndex = 0;
  return [...text.slice(from, to).matchAll(anyAmountLabel)].some((match) => match.index > 0);
}

/** The amount a label names: on its line, after it on the text, or before it; first label wins. */
const amountOnlyLine = /^(?:€|eur)? *-?\d[\d., ]*\d *(?:€|eur)?$/iu;

/**
 * The amount alone on the line below a label alone on its line ("Gesamtbetrag" / "226,00 EUR").
 * Not where labels and amounts stand in blocks of their own: then the line before the label has
 * no amount, or the line after the amount is another amount alone.
 */
function amountBelow(lines: readonly string[], index: number, labels: readonly string[]): number | undefined {
  const [before, line, below, after] = [lines[index - 1], lines[index], lines[index + 1], lines[index + 2]];
  if (below === undefined || amountTokens(line).length > 0 || !amountOnlyLine.test(below)) return undefined;
  if (before === undefined || amountTokens(before).length === 0) return undefined;
  if (after !== undefined && amountOnlyLine.test(after)) return undefined;
  return lineAmount(below, labels);
}

export function labelledAmount(text: string, labels: readonly string[]): number | undefined {
  const lines = receiptLines(text);
  for (const label of labels) {
    for (let index = 0; index < lines.length; index += 1) {
      if (!containsLabel(lines[index], label)) continue;
      const amount = lineAmount(lines[index], labels) ?? amountBelow(lines, index, labels);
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

export interface AmountBlock {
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
export function summaryBlock(lines: readonly string[], rates: readonly number[]): AmountBlock {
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

// Cash handed over and change, and prices per litre, kilo or piece, are never the total.
// "Erhalten 50,00" opens its line ("Betrag dankend erhalten 25,00" is a total); umlauts may be
// written out ("Zurueck"); "Rückgabe" is change, "Rückgabe Pfand" a deposit return.
const givenWords = "gegeben|geg\\.|bar|(?<=^\\s*)erhalten";
const changeWords =
  "rückgeld|rueckgeld|wechselgeld|zurück|zurueck|retour|retourgeld|r(?:ü|ue)ckgabe(?! *(?:pfand|leergut|flaschen))";
const cashLine = new RegExp(`${wordStart}(?:${givenWords}|${changeWords})${wordEnd}`, "iu");
const givenLine = new RegExp(`${wordStart}(?:${givenWords})${wordEnd}`, "iu");
const changeLine = new RegExp(`${wordStart}(?:${changeWords})${wordEnd}`, "iu");
const unitPrice = /^ *(?:€|eur)? *\/ *(?:l|ltr|kg|g|stk|st|m)\b/iu;

// Labels that name the total even on a line with a cash word ("Summe bar 6,48").
const totalLabel = new RegExp(
  grossLabels
    .filter((label) => label !== "zahlart" && label !== "betrag")
    .map((label) => amountLabelPattern(label))
    .join("|"),
  "iu",
);

// Also inside a compound: "Mengenrabatt 10%", "Preisnachlass 7 %", "Geschenkgutschein".
export const discountWords = /rabatt|nachlass|skonto|ersparnis|preisvorteil|sparen|coupon|gutschein/iu;

/**
 * Whether a line names a discount or a voucher before any total label: "Rabatt vor
 * Rechnungsbetrag -2,50", "Gutschein -5,00"; "Summe nach Rabatt 16,65" names the total.
 */
function isDiscountLine(line: string): boolean {
  const discount = discountWords.exec(line);
  if (!discount) return false;
  const label = totalLabel.exec(line);
  return !label || discount.index < label.index;
}

/** The lines that may print the total: no cash handed over or change, no discount or voucher. */
function totalLines(lines: readonly string[]): string[] {
  return lines.filter((line) => (!cashLine.test(line) || totalLabel.test(line)) && !isDiscountLine(line));
}

/**
 * The total a label names, never on a line of cash handed over or change ("Zahlart Bar 50,00")
 * nor of a discount; a row printing net, VAT and their sum gives the sum, in whatever order
 * ("Gesamtbetrag 10,23 9,10 1,13").
 */
export function printedTotal(lines: readonly string[]): number | undefined {
  const kept = totalLines(lines);
  return sumRow(kept)?.gross ?? labelledAmount(kept.join("\n"), grossLabels);
}

/** The money amounts of a line, quantities and rates left out. */
function moneyAmounts(line: string): number[] {
  return amountTokens(line)
    .filter((token) => !/^ *%/.test(line.slice(token.end)) && !isQuantity(line, token))
    .map((token) => readAmount(token.text))
    .filter((amount): amount is number => amount !== undefined);
}

/**
 * The first row of totals with a total label that prints exactly three amounts of one sign, two
 * adding up to the third: net, VAT and gross in any order. The larger part is the net.
 */
export function sumRow(lines: readonly string[]): Required<AmountBlock> | undefined {
  for (const line of lines) {
    if (!totalLabel.test(line) || cashLine.test(line)) continue;
    const amounts = moneyAmounts(line);
    if (amounts.length !== 3 || !amounts.every((amount) => Math.sign(amount) === Math.sign(amounts[0]))) continue;
    const sorted = [...amounts].sort((a, b) => Math.abs(a) - Math.abs(b));
    const [vat, net, gross] = sorted;
    if (amountInCents(net + vat) === amountInCents(gross) && vat !== 0) return { net, vat, gross };
  }
  return undefined;
}

// A total line whose figure has a minus before it, also one OCR garbled ("SUMME EUR -#####").
const negativeFigure = /^[^\d#\n-]{0,20}-[#\d]/u;

/** Whether a line naming the total prints its figure below 0. */
export function printsNegativeTotal(lines: readonly string[]): boolean {
  return totalLines(lines).some((line) => {
    const label = totalLabel.exec(line);
    return label !== null && negativeFigure.test(line.slice(label.index + label[0].length));
  });
}

/**
 * Two totals of one file and the payment of both: two lines naming a total print different
 * amounts, another line prints their sum, and no total line does ("SUMME 49,74" / "SUMME 60,08"
 * / "Kartenzahlung 109,82"): the file holds two receipts. Nothing otherwise.
 */
export function twoReceiptTotals(lines: readonly string[]): { totals: [number, number]; paid: number } | undefined {
  const kept = totalLines(lines);
  const totals = kept
    .filter((line) => totalLabel.test(line))
    .map((line) => moneyAmounts(line).pop())
    .filter((amount): amount is number => amount !== undefined && amount > 0);
  const cents = new Set(totals.map(amountInCents));
  const others = lines
    .filter((line) => !totalLabel.test(line))
    .flatMap(moneyAmounts)
    .filter((amount) => !cents.has(amountInCents(amount)));
  for (const [index, first] of totals.entries()) {
    for (const second of totals.slice(index + 1)) {
      if (amountInCents(first) === amountInCents(second)) continue;
      const paid = others.find((amount) => amountInCents(amount) === amountInCents(first + second));
      if (paid !== undefined) return { totals: [first, second], paid };
    }
  }
  return undefined;
}

/** The one amount of the lines that match, when exactly one of them has exactly one. */
function soleAmount(lines: readonly string[], pattern: RegExp): number | undefined {
  const amounts = lines
    .filter((line) => pattern.test(line))
    .map((line) => amountTokens(line).map((token) => readAmount(token.text)));
  return amounts.length === 1 && amounts[0].length === 1 ? amounts[0][0] : undefined;
}

/**
 * The total of a receipt without a total label that prints the cash handed over and the change
 * ("Gegeben 50,00 / Zurück 42,50" paid 7,50); nothing otherwise.
 */
export function paidLessChange(lines: readonly string[]): number | undefined {
  const given = soleAmount(
    lines.filter((line) => !changeLine.test(line)),
    givenLine,
  );
  const change = soleAmount(lines, changeLine);
  if (given === undefined || change === undefined || !(change >= 0)) return undefined;
  const paid = roundToCents(given - change);
  return paid > 0 ? paid : undefined;
}

/** The amounts a total may be, for a receipt without a total label. */
export function totalCandidates(lines: readonly string[]): number[] {
  return lines
    .filter((line) => !cashLine.test(line))
    .flatMap((line) =>
      amountTokens(line)
        .filter(
          (token) =>
            !unitPrice.test(line.slice(token.end)) &&
            !isQuantity(line, token) &&
            // Only the few characters before the token: a test of the whole start grows with the line.
            !/[x×*] *$/iu.test(line.slice(Math.max(0, token.start - 12), token.start)),
        )
        .map((token) => readAmount(token.text))
        .filter((amount): amount is number => amount !== undefined),
    );
}

// OCR reads 0 as O, 5 as S, 1 as l or I and 8 as B: "1O,50", "3,S0", "O,69", "729,l1" are money
// it misread. An l or I last after the comma is left alone: "0,5l" is a quantity.
const misreadAmount =
  /(?<![\p{L}\p{N}.,])[\dOoSIlB]{1,7}(?:\.[\dOoSIlB]{3})*[.,][\dOoSBlI][\dOoSB](?![\p{L}\p{N}.,])/gu;

// OCR also splits the digits of an amount with a blank: "Summe 1 2,50" names no 2,50. After a
// VAT label a rate of the business may stand so without "%": "MwSt 19 1,90" is 1,90 at 19 %.
const splitAfterLabel = new RegExp(
  `(${amountLabels.map((label) => amountLabelPattern(label)).join("|")})[^\\n\\d]{0,12}?(?<![\\d.,])((\\d{1,2}) (?:\\d{1,2}[.,]|\\d{1,3}(?:\\.\\d{3})+,)\\d{2})(?![\\d.,])`,
  "giu",
);
// Or puts a blank next to the decimal separator or between the decimals: "Summe 12 ,40",
// "3.726 ,13", "1.533, 01", "722,4 6" name neither the euros nor the cents.
// A date OCR wrote with blanks ("16 . 12 . 2026") is none. A blank inside the digits of a grouped
// amount leaves a point and a comma amount side by side: "3.63 3,51" for 3.633,51.
const blankBeforeDecimals =
  /(?<![\d.,]|[.,/] +)\d(?:[\d.]*\d)?(?: +[.,] *\d\d| *, +\d\d|[.,]\d +\d|\.\d{1,2} \d{1,2},\d\d| *\. +\d{3}(?:\.\d{3})*,\d\d| +\.\d{3}(?:\.\d{3})*,\d\d)(?![\d.,]*\d| *[.,/] *\d)/g;
const vatLabelPattern = new RegExp(`^(?:${vatLabels.map((label) => amountLabelPattern(label)).join("|")})$`, "iu");

function isMisread(token: string): boolean {
  return /\d/.test(token) && /[^\d.,]/.test(token);
}

/** Where the text holds misread amounts, left to right; `rates` are the business's VAT rates. */
function misreadSpans(text: string, rates: readonly number[]): { start: number; end: number }[] {
  const spans = [...text.matchAll(misreadAmount)]
    .filter((match) => isMisread(match[0]))
    .map((match) => ({ start: match.index, end: match.index + match[0].length }));
  for (const match of text.matchAll(blankBeforeDecimals))
    spans.push({ start: match.index, end: match.index + match[0].length });
  for (const match of text.matchAll(splitAfterLabel)) {
    if (vatLabelPattern.test(match[1]) && rates.includes(Number(match[3])) && Number(match[3]) > 0) continue;
    const end = match.index + match[0].length;
    spans.push({ start: end - match[2].length, end });
  }
  return spans.sort((a, b) => a.start - b.start);
}

/** The money tokens of a text OCR misread (a letter for a digit, a blank among the digits or before the decimals), as written. */
export function misreadAmounts(text: string, rates: readonly number[]): string[] {
  return misreadSpans(text, rates).map((span) => text.slice(span.start, span.end));
}

/** The text with every misread amount blanked out, so no part of it is read as an amount. */
export function withoutMisreadAmounts(text: string, rates: readonly number[]): string {
  let result = text;
  for (const span of misreadSpans(text, rates)) {
    result = result.slice(0, span.start) + "#".repeat(span.end - span.start) + result.slice(span.end);
  }
  return result;
}

// Currencies other than the euro next to an amount: "CHF 13.30", "£12.00", "119,00 USD".
const currencyCodes = "CHF|USD|GBP|PLN|CZK|HUF|DKK|SEK|NOK|JPY|CNY|TRY|RON|BGN|CAD|AUD";
const currencySymbols: Record<string, string> = {
  $: "USD",
  US$: "USD",
  "£": "GBP",
  "¥": "JPY",
  SFr: "CHF",
  zł: "PLN",
  Kč: "CZK",
};
const currencyBefore = new RegExp(`(?<![\\p{L}])(${currencyCodes}|US\\$|\\$|£|¥|SFr)\\.? *$`, "u");
const currencyAfter = new RegExp(`^ *(${currencyCodes}|\\$|£|zł|Kč)(?![\\p{L}])`, "u");

/** The code of a currency other than the euro that marks an amount of the text, if any. */
export function foreignCurrency(text: string): string | undefined {
  for (const token of amountTokens(text)) {
    const mark =
      currencyBefore.exec(text.slice(Math.max(0, token.start - 6), token.start))?.[1] ??
      currencyAfter.exec(text.slice(token.end, token.end + 6))?.[1];
    if (mark) return currencySymbols[mark] ?? mark;
  }
  return undefined;
}
