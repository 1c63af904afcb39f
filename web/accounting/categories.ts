// Category of a bank booking from ordered keyword rules on its text and partner.

import { escapeRegExp } from "../base/regexp";

/** The fields the rules read. */
export interface CategorizableBooking {
  bookingText: string;
  partner?: string;
  amount: number;
}

/**
 * The rules in order; the first row with a keyword in the lower-cased text decides. A keyword of
 * up to three letters counts only as a word of its own ("obi", not "mobilfunk"; "gas", not
 * "gasse"), a longer one also inside a word ("bankgebühr"). Taxes, social security and insurance
 * come first: their texts name all kinds of things ("Kfz-Versicherung").
 */
export const categoryRules: readonly { category: string; keywords: readonly string[] }[] = [
  {
    category: "Steuerzahlung",
    keywords: [
      "finanzamt",
      "finanzkasse",
      "steuerkasse",
      "bundeszentralamt für steuern",
      "bzst",
      "bundesministerium für finanzen",
      "finanzverwaltung",
      "finanzonline",
    ],
  },
  { category: "Personal", keywords: ["sozialversicherung", "svs", "ögk", "gesundheitskasse", "krankenkasse"] },
  { category: "Versicherung", keywords: ["versicherung"] },
  { category: "Kartenzahlungsanbieter", keywords: ["sumup", "zettle", "kartenzahlung", "card payment"] },
  { category: "Lieferdienst", keywords: ["lieferando", "uber eats", "wolt"] },
  {
    category: "Wareneinkauf",
    keywords: ["metro", "selgros", "edeka", "foodservice", "hornbach", "obi", "bauhaus", "wuerth", "würth", "material"],
  },
  { category: "Software", keywords: ["software", "lexoffice", "sevdesk", "datev", "adobe", "microsoft", "hosting"] },
  { category: "Bürobedarf", keywords: ["office", "buero", "büro", "papier", "toner"] },
  { category: "Fahrzeug", keywords: ["tankstelle", "aral", "shell", "leasing", "kfz", "fahrzeug"] },
  { category: "Werbung", keywords: ["werbung", "marketing", "google ads", "meta ads", "facebook", "instagram"] },
  { category: "Fortbildung", keywords: ["fortbildung", "seminar", "schulung", "kurs"] },
  { category: "Reisekosten", keywords: ["hotel", "bahn", "db", "flug", "reise"] },
  { category: "Telekommunikation", keywords: ["telekom", "vodafone", "telefon", "internet", "mobilfunk"] },
  { category: "Beratung", keywords: ["steuerberater", "anwalt", "beratung"] },
  { category: "Provision", keywords: ["provision", "courtage"] },
  { category: "Miete", keywords: ["miete", "vermieter"] },
  { category: "Energie", keywords: ["strom", "gas", "erdgas", "energie"] },
  { category: "Zinsen", keywords: ["zinsen", "sollzins", "habenzins", "überziehungszins", "zinsabschluss"] },
  {
    category: "Gebühren",
    keywords: ["gebühr", "gebuehr", "kontofuehrung", "kontoführung", "entgelte", "kontoentgelt", "bankspesen", "bank"],
  },
  { category: "Personal", keywords: ["lohn", "gehalt"] },
  {
    category: "Privat",
    keywords: ["privatentnahme", "privateinlage", "privatkonto", "privatanteil", "entnahme", "privat "],
  },
];

/** The fallback categories: what no rule named. */
export const fallbackCategories: readonly string[] = ["Umsatz", "Sonstiges"];

/** Categories of payments that carry no input VAT: taxes, bank fees, wages, private money, insurance, interest. */
export const noInputVatCategories: readonly string[] = [
  "Steuerzahlung",
  "Gebühren",
  "Personal",
  "Privat",
  "Versicherung",
  "Zinsen",
];

const wordChar = "[\\p{L}\\p{N}]";
const rulePatterns = categoryRules.map((rule) => ({
  category: rule.category,
  pattern: new RegExp(
    rule.keywords
      .map((keyword) =>
        keyword.length <= 3 ? `(?<!${wordChar})${escapeRegExp(keyword)}(?!${wordChar})` : escapeRegExp(keyword),
      )
      .join("|"),
    "u",
  ),
}));

/**
 * The exchange rate of a card payment in another currency ("Kurs 1,0860", "Umrechnungskurs"): no
 * course, so the "kurs" of the rules does not read it. A rate has at least three decimals, a price
 * two.
 */
const exchangeRatePattern =
  /(?:wechsel|umrechnungs|devisen|fremdw(?:ä|ae)hrungs)kurs|kurs\s*[:=]?\s*(?:von\s+)?(?:[a-z]{3}(?:\s*\/\s*[a-z]{3})?\s+)?\d+[.,]\d{3,}/g;

/**
 * The category of a booking; without a hit "Umsatz" for incoming amounts, else "Sonstiges". Bank
 * texts break lines and pad with tabs or several blanks, and some give umlauts as a letter and a
 * combining mark: a run of white space reads as one blank, umlauts as one letter.
 */
export function categorizeTransaction(booking: CategorizableBooking): string {
  const text = `${booking.bookingText ?? ""} ${booking.partner ?? ""} `
    .normalize("NFC")
    .replace(/\s+/g, " ")
    .toLowerCase()
    .replace(exchangeRatePattern, " ");
  for (const rule of rulePatterns) {
    if (rule.pattern.test(text)) return rule.category;
  }
  return booking.amount > 0 ? "Umsatz" : "Sonstiges";
}

/**
 * Whether a booking pays for nothing that carries input VAT (a tax, a fee, a wage): by its stored
 * category, or by its text where that is only a fallback (stored before a rule knew the text).
 */
export function carriesNoInputVat(booking: CategorizableBooking & { category?: string }): boolean {
  const stored = booking.category?.trim();
  const category = stored && !fallbackCategories.includes(stored) ? stored : categorizeTransaction(booking);
  return noInputVatCategories.includes(category);
}
