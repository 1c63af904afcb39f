// Local reading of a purchase receipt or incoming invoice from plain text (PDF text layer or OCR).
// Pure: never throws; whatever it is unsure of becomes a German warning.
// Labels and keywords match only where a word begins ("Summe" is not found in "Zwischensumme",
// "ust" not in "Industrie"), but may open a compound ("Brutto" in "Bruttobetrag").

import { amountInCents, formatEuro, roundToCents } from "../accounting/money";
import { type SplitLine, splitFromLines } from "../accounting/receipt-figures";
import type { VatSplit } from "../accounting/records";
import { cutValueStart } from "../accounting/text-bounds";
import { wordEnd, wordStart } from "../accounting/supplier-names";
import {
  type AmountBlock,
  amountLabelPattern,
  amountTokens,
  columnGap,
  digitCount,
  foreignCurrency,
  grossLabels,
  labelledAmount,
  maxDigits,
  misreadAmounts,
  netLabels,
  normalizeReceiptText,
  paidLessChange,
  printedTotal,
  printsNegativeTotal,
  readAmount,
  receiptLines,
  subtotalLabels,
  sumRow,
  summaryBlock,
  totalCandidates,
  twoReceiptTotals,
  vatLabels,
  withAttachedSigns,
  withoutMisreadAmounts,
} from "./receipt-amount-labels";
import {
  correctionHeldWarning,
  creditReadStart,
  creditReadWarning,
  documentWording,
  foreignVatMark,
  foreignVatWarning,
  heldBackReason,
} from "./receipt-document-kind";
import { findInvoiceDate, findInvoiceNumber, findSupplier, lineColumns, namedSellers } from "./receipt-header-fields";
import {
  type RateFinding,
  type RateTable,
  findRate,
  printedRateFigures,
  rateTable,
  ratedItemSplit,
  reconcileAmounts,
  tableLines,
  tipAfterTotal,
  tipAmount,
  tipSplit,
  totalsRow,
  withNetReadAsGross,
  zeroItemSplit,
} from "./receipt-vat-tables";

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
  /** The code of a currency other than the euro the amounts are in ("CHF"); absent for euros. */
  currency?: string;
  warnings: string[];
  /** The normalised input text. */
  rawText: string;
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
  grossGuessed: "Ohne Summenzeile wurde der größte Betrag als Brutto angenommen. Bitte Betrag prüfen.",
  tooLong: "Der Belegtext ist zu lang für eine Auslesung (mehr als 200.000 Zeichen); Werte bitte selbst erfassen.",
} as const;

/** The longest text read: a receipt's page holds far less, and the reading stays quick. */
export const maxReceiptTextLength = 200_000;

export const misreadStart = "OCR hat Beträge unleserlich gelesen";
export const severalSellersStart = "Die Datei enthält Rechnungen mehrerer Verkäufer";

/** The warning for a file holding the invoices of several sellers. */
export function severalSellersWarning(sellers: readonly string[]): string {
  return `${severalSellersStart} (${sellers.join(", ")}): jede Rechnung bitte als eigenen Beleg erfassen; Beträge bitte prüfen.`;
}
export const twoReceiptsStart = "Die Datei enthält wohl zwei Belege";

/** The warning for a file holding two receipts whose totals were paid together. */
export function twoReceiptsWarning(totals: readonly [number, number], paid: number): string {
  return `${twoReceiptsStart} (${formatEuro(totals[0])} und ${formatEuro(totals[1])}, zusammen bezahlt ${formatEuro(paid)}): jeden Beleg bitte einzeln erfassen; Beträge bitte prüfen.`;
}
const foreignCurrencyStart = "Beleg in Fremdwährung";
const printedVatStart = "Der Beleg nennt";

/** Rates as a German list: "19 %", "7 % und 19 %", "0 %, 7 % und 19 %". */
function rateNames(rates: readonly number[]): string {
  const named = rates.map((rate) => `${String(rate).replace(".", ",")} %`);
  return named.length > 1 ? `${named.slice(0, -1).join(", ")} und ${named[named.length - 1]}` : (named[0] ?? "");
}

/** The doubt of a reading whose rates are not those the receipt prints. */
export function printedRatesWarning(printed: readonly number[], read: readonly number[]): string {
  const only = read.length > 0 && read.every((rate) => printed.includes(rate)) ? "nur " : "";
  const readText = read.length > 0 ? `${only}${rateNames(read)}` : "kein Steuersatz";
  return `${printedVatStart} ${rateNames(printed)}, gelesen wurde ${readText}; bitte USt je Steuersatz prüfen.`;
}

/** The doubt of a reading whose figures at one rate are not those the receipt prints for it. */
export function printedRateFiguresWarning(printed: SplitLine, read: SplitLine): string {
  const figures = (line: SplitLine) => `Brutto ${formatEuro(line.gross)} und USt ${formatEuro(line.vat)}`;
  return `${printedVatStart} zu ${rateNames([printed.rate])} ${figures(printed)}, gelesen wurde ${figures(read)}; bitte USt je Steuersatz prüfen.`;
}
const grossDisagreesStart = "Der Text des Belegs nennt Brutto";
const vatDisagreesStart = "Der Text des Belegs nennt USt";
const foodRateStart = receiptWarnings.foodRate.slice(0, receiptWarnings.foodRate.indexOf(" als "));

/** The warning for amounts OCR misread: letters for digits ("1O,50"), a blank among them ("1 2,50"). */
export function misreadAmountsWarning(tokens: readonly string[]): string {
  return `${misreadStart} (${tokens
    .slice(0, 3)
    .map((token) => `„${token}“`)
    .join(", ")}); diese Beträge wurden nicht übernommen. Bitte Betrag und Steuer manuell prüfen.`;
}

/** The warning for a gross the receipt's own text gives otherwise than another reading. */
export function grossDisagreesWarning(textGross: number, readGross: number): string {
  return `${grossDisagreesStart} ${formatEuro(textGross)}, die Auslesung ${formatEuro(readGross)}. Bitte Betrag prüfen.`;
}

/** The warning for a VAT the receipt's own text gives otherwise than another reading of the same gross. */
export function vatDisagreesWarning(textVat: number, readVat: number): string {
  return `${vatDisagreesStart} ${formatEuro(textVat)}, die Auslesung ${formatEuro(readVat)}. Bitte USt und Steuersatz prüfen.`;
}

/** The warning for a receipt in another currency than the euro. */
export function foreignCurrencyWarning(code: string): string {
  return `${foreignCurrencyStart} ${code}: Beträge bitte in Euro prüfen und selbst erfassen.`;
}

/**
 * Whether a warning of the local reading doubts its amounts or rate (a guessed rate or gross,
 * a derived VAT, misread or foreign amounts), so the reading may not complete another one.
 */
export function doubtsFigures(warning: string): boolean {
  return (
    warning === receiptWarnings.unrealisticNumbers ||
    warning === receiptWarnings.vatDerived ||
    warning === receiptWarnings.noGross ||
    warning === receiptWarnings.grossGuessed ||
    warning === receiptWarnings.tooLong ||
    heldBackReason(warning) !== undefined ||
    [
      foodRateStart,
      misreadStart,
      foreignCurrencyStart,
      grossDisagreesStart,
      vatDisagreesStart,
      severalSellersStart,
      twoReceiptsStart,
      printedVatStart,
    ].some((start) => warning.startsWith(start))
  );
}

/**
 * Whether a warning of a reading is a doubt the receipt keeps until the user changes or confirms
 * its figures: one about its amounts or rate, or that it was read as a credit.
 */
export function isReadingDoubt(warning: string): boolean {
  return doubtsFigures(warning) || warning.startsWith(creditReadStart) || warning.startsWith(cutValueStart);
}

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

// ---------------------------------------------------------------------------------------
// Paragraph numbers and VAT-free notes

// "§ 19 UStG", "§19 Abs. 1 UStG", "§ 6 Abs. 1 Z 27 UStG": the numbers are no amounts.
const paragraphReference = /§+ *\d+[a-z]?(?: *(?:Abs\.?|Absatz|Z|Ziff\.?|Nr\.?|Satz|S\.) *\d+[a-z]?)*/giu;
const smallBusinessNote = /§ *19 *(?:Abs\.? *1 *)?UStG|Kleinunternehmer/iu;

const labourShare =
  /(?<![\p{L}])(?:arbeitskosten|lohnkosten|lohnanteil|arbeitsanteil|arbeitslohn|anteil (?:der |an )?(?:arbeits|lohn))/iu;

// The block a craftsman's invoice adds for the tax reduction of § 35a EStG (the paragraph's
// number is gone from the text read): its figures are a share of the invoice, no total of it.
const labourBlockStart = /§ *(?:35 *a *)?EStG|haushaltsnah|handwerkerleistung|steuererm(?:ä|ae)(?:ß|ss)igung/iu;
const invoiceTotalLabel = /gesamtbetrag|rechnungsbetrag|endbetrag|gesamtsumme|zahlbetrag|zu zahlen/iu;

/**
 * The lines without the § 35a block: from its heading (a line of its own, or any line naming it
 * after the invoice's total) on, each line that prints an amount, up to the first that prints
 * none or names the invoice's total. An item naming the paragraph among the others stays.
 */
function withoutLabourBlock(lines: readonly string[]): string[] {
  const kept: string[] = [];
  let inBlock = false;
  let afterTotal = false;
  for (const line of lines) {
    const amounts = amountTokens(line).length > 0;
    const total = invoiceTotalLabel.test(line);
    if (!inBlock && !total && labourBlockStart.test(line) && (!amounts || afterTotal)) inBlock = true;
    else if (inBlock && (!amounts || total)) inBlock = false;
    afterTotal ||= total && amounts;
    if (!inBlock) kept.push(line);
  }
  return kept;
}

const reverseChargeNote = /reverse[ -]?charge|steuerschuldnerschaft des leistungsempf/iu;

/**
 * Whether the text says that no VAT is charged on it: a small business (§ 19 UStG,
 * "Kleinunternehmer") or the tax owed by the recipient (reverse charge).
 */
export function chargesNoVat(text: string): boolean {
  return smallBusinessNote.test(text) || reverseChargeNote.test(text);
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

// OCR reads the 1 of a rate as l or I ("l9%", "I9 %").
const misreadRate = /(?<![\p{L}\p{N}])[lI](\d(?:[.,]\d{1,2})?) *%/gu;

// OCR also splits the digits of a rate with a blank ("1 9%", "2 0 %").
const splitRate = /(?<![\d.,])(\d) (\d)(?=(?:[.,]0{1,2})? *%)/g;

/** The text with a rate whose 1 OCR read as a letter, or whose digits it split, written with its digits. */
function withRateDigits(text: string, rates: readonly number[]): string {
  return text
    .replace(misreadRate, "1$1 %")
    .replace(splitRate, (split, tens: string, ones: string) =>
      rates.includes(Number(tens + ones)) ? tens + ones : split,
    );
}

// Whole euros written with a dash for the cents: "850,- €", "1.190,-", "45,--".
const dashCents = /(?<=\d),[-–]{1,2}(?![\d-])/gu;

/** The text with the dash of whole euros written as two zero decimals, so they read as amounts. */
function withDashCents(text: string): string {
  return text.replace(dashCents, ",00");
}

/** The text with every paragraph reference reduced to its sign. */
function withoutParagraphNumbers(text: string): string {
  return text.replace(paragraphReference, "§");
}

/** The text as its figures are read: no paragraph numbers, rates and signs with their digits, misread amounts blanked. */
function amountText(text: string, rates: readonly number[]): string {
  // Read with the gaps between a laid-out text's columns kept: no amount is misread across one.
  const gapped = normalizeReceiptText(text, true);
  return withoutMisreadAmounts(
    withAttachedSigns(withDashCents(withRateDigits(withQualifiedTaxWords(withoutParagraphNumbers(gapped)), rates))),
    rates,
  ).replace(gapRun, " ");
}

const gapRun = new RegExp(` *${columnGap}[ ${columnGap}]*`, "gu");

/** Whether the text prints its total below 0, also where OCR garbled the figure ("SUMME EUR - 0, 25"). */
export function printsNegativeTotalIn(text: string, rates: readonly number[] = germanReceiptRates): boolean {
  if (String(text ?? "").length > maxReceiptTextLength) return false;
  return printsNegativeTotal(withoutLabourBlock(receiptLines(amountText(text, rates))));
}

/** What a text prints of its VAT: its rates, its figures per rate, and a row of its totals. */
export interface PrintedVat {
  /** The rates printed, lowest first. */
  rates: number[];
  /** Gross, net and VAT per rate as a VAT table prints them, lowest rate first. */
  lines: SplitLine[];
  /** A row printing net, VAT and gross of the whole receipt. */
  totals?: Required<AmountBlock>;
}

/** What the text prints of its VAT, read as `parseReceiptText` reads it. */
export function printedVat(text: string, rates: readonly number[] = germanReceiptRates): PrintedVat {
  if (String(text ?? "").length > maxReceiptTextLength) return { rates: [], lines: [] };
  const lines = withoutLabourBlock(receiptLines(amountText(text, rates)));
  const scanText = lines.join("\n");
  const printed = printedRateFigures(scanText, lines, rates, printedTotal(lines));
  const totals = sumRow(lines);
  return totals ? { ...printed, totals } : printed;
}

export function parseReceiptText(text: string, rates: readonly number[] = germanReceiptRates): ReceiptExtraction {
  if (String(text ?? "").length > maxReceiptTextLength) {
    return { warnings: [receiptWarnings.tooLong, receiptWarnings.noGross], rawText: "" };
  }
  const rawText = normalizeReceiptText(text);
  const smallBusiness = smallBusinessNote.test(rawText);
  // Amounts and rates are read from the text without paragraph numbers ("§ 19 UStG").
  const misread = misreadAmounts(normalizeReceiptText(text, true), rates).map((token) => token.replace(gapRun, " "));
  const readText = amountText(text, rates);
  const currency = foreignCurrency(readText);
  const lines = withoutLabourBlock(receiptLines(readText));
  const scanText = lines.join("\n");
  const tokens = amountTokens(readText);

  const table = rateTable(lines);
  const supplier = findSupplier(receiptLines(rawText), lineColumns(text));
  const invoiceDate = findInvoiceDate(rawText);
  const invoiceNumber = findInvoiceNumber(rawText);
  const warnings: string[] = [];
  const tableRead = table.rows.length > 0 ? readTable(table, lines) : undefined;

  let amounts: AmountBlock;
  let rate: RateFinding;
  let split: SplitLine[] = [];
  let vat: number | undefined;
  let grossGuessed = false;
  if (tableRead) {
    ({ amounts, split } = tableRead);
    vat = amounts.vat;
    rate = {
      rate: split.length > 1 ? "mixed" : split[0].rate,
      marked: split.map((line) => line.rate),
      fromFoodHint: false,
    };
  } else {
    const block = totalsRow(lines, rates) ?? summaryBlock(lines, rates);
    const complete = block.net !== undefined && block.vat !== undefined && block.gross !== undefined;
    // The labour share a craftsman's invoice names (§ 35a EStG) is no total, net or VAT of it.
    const figureLines = lines.filter((line) => !labourShare.test(line));
    const figureText = figureLines.join("\n");
    vat = complete ? block.vat : (labelledAmount(figureText, vatLabels) ?? block.vat);
    let gross = complete ? block.gross : (printedTotal(figureLines) ?? block.gross);
    const net = complete ? block.net : (netOf(figureText, vat, gross) ?? block.net);
    if (gross === undefined && net !== undefined && vat !== undefined) gross = roundToCents(net + vat);
    if (gross === undefined) gross = paidLessChange(lines);
    // Where OCR misread an amount, that may be the total: none is guessed from the others.
    const candidates = misread.length > 0 ? [] : totalCandidates(lines);
    const largest =
      candidates.length > 0
        ? candidates.reduce((most, amount) => (Math.abs(amount) > Math.abs(most) ? amount : most))
        : undefined;
    // The VAT read is no total.
    if (gross === undefined && largest !== undefined && largest !== vat) {
      gross = largest;
      // The largest amount is the total only when the other items (not its net or VAT) add up to it.
      const items = candidates.filter((amount) => amount !== largest && amount !== net && amount !== vat);
      const rest = roundToCents(items.reduce((sum, amount) => sum + amount, 0));
      grossGuessed = items.length > 0 && amountInCents(rest) !== amountInCents(largest);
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
      const tipped =
        typeof rate.rate === "number"
          ? (tipSplit(lines, amounts, rate.rate, vat !== undefined) ?? zeroItemSplit(lines, amounts, rate.rate))
          : ratedItemSplit(lines, amounts.gross);
      if (tipped) {
        split = tipped;
        const sum = (key: "gross" | "net" | "vat") =>
          roundToCents(tipped.reduce((total, line) => total + line[key], 0));
        amounts = { gross: sum("gross"), net: sum("net"), vat: sum("vat") };
        rate = { rate: "mixed", marked: tipped.map((line) => line.rate), fromFoodHint: false };
        // The bill and the tip add up to what was paid: the total is no guess.
        grossGuessed = false;
      }
    }
  }

  if (!supplier) warnings.push(receiptWarnings.noSupplier);
  if (!invoiceDate) warnings.push(receiptWarnings.noDate);
  if (amounts.gross === undefined || amounts.gross === 0) warnings.push(receiptWarnings.noGross);
  else if (grossGuessed) warnings.push(receiptWarnings.grossGuessed);
  if (misread.length > 0) warnings.push(misreadAmountsWarning(misread));
  if (currency) warnings.push(foreignCurrencyWarning(currency));
  if (tokens.some((token) => digitCount(token.text) > maxDigits || readAmount(token.text) === undefined)) {
    warnings.push(receiptWarnings.unrealisticNumbers);
  }
  // A table that adds up per rate needs no extra check; without one the mix is only named.
  if (rate.rate === "mixed" && split.length < 2) warnings.push(mixedRateWarning(rate.marked ?? []));
  if (rate.rate === undefined) warnings.push(receiptWarnings.noRate);
  if (rate.fromFoodHint && typeof rate.rate === "number") warnings.push(foodRateWarning(rate.rate));
  // A split of its own sums the VAT of every rate: no VAT was derived.
  if (split.length === 0 && vat !== undefined && amounts.vat !== undefined && Math.abs(vat - amounts.vat) > 0.02) {
    warnings.push(receiptWarnings.vatDerived);
  }
  if (reverseChargeNote.test(rawText)) warnings.push(receiptWarnings.reverseCharge);
  const foreignVat = foreignVatMark(rawText, rates, { currency, chargesNoVat: chargesNoVat(rawText) });
  if (foreignVat) warnings.push(foreignVatWarning(foreignVat));
  const sellers = namedSellers(receiptLines(rawText));
  if (sellers.length > 1) warnings.push(severalSellersWarning(sellers));
  const two = twoReceiptTotals(lines);
  if (two) warnings.push(twoReceiptsWarning(two.totals, two.paid));
  // A credit lowers the input VAT: printed with positive amounts under a credit's title or
  // wording, every amount turns negative; a correction that does not say which way it goes is
  // held back; a negative total makes net and VAT negative too.
  const wording = documentWording(rawText);
  const positive = (amounts.gross ?? 0) > 0;
  const flipped = wording?.kind === "credit" && positive;
  const negative = (amounts.gross ?? 0) < 0;
  const signed = (value: number | undefined) =>
    value === undefined || value === 0 ? value : roundToCents(flipped ? -value : negative ? -Math.abs(value) : value);
  const [signedNet, signedGross] = [signed(amounts.net), signed(amounts.gross)];
  const signedVat = signed(amounts.vat);
  // The amounts are compared as they are kept, signs included.
  if (
    signedNet !== undefined &&
    signedVat !== undefined &&
    signedGross !== undefined &&
    Math.abs(roundToCents(signedNet + signedVat) - signedGross) > 0.02
  ) {
    warnings.push(receiptWarnings.amountsInconsistent);
  }

  const result: ReceiptExtraction = { warnings, rawText };
  if (supplier) result.supplier = supplier;
  if (invoiceDate) result.invoiceDate = invoiceDate;
  if (invoiceNumber) result.invoiceNumber = invoiceNumber;
  if (currency) result.currency = currency;
  if (wording && positive) {
    warnings.push(
      wording.kind === "credit" ? creditReadWarning(wording.wording) : correctionHeldWarning(wording.wording),
    );
  }
  if (signedGross !== undefined) result.grossAmount = signedGross;
  if (signedNet !== undefined) result.netAmount = signedNet;
  if (signedVat !== undefined) result.vatAmount = signedVat;
  if (rate.rate !== undefined) result.vatRate = rate.rate;
  if (split.length > 1)
    result.vatSplit = splitFromLines(
      split.map((line) => ({
        ...line,
        gross: signed(line.gross) ?? 0,
        net: signed(line.net) ?? 0,
        vat: signed(line.vat) ?? 0,
      })),
    );
  return result;
}

/**
 * The net a label names. A subtotal ("Zwischensumme") is the net only where no net label names
 * one and, with VAT and gross read, it adds up with the VAT: before a discount or shipping it is none.
 * Without a VAT read it is the net only below the gross: as large, it sums the items' gross prices.
 */
function netOf(text: string, vat: number | undefined, gross: number | undefined): number | undefined {
  const named = labelledAmount(
    text,
    netLabels.filter((label) => !subtotalLabels.includes(label)),
  );
  if (named !== undefined) return named;
  const subtotal = labelledAmount(text, subtotalLabels);
  if (subtotal === undefined || gross === undefined) return subtotal;
  if (vat === undefined)
    return Math.sign(subtotal) === Math.sign(gross) && Math.abs(subtotal) < Math.abs(gross) ? subtotal : undefined;
  return amountInCents(subtotal + vat) === amountInCents(gross) ? subtotal : undefined;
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
  let tip: number | undefined;
  if (printed !== undefined && printed > tableGross) tip = tipAmount(others, roundToCents(printed - tableGross));
  else if (printed !== undefined && printed < tableGross && paidByVoucher(others, roundToCents(tableGross - printed))) {
    // A voucher redeemed after the total pays part of it: the receipt's gross is the table's.
    gross = tableGross;
  } else if (amountInCents(gross) === amountInCents(tableGross) && tableGross > 0) {
    // A tip after the total: the amount paid with it is the gross.
    tip = tipAfterTotal(others, tableGross);
    if (tip !== undefined) gross = roundToCents(gross + tip);
  }
  if (tip !== undefined) {
    const zero = split.find((line) => line.rate === 0);
    if (zero) Object.assign(zero, { gross: roundToCents(zero.gross + tip), net: roundToCents(zero.net + tip) });
    else split.unshift({ rate: 0, gross: tip, net: tip, vat: 0 });
  }
  if (split.length === 1 && amountInCents(gross) === amountInCents(split[0].gross)) gross = split[0].gross;
  const net = roundToCents(split.reduce((sum, line) => sum + line.net, 0));
  const vat = roundToCents(split.reduce((sum, line) => sum + line.vat, 0));
  return { amounts: { net, vat, gross }, split };
}

const voucherWords = /(?<![\p{L}])(?:gutschein|wertgutschein|geschenkgutschein|geschenkkarte|gift ?card|voucher)/iu;

/** Whether a line redeems a voucher of this amount ("Gutschein -20,00"). */
function paidByVoucher(lines: readonly string[], amount: number): boolean {
  return lines.some(
    (line) =>
      voucherWords.test(line) &&
      amountTokens(line).some(
        (token) => amountInCents(Math.abs(readAmount(token.text) ?? 0)) === amountInCents(amount),
      ),
  );
}
