// The slice of the data document every workspace view works on: one month of one business, or in
// the combined view the same month of every business.

import { queryAuditLog } from "../accounting/audit-log";
import { getCountryTaxProfile } from "../accounting/country-profiles";
import { formatVatRate } from "../accounting/money";
import type {
  AuditLogEntry,
  BankTransaction,
  CountryTaxProfile,
  Receipt,
  SalesEntry,
  UstvaFieldValues,
  VatLine,
  VatSummary,
} from "../accounting/records";
import { combineVatSummaries, summaryVatLines, ustvaFieldValues } from "../accounting/vat-summary";
import { createPeriod, getActiveBusiness, isAllBusinessesView, monthName, periodIdsInScope } from "../store/businesses";
import type { Business, ReceiptFolderContext, VatPeriod, WorkspaceData } from "../store/types";
import { isPeriodLocked } from "./period-lock";

export type Tone = "basil" | "tomato" | "ink";

export interface VatSegment {
  label: string;
  value: number;
  color: string;
  tone: Tone;
}

export interface WorkspaceScope {
  activePeriod: VatPeriod;
  combined: boolean;
  activeBusiness: Business;
  periodIds: string[];
  salesEntries: SalesEntry[];
  bankTransactions: BankTransaction[];
  receipts: Receipt[];
  summary: VatSummary;
  vatLines: VatLine[];
  kennzahlen: UstvaFieldValues;
  outputVatSegments: VatSegment[];
  profile: CountryTaxProfile;
  salesRates: readonly number[];
  receiptRates: readonly number[];
  receiptRateChoices: string[];
  receiptFolderContext: ReceiptFolderContext;
  monthHistory: AuditLogEntry[];
  locked: boolean;
}

const vatRateColorTable: Readonly<Record<number, string>> = {
  0: "#cbd5e1",
  7: "#10a99a",
  10: "#14b8a6",
  13: "#0f766e",
  19: "#061426",
  20: "#0f172a",
};

export function vatRateColor(rate: number): string {
  return vatRateColorTable[rate] ?? "#061426";
}

export function vatRateTone(rate: number): Tone {
  return rate === 7 || rate === 10 || rate === 13 ? "basil" : "ink";
}

export function outputVatSegments(lines: readonly VatLine[]): VatSegment[] {
  return lines
    .filter((line) => line.vat > 0)
    .map((line) => ({
      label: `${formatVatRate(line.vatRate)} USt`,
      value: line.vat,
      color: vatRateColor(line.vatRate),
      tone: vatRateTone(line.vatRate),
    }));
}

/** The active month: the period named by `activePeriodId`, else the first one. */
export function activePeriodOf(document: WorkspaceData): VatPeriod {
  const periods = document.periods ?? [];
  const found = periods.find((period) => period.id === document.activePeriodId) ?? periods[0];
  if (found) return found;
  // A stored document without any month: stand in with January 2026 of the active business.
  const business = getActiveBusiness(document);
  return createPeriod(2026, 1, business.name, business.id);
}

function inScope<T extends { periodId: string }>(records: readonly T[] | undefined, ids: ReadonlySet<string>): T[] {
  return (records ?? []).filter((record) => ids.has(record.periodId));
}

export function receiptFolderContextOf(business: Business, period: VatPeriod): ReceiptFolderContext {
  return {
    businessId: business.id,
    businessName: business.name,
    year: period.year,
    month: period.month,
    monthLabel: monthName(period.month),
  };
}

export function workspaceScope(document: WorkspaceData): WorkspaceScope {
  const activePeriod = activePeriodOf(document);
  const combined = isAllBusinessesView(document);
  const activeBusiness = getActiveBusiness(document);
  const periodIds = periodIdsInScope(document, activePeriod);
  const ids = new Set(periodIds);
  const salesEntries = inScope(document.salesEntries, ids);
  const bankTransactions = inScope(document.bankTransactions, ids);
  const receipts = inScope(document.receipts, ids);
  const summary = combineVatSummaries(periodIds, salesEntries, receipts, bankTransactions);
  const vatLines = summaryVatLines(summary);
  const profile = getCountryTaxProfile(combined ? document.company : activeBusiness);
  return {
    activePeriod,
    combined,
    activeBusiness,
    periodIds,
    salesEntries,
    bankTransactions,
    receipts,
    summary,
    vatLines,
    kennzahlen: ustvaFieldValues(summary),
    outputVatSegments: outputVatSegments(vatLines),
    profile,
    salesRates: profile.salesVatRates,
    receiptRates: profile.receiptVatRates,
    receiptRateChoices: [...profile.receiptVatRates.map(String), "mixed"],
    receiptFolderContext: receiptFolderContextOf(activeBusiness, activePeriod),
    monthHistory: queryAuditLog(document, { businessId: activeBusiness.id, periodId: activePeriod.id }),
    locked: isPeriodLocked(activePeriod),
  };
}

/** The records of exactly one month id (readiness checks and next steps ignore the combined scope). */
export function monthRecords(document: WorkspaceData, periodId: string) {
  const ids = new Set([periodId]);
  return {
    salesEntries: inScope(document.salesEntries, ids),
    bankTransactions: inScope(document.bankTransactions, ids),
    receipts: inScope(document.receipts, ids),
  };
}
