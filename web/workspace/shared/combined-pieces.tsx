import type { CountryTaxProfile } from "../../accounting/records";
import type { CountryScope } from "./scope";

// Pieces of the combined view of all businesses that name a country's businesses.

/** "alle Betriebe in Deutschland": the heading part of one country's figures in the combined view. */
export function allBusinessesOf(profile: Pick<CountryTaxProfile, "countryLabel">): string {
  return `alle Betriebe in ${profile.countryLabel}`;
}

export function businessNames(country: Pick<CountryScope, "businesses">): string {
  return country.businesses.map((business) => business.name).join(", ");
}

/** Which businesses a country's figures sum, and where they are filed. */
export function CombinedCountryLine({ country }: { country: CountryScope }) {
  return (
    <p data-combined-country={country.profile.country} className="mb-3 text-sm text-slate-600">
      Summe von {businessNames(country)}. Nur für {country.profile.filingPortal}; Betriebe anderer Länder stehen in
      ihrer eigenen Tabelle.
    </p>
  );
}
