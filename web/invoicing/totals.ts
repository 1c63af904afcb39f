import { roundProductToCents, roundToCents } from "../accounting/money";
import type { EffectiveInvoiceStatus, Invoice, InvoiceItem, InvoiceTotals } from "./records";

function finiteOr(value: unknown, fallback: number): number {
  const number = typeof value === "number" ? value : Number(value);
  return Number.isFinite(number) ? number : fallback;
}

/** A VAT rate as documents write it: in percent, two decimals. */
export function documentVatRate(rate: unknown): number {
  return roundToCents(finiteOr(rate, 0));
}

/** The net amount of one item: quantity × unit price, rounded once to cents. */
export function lineNetAmount(item: Pick<InvoiceItem, "quantity" | "unitPrice">): number {
  return roundProductToCents(finiteOr(item?.quantity, 0), finiteOr(item?.unitPrice, 0));
}

/** Decimals of a unit price as the editor takes it and documents state it. */
export const unitPriceDecimals = 4;

/** The decimal text of a number with the given decimals, rounded on its decimal value; never "-0". */
function fixedDecimal(value: number, decimals: number): string {
  const text = Number(Math.abs(value).toPrecision(15)).toFixed(decimals);
  return value < 0 && /[1-9]/.test(text) ? `-${text}` : text;
}

/**
 * The unit price as every document states it (print, PDF and e-invoice alike), in plain
 * decimal form. A price entered with up to the editor's four decimals is stated as entered (at
 * least two); a net price worked out from a gross one with the fewest decimals, at least two.
 * Either gets more decimals where quantity × the stated price would not give the line's net
 * amount, so that every reader who multiplies arrives at the same line.
 */
export function documentUnitPriceText(item: Pick<InvoiceItem, "quantity" | "unitPrice">): string {
  const price = finiteOr(item?.unitPrice, 0);
  const quantity = finiteOr(item?.quantity, 0);
  const line = lineNetAmount(item);
  const exact = Number(price.toPrecision(15));
  let decimals = 2;
  if (Number(fixedDecimal(price, unitPriceDecimals)) === exact) {
    while (decimals < unitPriceDecimals && Number(fixedDecimal(price, decimals)) !== exact) decimals += 1;
  }
  for (; decimals <= 10; decimals += 1) {
    const text = fixedDecimal(price, decimals);
    if (lineNetAmount({ quantity, unitPrice: Number(text) }) === line) return text;
  }
  return fixedDecimal(price, 10).replace(/(\.\d\d\d*?)0+$/, "$1");
}

export interface VatGroupAmounts {
  /** Rate in percent, two decimals. */
  rate: number;
  /** Sum of the rounded net amounts of the rate's items. */
  basis: number;
  /** Basis × rate, rounded once. */
  vat: number;
}

export interface InvoiceAmounts extends InvoiceTotals {
  /** Net amount of each item, in item order. */
  lines: number[];
  /** One group per rate, highest rate first. */
  groups: VatGroupAmounts[];
}

function sumCents(amounts: readonly number[]): number {
  let cents = 0;
  for (const amount of amounts) cents += Math.round(amount * 100);
  return cents / 100 || 0;
}

/**
 * The figures of a document, the one computation every output takes them from: each line's
 * net rounded once, each rate's basis the sum of its lines and its VAT the basis × rate
 * rounded once; net, VAT and gross are sums of those. Negated items give the exact negative.
 */
export function invoiceAmounts(items: readonly InvoiceItem[] | null | undefined): InvoiceAmounts {
  const list = items ?? [];
  const lines = list.map(lineNetAmount);
  const byRate = new Map<number, number[]>();
  list.forEach((item, index) => {
    const rate = documentVatRate(item?.vatRate);
    const group = byRate.get(rate) ?? [];
    group.push(lines[index]);
    byRate.set(rate, group);
  });
  const groups = [...byRate.entries()]
    .map(([rate, amounts]) => {
      const basis = sumCents(amounts);
      return { rate, basis, vat: roundProductToCents(basis, rate, 100) };
    })
    .sort((a, b) => b.rate - a.rate);
  const net = sumCents(groups.map((group) => group.basis));
  const vat = sumCents(groups.map((group) => group.vat));
  return { lines, groups, net, vat, gross: sumCents([net, vat]) };
}

/** Net, VAT and gross of a list of items (see `invoiceAmounts`). */
export function invoiceTotals(items: readonly InvoiceItem[] | null | undefined): InvoiceTotals {
  const { net, vat, gross } = invoiceAmounts(items);
  return { net, vat, gross };
}

/** Amounts and quantities an invoice can hold: fewer than 13 digits before the comma. */
export const largestDocumentFigure = 999_999_999_999.99;

/** True when the number's decimal value has no more than the given decimals (0.3 has one, 1e-5 five). */
function hasAtMostDecimals(value: number, decimals: number): boolean {
  const exact = Number(value.toPrecision(15));
  return Number(exact.toFixed(decimals)) === exact;
}

function withinLimit(value: unknown): boolean {
  return typeof value === "number" && Number.isFinite(value) && Math.abs(value) <= largestDocumentFigure;
}

/**
 * Why a document's figures cannot be issued, one German sentence per finding naming the
 * position or the total: a quantity, price or rate that is no finite number or has more than
 * 12 digits before the comma, or a line or total beyond that. Empty when all fit.
 */
export function documentFigureProblems(items: readonly InvoiceItem[] | null | undefined): string[] {
  const problems: string[] = [];
  const list = items ?? [];
  list.forEach((item, index) => {
    const position = `Position ${index + 1}`;
    if (!withinLimit(item?.quantity))
      problems.push(`${position}: Die Menge ist keine gültige Zahl oder hat mehr als 12 Stellen vor dem Komma.`);
    else if (!hasAtMostDecimals(item.quantity, 4))
      problems.push(`${position}: Die Menge hat mehr als 4 Nachkommastellen.`);
    if (!withinLimit(item?.unitPrice))
      problems.push(`${position}: Der Einzelpreis ist keine gültige Zahl oder hat mehr als 12 Stellen vor dem Komma.`);
    if (!withinLimit(item?.vatRate) || Math.abs(finiteOr(item?.vatRate, 0)) >= 1000)
      problems.push(`${position}: Der USt-Satz ist ungültig.`);
    else if (
      withinLimit(item?.quantity) &&
      withinLimit(item?.unitPrice) &&
      !withinLimit(item.quantity * item.unitPrice)
    ) {
      problems.push(`${position}: Der Positionsbetrag hat mehr als 12 Stellen vor dem Komma.`);
    }
  });
  if (problems.length > 0) return problems;
  const amounts = invoiceAmounts(list);
  if (![amounts.net, amounts.vat, amounts.gross].every(withinLimit)) {
    problems.push("Die Rechnungssumme hat mehr als 12 Stellen vor dem Komma.");
  }
  return problems;
}

const isoDatePattern = /^(\d{4})-(\d{2})-(\d{2})/;

/**
 * The ISO date a number of days after (or, negative, before) the given one, in UTC calendar
 * arithmetic. A text that is not an ISO date is returned unchanged.
 */
export function addDays(isoDate: string, days: number): string {
  const match = isoDatePattern.exec(String(isoDate ?? "").trim());
  if (!match) return isoDate;
  const shift = Math.trunc(finiteOr(days, 0));
  const moment = new Date(0);
  moment.setUTCFullYear(Number(match[1]), Number(match[2]) - 1, Number(match[3]) + shift);
  if (Number.isNaN(moment.getTime())) return isoDate;
  return moment.toISOString().slice(0, 10);
}

/** The due date of an invoice: invoice date plus its payment term. */
export function invoiceDueDate(invoice: Pick<Invoice, "invoiceDate" | "paymentTermsDays">): string {
  return addDays(invoice.invoiceDate, invoice.paymentTermsDays);
}

/** The first moment of the local day after a due date; null for a text that is no date. */
function dayAfterDueDate(isoDate: string): Date | null {
  const match = isoDatePattern.exec(isoDate);
  if (!match) return null;
  // Set from a four-digit year first, so that years below 100 are not read as 19xx.
  const start = new Date(2000, 0, 1, 0, 0, 0, 0);
  start.setFullYear(Number(match[1]), Number(match[2]) - 1, Number(match[3]) + 1);
  return Number.isNaN(start.getTime()) ? null : start;
}

/** The status shown: a sent invoice is "overdue" from the local midnight ending its due date. */
export function effectiveInvoiceStatus(
  invoice: Pick<Invoice, "status" | "invoiceDate" | "paymentTermsDays">,
  now: Date = new Date(),
): EffectiveInvoiceStatus {
  if (invoice.status !== "sent") return invoice.status;
  const start = dayAfterDueDate(invoiceDueDate(invoice));
  if (!start) return "sent";
  return now.getTime() >= start.getTime() ? "overdue" : "sent";
}

/** The shown status of many invoices at one moment; each payment term's end is worked out once. */
export function effectiveStatusesAt(
  now: Date = new Date(),
): (invoice: Pick<Invoice, "status" | "invoiceDate" | "paymentTermsDays">) => EffectiveInvoiceStatus {
  const byTerm = new Map<string, EffectiveInvoiceStatus>();
  return (invoice) => {
    if (invoice.status !== "sent") return invoice.status;
    const key = `${invoice.invoiceDate}\u0000${typeof invoice.paymentTermsDays}:${invoice.paymentTermsDays}`;
    let status = byTerm.get(key);
    if (status === undefined) {
      status = effectiveInvoiceStatus(invoice, now);
      byTerm.set(key, status);
    }
    return status;
  };
}

/** Invoices still to be paid ("sent" or "overdue"), in their given order. */
export function openInvoices<T extends Invoice>(invoices: readonly T[], now: Date = new Date()): T[] {
  const statusOf = effectiveStatusesAt(now);
  return invoices.filter((invoice) => {
    const status = statusOf(invoice);
    return status === "sent" || status === "overdue";
  });
}
