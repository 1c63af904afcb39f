import { austrianTaxProfile, germanTaxProfile, getCountryTaxProfile } from "../accounting/country-profiles";
import { formatVatRate } from "../accounting/money";
import type { CountryTaxProfile } from "../accounting/records";
import { isoCountryNames } from "./country-names";
import type { InvoiceItem } from "./records";
import { documentVatRate } from "./totals";

// Country texts of addresses as ISO 3166-1 codes: the code itself, the German or the English
// name, in any letter case, with or without accents, umlauts written as "ae", "oe", "ue".

// Names in common use beside the German and English ones of the table.
const aliases: Readonly<Record<string, string>> = {
  "Bundesrepublik Deutschland": "DE",
  BRD: "DE",
  Germany: "DE",
  Oesterreich: "AT",
  Austria: "AT",
  Suisse: "CH",
  Svizzera: "CH",
  Holland: "NL",
  Nederland: "NL",
  Belgique: "BE",
  België: "BE",
  Polska: "PL",
  Türkiye: "TR",
  Turkey: "TR",
  Sverige: "SE",
  Magyarország: "HU",
  Česko: "CZ",
  "Tschechische Republik": "CZ",
  "Czech Republic": "CZ",
  Danmark: "DK",
  Norge: "NO",
  España: "ES",
  Italia: "IT",
  USA: "US",
  "U.S.A.": "US",
  "Vereinigte Staaten von Amerika": "US",
  "United States of America": "US",
  Amerika: "US",
  UK: "GB",
  "U.K.": "GB",
  Großbritannien: "GB",
  "Great Britain": "GB",
  England: "GB",
  Schottland: "GB",
  Scotland: "GB",
  Wales: "GB",
  Nordirland: "GB",
  "Northern Ireland": "GB",
  Russia: "RU",
  "Russische Föderation": "RU",
  Korea: "KR",
  "Republik Korea": "KR",
  Nordkorea: "KP",
  Elfenbeinküste: "CI",
  "Ivory Coast": "CI",
  Mazedonien: "MK",
  Macedonia: "MK",
  Vatikan: "VA",
  Hongkong: "HK",
  "Hong Kong": "HK",
  Macau: "MO",
  Palästina: "PS",
  Palestine: "PS",
  Bosnien: "BA",
  "Bosnien-Herzegowina": "BA",
  Swasiland: "SZ",
  Swaziland: "SZ",
  Burma: "MM",
  Birma: "MM",
  "Kap Verde": "CV",
  "Cape Verde": "CV",
  Tschechei: "CZ",
  Weißrussland: "BY",
  Kongo: "CG",
  Congo: "CG",
  Taiwan: "TW",
  VAE: "AE",
  UAE: "AE",
  "Volksrepublik China": "CN",
  "Republik Österreich": "AT",
  "Republic of Ireland": "IE",
  "Fürstentum Liechtenstein": "LI",
  Moldau: "MD",
  Macao: "MO",
  "Korea, Republik": "KR",
  // Vehicle codes still written on addresses ("D-10115 Berlin").
  D: "DE",
  A: "AT",
  F: "FR",
  I: "IT",
  B: "BE",
  L: "LU",
};

// Two-letter forms that are no ISO code but name one: the EU's VAT prefix of Greece, the UK.
const twoLetterAliases: Readonly<Record<string, string>> = { UK: "GB", EL: "GR" };

/** The comparable form of a country text: letters and digits only, lower case, no accents. */
function comparable(text: string, umlautsAsE: boolean): string {
  let form = text.trim().toLowerCase().replace(/ß/g, "ss");
  if (umlautsAsE) form = form.replace(/ä/g, "ae").replace(/ö/g, "oe").replace(/ü/g, "ue");
  return form
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^a-z0-9]/g, "");
}

let index: Map<string, string> | undefined;

function countryIndex(): Map<string, string> {
  if (index) return index;
  const byName = new Map<string, string>();
  const add = (name: string, code: string) => {
    for (const form of [comparable(name, false), comparable(name, true)])
      if (form && !byName.has(form)) byName.set(form, code);
  };
  for (const [code, names] of Object.entries(isoCountryNames)) for (const name of names) add(name, code);
  for (const [name, code] of Object.entries(aliases)) add(name, code);
  index = byName;
  return byName;
}

/** The ISO 3166-1 code of a country text; undefined when it is empty or names no country. */
export function isoCountryCode(country: unknown): string | undefined {
  const text = typeof country === "string" ? country.trim() : "";
  if (text === "") return undefined;
  if (/^[A-Za-z]{2}$/.test(text)) {
    const code = text.toUpperCase();
    if (code in isoCountryNames) return code;
    return twoLetterAliases[code];
  }
  const found = countryIndex().get(comparable(text, false)) ?? countryIndex().get(comparable(text, true));
  if (found) return found;
  // "The Netherlands", "Frankreich (FR)": without the article, or by the code in brackets.
  const withoutArticle = /^the\s+(.+)$/i.exec(text)?.[1];
  if (withoutArticle) return isoCountryCode(withoutArticle);
  const bracketed = /^(.+?)\s*\(([A-Za-z]{2})\)$/.exec(text);
  if (bracketed) {
    const named = isoCountryCode(bracketed[1]);
    return named !== undefined && named === isoCountryCode(bracketed[2]) ? named : undefined;
  }
  return undefined;
}

/** The German name of a country code, or undefined for a code outside the list. */
export function germanCountryName(code: string): string | undefined {
  return isoCountryNames[code.toUpperCase()]?.[0];
}

/** The German name of an issuing business's country, a new customer's default; Germany when it reads as none. */
export function issuerCountryName(issuer: { country?: string | null } | null | undefined): string {
  return germanCountryName(isoCountryCode(issuer?.country) ?? "DE") ?? "Deutschland";
}

/** The refusal of a country text that names no country, for the address it belongs to. */
export function unknownCountryMessage(whose: "des Kunden" | "des Absenders", country: string): string {
  return `Land ${whose} „${country.trim()}“ ist unbekannt. Bitte den Ländernamen (zum Beispiel Österreich) oder den ISO-Code (AT) eintragen.`;
}

/** The tax profile of an issuing business: the Austrian one when its country reads as AT. */
export function issuerTaxProfile(issuer: { country?: string | null } | null | undefined): CountryTaxProfile {
  return getCountryTaxProfile({ country: isoCountryCode(issuer?.country) ?? "" });
}

/**
 * One German sentence per item at a German rate that Austria does not have (7 or 19 %), when
 * the issuer is Austrian; empty otherwise.
 */
export function issuerRateProblems(
  items: readonly Pick<InvoiceItem, "vatRate">[] | null | undefined,
  issuer: { country?: string | null } | null | undefined,
): string[] {
  const profile = issuerTaxProfile(issuer);
  if (profile !== austrianTaxProfile) return [];
  const own = profile.salesVatRates.map(formatVatRate);
  const choice = `${own.slice(0, -1).join(", ")} oder ${own.at(-1)}`;
  const problems: string[] = [];
  (items ?? []).forEach((item, index) => {
    const rate = documentVatRate(item?.vatRate);
    if (germanTaxProfile.salesVatRates.includes(rate) && !profile.salesVatRates.includes(rate)) {
      problems.push(
        `Position ${index + 1}: ${formatVatRate(rate)} ist kein Umsatzsteuersatz in ${profile.countryLabel}. Bitte ${choice} wählen.`,
      );
    }
  });
  return problems;
}
