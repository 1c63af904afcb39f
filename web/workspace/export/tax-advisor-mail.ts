// The mail draft to the tax advisor that goes with the print folder.

import type { MailDraft } from "../../documents/file-handoff";
import type { Business, CompanyProfile } from "../../store/types";

const advisorFields = [
  "taxAdvisorName",
  "taxAdvisorSalutation",
  "taxAdvisorContactFirstName",
  "taxAdvisorContactLastName",
  "taxAdvisorContactName",
  "taxAdvisorStreet",
  "taxAdvisorPostalCode",
  "taxAdvisorCity",
  "taxAdvisorEmail",
] as const;

export type TaxAdvisorData = Partial<Record<(typeof advisorFields)[number], string>>;

function filled(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

/** Each advisor field of the active business when it is not empty, else the company profile's. */
export function taxAdvisorData(
  business: Partial<Business> | null | undefined,
  company: Partial<CompanyProfile> | null | undefined,
): TaxAdvisorData {
  const data: TaxAdvisorData = {};
  for (const field of advisorFields) {
    const value = filled(business?.[field]) || filled(company?.[field]);
    if (value) data[field] = value;
  }
  return data;
}

export function advisorSalutation(advisor: TaxAdvisorData): string {
  const words = filled(advisor.taxAdvisorContactName).split(/\s+/).filter(Boolean);
  const lastName = filled(advisor.taxAdvisorContactLastName) || (words.length > 0 ? words[words.length - 1] : "");
  if (lastName && advisor.taxAdvisorSalutation === "female") return `Sehr geehrte Frau ${lastName},`;
  if (lastName && advisor.taxAdvisorSalutation === "male") return `Sehr geehrter Herr ${lastName},`;
  return "Sehr geehrte Damen und Herren,";
}

export function taxAdvisorMailDraft(
  company: Partial<CompanyProfile> | null | undefined,
  business: Partial<Business> | null | undefined,
  monthLabel: string,
  /** Whose folder it is when that is not the company itself: a second business, or all businesses. */
  folderOwner?: string,
): MailDraft {
  const advisor = taxAdvisorData(business, company);
  const companyName = filled(company?.name);
  const businessName = filled(business?.name);
  const contact = [filled(company?.contactFirstName), filled(company?.contactLastName)].filter(Boolean).join(" ");
  const signature = contact || filled(company?.ownerName) || companyName || businessName || "ZANTOR";
  // The subject names whose folder it is, as the text does: a second business is its own client.
  const owner = filled(folderOwner) || companyName || businessName;
  const body = [
    advisorSalutation(advisor),
    "",
    `anbei erhalten Sie die ZANTOR Druckmappe für ${owner || "den Betrieb"} im Zeitraum ${monthLabel}.`,
    "",
    "Die PDF enthält die Kontoauszüge, die zugeordneten Belege/Rechnungen und am Ende manuell gebuchte Bar-/Kreditkartenbelege in Ablagereihenfolge.",
    "",
    "Falls Sie zusätzlich CSV-Auswertungen benötigen, kann ich diese separat aus ZANTOR exportieren.",
    "",
    "Mit freundlichen Grüßen",
    signature,
  ].join("\n");
  return {
    to: advisor.taxAdvisorEmail ?? "",
    subject: `ZANTOR Unterlagen ${owner || "Mandant"} ${monthLabel}`,
    body,
  };
}
