// Tax profiles of the supported countries; Germany is the default.

import type { CountryTaxProfile } from "./records";

export const germanTaxProfile: CountryTaxProfile = {
  country: "DE",
  countryLabel: "Deutschland",
  reportName: "UStVA",
  figuresName: "Kennzahlen",
  filingPortal: "Mein ELSTER",
  currency: "EUR",
  standardRate: 19,
  reducedRates: [7],
  salesVatRates: [19, 7, 0],
  receiptVatRates: [19, 7, 0],
  supportsElster: true,
  countryNames: ["Deutschland", "Germany", "Allemagne", "Germania", "Alemania"],
  postalPrefix: "D",
  notes: [
    "Deutschland ist das Standardprofil.",
    "ELSTER-Werte werden als Eingabehilfe vorbereitet, aber nicht direkt übermittelt.",
  ],
};

export const austrianTaxProfile: CountryTaxProfile = {
  country: "AT",
  countryLabel: "Österreich",
  reportName: "UVA",
  figuresName: "UVA-Werte",
  filingPortal: "FinanzOnline",
  currency: "EUR",
  standardRate: 20,
  reducedRates: [13, 10],
  salesVatRates: [20, 13, 10, 0],
  receiptVatRates: [20, 13, 10, 0],
  supportsElster: false,
  countryNames: ["Österreich", "Austria", "Autriche"],
  postalPrefix: "A",
  notes: [
    "Österreich-Profil mit 20 %, 13 %, 10 % und 0 % vorbereitet.",
    "FinanzOnline-Kennzahlen und direkte Übermittlung sind noch nicht Teil des MVP.",
  ],
};

/** The choices of country fields, in this order. */
export const countryOptions: readonly { value: "DE" | "AT"; label: string }[] = [
  { value: "DE", label: "Deutschland" },
  { value: "AT", label: "Österreich" },
];

/** The Austrian profile for the country code exactly "AT", otherwise the German one. */
export function getCountryTaxProfile(company?: { country?: string | null } | null): CountryTaxProfile {
  return company?.country === "AT" ? austrianTaxProfile : germanTaxProfile;
}

/** The profile whose receipt rates these are; the German one for any other list. */
export function receiptTaxProfile(rates: readonly number[]): CountryTaxProfile {
  const same = (profile: CountryTaxProfile) =>
    profile.receiptVatRates.length === rates.length && profile.receiptVatRates.every((rate) => rates.includes(rate));
  return same(austrianTaxProfile) ? austrianTaxProfile : germanTaxProfile;
}

/** Every supported country's profile. */
export const taxProfiles: readonly CountryTaxProfile[] = [germanTaxProfile, austrianTaxProfile];

/**
 * The name of the return over the given businesses: "UStVA" for German ones, "UVA" for Austrian
 * ones, both for a mix ("UStVA/UVA"); the German name for none.
 */
export function reportNameOf(businesses: readonly ({ country?: string | null } | null | undefined)[]): string {
  const names = [...new Set(businesses.map((business) => getCountryTaxProfile(business).reportName))];
  return names.length > 0 ? names.sort().join("/") : germanTaxProfile.reportName;
}
