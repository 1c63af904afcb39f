import { describe, expect, it } from "vitest";
import { fieldMatchScore, fuzzySearch, normalizeSearchText } from "./search";

describe("normalizeSearchText", () => {
  it.each([
    ["Müller GmbH", "mueller gmbh"],
    ["  Straße  --  Nr.5 ", "strasse nr 5"],
    ["Café Crème", "cafe creme"],
    ["ÄÖÜ", "aeoeue"],
    ["RE-2026/07", "re 2026 07"],
    ["", ""],
  ])("%j -> %j", (text, normalized) => {
    expect(normalizeSearchText(text)).toBe(normalized);
  });
});

describe("field scores", () => {
  it.each([
    ["baumarkt nord", "baumarkt nord", 100],
    ["baumarkt", "baumarkt nord", 98],
    ["markt nord", "baumarkt nord gmbh", 95],
    ["nord baumarkt", "baumarkt nord gmbh", 92],
    ["nor bau", "baumarkt nord", 88],
    ["baumarkd", "baumarkt nord", 82],
    ["baumrakt", "baumarkt nord", 72],
    ["bmkt", "baumarkt nord", 64],
    // The umlaut folds to "ue", so "muller" is one letter short of "mueller" (likeness 6/7).
    ["muller", "mueller", 72],
    ["mueller", "mueller", 100],
    ["baumarkt nord holz xyz", "baumarkt nord holz", 74],
    ["baumarkt xyz", "baumarkt nord", 50],
    ["xyz", "baumarkt", 0],
  ])("%j in %j -> %d", (query, field, score) => {
    expect(fieldMatchScore(query, field)).toBeCloseTo(score, 6);
  });
});

describe("fuzzySearch", () => {
  const rows = [
    { id: 1, supplier: "Baumarkt Nord GmbH", amount: 119 },
    { id: 2, supplier: "Müller", amount: 45.5 },
    { id: 3, supplier: undefined, amount: 12 },
    { id: 4, supplier: "Baumarkt Nord", amount: 80 },
    { id: 5, supplier: "Baumarkt Süd", amount: 60 },
  ];
  const fields = (row: (typeof rows)[number]) => [row.supplier, row.amount];

  it("ranks by score, keeps list order among equals, and names the matched text as given", () => {
    expect(fuzzySearch(rows, "Baumarkt", fields).map((r) => [r.item.id, r.score, r.matchedText])).toEqual([
      [1, 98, "Baumarkt Nord GmbH"],
      [4, 98, "Baumarkt Nord"],
      [5, 98, "Baumarkt Süd"],
    ]);
    expect(fuzzySearch(rows, "baumarkt nord", fields).map((r) => [r.item.id, r.score])).toEqual([
      [4, 100],
      [1, 98],
    ]);
  });

  it("reads numbers as plain text and folds umlauts in the query", () => {
    expect(fuzzySearch(rows, "45.5", fields).map((r) => [r.item.id, r.score, r.matchedText])).toEqual([[2, 100, "45.5"]]);
    expect(fuzzySearch(rows, "Mueller", fields).map((r) => [r.item.id, r.score])).toEqual([[2, 100]]);
    expect(fuzzySearch(rows, "Muller", fields).map((r) => [r.item.id, r.score])).toEqual([[2, 72]]);
  });

  it("lists every row with score 0 for an empty query", () => {
    const all = fuzzySearch(rows, "  -- ", fields);
    expect(all.map((r) => [r.item.id, r.score, r.matchedText])).toEqual(rows.map((row) => [row.id, 0, ""]));
  });

  it("drops rows below 55", () => {
    expect(fuzzySearch(rows, "Baumarkt Ost", fields).map((r) => r.item.id)).toEqual([]);
    expect(fuzzySearch(rows, "Zeltverleih", fields)).toEqual([]);
  });
});
