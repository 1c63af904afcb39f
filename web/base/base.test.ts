import { describe, expect, it } from "vitest";
import { errorText } from "./error-text";
import { randomBase36 } from "./random-id";
import { escapeRegExp } from "./regexp";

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
