import { describe, expect, it } from "vitest";
import { isoCountryCode } from "./countries";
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
