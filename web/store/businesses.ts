import { businessSelectionChangedEvent, dispatchWindowEvent } from "../accounting/window-events";
import { normalizeAuditLog } from "../accounting/audit-log";
import { getCountryTaxProfile } from "../accounting/country-profiles";
import type { PeriodMonths } from "../accounting/duplicates";
import { daysInMonth, firstEnteredYear, isEnteredDateInRange, lastEnteredYear } from "../base/entered-date";
import { readCompany, readRecordList, workspaceLists } from "./record-shapes";
import type { Business, CompanyProfile, VatPeriod, WorkspaceData } from "./types";

// Businesses and their months inside the data document. Every operation is pure: it answers a
// new document and leaves the caller to store it and fire the events.

export const defaultBusinessId = "business-default";
export const allBusinessesId = "all-businesses";

export const businessNotFoundMessage = "Betrieb wurde nicht gefunden.";
export const mainBusinessStaysMessage =
  "Der Hauptbetrieb bleibt erhalten. Bitte bearbeite ihn stattdessen in den Konto-Daten.";

const monthNames = [
  "Januar",
  "Februar",
  "März",
  "April",
  "Mai",
  "Juni",
  "Juli",
  "August",
  "September",
  "Oktober",
  "November",
  "Dezember",
];

export function monthName(month: number): string {
  return Number.isInteger(month) && month >= 1 && month <= 12 ? monthNames[month - 1] : `Monat ${month}`;
}

function pad2(value: number): string {
  return String(value).padStart(2, "0");
}

export function periodId(year: number, month: number, businessId: string = defaultBusinessId): string {
  const base = `${year}-${pad2(month)}`;
  return businessId === defaultBusinessId ? base : `${businessId}-${base}`;
}

/** The business of a month id made by `periodId`. */
export function businessIdOfPeriodId(id: string): string {
  const match = /^(.+)-\d{4}-\d{2}$/.exec(String(id ?? ""));
  return match ? match[1] : defaultBusinessId;
}

/** Whether two month ids made by `periodId` belong to one business. */
export function sameBusinessPeriods(a: string, b: string): boolean {
  return businessIdOfPeriodId(a) === businessIdOfPeriodId(b);
}

/**
 * The month of a month id as a German word, with its year when that is not the year of
 * `fromPeriodId` ("März", "Dezember 2025"); the id itself when it names no month.
 */
export function periodMonthText(id: string, fromPeriodId = ""): string {
  const match = /(\d{4})-(\d{2})$/.exec(String(id ?? ""));
  if (!match) return String(id ?? "");
  const sameYear = /(\d{4})-\d{2}$/.exec(fromPeriodId)?.[1] === match[1];
  const name = monthName(Number(match[2]));
  return sameYear ? name : `${name} ${match[1]}`;
}

/** The month ids of this store, for the checks of one invoice in two months. */
export const periodMonths: PeriodMonths = { sameBusiness: sameBusinessPeriods, monthText: periodMonthText };

export function createPeriod(
  year: number,
  month: number,
  businessName: string,
  businessId: string = defaultBusinessId,
): VatPeriod {
  return {
    id: periodId(year, month, businessId),
    businessId,
    businessName,
    label: `${monthName(month)} ${year}`,
    year,
    month,
    status: "open",
  };
}

/** The month of a real date from 2000 to 2999; null for any other text, so no month is made from it. */
export function periodFromDate(
  date: string,
  businessName: string,
  businessId: string = defaultBusinessId,
): VatPeriod | null {
  if (!isEnteredDateInRange(date)) return null;
  return createPeriod(Number(date.slice(0, 4)), Number(date.slice(5, 7)), businessName, businessId);
}

/** The ISO date of the month's last day; a month past December runs into the next year. */
export function lastDayOfMonth(year: number, month: number): string {
  const fullYear = year + Math.floor((month - 1) / 12);
  const inYear = ((((month - 1) % 12) + 12) % 12) + 1;
  return `${String(fullYear).padStart(4, "0")}-${pad2(inYear)}-${pad2(daysInMonth(fullYear, inYear))}`;
}

export function businessFromProfile(profile: CompanyProfile, id: string = defaultBusinessId): Business {
  return { id, ...(profile ?? {}) } as Business;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The entries of a stored list that are records: the list itself when it holds nothing else. */
function recordsOf<T>(value: unknown): T[] {
  if (!Array.isArray(value)) return [];
  return (value.every(isRecord) ? value : value.filter(isRecord)) as T[];
}

const [businessList, periodList, ...recordLists] = workspaceLists;

export function listBusinesses(data: WorkspaceData): Business[] {
  const stored = readRecordList<Business>(businessList, data?.businesses);
  if (stored.length > 0) return stored;
  return [businessFromProfile(readCompany<CompanyProfile>(data?.company) ?? ({} as CompanyProfile))];
}

/** The receipt rates of the business a month belongs to; the first business's for an unknown month. */
export function receiptRatesOfPeriod(data: WorkspaceData, periodId: string): readonly number[] {
  const list = listBusinesses(data);
  const businessId = (data?.periods ?? []).find((period) => period.id === periodId)?.businessId;
  return getCountryTaxProfile(list.find((business) => business.id === businessId) ?? list[0]).receiptVatRates;
}

export function getActiveBusinessId(data: WorkspaceData): string {
  return data?.activeBusinessId || defaultBusinessId;
}

export function isAllBusinessesView(data: WorkspaceData): boolean {
  return getActiveBusinessId(data) === allBusinessesId;
}

export function getActiveBusiness(data: WorkspaceData): Business {
  const list = listBusinesses(data);
  const activeId = getActiveBusinessId(data);
  return list.find((business) => business.id === activeId) ?? list[0] ?? businessFromProfile(data?.company);
}

/** A month no date may give (a year outside 2000–2999): one only a fault could have made. */
function isFaultyMonth(period: VatPeriod): boolean {
  const { year, month } = period;
  return !(
    Number.isInteger(year) &&
    Number.isInteger(month) &&
    month >= 1 &&
    month <= 12 &&
    year >= firstEnteredYear &&
    year <= lastEnteredYear
  );
}

/** The month ids any record of the document points to. */
function monthsInUse(records: Record<string, unknown>): Set<string> {
  const used = new Set<string>();
  for (const list of recordLists) {
    const value = records[list.field];
    if (!Array.isArray(value)) continue;
    for (const record of value) {
      const id = isRecord(record) ? record.periodId : undefined;
      if (typeof id === "string") used.add(id);
    }
  }
  return used;
}

/** The active month id as stored; when it was a dropped month, the latest kept month of its business. */
function shownMonthId(activePeriodId: unknown, storedMonths: VatPeriod[], keptMonths: VatPeriod[]): string {
  const id = typeof activePeriodId === "string" ? activePeriodId : "";
  const dropped = keptMonths.length < storedMonths.length && !keptMonths.some((period) => period.id === id);
  const droppedMonth = dropped ? storedMonths.find((period) => period.id === id) : undefined;
  if (!droppedMonth) return id;
  const businessId = droppedMonth.businessId || defaultBusinessId;
  const ofBusiness = keptMonths.filter((period) => period.businessId === businessId);
  const latest = ofBusiness.reduce<VatPeriod | undefined>(
    (best, period) => (!best || period.year * 12 + period.month > best.year * 12 + best.month ? period : best),
    undefined,
  );
  return latest?.id ?? "";
}

/** The label of a month whose stored one is no text: its German name and year, else its id. */
function shownLabel(period: VatPeriod): string {
  const { year, month } = period;
  return Number.isInteger(year) && Number.isInteger(month) && month >= 1 && month <= 12
    ? `${monthName(month)} ${year}`
    : period.id;
}

export function normalizeWorkspaceData(data: WorkspaceData): WorkspaceData {
  const list = listBusinesses(data);
  const byId = new Map(list.map((business) => [business.id, business]));
  // An id no business has any more (deleted in another window) would take the office data of
  // the business shown under its own key: the first business stands in, as it is shown.
  const stored = data.activeBusinessId;
  const activeBusinessId =
    stored && (stored === allBusinessesId || byId.has(stored)) ? stored : list[0]?.id || defaultBusinessId;
  // Documents from before months were kept, or damaged ones, may lack the list.
  // A month without a text id cannot be referred to; a label that is no text is made anew.
  const company = readCompany<CompanyProfile>(data.company) ?? data.company;
  // A faulty month (year 26, made from a mistyped date) goes once it is empty and open; one that
  // holds records stays, so nothing recorded in it is lost.
  const lists = data as unknown as Record<string, unknown>;
  const storedMonths = readRecordList<VatPeriod>(periodList, data.periods);
  const used = storedMonths.some(isFaultyMonth) ? monthsInUse(lists) : undefined;
  const kept = used
    ? storedMonths.filter((period) => !isFaultyMonth(period) || period.status !== "open" || used.has(period.id))
    : storedMonths;
  const periods = kept.map((period) => {
    const businessId = period.businessId || defaultBusinessId;
    return {
      ...period,
      ...(typeof period.label === "string" ? {} : { label: shownLabel(period) }),
      businessId,
      businessName: period.businessName || byId.get(businessId)?.name || company?.name,
    };
  });
  // Records of another shape read with the fields that are not of their kind missing or empty;
  // a value that is no list stays as stored (the readers of the lists take none).
  const records = Object.fromEntries(
    recordLists
      .filter((list) => Array.isArray(lists[list.field]))
      .map((list) => [list.field, readRecordList(list, lists[list.field])]),
  ) as Partial<Pick<WorkspaceData, "salesEntries" | "bankTransactions" | "receipts" | "menuSplits" | "importBatches">>;
  return {
    ...data,
    ...records,
    company,
    businesses: list,
    activeBusinessId,
    activePeriodId: shownMonthId(data.activePeriodId, storedMonths, periods),
    periods,
    auditLog: normalizeAuditLog(data.auditLog),
  };
}

/** Slug of a business name: accents dropped, runs outside a-z0-9 become "-", at most 48 characters. */
export function businessSlug(name: string): string {
  return String(name ?? "")
    .trim()
    .toLowerCase()
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 48);
}

/**
 * The ids a deleted business left behind in the document: records of months that no longer
 * exist name them. A new business never takes such an id, or it would show those records.
 */
export function leftoverBusinessIds(data: WorkspaceData): string[] {
  const periodIds = new Set(recordsOf<VatPeriod>(data?.periods).map((period) => period.id));
  const ids = new Set<string>();
  for (const list of [data?.salesEntries, data?.bankTransactions, data?.receipts, data?.importBatches]) {
    for (const record of recordsOf<{ periodId?: unknown }>(list)) {
      if (typeof record.periodId === "string" && !periodIds.has(record.periodId))
        ids.add(businessIdOfPeriodId(record.periodId));
    }
  }
  ids.delete(defaultBusinessId);
  return [...ids];
}

/**
 * Adds a business. `reserved`: further ids it must not take, such as those whose data in other
 * stores outlived a deleted business of the same name.
 */
export function addBusiness(
  data: WorkspaceData,
  nameOrProfile: string | CompanyProfile,
  reserved: Iterable<string> = [],
): { business: Business; data: WorkspaceData } {
  const normalized = normalizeWorkspaceData(data);
  const list = normalized.businesses ?? [];
  const profile = typeof nameOrProfile === "string" ? undefined : nameOrProfile;
  const name = typeof nameOrProfile === "string" ? nameOrProfile : (nameOrProfile?.name ?? "");
  const slug = businessSlug(name) || `betrieb-${list.length + 1}`;
  const taken = new Set([...list.map((business) => business.id), ...leftoverBusinessIds(normalized), ...reserved]);
  let id = `business-${slug}`;
  for (let suffix = 2; taken.has(id); suffix += 1) id = `business-${slug}-${suffix}`;
  const business = { ...normalized.company, ...(profile ?? {}), id, name } as Business;
  return { business, data: { ...normalized, businesses: [...list, business] } };
}

export type RemoveBusinessResult =
  | { data: WorkspaceData; business: Business; error?: undefined }
  | { data: WorkspaceData; business?: undefined; error: string };

export function removeBusiness(data: WorkspaceData, businessId: string): RemoveBusinessResult {
  const normalized = normalizeWorkspaceData(data);
  const list = normalized.businesses ?? [];
  const business = list.find((entry) => entry.id === businessId);
  if (!business) return { data: normalized, error: businessNotFoundMessage };
  if (list.length <= 1 || list[0].id === businessId) return { data: normalized, error: mainBusinessStaysMessage };

  const removedPeriodIds = new Set(
    normalized.periods
      .filter((period) => (period.businessId || defaultBusinessId) === businessId)
      .map((period) => period.id),
  );
  const keep = <T extends { periodId?: string }>(records: T[]): T[] =>
    records.filter((record) => !removedPeriodIds.has(record.periodId as string));
  const businesses = list.filter((entry) => entry.id !== businessId);
  const periods = normalized.periods.filter((period) => !removedPeriodIds.has(period.id));
  const previousActive = getActiveBusinessId(normalized);
  const activeBusinessId =
    previousActive === businessId || previousActive === allBusinessesId ? businesses[0].id : previousActive;
  let next: WorkspaceData = {
    ...normalized,
    businesses,
    periods,
    activeBusinessId,
    salesEntries: keep(normalized.salesEntries),
    bankTransactions: keep(normalized.bankTransactions),
    receipts: keep(normalized.receipts),
    importBatches: keep(normalized.importBatches),
    auditLog: (normalized.auditLog ?? []).filter((entry) => entry.businessId !== businessId),
  };
  const stillThere = periods.find((period) => period.id === normalized.activePeriodId);
  // A month of another business would show (and take) its records under the active one's name.
  const ownFirst = periods.find((period) => period.businessId === activeBusinessId);
  if (stillThere) next = { ...next, activePeriodId: stillThere.id };
  else if (ownFirst) next = { ...next, activePeriodId: ownFirst.id };
  else if (periods.length > 0) next = selectPeriod(next, periods[0].year, periods[0].month, activeBusinessId).data;
  else next = selectPeriod(next, 2026, 1, activeBusinessId).data;
  return { data: next, business };
}

export function selectPeriod(
  data: WorkspaceData,
  year: number,
  month: number,
  businessId: string = getActiveBusinessId(data),
): { period: VatPeriod; data: WorkspaceData } {
  const normalized = normalizeWorkspaceData(data);
  const list = normalized.businesses ?? [];
  const target =
    (businessId === allBusinessesId ? list[0] : (list.find((entry) => entry.id === businessId) ?? list[0])) ??
    businessFromProfile(normalized.company);
  const created = createPeriod(year, month, target.name, target.id);
  const existing = normalized.periods.find((period) => period.id === created.id);
  const period = existing ?? created;
  return {
    period,
    data: {
      ...normalized,
      periods: existing ? normalized.periods : [...normalized.periods, created],
      activeBusinessId: businessId === allBusinessesId ? allBusinessesId : target.id,
      activePeriodId: period.id,
    },
  };
}

/** The month ids of the scope, each once (a month stored twice in the list is one month). */
export function periodIdsInScope(data: WorkspaceData, period: VatPeriod): string[] {
  if (!isAllBusinessesView(data)) return [period.id];
  const ids = normalizeWorkspaceData(data)
    .periods.filter((entry) => entry.year === period.year && entry.month === period.month)
    .map((entry) => entry.id);
  return [...new Set(ids)];
}

export function notifyBusinessSelectionChanged(): void {
  dispatchWindowEvent(businessSelectionChangedEvent, null);
}
