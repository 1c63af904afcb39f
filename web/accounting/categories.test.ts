import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { categorizeTransaction, categoryRules } from "./categories";

describe("categorizeTransaction", () => {
  it.each<[string, string | undefined, number, string]>([
    ["KARTENZAHLUNG Baumarkt", undefined, -45, "Kartenzahlungsanbieter"],
    ["Lieferando Auszahlung", undefined, 300, "Lieferdienst"],
    ["Mobilfunk Rechnung", undefined, -30, "Telekommunikation"],
    ["OBI Markt 0815", undefined, -30, "Wareneinkauf"],
    ["Lexoffice Abo", undefined, -9.9, "Software"],
    ["Toner Nachkauf", undefined, -60, "Bürobedarf"],
    ["ARAL Station 123", undefined, -80, "Fahrzeug"],
    ["Google Ads Kampagne", undefined, -50, "Werbung"],
    ["Schulung Kasse", undefined, -200, "Fortbildung"],
    ["DB Fernverkehr", undefined, -89, "Reisekosten"],
    ["DBX", undefined, -89, "Sonstiges"],
    ["Lastschrift", "Vodafone GmbH", -39.99, "Telekommunikation"],
    ["Steuerberater Honorar", undefined, -500, "Beratung"],
    ["Courtage Januar", undefined, 1200, "Provision"],
    ["Miete Laden", undefined, -1500, "Miete"],
    ["Gastro Einkauf", undefined, -120, "Sonstiges"],
    ["Abschlag Gas 11/2026", "Stadtwerke", -120, "Energie"],
    ["Versicherung Inventar", undefined, -22, "Versicherung"],
    ["Bankgebühr", undefined, -5, "Gebühren"],
    ["Sparkasse Kontoführung", undefined, -5, "Gebühren"],
    ["Finanzamt Umsatzsteuer", undefined, -900, "Steuerzahlung"],
    ["Lohn Januar", undefined, -2000, "Personal"],
    ["Gehalt November", "Anna Berger", -2100, "Personal"],
    ["Beitrag Q4/2026", "SVS Sozialversicherung der Selbständigen", -812, "Personal"],
    ["Lastschrift", "ÖGK Österreichische Gesundheitskasse", -96, "Personal"],
    ["Sollzinsen 3. Quartal", undefined, -4.2, "Zinsen"],
    ["Abschluss Zinsen", undefined, 0.8, "Zinsen"],
    ["Privatentnahme", undefined, -500, "Privat"],
    ["Umbuchung privat", undefined, 300, "Privat"],
    ["Entgelte Oktober", "Steiermärkische Sparkasse", -8.5, "Gebühren"],
    ["Überweisung Kunde", undefined, 250, "Umsatz"],
    ["Überweisung Kunde", undefined, -250, "Sonstiges"],
    ["Überweisung Kunde", undefined, 0, "Sonstiges"],
  ])("%s / %s (%d) -> %s", (bookingText, partner, amount, category) => {
    expect(categorizeTransaction({ bookingText, partner, amount })).toBe(category);
  });

  it.each<[string, string | undefined, string]>([
    // Statement lines wrapped where the bank's field ends, tabs and padding between words.
    ["VISA Debit UBER\nEATS Amsterdam", undefined, "Lieferdienst"],
    ["DB\r\nFernverkehr AG Fahrkarte", undefined, "Reisekosten"],
    ["SEPA-Lastschrift\tGOOGLE   ADS 4711-0815", undefined, "Werbung"],
    ["Lastschrift", "Meta\u00a0Ads Ireland", "Werbung"],
    // Umlauts given as a letter and a combining mark.
    ["Entgelt Kontofu\u0308hrung 11/2026", undefined, "Gebühren"],
    ["Kartenzahlung girocard", "Bu\u0308rowelt Schmidt", "Kartenzahlungsanbieter"],
    ["Bu\u0308rowelt Schmidt", undefined, "Bürobedarf"],
    // What German accounts show every month.
    [
      "SEPA-BASISLASTSCHRIFT EREF+ ZV1234 MREF+ M-4711 CRED+ DE98ZZZ09999999999 SVWZ+ USt-VA 11/2026 St-Nr 143/123/45678",
      "FINANZAMT MUENCHEN",
      "Steuerzahlung",
    ],
    ["Beitrag 11/2026 Betriebsnr 12345678", "Techniker Krankenkasse", "Personal"],
    // Tax payments whatever else the text names, in Germany and Austria.
    ["Lastschrift Versicherungsteuer Kfz Bahnhofstr", "Finanzamt Köln-Altstadt", "Steuerzahlung"],
    ["UVA 10/2026 StNr 12 345/6789", "Finanzamt Österreich", "Steuerzahlung"],
    ["Abgabenkonto 03-123/4567", "Finanzamt für Großbetriebe", "Steuerzahlung"],
    ["Umsatzsteuer Q3 Software", "Landesfinanzkasse Bayern", "Steuerzahlung"],
    ["Zusammenfassende Meldung", "Bundeszentralamt für Steuern", "Steuerzahlung"],
    // Short keywords are words of their own, not part of street names or inns.
    ["Einkauf Hauptgasse 12", "Gasthaus zur Post", "Sonstiges"],
    ["Lieferung Mobiliar", "Tischlerei Obiltschnig", "Sonstiges"],
    ["Kfz-Versicherung 2027", "Allianz", "Versicherung"],
    ["Rechnung Lohnbuchhaltung 10/2026", "Steuerberater Huber", "Beratung"],
    ["GEBUEHR RUECKLASTSCHRIFT EREF+ 0815", undefined, "Gebühren"],
    ["PP.1234.PP . AMAZON, Ihr Einkauf bei AMAZON", "PayPal Europe S.a.r.l. et Cie S.C.A", "Sonstiges"],
    // A card payment in another currency names its exchange rate: no course.
    ["VISA Debit HOTEL ADLON BERLIN Fremdwährung USD 152,00 Kurs 1,0860", undefined, "Reisekosten"],
    ["VISA DEBIT AMAZON.COM*2X3 SEATTLE USD 20,00 Umrechnungskurs 1,08432", undefined, "Sonstiges"],
    ["Debitkarte 14.03. LONDON HEATHROW GBP 45,00 KURS: 0.85120 Fremdwährungsentgelt 0,79", undefined, "Sonstiges"],
    ["Excel-Kurs Volkshochschule", undefined, "Fortbildung"],
    ["Kursgebühr Erste Hilfe 2026", undefined, "Fortbildung"],
    ["Yoga Kurs 12,50", undefined, "Fortbildung"],
  ])("bank text %j / %j -> %s", (bookingText, partner, category) => {
    expect(categorizeTransaction({ bookingText, partner, amount: -19.99 })).toBe(category);
  });

  const categories = new Set([...categoryRules.map((rule) => rule.category), "Umsatz", "Sonstiges"]);
  const words = fc.constantFrom(
    "SEPA-Lastschrift",
    "EREF+",
    "SVWZ+",
    "Kartenzahlung",
    "girocard",
    "VISA",
    "Debit",
    "uber",
    "eats",
    "card",
    "payment",
    "google",
    "ads",
    "db",
    "Fernverkehr",
    "Kontoführung",
    "Gebühr",
    "Büro",
    "Würth",
    "Miete",
    "Finanzamt",
    "Lohn",
    "Kurs",
    "Fremdwährung",
    "4711",
    "11/2026",
  );
  const gap = fc.constantFrom(" ", "  ", "\n", "\r\n", "\t", "\u00a0", " \n ");
  const text = fc.tuple(fc.array(fc.tuple(words, gap), { maxLength: 8 }), words);
  const written = ([pairs, last]: [[string, string][], string]) =>
    pairs.map(([word, space]) => word + space).join("") + last;
  const plain = ([pairs, last]: [[string, string][], string]) => [...pairs.map(([word]) => word), last].join(" ");

  it("reads a text as its words: line breaks, tabs, padding and decomposed umlauts change nothing", () => {
    fc.assert(
      fc.property(text, fc.boolean(), fc.integer({ min: -100_000, max: 100_000 }), (parts, upper, cents) => {
        const amount = cents / 100;
        let bank = written(parts).normalize(Math.abs(cents) % 2 ? "NFD" : "NFC");
        if (upper) bank = bank.toUpperCase();
        expect(categorizeTransaction({ bookingText: bank, amount })).toBe(
          categorizeTransaction({ bookingText: plain(parts), amount }),
        );
      }),
      { numRuns: 300 },
    );
  });

  it("reads no course into an exchange rate, however the bank writes it", () => {
    const rate = fc.tuple(
      fc.constantFrom(
        "Kurs",
        "KURS",
        "Kurs:",
        "Kurs =",
        "zum Kurs von",
        "Kurs EUR/USD",
        "Umrechnungskurs",
        "Wechselkurs",
      ),
      fc.integer({ min: 1, max: 99_999_999 }),
      fc.constantFrom(",", "."),
      fc.integer({ min: 3, max: 6 }),
    );
    fc.assert(
      fc.property(
        text,
        rate,
        fc.integer({ min: -100_000, max: -1 }),
        (parts, [word, digits, mark, decimals], cents) => {
          const figure = String(digits).padStart(decimals + 1, "0");
          const phrase = `${word} ${figure.slice(0, -decimals)}${mark}${figure.slice(-decimals)}`;
          const bookingText = `${plain(parts)} Fremdwährung USD 20,00 ${phrase}`;
          expect(categorizeTransaction({ bookingText, amount: cents / 100 })).toBe(
            categorizeTransaction({ bookingText: `${plain(parts)} Fremdwährung USD 20,00`, amount: cents / 100 }),
          );
        },
      ),
      { numRuns: 300 },
    );
  });

  it("gives every text one of its categories, the same each time", () => {
    fc.assert(
      fc.property(
        fc.string({ unit: "binary", maxLength: 80 }),
        fc.option(fc.string({ unit: "binary", maxLength: 40 }), { nil: undefined }),
        fc.double(),
        (bookingText, partner, amount) => {
          const category = categorizeTransaction({ bookingText, partner, amount });
          expect(categories.has(category)).toBe(true);
          expect(categorizeTransaction({ bookingText, partner, amount })).toBe(category);
        },
      ),
      { numRuns: 300 },
    );
  });
});
