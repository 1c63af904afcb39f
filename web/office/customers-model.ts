import { normalizeSearchText } from "../accounting/search";
import type { Customer, InvoicingData } from "../invoicing/records";

// Pure rules of the customers view: search, postal-code lookup, delete warnings and the prefill from a read document.

const citiesByPostalCode: ReadonlyArray<readonly [string, readonly string[]]> = [
  ["Dresden", ["01067"]],
  ["Leipzig", ["04109"]],
  ["Berlin", ["10115", "10117", "10243", "10405", "10557", "10999", "12043", "12435"]],
  ["Hamburg", ["20095", "20354", "20457", "22041", "22765"]],
  ["Bremen", ["28195"]],
  ["Hannover", ["30159"]],
  ["Bielefeld", ["33602"]],
  ["Kassel", ["34117"]],
  ["Gießen", ["35390"]],
  ["Düsseldorf", ["40210"]],
  ["Dortmund", ["44135"]],
  ["Essen", ["45127"]],
  ["Duisburg", ["47051"]],
  ["Münster", ["48143"]],
  ["Köln", ["50667"]],
  ["Aachen", ["52062"]],
  ["Bonn", ["53111"]],
  ["Trier", ["54290"]],
  ["Mainz", ["55116"]],
  ["Koblenz", ["56068"]],
  ["Frankfurt am Main", ["60311"]],
  ["Offenbach am Main", ["63065"]],
  ["Darmstadt", ["64283"]],
  ["Wiesbaden", ["65183"]],
  ["Mannheim", ["68159"]],
  ["Heidelberg", ["69117"]],
  ["Stuttgart", ["70173", "70469"]],
  ["Heilbronn", ["74072", "74076", "74080"]],
  ["Leingarten", ["74211"]],
  ["Karlsruhe", ["76131"]],
  ["Freiburg im Breisgau", ["79098"]],
  ["München", ["80331", "80539", "80636"]],
  ["Nürnberg", ["90402"]],
  ["Regensburg", ["93047"]],
  ["Würzburg", ["97070"]],
  ["Erfurt", ["99084"]],
];

export const postalCodeCities: ReadonlyMap<string, string> = new Map(
  citiesByPostalCode.flatMap(([city, codes]) => codes.map((code) => [code, city] as const)),
);

/** The city of the first five digits of the text; nothing for fewer digits or an unknown code. */
export function cityForPostalCode(text: string | null | undefined): string | undefined {
  const digits = String(text ?? "")
    .replace(/\D/g, "")
    .slice(0, 5);
  return digits.length === 5 ? postalCodeCities.get(digits) : undefined;
}

export function cityNote(city: string): string {
  return `Ort erkannt: ${city}`;
}

export interface PostalLookupState {
  customer: Customer;
  /** The city the lookup filled last; later codes overwrite only this one. */
  automaticCity: string;
  note: string;
}

/** A typed postal code: stored as typed; a known code fills a blank or automatic city. */
export function changePostalCode(state: PostalLookupState, postalCode: string): PostalLookupState {
  const found = cityForPostalCode(postalCode);
  const customer = { ...state.customer, postalCode };
  let automaticCity = state.automaticCity;
  if (found && (!state.customer.city.trim() || state.customer.city === state.automaticCity)) {
    customer.city = found;
    automaticCity = found;
  }
  return { customer, automaticCity, note: found ? cityNote(found) : "" };
}

/** A typed city: stored as typed; a city other than the automatic one ends the lookup's filling. */
export function changeCity(state: PostalLookupState, city: string): PostalLookupState {
  return {
    customer: { ...state.customer, city },
    automaticCity: city === state.automaticCity ? state.automaticCity : "",
    note: state.note,
  };
}

const searchedFields = [
  "companyName",
  "contactName",
  "email",
  "street",
  "postalCode",
  "city",
  "vatId",
  "buyerReference",
] as const;

/** Customers with one field holding the whole normalised query; all for an empty query. */
export function filterCustomers(customers: readonly Customer[], query: string): Customer[] {
  const needle = normalizeSearchText(String(query ?? ""));
  if (!needle) return customers.slice();
  return customers.filter((customer) =>
    searchedFields.some((field) => {
      const value = customer[field];
      return typeof value === "string" && value !== "" && normalizeSearchText(value).includes(needle);
    }),
  );
}

export function customerDeleteLabel(customer: Pick<Customer, "companyName">): string {
  return `${customer.companyName || "Kunde"} löschen`;
}

export function customerDeleteTitle(customer: Pick<Customer, "companyName">): string {
  return `${customer.companyName || "Diesen Kunden"} wirklich löschen?`;
}

/** The warning text of the delete dialog, with the documents (of all months) that name the customer. */
export function customerDeleteDescription(data: InvoicingData, customerId: string): string {
  const invoices = data.invoices.filter((invoice) => invoice.customerId === customerId).length;
  const quotes = data.quotes.filter((quote) => quote.customerId === customerId).length;
  if (invoices === 0 && quotes === 0) return "Der Kunde wird aus der Kundenliste entfernt.";
  return `Dieser Kunde ist noch mit ${invoices} Rechnung(en) und ${quotes} Angebot(en) verknüpft. Diese Dokumente bleiben erhalten, zeigen danach aber keinen passenden Kunden mehr.`;
}

/** What the provider reads of a customer document; every field may be missing. */
export interface CustomerExtraction {
  companyName?: string;
  contactName?: string;
  email?: string;
  street?: string;
  postalCode?: string;
  city?: string;
  country?: string;
  vatId?: string;
  warnings?: string[];
}

const extractedFields = ["companyName", "contactName", "email", "street", "postalCode", "country", "vatId"] as const;

export interface PrefillResult {
  customer: Customer;
  /** The city taken from the extraction or the postal table; nothing when none was found. */
  city?: string;
  hasWarnings: boolean;
}

/** Takes every text field the extraction carries; other fields (term, buyer reference) stay. */
export function applyCustomerExtraction(customer: Customer, extraction: CustomerExtraction): PrefillResult {
  const next: Customer = { ...customer };
  for (const field of extractedFields) {
    const value = extraction[field];
    if (typeof value === "string") next[field] = value;
  }
  const city =
    typeof extraction.city === "string" && extraction.city.trim()
      ? extraction.city
      : typeof extraction.postalCode === "string"
        ? cityForPostalCode(extraction.postalCode)
        : undefined;
  if (city !== undefined) next.city = city;
  const warnings = Array.isArray(extraction.warnings) ? extraction.warnings : [];
  return { customer: next, city, hasWarnings: warnings.length > 0 };
}

export const prefillTexts = {
  failed: "Kundendaten konnten nicht gelesen werden. Bitte manuell eintragen.",
  withWarnings: "Kundendaten vorbefüllt. Bitte markierte Hinweise prüfen.",
  success: "Kundendaten wurden erkannt und vorbefüllt. Bitte kurz prüfen und speichern.",
} as const;

export function prefillLoadingText(fileName: string): string {
  return `Dokument "${fileName}" wird gelesen und Kundendaten werden gesucht...`;
}
