import { describe, expect, it } from "vitest";
import { writeCsv } from "./csv-writer";

const bom = "\uFEFF";

describe("writeCsv", () => {
  it("writes every record's keys in first-seen order, German numbers and quotes what needs quoting", () => {
    const csv = writeCsv([
      { name: "Müller, Anna", note: 'Sagt "Hallo"', amount: -12.5, extra: undefined },
      { name: "Berg; Otto", note: "Zeile 1\nZeile 2", amount: 1234.56, other: "später dazu" },
      { name: "Ohne Betrag" },
      { other: "nur hier", name: "Letzte" },
    ]);
    expect(csv).toBe(
      bom +
        [
          "name;note;amount;extra;other",
          '"Müller, Anna";"Sagt ""Hallo""";-12,5;;',
          '"Berg; Otto";"Zeile 1\nZeile 2";1234,56;;später dazu',
          "Ohne Betrag;;;;",
          "Letzte;;;;nur hier",
        ].join("\n"),
    );
  });

  it.each([
    ["=SUMME(A1:A9)", "'=SUMME(A1:A9)"],
    ["@Kunde", "'@Kunde"],
    ["\tTab", '"\'\tTab"'],
    ["\rZeile", '"\'\rZeile"'],
    ['=HYPERLINK("x");1', '"\'=HYPERLINK(""x"");1"'],
    ["Miete =ok", "Miete =ok"],
  ])("guards the text %j against formula execution", (value, cell) => {
    expect(writeCsv([{ value }])).toBe(`${bom}value\n${cell}`);
  });

  // Identifiers a spreadsheet would read as numbers arrive as the same text: leading zeros,
  // every digit of a long reference, a "1.234" the German rule would read as 1234.
  it.each([
    ["0004711", '"=""0004711"""'],
    ["801234567890123456", '"=""801234567890123456"""'],
    ["1.234", '"=""1.234"""'],
    ["-12,50", '"=""-12,50"""'],
    ["+49 30 123456", '"=""+49 30 123456"""'],
    ["12/2026", '"=""12/2026"""'],
    ["2026-05-12", "2026-05-12"],
    ["RE-0004711", "RE-0004711"],
    ["DE02120300000000202051", "DE02120300000000202051"],
    ["", ""],
  ])("keeps the text %j a text", (value, cell) => {
    expect(writeCsv([{ value }])).toBe(`${bom}value\n${cell}`);
  });

  it.each([
    [-5, "-5"],
    [0, "0"],
    [0.1, "0,1"],
    [-47.6, "-47,6"],
    [19816.05, "19816,05"],
    [1234567890.12, "1234567890,12"],
    [1.5e-7, "1,5e-7"],
  ])("writes the number %j with a decimal comma and no grouping", (value, cell) => {
    expect(writeCsv([{ value }])).toBe(`${bom}value\n${cell}`);
  });

  it("writes nothing for no records, or only the header of the given columns", () => {
    expect(writeCsv([])).toBe("");
    expect(writeCsv([], ["datum", "notiz"])).toBe(`${bom}datum;notiz`);
    expect(writeCsv([{ a: 1 }], ["datum"])).toBe(`${bom}a\n1`);
  });
});
