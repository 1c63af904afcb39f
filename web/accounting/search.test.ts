import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { buildSearchIndex, fieldMatchScore, fuzzySearch, normalizeSearchText, type SearchValue } from "./search";

describe("normalizeSearchText", () => {
  it.each([
    ["Müller GmbH", "mueller gmbh"],
    ["  Straße  --  Nr.5 ", "strasse nr 5"],
    ["Café Crème", "cafe creme"],
    ["ÄÖÜ", "aeoeue"],
    ["RE-2026/07", "re 2026 07"],
    ["", ""],
    // Letter and combining mark, as file names from a Mac and some bank exports give them.
    ["Mu\u0308ller Gro\u00df-Ba\u0308ckerei", "mueller gross baeckerei"],
    ["Cafe\u0301 Cre\u0300me", "cafe creme"],
  ])("%j -> %j", (text, normalized) => {
    expect(normalizeSearchText(text)).toBe(normalized);
  });

  it("reads a text the same whether its letters are composed or decomposed", () => {
    const letters = fc.constantFrom(..."aouAOUßeEnN -.ÄÖÜäöüéèêÉñçå".split(""), "\u0308", "\u0301");
    fc.assert(
      fc.property(fc.array(letters, { maxLength: 30 }), (chars) => {
        const text = chars.join("");
        expect(normalizeSearchText(text.normalize("NFD"))).toBe(normalizeSearchText(text.normalize("NFC")));
      }),
      { numRuns: 300 },
    );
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
    expect(fuzzySearch(rows, "45.5", fields).map((r) => [r.item.id, r.score, r.matchedText])).toEqual([
      [2, 100, "45.5"],
    ]);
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

describe("search index", () => {
  // Words as a bank list holds them: names with umlauts, numbers, references; typed queries are
  // parts of them with a typo, in another order, or of another case.
  const words = [
    "Müller",
    "Mueller",
    "Bäckerei",
    "Backerei",
    "SEPA-Lastschrift",
    "Gutschrift",
    "Miete",
    "Stadtwerke",
    "Überlingen",
    "RE-2026-0042",
    "2026-03-05",
    "Straße",
    "Strasse",
    "GmbH",
    "Co.",
    "Tankstelle",
    "Zahnarzt",
    "42",
    "19,99",
    "Café",
  ];
  const text = fc.array(fc.constantFrom(...words), { minLength: 0, maxLength: 4 }).map((parts) => parts.join(" "));
  const value: fc.Arbitrary<SearchValue> = fc.oneof(
    text,
    fc.integer({ min: -5000, max: 5000 }).map((cents) => cents / 100),
    fc.constant(undefined),
    fc.constant(null),
  );
  const row = fc.record({ id: fc.nat(), values: fc.array(value, { maxLength: 5 }) });
  const typo = (word: string, at: number) =>
    word.length < 3 ? word : word.slice(0, at % word.length) + word.slice((at % word.length) + 1);
  const query = fc.oneof(
    text,
    fc.tuple(fc.constantFrom(...words), fc.nat()).map(([word, at]) => typo(word, at)),
    fc.tuple(fc.constantFrom(...words), fc.constantFrom(...words)).map(([a, b]) => `${b.toUpperCase()} ${a}`),
    fc.string({ maxLength: 6 }),
  );

  it("finds the same rows with the same scores, text and order as the search without an index, over any part of its rows or rows it lacks", () => {
    fc.assert(
      fc.property(
        fc.array(row, { maxLength: 30 }),
        fc.array(query, { minLength: 1, maxLength: 4 }),
        fc.array(fc.boolean(), { maxLength: 30 }),
        (rows, queries, picks) => {
          const fields = (item: { values: SearchValue[] }) => item.values;
          const index = buildSearchIndex(rows, fields);
          const among = rows.filter((_, position) => picks[position] ?? true);
          const partial = buildSearchIndex(among, fields);
          for (const typed of queries) {
            expect(partial.search(typed, rows)).toEqual(fuzzySearch(rows, typed, fields));
            expect(index.search(typed, among)).toEqual(fuzzySearch(among, typed, fields));
            expect(index.search(typed)).toEqual(fuzzySearch(rows, typed, fields));
          }
        },
      ),
      { numRuns: 150 },
    );
  });

  it("is prepared in steps up to a deadline and searches alike before, between and after them", () => {
    const rows = Array.from({ length: 1000 }, (_, n) => ({
      values: [`${words[n % words.length]} ${words[(n * 7) % words.length]} ${n}`, n / 100],
    }));
    const fields = (item: { values: SearchValue[] }) => item.values;
    const between = buildSearchIndex(rows, fields);
    expect(between.prepare(-Infinity)).toBe(false);
    expect(between.prepare(-Infinity)).toBe(false);
    // A query between the steps makes the rest.
    expect(between.search("Müler 4")).toEqual(fuzzySearch(rows, "Müler 4", fields));
    expect(between.prepare(-Infinity)).toBe(true);
    const stepped = buildSearchIndex(rows, fields);
    let steps = 1;
    while (!stepped.prepare(-Infinity)) steps += 1;
    expect(steps).toBeGreaterThan(3);
    for (const typed of ["Stadtwerke", "strasse 12", "19,99"]) {
      expect(stepped.search(typed)).toEqual(fuzzySearch(rows, typed, fields));
      expect(between.search(typed)).toEqual(fuzzySearch(rows, typed, fields));
    }
  });
});
