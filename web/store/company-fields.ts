import type { CompanyProfile } from "./types";

// The one table of company-profile fields, in the stored order: which optional texts the
// business form trims and leaves out when empty, which the main profile carries, and which
// documents print as the sender.

interface CompanyField {
  key: keyof CompanyProfile;
  /** Trimmed and left out when empty by the business form: with the other texts, or after the advisor's name. */
  formText?: "text" | "advisorAddress";
  /** Carried by the main profile when not empty (the owner name is derived there). */
  profile?: true;
  /** Printed on documents as the sender (the e-mail comes from `contactEmail`). */
  sender?: true;
}

export const companyProfileFields = [
  { key: "name" },
  { key: "country", sender: true },
  { key: "businessType" },
  { key: "filingFrequency" },
  { key: "ownerName", formText: "text", sender: true },
  { key: "contactFirstName", formText: "text", profile: true },
  { key: "contactLastName", formText: "text", profile: true },
  { key: "contactEmail", formText: "text", profile: true },
  { key: "phone", formText: "text", profile: true, sender: true },
  { key: "street", formText: "text", profile: true, sender: true },
  { key: "postalCode", formText: "text", profile: true, sender: true },
  { key: "city", formText: "text", profile: true, sender: true },
  { key: "taxNumber", formText: "text", profile: true, sender: true },
  { key: "vatId", formText: "text", profile: true, sender: true },
  { key: "taxOffice", formText: "text", profile: true, sender: true },
  { key: "bankName", formText: "text", profile: true, sender: true },
  { key: "iban", formText: "text", profile: true, sender: true },
  { key: "taxAdvisorName", formText: "text" },
  { key: "taxAdvisorSalutation" },
  { key: "taxAdvisorContactFirstName" },
  { key: "taxAdvisorContactLastName" },
  { key: "taxAdvisorContactName" },
  { key: "taxAdvisorStreet", formText: "advisorAddress" },
  { key: "taxAdvisorPostalCode", formText: "advisorAddress" },
  { key: "taxAdvisorCity", formText: "advisorAddress" },
  { key: "taxAdvisorEmail", formText: "advisorAddress" },
  { key: "logoDataUrl", profile: true, sender: true },
  { key: "logoFileName", profile: true, sender: true },
] as const satisfies readonly CompanyField[];

type Field = (typeof companyProfileFields)[number];

function keysWhere<F extends Field>(test: (field: Field) => field is F): readonly F["key"][] {
  return companyProfileFields.filter(test).map((field) => field.key);
}

/** Every field the business form decides; absent from a cleaned record means removed. */
export const businessFormFields: readonly (keyof CompanyProfile)[] = companyProfileFields.map((field) => field.key);
export const formTextFields = keysWhere(
  (f): f is Extract<Field, { formText: "text" }> => "formText" in f && f.formText === "text",
);
export const advisorAddressFields = keysWhere(
  (f): f is Extract<Field, { formText: "advisorAddress" }> => "formText" in f && f.formText === "advisorAddress",
);
export const profileCarriedFields = keysWhere((f): f is Extract<Field, { profile: true }> => "profile" in f);
export const senderFields = keysWhere((f): f is Extract<Field, { sender: true }> => "sender" in f);
