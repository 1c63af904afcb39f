import { describe, expect, it } from "vitest";
import { categorizeTransaction } from "./categories";

describe("categorizeTransaction", () => {
  it.each<[string, string | undefined, number, string]>([
    ["KARTENZAHLUNG Baumarkt", undefined, -45, "Kartenzahlungsanbieter"],
    ["Lieferando Auszahlung", undefined, 300, "Lieferdienst"],
    ["Mobilfunk Rechnung", undefined, -30, "Wareneinkauf"],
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
    ["Gastro Einkauf", undefined, -120, "Energie"],
    ["Versicherung Inventar", undefined, -22, "Versicherung"],
    ["Bankgebühr", undefined, -5, "Gebühren"],
    ["Sparkasse Kontoführung", undefined, -5, "Gebühren"],
    ["Finanzamt Umsatzsteuer", undefined, -900, "Steuerzahlung"],
    ["Lohn Januar", undefined, -2000, "Personal"],
    ["Überweisung Kunde", undefined, 250, "Umsatz"],
    ["Überweisung Kunde", undefined, -250, "Sonstiges"],
    ["Überweisung Kunde", undefined, 0, "Sonstiges"],
  ])("%s / %s (%d) -> %s", (bookingText, partner, amount, category) => {
    expect(categorizeTransaction({ bookingText, partner, amount })).toBe(category);
  });
});
