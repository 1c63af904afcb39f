// Sales entries with one VAT line per rate, the restaurant split, and the VAT figures of one or
// several months with the Kennzahlen of the German advance return.

import {
  amountInCents,
  mergeVatLines,
  netFromGross,
  normalizeVatRate,
  roundToCents,
  sumVatLinesPerRate,
  wholeEuros,
  vatLineFromGross,
  vatLineFromNet,
} from "./money";
import type {
  BankTransaction,
  MenuSplit,
  Receipt,
  SalesEntry,
  SalesEntryInput,
  UstvaFieldValues,
  VatLine,
  VatSummary,
} from "./records";

export const ustvaNotes: readonly string[] = [
  "Kz 86: steuerpflichtige Umsätze zum Steuersatz von 7 %",
  "Kz 81: steuerpflichtige Umsätze zum Steuersatz von 19 %",
  "Kz 66: abziehbare Vorsteuerbeträge aus Rechnungen anderer Unternehmer",
];

function amountOf(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

function isPresent(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

/** The VAT lines of a sale: its breakdown when it has one, else the per-rate fields. */
export function salesEntryVatLines(entry: SalesEntryInput): VatLine[] {
  if (Array.isArray(entry.vatBreakdown) && entry.vatBreakdown.length > 0) {
    return mergeVatLines(
      entry.vatBreakdown.map((line) => ({
        vatRate: normalizeVatRate(line?.vatRate),
        net: roundToCents(amountOf(line?.net)),
        vat: roundToCents(amountOf(line?.vat)),
        gross: roundToCents(amountOf(line?.gross)),
      })),
    );
  }
  const lines: VatLine[] = [];
  const taxed = (rate: 7 | 19, gross: unknown, net: unknown) => {
    if (amountOf(gross) === 0 && amountOf(net) === 0) return;
    lines.push(isPresent(gross) ? vatLineFromGross(gross, rate) : vatLineFromNet(amountOf(net), rate));
  };
  taxed(7, entry.gross7, entry.net7);
  taxed(19, entry.gross19, entry.net19);
  if (amountOf(entry.gross0) !== 0 || amountOf(entry.net0) !== 0) {
    lines.push(vatLineFromGross(isPresent(entry.gross0) ? entry.gross0 : amountOf(entry.net0), 0));
  }
  return mergeVatLines(lines);
}

/** The gross of VAT lines: every line at every rate, rounded once. */
export function linesGross(lines: readonly VatLine[]): number {
  return total(lines, "gross");
}

/** The gross of sales entries as the summary reads them. */
export function salesEntriesGross(entries: readonly SalesEntryInput[]): number {
  return linesGross(entries.flatMap((entry) => salesEntryVatLines(entry)));
}

/** Whether any of the entries carries an amount: a credit note or a cancellation is a recorded sale too. */
export function hasRecordedSales(entries: readonly SalesEntryInput[]): boolean {
  return entries.some((entry) => salesEntryVatLines(entry).length > 0);
}

function linesAt(lines: readonly VatLine[], rate: number): { net: number; vat: number; gross: number } {
  const sum = { net: 0, vat: 0, gross: 0 };
  for (const line of lines) {
    if (line.vatRate !== rate) continue;
    sum.net = roundToCents(sum.net + line.net);
    sum.vat = roundToCents(sum.vat + line.vat);
    sum.gross = roundToCents(sum.gross + line.gross);
  }
  return sum;
}

function total(lines: readonly VatLine[], field: "net" | "vat" | "gross"): number {
  return roundToCents(lines.reduce((sum, line) => sum + line[field], 0));
}

function randomSaleId(): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  if (uuid) return `sale-${uuid}`;
  return `sale-${Math.random().toString(36).slice(2, 10)}${Math.random().toString(36).slice(2, 10)}`;
}

/** A complete sales entry: defaults filled in and every amount field derived from the lines. */
export function buildSalesEntry(input: SalesEntryInput): SalesEntry {
  const lines = salesEntryVatLines(input);
  const at7 = linesAt(lines, 7);
  const at19 = linesAt(lines, 19);
  const at0 = linesAt(lines, 0);
  return {
    ...input,
    id: input.id ?? randomSaleId(),
    periodId: input.periodId ?? "2026-01",
    entryType: input.entryType ?? "day",
    date: input.date ?? "",
    description: input.description ?? "",
    paymentMethod: input.paymentMethod ?? "Bar",
    net7: at7.net,
    vat7: at7.vat,
    gross7: at7.gross,
    net19: at19.net,
    vat19: at19.vat,
    gross19: at19.gross,
    net0: at0.net,
    vat0: 0,
    gross0: at0.gross,
    vatBreakdown: lines,
    totalNet: total(lines, "net"),
    totalVat: total(lines, "vat"),
    totalGross: total(lines, "gross"),
  };
}

/** Splits a restaurant total into food at 7 % and drinks at 19 %; the parts are rounded separately. */
export function createMenuSplit(
  totalGross: number,
  foodSharePercent = 70,
  drinkSharePercent = 30,
  description = "Steuersatz-Aufteilung",
): MenuSplit {
  const shareSum = foodSharePercent + drinkSharePercent;
  const divisor = shareSum === 0 ? 100 : shareSum;
  const foodGross = roundToCents((foodSharePercent / divisor) * totalGross);
  const drinkGross = roundToCents((drinkSharePercent / divisor) * totalGross);
  const foodNet = netFromGross(foodGross, 7);
  const drinkNet = netFromGross(drinkGross, 19);
  return {
    description,
    totalGross: roundToCents(totalGross),
    foodSharePercent,
    drinkSharePercent,
    foodGross,
    foodNet,
    foodVat: roundToCents(foodGross - foodNet),
    drinkGross,
    drinkNet,
    drinkVat: roundToCents(drinkGross - drinkNet),
  };
}

/** Input VAT of a booking settled without a receipt; 0 for incoming, ignored or unsettled bookings. */
export function manualInputVatAmount(booking: BankTransaction): number {
  if (!(booking.amount < 0) || booking.status === "ignored" || !booking.manualInputVat) return 0;
  return roundToCents(amountOf(booking.manualInputVat.vatAmount));
}

export function manualInputGrossAmount(booking: BankTransaction): number {
  if (!(booking.amount < 0) || booking.status === "ignored" || !booking.manualInputVat) return 0;
  return roundToCents(amountOf(booking.manualInputVat.grossAmount));
}

function payableAndRefund(outputVat: number, inputVat: number): { payable: number; refund: number } {
  const difference = roundToCents(outputVat - inputVat);
  return {
    payable: difference > 0 ? difference : 0,
    refund: difference < 0 ? roundToCents(-difference) : 0,
  };
}

/** The VAT figures of one month; records of other months in the lists are ignored. */
export function computeVatSummary(
  periodId: string,
  salesEntries: readonly SalesEntryInput[],
  receipts: readonly Receipt[],
  bankTransactions: readonly BankTransaction[] = [],
): VatSummary {
  const lines: VatLine[] = [];
  for (const entry of salesEntries) {
    if (entry.periodId === periodId) lines.push(...salesEntryVatLines(entry));
  }
  const vatBreakdown = mergeVatLines(lines);
  const at7 = linesAt(vatBreakdown, 7);
  const at19 = linesAt(vatBreakdown, 19);
  const totalOutputVat = total(vatBreakdown, "vat");

  let inputSum = 0;
  let checkedReceipts = 0;
  let openReceipts = 0;
  for (const receipt of receipts) {
    if (receipt.periodId !== periodId) continue;
    if (receipt.status === "checked") {
      checkedReceipts += 1;
      inputSum += amountOf(receipt.vatAmount);
    } else {
      openReceipts += 1;
    }
  }
  for (const booking of bankTransactions) {
    if (booking.periodId === periodId) inputSum += manualInputVatAmount(booking);
  }
  const inputVat = roundToCents(inputSum);

  return {
    periodId,
    netSales7: at7.net,
    vatSales7: at7.vat,
    netSales19: at19.net,
    vatSales19: at19.vat,
    vatBreakdown,
    totalOutputVat,
    inputVat,
    ...payableAndRefund(totalOutputVat, inputVat),
    checkedReceipts,
    openReceipts,
  };
}

/** Sums lines per rate as they stand (no normalisation), rate descending. */
export function mergeVatLinesByRate(lines: readonly Partial<VatLine>[]): VatLine[] {
  return sumVatLinesPerRate(lines, false);
}

/** The summary's lines; without a breakdown a 19 % and a 7 % line from the per-rate figures. */
export function summaryVatLines(summary: VatSummary): VatLine[] {
  if (summary.vatBreakdown?.length) return mergeVatLinesByRate(summary.vatBreakdown);
  const lines: VatLine[] = [];
  const add = (vatRate: number, net: number, vat: number) => {
    if (net !== 0 || vat !== 0) lines.push({ vatRate, net, vat, gross: roundToCents(net + vat) });
  };
  add(19, summary.netSales19, summary.vatSales19);
  add(7, summary.netSales7, summary.vatSales7);
  return lines;
}

/** One summary for several months (the same month of several businesses in the combined view). */
export function combineVatSummaries(
  periodIds: readonly string[],
  salesEntries: readonly SalesEntryInput[],
  receipts: readonly Receipt[],
  bankTransactions: readonly BankTransaction[] = [],
): VatSummary {
  // A month named twice counts once.
  const unique = [...new Set(periodIds)];
  const ids = unique.length > 0 ? unique : [""];
  const summaries = ids.map((id) => computeVatSummary(id, salesEntries, receipts, bankTransactions));
  const sum = (field: "netSales7" | "vatSales7" | "netSales19" | "vatSales19" | "totalOutputVat" | "inputVat") =>
    roundToCents(summaries.reduce((value, summary) => value + summary[field], 0));
  const totalOutputVat = sum("totalOutputVat");
  const inputVat = sum("inputVat");
  return {
    periodId: unique.join("+"),
    netSales7: sum("netSales7"),
    vatSales7: sum("vatSales7"),
    netSales19: sum("netSales19"),
    vatSales19: sum("vatSales19"),
    vatBreakdown: mergeVatLinesByRate(summaries.flatMap(summaryVatLines)),
    totalOutputVat,
    inputVat,
    ...payableAndRefund(totalOutputVat, inputVat),
    checkedReceipts: summaries.reduce((count, summary) => count + summary.checkedReceipts, 0),
    openReceipts: summaries.reduce((count, summary) => count + summary.openReceipts, 0),
  };
}

/** Kennzahlen 86 (net at 7 %), 81 (net at 19 %) and 66 (input VAT) with their notes. */
export function ustvaFieldValues(summary: VatSummary): UstvaFieldValues {
  return { kz86: summary.netSales7, kz81: summary.netSales19, kz66: summary.inputVat, notes: [...ustvaNotes] };
}

/**
 * The advance return as the German form computes it: Kz 81 and Kz 86 in whole euros (cents
 * dropped), their tax at 19 % and 7 % from those bases, Kz 66 with cents, and the remaining
 * advance payment (Kz 83; below 0 a refund). It can differ by a few cents from the exact figure.
 */
export interface ElsterFormFigures {
  kz81: number;
  kz86: number;
  kz66: number;
  tax81: number;
  tax86: number;
  kz83: number;
  /** The exact payable (above 0) or refund (below 0) of the summary. */
  exact: number;
}

export function elsterFormFigures(summary: VatSummary): ElsterFormFigures {
  const kz81 = wholeEuros(summary.netSales19);
  const kz86 = wholeEuros(summary.netSales7);
  const kz66 = roundToCents(summary.inputVat);
  const tax81 = roundToCents(kz81 * 0.19);
  const tax86 = roundToCents(kz86 * 0.07);
  return {
    kz81,
    kz86,
    kz66,
    tax81,
    tax86,
    kz83: (amountInCents(tax81) + amountInCents(tax86) - amountInCents(kz66)) / 100,
    exact: roundToCents(summary.payable - summary.refund),
  };
}
