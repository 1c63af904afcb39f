// Cent rounding, gross/net/VAT conversion, VAT lines and the German display of money, dates and
// rates. Formatting is written by hand so that every script engine prints the same text.

import type { VatLine } from "./records";

/** The rates the bookkeeping knows, in this order. */
export const bookkeepingVatRates: readonly number[] = [0, 7, 10, 13, 19, 20];

/** The rate used for every value that is not one of `bookkeepingVatRates`. */
export const fallbackVatRate = 19;

const noBreakSpace = "\u00a0";

/**
 * Rounds euros to cents once, as a merchant does: halfway cases away from zero (also below
 * zero), on the decimal value the figure stands for — 1469.055 and 2.5 × 79.99 = 199.975 are
 * 1469.05499… and 199.97499… in binary and give 1469.06 and 199.98; -2.125 gives -2.13. The
 * one rounding rule of every figure. A result of zero is always +0; a value that is no finite
 * number comes back as it is.
 */
export function roundToCents(amount: number): number {
  if (!Number.isFinite(amount)) return amount;
  const scaled = Math.abs(amount) * 100;
  const whole = Math.round(scaled);
  // Math.round gives other cents than the fifteen-digit value only near half a cent, or where
  // fifteen digits do not hold the whole cents: elsewhere it is the same, without a text.
  const cents = scaled < 1e14 && Math.abs(scaled - whole) < 0.25 ? whole : Math.round(Number(scaled.toPrecision(15)));
  const rounded = cents / 100;
  return amount < 0 && rounded !== 0 ? -rounded : rounded;
}

/** A finite number's shortest decimal form as digits and a power of ten: |value| = digits × 10^exponent. */
function decimalParts(value: number): { digits: bigint; exponent: number } {
  const [mantissa, power = "0"] = String(Math.abs(value)).split("e");
  const [whole, fraction = ""] = mantissa.split(".");
  return { digits: BigInt(whole + fraction), exponent: Number(power) - fraction.length };
}

/**
 * a × b (divided by 100 for a rate in percent) rounded once to cents by the rule of
 * `roundToCents`, on the decimal values of a and b. Below ten million euros fifteen digits
 * hold the product's cent fraction; beyond, the product is formed exactly, since fifteen
 * digits would round 162775.9933 × 17862.4182 = 2907572865.2449… up to …65.25.
 */
export function roundProductToCents(a: number, b: number, divisor: 1 | 100 = 1): number {
  const product = (a * b) / divisor;
  if (!Number.isFinite(product) || Math.abs(product) < 1e7) return roundToCents(product);
  const x = decimalParts(a);
  const y = decimalParts(b);
  const digits = x.digits * y.digits;
  const shift = x.exponent + y.exponent + 2 - (divisor === 100 ? 2 : 0);
  let cents: bigint;
  if (shift >= 0) cents = digits * 10n ** BigInt(shift);
  else {
    const unit = 10n ** BigInt(-shift);
    cents = digits / unit + ((digits % unit) * 2n >= unit ? 1n : 0n);
  }
  const rounded = Number(cents) / 100;
  return product < 0 ? -rounded : rounded;
}

/** Whole cents of an amount after `roundToCents`, for comparisons free of float residue. */
export function amountInCents(amount: number): number {
  return Math.round(roundToCents(amount) * 100);
}

/**
 * Keeps a known rate, also one stored as its text ("7" is 7), and turns every other value into 19.
 * A text is read as a plain number only: a stored "7" never counts at 19 %.
 */
export function normalizeVatRate(rate: unknown): number {
  const value = typeof rate === "string" && /^\s*\d+(?:[.,]0+)?\s*$/.test(rate) ? Number.parseInt(rate, 10) : rate;
  return typeof value === "number" && bookkeepingVatRates.includes(value) ? value : fallbackVatRate;
}

/** The net of a gross amount at a rate in percent, rounded to cents; the rate is used as given. */
export function netFromGross(gross: number, rate: number): number {
  if (rate === 0) return roundToCents(gross);
  return roundToCents(gross / (1 + rate / 100));
}

/** Gross minus its net, so net + VAT is the gross to the cent. */
export function vatFromGross(gross: number, rate: number): number {
  return roundToCents(gross - netFromGross(gross, rate));
}

export function vatLineFromNet(net: number, rate: unknown): VatLine {
  const vatRate = normalizeVatRate(rate);
  const roundedNet = roundToCents(net);
  const gross = roundToCents(roundedNet * (1 + vatRate / 100));
  return { vatRate, net: roundedNet, vat: roundToCents(gross - roundedNet), gross };
}

export function vatLineFromGross(gross: number, rate: unknown): VatLine {
  const vatRate = normalizeVatRate(rate);
  const roundedGross = roundToCents(gross);
  const net = netFromGross(roundedGross, vatRate);
  return { vatRate, net, vat: roundToCents(roundedGross - net), gross: roundedGross };
}

function amountOf(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

/**
 * Sums lines per rate, with or without normalising the rates first; all-zero lines are skipped,
 * every addition is rounded, and the result is sorted by rate descending.
 */
export function sumVatLinesPerRate(lines: readonly Partial<VatLine>[], normalizeRates: boolean): VatLine[] {
  const byRate = new Map<number, VatLine>();
  for (const line of lines) {
    const net = amountOf(line.net);
    const vat = amountOf(line.vat);
    const gross = amountOf(line.gross);
    if (net === 0 && vat === 0 && gross === 0) continue;
    const vatRate = normalizeRates ? normalizeVatRate(line.vatRate) : amountOf(line.vatRate);
    const sum = byRate.get(vatRate) ?? { vatRate, net: 0, vat: 0, gross: 0 };
    sum.net = roundToCents(sum.net + net);
    sum.vat = roundToCents(sum.vat + vat);
    sum.gross = roundToCents(sum.gross + gross);
    byRate.set(vatRate, sum);
  }
  return [...byRate.values()].sort((a, b) => b.vatRate - a.vatRate);
}

/** One line per normalised rate, rate descending. */
export function mergeVatLines(lines: readonly Partial<VatLine>[]): VatLine[] {
  return sumVatLinesPerRate(lines, true);
}

/** The lines of one gross amount at a rate; a gross of 0 gives no line. */
export function vatLinesFromGross(gross: number, rate: unknown): VatLine[] {
  return mergeVatLines([vatLineFromGross(gross, rate)]);
}

/** Plain decimal digits of a non-negative finite number, without exponent. */
export function plainDecimalText(value: number): string {
  const text = String(value);
  const match = /^(\d+)(?:\.(\d+))?e([+-]\d+)$/.exec(text);
  if (!match) return text;
  const digits = match[1] + (match[2] ?? "");
  const pointAt = match[1].length + Number(match[3]);
  if (pointAt <= 0) return `0.${"0".repeat(-pointAt)}${digits}`;
  if (pointAt >= digits.length) return digits + "0".repeat(pointAt - digits.length);
  return `${digits.slice(0, pointAt)}.${digits.slice(pointAt)}`;
}

/** Adds one to a text of decimal digits. */
function incrementDigits(digits: string): string {
  const chars = digits.split("");
  for (let i = chars.length - 1; i >= 0; i -= 1) {
    if (chars[i] !== "9") {
      chars[i] = String(Number(chars[i]) + 1);
      return chars.join("");
    }
    chars[i] = "0";
  }
  return `1${chars.join("")}`;
}

function groupThousands(integer: string): string {
  let grouped = "";
  for (let end = integer.length; end > 0; end -= 3) {
    const part = integer.slice(Math.max(0, end - 3), end);
    grouped = grouped ? `${part}.${grouped}` : part;
  }
  return grouped;
}

/** An assessment base as the return form takes it: whole euros, the cents dropped (1.234,99 gives 1.234). */
export function wholeEuros(amount: number): number {
  const whole = Math.trunc(roundToCents(amount));
  return whole === 0 ? 0 : whole;
}

/** Whole euros with grouped thousands and the euro sign ("1.234 €"). */
export function formatWholeEuro(amount: number): string {
  return formatEuro(wholeEuros(amount)).replace(/,00(?=\u00a0€$)/, "");
}

/**
 * The German euro text: thousands grouped with ".", decimal comma, two decimals, a no-break space
 * and "€" (1234.5 gives "1.234,50 €"). The shortest decimal form of the number is rounded half away
 * from zero, as the de-DE currency format does; an amount that shows as zero never carries a minus.
 */
export function formatEuro(amount: number): string {
  if (Number.isNaN(amount)) return `NaN${noBreakSpace}€`;
  if (!Number.isFinite(amount)) return `${amount < 0 ? "-" : ""}∞${noBreakSpace}€`;
  const [integerPart, fractionPart = ""] = plainDecimalText(Math.abs(amount)).split(".");
  let cents = integerPart + (fractionPart + "00").slice(0, 2);
  if ((fractionPart[2] ?? "0") >= "5") cents = incrementDigits(cents);
  cents = cents.replace(/^0+(?=\d{3})/, "");
  const integer = cents.slice(0, -2);
  const decimals = cents.slice(-2);
  const negative = amount < 0 && /[1-9]/.test(cents);
  return `${negative ? "-" : ""}${groupThousands(integer)},${decimals}${noBreakSpace}€`;
}

/** At most this many digits before the comma: larger amounts are typing or reading errors. */
export const maxAmountIntegerDigits = 12;
export const amountTooLargeHint = `Betrag zu groß: höchstens ${maxAmountIntegerDigits} Stellen vor dem Komma.`;
export const amountUnreadableHint = "Kein gültiger Betrag. Bitte z. B. 1.234,56 eingeben.";

type AmountReading = { value: number; integerDigits: number } | { problem: string } | null;

// Before a comma, dots between digits group thousands; a blank, no-break space or narrow no-break
// space does so before three digits.
const withComma = /^(\d+(?:\.\d+|[ \u00a0\u202f]\d{3}(?!\d))*)?,(\d*)$/;
const withoutComma = /^(\d+(?:[ \u00a0\u202f]\d{3}(?!\d))*)?(?:\.(\d*))?$/;
const signAndEuro = /^(?:€\s*)?([+-]?)\s*(?:€\s*)?(.*?)(?:\s*€)?$/;
// Without a comma, dots before groups of exactly three digits group thousands, as the German rule
// reads them ("1.234", "12.500.000"); "1234.5", "0.125" and "1.23" keep the dot as decimal point.
const thousandsOnly = /^[1-9]\d{0,2}(?:\.\d{3})+$/;

function readFigure(text: string | null | undefined): AmountReading {
  const trimmed = String(text ?? "").trim();
  if (!trimmed) return null;
  const parts = (trimmed.match(/€/g) ?? []).length <= 1 ? signAndEuro.exec(trimmed) : null;
  const grouped = parts && thousandsOnly.test(parts[2]) ? [parts[2], parts[2], undefined] : null;
  const figure = parts ? (grouped ?? withComma.exec(parts[2]) ?? withoutComma.exec(parts[2])) : null;
  if (!parts || !figure || !/\d/.test(parts[2])) return { problem: amountUnreadableHint };
  const integer = (figure[1] ?? "").replace(/\D/g, "");
  const value = Number(`${integer || "0"}.${figure[2] || "0"}`);
  if (!Number.isFinite(value)) return { problem: amountTooLargeHint };
  const integerDigits = integer.replace(/^0+/, "").length;
  return { value: parts[1] === "-" && value !== 0 ? -value : value, integerDigits };
}

function readAmount(text: string | null | undefined): AmountReading {
  const reading = readFigure(text);
  if (reading && "value" in reading && reading.integerDigits > maxAmountIntegerDigits) {
    return { problem: amountTooLargeHint };
  }
  return reading;
}

/**
 * Reads the German amount text of a field. Blanks around it, a leading "+" or "-" and one "€"
 * before or after the figure are allowed. With a comma, the comma is the decimal point and dots
 * between the digits before it group thousands ("1.234,50", "1234,50"); a blank before three
 * digits does so with or without a comma ("1 234,50", "1 234.50"); without a comma, a dot is the
 * decimal point ("1234.50") unless it stands before groups of three digits alone ("1.234" is
 * 1234, as the German rule reads it). Undefined when empty, unreadable ("1e3", "12 Euro", "1,2,3",
 * "12 34,50") or longer than 12 digits before the decimal point; the value is not rounded.
 */
export function readAmountText(text: string | null | undefined): number | undefined {
  const reading = readAmount(text);
  return reading && "value" in reading ? reading.value : undefined;
}

/**
 * The figure of an amount text read like `readAmountText` but with any number of digits before
 * the comma, for fields whose own check names an amount too large (the invoicing editors).
 */
export function readAmountFigure(text: string | null | undefined): number | undefined {
  const reading = readFigure(text);
  return reading && "value" in reading ? reading.value : undefined;
}

/** The German hint for an amount field's text, or null when it is empty or readable. */
export function amountTextProblem(text: string | null | undefined): string | null {
  const reading = readAmount(text);
  return reading && "problem" in reading ? reading.problem : null;
}

/** The first of the labelled amount fields whose text does not read, as "<label>: <hint>"; null when all read or are empty. */
export function amountFieldsProblem(
  fields: readonly (readonly [label: string, text: string | null | undefined])[],
): string | null {
  for (const [label, text] of fields) {
    const problem = amountTextProblem(text);
    if (problem) return `${label}: ${problem}`;
  }
  return null;
}

/**
 * The text an amount field shows: rounded to cents, two decimals after a comma, a minus only when
 * a cent remains, thousands grouped with "." unless `grouped` is false (1234.5 gives "1.234,50" or
 * "1234,50"); "" for a value that is not a finite number. `readAmountText` reads both forms back.
 */
export function formatAmountText(amount: number | null | undefined, { grouped = true } = {}): string {
  if (typeof amount !== "number" || !Number.isFinite(amount)) return "";
  const cents = Math.abs(amountInCents(amount));
  const integer = String(Math.floor(cents / 100));
  const decimals = String(cents % 100).padStart(2, "0");
  return `${amount < 0 && cents > 0 ? "-" : ""}${grouped ? groupThousands(integer) : integer},${decimals}`;
}

function twoDigits(value: number | string): string {
  return String(value).padStart(2, "0");
}

/** ISO date-times with an optional offset; a blank may stand for the "T". */
const isoDateTimePattern =
  /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?(?:(Z)|([+-])(\d{2}):(\d{2}))?$/;

/**
 * Reads ISO date-times (local time without an offset) with every field checked against the
 * calendar, so that no engine rolls 30 February over; nothing for any other text.
 */
function parseGeneralDate(text: string): Date | undefined {
  const match = isoDateTimePattern.exec(text);
  if (!match) return undefined;
  const [year, month, day, hour, minute] = match.slice(1, 6).map(Number);
  const second = Number(match[6] ?? 0);
  const millisecond = Number((match[7] ?? "0").padEnd(3, "0"));
  const daysInMonth = new Date(Date.UTC(year, month, 0)).getUTCDate();
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth || hour > 23 || minute > 59 || second > 59) {
    return undefined;
  }
  if (match[8] === undefined && match[9] === undefined) {
    const local = new Date(year, month - 1, day, hour, minute, second, millisecond);
    local.setFullYear(year);
    return local;
  }
  let time = Date.UTC(year, month - 1, day, hour, minute, second, millisecond);
  if (match[9] !== undefined) {
    const offsetHours = Number(match[10]);
    const offsetMinutes = Number(match[11]);
    if (offsetHours > 23 || offsetMinutes > 59) return undefined;
    time -= (match[9] === "-" ? -1 : 1) * (offsetHours * 60 + offsetMinutes) * 60_000;
  }
  const utc = new Date(time);
  return Number.isNaN(utc.getTime()) ? undefined : utc;
}

/**
 * The display date day.month.year: "-" for a missing or blank value; ISO dates are rewritten digit
 * for digit; d.m.yyyy is padded; ISO date-times give their local calendar day; other texts stay.
 */
export function formatDate(value: unknown): string {
  const text = value === undefined || value === null ? "" : String(value).trim();
  if (!text) return "-";
  const iso = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (iso) return `${iso[3]}.${iso[2]}.${iso[1]}`;
  const german = /^(\d{1,2})\.(\d{1,2})\.(\d{4})$/.exec(text);
  if (german) return `${twoDigits(german[1])}.${twoDigits(german[2])}.${german[3]}`;
  const date = parseGeneralDate(text);
  if (!date) return text;
  return `${twoDigits(date.getDate())}.${twoDigits(date.getMonth() + 1)}.${String(date.getFullYear()).padStart(4, "0")}`;
}

/** The rate as plain decimal text, a blank and "%" (19 gives "19 %"). */
export function formatVatRate(rate: number): string {
  return `${String(rate)} %`;
}
