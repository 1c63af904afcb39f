import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { findDuplicateReceipt } from "../accounting/duplicates";
import { receiptFigureProblems } from "../accounting/receipt-figures";
import type { VatSplit } from "../accounting/records";
import { parseReceiptText, receiptWarnings } from "../extraction/receipt-text-parser";
import { textLayerRenderer } from "../extraction/test-pdfs";
import { buildExtractedReceipt, buildUnreadableReceipt } from "./receipt-builders";
import { noVatChargedWarning, prepareProviderUpload } from "./provider-reading";
import { readReceiptFile } from "./receipt-reading";
import { type ReceiptReadingEnvironment } from "./reading-environment";

// Receipts as shops print them, read the way the desktop reads a text PDF: the page's text
// items become the hint, the provider answers the gross only, and the local reading of the hint
// completes the rest where it adds up.

const december = { id: "2026-12", year: 2026, month: 12 };
const german = [19, 7, 0];
const austrian = [20, 13, 10, 0];

function desktop(text: string, answer: unknown, rates: readonly number[]): Partial<ReceiptReadingEnvironment> {
  return {
    isDesktop: () => true,
    isProviderConfigured: () => true,
    canDraw: () => true,
    loadRenderer: async () => textLayerRenderer(text),
    readDocumentText: async () => ({ text: "", warnings: [] }),
    requestReceiptExtraction: async () => ({
      ok: true,
      json: async () => ({ ok: true, provider: "openai", extraction: answer }),
    }),
    receiptRates: rates,
  };
}

const file = () => new File([new Uint8Array([37, 80, 68, 70])], "beleg.pdf", { type: "application/pdf" });

const split = (parts: Partial<VatSplit>): VatSplit => ({
  gross0: 0,
  net0: 0,
  vat0: 0,
  gross7: 0,
  net7: 0,
  vat7: 0,
  gross19: 0,
  net19: 0,
  vat19: 0,
  ...parts,
});

const receipts: [
  string,
  string,
  readonly number[],
  { gross: number; net: number; vat: number; rate: number | "mixed"; split?: VatSplit },
][] = [
  [
    "fuel station, VAT table with a letter",
    `Tankstelle Ahornweg
Ahornweg 12, 34567 Lindenfeld
Datum 14.03.2026 08:12
Super E10 41,03 l x 1,759 EUR/l
Summe EUR 72,18
MwSt-Satz Netto MwSt Brutto
A 19,00% 60,66 11,52 72,18
Kartenzahlung`,
    german,
    { gross: 72.18, net: 60.66, vat: 11.52, rate: 19 },
  ],
  [
    "restaurant with a tip",
    `Gasthaus Zum Kiefernkrug
Rechnung Nr. 4471
Datum: 06.03.2026
2 Tagesgericht 25,80 B
2 Apfelschorle 7,60 A
Summe 33,40
Trinkgeld 3,00
Gesamtbetrag 36,40
MwSt A 19% 7,60 Netto 6,39 MwSt 1,21
MwSt B 7% 25,80 Netto 24,11 MwSt 1,69`,
    german,
    {
      gross: 36.4,
      net: 33.5,
      vat: 2.9,
      rate: "mixed",
      split: split({
        gross0: 3,
        net0: 3,
        gross7: 25.8,
        net7: 24.11,
        vat7: 1.69,
        gross19: 7.6,
        net19: 6.39,
        vat19: 1.21,
      }),
    },
  ],
  [
    "rail ticket at 7 and 19 %",
    `Fernbahn Nord AG
Fahrkarte Lindenfeld - Kesselbach
Rechnungsdatum 02.03.2026
Rechnungsnummer FN-2026-88812
Summe 124,80 €
MwSt D 7% 119,90 € MwSt: 7,84 €
MwSt D 19% 4,90 € MwSt: 0,78 €`,
    german,
    {
      gross: 124.8,
      net: 116.18,
      vat: 8.62,
      rate: "mixed",
      split: split({ gross7: 119.9, net7: 112.06, vat7: 7.84, gross19: 4.9, net19: 4.12, vat19: 0.78 }),
    },
  ],
  [
    "hardware store with two rates under the total",
    `Baumarkt Eichenhof
Datum 10.03.2026
Bitset Akkuschrauber 15,48 A
Blumenerde 40 l 9,98 B
Summe EUR 25,46
A = 19 % Netto 13,01 MwSt 2,47 Brutto 15,48
B = 7 % Netto 9,33 MwSt 0,65 Brutto 9,98`,
    german,
    {
      gross: 25.46,
      net: 22.34,
      vat: 3.12,
      rate: "mixed",
      split: split({ gross7: 9.98, net7: 9.33, vat7: 0.65, gross19: 15.48, net19: 13.01, vat19: 2.47 }),
    },
  ],
  [
    "online shop with VAT included and a thousands separator",
    `Versandhaus Birkental GmbH
Rechnung Nr. VB-100234
Rechnungsdatum: 04.03.2026
Druckerpatronen Set 1.249,00 €
Gesamtbetrag 1.249,00 €
inkl. 19 % MwSt. 199,42 €`,
    german,
    { gross: 1249, net: 1049.58, vat: 199.42, rate: 19 },
  ],
  [
    "invoice with thousands in every line",
    `Maschinenhandel Weidenau GmbH
Rechnungsnummer: MW-5531
Rechnungsdatum: 18.03.2026
Nettobetrag 12.500,00 EUR
USt 19 % 2.375,00 EUR
Bruttobetrag 14.875,00 EUR`,
    german,
    { gross: 14875, net: 12500, vat: 2375, rate: 19 },
  ],
  ...[
    "Gemäß § 19 UStG wird keine Umsatzsteuer berechnet.",
    "Kein Ausweis der Umsatzsteuer nach §19 UStG.",
    "Als Kleinunternehmer wird keine Umsatzsteuer ausgewiesen.",
  ].map((note): (typeof receipts)[number] => [
    `small business: ${note}`,
    `Grafikbüro Lenz
Rechnung Nr. 2026-014
Datum: 09.03.2026
Logoentwurf 450,00 €
Gesamtbetrag 450,00 €
${note}`,
    german,
    { gross: 450, net: 450, vat: 0, rate: 0 },
  ]),
  [
    "reverse charge from abroad",
    `Cloudhost Nordic AB
Invoice No. CN-7781
Invoice date 2026-03-01
Hosting March 89,00 EUR
Total 89,00 EUR
Reverse charge: VAT to be accounted for by the recipient`,
    german,
    { gross: 89, net: 89, vat: 0, rate: 0 },
  ],
  [
    "Austrian restaurant at 20, 10 and 13 %",
    `Gasthof Almblick
Datum 12.03.2026
Summe EUR 62,30
MwSt-Satz Netto MwSt Brutto
20% 25,00 5,00 30,00
10% 26,00 2,60 28,60
13% 3,27 0,43 3,70`,
    austrian,
    {
      gross: 62.3,
      net: 54.27,
      vat: 8.03,
      rate: "mixed",
      split: split({
        gross10: 28.6,
        net10: 26,
        vat10: 2.6,
        gross13: 3.7,
        net13: 3.27,
        vat13: 0.43,
        gross20: 30,
        net20: 25,
        vat20: 5,
      }),
    },
  ],
  [
    "discounter with letter codes, a discount, cash and change",
    `DISKONT MARKT
Filiale 1234 Lindenallee 3
EUR
Vollmilch 3,5% 1,09 B
Bananen 1,49 B
0,866 kg x 1,72 EUR/kg
Spülmittel 1,29 A
Alufolie 2,19 A
Rabatt -0,50 A
zu zahlen 5,56
Gegeben 10,00
Rückgeld 4,44
MwSt-Satz Netto MwSt Brutto
A 19 % 2,50 0,48 2,98
B 7 % 2,41 0,17 2,58
16.12.26 14:33 Bon 4711 Kasse 2`,
    german,
    {
      gross: 5.56,
      net: 4.91,
      vat: 0.65,
      rate: "mixed",
      split: split({ gross7: 2.58, net7: 2.41, vat7: 0.17, gross19: 2.98, net19: 2.5, vat19: 0.48 }),
    },
  ],
  [
    "drugstore whose table prints net and VAT only",
    `Drogerie Sonnenschein
Zahnpasta 1,95 1
Shampoo 2,45 1
Babynahrung 0,95 2
Summe EUR 5,35
Bar 10,00
Rückgeld 4,65
MwSt% Netto MwSt
1 19,0% 3,70 0,70
2 7,0% 0,89 0,06
Datum: 16.12.2026`,
    german,
    {
      gross: 5.35,
      net: 4.59,
      vat: 0.76,
      rate: "mixed",
      split: split({ gross7: 0.95, net7: 0.89, vat7: 0.06, gross19: 4.4, net19: 3.7, vat19: 0.7 }),
    },
  ],
  [
    "pharmacy with \u201eGesamt\u201c and cash above the change",
    `Linden-Apotheke
Ibuprofen 400 20 St 4,95
Nasenspray 5,49
Gesamt EUR 10,44
MwSt 19% 1,67
Bar EUR 20,00
Rückgeld EUR 9,56
16.12.2026`,
    german,
    { gross: 10.44, net: 8.77, vat: 1.67, rate: 19 },
  ],
  [
    "kiosk without a total label: the change is no total",
    `Kiosk am Bahnhof
Zeitschrift 4,50
MwSt 19 %
Gegeben 50,00
Rückgeld 45,50
16.12.2026`,
    german,
    { gross: 4.5, net: 3.78, vat: 0.72, rate: 19 },
  ],
  [
    "electronics invoice with net lines, \u201ezzgl.\u201c and a written month",
    `Elektronik Versand Blau GmbH
Rechnungsnummer: RE-2026-55102
Rechnungsdatum: 16. Dezember 2026
Pos Artikel Menge Einzelpreis Gesamt
1 Monitor 27 Zoll 1 249,00 249,00
2 HDMI-Kabel 2 8,40 16,80
Zwischensumme netto 265,80 EUR
zzgl. 19 % USt 50,50 EUR
Rechnungsbetrag 316,30 EUR`,
    german,
    { gross: 316.3, net: 265.8, vat: 50.5, rate: 19 },
  ],
  [
    "parking ticket with \u201eBetrag\u201c",
    `Parkhaus Zentrum
Einfahrt 16.12.2026 08:01
Ausfahrt 16.12.2026 11:45
Betrag 9,00 EUR
inkl. 19% MwSt 1,44 EUR`,
    german,
    { gross: 9, net: 7.56, vat: 1.44, rate: 19 },
  ],
  [
    "hotel with lodging at 7 % and breakfast and parking at 19 %",
    `Hotel Seeblick
Rechnung Nr. 2026-1212
Datum 16.12.2026
Übernachtung 2 Nächte 178,00
Frühstück 2x 29,00
Parken 2 Tage 20,00
Gesamtbetrag 227,00 EUR
MwSt 7 % Netto 166,36 MwSt 11,64
MwSt 19 % Netto 41,18 MwSt 7,82`,
    german,
    {
      gross: 227,
      net: 207.54,
      vat: 19.46,
      rate: "mixed",
      split: split({ gross7: 178, net7: 166.36, vat7: 11.64, gross19: 49, net19: 41.18, vat19: 7.82 }),
    },
  ],
  [
    "fuel with litres and a price per litre",
    `Tank Point
Diesel 38,50 l x 1,689 €/l 65,03 €
Gesamt 65,03 €
inkl. 19% USt 10,38 €
16.12.26`,
    german,
    { gross: 65.03, net: 54.65, vat: 10.38, rate: 19 },
  ],
  [
    "telecom bill with many lines and a debit date",
    `Funknetz Telekommunikation GmbH
Rechnungsnummer 4000123456
Rechnungsdatum 16.12.2026
Grundgebühr 29,99
Verbindungen 6,05
Rabatt -5,00
Nettobetrag 31,04 EUR
Umsatzsteuer 19 % 5,90 EUR
Rechnungsbetrag 36,94 EUR
Der Rechnungsbetrag wird am 22.12.2026 abgebucht.`,
    german,
    { gross: 36.94, net: 31.04, vat: 5.9, rate: 19 },
  ],
  [
    "software from an EU supplier with the recipient liable for the tax",
    `Cloudsoft Ireland Ltd.
Invoice INV-88121
Invoice date 2026-12-16
Team plan 12 seats 120,00 EUR
Subtotal 120,00 EUR
VAT 0% 0,00 EUR
Total 120,00 EUR
Steuerschuldnerschaft des Leistungsempfängers`,
    german,
    { gross: 120, net: 120, vat: 0, rate: 0 },
  ],
  [
    "small business naming its paragraph with its subsection",
    `Fotostudio Klick
Rechnung Nr. 17
Datum 16.12.2026
Passbilder 4 Stück 15,00 €
Betrag 15,00 €
Gemäß § 19 Abs. 1 UStG wird keine Umsatzsteuer berechnet.`,
    german,
    { gross: 15, net: 15, vat: 0, rate: 0 },
  ],
  [
    "Austrian supermarket at 20 and 10 %",
    `Alpenmarkt
Milch 1,29 B
Semmeln 0,99 B
Waschmittel 8,99 A
Summe EUR 11,27
A 20% Netto 7,49 USt 1,50
B 10% Netto 2,07 USt 0,21
16.12.2026`,
    austrian,
    {
      gross: 11.27,
      net: 9.56,
      vat: 1.71,
      rate: "mixed",
      split: split({ gross10: 2.28, net10: 2.07, vat10: 0.21, gross20: 8.99, net20: 7.49, vat20: 1.5 }),
    },
  ],
  [
    "Austrian invoice with the net \u201eexkl. USt\u201c",
    `Bürobedarf Graz GmbH
Rechnung Nr. 2026/445
Rechnungsdatum 16.12.2026
Betrag exkl. USt 100,00 EUR
20 % USt 20,00 EUR
Rechnungsbetrag 120,00 EUR`,
    austrian,
    { gross: 120, net: 100, vat: 20, rate: 20 },
  ],
  [
    "Austrian total \u201einkl. USt\u201c above the VAT line",
    `Tischlerei Holzer
Rechnung 88
16.12.2026
Reparatur Tür 150,00
Rechnungsbetrag inkl. USt 180,00 EUR
USt 20 % 30,00 EUR`,
    austrian,
    { gross: 180, net: 150, vat: 30, rate: 20 },
  ],
  [
    "furniture with a blank as thousands separator and VAT rounded per line",
    `Möbelwerk Nord
Rechnung Nr. 8812
Datum 16.12.2026
Schreibtisch 1 234,56 EUR
Gesamtbetrag 1 234,56 EUR
inkl. 19 % MwSt 197,12 EUR`,
    german,
    { gross: 1234.56, net: 1037.44, vat: 197.12, rate: 19 },
  ],
  [
    "copy shop with EUR before the amounts and \u20ac glued on",
    `Kopierladen
Kopien 100x 0,10 10,00€
Summe: EUR 10,00
MwSt. 19%: EUR 1,60
Netto: EUR 8,40
Datum 16.12.2026`,
    german,
    { gross: 10, net: 8.4, vat: 1.6, rate: 19 },
  ],
  [
    "OCR reading the 1 of 19 % as I",
    `Getränke Markt
Wasser 6x 3,99
Summe 3,99
MwSt I9 % 0,64
16.12.2026`,
    german,
    { gross: 3.99, net: 3.35, vat: 0.64, rate: 19 },
  ],
  [
    "organic shop with loyalty points, discount and \u201eEndbetrag\u201c",
    `Biomarkt Grün
Hafermilch 1,99 B
Seife 3,49 A
Zwischensumme 5,48
Rabatt -0,50
Endbetrag 4,98
Punkte gesammelt: 49
Punktestand 1.234
Gegeben 20,00
Rückgeld 15,02
MwSt A 19% 2,45 0,47 2,92
MwSt B 7% 1,93 0,13 2,06
16.12.2026`,
    german,
    {
      gross: 4.98,
      net: 4.38,
      vat: 0.6,
      rate: "mixed",
      split: split({ gross7: 2.06, net7: 1.93, vat7: 0.13, gross19: 2.92, net19: 2.45, vat19: 0.47 }),
    },
  ],
  [
    "software from abroad with grouped amounts in English form",
    `Nimbus Analytics B.V.
Invoice number NA-2026-1207
Invoice date: 16 December 2026
Pro plan (12 users) 1,234.56 EUR
Subtotal EUR 1,234.56
VAT 0% (reverse charge) EUR 0.00
Total EUR 1,234.56`,
    german,
    { gross: 1234.56, net: 1234.56, vat: 0, rate: 0 },
  ],
  [
    "taxi receipt with the tip outside the fare",
    `Taxi Müller
Quittung
Fahrpreis 23,50 €
Trinkgeld 1,50 €
Gesamt 25,00 €
Im Fahrpreis enthalten 7 % MwSt: 1,54 €
Datum 16.12.2026`,
    german,
    {
      gross: 25,
      net: 23.46,
      vat: 1.54,
      rate: "mixed",
      split: split({ gross0: 1.5, net0: 1.5, gross7: 23.5, net7: 21.96, vat7: 1.54 }),
    },
  ],
  [
    "restaurant whose tip follows the sum",
    `Trattoria Da Pino
Tisch 12
2 Pizza Margherita 19,00
2 Bier 0,5l 9,80
Summe 28,80
davon MwSt 19% 4,60
Netto 24,20
Trinkgeld 3,20
Gesamt 32,00
16.12.2026 20:14`,
    german,
    {
      gross: 32,
      net: 27.4,
      vat: 4.6,
      rate: "mixed",
      split: split({ gross0: 3.2, net0: 3.2, gross19: 28.8, net19: 24.2, vat19: 4.6 }),
    },
  ],
  [
    "invoice whose PDF text gives the labels first and the amounts below",
    `Büroservice Kramer GmbH
Rechnung Nr. 2026-991
Rechnungsdatum 16.12.2026
Nettobetrag
USt 19 %
Rechnungsbetrag
100,00 €
19,00 €
119,00 €`,
    german,
    { gross: 119, net: 100, vat: 19, rate: 19 },
  ],
  [
    "invoice with a down payment and a cash discount below the total",
    `Druckerei Blatt
Rechnung Nr. 77
Rechnungsdatum: 16.12.2026
Nettobetrag 500,00 EUR
zzgl. 19 % MwSt 95,00 EUR
Gesamtbetrag 595,00 EUR
Anzahlung erhalten -200,00 EUR
Zahlbetrag 395,00 EUR
Bei Zahlung bis 26.12.2026 2 % Skonto: 387,10 €`,
    german,
    { gross: 595, net: 500, vat: 95, rate: 19 },
  ],
  [
    "florist whose total says „inkl. ges. MwSt.“",
    `Blumen Lilie
16.12.2026
Blumenstrauß 25,00
Gesamtpreis inkl. ges. MwSt. 25,00 €
davon 7 % MwSt 1,64 €`,
    german,
    { gross: 25, net: 23.36, vat: 1.64, rate: 7 },
  ],
  [
    "Austrian small business under its own paragraph",
    `Massage Huber
Rechnung 12
16.12.2026
Massage 60 min 70,00
Summe 70,00 EUR
Umsatzsteuerbefreit - Kleinunternehmer gem. § 6 Abs. 1 Z 27 UStG`,
    austrian,
    { gross: 70, net: 70, vat: 0, rate: 0 },
  ],
  [
    "joiner's invoice whose „Summe“ is the net before „zzgl. MwSt“",
    `Schreinerei Holz
Rechnung Nr. 12
Rechnungsdatum 16.12.2026
Regal Eiche 100,00
Summe 100,00 EUR
zzgl. MwSt 19 % 19,00 EUR
Gesamtsumme 119,00 EUR`,
    german,
    { gross: 119, net: 100, vat: 19, rate: 19 },
  ],
  [
    "kiosk paid in cash whose payment line names the cash handed over",
    `Kiosk Ost
Tabak 8,00
Summe 8,00
Zahlart: Bar EUR 10,00
Rückgeld EUR 2,00
Im Betrag enthalten 19 % MwSt
16.12.2026`,
    german,
    { gross: 8, net: 6.72, vat: 1.28, rate: 19 },
  ],
  [
    "bakery whose total line says it was paid in cash",
    `Backstube Korn
Bauernbrot 4,20
Summe bar 4,20
Gegeben 5,00
Rückgeld 0,80
inkl. 7 % MwSt 0,27
16.12.2026`,
    german,
    { gross: 4.2, net: 3.93, vat: 0.27, rate: 7 },
  ],
  [
    "market stall printing the VAT after the total without its rate",
    `Blumen Lilie
16.12.2026
Blumenstrauß 25,00
Gesamt 25,00 € inkl. MwSt. 1,64 €`,
    german,
    { gross: 25, net: 23.36, vat: 1.64, rate: 7 },
  ],
  [
    "drugstore whose savings line opens with „Gesamt“",
    `Drogerie Blau
Duschgel 3,49
Zahnbürste 4,79
Gesamtersparnis 1,20
Total EUR 8,28
Enthaltene MwSt 19 %
16.12.2026`,
    german,
    { gross: 8.28, net: 6.96, vat: 1.32, rate: 19 },
  ],
  [
    "wholesale invoice listing gross and net weights",
    `Gartenbedarf Linde GmbH
Rechnung Nr. GL-4410
Rechnungsdatum 16.12.2026
Rindenmulch 10 Sack
Bruttogewicht 212,50 kg
Nettogewicht 200,00 kg
Nettobetrag 84,00 EUR
USt 19 % 15,96 EUR
Rechnungsbetrag 99,96 EUR`,
    german,
    { gross: 99.96, net: 84, vat: 15.96, rate: 19 },
  ],
  [
    "hotel with lodging, breakfast and a tourist tax outside VAT",
    `Hotel Am Park
Rechnung Nr. 88123
Rechnungsdatum 16.12.2026
Übernachtung 1 Nacht 89,00
Frühstück 15,00
Kurtaxe 2,50
Gesamtbetrag 106,50 EUR
Netto 7 % 83,18 MwSt 7 % 5,82
Netto 19 % 12,61 MwSt 19 % 2,39`,
    german,
    {
      gross: 106.5,
      net: 98.29,
      vat: 8.21,
      rate: "mixed",
      split: split({
        gross0: 2.5,
        net0: 2.5,
        gross7: 89,
        net7: 83.18,
        vat7: 5.82,
        gross19: 15,
        net19: 12.61,
        vat19: 2.39,
      }),
    },
  ],
  [
    "Austrian inn with lodging at 10 % and its local tax",
    `Gasthof Alm
Rechnung 7
16.12.2026
Nächtigung 80,00
Ortstaxe 2,20
Rechnungsbetrag 82,20 EUR
10% USt 72,73 7,27 80,00`,
    austrian,
    {
      gross: 82.2,
      net: 74.93,
      vat: 7.27,
      rate: "mixed",
      split: split({ gross0: 2.2, net0: 2.2, gross10: 80, net10: 72.73, vat10: 7.27 }),
    },
  ],
  [
    "bicycle workshop whose VAT is 19,00 €, the same figure as its rate",
    `Werkstatt Rad
Rechnung Nr. 9
Datum: 16. Dez. 2026
Reparatur 119,00
Gesamtbetrag 119,00 EUR
inkl. 19 % MwSt 19,00 EUR`,
    german,
    { gross: 119, net: 100, vat: 19, rate: 19 },
  ],
  [
    "fuel receipt through OCR with blanks inside words and the date",
    `Tankstelle Nord
Datum : 16 . 12 . 2026
S u m m e EUR 50,00
MwSt 19 % 7,98`,
    german,
    { gross: 50, net: 42.02, vat: 7.98, rate: 19 },
  ],
  [
    "DIY store whose \u201eZwischensumme\u201c stands before a discount",
    `Baumarkt Hammerhai GmbH
Bon 4471 16.12.2026 15:02
Schrauben 4x40 200St 8,99
Holzleim 750g 6,49
Winkel 2x 2,58
Zwischensumme 18,06
10% Rabatt Kundenkarte -1,81
Summe EUR 16,25
EC-Cash 16,25
enthaltene MwSt 19% 2,59
Netto 13,66`,
    german,
    { gross: 16.25, net: 13.66, vat: 2.59, rate: 19 },
  ],
  [
    "online shop over two pages with \u201eZwischensumme\u201c before shipping",
    `--- Seite 1 ---
Technikwelt Versand GmbH
Rechnungsnummer: TW-2026-778812
Rechnungsdatum: 15.12.2026
Pos. Artikel Menge Einzelpreis Gesamtpreis
1 USB-C Dockingstation 1 129,99 € 129,99 €
2 Ladekabel 2m 2 9,99 € 19,98 €
Seite 1 von 2
--- Seite 2 ---
3 Displayschutzfolie 1 7,49 € 7,49 €
Zwischensumme 157,46 €
Versandkosten 4,99 €
Gesamtbetrag 162,45 €
enthaltene MwSt. 19 % 25,94 €
Nettobetrag 136,51 €
Seite 2 von 2`,
    german,
    { gross: 162.45, net: 136.51, vat: 25.94, rate: 19 },
  ],
  [
    "snack bar without a total line: paid is given less change",
    `Imbiss Eck
Currywurst 4,50
Pommes 3,00
Gegeben 50,00
Zurück 42,50
MwSt 19% enthalten
16.12.2026`,
    german,
    { gross: 7.5, net: 6.3, vat: 1.2, rate: 19 },
  ],
  [
    "Austrian inn's till with its cash register lines and QR code text",
    `Gasthaus Zum Grünen Baum
Rechnung Nr. 2026/004512
16.12.2026 12:41 Tisch 5
1 Wiener Schnitzel 16,90
1 Gemischter Salat 4,90
1 Almdudler 0,5 4,20
1 Seidl Bier 3,90
Summe EUR 29,90
USt 10% Netto 19,82 USt 1,98
USt 20% Netto 6,75 USt 1,35
Bar 30,00
Retour 0,10
Kassen-ID: KASSE-01
_R1-AT1_KASSE-01_004512_2026-12-16T12:41:00_8,10_21,80_0,00_0,00_0,00_dGVzdA==_3A1B2C_U0lHTkFUVVI=`,
    austrian,
    {
      gross: 29.9,
      net: 26.57,
      vat: 3.33,
      rate: "mixed",
      split: split({ gross10: 21.8, net10: 19.82, vat10: 1.98, gross20: 8.1, net20: 6.75, vat20: 1.35 }),
    },
  ],
  [
    "drugstore till whose \u201eZwischensumme\u201c is the total and which prints the rate only",
    `Drogeriemarkt Sauber
Seife 2,38
Zahnbürste 1,19
Zwischensumme 3,57
Summe EUR 3,57
Kartenzahlung 3,57
A = 19 % MwSt enthalten
16.12.2026`,
    german,
    { gross: 3.57, net: 3, vat: 0.57, rate: 19 },
  ],
  [
    "Austrian bakery printing the rate before the VAT without \u201e%\u201c",
    `Bäckerei Kornblume
Wien, 16.12.2026
2 Kipferl 2,40
1 Brot 2,00
Summe EUR 4,40
MwSt 10 0,40`,
    austrian,
    { gross: 4.4, net: 4, vat: 0.4, rate: 10 },
  ],
  [
    "Austrian discounter with a \u201eMengenrabatt\u201c in per cent",
    `Diskont Markt Linz
16.12.2026
Waschmittel 12,00
Mengenrabatt 10% -1,20
Summe EUR 10,80
USt 20% 1,80`,
    austrian,
    { gross: 10.8, net: 9, vat: 1.8, rate: 20 },
  ],
  [
    "supermarket with deposit, empties, a coupon and a table of letters",
    `Frischmarkt Lindner oHG
Hauptstr. 5
12345 Musterstadt
UID Nr.: DE123456789
EUR
Vollmilch 3,5% 1,19 B
Bananen 1,79 B
Mineralwasser 6x1,5l 3,54 A
Pfand 1,50 A
Leergut -2,25 A
Waschmittel 5,99 A
Coupon Waschmittel -1,00 A
--------------------------------
SUMME EUR 10,76
Geg. EC-Karte EUR 10,76
Steuer % Netto Steuer Brutto
A= 19,0% 6,54 1,24 7,78
B= 7,0% 2,79 0,19 2,98
Gesamtbetrag 9,33 1,43 10,76
Datum: 12.03.2026 Uhrzeit: 18:42:11
Bon-Nr.:4711`,
    german,
    {
      gross: 10.76,
      net: 9.33,
      vat: 1.43,
      rate: "mixed",
      split: split({ gross7: 2.98, net7: 2.79, vat7: 0.19, gross19: 7.78, net19: 6.54, vat19: 1.24 }),
    },
  ],
  [
    "discounter with rate numbers after the items, umlauts written out and change",
    `DISCOUNTER NORD GmbH & Co. KG
Filiale 0815
Kaese Gouda 2,49 1
Brot 1,99 1
Spuelmittel 1,29 2
Batterien 4,99 2
Zu zahlen 10,76
Bar 20,00
Rueckgeld 9,24
MwSt-Satz Netto MwSt Brutto
1 7% 4,19 0,29 4,48
2 19% 5,28 1,00 6,28
15.03.26 10:01`,
    german,
    {
      gross: 10.76,
      net: 9.47,
      vat: 1.29,
      rate: "mixed",
      split: split({ gross7: 4.48, net7: 4.19, vat7: 0.29, gross19: 6.28, net19: 5.28, vat19: 1 }),
    },
  ],
  [
    "DIY store invoice above a thousand euros with the VAT before the net",
    `Baumarkt Hobelspan GmbH
Rechnung Nr. 2026-03-1187
Datum 09.03.2026
Pos Art.Nr. Bezeichnung Menge Einzelpreis Gesamt
1 458812 Fliesenkleber 25kg 20 12,99 259,80
2 112233 Bohrhammer 1 899,00 899,00
3 998877 Schrauben Sortiment 3 24,95 74,85
Summe EUR 1.233,65
enthaltene MwSt 19 %: EUR 196,97
Netto EUR 1.036,68
Zahlart: EC-Karte`,
    german,
    { gross: 1233.65, net: 1036.68, vat: 196.97, rate: 19 },
  ],
  [
    "diesel at a price per litre with three decimals",
    `Tankstelle Sonnenblick
Ringstr. 99, 54321 Ort
Beleg-Nr. 0047 11
14.03.2026 07:55
Saeule 4 Diesel
45,12 l x 1,689 EUR/l
Betrag EUR 76,21
Netto 64,04
MwSt 19,00 % 12,17
Brutto 76,21
EC-Karte kontaktlos`,
    german,
    { gross: 76.21, net: 64.04, vat: 12.17, rate: 19 },
  ],
  [
    "restaurant with a hospitality form and a tip after the total",
    `Ristorante Da Lucia
Marktplatz 3, 80331 Stadt
Tisch 12 Kellner: Marco
Rechnung Nr. 20458
Datum: 11.03.2026 21:14
2 Pizza Margherita a 9,50 19,00
1 Pasta Arrabbiata 11,50
2 Wasser 0,75l a 4,20 8,40
1 Espresso 2,50
Summe 41,40
MwSt 19% Netto 34,79 MwSt 6,61
Gesamt EUR 41,40
Trinkgeld 4,60
Bezahlt EC-Karte 46,00
Bewirtungsbeleg
Angaben zum Nachweis der Hoehe und der betrieblichen Veranlassung von Bewirtungsaufwendungen
Tag der Bewirtung: 11.03.2026
Bewirtete Personen: Herr Meier
Anlass der Bewirtung: Projektbesprechung
Hoehe der Aufwendungen: 46,00 EUR`,
    german,
    {
      gross: 46,
      net: 39.39,
      vat: 6.61,
      rate: "mixed",
      split: split({ gross0: 4.6, net0: 4.6, gross19: 41.4, net19: 34.79, vat19: 6.61 }),
    },
  ],
  [
    "post office with stamps free of VAT, cash and change",
    `Deutsche Post Filiale 512
Bahnhofstr. 1
Quittung
16.03.2026 11:20
10 x Briefmarke 0,95 9,50
1 x Einschreiben 2,65
Summe EUR 12,15
Bar EUR 20,00
Rückgeld EUR 7,85
Umsatzsteuerfrei gem. § 4 Nr. 11b UStG`,
    german,
    { gross: 12.15, net: 12.15, vat: 0, rate: 0 },
  ],
  [
    "small-amount invoice naming only the gross and its rate",
    `Schreibwaren Feder & Tinte
Lindenweg 2, 10115 Berlin
17.03.2026
Druckerpapier 500 Bl. 5,99
Kugelschreiber 3 Stk 4,50
Gesamt 10,49 EUR
Im Betrag sind 19 % MwSt enthalten.
Vielen Dank fuer Ihren Einkauf`,
    german,
    { gross: 10.49, net: 8.82, vat: 1.67, rate: 19 },
  ],
  [
    "marketplace invoice of one seller with net and VAT per rate",
    `Rechnung
Verkauft von: Elektro Versand GmbH
USt-IdNr. DE111222333
Rechnungsdatum 05.03.2026
Rechnungsnummer DE6001234AB
Beschreibung Menge Stückpreis (ohne USt.) USt. % Stückpreis (inkl. USt.) Zwischensumme (inkl. USt.)
USB-C Kabel 2m 2 8,40 € 19% 10,00 € 20,00 €
Versandkosten 0,00 €
Rechnungsbetrag 20,00 €
USt. % Zwischensumme (ohne USt.) USt.
19% 16,81 € 3,19 €
Gesamt 16,81 € 3,19 €`,
    german,
    { gross: 20, net: 16.81, vat: 3.19, rate: 19 },
  ],
  [
    "Austrian supermarket at 20, 10 and 13 % with cash and change",
    `Frischemarkt Alpen GmbH
Wienerstrasse 10, 1010 Wien
UID: ATU12345678
Semmeln 4 Stk 1,60 B
Milch 1,49 B
Zahnpasta 2,99 A
Blumenstrauss 8,99 C
Summe EUR 15,07
Bar EUR 20,00
Rueckgeld EUR 4,93
USt Netto USt Brutto
A 20% 2,49 0,50 2,99
B 10% 2,81 0,28 3,09
C 13% 7,96 1,03 8,99
Bon 1234 17.03.2026 12:22`,
    austrian,
    {
      gross: 15.07,
      net: 13.26,
      vat: 1.81,
      rate: "mixed",
      split: split({
        gross10: 3.09,
        net10: 2.81,
        vat10: 0.28,
        gross13: 8.99,
        net13: 7.96,
        vat13: 1.03,
        gross20: 2.99,
        net20: 2.49,
        vat20: 0.5,
      }),
    },
  ],
  [
    "invoice with points as decimal marks and no thousands separator",
    `Technikhandel Nord GmbH
Rechnung Nr. RE-55621
Datum 18.03.2026
Monitor 27 Zoll 1 x 1037.44
Netto 1037.44 EUR
MwSt 19% 197.11 EUR
Gesamt 1234.55 EUR`,
    german,
    { gross: 1234.55, net: 1037.44, vat: 197.11, rate: 19 },
  ],
  [
    "craftsman's invoice whose labels drift right of their columns",
    `Elektro Meister Schmidt e.K.
Rechnung Nr. 2026-044
Datum: 19.03.2026
Pos Menge Bezeichnung Preis Gesamt
1 2 Steckdose 12,50 25,00
2 1 Arbeitszeit 65,00 65,00
Netto 90,00 €
zzgl. 19 % MwSt 17,10 €
Gesamt 107,10 €`,
    german,
    { gross: 107.1, net: 90, vat: 17.1, rate: 19 },
  ],
  [
    "hotel whose PDF text breaks the total under its label and gives net and VAT of a rate on two lines",
    `Hotel Seeblick GmbH
Rechnung Nr. 55120
Rechnungsdatum 16.12.2026
Übernachtung
2 x 95,00 190,00
Frühstück
2 x 18,00 36,00
Gesamtbetrag
226,00 EUR
Nettobetrag 7 % 177,57
MwSt 7 % 12,43
Nettobetrag 19 % 30,25
MwSt 19 % 5,75`,
    german,
    {
      gross: 226,
      net: 207.82,
      vat: 18.18,
      rate: "mixed",
      split: split({ gross7: 190, net7: 177.57, vat7: 12.43, gross19: 36, net19: 30.25, vat19: 5.75 }),
    },
  ],
  [
    "Austrian inn with „Summe EUR“, „inkl. MwSt“ and the VAT of each rate on its base",
    `Gasthof Zur Linde
Hauptplatz 4, 8010 Graz
Rechnung Nr. 3312 22.03.2026
2 Wiener Schnitzel 31,80
2 Bier 0,5l 9,80
Summe EUR 41,60
inkl. MwSt
10% USt von 31,80 = 2,89
20% USt von 9,80 = 1,63
Bar EUR 50,00
Rückgeld EUR 8,40`,
    austrian,
    {
      gross: 41.6,
      net: 37.08,
      vat: 4.52,
      rate: "mixed",
      split: split({ gross10: 31.8, net10: 28.91, vat10: 2.89, gross20: 9.8, net20: 8.17, vat20: 1.63 }),
    },
  ],
  [
    "restaurant whose VAT table prints the rate without „%“ between net and VAT, tip after the card payment",
    `Restaurant Seeterrasse
Rechnungs-Nr: 12345
Datum: 14.12.2026 20:14
1 Wiener Schnitzel 18,90 B
1 Salat 6,50 B
2 Pils 0,5 9,80 A
Summe 35,20
Netto MwSt% MwSt Brutto
8,24 19 1,56 9,80
23,74 7 1,66 25,40
Bezahlt Karte 38,00
Trinkgeld 2,80`,
    german,
    {
      gross: 38,
      net: 34.78,
      vat: 3.22,
      rate: "mixed",
      split: split({
        gross0: 2.8,
        net0: 2.8,
        gross7: 25.4,
        net7: 23.74,
        vat7: 1.66,
        gross19: 9.8,
        net19: 8.24,
        vat19: 1.56,
      }),
    },
  ],
  [
    "painter's invoice writing whole euros with a dash",
    `Malerbetrieb Farbe & Form
Rechnung Nr. 2026-045
Datum: 03.12.2026
Streichen Wohnzimmer 850,- €
Material 150,- €
Netto 1.000,- €
MwSt 19 % 190,- €
Gesamt 1.190,-- €`,
    german,
    { gross: 1190, net: 1000, vat: 190, rate: 19 },
  ],
];

describe("receipts as shops print them", () => {
  it.each(receipts)("%s", async (_name, text, rates, expected) => {
    const local = parseReceiptText(text, rates);
    expect(local).toMatchObject({
      grossAmount: expected.gross,
      netAmount: expected.net,
      vatAmount: expected.vat,
      vatRate: expected.rate,
    });
    if (expected.split) expect(local.vatSplit).toEqual(expected.split);

    // The desktop: the page text keeps its lines, the provider answers the gross only, and the
    // stored receipt adds up and says nothing is wrong.
    expect((await prepareProviderUpload(file(), desktop(text, {}, rates))).textHint).toBe(text);
    const read = await readReceiptFile(file(), true, desktop(text, { grossAmount: expected.gross }, rates));
    const stored = buildExtractedReceipt(file(), read.extracted, december, "", "", 0, rates);
    expect(stored).toMatchObject({
      grossAmount: expected.gross,
      netAmount: expected.net,
      vatAmount: expected.vat,
      vatRate: expected.rate,
      note: "",
    });
    if (expected.split) expect(stored.vatSplit).toEqual(expected.split);
  });

  it("warns about a German rate on an Austrian business's receipt and never reads a paragraph as VAT", async () => {
    const fuel = receipts[0][1];
    const read = await readReceiptFile(file(), true, desktop(fuel, { grossAmount: 72.18 }, austrian));
    const stored = buildExtractedReceipt(file(), read.extracted, december, "", "", 0, austrian);
    expect(stored).toMatchObject({ vatRate: 19, vatAmount: 11.52, status: "new" });
    expect(stored.note).toContain(
      "Steuersatz 19 % gehört nicht zu den Steuersätzen des Unternehmens (20 %, 13 %, 10 %, 0 %)",
    );

    // A provider that reads the paragraph of a small business as VAT, or gives it a rate, does not
    // bring VAT into the receipt: the receipt itself says it charges none.
    for (const wrong of [
      { grossAmount: 450, netAmount: 431, vatAmount: 19, vatRate: 0 },
      { grossAmount: 450, vatAmount: 19 },
      { grossAmount: 450, vatRate: 19 },
      { grossAmount: 450, netAmount: 378.15, vatAmount: 71.85, vatRate: 19 },
    ]) {
      const read = await readReceiptFile(file(), true, desktop(receipts[6][1], wrong, german));
      expect(read.warnings).toContain(noVatChargedWarning);
      expect(buildExtractedReceipt(file(), read.extracted, december, "", "", 0, german)).toMatchObject({
        grossAmount: 450,
        netAmount: 450,
        vatAmount: 0,
        vatRate: 0,
        note: "",
      });
    }
    // Without a rate anywhere, a VAT that fits no rate of the business keeps the receipt out of Kz 66, named.
    const unrated = await readReceiptFile(
      file(),
      true,
      desktop("Scan ohne lesbare Beträge ".repeat(3), { grossAmount: 450, vatAmount: 19 }, german),
    );
    const kept = buildExtractedReceipt(file(), unrated.extracted, december, "", "", 0, german);
    expect(kept).toMatchObject({ vatRate: "mixed", netAmount: 431, vatAmount: 19 });
    expect(kept.note).toContain("Gemischter Beleg ohne Aufteilung je Steuersatz");
  });

  it.each([
    [
      "a bakery printing only the VAT of each rate",
      `Bäckerei Krustenkunst
Roggenbrot 3,80
2 Brötchen 0,90
Kaffee to go 2,40
Gesamt 7,10
enth. MwSt 7 % 0,31
enth. MwSt 19 % 0,38
16.12.2026 07:12`,
      7.1,
      "Gemischter Beleg ohne Aufteilung je Steuersatz",
    ],
    [
      "a VAT misread by OCR",
      `Kiosk Ecke
Zeitschrift 10,00
Summe 10,00
MwSt 19 % 2,50
16.12.2026`,
      10,
      "passt nicht zu 19 %",
    ],
  ])("holds back %s, named", async (_name, text, gross, problem) => {
    const local = buildExtractedReceipt(file(), parseReceiptText(text, german), december, "", "", 0, german);
    expect(local).toMatchObject({ grossAmount: gross, status: "new" });
    expect(local.note).toMatch(/^Zählt nicht zur Vorsteuer/);
    expect(local.note).toContain(problem);
    // A provider reading the gross alone is not completed from it: no VAT is guessed.
    const read = await readReceiptFile(file(), true, desktop(text, { grossAmount: gross }, german));
    const stored = buildExtractedReceipt(file(), read.extracted, december, "", "", 0, german);
    expect(stored).toMatchObject({ grossAmount: gross, vatAmount: 0, status: "new" });
    expect(stored.doubts).toContain("Steuersatz wurde nicht erkannt, ohne USt erfasst; bitte prüfen.");
  });

  it("reads a supplier's credit note as negative throughout, however it prints its amounts", async () => {
    const credit = (amounts: [string, string, string]) => `Versandhaus Birkental GmbH
Gutschrift Nr. GS-2026-12
Datum 16.12.2026
Rücksendung Drucker ${amounts[0]} €
Nettobetrag ${amounts[1]} €
USt 19 % ${amounts[2]} €
Gesamtbetrag ${amounts[0]} €`;
    const negative = { grossAmount: -119, netAmount: -100, vatAmount: -19, vatRate: 19 };
    for (const text of [credit(["119,00", "100,00", "19,00"]), credit(["-119,00", "-100,00", "-19,00"])]) {
      expect(parseReceiptText(text, german)).toMatchObject(negative);
      // The provider's positive reading of a credit note, or its gross alone, is stored negative and said so.
      for (const answer of [{ grossAmount: 119, netAmount: 100, vatAmount: 19, vatRate: 19 }, { grossAmount: -119 }]) {
        const read = await readReceiptFile(file(), true, desktop(text, answer, german));
        const stored = buildExtractedReceipt(file(), read.extracted, december, "", "", 0, german);
        expect(stored).toMatchObject({ ...negative, status: "new" });
        expect(stored.note).toBe("Gutschrift: Beträge negativ erfasst, die Vorsteuer (Kz 66) sinkt um 19,00\u00a0€.");
      }
    }
    // A credit note naming the invoice it corrects, its total named as the credit's.
    const reduction = `Möbel Schmidt GmbH
Gutschrift zu Rechnung 2026-112
Datum 16.12.2026
Preisnachlass wegen Mangel 50,00 €
zzgl. 19% USt 9,50 €
Gutschriftbetrag 59,50 €`;
    for (const answer of [{ grossAmount: 59.5, netAmount: 50, vatAmount: 9.5, vatRate: 19 }, { grossAmount: 59.5 }]) {
      const read = await readReceiptFile(file(), true, desktop(reduction, answer, german));
      expect(buildExtractedReceipt(file(), read.extracted, december, "", "", 0, german)).toMatchObject({
        grossAmount: -59.5,
        netAmount: -50,
        vatAmount: -9.5,
        note: "Gutschrift: Beträge negativ erfasst, die Vorsteuer (Kz 66) sinkt um 9,50\u00a0€.",
      });
    }
    expect(
      parseReceiptText(credit(["119,00", "100,00", "19,00"]).replace("Gutschrift Nr.", "Credit note for invoice")),
    ).toMatchObject(negative);
    // A corrected invoice or an exchange may raise or lower the amount: it keeps the sign it prints,
    // unless it says that it takes goods back.
    const corrected = (title: string, item: string) =>
      credit(["119,00", "100,00", "19,00"]).replace("Gutschrift", title).replace("Rücksendung", item);
    for (const title of ["Rechnungskorrektur", "Umtauschbeleg"])
      expect(parseReceiptText(corrected(title, "Lieferung"))).toMatchObject({ grossAmount: 119, vatAmount: 19 });
    expect(parseReceiptText(corrected("Rechnungskorrektur", "Rücksendung"))).toMatchObject(negative);
    expect(parseReceiptText(corrected("Umtauschbeleg", "Rücksendung"))).toMatchObject({ grossAmount: 119 });
    // A till's refund receipt names itself in its title as well, and the provider's positive
    // reading of it lowers the input VAT too.
    for (const title of ["RÜCKGABEBELEG", "Erstattungsbeleg Nr. 5512", "Rückerstattung", "STORNO-BON 0815"]) {
      const refund = `Modehaus Seidel\n${title}\n16.12.2026\nHose Stretch 49,95\nErstattung EUR 49,95\nMwSt 19% 7,98`;
      const refunded = { grossAmount: -49.95, netAmount: -41.97, vatAmount: -7.98 };
      expect(parseReceiptText(refund, german), title).toMatchObject(refunded);
      const answer = { grossAmount: 49.95, netAmount: 41.97, vatAmount: 7.98, vatRate: 19 };
      const read = await readReceiptFile(file(), true, desktop(refund, answer, german));
      expect(buildExtractedReceipt(file(), read.extracted, december, "", "", 0, german), title).toMatchObject(refunded);
    }
    // A deposit credited on a till receipt is an item line: the purchase stays positive.
    expect(
      parseReceiptText("Getränkeland\nWasser 4,99\nGutschrift Pfand -0,75\nSumme 4,24\nMwSt 19 % 0,68\n16.12.2026"),
    ).toMatchObject({ grossAmount: 4.24, vatAmount: 0.68, vatRate: 19 });
  });

  it("keeps a correct provider reading when the local reading of the hint does not add up", async () => {
    const scrambled = "Laden Mitte\nSumme 50,00\nMwSt 19 % 50,00";
    const read = await readReceiptFile(file(), true, desktop(scrambled, { grossAmount: 119, vatRate: 19 }, german));
    expect(buildExtractedReceipt(file(), read.extracted, december, "", "", 0, german)).toMatchObject({
      grossAmount: 119,
      netAmount: 100,
      vatAmount: 19,
      vatRate: 19,
      note: "Rechnungsdatum nicht gelesen, Monatsende 31.12.2026 eingesetzt; bitte prüfen.",
    });
  });
});

describe("receipts held back", () => {
  const textFile = (text: string, rates: readonly number[]) =>
    readReceiptFile(new File([text], "beleg.txt", { type: "text/plain" }), false, {
      isDesktop: () => false,
      readDocumentText: async () => ({ text, warnings: [] }),
      receiptRates: rates,
    });

  it.each([
    [
      "a Swiss café",
      `Café Bellevue
16.12.2026 10:22
2 Café crème CHF 9.80
1 Croissant CHF 3.50
Total CHF 13.30
TVA 8.1% incl. CHF 1.00`,
      german,
      "CHF",
    ],
    [
      "a British shop, at an Austrian rate",
      `The Bookshop Ltd
16/12/2026 14:10
Notebook £8.00
Pens £4.00
Total £12.00
VAT 20% £2.00`,
      austrian,
      "GBP",
    ],
    [
      "an invoice in US dollars at 19 %",
      `Acme Cloud Inc.
Invoice No. AC-2026-1212
Invoice date 2026-12-16
Subtotal USD 100.00
VAT 19% USD 19.00
Total USD 119.00`,
      german,
      "USD",
    ],
  ])("keeps no figures of %s in another currency", async (_name, text, rates, code) => {
    const reason = `Beleg in Fremdwährung ${code}`;
    expect(parseReceiptText(text, rates)).toMatchObject({ currency: code });
    await expect(textFile(text, rates)).rejects.toThrow(reason);
    // Nor those of a provider that read them all.
    const full = { grossAmount: 12, netAmount: 10, vatAmount: 2, vatRate: 20 };
    await expect(readReceiptFile(file(), true, desktop(text, full, rates))).rejects.toThrow(reason);
  });

  it("keeps no figures of a provider that names another currency than the euro", async () => {
    const text = "Laden Sonne\n16.12.2026\nSumme 119,00\ninkl. 19% MwSt 19,00";
    const answer = { grossAmount: 119, netAmount: 100, vatAmount: 19, vatRate: 19, currency: "usd" };
    await expect(readReceiptFile(file(), true, desktop(text, answer, german))).rejects.toThrow(
      "Beleg in Fremdwährung USD",
    );
  });

  it("names a provider's gross that the receipt's own text gives otherwise", async () => {
    const text = "Laden Sonne\n16.12.2026\nArtikel 119,00\nSumme 119,00\ninkl. 19% MwSt 19,00";
    const answer = { grossAmount: "1.190,00", netAmount: "1000", vatAmount: "190", vatRate: 19 };
    const read = await readReceiptFile(file(), true, desktop(text, answer, german));
    const stored = buildExtractedReceipt(file(), read.extracted, december, "", "", 0, german);
    expect(stored).toMatchObject({ grossAmount: 1190, status: "new" });
    expect(stored.doubts?.map((doubt) => doubt.replace(/\u00a0/g, " "))).toEqual([
      "Der Text des Belegs nennt Brutto 119,00 €, die Auslesung 1.190,00 €. Bitte Betrag prüfen.",
    ]);
  });

  it.each([
    [
      "a 7 % bakery at 19 %",
      "Bäckerei Korn\nDatum 16.12.2026\nTorte 107,00\nSumme 107,00\ninkl. 7 % MwSt 7,00",
      { grossAmount: 107, netAmount: 89.92, vatAmount: 17.08, vatRate: 19 },
      ["Der Text des Belegs nennt USt 7,00 €, die Auslesung 17,08 €. Bitte USt und Steuersatz prüfen."],
    ],
    [
      "a market's 7/19 % table at 19 % alone",
      "Frischemarkt Kaiser oHG\nWasser 2,94 A\nMilch 1,09 B\nSUMME EUR 5,60\nA 19% 1,21 0,23 1,44\nB 7% 3,89 0,27 4,16\n16.12.2026",
      { grossAmount: 5.6, netAmount: 4.71, vatAmount: 0.89, vatRate: 19 },
      [
        "Der Text des Belegs nennt USt 0,50 €, die Auslesung 0,89 €. Bitte USt und Steuersatz prüfen.",
        "Der Beleg nennt 7 % und 19 %, gelesen wurde nur 19 %; bitte USt je Steuersatz prüfen.",
      ],
    ],
  ])("names a provider's VAT that the receipt's own text gives otherwise: %s", async (_name, text, answer, notes) => {
    const read = await readReceiptFile(file(), true, desktop(text, answer, german));
    const stored = buildExtractedReceipt(file(), read.extracted, december, "", "", 0, german);
    expect(stored).toMatchObject({ ...answer, status: "new" });
    expect(stored.doubts?.map((doubt) => doubt.replace(/\u00a0/g, " "))).toEqual(notes);
  });

  it.each([
    [
      "a butcher's rate guessed from its trade",
      "Metzgerei Huber\nDorfplatz 1\n16.12.2026\nSumme 21,40",
      receiptWarnings.foodRate,
    ],
    [
      "a VAT derived where the rate was read as the VAT",
      "Laden Mitte\n05.12.2026\nNetto 200,00\nMwSt 19 % 19,00\nBrutto 238,00",
      receiptWarnings.vatDerived,
    ],
    [
      "a gross taken from the largest item",
      "Imbiss Nord\nCurrywurst 4,50\nPommes 3,00\nMwSt 19% enthalten\n16.12.2026",
      receiptWarnings.grossGuessed,
    ],
  ])("completes no provider reading with %s", async (_name, text, warning) => {
    expect(parseReceiptText(text, german).warnings).toContain(warning);
    // The provider read no figures: none come from the doubtful local reading either.
    const read = await readReceiptFile(file(), true, desktop(text, {}, german));
    const stored = buildExtractedReceipt(file(), read.extracted, december, "", "", 0, german);
    expect(stored).toMatchObject({ grossAmount: 0, vatAmount: 0, status: "new" });
    expect(stored.note).toMatch(/^Zählt nicht zur Vorsteuer/);
  });

  it.each([
    [
      "names the guessed rate of a butcher's receipt",
      "Metzgerei Huber\nDorfplatz 1\n16.12.2026\nSumme 21,40",
      { grossAmount: 21.4, vatRate: 7, vatAmount: 1.4 },
      receiptWarnings.foodRate,
    ],
    [
      "guesses no rate over a printed one the business does not have",
      "Bäckerei Krume\n01.08.2020\nBrot 5,25\nSumme 5,25\nMwSt 5% enthalten",
      { grossAmount: 5.25, vatAmount: 0 },
      "Steuersatz wurde nicht erkannt",
    ],
  ])("%s in the doubts of a text file read locally", async (_name, text, expected, note) => {
    const read = await textFile(text, german);
    const stored = buildExtractedReceipt(file(), read.extracted, december, "", "", 0, german);
    expect(stored).toMatchObject({ ...expected, status: "new" });
    expect(stored.doubts?.join(" ")).toContain(note);
  });

  it("reads no part of an amount OCR misread with a letter for a digit", () => {
    const bakery = "Bäckerei Morgenrot\nBrötchen 4x 1,6O\nKuchen 3,S0\nSumme 1O,50\nMwSt 7% O,69\n16.12.2026";
    const read = parseReceiptText(bakery, german);
    expect(read.grossAmount).toBeUndefined();
    // A blank OCR put among the digits of a total leaves no amount of its last digits, and no
    // other amount (the VAT) becomes the total in its place.
    for (const vatLine of ["inkl. MwSt 19%", "MwSt 19% 2,00"])
      expect(parseReceiptText(`Laden Grün\nSumme 1 2,50\n${vatLine}\n16.12.2026`, german).grossAmount).toBeUndefined();
    // Nor does a blank next to a separator, among the digits or a letter in a grouped amount
    // leave part of it as an amount of its own.
    for (const total of [
      "12 ,40",
      "12 .40",
      "2 .365,55",
      "10. 000,01",
      "1 0.000,01",
      "1.533, 01",
      "3.63 3,51",
      "4.5O7,32",
    ]) {
      const spaced = parseReceiptText(`Laden Grün\nBrot 3,50\nSumme ${total} EUR\ninkl. MwSt 7%\n16.12.2026`, german);
      expect(spaced.grossAmount, total).toBeUndefined();
      expect(spaced.warnings.join(" "), total).toContain(`„${total}“`);
    }
    expect(
      parseReceiptText("Kiosk Ecke\nSumme 4.566,52\ninkl. 19 % MwSt 729,l1\n16.12.2026").warnings.join(" "),
    ).toContain("„729,l1“");
    // A rate OCR split with a blank is still the rate of its table line.
    expect(parseReceiptText("Markt Mitte\nSumme 183,67\nA 1 9% 154,34 29,33 183,67\n16.12.2026", german)).toMatchObject(
      { grossAmount: 183.67, netAmount: 154.34, vatAmount: 29.33, vatRate: 19 },
    );
    expect(read.warnings).toContain(
      "OCR hat Beträge unleserlich gelesen („1,6O“, „3,S0“, „1O,50“); diese Beträge wurden nicht übernommen. Bitte Betrag und Steuer manuell prüfen.",
    );
    const lookAlike: Record<string, string> = { "0": "O", "5": "S", "1": "l", "8": "B" };
    fc.assert(
      fc.property(fc.integer({ min: 100, max: 9999999 }), fc.nat(), (cents, pick) => {
        const total = `${Math.floor(cents / 100)},${String(cents % 100).padStart(2, "0")}`;
        // After the comma a 1 stays: "0,5l" is a quantity, not a misread amount.
        const comma = total.indexOf(",");
        const at = [...total].flatMap((char, index) =>
          char in lookAlike && !(char === "1" && index > comma) ? [index] : [],
        );
        fc.pre(at.length > 0);
        const index = at[pick % at.length];
        const misread = total.slice(0, index) + lookAlike[total[index]] + total.slice(index + 1);
        const text = `Laden Mitte\nSumme ${misread}\nMwSt 19 % enthalten\n16.12.2026`;
        const result = parseReceiptText(text, german);
        expect(result.grossAmount, text).toBeUndefined();
        expect(result.warnings.join(" "), text).toContain(`„${misread}“`);
      }),
    );
  });
});

describe("amounts OCR garbled", () => {
  const money = (cents: number) =>
    `${Math.floor(cents / 100)
      .toString()
      .replace(/\B(?=(\d{3})+(?!\d))/g, ".")},${String(cents % 100).padStart(2, "0")}`;
  const lookAlike: Record<string, string> = { "0": "O", "1": "l", "5": "S", "8": "B" };
  /** The line with one OCR fault at a digit or separator: a letter for a digit, a blank among the digits, the other separator, a blank before the separator. */
  const garble = (line: string, kind: string, pick: number): string => {
    const at = [...line].flatMap((char, index) =>
      (kind === "swap" || kind === "space" ? /[.,]/ : kind === "letter" ? /[0158]/ : /\d/).test(char) ? [index] : [],
    );
    if (at.length === 0) return line;
    const index = at[pick % at.length];
    const char = line[index];
    const replaced =
      kind === "letter"
        ? lookAlike[char]
        : kind === "blank"
          ? ` ${char}`
          : kind === "swap"
            ? char === ","
              ? "."
              : ","
            : ` ${char}`;
    return line.slice(0, index) + replaced + line.slice(index + 1);
  };

  it("reads no garbled amount as another one without saying so", async () => {
    await fc.assert(
      fc.asyncProperty(
        fc.array(fc.integer({ min: 100, max: 5_000_000 }), { minLength: 1, maxLength: 2 }),
        fc.constantFrom("table", "inline", "labelled", "rate only"),
        fc.constantFrom("letter", "blank", "swap", "space"),
        fc.nat(),
        fc.nat(),
        async (grosses, layout, kind, line, pick) => {
          // A small receipt may name its rate only: its VAT follows from the gross.
          const parts = grosses.slice(0, layout === "rate only" ? 1 : 2).map((gross, index) => {
            const rate = [19, 7][index];
            const vat = Math.round((gross * rate) / (100 + rate));
            return { rate, gross, vat, net: gross - vat };
          });
          const sum = (key: "gross" | "net" | "vat") => parts.reduce((total, part) => total + part[key], 0);
          const lines = [
            "Markt Lindenhof",
            "Datum 14.12.2026",
            // No number before an item's price: "Artikel 1 740,51" may be read as 1.740,51.
            ...parts.map((part, index) => `Artikel ${"AB"[index]} ${money(part.gross)}`),
            `Summe ${money(sum("gross"))}`,
            ...(layout === "table"
              ? [
                  "MwSt-Satz Netto MwSt Brutto",
                  ...parts.map(
                    (part, index) =>
                      `${"AB"[index]} ${part.rate}% ${money(part.net)} ${money(part.vat)} ${money(part.gross)}`,
                  ),
                ]
              : layout === "inline" || layout === "rate only"
                ? parts.map((part) => `inkl. ${part.rate} % MwSt ${layout === "inline" ? money(part.vat) : ""}`.trim())
                : [`Netto ${money(sum("net"))}`, ...parts.map((part) => `MwSt ${part.rate} % ${money(part.vat)}`)]),
          ];
          const at = 2 + (line % (lines.length - 2));
          lines[at] = garble(lines[at], kind, pick);
          const text = lines.join("\n");
          const read = await readReceiptFile(new File([text], "beleg.txt", { type: "text/plain" }), false, {
            isDesktop: () => false,
            readDocumentText: async () => ({ text, warnings: [] }),
            receiptRates: german,
          }).catch(() => undefined);
          if (!read) return;
          const stored = buildExtractedReceipt(file(), read.extracted, december, "", "", 0, german);
          if (stored.note === "")
            expect([stored.grossAmount, stored.netAmount, stored.vatAmount], text).toEqual([
              sum("gross") / 100,
              sum("net") / 100,
              sum("vat") / 100,
            ]);
        },
      ),
      { numRuns: 300 },
    );
  });
});

describe("whatever the provider answers", () => {
  const amount = fc.oneof(
    fc.double({ noNaN: false }),
    fc.integer({ min: -100000, max: 100000 }).map((cents) => cents / 100),
    fc.constantFrom(1e15, -0, 0, 119, 100, 19, "1.190,00", "119,00 €", "abc", "", null),
  );
  const rate = fc.oneof(fc.constantFrom(0, 7, 19, 10, 13, 20, 16, "mixed", "19 %", "x", null), fc.double());
  const answer = fc.record(
    {
      grossAmount: amount,
      netAmount: amount,
      vatAmount: amount,
      vatRate: rate,
      invoiceDate: fc.constantFrom("2026-03-05", "31.02.2026", "2026-02-30", "gestern", "05.03.2026"),
      vatSplit: fc.record(
        { gross7: amount, net7: amount, vat7: amount, gross19: amount, net19: amount, vat19: amount, gross20: amount },
        { requiredKeys: [] },
      ),
    },
    { requiredKeys: [] },
  );
  const hint = fc.constantFrom(
    "",
    receipts[0][1],
    receipts[2][1],
    receipts[6][1],
    "Laden Mitte\nSumme 50,00\nMwSt 19 % 50,00",
    "Versandhaus Birkental GmbH\nGutschrift Nr. GS-2026-12\nNettobetrag 100,00 €\nUSt 19 % 19,00 €\nGesamtbetrag 119,00 €",
    "Taxi Müller\nFahrpreis 23,50 €\nTrinkgeld 1,50 €\nGesamt 25,00 €\nIm Fahrpreis enthalten 7 % MwSt: 1,54 €",
  );

  it("stores no receipt whose figures do not add up, or that holds VAT at 0 %, without a warning", async () => {
    await fc.assert(
      fc.asyncProperty(answer, hint, fc.constantFrom(german, austrian), async (raw, text, rates) => {
        let stored;
        try {
          const read = await readReceiptFile(file(), true, desktop(text || "x".repeat(45), raw, rates));
          stored = buildExtractedReceipt(file(), read.extracted, december, "", "", 0, rates);
        } catch (error) {
          stored = buildUnreadableReceipt(file(), december, "", "", String(error));
        }
        expect(stored.status).toBe("new");
        if (stored.vatRate === 0) expect(stored.vatAmount).toBe(0);
        const problems = receiptFigureProblems(stored, rates);
        if (problems.length > 0 && stored.supplier !== "Nicht ausgelesen")
          expect(stored.note).toMatch(/Zählt nicht zur Vorsteuer/);
        if (stored.supplier === "Nicht ausgelesen") expect(stored).toMatchObject({ grossAmount: 0, vatAmount: 0 });
      }),
      { numRuns: 200 },
    );
  });
});

describe("provider answers in odd forms", () => {
  const scan = "Scan ohne lesbare Beträge ".repeat(3);
  const stored = async (answer: object, text = scan) => {
    const read = await readReceiptFile(file(), true, desktop(text, answer, german));
    return buildExtractedReceipt(file(), read.extracted, december, "", "", 0, german);
  };

  it.each([
    ["a fraction", { grossAmount: 119, vatRate: 0.19 }, { netAmount: 100, vatAmount: 19, vatRate: 19 }],
    [
      "a fraction in text",
      { grossAmount: 107, netAmount: 100, vatAmount: 7, vatRate: "0,07" },
      { netAmount: 100, vatAmount: 7, vatRate: 7 },
    ],
    [
      "a point and a per cent sign",
      { grossAmount: 119, vatRate: "19.0 %" },
      { netAmount: 100, vatAmount: 19, vatRate: 19 },
    ],
  ])("reads a rate given as %s as its per cent", async (_name, answer, expected) => {
    const receipt = await stored({ supplier: "Laden Mitte", invoiceDate: "2026-12-05", ...answer });
    expect(receipt).toMatchObject({ grossAmount: answer.grossAmount, ...expected, note: "" });
  });

  it.each([
    ["after the month", "2027-01-04", "Rechnungsdatum 04.01.2027 liegt nach dem Monatsende 31.12.2026"],
    ["in the future", "2031-12-05", "Rechnungsdatum 05.12.2031 liegt nach dem Monatsende 31.12.2026"],
    ["years before", "2016-12-05", "Rechnungsdatum 05.12.2016 liegt mehr als ein Jahr vor dem Monat 12/2026"],
  ])("names a date %s on the receipt", async (_name, invoiceDate, note) => {
    const answer = { supplier: "Laden Mitte", grossAmount: 119, netAmount: 100, vatAmount: 19, vatRate: 19 };
    const receipt = await stored({ ...answer, invoiceDate });
    expect(receipt).toMatchObject({ invoiceDate, status: "new" });
    expect(receipt.note).toContain(note);
  });

  it.each([
    ["5. Dezember 2026", "2026-12-05"],
    ["2026/12/05", "2026-12-05"],
    ["2026-12-05T09:30:00+01:00", "2026-12-05"],
    ["2026-02-30", undefined],
    ["12/05/2026", undefined],
    ["gestern", undefined],
  ])("takes the provider's date %j as %j", async (invoiceDate, expected) => {
    const answer = { supplier: "Laden Mitte", grossAmount: 119, netAmount: 100, vatAmount: 19, vatRate: 19 };
    const receipt = await stored({ ...answer, invoiceDate });
    expect(receipt.invoiceDate).toBe(expected ?? "2026-12-31");
    if (!expected) expect(receipt.note).toContain("Monatsende 31.12.2026 eingesetzt");
  });

  it("finds an invoice read from its PDF and again from a photo as a duplicate", async () => {
    const text = receipts.find(([name]) => name.startsWith("DIY store invoice"))?.[1] ?? "";
    const fromPdf = await readReceiptFile(file(), true, desktop(text, { grossAmount: 1233.65 }, german));
    const first = buildExtractedReceipt(file(), fromPdf.extracted, december, "a1", "fp-pdf", 1, german);
    const photo = new File([new Uint8Array([255, 216, 255])], "IMG_2041.jpg", { type: "image/jpeg" });
    const answer = {
      supplier: "BAUMARKT HOBELSPAN",
      invoiceNumber: "2026-03-1187",
      invoiceDate: "09.03.2026",
      grossAmount: "1.233,65",
      netAmount: 1036.68,
      vatAmount: 196.97,
      vatRate: 19,
    };
    const fromPhoto = await readReceiptFile(photo, true, desktop("", answer, german));
    const second = buildExtractedReceipt(photo, fromPhoto.extracted, december, "a2", "fp-photo", 2, german);
    expect(findDuplicateReceipt(second, [first])).toMatchObject({ matchedBy: "invoice-number" });
  });

  it("names each seller of a marketplace file holding several invoices", async () => {
    const two = `Rechnung
Verkauft von: Elektro Versand GmbH
Rechnungsdatum 05.03.2026
Rechnungsnummer DE6001234AB
USB-C Kabel 2m 2 8,40 € 19% 10,00 € 20,00 €
Rechnungsbetrag 20,00 €
USt. % Zwischensumme (ohne USt.) USt.
19% 16,81 € 3,19 €
Rechnung
Verkauft von: Buchhandel Seite GmbH
Rechnungsdatum 05.03.2026
Rechnungsnummer DE6001299CD
Fachbuch Steuern 1 13,08 € 7% 14,00 € 14,00 €
Rechnungsbetrag 14,00 €
USt. % Zwischensumme (ohne USt.) USt.
7% 13,08 € 0,92 €`;
    const note =
      "Die Datei enthält Rechnungen mehrerer Verkäufer (Elektro Versand GmbH, Buchhandel Seite GmbH): jede Rechnung bitte als eigenen Beleg erfassen; Beträge bitte prüfen.";
    const local = buildExtractedReceipt(file(), parseReceiptText(two, german), december, "", "", 0, german);
    expect(local.doubts).toContain(note);
    // The provider reading the first invoice only: the receipt says the file holds more.
    const answer = { grossAmount: 20, netAmount: 16.81, vatAmount: 3.19, vatRate: 19 };
    const read = await readReceiptFile(file(), true, desktop(two, answer, german));
    const stored = buildExtractedReceipt(file(), read.extracted, december, "", "", 0, german);
    expect(stored).toMatchObject({ grossAmount: 20, supplier: "Elektro Versand GmbH", status: "new" });
    expect(stored.doubts).toContain(note);
  });

  it("names the seller of a marketplace invoice, not its label", () => {
    const text = receipts.find(([name]) => name.startsWith("marketplace"))?.[1] ?? "";
    expect(parseReceiptText(text, german).supplier).toBe("Elektro Versand GmbH");
    expect(parseReceiptText("Sold by Acme Cloud Ltd\nTotal EUR 10.00", german).supplier).toBe("Acme Cloud Ltd");
  });
});
