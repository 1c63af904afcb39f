import { describe, expect, it } from "vitest";
import { BitParallelPattern, levenshteinDistance } from "./levenshtein";

describe("levenshteinDistance", () => {
  it.each([
    ["", "", 0],
    ["abc", "", 3],
    ["kitten", "sitting", 3],
    ["papierladenost", "papierladnost", 1],
    ["muller", "mueller", 1],
    ["baumarkt", "baumrakt", 2],
  ])("%j / %j -> %d", (a, b, distance) => {
    expect(levenshteinDistance(a, b)).toBe(distance);
    expect(levenshteinDistance(b, a)).toBe(distance);
  });

  it("answers above the limit early without going below the true distance", () => {
    expect(levenshteinDistance("kitten", "sitting", 1)).toBe(2);
    expect(levenshteinDistance("kitten", "sitting", 3)).toBe(3);
    expect(levenshteinDistance("abc", "abcdefgh", 2)).toBe(3);
  });
});

describe("BitParallelPattern", () => {
  it("gives the plain distance to every prefix", () => {
    let seed = 11;
    const random = () => {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      return seed / 2 ** 32;
    };
    const word = (length: number) => Array.from({ length }, () => "abcdeäöß"[Math.floor(random() * 8)]).join("");
    const out = new Int32Array(64);
    for (let round = 0; round < 400; round += 1) {
      const pattern = word(1 + Math.floor(random() * 32));
      const text = word(Math.floor(random() * 40));
      const start = Math.floor(random() * (text.length + 1));
      const count = text.length - start;
      new BitParallelPattern(pattern).distancesToPrefixes(text, start, count, out);
      for (let k = 0; k <= count; k += 1) {
        expect(out[k]).toBe(levenshteinDistance(pattern, text.slice(start, start + k)));
      }
    }
  });

  it("gives the smallest distance to any substring", () => {
    const plain = (pattern: string, text: string) => {
      let best = pattern.length;
      for (let start = 0; start <= text.length; start += 1) {
        for (let end = start; end <= text.length; end += 1)
          best = Math.min(best, levenshteinDistance(pattern, text.slice(start, end)));
      }
      return best;
    };
    let seed = 3;
    const random = () => {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      return seed / 2 ** 32;
    };
    const word = (length: number) => Array.from({ length }, () => "abcdü"[Math.floor(random() * 5)]).join("");
    for (let round = 0; round < 200; round += 1) {
      const pattern = word(1 + Math.floor(random() * 32));
      const text = word(Math.floor(random() * 24));
      expect(new BitParallelPattern(pattern).bestSubstringDistance(text)).toBe(plain(pattern, text));
    }
  });

  it("refuses patterns it cannot hold", () => {
    expect(() => new BitParallelPattern("")).toThrow(RangeError);
    expect(() => new BitParallelPattern("x".repeat(33))).toThrow(RangeError);
  });
});
