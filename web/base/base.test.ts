import { describe, expect, it } from "vitest";
import { joinContactName, splitContactName } from "./contact-name";
import fc from "fast-check";
import { errorText } from "./error-text";
import { jsonNestsDeeperThan } from "./json-depth";
import { randomBase36 } from "./random-id";
import { escapeRegExp } from "./regexp";
import { endSentence } from "./sentence";

describe("errorText", () => {
  it.each<[unknown, string, string]>([
    [new Error("  Datei fehlt "), "", "Datei fehlt"],
    ["Zeitüberschreitung", "x", "Zeitüberschreitung"],
    [new Error(""), "Unbekannt", "Unbekannt"],
    ["  ", "Unbekannt", "Unbekannt"],
    [{ message: "kein Error" }, "Unbekannt", "Unbekannt"],
    [undefined, "", ""],
  ])("%o with fallback %o gives %o", (error, fallback, expected) => {
    expect(errorText(error, fallback)).toBe(expected);
  });
});

describe("escapeRegExp and randomBase36", () => {
  it("matches a text with every special character literally", () => {
    const text = "a.b*c+d?e^f$g{h}i(j)k|l[m]n\\o/p";
    expect(new RegExp(`^${escapeRegExp(text)}$`).test(text)).toBe(true);
    expect(new RegExp(escapeRegExp("a.b")).test("axb")).toBe(false);
  });

  it("gives ids of the asked length from 0-9a-z, different each time", () => {
    const ids = new Set(Array.from({ length: 200 }, () => randomBase36(9)));
    expect(ids.size).toBe(200);
    for (const id of ids) expect(id).toMatch(/^[0-9a-z]{9}$/);
  });
});

describe("contact names", () => {
  it.each([
    ["", "firstName", "", ""],
    ["   ", "lastName", "", ""],
    [undefined, "firstName", "", ""],
    ["Anna", "firstName", "Anna", ""],
    [" Schmidt ", "lastName", "", "Schmidt"],
    ["  Anna   Maria  Beispiel ", "firstName", "Anna Maria", "Beispiel"],
    ["  Anna   Maria  Schmidt ", "lastName", "Anna Maria", "Schmidt"],
  ] as const)("%j with one word as %s splits into %j and %j", (name, oneWord, firstName, lastName) => {
    expect(splitContactName(name, oneWord)).toEqual({ firstName, lastName });
  });

  it("joins the trimmed non-empty parts", () => {
    expect(joinContactName(" Anna ", "")).toBe("Anna");
    expect(joinContactName("", " Beispiel")).toBe("Beispiel");
    expect(joinContactName("Anna", "Beispiel")).toBe("Anna Beispiel");
  });
});

describe("jsonNestsDeeperThan", () => {
  const depthOf = (value: unknown): number =>
    value !== null && typeof value === "object"
      ? 1 + Math.max(0, ...Object.values(value as Record<string, unknown>).map(depthOf))
      : 0;

  it("finds the nesting of any JSON text, brackets and escaped quotes inside strings not counted", () => {
    const text = fc.string({ unit: fc.constantFrom("[", "]", "{", "}", '"', "\\", "a", "ä") });
    const value = fc.letrec((tie) => ({
      node: fc.oneof({ depthSize: "small" }, text, fc.array(tie("node")), fc.dictionary(text, tie("node"))),
    })).node;
    fc.assert(
      fc.property(value, fc.nat(12), (json, limit) => {
        expect(jsonNestsDeeperThan(JSON.stringify(json, null, limit % 3), limit)).toBe(depthOf(json) > limit);
      }),
      { numRuns: 500 },
    );
    expect(jsonNestsDeeperThan("[".repeat(100000) + "]".repeat(100000))).toBe(true);
    expect(jsonNestsDeeperThan("[".repeat(500) + "]".repeat(500))).toBe(false);
  });
});

describe("endSentence", () => {
  it.each([
    ["Bürodienst Köhler", "Bürodienst Köhler."],
    ["Fotografie Größbauer e.U.", "Fotografie Größbauer e.U."],
    ["Wirklich?", "Wirklich?"],
    ["", "."],
  ])("%o gives %o", (text, expected) => {
    expect(endSentence(text)).toBe(expected);
  });
});
