import { describe, expect, it } from "vitest";
import { isUnlikelySupplier } from "../accounting/supplier-names";
import { parseReceiptText, printsNegativeTotalIn, receiptWarnings as w } from "./receipt-text-parser";

// The figures a receipt prints decide: a minus set apart from its figure, a row of totals in any
// order, a discount or voucher beside the total, a labour share after it, a copy's mark.

const fields = (text: string) => {
  const { rawText: _raw, ...rest } = parseReceiptText(text);
  return rest;
};

const refund = (lines: string) => `REWE Markt GmbH\nDatum 12.03.2026\n${lines}`;

describe("signs as the receipt prints them", () => {
  it.each([
    ["a minus set apart", "Leergut - 0,25\nSUMME EUR - 0,25\nA= 19,0% - 0,21 - 0,04 - 0,25"],
    ["a minus after the figure", "Leergut 0,25-\nSUMME EUR 0,25-\nA= 19,0% 0,21- 0,04- 0,25-"],
    ["a dash for the minus", "Leergut –0,25\nSUMME EUR –0,25\nA= 19,0% –0,21 –0,04 –0,25"],
    ["a minus sign", "Leergut − 0,25\nSUMME EUR − 0,25\nA= 19,0% − 0,21 − 0,04 − 0,25"],
  ])("reads a deposit refund with %s as negative", (_name, lines) => {
    expect(fields(refund(lines))).toMatchObject({
      grossAmount: -0.25,
      netAmount: -0.21,
      vatAmount: -0.04,
      vatRate: 19,
      warnings: [],
    });
    expect(printsNegativeTotalIn(refund(lines))).toBe(true);
  });

  it("reads a return of a larger amount with the minus after it", () => {
    const text = refund(
      "RUECKGABE JACKE 24,99-\nSUMME EUR 24,99-\nSteuer % Netto Steuer Brutto\nA= 19,0% 21,00- 3,99- 24,99-",
    );
    expect(fields(text)).toMatchObject({ grossAmount: -24.99, netAmount: -21, vatAmount: -3.99, warnings: [] });
  });

  it.each([
    ["SUMME EUR - 0, 25\nA= 19,0% - 0, 21 - 0, 04 - 0, 25", "„0, 25“"],
    ["SUMME EUR -0 ,25\nA= 19,0% -0 ,21 -0 ,04 -0 ,25", "„0 ,25“"],
  ])("names a negative total OCR garbled and reads none of it: %j", (lines, named) => {
    const read = fields(refund(lines));
    expect(read.grossAmount).toBeUndefined();
    expect(read.warnings.join(" ")).toContain(named);
    expect(printsNegativeTotalIn(refund(lines))).toBe(true);
  });

  it.each([
    "Summe 11,90\nMwSt 19 % 1,90",
    "Lieferzeitraum 01.03.2026 - 05.03.2026\nSumme 11,90\nMwSt 19 % 1,90",
    "Artikel 10,00-12,00\nSumme 11,90\nMwSt 19 % 1,90",
  ])("finds no negative total where none is printed: %j", (lines) => {
    expect(printsNegativeTotalIn(refund(lines))).toBe(false);
    expect(parseReceiptText(refund(lines)).grossAmount).toBe(11.9);
  });

  it.each([
    ["Rückgabe Schrauben -11,90\nSumme -11,90\nNetto 10,00\n19% MwSt 1,90", { net: -10, vat: -1.9 }],
    ["Rückgabe Schrauben -11,90\nSumme -11,90\nNetto -10,00\n19% MwSt -1,90", { net: -10, vat: -1.9 }],
    ["Rückgabe Schrauben -11,90\nSumme -11,90\nNetto 10,00\n19% MwSt -1,90", { net: -10, vat: -1.9 }],
  ])("signs unsigned net and VAT of a negative total without a false warning: %j", (lines, expected) => {
    const read = parseReceiptText(`Baumarkt Kessler\nDatum 12.03.2026\n${lines}`);
    expect(read).toMatchObject({ grossAmount: -11.9, netAmount: expected.net, vatAmount: expected.vat, vatRate: 19 });
    expect(read.warnings).not.toContain(w.amountsInconsistent);
  });

  it("still warns where the signed amounts do not add up", () => {
    const read = parseReceiptText("Baumarkt Kessler\nDatum 12.03.2026\nSumme -11,90\nNetto 9,00\n19% MwSt 1,90");
    expect(read.warnings).toContain(w.amountsInconsistent);
  });
});

describe("whole labels", () => {
  const online = `dm-drogerie markt GmbH + Co. KG
Rechnung
Rechnungsnummer 123456
Auftragsdatum 01.03.2026
Lieferdatum 03.03.2026
Rechnungsdatum 04.03.2026
Zahnpasta 2 3,90 €
Duschgel 4 10,30 €
Summe Artikel 14,20 €
Versandkosten 4,95 €
Rabatt vor Rechnungsbetrag -2,50 €
MwSt-Satz Brutto Netto MwSt
(1) 19,00 % 16,65 € 13,99 € 2,66 €
Rechnungsbetrag 16,65 €
Gutschein -5,00 €
Zahlungsbetrag 11,65 €`;

  it.each([
    [
      "an online invoice with a discount and a voucher",
      online,
      { gross: 16.65, net: 13.99, vat: 2.66, date: "2026-03-04" },
    ],
    [
      "an online invoice with its items' sum before shipping",
      `Elektroversand Nord GmbH\nRechnung\nBestelldatum 27.02.2026\nLieferdatum 02.03.2026\nRechnungsdatum 03.03.2026\nSumme Artikel 29,98 €\nVersand 3,99 €\nGutschein WILLKOMMEN -5,00 €\nGesamt 28,97 €\nenthaltene USt 19 % 4,63 €`,
      { gross: 28.97, net: 24.34, vat: 4.63, date: "2026-03-03" },
    ],
    [
      "a totals row printing the gross first",
      `Bäckerei Sonnenkorn\nDatum 11.03.2026\nMwSt-Satz Netto MwSt Brutto\n7% 5,00 0,35 5,35\n19% 4,10 0,78 4,88\nGesamtbetrag 10,23 9,10 1,13`,
      { gross: 10.23, net: 9.1, vat: 1.13, date: "2026-03-11" },
    ],
    [
      "a discount under the total",
      `Modehaus Seidel\nDatum 11.03.2026\nHose 59,90\nSumme nach Rabatt 49,90\nMwSt 19 % 7,97`,
      { gross: 49.9, net: 41.93, vat: 7.97, date: "2026-03-11" },
    ],
    [
      "a craftsman's labour share after the total",
      `Malermeister Weber GmbH\nRechnung Nr. 2026-118\nRechnungsdatum 09.03.2026\nMalerarbeiten Wohnzimmer 455,00 €\nMaterial 232,50 €\nNettobetrag 687,50 €\nMwSt 19 % 130,63 €\nGesamtbetrag 818,13 €\nAusweis nach § 35a EStG:\nArbeitskosten netto 455,00 €\nMwSt 19 % 86,45 €\nBrutto 541,45 €`,
      { gross: 818.13, net: 687.5, vat: 130.63, date: "2026-03-09" },
    ],
    [
      "a craftsman's labour share summed after the total",
      `Sanitär Krause GmbH\nRechnung Nr. 77\nDatum 10.03.2026\nMontage Waschtisch 240,00\nMaterial 180,00\nNetto 420,00\nMwSt 19% 79,80\nRechnungsbetrag 499,80\nLohnanteil gemäß § 35a EStG 240,00\nzzgl. 19 % MwSt 45,60\nSumme Lohnkosten 285,60`,
      { gross: 499.8, net: 420, vat: 79.8, date: "2026-03-10" },
    ],
    [
      "a laid-out invoice with a quantity column beside its total",
      `Bürobedarf Lindner GmbH\nDatum 05.03.2026\nOrdner          2          19,90 €\nGesamt          2          19,90 €\nenthaltene MwSt 19 %       3,18 €`,
      { gross: 19.9, net: 16.72, vat: 3.18, date: "2026-03-05" },
    ],
    [
      "a French hotel's totals",
      `Hôtel du Lac\nFacture n° 2026-55\nDate 08.03.2026\nNuitée 136,36\nTotal HT 136,36\nTVA 10 % 13,64\nTotal TTC 150,00`,
      { gross: 150, net: 136.36, vat: 13.64, date: "2026-03-08" },
    ],
  ])("reads %s", (_name, text, expected) => {
    expect(fields(text)).toMatchObject({
      grossAmount: expected.gross,
      netAmount: expected.net,
      vatAmount: expected.vat,
      invoiceDate: expected.date,
    });
  });

  it.each([
    [
      "a German hotel marking each item's rate",
      `Hotel Lindenhof\nRechnung Nr. 5512\nDatum 09.03.2026\nÜbernachtung 89,00 7 %\nFrühstück 15,00 19 %\nGesamt 104,00\nMwSt 7 % 5,82\nMwSt 19 % 2,39`,
      { gross7: 89, net7: 83.18, vat7: 5.82, gross19: 15, net19: 12.61, vat19: 2.39 },
    ],
    [
      "an eBon with a card slip under its VAT table",
      `REWE Markt GmbH\nKundenbeleg\nBIO BANANE 1,99 B\nTEELICHTER 3,49 A\nPFAND 0,25 A\n--------------------\nSUMME EUR 5,73\nGeg. Girocard EUR 5,73\nSteuer % Netto Steuer Brutto\nA= 19,0% 3,14 0,60 3,74\nB= 7,0% 1,86 0,13 1,99\nGesamtbetrag 5,00 0,73 5,73\nDatum 12.03.2026 Uhrzeit 18:02\nBeleg-Nr. 4471 Trace-Nr. 123456`,
      { gross7: 1.99, net7: 1.86, vat7: 0.13, gross19: 3.74, net19: 3.14, vat19: 0.6 },
    ],
    [
      "an invoice laid out in columns",
      `Elektro Meier GmbH                          Rechnung\nRechnungsdatum:      03.03.2026\nKabel NYM 3x1,5             1       23,80 €   19 %\nBrot                        1        5,35 €    7 %\nGesamtbetrag                        29,15 €\nMwSt   7 %                           0,35 €\nMwSt  19 %                           3,80 €`,
      { gross7: 5.35, net7: 5, vat7: 0.35, gross19: 23.8, net19: 20, vat19: 3.8 },
    ],
  ])("splits %s per rate", (_name, text, parts) => {
    const read = fields(text);
    expect(read, text).toMatchObject({ vatRate: "mixed" });
    expect(read.vatSplit, text).toMatchObject(parts);
    expect(read.warnings, text).toEqual([]);
  });

  it.each([
    [
      "a hotel in Austria",
      `Hotel Alpenblick\nA-6020 Innsbruck\nRechnung 2026/311\nDatum 09.03.2026\nNächtigung 100,00\nOrtstaxe 3,00\nGesamt 113,00\ninkl. 10% MwSt 9,09`,
      "A-6020 mit 10 %",
    ],
    [
      "a hotel in Italy",
      `Albergo Centrale\nVia Roma 1, I-39100 Bolzano\nFattura 112\nData 09.03.2026\nPernottamento 120,00\nIVA 10% 10,91\nTotale 120,00`,
      "IVA",
    ],
    [
      "a hotel in France",
      `Hôtel du Lac\nFacture n° 2026-55\nDate 08.03.2026\nNuitée 136,36\nTotal HT 136,36\nTVA 10 % 13,64\nTotal TTC 150,00`,
      "TVA",
    ],
  ])("holds %s back as foreign VAT with its total", (_name, text, mark) => {
    const read = fields(text);
    expect(read.warnings.join(" ")).toContain(`Ausländische Umsatzsteuer erkannt (${mark})`);
    expect(read.grossAmount).toBeGreaterThan(100);
  });

  it.each([
    [
      `Deutsche Post Filiale\nDatum 05.03.2026\nBriefmarken 14,99 0 %\nVersandkarton 2,49 19 %\nSumme 17,48\nMwSt 19 % 0,40\nNetto 2,09`,
      14.99,
      2.49,
    ],
    [
      `Deutsche Post Filiale\nDatum 05.03.2026\nBriefmarken 9,50 0 %\nVersandkarton 2,49\nSumme 11,99\nMwSt 19% 2,09 0,40 2,49`,
      9.5,
      2.49,
    ],
    [
      `Deutsche Post Filiale\nDatum 05.03.2026\nBriefmarke 0,95 x 10 9,50 B\nVersandkarton 2,49 A\nSumme 11,99\nA 19% 2,09 0,40 2,49\nB 0% 9,50 0,00 9,50`,
      9.5,
      2.49,
    ],
  ])("keeps the 0 %% part of stamps beside a box at 19 %%: %j", (text, zero, taxed) => {
    const read = fields(text);
    expect(read).toMatchObject({ vatRate: "mixed", vatAmount: 0.4, warnings: [] });
    expect(read.vatSplit).toMatchObject({ gross0: zero, net0: zero, gross19: taxed, net19: 2.09, vat19: 0.4 });
  });

  it.each([["1 MwSt 19% von 3,74 0,60\n2 MwSt 7% von 12,21 0,80"], ["1 MwSt 19% von 3,74\n2 MwSt 7% von 12,21"]])(
    'reads each rate\'s gross a till prints after "von": %j',
    (vatLines) => {
      const read = fields(
        `Kaiser's Tengelmann\nFiliale 4711\nKaffee 3,74 1\nButter 12,21 2\nSUMME 15,95\n${vatLines}\nDatum 12.03.2026`,
      );
      expect(read).toMatchObject({ grossAmount: 15.95, vatAmount: 1.4, vatRate: "mixed" });
      expect(read.vatSplit).toMatchObject({ gross7: 12.21, vat7: 0.8, gross19: 3.74, vat19: 0.6 });
    },
  );

  it.each(["DUPLIKAT", "*** KOPIE ***", "Zweitschrift", "Kundenbeleg", "- Kundenkopie -"])(
    "never takes the copy mark %j as the supplier",
    (mark) => {
      expect(isUnlikelySupplier(mark)).toBe(true);
      const read = fields(
        `${mark}\nREWE Markt GmbH\nDatum 12.03.2026\nMilch 1,19 B\nSUMME EUR 1,19\nB= 7,0% 1,11 0,08 1,19`,
      );
      expect(read.supplier).toBe("REWE Markt GmbH");
    },
  );

  it.each([
    ["Auftragsdatum 01.03.2026\nRechnungsdatum 04.03.2026", "2026-03-04"],
    ["Bestelldatum: 28.02.2026\nLieferdatum: 02.03.2026", "2026-03-02"],
    ["Bestelldatum: 28.02.2026\nGedruckt 03.03.2026", "2026-03-03"],
    ["Fälligkeitsdatum 20.03.2026\nDatum 05.03.2026", "2026-03-05"],
    ["Bestelldatum 28.02.2026", "2026-02-28"],
  ])("takes the invoice's date, not an order's: %j", (dates, date) => {
    expect(parseReceiptText(`Elektro Meier GmbH\n${dates}\nGesamt 23,80\nUSt 19% 3,80`).invoiceDate).toBe(date);
  });
});

describe("what the text says beside its figures", () => {
  it("reads a correction that takes goods back and credits them as a credit", () => {
    const text = `Versandhaus Nordlicht GmbH\nRechnungskorrektur Nr. RK-2026-44\nDatum 10.03.2026\nRücksendung Artikel 4711 Jacke 119,00 €\nNettobetrag 100,00 €\nMwSt 19 % 19,00 €\nGesamtbetrag 119,00 €\nDer Betrag wird Ihrem Konto gutgeschrieben.`;
    for (const variant of [text, text.replace("Rücksendung", "Lieferung"), text.replace(/\nDer Betrag.*$/, "")]) {
      const read = parseReceiptText(variant);
      expect(read, variant).toMatchObject({ grossAmount: -119, netAmount: -100, vatAmount: -19 });
      expect(read.warnings.join(" ")).toContain("Als Gutschrift gelesen („Rechnungskorrektur Nr. RK-2026-44 …");
    }
    for (const word of ["Erstattung", "Retoure"]) {
      const read = parseReceiptText(text.replace("Rücksendung", word).replace(/\nDer Betrag.*$/, ""));
      expect(read.grossAmount, word).toBe(-119);
    }
    // A correction that says none of it keeps its sign and is held back.
    const held = parseReceiptText(text.replace("Rücksendung", "Nachlieferung").replace(/\nDer Betrag.*$/, ""));
    expect(held.grossAmount).toBe(119);
    expect(held.warnings.join(" ")).toContain("Rechnungskorrektur ohne Vorzeichen");
  });

  it("names a file holding two receipts paid together", () => {
    const text = `Edeka Center Lindner\nDatum 12.03.2026\nSUMME EUR 49,74\nMwSt 7 % 3,25\nEdeka Center Lindner\nDatum 12.03.2026\nSUMME EUR 60,08\nMwSt 7 % 3,93\nKartenzahlung EUR 109,82`;
    expect(parseReceiptText(text).warnings).toContain(
      "Die Datei enthält wohl zwei Belege (49,74\u00a0€ und 60,08\u00a0€, zusammen bezahlt 109,82\u00a0€): jeden Beleg bitte einzeln erfassen; Beträge bitte prüfen.",
    );
    // Sums of parts with the whole printed, and a total printed twice, are one receipt.
    for (const one of [
      "Café Morgenrot\nDatum 12.03.2026\nSumme Speisen 20,00\nSumme Getränke 10,00\nGesamt 30,00\nKarte 30,00\nMwSt 19 % 4,79",
      "Café Morgenrot\nDatum 12.03.2026\nSumme 30,00\nGesamtbetrag 30,00\nKarte 60,00\nMwSt 19 % 4,79",
    ])
      expect(parseReceiptText(one).warnings.join(" ")).not.toContain("zwei Belege");
  });
});
