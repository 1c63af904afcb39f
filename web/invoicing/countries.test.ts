import { describe, expect, it } from "vitest";
import { isoCountryCode, issuerRateProblems, issuerTaxProfile } from "./countries";
import { isoCountryNames } from "./country-names";

describe("isoCountryCode", () => {
  it.each([
    ["Deutschland", "DE"],
    ["Germany", "DE"],
    ["Österreich", "AT"],
    ["oesterreich", "AT"],
    ["at", "AT"],
    ["Schweiz", "CH"],
    ["Switzerland", "CH"],
    ["Polen", "PL"],
    ["Türkei", "TR"],
    ["Tuerkei", "TR"],
    ["Türkiye", "TR"],
    ["Ungarn", "HU"],
    ["Schweden", "SE"],
    ["Sweden", "SE"],
    ["USA", "US"],
    ["Vereinigte Staaten", "US"],
    ["UK", "GB"],
    ["Vereinigtes Königreich", "GB"],
    ["Cote d'Ivoire", "CI"],
    ["  SÜDKOREA ", "KR"],
    ["The Netherlands", "NL"],
    ["Frankreich (FR)", "FR"],
    ["Republik Österreich", "AT"],
    ["VAE", "AE"],
    ["EL", "GR"],
    ["D", "DE"],
    ["A", "AT"],
  ])("%s is %s", (text, code) => {
    expect(isoCountryCode(text)).toBe(code);
  });

  it.each([[""], ["   "], ["Atlantis"], ["XX"], ["Deutschlandd"], ["Frankreich (DE)"], ["the"], [undefined]])(
    "%s names no country",
    (text) => {
      expect(isoCountryCode(text)).toBeUndefined();
    },
  );

  it("knows every code of the list by its code, its German and its English name", () => {
    const codes = Object.keys(isoCountryNames);
    expect(codes).toHaveLength(249);
    for (const [code, [german, english]] of Object.entries(isoCountryNames)) {
      expect([
        isoCountryCode(code),
        isoCountryCode(code.toLowerCase()),
        isoCountryCode(german),
        isoCountryCode(english),
      ]).toEqual([code, code, code, code]);
    }
  });
});

describe("issuerRateProblems", () => {
  const items = [0, 7, 10, 13, 19, 20, 19.001].map((vatRate) => ({ vatRate }));

  it.each([["AT"], ["Österreich"], ["austria"]])("names the German rates of a business in %s", (country) => {
    expect(issuerTaxProfile({ country }).standardRate).toBe(20);
    expect(issuerRateProblems(items, { country })).toEqual(
      [2, 5, 7].map(
        (position) =>
          `Position ${position}: ${position === 2 ? 7 : 19} % ist kein Umsatzsteuersatz in Österreich. Bitte 20 %, 13 %, 10 % oder 0 % wählen.`,
      ),
    );
  });

  it.each([["DE"], [""], [undefined], ["Atlantis"]])("leaves every rate to a business in %s", (country) => {
    expect(issuerTaxProfile({ country }).standardRate).toBe(19);
    expect(issuerRateProblems(items, { country })).toEqual([]);
  });
});
