// The slice of the data document every workspace view works on: one month of one business, or in
// the combined view the same month of every business.

import { queryAuditLog } from "../../accounting/audit-log";
import { timedStep } from "../../base/step-marks";
import { groupRecords, type RecordGroups } from "../../store/record-groups";
import { countryOptions, getCountryTaxProfile } from "../../accounting/country-profiles";
import { formatVatRate } from "../../accounting/money";
import type {
  AuditLogEntry,
  BankTransaction,
  CountryTaxProfile,
  Receipt,
  SalesEntry,
  UstvaFieldValues,
  VatLine,
  VatSummary,
} from "../../accounting/records";
import { combineVatSummaries, summaryVatLines, ustvaFieldValues } from "../../accounting/vat-summary";
import {
  createPeriod,
  getActiveBusiness,
  isAllBusinessesView,
  listBusinesses,
  monthName,
  normalizeWorkspaceData,
  periodIdsInScope,
} from "../../store/businesses";
import type { Business, ReceiptFolderContext, VatPeriod, WorkspaceData } from "../../store/types";
import type { DonutSegment, FigureTone } from "../../ui/figure-math";
import { isPeriodLocked } from "./period-lock";

export type Tone = FigureTone;

export type VatSegment = DonutSegment;

/** The months, records and figures a scope covers. */
interface ScopeFigures {
  periodIds: string[];
  salesEntries: SalesEntry[];
  bankTransactions: BankTransaction[];
  receipts: Receipt[];
  summary: VatSummary;
  vatLines: VatLine[];
  /** The German Kennzahlen; in the combined view over the German businesses only. */
  kennzahlen: UstvaFieldValues;
}

/** The figures of the businesses of one country within the scope (one entry outside the combined view). */
export interface CountryScope extends ScopeFigures {
  profile: CountryTaxProfile;
  businesses: Business[];
  /** With several businesses in the country, each one's own figures beside their sum. */
  businessSummaries?: { name: string; summary: VatSummary }[];
}

export interface WorkspaceScope extends ScopeFigures {
  activePeriod: VatPeriod;
  combined: boolean;
  activeBusiness: Business;
  /** The scope split by the businesses' countries, Germany first. */
  countries: CountryScope[];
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

type RecordList = "salesEntries" | "bankTransactions" | "receipts";
type MonthRecord = { periodId: string };

const byMonth = new WeakMap<readonly object[], RecordGroups<MonthRecord>>();
/** Each record list last grouped: the next list of that kind is grouped by what it changed. */
const lastGrouped = new Map<RecordList, RecordGroups<MonthRecord>>();
const scoped = new WeakMap<readonly object[], Map<string, readonly object[]>>();
const noRecords: never[] = [];
const monthOf = (record: MonthRecord) => record.periodId;

/** A record list's records by month, in the list's order: made once per list, from the one it was made of. */
export function monthsOf<T extends MonthRecord>(
  records: readonly T[],
  list: RecordList,
): ReadonlyMap<string, readonly T[]> {
  let grouped = byMonth.get(records);
  if (!grouped) {
    grouped = timedStep("months-of", () => groupRecords<MonthRecord>(records, monthOf, lastGrouped.get(list)));
    byMonth.set(records, grouped);
  }
  lastGrouped.set(list, grouped);
  return grouped.groups as ReadonlyMap<string, readonly T[]>;
}

/**
 * The records of the given months, kept per record list and months: a switch of month that
 * leaves the records as they were finds the lists (and all worked out from them) ready, and the
 * first visit of a month reads its records from the list's months, not the whole list.
 */
function inScope<T extends MonthRecord>(
  records: readonly T[] | undefined,
  ids: ReadonlySet<string>,
  kind: RecordList,
): T[] {
  if (!records) return noRecords;
  if (ids.size === 1) return (monthsOf(records, kind).get([...ids][0]) as T[] | undefined) ?? noRecords;
  const key = [...ids].sort().join(" ");
  let byMonths = scoped.get(records);
  if (!byMonths) scoped.set(records, (byMonths = new Map()));
  const known = byMonths.get(key);
  if (known) return known as T[];
  const list = records.filter((record) => ids.has(record.periodId));
  byMonths.set(key, list);
  return list;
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

function countryScope(
  profile: CountryTaxProfile,
  businesses: Business[],
  periodIds: string[],
  records: Pick<WorkspaceScope, "salesEntries" | "bankTransactions" | "receipts">,
): CountryScope {
  const ids = new Set(periodIds);
  const salesEntries = inScope(records.salesEntries, ids, "salesEntries");
  const bankTransactions = inScope(records.bankTransactions, ids, "bankTransactions");
  const receipts = inScope(records.receipts, ids, "receipts");
  const summary = combineVatSummaries(periodIds, salesEntries, receipts, bankTransactions);
  return {
    profile,
    businesses,
    periodIds,
    salesEntries,
    bankTransactions,
    receipts,
    summary,
    vatLines: summaryVatLines(summary),
    kennzahlen: ustvaFieldValues(summary),
  };
}

/**
 * The combined scope split by country: each country's businesses and the month ids of them. A
 * month of a business no longer in the list (its entry did not read) stays in the figures: it
 * counts with the main company's country, under the name the month keeps.
 */
function countryScopes(
  document: WorkspaceData,
  periodIds: readonly string[],
  records: Pick<WorkspaceScope, "salesEntries" | "bankTransactions" | "receipts">,
): CountryScope[] {
  const normalized = normalizeWorkspaceData(document);
  const listed = listBusinesses(normalized);
  const periodsById = new Map(normalized.periods.map((period) => [period.id, period]));
  const byId = new Map(listed.map((business) => [business.id, business]));
  const unlisted: Business[] = [];
  for (const id of periodIds) {
    const period = periodsById.get(id);
    const businessId = period?.businessId ?? "";
    if (byId.has(businessId)) continue;
    const standIn = {
      country: getCountryTaxProfile(normalized.company).country,
      id: businessId,
      name: period?.businessName || businessId,
    } as Business;
    byId.set(businessId, standIn);
    unlisted.push(standIn);
  }
  const businesses = [...listed, ...unlisted];
  const businessOfPeriod = (id: string) => periodsById.get(id)?.businessId ?? "";
  return countryOptions.flatMap(({ value }) => {
    const members = businesses.filter((business) => getCountryTaxProfile(business).country === value);
    if (members.length === 0) return [];
    const memberIds = new Set(members.map((business) => business.id));
    const ids = periodIds.filter((id) => memberIds.has(businessOfPeriod(id)));
    const country = countryScope(getCountryTaxProfile(members[0]), members, ids, records);
    if (members.length < 2) return [country];
    const businessSummaries = members.map((member) => {
      const own = ids.filter((id) => businessOfPeriod(id) === member.id);
      const summary = combineVatSummaries(own, country.salesEntries, country.receipts, country.bankTransactions);
      return { name: member.name, summary };
    });
    return [{ ...country, businessSummaries }];
  });
}

const scopes = new WeakMap<WorkspaceData, WorkspaceScope>();

/** The document's scope, built once per document: a view opened again on the same document finds it ready. */
export function workspaceScope(document: WorkspaceData): WorkspaceScope {
  const known = scopes.get(document);
  if (known) return known;
  const scope = timedStep("scope", () => buildWorkspaceScope(document));
  scopes.set(document, scope);
  return scope;
}

function buildWorkspaceScope(document: WorkspaceData): WorkspaceScope {
  const activePeriod = activePeriodOf(document);
  const combined = isAllBusinessesView(document);
  const activeBusiness = getActiveBusiness(document);
  const periodIds = periodIdsInScope(document, activePeriod);
  const ids = new Set(periodIds);
  const records = {
    salesEntries: inScope(document.salesEntries, ids, "salesEntries"),
    bankTransactions: inScope(document.bankTransactions, ids, "bankTransactions"),
    receipts: inScope(document.receipts, ids, "receipts"),
  };
  const profile = getCountryTaxProfile(combined ? document.company : activeBusiness);
  // The figures and the month's history are made when a view first reads them: a month pick in
  // the bank or receipts view shows none of them.
  let figures: Pick<WorkspaceScope, "summary" | "vatLines" | "kennzahlen" | "countries" | "outputVatSegments">;
  const figuresOf = () =>
    (figures ??= timedStep("scope-figures", () =>
      scopeFigures(document, periodIds, records, combined, profile, activeBusiness),
    ));
  let monthHistory: AuditLogEntry[] | undefined;
  return {
    activePeriod,
    combined,
    activeBusiness,
    periodIds,
    ...records,
    get summary() {
      return figuresOf().summary;
    },
    get vatLines() {
      return figuresOf().vatLines;
    },
    get kennzahlen() {
      return figuresOf().kennzahlen;
    },
    get countries() {
      return figuresOf().countries;
    },
    get outputVatSegments() {
      return figuresOf().outputVatSegments;
    },
    profile,
    salesRates: profile.salesVatRates,
    receiptRates: profile.receiptVatRates,
    receiptRateChoices: [...profile.receiptVatRates.map(String), "mixed"],
    receiptFolderContext: receiptFolderContextOf(activeBusiness, activePeriod),
    get monthHistory() {
      return (monthHistory ??= queryAuditLog(document, { businessId: activeBusiness.id, periodId: activePeriod.id }));
    },
    locked: isPeriodLocked(activePeriod),
  };
}

function scopeFigures(
  document: WorkspaceData,
  periodIds: string[],
  records: Pick<WorkspaceScope, "salesEntries" | "bankTransactions" | "receipts">,
  combined: boolean,
  profile: CountryTaxProfile,
  activeBusiness: Business,
) {
  const summary = combineVatSummaries(periodIds, records.salesEntries, records.receipts, records.bankTransactions);
  const vatLines = summaryVatLines(summary);
  const countries = combined
    ? countryScopes(document, periodIds, records)
    : [
        {
          profile,
          businesses: [activeBusiness],
          periodIds,
          ...records,
          summary,
          vatLines,
          kennzahlen: ustvaFieldValues(summary),
        },
      ];
  const german = countries.find((entry) => entry.profile.supportsElster);
  return {
    summary,
    vatLines,
    kennzahlen: combined
      ? (german?.kennzahlen ?? ustvaFieldValues(combineVatSummaries([], [], [])))
      : ustvaFieldValues(summary),
    countries,
    outputVatSegments: outputVatSegments(vatLines),
  };
}

/** The records of the given month ids (one business's month, or the same month of every business). */
export function monthRecords(
  document: Partial<Pick<WorkspaceData, "salesEntries" | "bankTransactions" | "receipts">>,
  periodIds: string | readonly string[],
) {
  const ids = new Set(typeof periodIds === "string" ? [periodIds] : periodIds);
  return {
    salesEntries: inScope(document.salesEntries, ids, "salesEntries"),
    bankTransactions: inScope(document.bankTransactions, ids, "bankTransactions"),
    receipts: inScope(document.receipts, ids, "receipts"),
  };
}

/**
 * In the combined view the businesses the counted records belong to, as " (Haupt GmbH: 1, Wien KG: 2)",
 * so a check over all businesses says where to look; empty outside it or without records.
 */
export function businessBreakdown(document: WorkspaceData, records: readonly { periodId: string }[]): string {
  if (records.length === 0 || !isAllBusinessesView(document)) return "";
  const normalized = normalizeWorkspaceData(document);
  const businessNames = new Map(listBusinesses(normalized).map((business) => [business.id, business.name]));
  const nameOf = new Map(
    normalized.periods.map((period) => [
      period.id,
      businessNames.get(period.businessId ?? "") || period.businessName || period.businessId || "",
    ]),
  );
  const counts = new Map<string, number>();
  for (const record of records) {
    const name = nameOf.get(record.periodId) ?? "";
    counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  return ` (${[...counts].map(([name, count]) => `${name}: ${count}`).join(", ")})`;
}
