// Category of a bank booking from ordered keyword rules on its text and partner.

/** The fields the rules read. */
export interface CategorizableBooking {
  bookingText: string;
  partner?: string;
  amount: number;
}

/** The rules in order; the first row with a keyword inside the lower-cased text decides. */
export const categoryRules: readonly { category: string; keywords: readonly string[] }[] = [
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
  { category: "Reisekosten", keywords: ["hotel", "bahn", "db ", "flug", "reise"] },
  { category: "Telekommunikation", keywords: ["telekom", "vodafone", "telefon", "internet"] },
  { category: "Beratung", keywords: ["steuerberater", "anwalt", "beratung"] },
  { category: "Provision", keywords: ["provision", "courtage"] },
  { category: "Miete", keywords: ["miete", "vermieter"] },
  { category: "Energie", keywords: ["strom", "gas", "energie"] },
  { category: "Versicherung", keywords: ["versicherung"] },
  { category: "Gebühren", keywords: ["gebühr", "gebuehr", "kontofuehrung", "kontoführung", "bank"] },
  { category: "Steuerzahlung", keywords: ["finanzamt"] },
  { category: "Personal", keywords: ["krankenkasse", "lohn"] },
];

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
  const text = `${booking.bookingText ?? ""} ${booking.partner ?? ""}`
    .normalize("NFC")
    .replace(/\s+/g, " ")
    .toLowerCase()
    .replace(exchangeRatePattern, " ");
  for (const rule of categoryRules) {
    if (rule.keywords.some((keyword) => text.includes(keyword))) return rule.category;
  }
  return booking.amount > 0 ? "Umsatz" : "Sonstiges";
}
