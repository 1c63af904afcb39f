import { allBusinessesId, defaultBusinessId } from "../store/businesses";
import { senderFields } from "../store/company-fields";
import type { KeyValueStorage } from "../store/data-store";
import { storedDocumentOrDemo } from "../store/demo-data";
import type { CompanyProfile, WorkspaceData } from "../store/types";

/** The issuing business as printed on documents and written into e-invoices. */
export interface SenderProfile {
  name: string;
  ownerName?: string;
  street?: string;
  postalCode?: string;
  city?: string;
  /** Country code ("DE", "AT") or name as the profile holds it. */
  country?: string;
  email?: string;
  phone?: string;
  taxNumber?: string;
  vatId?: string;
  taxOffice?: string;
  bankName?: string;
  iban?: string;
  logoDataUrl?: string;
  logoFileName?: string;
  /** Name under which the account page keeps a further business's data; absent for the main business. */
  accountBusinessName?: string;
}

export const defaultSenderProfile: Readonly<SenderProfile> = Object.freeze({
  name: "Imbiss Lindenkamp",
  ownerName: "Selin Arda",
  street: "Musterstraße 12",
  postalCode: "10115",
  city: "Berlin",
  email: "info@imbiss-lindenkamp.example",
  taxOffice: "Finanzamt Berlin Mitte",
});

/**
 * The payee of a transfer as the payer's bank compares it: the account holder, the business's
 * name (the profile keeps no holder of its own), never the bank's name.
 */
export function accountHolderName(sender: SenderProfile): string {
  return typeof sender?.name === "string" ? sender.name.trim() : "";
}

/** The sender of a company profile; fields are copied unchanged, absent ones stay absent. */
export function senderProfileFromCompany(company: CompanyProfile | null | undefined): SenderProfile {
  const source = (company ?? {}) as Partial<CompanyProfile>;
  const profile: SenderProfile = { name: typeof source.name === "string" ? source.name : "" };
  for (const field of senderFields) {
    const value = source[field];
    if (typeof value === "string") profile[field] = value;
  }
  if (typeof source.contactEmail === "string") profile.email = source.contactEmail;
  return profile;
}

/**
 * The sender of one business of a data document: every business issues its documents with
 * its own name, address, tax and bank data. The main business's profile serves when the
 * business is unknown, not given, or the combined view.
 */
export function senderProfileForBusiness(data: WorkspaceData, businessId?: string | null): SenderProfile {
  const company = data?.company;
  if (businessId && businessId !== allBusinessesId && businessId !== defaultBusinessId) {
    const business = Array.isArray(data?.businesses)
      ? data.businesses.find((entry) => entry && entry.id === businessId)
      : undefined;
    if (business) {
      const name = typeof business.name === "string" && business.name.trim() ? business.name.trim() : "Betrieb";
      return { ...senderProfileFromCompany(business), accountBusinessName: name };
    }
  }
  return senderProfileFromCompany(company);
}

/**
 * The sender from the signed-in account's stored data document (the demo document when none
 * is stored or it is unreadable), for the given business or the main business.
 */
export function loadSenderProfile(storage: KeyValueStorage, businessId?: string | null): SenderProfile {
  return senderProfileForBusiness(storedDocumentOrDemo(storage), businessId);
}
