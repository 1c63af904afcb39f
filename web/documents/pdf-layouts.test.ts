import { describe, expect, it } from "vitest";
import { formatDate } from "../accounting/money";
import type { Quote } from "../invoicing/records";
import { todayIsoDate } from "../invoicing/today";
import {
  interFontFiles,
  pdfRectangles,
  pdfText,
  pdfWords,
  rowsInsideAndAbove,
  run,
  solidPng,
  uncompressedPdf,
  writeTemp,
} from "./document-test-support";
import {
  fitText,
  PdfCharacterError,
  renderCreditNoteCancellationPdf,
  renderCreditNotePdf,
  renderInvoiceCancellationPdf,
  renderInvoicePdf,
  renderQuotePdf,
} from "./pdf-layouts";
import { germanCustomer, germanSender, invoiceWith, item } from "./xrechnung-fixtures";

const fontFiles = interFontFiles();
const pngLogo = `data:image/png;base64,${Buffer.from(solidPng(400, 100)).toString("base64")}`;

function tenItems() {
  return Array.from({ length: 10 }, (_, index) => item(`i${index}`, `Zeile ${index + 1}`, index + 1, 10, 19));
}

describe("text fitting", () => {
  const byLength = (text: string) => Array.from(text).length;
  it.each([
    ["abcdefghij", 7, "abcd..."],
    ["Hallo Welt Test", 12, "Hallo Wel..."],
    ["  viel \n\t Raum  ", 20, "viel Raum"],
    ["abcd", 3, ""],
    ["abcdefgh", 2, ""],
    ["   ", 10, ""],
  ])("fits %j into %d as %j", (text, width, expected) => {
    expect(fitText(text, byLength, width)).toBe(expected);
  });
});

describe("PDF layouts", () => {
  it.each([
    ["without logo", undefined],
    ["with logo", pngLogo],
  ])("draws 8 of 10 rows inside the item frame and above the totals box (%s)", async (_label, logoDataUrl) => {
    const invoice = invoiceWith(tenItems());
    const bytes = await renderInvoicePdf(invoice, germanCustomer, { ...germanSender, logoDataUrl }, { fontFiles });
    const words = pdfWords(bytes);
    const rowStarts = words.filter((word) => word.text === "Zeile");
    expect(rowStarts.map((word) => words[words.indexOf(word) + 1].text)).toEqual(["1", "2", "3", "4", "5", "6", "7", "8"]);
    const rowWords = words.filter((word) => rowStarts.some((start) => Math.abs(word.bottom - start.bottom) < 1));
    // Description, number, quantity, price, rate and line amount; the euro signs count as words.
    expect(rowWords).toHaveLength(8 * 8);
    const rectangles = pdfRectangles(bytes);
    const frame = rectangles.find((rectangle) => rectangle.width === 487 && rectangle.height > 28);
    const totals = rectangles.find((rectangle) => rectangle.width === 164 && rectangle.height === 92);
    expect(frame && totals).toBeTruthy();
    expect(rowsInsideAndAbove(rowWords, frame!, totals!)).toEqual([]);
    // The totals cover all ten items: 550 net, 104.50 VAT.
    const text = pdfText(bytes);
    expect(text).toMatch(/Netto\s+550,00 €/);
    expect(text).toMatch(/Umsatzsteuer\s+104,50 €/);
    expect(text).toMatch(/Brutto\s+654,50 €/);
  });

  it("embeds both Inter faces and shortens a long description to its column", async () => {
    const long = "Konzeption, Gestaltung und Umsetzung der neuen Unternehmenswebsite mit Shop";
    const bytes = await renderInvoicePdf(invoiceWith([item("a", long, 1, 100, 19)]), germanCustomer, germanSender, {
      fontFiles,
      mode: "hybrid-einvoice",
    });
    const fonts = run("pdffonts", [writeTemp(bytes, "pdf")]).output;
    expect(fonts).toMatch(/Inter-Regular\S*\s+CID TrueType\s+Identity-H\s+yes/);
    expect(fonts).toMatch(/Inter-Bold\S*\s+CID TrueType\s+Identity-H\s+yes/);
    const words = pdfWords(bytes);
    const description = words.filter((word) => word.left >= 66 && word.right < 250 && Math.abs(word.bottom - words.find((w) => w.text === "Konzeption,")!.bottom) < 1);
    expect(description.at(-1)?.text.endsWith("...")).toBe(true);
    expect(description.at(-1)!.right).toBeLessThanOrEqual(66 + 180 + 0.5);
    const text = pdfText(bytes);
    expect(text).toContain("E-Rechnung");
    expect(text).toContain("ZUGFeRD/Factur-X-PDF mit eingebetteter EN16931-XML.");
    expect(text).toContain("Fällig bis 14.04.2026.");
  });

  it("scales a 400 × 100 logo to 164 × 41 below y 780 and moves the sender block and rule", async () => {
    const bytes = await renderInvoicePdf(invoiceWith(tenItems().slice(0, 1)), germanCustomer, { ...germanSender, logoDataUrl: pngLogo }, { fontFiles });
    const content = uncompressedPdf(bytes);
    expect(content).toMatch(/1 0 0 1 54 739 cm\n(?:[^\n]*\n){0,4}164 0 0 41 0 0 cm\n/);
    expect(content).toContain("1 0 0 1 54 723 Tm");
    expect(content).toContain("54 660 m\n541 660 l");
    const unreadableLogo = await renderInvoicePdf(invoiceWith([]), null, { ...germanSender, logoDataUrl: "data:image/webp;base64,UklGRg==" }, { fontFiles });
    // An image the page cannot convert leaves the document without logo.
    expect(uncompressedPdf(unreadableLogo)).toContain("1 0 0 1 54 768 Tm");
  });

  it("falls back to the standard fonts when the font files cannot be loaded", async () => {
    const bytes = await renderInvoicePdf(invoiceWith([item("a", "Grüße", 1, 1037.44, 19)]), germanCustomer, germanSender);
    const fonts = run("pdffonts", [writeTemp(bytes, "pdf")]).output;
    expect(fonts).toMatch(/Helvetica\s+Type 1\s+WinAnsi\s+no/);
    expect(fonts).not.toContain("Inter");
    expect(pdfText(bytes)).toMatch(/Brutto\s+1\.234,55 €/);
  });

  it.each([
    ["Inter", fontFiles],
    ["Helvetica", null],
  ])("refuses a character that %s lacks with a German message", async (_label, files) => {
    const customer = { ...germanCustomer, companyName: "Łódź Sp. z o.o." };
    const rendering = renderInvoicePdf(invoiceWith(tenItems().slice(0, 1)), customer, germanSender, { fontFiles: files });
    await expect(rendering).rejects.toBeInstanceOf(PdfCharacterError);
    await expect(rendering).rejects.toThrow("Das Zeichen „Ł“ (U+0141) ist in der Schrift des PDF-Dokuments nicht enthalten.");
  });

  it("draws cancellations with negative amounts and credit-note cancellations with positive ones", async () => {
    const invoice = invoiceWith([item("a", "Beratung", 2, 50, 19)], { cancellationNumber: "ST-RE-2026-001", cancellationDate: "2026-04-05" });
    const cancellation = pdfText(await renderInvoiceCancellationPdf(invoice, germanCustomer, germanSender, { fontFiles }));
    expect(cancellation).toContain("Stornorechnung");
    expect(cancellation).toContain("ST-RE-2026-001");
    expect(cancellation).toMatch(/-50,00 €\s+19%\s+-119,00 €/);
    expect(cancellation).toMatch(/Brutto\s+-119,00 €/);
    expect(cancellation).toContain("Stornodatum: 05.04.2026");
    expect(cancellation).toContain("Zur Rechnung: RE-2026-001");
    expect(cancellation).toContain("Storno zur Rechnung RE-2026-001 vom 31.03.2026. Grund: -");
    expect(cancellation).toContain("ZUGFeRD/Factur-X-E-Stornorechnung mit eingebetteter EN16931-XML.");

    const creditCancellation = pdfText(
      await renderCreditNoteCancellationPdf(invoice, germanCustomer, germanSender, "ST-GS-1", "GS-1", "2026-04-02", "2026-04-09", "Irrtum", {
        fontFiles,
      }),
    );
    expect(creditCancellation).toContain("Storno zur Gutschrift");
    expect(creditCancellation).toContain("Zur E-Gutschrift: GS-1");
    expect(creditCancellation).toMatch(/Brutto\s+119,00 €/);
    expect(creditCancellation).toContain("Storno zur E-Gutschrift GS-1 vom 02.04.2026. Grund: Irrtum");
  });

  it("dates a credit note without issue date today and names its invoice", async () => {
    const invoice = invoiceWith([item("a", "Beratung", 1, 100, 19)]);
    const text = pdfText(await renderCreditNotePdf(invoice, germanCustomer, germanSender, undefined, { fontFiles, mode: "hybrid-credit-note" }));
    expect(text).toContain("E-Gutschrift");
    expect(text).toContain("GS-RE-2026-001");
    expect(text).toContain(`Gutschriftdatum: ${formatDate(todayIsoDate())}`);
    expect(text).toContain("Gutschrift zur Rechnung RE-2026-001 vom 31.03.2026.");
  });

  it("draws quotes with their own footer lines and no recipient without customer", async () => {
    const quote: Quote = {
      id: "qv-quote-1",
      quoteNumber: "2026-001",
      customerId: "",
      quoteDate: "2026-03-01",
      validUntil: "2026-03-31",
      note: "",
      items: [item("a", "Website", 1.5, 1000, 19)],
    };
    const text = pdfText(await renderQuotePdf(quote, null, germanSender, { fontFiles }));
    expect(text).toContain("Angebot");
    expect(text).toContain("Empfänger offen");
    expect(text).toContain("Angebotsdatum: 01.03.2026");
    expect(text).toContain("Gültig bis: 31.03.2026");
    expect(text).toMatch(/1,5\s+1\.000,00 €\s+19%\s+1\.785,00 €/);
    expect(text).toContain("Steuernummer: 30/123/45678 · Finanzamt: Finanzamt Berlin Mitte · Bank: Berliner Bank");
    expect(text).toContain("IBAN: de02 1203 0000 0000 2020 51");
    expect(text).not.toContain("PDF-Druckansicht.");
  });
});
