import {
  businessFromProfile,
  createPeriod,
  defaultBusinessId,
  listBusinesses,
  normalizeWorkspaceData,
} from "./businesses";
import { profileCarriedFields } from "./company-fields";
import type { Business, CompanyProfile, WorkspaceData } from "./types";

// The company profile of a business and the first data document of an account.

/** The filing frequency as the summaries print it: the stored code spelled with its umlauts. */
export function filingFrequencyText(code: string | null | undefined): string {
  const text = String(code ?? "").trim();
  return text === "vierteljaehrlich" ? "vierteljährlich" : text === "jaehrlich" ? "jährlich" : text;
}

export function createEmptyCompanyProfile(name = ""): CompanyProfile {
  return {
    name: String(name ?? "").trim(),
    ownerName: "",
    contactFirstName: "",
    contactLastName: "",
    contactEmail: "",
    phone: "",
    country: "DE",
    businessType: "Sonstiges",
    street: "",
    postalCode: "",
    city: "",
    taxNumber: "",
    vatId: "",
    taxOffice: "",
    filingFrequency: "monatlich",
    bankName: "",
    iban: "",
  };
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/** Cleans a profile entered in a form: texts trimmed, empty optional fields left out. */
export function normalizeCompanyProfile(form: Partial<CompanyProfile>, fallbackName = "Mein Betrieb"): CompanyProfile {
  const contact = [text(form.contactFirstName).trim(), text(form.contactLastName).trim()].filter(Boolean).join(" ");
  const ownerSource = text(form.ownerName) !== "" ? text(form.ownerName) : contact;
  const profile: CompanyProfile = {
    name: text(form.name).trim() || fallbackName,
    country: form.country || "DE",
    businessType: form.businessType as string,
    filingFrequency: form.filingFrequency as string,
  };
  const owner = ownerSource.trim();
  if (owner) profile.ownerName = owner;
  for (const field of profileCarriedFields) {
    const value = text(form[field]).trim();
    if (value) profile[field] = value;
  }
  // Keep the field order of the empty profile for readability of the stored document.
  const ordered: CompanyProfile = { name: profile.name } as CompanyProfile;
  for (const key of Object.keys(createEmptyCompanyProfile()) as (keyof CompanyProfile)[]) {
    if (profile[key] !== undefined) (ordered as unknown as Record<string, unknown>)[key] = profile[key];
  }
  if (profile.logoDataUrl) ordered.logoDataUrl = profile.logoDataUrl;
  if (profile.logoFileName) ordered.logoFileName = profile.logoFileName;
  return ordered;
}

/** The record lists of a data document, all empty: a new account's, or a sample made writable. */
export function emptyRecordLists() {
  return {
    salesEntries: [],
    bankTransactions: [],
    receipts: [],
    menuSplits: [],
    importBatches: [],
    importTestReports: [],
    manualCheckItems: [],
    auditLog: [],
  } satisfies Partial<WorkspaceData>;
}

/** The first data document of an account: one business, the current month (local time), empty lists. */
export function createInitialWorkspaceData(profile: CompanyProfile, options: { now?: Date } = {}): WorkspaceData {
  const now = options.now ?? new Date();
  const business = businessFromProfile(profile, defaultBusinessId);
  const period = createPeriod(now.getFullYear(), now.getMonth() + 1, profile.name, defaultBusinessId);
  return normalizeWorkspaceData({
    activeBusinessId: defaultBusinessId,
    activePeriodId: period.id,
    businesses: [business],
    periods: [period],
    ...emptyRecordLists(),
    company: profile,
  });
}

/** Replaces the main profile; the first business and its months take the new name. */
export function updateCompanyProfile(data: WorkspaceData, profile: CompanyProfile): WorkspaceData {
  const normalized = normalizeWorkspaceData(data);
  const list = listBusinesses(normalized);
  const mainId = list[0]?.id || defaultBusinessId;
  const first: Business = { ...(list[0] ?? {}), ...profile, id: mainId } as Business;
  const periods = normalized.periods.map((period) =>
    (period.businessId || defaultBusinessId) === mainId
      ? { ...period, businessId: mainId, businessName: profile.name }
      : period,
  );
  return normalizeWorkspaceData({ ...normalized, company: profile, businesses: [first, ...list.slice(1)], periods });
}
