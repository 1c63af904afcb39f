import { describe, expect, it } from "vitest";
import { confirmedStatus, receiptFigureProblems, splitLines } from "./receipt-figures";

const nbsp = "\u00a0";
const de = [19, 7, 0];
const at = [20, 13, 10, 0];
const split = { gross0: 0, net0: 0, vat0: 0, gross7: 107, net7: 100, vat7: 7, gross19: 119, net19: 100, vat19: 19 };

describe("receipt figures", () => {
  it.each([
    ["single rate that adds up", { grossAmount: 119, netAmount: 100, vatAmount: 19, vatRate: 19 }, de, []],
    ["a cent of line rounding", { grossAmount: 238.01, netAmount: 200.01, vatAmount: 38, vatRate: 19 }, de, []],
    ["credit note, negative throughout", { grossAmount: -119, netAmount: -100, vatAmount: -19, vatRate: 19 }, de, []],
    ["VAT-free", { grossAmount: 450, netAmount: 450, vatAmount: 0, vatRate: 0 }, de, []],
    ["split per rate", { grossAmount: 226, netAmount: 200, vatAmount: 26, vatRate: "mixed", vatSplit: split }, de, []],
    [
      "a cent off",
      { grossAmount: 119, netAmount: 100, vatAmount: 18.99, vatRate: 19 },
      de,
      [`Netto 100,00${nbsp}€ + USt 18,99${nbsp}€ ergibt 118,99${nbsp}€, nicht Brutto 119,00${nbsp}€`],
    ],
    [
      "VAT at 0 %",
      { grossAmount: 450, netAmount: 431, vatAmount: 19, vatRate: 0 },
      de,
      [`0-%-Beleg enthält USt 19,00${nbsp}€`],
    ],
    [
      "VAT of another rate",
      { grossAmount: 119, netAmount: 100, vatAmount: 19, vatRate: 7 },
      de,
      [`USt 19,00${nbsp}€ passt nicht zu 7 % von Netto 100,00${nbsp}€ (7,00${nbsp}€)`],
    ],
    [
      "VAT 30 euros above 19 % of the net",
      { grossAmount: 11930, netAmount: 10000, vatAmount: 1930, vatRate: 19 },
      de,
      [`USt 1.930,00${nbsp}€ passt nicht zu 19 % von Netto 10.000,00${nbsp}€ (1.900,00${nbsp}€)`],
    ],
    [
      "a rate of neither country, the business's rates not at hand",
      { grossAmount: 116, netAmount: 100, vatAmount: 16, vatRate: 16 },
      undefined,
      ["Steuersatz 16 % ist weder ein deutscher noch ein österreichischer Steuersatz"],
    ],
    [
      "German rate in Austria",
      { grossAmount: 119, netAmount: 100, vatAmount: 19, vatRate: 19 },
      at,
      ["Steuersatz 19 % gehört nicht zu den Steuersätzen des Unternehmens (20 %, 13 %, 10 %, 0 %)"],
    ],
    [
      "beyond 12 digits",
      { grossAmount: 1e15, netAmount: 100, vatAmount: 1.6e14, vatRate: 19 },
      de,
      ["Bruttobetrag hat mehr als 12 Stellen vor dem Komma", "USt-Betrag hat mehr als 12 Stellen vor dem Komma"],
    ],
    [
      "not a number",
      { grossAmount: Number.NaN, netAmount: 0, vatAmount: 0, vatRate: 19 },
      de,
      ["Bruttobetrag ist keine gültige Zahl"],
    ],
    [
      "no real date",
      { grossAmount: 119, netAmount: 100, vatAmount: 19, vatRate: 19, invoiceDate: "2026-02-31" },
      de,
      ["Rechnungsdatum „2026-02-31“ ist kein gültiges Datum"],
    ],
    [
      "dated after the end of its month",
      { grossAmount: 119, netAmount: 100, vatAmount: 19, vatRate: 19, invoiceDate: "2026-04-01", periodId: "2026-03" },
      de,
      [
        "Rechnungsdatum 01.04.2026 liegt nach dem Monatsende 31.03.2026; die Vorsteuer zählt erst im Monat der Rechnung",
      ],
    ],
    [
      "dated in the future, in a second business's month",
      {
        grossAmount: 119,
        netAmount: 100,
        vatAmount: 19,
        vatRate: 19,
        invoiceDate: "2031-02-28",
        periodId: "filiale-2-2026-02",
      },
      de,
      [
        "Rechnungsdatum 28.02.2031 liegt nach dem Monatsende 28.02.2026; die Vorsteuer zählt erst im Monat der Rechnung",
      ],
    ],
    [
      "dated on its month's last day",
      { grossAmount: 119, netAmount: 100, vatAmount: 19, vatRate: 19, invoiceDate: "2026-02-28", periodId: "2026-02" },
      de,
      [],
    ],
    [
      "mixed without split",
      { grossAmount: 119, netAmount: 100, vatAmount: 19, vatRate: "mixed" },
      de,
      ["Gemischter Beleg ohne Aufteilung je Steuersatz"],
    ],
    [
      "split that misses the gross",
      { grossAmount: 230, netAmount: 200, vatAmount: 26, vatRate: "mixed", vatSplit: split },
      de,
      [`Aufteilung ergibt Brutto 226,00${nbsp}€, Beleg 230,00${nbsp}€`],
    ],
    [
      "split line off by a cent",
      { grossAmount: 226, netAmount: 200, vatAmount: 26, vatRate: "mixed", vatSplit: { ...split, gross7: 107.01 } },
      de,
      [
        `Netto 100,00${nbsp}€ + USt 7,00${nbsp}€ ergibt 107,00${nbsp}€, nicht Brutto 107,01${nbsp}€ (7 %)`,
        `Aufteilung ergibt Brutto 226,01${nbsp}€, Beleg 226,00${nbsp}€`,
      ],
    ],
    [
      "credit with a positive VAT",
      { grossAmount: -119, netAmount: -138, vatAmount: 19, vatRate: 19 },
      de,
      [
        "Gutschrift mit positivem Netto oder USt: Vorzeichen passen nicht zusammen",
        `USt 19,00${nbsp}€ passt nicht zu 19 % von Netto -138,00${nbsp}€ (-26,22${nbsp}€)`,
      ],
    ],
  ])("%s", (_name, figures, rates, problems) => {
    expect(receiptFigureProblems(figures, rates)).toEqual(problems);
    expect(confirmedStatus(figures, rates)).toBe(problems.length === 0 ? "checked" : "new");
  });

  it("reads the Austrian lines of a split and a 0 % part without net as its gross", () => {
    expect(splitLines({ gross0: 3, gross20: 120, net20: 100, vat20: 20 })).toEqual([
      { rate: 0, gross: 3, net: 3, vat: 0 },
      { rate: 20, gross: 120, net: 100, vat: 20 },
    ]);
  });
});
