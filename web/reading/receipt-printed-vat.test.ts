import { describe, expect, it } from "vitest";
import type { Receipt } from "../accounting/records";
import { confirmedStatus } from "../accounting/receipt-figures";
import { computeVatSummary } from "../accounting/vat-summary";
import { providerDesktop, receiptFile } from "./test-desktop";
import { buildExtractedReceipt, buildUnreadableReceipt } from "./receipt-builders";
import { readReceiptFile } from "./receipt-reading";

// The provider's reading checked against what the receipt's own text prints: its sign, every
// rate with its figures, its totals, and what the text says it is.

const march = { id: "2026-03", year: 2026, month: 3 };
const german = [19, 7, 0];

async function stored(text: string, answer: object, photo = false): Promise<Receipt> {
  const file = receiptFile(photo);
  try {
    const read = await readReceiptFile(
      file,
      true,
      providerDesktop(text, { invoiceDate: "2026-03-12", ...answer }, photo, german),
    );
    return buildExtractedReceipt(file, read.extracted, march, "", "", 0, german);
  } catch (error) {
    return buildUnreadableReceipt(file, march, "", "", String(error));
  }
}

/** The input VAT (Kz 66) of a receipt once it is saved as it was read. */
const kz66 = (receipt: Receipt) =>
  computeVatSummary(march.id, [], [{ ...receipt, status: confirmedStatus(receipt, german) }]).inputVat;
const doubtText = (receipt: Receipt) => (receipt.doubts ?? []).join(" ").replace(/\u00a0/g, " ");

const rewe = (lines: string) => `REWE Markt GmbH\nMusterstr. 1\n${lines}\nDatum 12.03.2026`;
const kaisers = `Kaiser's Tengelmann\nFiliale 4711\nKaffee 3,74 1\nButter 12,21 2\nSUMME 15,95\n1 MwSt 19% von 3,74\n2 MwSt 7% von 12,21\nDatum 12.03.2026`;
const penny = `PENNY Markt GmbH\nBrot 2,14 B\nReiniger 2,89 A\nSumme 5,03\nMwSt Netto MwSt Brutto\nA 19% 2,43 0,46 2,89\nB 7% 2,00 0,14 2,14\nGesamtbetrag 4,43 0,60 5,03\nDatum 12.03.2026`;
const dm = `dm-drogerie markt GmbH + Co. KG\nRechnung\nRechnungsnummer 123456\nAuftragsdatum 01.03.2026\nRechnungsdatum 04.03.2026\nSumme Artikel 14,20 €\nVersandkosten 4,95 €\nRabatt vor Rechnungsbetrag -2,50 €\nMwSt-Satz Brutto Netto MwSt\n(1) 19,00 % 16,65 € 13,99 € 2,66 €\nRechnungsbetrag 16,65 €\nGutschein -5,00 €\nZahlungsbetrag 11,65 €`;
const stamps = `Deutsche Post Filiale\nDatum 05.03.2026\nBriefmarken 14,99 0 %\nVersandkarton 2,49 19 %\nSumme 17,48\nMwSt 19 % 0,40\nNetto 2,09`;
const correction = `Versandhaus Nordlicht GmbH\nRechnungskorrektur Nr. RK-2026-44\nDatum 10.03.2026\nRücksendung Jacke 119,00 €\nNettobetrag 100,00 €\nMwSt 19 % 19,00 €\nGesamtbetrag 119,00 €\nDer Betrag wird Ihrem Konto gutgeschrieben.`;
const twoReceipts = `Edeka Center Lindner\nDatum 12.03.2026\nSUMME EUR 49,74\nMwSt 7 % 3,25\nEdeka Center Lindner\nDatum 12.03.2026\nSUMME EUR 60,08\nMwSt 7 % 3,93\nKartenzahlung EUR 109,82`;

describe("the provider's reading against the receipt's own figures", () => {
  it.each([
    [
      "a deposit refund with its minus apart, read unsigned",
      rewe("PFANDRUECKGABE - 0,25\nSUMME EUR - 0,25\nA= 19,0% - 0,21 - 0,04 - 0,25"),
      { grossAmount: 0.25, netAmount: 0.21, vatAmount: 0.04, vatRate: 19 },
      { grossAmount: -0.25, vatAmount: -0.04 },
      ["Als Gutschrift gelesen („negativer Gesamtbetrag“)"],
    ],
    [
      "a deposit refund OCR garbled, read unsigned",
      rewe("PFANDRUECKGABE - 0, 25\nSUMME EUR - 0, 25\nA= 19,0% - 0, 25 - 0, 04 - 0, 25"),
      { grossAmount: 0.25, netAmount: 0.21, vatAmount: 0.04, vatRate: 19 },
      { grossAmount: -0.25, vatAmount: -0.04 },
      ["Als Gutschrift gelesen", "OCR hat Beträge unleserlich gelesen („0, 25“"],
    ],
    [
      "a return with the minus after its figures, read unsigned",
      rewe("RUECKGABE JACKE 24,99-\nSUMME EUR 24,99-\nA= 19,0% 21,00- 3,99- 24,99-"),
      { grossAmount: 24.99, netAmount: 21, vatAmount: 3.99, vatRate: 19 },
      { grossAmount: -24.99, vatAmount: -3.99 },
      ["Als Gutschrift gelesen"],
    ],
    [
      "a scan printing two rates, read at one",
      kaisers,
      { grossAmount: 15.95, netAmount: 13.4, vatAmount: 2.55, vatRate: 19 },
      { grossAmount: 15.95, vatAmount: 2.55 },
      ["Der Beleg nennt 7 % und 19 %, gelesen wurde nur 19 %; bitte USt je Steuersatz prüfen."],
    ],
    [
      "a VAT table with a totals row, read at one rate",
      penny,
      { grossAmount: 5.03, netAmount: 4.7, vatAmount: 0.33, vatRate: 7 },
      { grossAmount: 5.03, vatAmount: 0.33 },
      ["Der Beleg nennt 7 % und 19 %, gelesen wurde nur 7 %", "Der Text des Belegs nennt USt 0,60 €"],
    ],
    [
      "a split read with another VAT at one rate",
      penny,
      {
        grossAmount: 5.03,
        netAmount: 4.39,
        vatAmount: 0.64,
        vatRate: "mixed",
        vatSplit: { gross7: 2.14, net7: 2, vat7: 0.14, gross19: 2.89, net19: 2.39, vat19: 0.5 },
      },
      { grossAmount: 5.03, vatAmount: 0.64 },
      [
        "Der Beleg nennt zu 19 % Brutto 2,89 € und USt 0,46 €, gelesen wurde Brutto 2,89 € und USt 0,50 €",
        "Der Text des Belegs nennt USt 0,60 €, die Auslesung 0,64 €",
      ],
    ],
    [
      "stamps at 0 % beside a box at 19 %, read at 19 % alone",
      stamps,
      { grossAmount: 17.48, netAmount: 14.69, vatAmount: 2.79, vatRate: 19 },
      { grossAmount: 17.48, vatAmount: 2.79 },
      ["Der Beleg nennt 0 % und 19 %, gelesen wurde nur 19 %"],
    ],
    [
      "a correction that credits returned goods, read positive",
      correction,
      { grossAmount: 119, netAmount: 100, vatAmount: 19, vatRate: 19 },
      { grossAmount: -119, vatAmount: -19 },
      ["Als Gutschrift gelesen („Rechnungskorrektur Nr. RK-2026-44 … Rücksendung“)"],
    ],
    [
      "a file with two receipts paid together, read as one",
      twoReceipts,
      { grossAmount: 109.82, netAmount: 102.64, vatAmount: 7.18, vatRate: 7 },
      { grossAmount: 109.82 },
      ["Die Datei enthält wohl zwei Belege (49,74 € und 60,08 €, zusammen bezahlt 109,82 €)"],
    ],
  ])("holds %s with a doubt", async (_name, text, answer, figures, doubts) => {
    for (const photo of [false, true]) {
      const receipt = await stored(text, answer, photo);
      expect(receipt, text).toMatchObject({ ...figures, status: "new" });
      for (const doubt of doubts) expect(doubtText(receipt), `${photo ? "photo" : "PDF"}\n${text}`).toContain(doubt);
      if (doubts.length > 0) expect(kz66(receipt)).toBe(0);
    }
  });

  it.each([
    [
      "an online invoice with a discount and a voucher",
      dm,
      { grossAmount: 16.65, netAmount: 13.99, vatAmount: 2.66, vatRate: 19 },
      2.66,
    ],
    [
      "a scan printing two rates, read with both",
      kaisers,
      {
        grossAmount: 15.95,
        netAmount: 14.55,
        vatAmount: 1.4,
        vatRate: "mixed",
        vatSplit: { gross7: 12.21, net7: 11.41, vat7: 0.8, gross19: 3.74, net19: 3.14, vat19: 0.6 },
      },
      1.4,
    ],
    [
      "stamps and a box read with both parts",
      stamps,
      {
        grossAmount: 17.48,
        netAmount: 17.08,
        vatAmount: 0.4,
        vatRate: "mixed",
        vatSplit: { gross0: 14.99, net0: 14.99, gross19: 2.49, net19: 2.09, vat19: 0.4 },
      },
      0.4,
    ],
    [
      "a refund read with its signs",
      rewe("RUECKGABE JACKE 24,99-\nSUMME EUR 24,99-\nA= 19,0% 21,00- 3,99- 24,99-"),
      { grossAmount: -24.99, netAmount: -21, vatAmount: -3.99, vatRate: 19 },
      -3.99,
    ],
    [
      "a return with its total signed and net and VAT unsigned",
      `Baumarkt Kessler\nDatum 12.03.2026\nRückgabe Schrauben -11,90\nSumme -11,90\nNetto 10,00\n19% MwSt 1,90`,
      { grossAmount: -11.9, netAmount: 10, vatAmount: 1.9, vatRate: 19 },
      -1.9,
    ],
  ])("counts %s as it prints it, without a doubt", async (_name, text, answer, vat) => {
    for (const photo of [false, true]) {
      const receipt = await stored(text, answer, photo);
      expect(receipt.doubts, `${photo ? "photo" : "PDF"}\n${text}`).toBeUndefined();
      expect(kz66(receipt)).toBe(vat);
    }
  });

  it("takes no copy mark a provider read as the supplier", async () => {
    const text = `DUPLIKAT\nREWE Markt GmbH\nMilch 1,19 B\nSUMME EUR 1,19\nB= 7,0% 1,11 0,08 1,19\nDatum 12.03.2026`;
    const receipt = await stored(text, {
      supplier: "DUPLIKAT",
      grossAmount: 1.19,
      netAmount: 1.11,
      vatAmount: 0.08,
      vatRate: 7,
    });
    expect(receipt.supplier).toBe("REWE Markt GmbH");
  });
});
