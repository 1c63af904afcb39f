import { describe, expect, it } from "vitest";
import { writeCsv } from "./csv-writer";

describe("writeCsv", () => {
  it("writes every record's keys in first-seen order and quotes what needs quoting", () => {
    const csv = writeCsv([
      { name: "Müller, Anna", note: 'Sagt "Hallo"', amount: -12.5, extra: undefined },
      { name: "Berg; Otto", note: "Zeile 1\nZeile 2", amount: 1234.56, other: "später dazu" },
      { name: "Ohne Betrag" },
      { other: "nur hier", name: "Letzte" },
    ]);
    expect(csv).toBe(
      [
        "name,note,amount,extra,other",
        '"Müller, Anna","Sagt ""Hallo""",-12.5,,',
        '"Berg; Otto","Zeile 1\nZeile 2",1234.56,,später dazu',
        "Ohne Betrag,,,,",
        "Letzte,,,,nur hier",
      ].join("\n"),
    );
  });

  it.each([
    ["=SUMME(A1:A9)", "'=SUMME(A1:A9)"],
    ["+49 30 123456", "'+49 30 123456"],
    ["-12,50", '"\'-12,50"'],
    ["@Kunde", "'@Kunde"],
    ["\tTab", '"\'\tTab"'],
    ["\rZeile", '"\'\rZeile"'],
    ['=HYPERLINK("x"),1', '"\'=HYPERLINK(""x""),1"'],
    ["Miete =ok", "Miete =ok"],
  ])("guards the text %j against formula execution", (value, cell) => {
    expect(writeCsv([{ value }])).toBe(`value\n${cell}`);
  });

  it("writes numbers unchanged, also negative ones", () => {
    expect(writeCsv([{ a: -5, b: 0, c: 0.1 }])).toBe("a,b,c\n-5,0,0.1");
  });

  it("writes nothing for no records", () => {
    expect(writeCsv([])).toBe("");
  });
});
