import { getCountryTaxProfile } from "../accounting/country-profiles";
import { ibanProblem } from "../documents/xrechnung-checks";
import { joinContactName, splitContactName } from "../base/contact-name";
import {
  addBusiness,
  businessNotFoundMessage,
  listBusinesses,
  normalizeWorkspaceData,
  removeBusiness,
  selectPeriod,
} from "../store/businesses";
import { createEmptyCompanyProfile, emptyRecordLists, updateCompanyProfile } from "../store/company";
import { advisorAddressFields, businessFormFields, formTextFields } from "../store/company-fields";
import { unreadableAppDataMessage } from "../store/data-store";
import type { Business, CompanyProfile, StoredAppDataResult, VatPeriod, WorkspaceData } from "../store/types";
import type { ChipOption } from "../ui/option-chips";

// The business section of the account page without its view: the form defaults and option
// tables, the cleaning of an edited business, and the document changes of save, add and delete.

export const defaultBusinessName = "Mein Betrieb";

/** The empty profile with the advisor's fields; saved records take their order from the field tables. */
export const businessFormDefaults: CompanyProfile = Object.freeze({
  ...createEmptyCompanyProfile(),
  taxAdvisorName: "",
  taxAdvisorSalutation: "neutral",
  taxAdvisorContactFirstName: "",
  taxAdvisorContactLastName: "",
  taxAdvisorContactName: "",
  taxAdvisorStreet: "",
  taxAdvisorPostalCode: "",
  taxAdvisorCity: "",
  taxAdvisorEmail: "",
}) as CompanyProfile;

/** The chips of the return period, named as the business's country names its return (UStVA or UVA). */
export function filingFrequencyChoices(country: string | undefined): { label: string; options: readonly ChipOption[] } {
  const report = getCountryTaxProfile({ country }).reportName;
  return {
    label: `${report}-Zeitraum`,
    options: [
      { value: "monatlich", label: "Monatlich", description: `Standard für laufende ${report}` },
      { value: "vierteljaehrlich", label: "Vierteljährlich", description: "Vierteljährliche Voranmeldung" },
      { value: "jaehrlich", label: "Jährlich", description: "Jährliche Meldung für kleine Betriebe" },
    ],
  };
}

export const taxAdvisorSalutationOptions: readonly ChipOption[] = [
  { value: "neutral", label: "Neutral", description: "Sehr geehrte Damen und Herren" },
  { value: "female", label: "Frau", description: "Sehr geehrte Frau Nachname" },
  { value: "male", label: "Herr", description: "Sehr geehrter Herr Nachname" },
];

export const saveNotFoundMessage = "Betrieb wurde nicht gefunden. Bitte Seite neu laden und erneut versuchen.";
export const savedMessageSuffix =
  " wurde gespeichert. Die Daten gelten für Angebote, Rechnungen, Belege, Kontoauszüge und Umsatzsteuer-Daten dieses Betriebs.";
export const addedMessageSuffix = " wurde angelegt und oben als Betrieb auswählbar gemacht.";
export const deletedMessageSuffix = " wurde gelöscht.";
export const nameMissingMessage = "Bitte mindestens den Firmennamen eintragen.";
export const unknownDocumentMessage =
  "Die gespeicherten Kontodaten haben ein unbekanntes Format. Sie bleiben unverändert; Änderungen an Betrieben werden nicht gespeichert.";
export const writeFailedMessage = "Die Betriebsdaten konnten nicht gespeichert werden";

export function deleteConfirmationText(name: string): string {
  return `${name} wirklich löschen?\n\nAlle Umsatzsteuer-Daten, Umsätze, Kontoauszüge, Belege, Kunden, Angebote und Rechnungen dieses Betriebs werden aus diesem lokalen Konto entfernt.`;
}

function trimmed(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

/**
 * The edit form of a business: a copy in which the advisor's first and last name come from its
 * single contact name where they are missing. The single name is then carried by the two
 * fields, so clearing both removes it.
 */
export function editFormFromBusiness(business: Business): Business {
  const form: Business = { ...business };
  const first = trimmed(business.taxAdvisorContactFirstName);
  const last = trimmed(business.taxAdvisorContactLastName);
  const stored = trimmed(business.taxAdvisorContactName);
  if (stored && (!first || !last)) {
    const parts = splitContactName(stored, "lastName");
    if (!first && parts.firstName) form.taxAdvisorContactFirstName = parts.firstName;
    if (!last && parts.lastName) form.taxAdvisorContactLastName = parts.lastName;
    delete form.taxAdvisorContactName;
  }
  return form;
}

/** The stored record of an edited business: texts trimmed, empty optional texts left out. */
export function normalizeBusinessForm(form: Business): Business {
  const parts = splitContactName(form.taxAdvisorContactName, "lastName");
  const first = trimmed(form.taxAdvisorContactFirstName) || parts.firstName || "";
  const last = trimmed(form.taxAdvisorContactLastName) || parts.lastName || "";
  const contactName = joinContactName(first, last) || trimmed(form.taxAdvisorContactName);

  const record: Record<string, unknown> = {
    id: form.id,
    name: trimmed(form.name) || defaultBusinessName,
  };
  for (const field of formTextFields) {
    const value = trimmed(form[field]);
    if (value) record[field] = value;
  }
  record.country = form.country || "DE";
  record.businessType = form.businessType || "Sonstiges";
  record.filingFrequency = form.filingFrequency || "monatlich";
  record.taxAdvisorSalutation = form.taxAdvisorSalutation || "neutral";
  if (first) record.taxAdvisorContactFirstName = first;
  if (last) record.taxAdvisorContactLastName = last;
  if (contactName) record.taxAdvisorContactName = contactName;
  for (const field of advisorAddressFields) {
    const value = trimmed(form[field]);
    if (value) record[field] = value;
  }
  if (form.logoDataUrl) record.logoDataUrl = form.logoDataUrl;
  if (form.logoFileName) record.logoFileName = form.logoFileName;
  return record as unknown as Business;
}

/** businessType, city and taxOffice joined by " · ", or "Betriebsdaten offen". */
export function businessDetailLine(business: Partial<CompanyProfile>): string {
  const parts = [business.businessType, business.city, business.taxOffice].map(trimmed).filter(Boolean);
  return parts.length > 0 ? parts.join(" · ") : "Betriebsdaten offen";
}

export type DocumentChange =
  | { data: WorkspaceData; business: Business; error?: undefined }
  | { error: string; data?: undefined; business?: undefined };

/** Applies the edited business: the first one through the company profile, others in place. */
/** The message beside a typed IBAN that is no IBAN; none for an empty field. */
export function ibanFieldMessage(iban: unknown): string | undefined {
  const typed = typeof iban === "string" ? iban : "";
  return typed.trim() === "" ? undefined : (ibanProblem(typed) ?? undefined);
}

/** A business's data that cannot be saved as typed: an IBAN that is none (the form keeps it). */
export function profileRefusal(form: Partial<CompanyProfile>): string | undefined {
  const problem = ibanFieldMessage(form.iban);
  return problem ? `IBAN prüfen: ${problem}` : undefined;
}

export function saveBusinessInDocument(document: WorkspaceData, form: Business): DocumentChange {
  const refusal = profileRefusal(form);
  if (refusal) return { error: refusal };
  const data = normalizeWorkspaceData(document);
  const list = listBusinesses(data);
  const index = form.id ? list.findIndex((business) => business.id === form.id) : -1;
  if (index < 0) return { error: saveNotFoundMessage };
  const record = normalizeBusinessForm(form);

  if (index === 0) {
    const { id: _id, ...profile } = record;
    const updated = updateCompanyProfile(data, profile as CompanyProfile);
    const businesses = [...listBusinesses(updated)];
    businesses[0] = withoutClearedFields(businesses[0], record);
    return { data: normalizeWorkspaceData({ ...updated, businesses }), business: businesses[0] };
  }

  // Laid over the stored record, so fields the form does not know (of a later version) stay.
  const saved = withoutClearedFields({ ...list[index], ...record }, record);
  const businesses = list.map((business, position) => (position === index ? saved : business));
  const periods = data.periods.map((period) =>
    (period.businessId || "business-default") === record.id ? { ...period, businessName: record.name } : period,
  );
  return { data: normalizeWorkspaceData({ ...data, businesses, periods }), business: saved };
}

/** The overlaid record without the form's fields that the cleaned record left out. */
function withoutClearedFields(overlaid: Business, record: Business): Business {
  const result: Record<string, unknown> = { ...overlaid };
  for (const field of businessFormFields) if (!(field in record)) delete result[field];
  return result as unknown as Business;
}

/** The month of a new business: the active one, else the first, else January 2026. */
function monthForNewBusiness(data: WorkspaceData): { year: number; month: number } {
  const period: VatPeriod | undefined =
    data.periods.find((entry) => entry.id === data.activePeriodId) ?? data.periods[0];
  if (period && Number.isInteger(period.year) && Number.isInteger(period.month)) {
    return { year: period.year, month: period.month };
  }
  return { year: 2026, month: 1 };
}

/**
 * Adds a business from the add form and makes it and its month of the active month active;
 * `reserved` are ids it must not take (see `addBusiness`).
 */
export function addBusinessToDocument(
  document: WorkspaceData,
  form: CompanyProfile,
  reserved: Iterable<string> = [],
): DocumentChange {
  const name = trimmed(form.name);
  if (!name) return { error: nameMissingMessage };
  const refusal = profileRefusal(form);
  if (refusal) return { error: refusal };
  const added = addBusiness(document, { ...form, name }, reserved);
  const { year, month } = monthForNewBusiness(added.data);
  const selected = selectPeriod(added.data, year, month, added.business.id);
  return { data: normalizeWorkspaceData(selected.data), business: added.business };
}

/** Removes a further business with its months and records. */
export function deleteBusinessFromDocument(document: WorkspaceData, businessId: string): DocumentChange {
  const result = removeBusiness(document, businessId);
  if (result.error !== undefined) return { error: result.error };
  return { data: normalizeWorkspaceData(result.data), business: result.business };
}

const listFields = [
  "periods",
  "salesEntries",
  "bankTransactions",
  "receipts",
  "menuSplits",
  "importBatches",
  "importTestReports",
  "manualCheckItems",
  "auditLog",
] as const;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * A stored value as a usable document: absent lists read as empty; a value whose shape is not
 * that of a data document gives null (it is then left as it is).
 */
export function usableDocument(value: unknown): WorkspaceData | null {
  if (!isRecord(value) || !isRecord(value.company)) return null;
  const document: Record<string, unknown> = { ...value };
  for (const field of listFields) {
    if (document[field] === undefined || document[field] === null) document[field] = [];
    else if (!Array.isArray(document[field])) return null;
  }
  const periods = document.periods as unknown[];
  if (!periods.every((period) => isRecord(period) && typeof period.id === "string")) return null;
  if (document.businesses !== undefined && document.businesses !== null) {
    if (!Array.isArray(document.businesses)) return null;
    if (!document.businesses.every((business) => isRecord(business) && typeof business.id === "string")) return null;
  } else {
    delete document.businesses;
  }
  if (typeof document.activePeriodId !== "string") document.activePeriodId = "";
  try {
    return normalizeWorkspaceData(document as unknown as WorkspaceData);
  } catch {
    return null;
  }
}

/**
 * The sample document as an account's first stored document: its business and month, but none
 * of its sample records, so sample figures never count as the account's own.
 */
export function writableSampleDocument(sample: WorkspaceData): WorkspaceData {
  const periods = sample.periods.map((period) => {
    const { lockedAt: _lockedAt, lockedNote: _lockedNote, ...rest } = period;
    return { ...rest, status: "open" };
  });
  return normalizeWorkspaceData({
    ...structuredClone(sample),
    periods,
    ...emptyRecordLists(),
  });
}

export type SectionSource = "stored" | "sample" | "unknown";

export interface SectionDocument {
  /** The document shown (always normalised). */
  data: WorkspaceData;
  /** "stored": the account's document; "sample": nothing usable stored; "unknown": a stored value of unknown shape. */
  source: SectionSource;
  /** A notice for the message line, or empty. */
  notice: string;
}

/** What the section shows for a read of the data key. */
export function sectionDocumentFrom(result: StoredAppDataResult, sample: WorkspaceData): SectionDocument {
  const shownSample = normalizeWorkspaceData(structuredClone(sample));
  // Set aside as unreadable: the sample's business and month without its records, never its figures.
  if (result.error)
    return { data: writableSampleDocument(sample), source: "sample", notice: result.error || unreadableAppDataMessage };
  if (result.data === undefined) return { data: shownSample, source: "sample", notice: "" };
  const stored = usableDocument(result.data);
  if (!stored) return { data: shownSample, source: "unknown", notice: unknownDocumentMessage };
  return { data: stored, source: "stored", notice: "" };
}

/**
 * The document a save, add or delete applies to: the stored one read afresh (so that writes of
 * the pickers or a background job in the meantime survive), else the sample without its records.
 */
export function documentForChange(
  result: StoredAppDataResult,
  current: SectionDocument,
  sample: WorkspaceData,
): { data: WorkspaceData } | { error: string } {
  if (result.data === undefined) {
    return { data: current.source === "stored" ? current.data : writableSampleDocument(sample) };
  }
  const stored = usableDocument(result.data);
  return stored ? { data: stored } : { error: unknownDocumentMessage };
}

export { businessNotFoundMessage };
