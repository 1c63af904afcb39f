import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { cleanSupplierName, isUnlikelySupplier, knownSupplierName } from "../accounting/supplier-names";
import { amountTokens, labelledAmount, normalizeReceiptText, readAmount } from "./receipt-amount-labels";
import { maxReceiptTextLength, parseReceiptText, receiptWarnings as w } from "./receipt-text-parser";

const fields = (text: string) => {
  const { rawText: _raw, ...rest } = parseReceiptText(text);
  return rest;
};

describe("receipts read end to end", () => {
  it.each([
    [
      "supermarket with a tax table at 19 and 7 %",
      `Frischmarkt Nord GmbH
Hauptstraße 12
10115 Berlin
BANANEN 1,29 B
VOLLMILCH 1,19 B
SPUELMITTEL 2,49 A
SUMME EUR 4,97
Geg. BAR EUR 10,00
Rückgeld EUR 5,03
Steuer % Netto Steuer Brutto
A= 19,0% 2,09 0,40 2,49
B= 7,0% 2,32 0,16 2,48
Gesamtbetrag 4,41 0,56 4,97
Datum: 12.01.2026 10:15 Bon-Nr. 0815`,
      {
        supplier: "Frischmarkt Nord GmbH",
        invoiceDate: "2026-01-12",
        grossAmount: 4.97,
        netAmount: 4.41,
        vatAmount: 0.56,
        vatRate: "mixed",
        vatSplit: {
          gross0: 0,
          net0: 0,
          vat0: 0,
          gross7: 2.48,
          net7: 2.32,
          vat7: 0.16,
          gross19: 2.49,
          net19: 2.09,
          vat19: 0.4,
        },
        warnings: [],
      },
    ],
    [
      "fuel receipt",
      `Tankstelle am Ring
Ringstr. 5, 50667 Köln
Beleg-Nr. 4711
Datum 14.01.26 08:12
Super E10 42,31 l x 1,799 EUR
Betrag EUR 76,12
Netto 63,97
MwSt 19% 12,15
Brutto 76,12
Kartenzahlung`,
      {
        supplier: "Tankstelle am Ring",
        invoiceDate: "2026-01-14",
        invoiceNumber: "4711",
        grossAmount: 76.12,
        netAmount: 63.97,
        vatAmount: 12.15,
        vatRate: 19,
        warnings: [],
      },
    ],
    [
      "restaurant with food at 7 % and drinks at 19 %",
      `Gasthaus Zur Linde
Inh. M. Beispiel
Tisch 4 Bedienung 2
2x Schnitzel 29,80
2x Apfelschorle 7,00
Summe EUR 36,80
MwSt 7% auf 29,80 1,95
MwSt 19% auf 7,00 1,12
Rechnungsnr. R-2026-0815
13.01.2026 19:42`,
      {
        supplier: "Gasthaus Zur Linde",
        invoiceDate: "2026-01-13",
        invoiceNumber: "R-2026-0815",
        grossAmount: 36.8,
        // Both rate lines are summed: each gross with its VAT.
        vatAmount: 3.07,
        netAmount: 33.73,
        vatRate: "mixed",
        vatSplit: {
          gross0: 0,
          net0: 0,
          vat0: 0,
          gross7: 29.8,
          net7: 27.85,
          vat7: 1.95,
          gross19: 7,
          net19: 5.88,
          vat19: 1.12,
        },
        warnings: [],
      },
    ],
    [
      "invoice with Netto/MwSt/Brutto lines",
      `Muster Industrie GmbH
Gewerbepark 3
80331 München
Rechnung
Rechnungsnummer: RE-2026-0042
Rechnungsdatum: 05.01.2026
Lieferdatum: 02.01.2026
Pos Bezeichnung Menge Einzelpreis Gesamt
1 Beratung 2 250,00 500,00
Nettobetrag 500,00 EUR
MwSt 19 % 95,00 EUR
Bruttobetrag 595,00 EUR
IBAN DE12 3456 7890 1234 5678 90`,
      {
        supplier: "Muster Industrie GmbH",
        invoiceDate: "2026-01-05",
        invoiceNumber: "RE-2026-0042",
        grossAmount: 595,
        netAmount: 500,
        vatAmount: 95,
        vatRate: 19,
        warnings: [],
      },
    ],
    [
      "till summary block",
      `Kaffeerösterei Hafen
Netto/Warenwert 84,03
MwSt 19,00 % 15,97 100,00
Zahlart Karte
Beleg 2026/118 vom 20.01.2026`,
      {
        supplier: "Kaffeerösterei Hafen",
        invoiceDate: "2026-01-20",
        invoiceNumber: "2026/118",
        grossAmount: 100,
        netAmount: 84.03,
        vatAmount: 15.97,
        vatRate: 19,
        warnings: [],
      },
    ],
    [
      "English invoice",
      `Cloud Tools Ltd
Invoice No. INV-88812
Invoice date 2026-01-09
Subtotal 100.00
VAT 19% 19.00
Total 119.00`,
      {
        supplier: "Cloud Tools Ltd",
        invoiceDate: "2026-01-09",
        invoiceNumber: "INV-88812",
        grossAmount: 119,
        netAmount: 100,
        vatAmount: 19,
        vatRate: 19,
        warnings: [],
      },
    ],
  ])("%s", (_name, text, expected) => {
    expect(fields(text)).toEqual(expected);
  });
});

describe("labels are words", () => {
  it.each([
    [
      "Zwischensumme before Summe",
      "Laden Mitte\nZwischensumme 10,00\nMwSt 19% 1,90\nSumme 11,90",
      { grossAmount: 11.9, netAmount: 10, vatAmount: 1.9 },
    ],
    ["Subtotal is no Total", "Kiosk Nord\nSubtotal 10,00\nTax 1,90\nTotal 11,90", { grossAmount: 11.9, netAmount: 10 }],
    ["Gesamtsumme is no Summe", "Laden Mitte\nGesamtsumme 20,00\nSumme 12,00", { grossAmount: 12 }],
    ["a label may open a compound", "Laden Mitte\nBruttobetrag 23,80 EUR", { grossAmount: 23.8 }],
  ])("%s", (_name, text, expected) => {
    expect(parseReceiptText(text)).toMatchObject(expected);
  });

  it("keeps a supplier with a keyword inside a word, and refuses one starting with it", () => {
    expect(parseReceiptText("Muster Industrie GmbH\nSumme 11,90").supplier).toBe("Muster Industrie GmbH");
    expect(parseReceiptText("Rechnungsnummer 7\nHolzwerk Danke\nSumme 11,90").supplier).toBe("Holzwerk Danke");
  });

  it.each([
    ["Beleg-Nr. 4711", "4711"],
    ["Beleg Nr.: 4711", "4711"],
    ["Belegnummer 2026-001", "2026-001"],
    ["Rechnung Nr. 2026-17", "2026-17"],
    ["Rechnung-Nr: A7B", "A7B"],
    ["Rechnungsnr. 123", "123"],
    ["Rg. Nr. 5521/26", "5521/26"],
    ["Invoice number # X-100", "X-100"],
    ["Beleg Nr. ohne Nummer", undefined],
    ["Belegdatum 05.01.2026", undefined],
    ["Kassenbeleg 4711", undefined],
  ])("invoice number of %j is %j", (line, number) => {
    expect(parseReceiptText(`Laden Mitte\n${line}`).invoiceNumber).toBe(number);
  });
});

describe("amount reading", () => {
  it.each([
    ["Summe 1.234,56", ["1.234,56"]],
    ["1 234,56 und -12,50", ["1 234,56", "-12,50"]],
    ["12.50 12,50 7,5 100", ["12.50", "12,50"]],
    ["1.234,567", []],
    ["12.01.2026", []],
    ["+5,00 x", ["+5,00"]],
    ["Total EUR 1,234.56", ["1,234.56"]],
    // OCR read the decimal comma as a point, or the grouping point as a comma.
    ["Sofa 1.299.00 Tisch 2,499,00", ["1.299.00", "2,499,00"]],
    ["Netto EUR 10'000.00 / 1’250,50", ["10'000.00", "1’250,50"]],
    ["10'00.00", []],
  ])("tokens of %j", (text, tokens) => {
    expect(amountTokens(text).map((token) => token.text)).toEqual(tokens);
  });

  it.each([
    ["1.234,56", 1234.56],
    ["-12,50", -12.5],
    ["1 234,56", 1234.56],
    ["12.50", 12.5],
    ["1,234.56", 1234.56],
    ["1.299.00", 1299],
    ["2,499,00", 2499],
    ["10'000.00", 10000],
    ["1’250,50", 1250.5],
    ["100000,00", 100000],
    ["100000,01", undefined],
    ["12345678901", undefined],
    ["", undefined],
  ])("reads %j as %j", (token, amount) => {
    expect(readAmount(token)).toBe(amount);
  });

  it.each([
    ["line amount without the rate", "MwSt 19 % 15,97", ["mwst"], 15.97],
    ["amount on the next line", "Summe\n12,00", ["summe"], undefined],
    ["whole number after the label", "Summe: 12 EUR\nx", ["summe"], 12],
    ["amount before the label", "Kasse\n12,00 EUR Summe", ["summe"], 12],
    ["first label that yields", "Netto 10,00\nGesamt netto 9,00", ["gesamt netto", "netto"], 9],
  ])("%s", (_name, text, labels, amount) => {
    expect(labelledAmount(text, labels)).toBe(amount);
  });

  it("normalises line ends, bars and blanks", () => {
    expect(normalizeReceiptText("  A |\tB\r\n\r\n\r\nC  ")).toBe("A B\n\nC");
  });
});

describe("rate, reconciliation and warnings", () => {
  it("warns about everything on an empty text", () => {
    expect(parseReceiptText("")).toEqual({ rawText: "", warnings: [w.noSupplier, w.noDate, w.noGross, w.noRate] });
  });

  it("ignores unrealistic numbers", () => {
    const result = parseReceiptText("Laden Mitte\nSumme 12.345.678,90\n01.01.2026");
    expect(result.grossAmount).toBeUndefined();
    expect(result.warnings).toEqual([w.noGross, w.unrealisticNumbers, w.noRate]);
  });

  it("suggests 7 % for a butcher without rate marker", () => {
    expect(fields("Metzgerei Huber\nDorfplatz 1\n10.01.2026\nSumme 21,40")).toEqual({
      supplier: "Metzgerei Huber",
      invoiceDate: "2026-01-10",
      grossAmount: 21.4,
      netAmount: 20,
      vatAmount: 1.4,
      vatRate: 7,
      warnings: [w.foodRate],
    });
  });

  it.each([
    ["VAT fits", "Netto 100,00\nMwSt 19 % 19,00\nBrutto 119,00", 19, false],
    ["rate read as VAT", "Netto 200,00\nMwSt 19 % 19,00\nBrutto 238,00", 38, true],
  ])("%s", (_name, amounts, vat, derived) => {
    const result = parseReceiptText(`Laden Mitte\n05.01.2026\n${amounts}`);
    expect(result.vatAmount).toBe(vat);
    expect(result.warnings.includes(w.vatDerived)).toBe(derived);
  });

  it.each([
    ["Summe 10,00\nMwSt 0 % 0,00", 0],
    ["Summe 10,00\nMwSt 0,0 % 0,00", 0],
    ["Summe 10,00\nRabatt 10 %", undefined],
    ["Summe 10,00\nMwSt 19,00 %", 19],
    ["Summe 10,00\nsteuerfrei nach § 4", 0],
    ["Summe 10,00\nReverse Charge", 0],
    ["Netto 10,00\nUSt 0,70\nBrutto 10,70", 7],
    ["Summe 10,70\n7 % enthalten", 7],
    ["Summe 10,00\n17 % Rabatt", undefined],
    ["Summe 9,30\nMwSt 19 % 1,48\nTreuerabatt 7 % -0,70", 19],
  ])("rate of %j is %j", (text, rate) => {
    expect(parseReceiptText(`Laden Mitte\n${text}`).vatRate).toBe(rate);
  });

  it.each([
    ["MwSt 7% Netto 5,70 MwSt 0,40", { netAmount: 5.7, vatAmount: 0.4, grossAmount: 6.1, vatRate: 7 }],
    ["Netto 10,00 19% USt 1,90 Brutto 11,90", { netAmount: 10, vatAmount: 1.9, grossAmount: 11.9, vatRate: 19 }],
    ["Summe 6,10\nMwSt 7% Netto 5,70 MwSt 0,40", { netAmount: 5.7, vatAmount: 0.4, grossAmount: 6.1, vatRate: 7 }],
  ])("an amount on a line of several labels belongs to the label before it: %j", (text, amounts) => {
    const result = parseReceiptText(`Laden Mitte\n05.01.2026\n${text}`);
    expect(result).toMatchObject(amounts);
    expect(result.warnings).toEqual([]);
  });

  it.each([
    ["USt 20 % 3,33\nSumme 19,98", { vatRate: 20, netAmount: 16.65, vatAmount: 3.33, grossAmount: 19.98 }, []],
    ["Nächtigung 13 % 113,00\nSumme 113,00", { vatRate: 13, netAmount: 100, vatAmount: 13 }, []],
    ["Netto 50,00\nUSt 5,00\nBrutto 55,00", { vatRate: 10 }, []],
    ["Farbe 24,99\n10% Rabatt -2,50\nSumme 22,49\ninkl. 20% USt 3,75", { vatRate: 20, netAmount: 18.74 }, []],
    [
      "Speisen 10% 11,00\nGetränke 20% 6,00\nSumme 17,00",
      { vatRate: "mixed" },
      ["Gemischter Beleg mit 10 % und 20 % erkannt. Bitte Netto/USt vor dem Speichern prüfen."],
    ],
    [
      "Bäckerei Mayr\nSumme 5,50",
      { vatRate: 10, netAmount: 5, vatAmount: 0.5 },
      ["Steuersatz wurde wegen Lebensmittel-/Metzgerei-Beleg als 10%-Vorschlag markiert. Bitte manuell prüfen."],
    ],
    ["MwSt 19% 1,90\nSumme 11,90", { vatAmount: 1.9, grossAmount: 11.9 }, [w.noRate]],
  ])("an Austrian business reads %j", (text, expected, warnings) => {
    const result = parseReceiptText(`Gasthof Alpenblick\nWien, 05.01.2026\n${text}`, [20, 13, 10, 0]);
    expect(result).toMatchObject(expected);
    expect(result.warnings).toEqual(warnings);
  });

  it("derives net and VAT from gross and rate, or the missing third amount", () => {
    expect(parseReceiptText("Laden Mitte\nSumme 119,00\nMwSt-Satz 19 %")).toMatchObject({
      netAmount: 100,
      vatAmount: 19,
    });
    expect(parseReceiptText("Laden Mitte\nNetto 50,00\nMwSt 9,50")).toMatchObject({ grossAmount: 59.5, vatRate: 19 });
    expect(parseReceiptText("Laden Mitte\nNetto 50,00\nMwSt 9,50\nSumme 70,00").warnings).toContain(
      w.amountsInconsistent,
    );
  });

  it("falls back to the largest amount for the gross", () => {
    expect(parseReceiptText("Laden Mitte\nBrot 3,20\nKäse -14,80\nWurst 4,10").grossAmount).toBe(-14.8);
  });
});

describe("invoice dates", () => {
  it.each([
    ["Rechnungsdatum: 5.1.2026", "2026-01-05"],
    ["Datum 05/01/26", "2026-01-05"],
    ["Rechnungsdatum: 31.02.2026\nGeliefert 01.03.2026", undefined],
    ["Geliefert 31.02.2026\n01.03.2026", undefined],
    ["Datum 2026-01-31", "2026-01-31"],
    ["Datum 2026/01/31 Bon 2026/118", "2026-01-31"],
    ["Datum 2026.01.31", "2026-01-31"],
    ["Stand 2026-02-30", undefined],
    ["29.02.2028", "2028-02-29"],
    ["29.02.2026", undefined],
    ["Invoice date: March 1, 2026", "2026-03-01"],
    ["Date of issue Mar 15th 2026", "2026-03-15"],
    ["Rechnungsdatum 01-Mar-2026", "2026-03-01"],
    ["Rechnungsdatum: 14-03-2026", "2026-03-14"],
    ["Kunde 4711-12-05-2026", undefined],
    ["Markt 12, 2026", undefined],
  ])("%j -> %j", (text, date) => {
    expect(parseReceiptText(`Laden Mitte\n${text}`).invoiceDate).toBe(date);
  });
});

describe("supplier names", () => {
  it.each([
    ["Seite 2 von 3", true],
    ["--- Seite 1 ---", true],
    ["=== Seite 12 von 14 ===", true],
    ["Belegseite 1", true],
    ["AB12-34", true],
    ["ABCD-EF", false],
    ["Ab12-34", false],
    ["Menge GmbH", false],
    ["Menge Einzelpreis", true],
    ["Art.-Nr. Bezeichnung", true],
    ["Art. Nr 12", true],
    ["Rechnung", true],
    ["Rechnung 2026", true],
    ["Rechnungswesen Klein", false],
    ["東京商事", true],
    ["Muster Industrie GmbH", false],
    ["   ", false],
  ])("isUnlikelySupplier(%j) is %s", (text, unlikely) => {
    expect(isUnlikelySupplier(text)).toBe(unlikely);
  });

  it("cleans names and recognises the known suppliers", () => {
    expect(cleanSupplierName("  Holzwerk \t Danke ")).toBe("Holzwerk Danke");
    expect(cleanSupplierName("Seite 1")).toBeUndefined();
    expect(cleanSupplierName("")).toBeUndefined();
    expect(cleanSupplierName("FRISCHKONT0R", "Lieferung Frischkontor\n Hanse Lager 3")).toBe(
      "Frischkontor Hanse GmbH & Co. KG",
    );
    expect(knownSupplierName("METZGEREI BRANDEL KO FLER\nWurst 3,20")).toBe("Metzgerei Brandl & Kofler OHG");
    expect(knownSupplierName("Metzgerei Brandl\nKotler")).toBe("Metzgerei Brandl & Kofler OHG");
    expect(knownSupplierName("Metzgerei Brandl")).toBeUndefined();
    expect(parseReceiptText("RWX 19 Kasse\nmetzgerei brandl koffler\nSumme 10,70").supplier).toBe(
      "Metzgerei Brandl & Kofler OHG",
    );
  });

  it("never takes the document reader's page marker as supplier", () => {
    expect(parseReceiptText("--- Seite 1 ---\nDruckerei Weißhaupt e.K.\nSumme 23,80\n04.03.2026").supplier).toBe(
      "Druckerei Weißhaupt e.K.",
    );
    expect(parseReceiptText("--- Seite 1 ---\nSumme 23,80").supplier).toBeUndefined();
  });

  it("skips lines that are no names", () => {
    expect(
      parseReceiptText("12.01.2026 Filiale 7\n#### ~~~ §§§\nAB-1234\nBäckerei Sonnenschein\nSumme 5,00").supplier,
    ).toBe("Bäckerei Sonnenschein");
  });
});

describe("generated till receipts", () => {
  // A till prints per rate the gross of its items, the VAT on it rounded once and the net as the
  // rest; around it the total, cash handed over, change and a date, in one of several layouts.
  const money = (cents: number, grouping: string) => {
    const euros = Math.floor(cents / 100).toString();
    const grouped = euros.replace(/\B(?=(\d{3})+(?!\d))/g, grouping);
    return `${grouped},${String(cents % 100).padStart(2, "0")}`;
  };
  const receipt = fc.record({
    country: fc.constantFrom("DE", "AT"),
    parts: fc.array(fc.integer({ min: 50, max: 9999999 }), { minLength: 1, maxLength: 3 }),
    label: fc.constantFrom("Summe", "SUMME EUR", "Gesamt", "Total", "Zu zahlen", "Endbetrag", "Betrag"),
    layout: fc.constantFrom("table", "bare", "inline", "single"),
    grouping: fc.constantFrom(".", " ", ""),
    currency: fc.constantFrom("EUR ", "", "€"),
    cash: fc.boolean(),
  });

  it("reads every rate's gross, net and VAT as printed", () => {
    fc.assert(
      fc.property(receipt, ({ country, parts, label, layout, grouping, currency, cash }) => {
        const rates = country === "DE" ? [19, 7] : [20, 10, 13];
        const lines = parts.slice(0, layout === "single" ? 1 : rates.length).map((gross, index) => {
          const rate = rates[index];
          const vat = Math.round((gross * rate) / (100 + rate));
          return { rate, gross, vat, net: gross - vat };
        });
        const total = lines.reduce((sum, line) => sum + line.gross, 0);
        const m = (cents: number) =>
          currency === "€" ? `${money(cents, grouping)}€` : `${currency}${money(cents, grouping)}`;
        const text = [
          "Markt am Anger",
          ...lines.map((line, index) => `Artikel ${index + 1} ${m(line.gross)} ${"ABC"[index]}`),
          `${label} ${m(total)}`,
          ...(cash ? [`Gegeben ${m(total + 5000)}`, `Rückgeld ${m(5000)}`] : [`EC-Karte ${m(total)}`]),
          ...(layout === "table" || layout === "bare" ? ["MwSt-Satz Netto MwSt Brutto"] : []),
          ...lines.map((line, index) =>
            layout === "table"
              ? `${"ABC"[index]} ${line.rate},00% ${m(line.net)} ${m(line.vat)} ${m(line.gross)}`
              : layout === "bare"
                ? `${"ABC"[index]} ${line.rate} ${m(line.net)} ${m(line.vat)} ${m(line.gross)}`
                : layout === "inline"
                  ? `${"ABC"[index]} ${line.rate}% Netto ${m(line.net)} MwSt ${m(line.vat)} Brutto ${m(line.gross)}`
                  : `inkl. ${line.rate} % MwSt ${m(line.vat)}`,
          ),
          "16.12.2026 14:33",
        ].join("\n");
        const read = parseReceiptText(text, country === "DE" ? [19, 7, 0] : [20, 13, 10, 0]);
        const euros = (cents: number) => cents / 100;
        expect(read, text).toMatchObject({
          grossAmount: euros(total),
          netAmount: euros(lines.reduce((sum, line) => sum + line.net, 0)),
          vatAmount: euros(lines.reduce((sum, line) => sum + line.vat, 0)),
          vatRate: lines.length > 1 ? "mixed" : lines[0].rate,
          invoiceDate: "2026-12-16",
        });
        for (const line of lines.length > 1 ? lines : []) {
          const split = read.vatSplit as unknown as Record<string, number>;
          expect([split[`gross${line.rate}`], split[`net${line.rate}`], split[`vat${line.rate}`]], text).toEqual([
            euros(line.gross),
            euros(line.net),
            euros(line.vat),
          ]);
        }
      }),
      { numRuns: 200 },
    );
  });
});

describe("hostile shapes", () => {
  // Fragments a long line of a text layer or OCR may repeat: amounts, rates, labels, separators.
  const fragment = fc.constantFrom(
    "1",
    "12,50",
    "1.234,56",
    "-",
    ",",
    ".",
    " ",
    "\t",
    "%",
    "0 %",
    "19%",
    "l9%",
    "MwSt",
    "USt",
    "Summe",
    "Gesamt",
    "inkl.",
    "x",
    "€",
    "§ 19",
    "Gutschrift",
    "IVA",
    "DE",
    "12.03.2026",
    "Nr.",
    "A",
    "|",
  );

  it("reads one very long line of any shape, or refuses it in German, without throwing", () => {
    fc.assert(
      fc.property(
        fc.array(fragment, { minLength: 1, maxLength: 8 }),
        fc.constantFrom(20_000, 120_000, 250_000),
        (parts, length) => {
          const unit = parts.join(" ");
          const line = unit.repeat(Math.ceil(length / unit.length)).slice(0, length);
          const result = parseReceiptText(line);
          expect(Array.isArray(result.warnings)).toBe(true);
          if (line.length > maxReceiptTextLength) expect(result.warnings).toContain(w.tooLong);
          else expect(result.warnings).not.toContain(w.tooLong);
        },
      ),
      // A reading that grows with the square of the line takes minutes here; a linear one well under a second a run.
      { numRuns: 24 },
    );
  }, 180_000);
});
