import { describe, expect, it } from "vitest";
import { computeVatSummary } from "../accounting/vat-summary";
import { parseReceiptText } from "../extraction/receipt-text-parser";
import { textLayerRenderer } from "../extraction/test-pdfs";
import { buildExtractedReceipt } from "./receipt-builders";
import { readReceiptFile } from "./receipt-reading";
import type { ReceiptReadingEnvironment } from "./reading-environment";

// Supplier documents that are no plain purchase: credits and cancellations under many titles,
// corrections that do not say which way they go, and receipts stating another country's VAT.
// Each is read locally from text, and as the desktop reads a text PDF whose provider answers the
// printed, positive amounts.

const march = { id: "2026-03", year: 2026, month: 3 };
const countries = { DE: [19, 7, 0], AT: [20, 13, 10, 0] } as const;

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

function textFile(text: string, rates: readonly number[]): Partial<ReceiptReadingEnvironment> {
  return { isDesktop: () => false, readDocumentText: async () => ({ text, warnings: [] }), receiptRates: rates };
}

const pdf = () => new File([new Uint8Array([37, 80, 68, 70])], "beleg.pdf", { type: "application/pdf" });
const txt = () => new File(["x"], "beleg.txt", { type: "text/plain" });

/** A supplier's document with 66,50 € gross at 19 % (10,62 € VAT) under a title. */
const document = (title: string, extra = "") => `Bürobedarf Lindner GmbH
Hauptstraße 4, 80331 München
${title}
Datum 12.03.2026
Druckerpatronen zurück 66,50 €
Nettobetrag 55,88 €
USt 19 % 10,62 €
Gesamtbetrag 66,50 €${extra ? `\n${extra}` : ""}`;
const printed = { grossAmount: 66.5, netAmount: 55.88, vatAmount: 10.62, vatRate: 19 };

describe("credits and cancellations", () => {
  it.each([
    "Gutschrift",
    "Gutschrift Nr. GS-2026-14",
    "Gutschrift zu Rechnung R-2026-101",
    "Stornorechnung Nr. 2026-55",
    "Credit Note CN-17",
    "Gutschrift (Rechnungskorrektur)",
    "Gutschrift / Rechnungskorrektur Nr. 55",
    "Gutschrift-Nr.: GS-2026-3",
    "Gutschriftsanzeige",
    "Rechnung (Gutschrift)",
    "Storno der Rechnung 2026-112",
    "Rechnungsstorno",
    "Stornierung zu Rechnung 2026-112 vom 02.03.2026",
    "RECHNUNGSSTORNO Nr. RS-9",
    "Rückerstattung",
  ])("reads %j as a credit, locally and through the provider, and lowers Kz 66", async (title) => {
    const text = document(title);
    expect(parseReceiptText(text)).toMatchObject({ grossAmount: -66.5, netAmount: -55.88, vatAmount: -10.62 });
    for (const [file, useProvider, env] of [
      [txt(), false, textFile(text, countries.DE)],
      [pdf(), true, desktop(text, printed, countries.DE)],
    ] as const) {
      const read = await readReceiptFile(file, useProvider, env);
      const receipt = buildExtractedReceipt(file, read.extracted, march, "", "", 0, countries.DE);
      expect(receipt).toMatchObject({ grossAmount: -66.5, netAmount: -55.88, vatAmount: -10.62, status: "new" });
      expect(receipt.note).toContain("Gutschrift: Beträge negativ erfasst, die Vorsteuer (Kz 66) sinkt um 10,62");
      // The wording it was read from stays a doubt until the user confirms it.
      expect(receipt.doubts?.join(" ")).toContain(`Als Gutschrift gelesen („${title}“)`);
      expect(computeVatSummary(march.id, [], [{ ...receipt, status: "checked" }]).inputVat).toBe(-10.62);
    }
  });

  it("reads a credit from its wording and from printed negative totals, also when the provider drops the sign", async () => {
    const favour = document("Rechnung Nr. 2026-77", "Betrag zu Ihren Gunsten: 66,50 €");
    const negative = document("Beleg").replace(/(\d+,\d\d €)/g, "-$1");
    for (const text of [favour, negative]) {
      const read = await readReceiptFile(pdf(), true, desktop(text, printed, countries.DE));
      expect(read.extracted).toMatchObject({ grossAmount: -66.5, netAmount: -55.88, vatAmount: -10.62 });
    }
  });

  it.each([
    ["an item line", document("Rechnung Nr. 2026-78", "Gutschrift Pfand -0,25 €")],
    ["a voided item of a till", document("Kassenbon", "STORNO\nDruckerpapier 4,99-")],
    ["an invoice naming the credit it replaces in a sentence", document("Rechnung 2026-79", "Die Gutschrift folgt separat.")],
  ])("keeps an invoice positive where a credit word is %s", (_name, text) => {
    expect(parseReceiptText(text).grossAmount).toBe(66.5);
  });

  it.each(["Rechnungskorrektur Nr. RK-2026-4", "Korrekturrechnung Nr. KR-17", "Korrektur zur Rechnung 2026-112"])(
    "holds back %j with positive amounts, and reads it negative where it prints them so",
    async (title) => {
      const text = document(title);
      for (const [file, useProvider, env] of [
        [txt(), false, textFile(text, countries.DE)],
        [pdf(), true, desktop(text, printed, countries.DE)],
      ] as const) {
        await expect(readReceiptFile(file, useProvider, env)).rejects.toThrow(
          /Rechnungskorrektur: Gutschrift oder Nachberechnung unklar/,
        );
      }
      const negative = text.replace(/(\d+,\d\d €)/g, "-$1");
      const read = await readReceiptFile(pdf(), true, desktop(negative, printed, countries.DE));
      expect(read.extracted.grossAmount).toBe(-66.5);
    },
  );
});

describe("another country's VAT", () => {
  const held = /ausländische Umsatzsteuer ist nicht als Vorsteuer abziehbar/;
  const cases: [string, string, { grossAmount: number; vatAmount?: number; vatRate?: number }][] = [
    [
      "an Italian bar's receipt",
      "Bar Centrale di Rossi\nVia Roma 12, 39100 Bolzano\n14/03/2026\nCaffè 2,50\nTramezzino 20,05\nTOTALE EURO 22,55\ndi cui IVA 10% 2,05",
      { grossAmount: 22.55, vatAmount: 2.05, vatRate: 10 },
    ],
    [
      "a Croatian restaurant",
      "Konoba Mate d.o.o.\nOIB 12345678901\nDatum 14.03.2026\nRiba 31,00\nUkupno 35,03\nPDV 13% 4,03",
      { grossAmount: 35.03, vatAmount: 4.03, vatRate: 13 },
    ],
    [
      "a French hotel",
      "Hôtel du Parc\n75008 Paris\n14/03/2026\nNuitée 136,36\nTotal HT 136,36\nTVA 10% 13,64\nTotal TTC 150,00",
      { grossAmount: 150, vatAmount: 13.64, vatRate: 10 },
    ],
    ["a Dutch shop", "Winkel De Molen B.V.\n14-03-2026\nTotaal 121,00\nBTW 21% 21,00", { grossAmount: 121 }],
    ["a Danish kiosk", "Kiosken ApS\n14.03.2026\nI alt 125,00\nHeraf moms 25% 25,00", { grossAmount: 125 }],
    ["a Czech fuel station", "Benzina s.r.o.\n14.03.2026\nCelkem 121,00\nDPH 21 % 21,00", { grossAmount: 121 }],
    ["a Hungarian motorway toll", "Autópálya Zrt.\n2026.03.14\nÖsszesen 127,00\nÁFA 27% 27,00", { grossAmount: 127 }],
    ["a Polish till receipt", "Sklep Nowak\n2026-03-14\nSUMA PLN 123,00\nPTU A 23,00% 23,00", { grossAmount: 123 }],
    [
      "a Swiss receipt in francs",
      "Bergbahn AG\nCHE-123.456.789 MWST\n14.03.2026\nTotal CHF 54,00\nMWST 8,1 % CHF 4,05",
      { grossAmount: 54 },
    ],
    [
      "an Austrian hotel at 10 %, to a German business by its VAT id",
      "Hotel Alpenblick GmbH\nUID ATU12345678\nDatum 14.03.2026\nNächtigung 110,00\nSumme 110,00\nUSt 10 % 10,00",
      { grossAmount: 110, vatAmount: 10, vatRate: 10 },
    ],
    [
      "an Austrian address with its standard rate, to a German business",
      "Gasthof Post\nHauptplatz 1, A-5020 Salzburg\nDatum 14.03.2026\nSumme 120,00\nMwSt 20 % 20,00",
      { grossAmount: 120, vatAmount: 20, vatRate: 20 },
    ],
  ];

  it.each(cases)("holds back %s for a German and an Austrian business", async (_name, text, answer) => {
    for (const rates of [countries.DE, countries.AT]) {
      // The Austrian receipts are domestic to an Austrian business.
      if (rates === countries.AT && /ATU|A-5020/.test(text)) continue;
      await expect(readReceiptFile(txt(), false, textFile(text, rates)), text).rejects.toThrow(held);
      await expect(readReceiptFile(pdf(), true, desktop(text, answer, rates)), text).rejects.toThrow(held);
    }
  });

  it("holds back a German receipt for an Austrian business by its VAT id or its address", async () => {
    for (const text of [
      "Baumarkt Keller GmbH\nUSt-IdNr. DE123456789\nDatum 14.03.2026\nSumme 119,00\nMwSt 19 % 19,00",
      "Baumarkt Keller GmbH\nIndustriestraße 2, D-80331 München\nDatum 14.03.2026\nSumme 107,00\nMwSt 7 % 7,00",
    ]) {
      await expect(readReceiptFile(pdf(), true, desktop(text, { grossAmount: 119 }, countries.AT))).rejects.toThrow(
        held,
      );
    }
  });

  it.each([
    [
      "a German receipt with its own VAT id",
      "Baumarkt Keller GmbH\nUSt-IdNr. DE123456789\nDatum 14.03.2026\nSumme 119,00\nMwSt 19 % 19,00",
      countries.DE,
      19,
    ],
    [
      "a marketplace seller abroad charging German VAT under its German VAT id",
      "Versand Europa S.à r.l.\n38 avenue Kennedy, L-1855 Luxembourg\nUSt-IdNr. DE814584193\nUmsatzsteuer-ID LU20260743\nDatum 14.03.2026\nSumme 119,00\nMwSt 19 % 19,00",
      countries.DE,
      19,
    ],
    [
      "an Austrian receipt for an Austrian business",
      "Hotel Alpenblick GmbH\nUID ATU12345678\nWien, Österreich\nDatum 14.03.2026\nSumme 110,00\nUSt 10 % 10,00",
      countries.AT,
      10,
    ],
    [
      "a tax advisor's invoice naming depreciation",
      "Steuerkanzlei Brandt\nDatum 14.03.2026\nAfA-Verzeichnis 2025 100,00\nNetto 100,00\nUSt 19 % 19,00\nGesamtbetrag 119,00",
      countries.DE,
      19,
    ],
    [
      "an intra-EU supply without VAT",
      "Forniture Bianchi S.r.l.\nIT01234567890\nDatum 14.03.2026\nTotale 500,00\nSteuerschuldnerschaft des Leistungsempfängers",
      countries.DE,
      // The recipient owes the tax: the receipt prints no rate.
      undefined,
    ],
  ])("reads %s as it prints it, not held back", async (_name, text, rates, rate) => {
    const read = await readReceiptFile(txt(), false, textFile(text, rates));
    expect(read.extracted.vatRate).toBe(rate);
  });
});
