// What kind of document a receipt text is, beyond its figures: a supplier's credit or
// cancellation, a correction that may credit or charge, and VAT of another country than the
// business's, which is never input VAT.

import { receiptTaxProfile, taxProfiles } from "../accounting/country-profiles";
import type { CountryTaxProfile } from "../accounting/records";

// ---------------------------------------------------------------------------------------
// Credits and corrections

// The words a title of a credit or a correction is made of; a reference (number, date, the
// invoice it refers to) may follow. "Gutschrift Pfand -0,25" holds another word: no title.
const creditWords = new Set([
  "gutschrift",
  "gutschriftsanzeige",
  "gutschriftanzeige",
  "stornorechnung",
  "rechnungsstorno",
  "storno",
  "stornierung",
  "stornobeleg",
  "stornobon",
  "credit",
  "note",
  "refund",
  "rückgabe",
  "rückgabebeleg",
  "rückgabequittung",
  "retoure",
  "retouren",
  "retourenbeleg",
  "retourbeleg",
  "rückerstattung",
  "erstattung",
  "erstattungs",
  "erstattungsbeleg",
  "erstattungsquittung",
]);
const correctionWords = new Set(["rechnungskorrektur", "korrekturrechnung", "korrektur", "korrekturbeleg"]);
// Words a title may hold besides: "Storno der Rechnung", "Gutschrift zu Rechnung", "Rechnung (Gutschrift)".
const linkWords = new Set([
  "zu",
  "zur",
  "zum",
  "der",
  "die",
  "für",
  "for",
  "to",
  "of",
  "rechnung",
  "invoice",
  "beleg",
  "quittung",
]);

// A reference after the title words: "Nr. GS-12", "2026-112", "vom 05.03.2026", "#17".
const reference =
  /(?:\s*(?:nr\.?|nummer|no\.?|number|#)\s*:?\s*|\s+)(?=[a-z./-]*\d)[a-z0-9./-]+|\s+(?:vom|from)\s+[\d./-]+/giu;

/** The words of a line that may be a title: lower-cased, "rueck" written "rück", references dropped. */
function titleWords(line: string): string[] | undefined {
  // An amount makes it an item line ("Gutschrift -0.25"); a date does not ("vom 05.03.2026").
  if (line.length > 70 || /\d[.,]\d{2}(?![\d.])/.test(line)) return undefined;
  const words = line
    .toLowerCase()
    .replace(/rueck/g, "rück")
    .replace(/storno[- ]bon/g, "stornobon")
    .replace(reference, " ")
    .split(/[\s()/:,–-]+/u)
    .filter(Boolean);
  return words.length > 0 && words.length <= 8 ? words : undefined;
}

/** What a title line says: "credit", "correction", or nothing for any other line. */
function titleKind(line: string): "credit" | "correction" | undefined {
  const words = titleWords(line);
  if (!words || !words.every((word) => creditWords.has(word) || correctionWords.has(word) || linkWords.has(word)))
    return undefined;
  // A till marks a voided item "Storno"; a title says what it cancels ("Storno der Rechnung").
  if (words.length === 1 && ["storno", "stornierung", "korrektur"].includes(words[0])) return undefined;
  // "Credit" alone is no title, "Credit Note" is; "Note" never is alone.
  const credit = words.filter((word) => creditWords.has(word) && word !== "credit" && word !== "note");
  if (credit.length > 0 || (words.includes("credit") && words.includes("note"))) return "credit";
  return words.some((word) => correctionWords.has(word)) ? "correction" : undefined;
}

// Wording that credits the reader wherever it stands: "Betrag zu Ihren Gunsten".
const creditPhrase = /zu\s+ihren\s+gunsten|zu\s+deinen\s+gunsten|wird\s+ihnen\s+gutgeschrieben/iu;
// Wording that says which way a correction goes: it takes goods back and credits their price.
const correctionCreditWord =
  /(?<![\p{L}])(?:gutgeschrieben|r(?:ü|ue)cksendung|(?:r(?:ü|ue)ck)?erstattung|erstattet|retoure)/iu;

export interface DocumentWording {
  kind: "credit" | "correction";
  /** The wording found, as printed: the title line or the phrase. */
  wording: string;
}

/**
 * Whether the text is a supplier's credit or cancellation ("credit"), or a correction that does
 * not say which way it goes ("correction"), with the wording found; nothing for an invoice.
 * A title that names a credit wins over a correction ("Gutschrift (Rechnungskorrektur)").
 */
export function documentWording(text: string): DocumentWording | undefined {
  let correction: DocumentWording | undefined;
  for (const raw of text.split("\n")) {
    const line = raw.trim();
    if (!line) continue;
    const kind = titleKind(line);
    if (kind === "credit") return { kind, wording: line };
    if (kind === "correction" && !correction) correction = { kind, wording: line };
  }
  const phrase = creditPhrase.exec(text);
  if (phrase) return { kind: "credit", wording: phrase[0].replace(/\s+/g, " ") };
  const credited = correction && correctionCreditWord.exec(text);
  if (correction && credited) return { kind: "credit", wording: `${correction.wording} … ${credited[0]}` };
  return correction;
}

export const creditReadStart = "Als Gutschrift gelesen";

/** The doubt of a credit read from its wording: its amounts were taken as negative. */
export function creditReadWarning(wording: string): string {
  return `${creditReadStart} („${wording}“): Beträge negativ übernommen; bitte Vorzeichen prüfen.`;
}

export const correctionHeldStart = "Rechnungskorrektur ohne Vorzeichen";

/** Why a correction with positive amounts is held back: it may credit or charge. */
export function correctionHeldWarning(wording: string): string {
  return `${correctionHeldStart} („${wording}“): ob sie gutschreibt oder nachberechnet, steht nicht fest; Beträge bitte selbst erfassen.`;
}

// ---------------------------------------------------------------------------------------
// Foreign VAT

// Other countries' names for VAT, as receipts print them (upper-case or capitalised, whole
// words), counted beside figures only: a rate or an amount on their line ("Heraf moms 25% 25,00"),
// or a rate on the next below a header ("Taux TVA" over its rows); "Moms Kitchen" names none.
const foreignVatWords =
  /(?<![\p{L}\p{N}])(I\.?V\.?A\.?|T\.?V\.?A\.?|Iva|Tva|PDV|BTW|Btw|MOMS|Moms|moms|DPH|ÁFA|Áfa|PTU|DDV|ΦΠΑ|PVN|PVM|ДДС)(?![\p{L}\p{N}])/u;

/** The first foreign VAT word that stands beside figures. */
function foreignVatWord(text: string): string | undefined {
  const lines = text.split("\n");
  for (const [index, line] of lines.entries()) {
    const word = foreignVatWords.exec(line);
    if (!word) continue;
    const figures = /%|\d[.,]\d{2}/;
    if (/\d/.test(line) ? figures.test(line) : /%/.test(lines[index + 1] ?? "")) return word[1];
  }
  return undefined;
}

// VAT ids of EU countries and Switzerland, written as printed: "IT01234567890", "ATU12345678", "CHE-123.456.789".
const vatIdPatterns: Record<string, string> = {
  AT: "ATU ?\\d{8}",
  DE: "DE ?\\d{9}",
  IT: "IT ?\\d{11}",
  FR: "FR ?[0-9A-HJ-NP-Z]{2} ?\\d{9}",
  HR: "HR ?\\d{11}",
  NL: "NL ?\\d{9} ?B ?\\d{2}",
  BE: "BE ?[01]\\d{9}",
  ES: "ES ?[0-9A-Z]\\d{7}[0-9A-Z]",
  PL: "PL ?\\d{10}",
  CZ: "CZ ?\\d{8,10}",
  SK: "SK ?\\d{10}",
  HU: "HU ?\\d{8}",
  DK: "DK ?\\d{8}",
  SE: "SE ?\\d{12}",
  LU: "LU ?\\d{8}",
  SI: "SI ?\\d{8}",
  PT: "PT ?\\d{9}",
  EL: "EL ?\\d{9}",
  FI: "FI ?\\d{8}",
  CH: "CHE[- ]?\\d{3}\\.?\\d{3}\\.?\\d{3}",
};
const vatIdPattern = (code: string) =>
  new RegExp(`(?<![\\p{L}\\p{N}])(?:${vatIdPatterns[code]})(?![\\p{L}\\p{N}])`, "u");
const vatIds = Object.fromEntries(Object.keys(vatIdPatterns).map((code) => [code, vatIdPattern(code)]));

// Countries outside both profiles, by the names and postal prefixes their addresses use.
const otherCountries = [
  "Italia|Italy|Italien",
  "France|Frankreich",
  "Hrvatska|Croatia|Kroatien",
  "Nederland|Netherlands|Niederlande",
  "Belgi[eë]|Belgique|Belgium|Belgien",
  "Espa[ñn]a|Spain|Spanien",
  "Portugal",
  "Polska|Poland|Polen",
  "Česká republika|Czech Republic|Tschechien",
  "Slovensko|Slovakia|Slowakei",
  "Slovenija|Slovenia|Slowenien",
  "Magyarország|Hungary|Ungarn",
  "Danmark|Denmark|Dänemark",
  "Sverige|Sweden|Schweden",
  "Luxembourg|Luxemburg",
  "Schweiz|Suisse|Svizzera|Switzerland",
  "United Kingdom|Großbritannien",
];
const otherPostalPrefixes = [
  "I",
  "F",
  "HR",
  "NL",
  "B",
  "E",
  "P",
  "PL",
  "CZ",
  "SK",
  "SLO",
  "SI",
  "H",
  "DK",
  "S",
  "L",
  "CH",
];

function addressPattern(names: readonly string[], prefixes: readonly string[]): RegExp {
  return new RegExp(
    `(?<![\\p{L}\\p{N}])(?:${names.join("|")})(?![\\p{L}\\p{N}])|(?<![\\p{L}\\p{N}-])(?:${prefixes.join("|")})-\\d{4,5}(?!\\d)`,
    "u",
  );
}

const foreignAddresses = new Map<CountryTaxProfile["country"], RegExp>();

/** The address pattern of every country but the profile's own. */
function foreignAddress(profile: CountryTaxProfile): RegExp {
  let pattern = foreignAddresses.get(profile.country);
  if (!pattern) {
    const others = taxProfiles.filter((other) => other.country !== profile.country);
    pattern = addressPattern(
      [...otherCountries, ...others.flatMap((other) => other.countryNames)],
      [...otherPostalPrefixes, ...others.map((other) => other.postalPrefix)],
    );
    foreignAddresses.set(profile.country, pattern);
  }
  return pattern;
}

// A rate beside a tax word on one line: "MwSt 20 %", "20% USt", "VAT 21,00 %".
const taxedRate =
  /(?:mwst|ust|mehrwertsteuer|umsatzsteuer|vat|steuer|tax)[^\n%]{0,30}?(?<![\d.,])(\d{1,2}(?:[.,]\d{1,2})?) ?%|(?<![\d.,])(\d{1,2}(?:[.,]\d{1,2})?) ?%[^\n\d]{0,12}(?:mwst|ust|mehrwertsteuer|umsatzsteuer|vat)/giu;

/** The rates printed beside a tax word. */
function taxedRates(text: string): number[] {
  return [...text.matchAll(taxedRate)].map((match) => Number((match[1] ?? match[2]).replace(",", ".")));
}

/**
 * What shows that the text states another country's VAT than the business's (whose receipt
 * rates are `rates`): a foreign VAT word ("IVA", "TVA"), Swiss MWST on a CHF receipt, a foreign
 * VAT id where the business's country's is missing, or a foreign address with a rate the country
 * does not have. Nothing for a domestic receipt, nor for a foreign one that charges no VAT.
 */
export function foreignVatMark(
  text: string,
  rates: readonly number[],
  options: { currency?: string; chargesNoVat?: boolean } = {},
): string | undefined {
  const word = foreignVatWord(text);
  if (word) return word;
  if (options.currency === "CHF" && /(?<![\p{L}])MWST(?![\p{L}])/iu.test(text)) return "CHF MWST";
  if (options.chargesNoVat) return undefined;
  const profile = receiptTaxProfile(rates);
  if (!vatIds[profile.country].test(text)) {
    for (const code of Object.keys(vatIds)) {
      if (code === profile.country) continue;
      const id = vatIds[code].exec(text);
      if (id) return `USt-IdNr. ${id[0]}`;
    }
  }
  const address = foreignAddress(profile).exec(text);
  const rate = taxedRates(text).find((found) => found > 0 && !profile.receiptVatRates.includes(found));
  if (address && rate !== undefined) return `${address[0]} mit ${String(rate).replace(".", ",")} %`;
  return undefined;
}

export const foreignVatReason = "ausländische Umsatzsteuer ist nicht als Vorsteuer abziehbar";
export const foreignVatStart = "Ausländische Umsatzsteuer erkannt";

/** The warning for a receipt that states another country's VAT. */
export function foreignVatWarning(mark: string): string {
  return `${foreignVatStart} (${mark}): ${foreignVatReason}. Beleg bitte ohne Vorsteuer erfassen.`;
}

/**
 * The reason a reading's warning holds its figures back (foreign VAT, a correction of unknown
 * direction), as the plausibility check names it; nothing for any other warning.
 */
export function heldBackReason(warning: string): string | undefined {
  if (warning.startsWith(foreignVatStart)) {
    const mark = /\(([^)]*)\)/.exec(warning)?.[1];
    return mark ? `${foreignVatReason} (${mark})` : foreignVatReason;
  }
  if (warning.startsWith(correctionHeldStart)) return "Rechnungskorrektur: Gutschrift oder Nachberechnung unklar";
  return undefined;
}
