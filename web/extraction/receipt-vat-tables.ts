import { amountInCents, netFromGross, roundToCents, vatFromGross } from "../accounting/money";
import { type SplitLine, isSplitRate, vatFitsRate } from "../accounting/receipt-figures";
import {
  type AmountBlock,
  amountTokens,
  discountWords,
  foodWords,
  isQuantity,
  readAmount,
  totalCandidates,
  zeroRateWords,
} from "./receipt-amount-labels";
import { hasRateMarker } from "./receipt-header-fields";

// VAT tables of a receipt text: one line per rate, as tills and invoices print them; tips, a net
// read as the gross, and the rate and amounts that fit together.

/** The reduced rate for food: 7 % in Germany, 10 % in Austria; nothing when the rates have neither. */
function foodRateOf(rates: readonly number[]): number | undefined {
  return [7, 10].find((rate) => rates.includes(rate));
}

const rateInLine = /(?<![\d.,])(\d{1,2})(?:[.,](\d{1,2}))? *%/g;
const tipWords = /\b(?:trinkgeld|tip|bedienungsgeld)\b/iu;
// Parts of a total outside VAT: a tip, a tourist tax, a cost passed through untaxed.
// A city's tax on lodging goes by many names: "City Tax", "Übernachtungsteuer", "Bettensteuer",
// "Beherbergungsteuer", "Kulturförderabgabe", "Tourismustaxe".
const untaxedPartWords =
  /(?<![\p{L}\p{N}])(?:trinkgeld|tip|bedienungsgeld|kurtaxe|ortstaxe|nächtigungsabgabe|city[- ]?tax|(?:übernachtungs|beherbergungs|betten)s?teuer|kulturförderabgabe|(?:kultur-? ?und ?)?tourismustaxe|nicht steuerbar|steuerfrei|durchlaufender posten)(?![\p{L}\p{N}])/iu;

/** The one rate a line names ("A 19,00%", "MwSt D 7%"), when it names exactly one. */
function lineRate(line: string): number | undefined {
  const found = new Set<number>();
  for (const match of line.matchAll(rateInLine)) {
    if (match[2] !== undefined && Number(match[2]) !== 0) return undefined;
    found.add(Number(match[1]));
  }
  return found.size === 1 ? [...found][0] : undefined;
}

// A rate line prints a few amounts; one with more is no rate line (and its readings would grow
// with the cube of their count).
const maxRateLineAmounts = 8;

/** The amounts of a line that are no rate: tokens not followed by "%". */
function lineAmounts(line: string): number[] {
  const tokens = amountTokens(line);
  if (tokens.length > 2 * maxRateLineAmounts) return [];
  return tokens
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
  const best = addingUpReading(amounts, rate);
  if (best) return [best];
  // The gross at the rate alone, as some tills print it: "1 MwSt 19% von 3,74".
  if (amounts.length === 1 && rate > 0 && baseAfterVon.test(line) && vatWord.test(line)) {
    const gross = amounts[0];
    return [{ rate, gross, net: netFromGross(gross, rate), vat: vatFromGross(gross, rate) }];
  }
  if (amounts.length !== 2) return [];
  // A 0 % line prints its net and a VAT of 0: "Nettobetrag 0 % 9,80 MwSt 0 % 0,00".
  if (rate === 0) {
    const [base, none] = amounts[0] === 0 ? [amounts[1], amounts[0]] : [amounts[0], amounts[1]];
    return none === 0 && base > 0 ? [{ rate, gross: base, net: base, vat: 0 }] : [];
  }
  const [large, small] = amounts[0] >= amounts[1] ? [amounts[0], amounts[1]] : [amounts[1], amounts[0]];
  const readings: SplitLine[] = [];
  const netOfGross = roundToCents(large - small);
  if (vatFitsRate(netOfGross, small, rate)) readings.push({ rate, gross: large, net: netOfGross, vat: small });
  if (vatFitsRate(large, small, rate))
    readings.push({ rate, gross: roundToCents(large + small), net: large, vat: small });
  return readings;
}

const baseAfterVon = /(?<![\p{L}])von *(?:€|eur)? *\d[\d.,]*\d *(?:€|eur)? *$/iu;

/** The largest gross of three amounts where net + VAT = gross and the VAT fits the rate. */
function addingUpReading(amounts: readonly number[], rate: SplitLine["rate"]): SplitLine | undefined {
  if (amounts.length > maxRateLineAmounts) return undefined;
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
  return best;
}

// A rate column printed without "%" ("19 1,25 0,24 1,49", "8,24 19 1,56 9,80"): a whole number
// before a blank or the line's end; before an amount it may look like a blank-grouped part of it
// ("19 100,00").
const bareNumber = /(?<![\d.,])\d{1,2}(?= |$)/g;

/**
 * The reading of a line whose rate stands without "%": exactly one of its whole numbers is a
 * rate above 0 at which three of the other amounts add up; nothing otherwise.
 */
function bareRateReading(line: string): SplitLine | undefined {
  if (line.includes("%")) return undefined;
  const readings: SplitLine[] = [];
  const numbers = [...line.matchAll(bareNumber)];
  if (numbers.length > maxRateLineAmounts) return undefined;
  for (const match of numbers) {
    const rate = Number(match[0]);
    if (!(rate > 0) || !isSplitRate(rate)) continue;
    const rest = `${line.slice(0, match.index)}#${line.slice(match.index + match[0].length)}`;
    const reading = addingUpReading(lineAmounts(rest), rate);
    if (reading) readings.push(reading);
  }
  return readings.length === 1 ? readings[0] : undefined;
}

/**
 * A rate line whose amounts are below 0 (a VAT may be 0,00): more empties returned than deposits
 * paid at that rate ("A 19% -1,05 -0,20 -1,25"); read as its mirror, every amount negated.
 */
function returnLineReadings(line: string, rate: number): SplitLine[] {
  const amounts = amountTokens(line)
    .filter((token) => !/^ *%/.test(line.slice(token.end)))
    .map((token) => readAmount(token.text));
  if (amounts.length < 2 || !amounts.every((amount) => amount !== undefined && amount <= 0)) return [];
  if (!amounts.some((amount) => (amount ?? 0) < 0)) return [];
  return rateLineReadings(line.replace(/-(?=\d)/g, ""), rate).map((reading) => ({
    rate: reading.rate,
    gross: -reading.gross,
    net: -reading.net,
    vat: -reading.vat,
  }));
}

// The label of a row of totals: "Gesamtbetrag", "Summe", "Total"; not "Zwischensumme".
const totalsLabel =
  /(?<![\p{L}\p{N}])(?:gesamtbetrag|gesamtsumme|gesamt|summe|total|rechnungsbetrag|endbetrag)(?![\p{L}])/iu;

/**
 * A row of totals printing gross, net and VAT side by side, in any order
 * ("Gesamtbetrag 119,00 100,00 19,00"): the three amounts at the first of the business's rates
 * whose VAT adds up with them; nothing otherwise.
 */
export function totalsRow(lines: readonly string[], rates: readonly number[]): AmountBlock | undefined {
  for (const line of lines) {
    if (!totalsLabel.test(line)) continue;
    const amounts = lineAmounts(line);
    if (amounts.length !== 3) continue;
    for (const rate of rates) {
      if (!(rate > 0) || !isSplitRate(rate)) continue;
      const reading = addingUpReading(amounts, rate);
      if (reading) return { net: reading.net, vat: reading.vat, gross: reading.gross };
    }
  }
  return undefined;
}

export interface RateTable {
  /** The readings of each rate line, in text order. */
  rows: SplitLine[][];
  /** Indexes of the text lines the table was read from. */
  at: Set<number>;
}

const percentHeader = /(?:^|\s)%(?:\s|$)/u;
const leadingRate = /^(?:[A-Z] +)?(\d{1,2})(?:[.,]0{1,2})?(?= )/u;

/** The rate lines of a receipt; the rates may be any a split holds. */
export function rateTable(lines: readonly string[]): RateTable {
  const rows: SplitLine[][] = [];
  const at = new Set<number>();
  // A header with a column of its own for the rate ("% Netto MwSt Brutto"): the rows below
  // print the rate without "%" ("19,0 10,00 1,90 11,90").
  let percentColumn = false;
  lines.forEach((line, index) => {
    if (at.has(index)) return;
    if (percentHeader.test(line) && amountTokens(line).length === 0) percentColumn = true;
    const rate = lineRate(line);
    const column = rate === undefined && percentColumn ? leadingRate.exec(line) : null;
    if (column && isSplitRate(Number(column[1]))) {
      const readings = rateLineReadings(line.slice(column[0].length), Number(column[1]));
      if (readings.length > 0) {
        at.add(index);
        rows.push(readings);
        return;
      }
    }
    if (rate === undefined) {
      const bare = bareRateReading(line);
      if (bare) {
        at.add(index);
        rows.push([bare]);
      }
      return;
    }
    let readings = rateLineReadings(line, rate);
    if (readings.length === 0) readings = returnLineReadings(line, rate);
    // Net and VAT of one rate on two lines: "Nettobetrag 7 % 177,57" / "MwSt 7 % 12,43".
    const next = lines[index + 1];
    if (
      readings.length === 0 &&
      next !== undefined &&
      vatWord.test(next) &&
      lineRate(next) === rate &&
      lineAmounts(line).length === 1
    ) {
      readings = lineAmounts(next).length === 1 ? rateLineReadings(`${line} ${next}`, rate) : [];
      if (readings.length > 0) at.add(index + 1);
    }
    if (readings.length === 0) return;
    at.add(index);
    rows.push(readings);
  });
  return { rows, at };
}

/** The rows' readings merged per rate: the first reading of each row, or the choice whose gross is `total`. */
export function tableLines(rows: readonly SplitLine[][], total: number | undefined): SplitLine[] {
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
export function tipAmount(lines: readonly string[], difference: number): number | undefined {
  // Items marked 0 % (stamps, deposits) that make up the difference.
  if (amountInCents(zeroItemsTotal(lines)) === amountInCents(difference)) return difference;
  for (const line of lines) {
    if (!untaxedPartWords.test(line)) continue;
    if (lineAmounts(line).some((amount) => amountInCents(amount) === amountInCents(difference))) return difference;
  }
  return undefined;
}

/**
 * A tip on its own line after the total, when the amount paid with it is printed as well
 * ("Summe 41,40 / Trinkgeld 4,60 / Bezahlt 46,00"); nothing otherwise.
 */
export function tipAfterTotal(lines: readonly string[], total: number): number | undefined {
  const tipLine = lines.find((line) => tipWords.test(line) && lineAmounts(line).length > 0);
  if (!tipLine) return undefined;
  const tip = lineAmounts(tipLine).pop() as number;
  if (!(tip > 0) || tip >= total) return undefined;
  const paid = roundToCents(total + tip);
  const printed = totalCandidates(lines.filter((line) => line !== tipLine));
  return printed.some((amount) => amountInCents(amount) === amountInCents(paid)) ? tip : undefined;
}

/**
 * The split of a one-rate receipt with a tip on its own line ("Trinkgeld 1,50"): the tip is a
 * 0 % part when the VAT fits the rest of the gross and not the whole ("Fahrpreis 23,50 /
 * Trinkgeld 1,50 / Gesamt 25,00"), or when the VAT fits the gross read and gross plus tip is
 * printed as well ("Summe 28,80 / Trinkgeld 3,20 / Gesamt 32,00"). Where no VAT is printed
 * (`vatPrinted` false, the VAT computed from the gross), the tip is a 0 % part when the rest of
 * the gross is printed, and the VAT is that rest's. Nothing otherwise.
 */
export function tipSplit(
  lines: readonly string[],
  amounts: AmountBlock,
  rate: number,
  vatPrinted = true,
): SplitLine[] | undefined {
  const { gross, vat } = amounts;
  if (gross === undefined || vat === undefined || !(rate > 0) || !(gross > 0)) return undefined;
  const tipLine = lines.find((line) => tipWords.test(line) && lineAmounts(line).length > 0);
  if (!tipLine) return undefined;
  const tip = lineAmounts(tipLine).pop() as number;
  if (!(tip > 0) || tip >= gross) return undefined;
  const fare = roundToCents(gross - tip);
  const withTip = roundToCents(gross + tip);
  const printed = totalCandidates(lines.filter((line) => line !== tipLine));
  const isPrinted = (amount: number) => printed.some((other) => amountInCents(other) === amountInCents(amount));
  if (!vatPrinted && isPrinted(fare) && !isPrinted(withTip)) {
    // A VAT computed from a gross with a tip inside it whose rest is printed ("Fahrpreis 18,60 /
    // Trinkgeld 1,40 / Gesamt 20,00 / enthält 7 % MwSt") is the rest's.
    const fareVat = vatFromGross(fare, rate);
    return [
      { rate: 0, gross: tip, net: tip, vat: 0 },
      { rate: rate as SplitLine["rate"], gross: fare, net: roundToCents(fare - fareVat), vat: fareVat },
    ];
  }
  const parts = (rated: number): SplitLine[] => [
    { rate: 0, gross: tip, net: tip, vat: 0 },
    { rate: rate as SplitLine["rate"], gross: rated, net: roundToCents(rated - vat), vat },
  ];
  const fitsWhole = vatFitsRate(roundToCents(gross - vat), vat, rate);
  if (!fitsWhole && vatFitsRate(roundToCents(fare - vat), vat, rate)) return parts(fare);
  if (fitsWhole && isPrinted(withTip)) return parts(gross);
  return undefined;
}

/**
 * The amounts when the total read is the net: "Summe 100,00 / zzgl. 19 % MwSt 19,00 / Gesamtsumme
 * 119,00" read 100,00 as the gross. Taken only when the VAT does not fit the gross read, fits
 * it as the net, and net plus VAT is printed.
 */
export function withNetReadAsGross(lines: readonly string[], amounts: AmountBlock, rate: number): AmountBlock {
  const { gross, vat } = amounts;
  if (gross === undefined || vat === undefined || !(rate > 0) || !(gross > 0) || !(vat > 0)) return amounts;
  if (vatFitsRate(roundToCents(gross - vat), vat, rate) || !vatFitsRate(gross, vat, rate)) return amounts;
  const total = roundToCents(gross + vat);
  if (!totalCandidates(lines).some((amount) => amountInCents(amount) === amountInCents(total))) return amounts;
  return { net: gross, vat, gross: total };
}

const vatWord = /\b(?:mwst|ust|vat|steuer|umsatzsteuer|mehrwertsteuer)\b/iu;

/** Whether a line with a VAT word names a rate above 0 that is none of the business's. */
function namesOtherVatRate(text: string, rates: readonly number[]): boolean {
  return text.split("\n").some((line) => {
    if (!vatWord.test(line)) return false;
    const rate = lineRate(line);
    return rate !== undefined && rate > 0 && !rates.includes(rate);
  });
}

// A tax line at 0 %: a VAT word or a till's tax code ("B", "C=", "2") before the rate, an amount after it.
const zeroRate = /(?<![\d.,])0(?:[.,]0{1,2})? *%/gu;
const zeroRateCode = /^[A-F1-9][=:]? +$/iu;
const zeroRateVatWord = /(?<![\p{L}])(?:mwst|ust|vat|steuer|steuersatz)(?![\p{L}])/iu;
const centsAmount = /\d[.,]\d{2}/gu;

/** Whether a line of the text is a tax line at 0 %; each line is read once, however long. */
function zeroRateLine(text: string): boolean {
  return text.split("\n").some((line) => {
    const word = zeroRateVatWord.exec(line);
    const wordEnd = word ? word.index + word[0].length : Number.POSITIVE_INFINITY;
    let lastAmount = -1;
    for (const match of line.matchAll(centsAmount)) lastAmount = match.index;
    for (const match of line.matchAll(zeroRate)) {
      if (lastAmount < match.index + match[0].length) return false;
      if (wordEnd <= match.index || zeroRateCode.test(line.slice(0, match.index))) return true;
    }
    return false;
  });
}

export interface RateFinding {
  rate?: number | "mixed";
  /** The rates marked with "%" in the text. */
  marked?: number[];
  fromFoodHint: boolean;
}

/** The business's rates above 0 the text marks with "%", lowest first; "10% Rabatt" names a discount, no rate. */
export function markedRates(text: string, rates: readonly number[]): number[] {
  const rateText = text
    .split("\n")
    .filter((line) => !discountWords.test(line))
    .join(" ")
    .toLowerCase();
  return rates.filter((rate) => rate > 0 && hasRateMarker(rateText, rate)).sort((a, b) => a - b);
}

/**
 * The rates a text prints and the figures it prints for them: the rates marked with "%" (and 0
 * where a tax line or items at 0 % stand beside one of them), each rate line of a VAT table
 * summed per rate, with `total` choosing between readings.
 */
export function printedRateFigures(
  text: string,
  lines: readonly string[],
  rates: readonly number[],
  total: number | undefined,
): { rates: number[]; lines: SplitLine[] } {
  const table = rateTable(lines);
  const tabled = table.rows.length > 0 ? tableLines(table.rows, total) : [];
  const found = new Set([...markedRates(text, rates), ...tabled.map((line) => line.rate)]);
  if (found.size > 0 && [...found].some((rate) => rate > 0) && (zeroRateLine(text) || zeroItemsTotal(lines) !== 0))
    found.add(0);
  return { rates: [...found].sort((a, b) => a - b), lines: tabled.sort((a, b) => a.rate - b.rate) };
}

export function findRate(
  text: string,
  supplier: string | undefined,
  amounts: AmountBlock,
  rates: readonly number[],
): RateFinding {
  const lower = text.toLowerCase().replace(/\s+/g, " ");
  const marked = markedRates(text, rates);
  if (marked.length > 1) return { rate: "mixed", marked, fromFoodHint: false };
  // A tax line at 0 % beside one rate above it ("A 19% 0,40" / "B 0% 0,00"): the receipt mixes
  // both, and the gross is no base of the one rate.
  if (marked.length === 1 && zeroRateLine(text)) {
    return { rate: "mixed", marked: [0, marked[0]], fromFoodHint: false };
  }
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
  // A VAT rate printed that the business does not have ("MwSt 5 %" of 2020) is never guessed over.
  if (gross !== undefined && foodRate !== undefined && !namesOtherVatRate(text, rates)) {
    const haystack = `${supplier ?? ""} ${text}`.toLowerCase();
    if (foodWords.some((word) => haystack.includes(word))) return { rate: foodRate, fromFoodHint: true };
  }
  return { fromFoodHint: false };
}

export function reconcileAmounts(found: AmountBlock, rate: number | "mixed" | undefined): AmountBlock {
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

// An item marked 0 % after its amount: "Briefmarken 1,90 0 %", "Pfand 0,25 0%".
const zeroItem = /(?<![\d.,])(-?\d{1,6}[.,]\d{2}) *(?:€|eur)? +0(?:[.,]0{1,2})? *%/giu;

// An item marked with its rate after its amount: "Übernachtung 89,00 7 %", "Frühstück 15,00 19%".
const ratedItem = /(?<![\d.,])(-?\d{1,3}(?:\.\d{3})*[.,]\d{2}) *(?:€|eur)? +(\d{1,2})(?:[.,]0{1,2})? *%/giu;

/**
 * The split of a mixed receipt whose items are marked with their rates and whose VAT is printed
 * per rate ("MwSt 7 % 5,82"): each rate's items make its gross, when they add up to `gross`
 * and each VAT fits its rate on the rest of its items. Nothing otherwise.
 */
export function ratedItemSplit(lines: readonly string[], gross: number | undefined): SplitLine[] | undefined {
  if (gross === undefined) return undefined;
  const items = new Map<number, number>();
  const vats = new Map<number, number>();
  for (const line of lines) {
    if (vatWord.test(line)) {
      const rate = lineRate(line);
      const amounts = lineAmounts(line.replace(/-(?=\d)/g, ""));
      const sign = /-\d/.test(line) ? -1 : 1;
      if (rate === undefined || amounts.length !== 1) continue;
      vats.set(rate, roundToCents((vats.get(rate) ?? 0) + sign * amounts[0]));
      continue;
    }
    for (const match of line.matchAll(ratedItem)) {
      const rate = Number(match[2]);
      items.set(rate, roundToCents((items.get(rate) ?? 0) + (readAmount(match[1]) ?? 0)));
    }
  }
  if (
    items.size < 2 ||
    !(amountInCents([...items.values()].reduce((sum, amount) => sum + amount, 0)) === amountInCents(gross))
  )
    return undefined;
  const split: SplitLine[] = [];
  for (const [rate, itemGross] of items) {
    if (!isSplitRate(rate)) return undefined;
    const vat = rate === 0 ? 0 : vats.get(rate);
    if (vat === undefined) return undefined;
    const net = roundToCents(itemGross - vat);
    if (rate > 0 && !vatFitsRate(net, vat, rate)) return undefined;
    split.push({ rate, gross: itemGross, net, vat });
  }
  return split.sort((a, b) => a.rate - b.rate);
}

/** The sum of the items marked 0 % after their amount. */
function zeroItemsTotal(lines: readonly string[]): number {
  let zero = 0;
  for (const line of lines) for (const match of line.matchAll(zeroItem)) zero += readAmount(match[1]) ?? 0;
  return roundToCents(zero);
}

/**
 * The split of a receipt whose items at 0 % (stamps, deposits) stand beside the items of its one
 * rate: the VAT printed fits that rate on the rest of the gross, not on the whole. Nothing
 * where it fits the whole, or where no item is marked 0 %.
 */
export function zeroItemSplit(lines: readonly string[], amounts: AmountBlock, rate: number): SplitLine[] | undefined {
  const { gross, vat } = amounts;
  if (!(rate > 0) || !isSplitRate(rate) || gross === undefined || vat === undefined || !(vat > 0)) return undefined;
  const zero = zeroItemsTotal(lines);
  const taxed = roundToCents(gross - zero);
  if (!(zero > 0) || !(taxed > vat) || !vatFitsRate(roundToCents(taxed - vat), vat, rate)) return undefined;
  // A small part at 0 % may hide in the rounding of the whole: the VAT decides which fits closer.
  const missing = (base: number) => Math.abs(vat - (roundToCents(base - vat) * rate) / 100);
  if (vatFitsRate(roundToCents(gross - vat), vat, rate) && missing(gross) <= missing(taxed)) return undefined;
  return [
    { rate: 0, gross: zero, net: zero, vat: 0 },
    { rate, gross: taxed, net: roundToCents(taxed - vat), vat },
  ];
}
