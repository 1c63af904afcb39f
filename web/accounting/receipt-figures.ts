// When a receipt's figures may count as input VAT: every way a receipt becomes checked or booked
// asks here, and a receipt with problems stays open with them named in German.

import { isCalendarDate } from "../base/entered-date";
import { amountInCents, formatEuro, maxAmountIntegerDigits, roundToCents } from "./money";
import type { ReceiptVatRate, VatSplit } from "./records";

const maxAmount = 10 ** maxAmountIntegerDigits - 0.01;

/** The rates a split can hold, German first. */
export const splitRates = [0, 7, 19, 10, 13, 20] as const;
export type SplitRate = (typeof splitRates)[number];

export interface SplitLine {
  rate: SplitRate;
  gross: number;
  net: number;
  vat: number;
}

export interface ReceiptFigures {
  /** The reading's doubts: while any is left, the receipt is not confirmed. */
  doubts?: unknown;
  note?: unknown;
  grossAmount: unknown;
  netAmount: unknown;
  vatAmount: unknown;
  vatRate: unknown;
  vatSplit?: Partial<VatSplit>;
  invoiceDate?: unknown;
  /** The receipt's month ("2026-03", also with a business before it); its date may not lie after it. */
  periodId?: unknown;
  /** Set while the receipt repeats one of another month: it cannot count until the user decides. */
  repeatsOtherMonthReceipt?: unknown;
}

function amount(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

/** The lines of a split with any amount, in `splitRates` order; a 0 % line without net takes its gross. */
export function splitLines(split: Partial<VatSplit> | undefined): SplitLine[] {
  if (!split) return [];
  const source = split as Record<string, unknown>;
  const lines: SplitLine[] = [];
  for (const rate of splitRates) {
    const gross = roundToCents(amount(source[`gross${rate}`]));
    const rawNet = source[`net${rate}`];
    const net = roundToCents(rate === 0 && typeof rawNet !== "number" ? gross : amount(rawNet));
    const vat = roundToCents(amount(source[`vat${rate}`]));
    if (gross !== 0 || net !== 0 || vat !== 0) lines.push({ rate, gross, net, vat });
  }
  return lines;
}

/** A split from lines; the German keys are always present, the Austrian ones only when used. */
export function splitFromLines(lines: readonly SplitLine[]): VatSplit {
  const split: Record<string, number> = {
    gross0: 0,
    net0: 0,
    vat0: 0,
    gross7: 0,
    net7: 0,
    vat7: 0,
    gross19: 0,
    net19: 0,
    vat19: 0,
  };
  for (const line of lines) {
    split[`gross${line.rate}`] = roundToCents((split[`gross${line.rate}`] ?? 0) + line.gross);
    split[`net${line.rate}`] = roundToCents((split[`net${line.rate}`] ?? 0) + line.net);
    split[`vat${line.rate}`] = roundToCents((split[`vat${line.rate}`] ?? 0) + line.vat);
  }
  return split as unknown as VatSplit;
}

export function isSplitRate(rate: number): rate is SplitRate {
  return (splitRates as readonly number[]).includes(rate);
}

/** A real calendar date written as YYYY-MM-DD. */
export const isIsoDate = isCalendarDate;

/** Year and month a period id ends in ("2026-03", "filiale-2026-03"). */
export function periodMonthOf(periodId: unknown): { year: number; month: number } | undefined {
  const match = typeof periodId === "string" ? /(\d{4})-(\d{2})$/.exec(periodId) : null;
  if (!match) return undefined;
  const month = Number(match[2]);
  return month >= 1 && month <= 12 ? { year: Number(match[1]), month } : undefined;
}

/** An ISO date written the German way: "05.04.2026". */
export function germanDate(iso: string): string {
  return iso.split("-").reverse().join(".");
}

function monthEnd(year: number, month: number): string {
  const day = new Date(Date.UTC(year, month, 0)).getUTCDate();
  return `${year}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;
}

/**
 * Why a receipt dated after the end of its month cannot count there: the input VAT of an invoice
 * is claimed in the month of the invoice at the earliest. Nothing when the date fits.
 */
export function dateAfterMonthProblem(invoiceDate: unknown, periodId: unknown): string | undefined {
  const month = periodMonthOf(periodId);
  if (!month || !isIsoDate(invoiceDate)) return undefined;
  const end = monthEnd(month.year, month.month);
  if ((invoiceDate as string) <= end) return undefined;
  return `Rechnungsdatum ${germanDate(invoiceDate as string)} liegt nach dem Monatsende ${germanDate(end)}; die Vorsteuer zählt erst im Monat der Rechnung`;
}

// A rate outside both countries' rates ("16 %", "0.19 %") never counts, even where the
// business's own rates are not at hand.
const anyBusinessRates: readonly number[] = splitRates;

function rateList(rates: readonly number[]): string {
  return rates.map((rate) => `${rate} %`).join(", ");
}

/**
 * Whether a VAT amount fits the rate on its net: the rounding of a few cents, or of one per mille
 * of the net where the VAT was rounded line by line; never half a per cent (19,50 € on 100,00 €).
 */
export function vatFitsRate(net: number, vat: number, rate: number): boolean {
  const expected = (net * rate) / 100;
  return Math.abs(vat - expected) <= Math.max(0.02, 0.001 * Math.abs(net)) + 1e-9;
}

/** A receipt of the supplier's credit: every amount at most 0, the gross below 0. */
export function isCreditReceipt(figures: Pick<ReceiptFigures, "grossAmount">): boolean {
  return amount(figures.grossAmount) < 0;
}

/** The note of a credit receipt: it lowers the input VAT. */
export function creditReceiptNote(vat: number): string {
  return `Gutschrift: Beträge negativ erfasst, die Vorsteuer (Kz 66) sinkt um ${formatEuro(Math.abs(roundToCents(vat)))}.`;
}

/**
 * What does not add up on a receipt, in German, each named with its figures; empty when it may
 * count: amounts finite and within 12 digits, gross not 0, signs alike (a credit is negative
 * throughout), net + VAT = gross to the cent (per rate for a mixed receipt, which needs its
 * split), VAT fitting its rate, rate 0 without VAT, the rate one of `rates` (without them, one
 * a German or Austrian business has), and a real ISO date when one is given, not after the end
 * of the receipt's month when that is given.
 */
export function receiptFigureProblems(figures: ReceiptFigures, rates?: readonly number[]): string[] {
  const problems: string[] = [];
  const fields = [
    ["Bruttobetrag", figures.grossAmount],
    ["Nettobetrag", figures.netAmount],
    ["USt-Betrag", figures.vatAmount],
  ] as const;
  for (const [label, value] of fields) {
    if (typeof value !== "number" || !Number.isFinite(value)) problems.push(`${label} ist keine gültige Zahl`);
    else if (Math.abs(value) > maxAmount)
      problems.push(`${label} hat mehr als ${maxAmountIntegerDigits} Stellen vor dem Komma`);
  }
  if ("invoiceDate" in figures && figures.invoiceDate !== undefined && !isIsoDate(figures.invoiceDate)) {
    problems.push(`Rechnungsdatum „${String(figures.invoiceDate)}“ ist kein gültiges Datum`);
  }
  const late = dateAfterMonthProblem(figures.invoiceDate, figures.periodId);
  if (late) problems.push(late);
  if (problems.some((problem) => !problem.startsWith("Rechnungsdatum"))) return problems;

  const gross = roundToCents(figures.grossAmount as number);
  const net = roundToCents(figures.netAmount as number);
  const vat = roundToCents(figures.vatAmount as number);
  const rate = figures.vatRate as ReceiptVatRate;
  if (gross === 0) problems.push("Bruttobetrag ist 0");
  const sign = gross < 0 ? -1 : 1;
  if (sign * net < 0 || sign * vat < 0) {
    problems.push(
      gross < 0
        ? "Gutschrift mit positivem Netto oder USt: Vorzeichen passen nicht zusammen"
        : `${net < 0 ? `Nettobetrag ${formatEuro(net)}` : `USt-Betrag ${formatEuro(vat)}`} ist negativ, Brutto aber positiv`,
    );
  }
  const sumText = (n: number, v: number, g: number, at = "") =>
    `Netto ${formatEuro(n)} + USt ${formatEuro(v)} ergibt ${formatEuro(roundToCents(n + v))}, nicht Brutto ${formatEuro(g)}${at}`;

  if (rate === "mixed") {
    const lines = splitLines(figures.vatSplit);
    if (lines.length === 0) {
      problems.push("Gemischter Beleg ohne Aufteilung je Steuersatz");
      if (amountInCents(net + vat) !== amountInCents(gross)) problems.push(sumText(net, vat, gross));
      return problems;
    }
    for (const line of lines) {
      const at = ` (${line.rate} %)`;
      if (!(rates ?? anyBusinessRates).includes(line.rate)) problems.push(foreignRateProblem(line.rate, rates));
      if (line.rate === 0 && line.vat !== 0) problems.push(`0-%-Anteil enthält USt ${formatEuro(line.vat)}`);
      if (amountInCents(line.net + line.vat) !== amountInCents(line.gross))
        problems.push(sumText(line.net, line.vat, line.gross, at));
      else if (line.rate > 0 && !vatFitsRate(line.net, line.vat, line.rate))
        problems.push(vatRateProblem(line.net, line.vat, line.rate));
    }
    const totals = lines.reduce(
      (sum, line) => ({ gross: sum.gross + line.gross, net: sum.net + line.net, vat: sum.vat + line.vat }),
      {
        gross: 0,
        net: 0,
        vat: 0,
      },
    );
    if (amountInCents(totals.gross) !== amountInCents(gross)) {
      problems.push(`Aufteilung ergibt Brutto ${formatEuro(roundToCents(totals.gross))}, Beleg ${formatEuro(gross)}`);
    } else if (amountInCents(totals.net) !== amountInCents(net) || amountInCents(totals.vat) !== amountInCents(vat)) {
      problems.push("Netto und USt des Belegs weichen von der Aufteilung ab");
    }
    return problems;
  }

  if (typeof rate !== "number" || !Number.isFinite(rate)) {
    problems.push("Steuersatz fehlt");
    return problems;
  }
  if (!(rates ?? anyBusinessRates).includes(rate)) problems.push(foreignRateProblem(rate, rates));
  if (rate === 0 && vat !== 0) problems.push(`0-%-Beleg enthält USt ${formatEuro(vat)}`);
  if (amountInCents(net + vat) !== amountInCents(gross)) problems.push(sumText(net, vat, gross));
  else if (rate > 0 && !vatFitsRate(net, vat, rate)) problems.push(vatRateProblem(net, vat, rate));
  return problems;
}

function foreignRateProblem(rate: number, rates: readonly number[] | undefined): string {
  return rates
    ? `Steuersatz ${rate} % gehört nicht zu den Steuersätzen des Unternehmens (${rateList(rates)})`
    : `Steuersatz ${rate} % ist weder ein deutscher noch ein österreichischer Steuersatz`;
}

function vatRateProblem(net: number, vat: number, rate: number): string {
  return `USt ${formatEuro(vat)} passt nicht zu ${rate} % von Netto ${formatEuro(net)} (${formatEuro(roundToCents((net * rate) / 100))})`;
}

/** The doubt of a reading that found no rate: the receipt was taken at 0 % without VAT. */
export const rateNotReadDoubt = "Steuersatz wurde nicht erkannt, ohne USt erfasst; bitte prüfen.";

/**
 * The doubts a receipt carries: its own list, or, on a receipt stored before there was one, the
 * note of a rate nobody read while the receipt is still at 0 % and open.
 */
export function receiptDoubts(
  figures: Pick<ReceiptFigures, "doubts" | "note" | "vatRate"> & { status?: unknown },
): string[] {
  if (Array.isArray(figures.doubts))
    return figures.doubts.filter((doubt): doubt is string => typeof doubt === "string" && doubt.trim() !== "");
  const legacy =
    typeof figures.note === "string" &&
    figures.note.includes(rateNotReadDoubt) &&
    figures.vatRate === 0 &&
    figures.status !== "checked" &&
    figures.status !== "not_deductible";
  return legacy ? [rateNotReadDoubt] : [];
}

/**
 * The status a receipt confirmed by a payment or a save gets: checked only when its figures add
 * up, no doubt of its reading is left (the user confirms those first) and it is not held as
 * the repeat of another month's receipt.
 */
export function confirmedStatus(figures: ReceiptFigures, rates?: readonly number[]): "checked" | "new" {
  if (figures.repeatsOtherMonthReceipt) return "new";
  return receiptFigureProblems(figures, rates).length > 0 || receiptDoubts(figures).length > 0 ? "new" : "checked";
}

/** The receipt's note text for its problems: why it does not count yet. */
export function figureProblemsNote(problems: readonly string[]): string {
  return problems.length > 0 ? `Zählt nicht zur Vorsteuer, bis die Werte stimmen: ${problems.join("; ")}.` : "";
}

/** The rates above 0 a mix of the business splits into, lowest first. */
function mixedRates(rates: readonly number[]): number[] {
  return rates.filter((rate) => rate > 0 && isSplitRate(rate)).sort((a, b) => a - b);
}

/** The split of a mixed receipt named by the business's rates: "7-/19-%-Aufteilung", "10-/13-/20-%-Aufteilung". */
export function mixSplitLabel(rates: readonly number[]): string {
  return `${mixedRates(rates).join("-/")}-%-Aufteilung`;
}

/** The business's mixed rates as in a title: "7 % / 19 %". */
export function mixRatesTitle(rates: readonly number[]): string {
  return mixedRates(rates)
    .map((rate) => `${rate} %`)
    .join(" / ");
}
