import { describe, expect, it } from "vitest";
import type { PdfPageLike, PdfRenderer } from "../extraction/pdf-renderer";
import { readFileSync } from "node:fs";
import type { Receipt } from "../accounting/records";
import { computeVatSummary, ustvaFieldValues } from "../accounting/vat-summary";
import { readXRechnung, rootElementName, type IncomingEInvoiceSummary } from "../documents/xrechnung-reader";
import { askBatchConsent, askReceiptConsent, isPdfOrImageFile } from "./receipt-files";
import {
  buildEInvoiceReceipt,
  readEInvoiceText,
  reverseChargeWarning,
  selfBilledWarning,
  unreadableEInvoiceReason,
  zeroRateWithVatReason,
} from "./einvoice-receipt";
import { buildExtractedReceipt, buildUnreadableReceipt, duplicateReceiptMessage } from "./receipt-builders";
import { desktopUnreachableMessage, plausibilityProblems, readReceiptFile } from "./receipt-reading";
import { ocrRenderScale, prepareProviderUpload } from "./provider-reading";
import { type ReceiptReadingEnvironment } from "./reading-environment";
import { receipt } from "../accounting/test-fixtures";

const march = { id: "2026-03", year: 2026, month: 3 };

function pdf(name = "beleg.pdf") {
  return new File([new Uint8Array([37, 80, 68, 70])], name, { type: "application/pdf", lastModified: 1234 });
}

function fakeRenderer(pages: number, pageText: string, width = 595.28): PdfRenderer {
  const page: PdfPageLike = {
    getTextContent: async () => ({ items: pageText ? [{ str: pageText }] : [] }),
    getViewport: ({ scale }) => ({ width: width * scale, height: 842 * scale }),
    render: () => ({ promise: Promise.resolve() }),
  };
  return { open: async () => ({ numPages: pages, getPage: async () => page }) };
}

function env(overrides: Partial<ReceiptReadingEnvironment> = {}): Partial<ReceiptReadingEnvironment> {
  return {
    isDesktop: () => false,
    isProviderConfigured: () => false,
    confirm: () => true,
    canDraw: () => true,
    drawPageAsJpeg: async () => new Blob(["jpeg"], { type: "image/jpeg" }),
    readDocumentText: async () => ({ text: "OCR Text", warnings: [] }),
    requestReceiptExtraction: async () => ({ ok: false, json: async () => ({}) }),
    ...overrides,
  };
}

describe("provider upload", () => {
  it("sends a page image with OCR hint below 40 characters of text, the PDF with its text from 40 on, a two-page PDF unchanged", async () => {
    const short = await prepareProviderUpload(
      pdf("Rechnung.PDF"),
      env({ loadRenderer: async () => fakeRenderer(1, "x".repeat(39)) }),
    );
    expect(short.file.name).toBe("Rechnung-seite-1.jpg");
    expect(short.file.type).toBe("image/jpeg");
    expect(short.textHint).toBe("OCR Text");

    const long = await prepareProviderUpload(pdf(), env({ loadRenderer: async () => fakeRenderer(1, "y".repeat(40)) }));
    expect(long.file.name).toBe("beleg.pdf");
    expect(long.textHint).toBe("y".repeat(40));

    const twoPages = await prepareProviderUpload(pdf(), env({ loadRenderer: async () => fakeRenderer(2, "") }));
    expect(twoPages).toMatchObject({ textHint: "", warnings: [] });
    expect(twoPages.file.name).toBe("beleg.pdf");
  });

  it("keeps the image with a warning when OCR fails and sends the PDF when drawing is impossible", async () => {
    const failed = await prepareProviderUpload(
      pdf(),
      env({
        loadRenderer: async () => fakeRenderer(1, ""),
        readDocumentText: async () => Promise.reject(new Error("x")),
      }),
    );
    expect(failed).toMatchObject({ textHint: "", warnings: ["Lokale OCR konnte den Beleghinweis nicht lesen."] });
    const noContext = await prepareProviderUpload(
      pdf(),
      env({ loadRenderer: async () => fakeRenderer(1, ""), drawPageAsJpeg: async () => null }),
    );
    expect(noContext.file.name).toBe("beleg.pdf");
  });

  it.each([
    [500, 2.6],
    [2000, 1.4],
    [1000, 2.2],
    [595.28, 2.6],
  ])("renders a page %d units wide at scale %d", (width, scale) => {
    expect(ocrRenderScale(width)).toBeCloseTo(scale, 6);
  });
});

describe("plausibility", () => {
  const photo = { name: "beleg.jpg", type: "image/jpeg" };
  const csv = { name: "beleg.csv", type: "text/csv" };
  it.each([
    [{ supplier: "Bäcker", grossAmount: 100, netAmount: 84.03, vatAmount: 15.97, vatRate: 19 }, []],
    [{ supplier: "Bäcker", grossAmount: 100, vatAmount: 36 }, ["USt ist größer als der plausible Anteil vom Brutto"]],
    [
      { supplier: "Bäcker", grossAmount: 100, netAmount: 80, vatAmount: 16, vatRate: 19 },
      ["Netto plus USt passt nicht zum Brutto"],
    ],
    [{ supplier: "Bäcker", grossAmount: 100, netAmount: 83, vatAmount: 15, vatRate: 19 }, []],
    [
      { supplier: "Bäcker", grossAmount: 1, netAmount: 0.9, vatAmount: 0.04, vatRate: 7 },
      ["Netto plus USt passt nicht zum Brutto"],
    ],
    [{ supplier: "Bäcker", grossAmount: 10, vatAmount: 0.02, vatRate: 0 }, []],
    [{ supplier: "Bäcker", grossAmount: 10, vatAmount: 0.03, vatRate: 0 }, ["0%-Beleg enthält USt-Betrag"]],
    [{ supplier: "Bäcker", grossAmount: 100, netAmount: 150, vatAmount: 10, vatRate: "mixed" }, []],
    [{ supplier: "Bäcker", grossAmount: 0 }, ["Brutto ist nicht positiv"]],
  ] as const)("%o gives %o", (extracted, problems) => {
    const result = { extracted: { ...extracted, warnings: [], rawText: "" }, warnings: [], provider: "OpenAI" };
    expect(plausibilityProblems(result, photo)).toEqual(problems);
  });

  it("refuses a local OCR reading of a photo with any warning but not of a text file", () => {
    const result = {
      extracted: { supplier: "Bäcker", grossAmount: 10, warnings: [], rawText: "" },
      warnings: ["Datum fehlt"],
      provider: "lokaler OCR",
    };
    expect(plausibilityProblems(result, photo)).toEqual(["lokale OCR ist für automatische Belegdaten zu unsicher"]);
    expect(plausibilityProblems(result, csv)).toEqual([]);
  });
});

describe("reading a file", () => {
  it("fails in the desktop without provider for a PDF, and reads a text file locally", async () => {
    const desktop = env({ isDesktop: () => true, loadRenderer: async () => fakeRenderer(2, "") });
    await expect(readReceiptFile(pdf(), false, desktop)).rejects.toThrow(desktopUnreachableMessage);
    const textFile = new File(["x"], "beleg.txt", { type: "text/plain" });
    const read = await readReceiptFile(
      textFile,
      false,
      env({
        readDocumentText: async () => ({
          text: "Baumarkt Nord GmbH\nRechnung Nr. 4711\n01.03.2026\nGesamt 119,00 EUR\nMwSt 19% 19,00",
          warnings: [],
        }),
      }),
    );
    expect(read.provider).toBe("lokaler OCR");
    expect(read.extracted.grossAmount).toBe(119);
  });

  it("corrects a form code from the provider with the local reading of the hint and fills missing fields", async () => {
    const answer = {
      ok: true,
      provider: "openai",
      extraction: { supplier: "RE-2026", grossAmount: 119, vatRate: 19, warnings: [] },
    };
    const hint = "Baumarkt Nord GmbH Musterstraße 1 Rechnung Nr. 4711 vom 02.03.2026 Gesamt 119,00 EUR";
    const read = await readReceiptFile(
      pdf(),
      true,
      env({
        loadRenderer: async () => fakeRenderer(1, hint),
        requestReceiptExtraction: async () => ({ ok: true, json: async () => answer }),
      }),
    );
    expect(read.provider).toBe("OpenAI");
    expect(read.extracted.supplier).not.toBe("RE-2026");
    expect(read.warnings[0]).toMatch(/Lieferant wurde aus lokaler OCR|KI lieferte nur einen Formularcode/);
    expect(read.extracted.rawText).toBe(hint);
  });

  const answer = (status: number, body: unknown) => async () => ({
    ok: status >= 200 && status <= 299,
    status,
    json: async () => body,
  });
  it.each([
    [
      "the provider's own message in a 200 answer",
      answer(200, { ok: false, message: "Kontingent erschöpft" }),
      "KI-Belegauslesung fehlgeschlagen: Kontingent erschöpft. Originaldatei wurde gespeichert; Werte bitte prüfen.",
    ],
    [
      "the provider's message with an error status",
      answer(429, { ok: false, message: "Zu viele Anfragen, bitte später erneut versuchen." }),
      "KI-Belegauslesung fehlgeschlagen: Zu viele Anfragen, bitte später erneut versuchen. Originaldatei wurde gespeichert; Werte bitte prüfen.",
    ],
    [
      "an error status without message",
      answer(500, null),
      "KI-Belegauslesung fehlgeschlagen: Provider antwortete mit Status 500. Originaldatei wurde gespeichert; Werte bitte prüfen.",
    ],
    [
      "an answer without reading",
      answer(200, { ok: true }),
      "KI-Belegauslesung fehlgeschlagen: Der Provider hat keine Belegdaten geliefert. Originaldatei wurde gespeichert; Werte bitte prüfen.",
    ],
    [
      "an answer that is no JSON",
      async () => ({ ok: true, status: 200, json: async () => Promise.reject(new SyntaxError("Unexpected token")) }),
      "KI-Belegauslesung fehlgeschlagen: Die Antwort des Providers konnte nicht gelesen werden. Originaldatei wurde gespeichert; Werte bitte prüfen.",
    ],
    [
      "a provider that was not reached",
      answer(502, {
        ok: false,
        message: "Belegauslesung konnte den Desktop-Provider nicht erreichen.",
        detail: "Provider konnte nicht erreicht werden: Connection refused",
      }),
      `${desktopUnreachableMessage} (Provider konnte nicht erreicht werden)`,
    ],
    [
      "a parser's English text behind a 500",
      answer(500, {
        ok: false,
        message: "parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: '<'",
      }),
      "KI-Belegauslesung fehlgeschlagen: Provider antwortete mit Status 500. Originaldatei wurde gespeichert; Werte bitte prüfen.",
    ],
  ])("names %s in the desktop", async (_name, requestReceiptExtraction, message) => {
    const desktop = env({
      isDesktop: () => true,
      loadRenderer: async () => fakeRenderer(2, ""),
      requestReceiptExtraction,
    });
    await expect(readReceiptFile(pdf(), true, desktop)).rejects.toThrow(message);
  });

  it("refuses markup named like a photo or PDF before any provider call", async () => {
    let calls = 0;
    const counting = env({
      isDesktop: () => true,
      isProviderConfigured: () => true,
      requestReceiptExtraction: async () => {
        calls += 1;
        return { ok: true, json: async () => ({}) };
      },
    });
    for (const file of [
      new File(["  <html><script>alert(1)</script></html>"], "kassenbon.png", { type: "" }),
      new File(["\ufeff<svg onload='x'/>"], "rechnung.pdf", { type: "application/pdf" }),
    ]) {
      await expect(readReceiptFile(file, true, counting)).rejects.toThrow(
        `${file.name}: Die Datei enthält HTML/SVG-Code statt eines PDF oder Fotos`,
      );
    }
    expect(calls).toBe(0);
  });

  it("puts the provider's reason before the local reading's problems in the browser", async () => {
    const browser = env({
      loadRenderer: async () => fakeRenderer(2, ""),
      requestReceiptExtraction: answer(200, { ok: false, message: "Kontingent erschöpft" }),
    });
    await expect(readReceiptFile(pdf(), true, browser)).rejects.toThrow(
      /^KI-Belegauslesung fehlgeschlagen: Kontingent erschöpft\. .* Belegauslesung unplausibel: lokale OCR/,
    );
  });

  it.each([
    [
      { grossAmount: "1.190,00", netAmount: "1.000,00", vatAmount: "190,00", vatRate: "19" },
      { grossAmount: 1190, netAmount: 1000, vatAmount: 190, vatRate: 19 },
      [],
    ],
    [{ grossAmount: "119,00 €", vatRate: 19 }, { grossAmount: 119, netAmount: 100, vatAmount: 19 }, []],
    [
      { grossAmount: "1,190.00", netAmount: "1 000,00", vatAmount: "EUR 190.00", vatRate: "19 %" },
      { grossAmount: 1190, netAmount: 1000, vatAmount: 190, vatRate: 19 },
      [],
    ],
    [
      { grossAmount: "1.190", vatRate: 19 },
      { grossAmount: 0 },
      [
        "Bruttobetrag „1.190“ des Providers konnte nicht gelesen werden.",
        "Bruttobetrag konnte nicht sicher erkannt werden.",
      ],
    ],
    [
      { grossAmount: "1,190", vatRate: 19 },
      { grossAmount: 0 },
      [
        "Bruttobetrag „1,190“ des Providers konnte nicht gelesen werden.",
        "Bruttobetrag konnte nicht sicher erkannt werden.",
      ],
    ],
    [{ netAmount: "100,00", vatAmount: "19,00", vatRate: 19 }, { grossAmount: 119 }, []],
    [
      { grossAmount: "einhundert", vatRate: 19 },
      { grossAmount: 0 },
      [
        "Bruttobetrag „einhundert“ des Providers konnte nicht gelesen werden.",
        "Bruttobetrag konnte nicht sicher erkannt werden.",
      ],
    ],
    [{ vatRate: 19 }, { grossAmount: 0 }, ["Bruttobetrag konnte nicht sicher erkannt werden."]],
    [
      { grossAmount: 1e15, vatRate: 19 },
      { grossAmount: 0, vatAmount: 0 },
      [
        "Bruttobetrag des Providers hat mehr als 12 Stellen vor dem Komma und wurde verworfen.",
        "Bruttobetrag konnte nicht sicher erkannt werden.",
      ],
    ],
    [
      { grossAmount: 119, vatRate: 19, invoiceDate: "31.02.2026" },
      { grossAmount: 119, invoiceDate: "2026-03-31" },
      ["Rechnungsdatum „31.02.2026“ des Providers ist kein gültiges Datum und wurde nicht übernommen."],
    ],
    [{ grossAmount: 119, vatRate: 19, invoiceDate: "05.03.2026" }, { invoiceDate: "2026-03-05" }, []],
    [{ grossAmount: 119, vatRate: 19, invoiceDate: "05.03.26" }, { invoiceDate: "2026-03-05" }, []],
    [{ grossAmount: 119, vatRate: 19, invoiceDate: "2026-03-05T14:33:00Z" }, { invoiceDate: "2026-03-05" }, []],
    [
      { grossAmount: 119, vatRate: 19, invoiceDate: "2026-02-30T10:00:00" },
      { invoiceDate: "2026-03-31" },
      ["Rechnungsdatum „2026-02-30T10:00:00“ des Providers ist kein gültiges Datum und wurde nicht übernommen."],
    ],
  ])("reads provider amounts %o as German texts or warns", async (extraction, expected, warnings) => {
    const read = await readReceiptFile(
      pdf(),
      true,
      env({
        loadRenderer: async () => fakeRenderer(2, ""),
        requestReceiptExtraction: answer(200, {
          ok: true,
          provider: "openai",
          extraction: { supplier: "Baumarkt Nord GmbH", ...extraction },
        }),
      }),
    );
    expect(read.warnings).toEqual(warnings);
    expect(buildExtractedReceipt(pdf(), read.extracted, march)).toMatchObject(expected);
  });

  it("reads an Austrian business's receipt locally at its own rates", async () => {
    const read = await readReceiptFile(
      new File(["x"], "beleg.txt", { type: "text/plain" }),
      false,
      env({
        receiptRates: [20, 13, 10, 0],
        readDocumentText: async () => ({
          text: "Gasthof Alpenblick\n05.03.2026\nUSt 10% 1,00\nSumme 11,00",
          warnings: [],
        }),
      }),
    );
    expect(read.extracted).toMatchObject({ vatRate: 10, netAmount: 10, vatAmount: 1, grossAmount: 11 });
  });

  it("asks no question in the desktop and never sends a file that is neither PDF nor image", async () => {
    const noPrompt = env({
      isDesktop: () => true,
      isProviderConfigured: () => false,
      confirm: () => Promise.reject() as never,
    });
    expect(askReceiptConsent("Beleg", pdf(), noPrompt)).toBe(false);
    expect(askBatchConsent(3, noPrompt)).toBe(false);
    expect(askReceiptConsent("Beleg", new File(["x"], "a.csv"), env())).toBe(false);
  });
});

describe("receipt files", () => {
  it.each([
    [{ name: "kasse.jpg", type: "image/jpeg" }, true],
    [{ name: "scan.PDF", type: "" }, true],
    [{ name: "foto.heic", type: "application/octet-stream" }, true],
    [{ name: "logo.svg", type: "image/svg+xml" }, false],
    [{ name: "bild.png", type: "image/svg+xml" }, false],
    [{ name: "logo.svg", type: "" }, false],
    [{ name: "notiz.txt", type: "text/plain" }, false],
  ])("%o is a PDF or photo: %s", (file, expected) => {
    expect(isPdfOrImageFile(file)).toBe(expected);
  });
});

describe("receipt builders", () => {
  it("stores a read mixed receipt with the split's sums and a read single-rate receipt with computed net", () => {
    const nbsp = "\u00a0";
    const split = {
      gross0: 0,
      net0: 0,
      vat0: 0,
      gross7: 53.5,
      net7: 50,
      vat7: 3.5,
      gross19: 119,
      net19: 100,
      vat19: 19,
    };
    const mixed = buildExtractedReceipt(
      { name: "kasse.jpg" },
      { vatRate: "mixed", vatSplit: split, warnings: [], rawText: "" },
      march,
    );
    // Without a read date the month's last day stands in, said so.
    expect(mixed).toMatchObject({
      note: "Rechnungsdatum nicht gelesen, Monatsende 31.03.2026 eingesetzt; bitte prüfen.",
      grossAmount: 172.5,
      netAmount: 150,
      vatAmount: 22.5,
      supplier: "kasse",
      invoiceDate: "2026-03-31",
      inbox: true,
    });
    expect(mixed.vatSplit).toEqual(split);
    expect(mixed.id).toMatch(/^receipt-\d+-[0-9a-z]{6}$/);
    // A read gross the split does not meet is kept and named, never replaced by the split's sum.
    const contradicting = buildExtractedReceipt(
      { name: "kasse.jpg" },
      { vatRate: "mixed", vatSplit: split, grossAmount: 1, warnings: [], rawText: "" },
      march,
    );
    expect(contradicting).toMatchObject({ grossAmount: 1, status: "new" });
    expect(contradicting.note).toContain(`Aufteilung ergibt Brutto 172,50${nbsp}€, Beleg 1,00${nbsp}€`);
    const single = buildExtractedReceipt(
      { name: "a.pdf" },
      { supplier: " Baumarkt ", grossAmount: 119, vatRate: 19, warnings: [], rawText: "" },
      march,
      "att-1",
      "9-abc",
    );
    expect(single).toMatchObject({
      supplier: "Baumarkt",
      netAmount: 100,
      vatAmount: 19,
      attachmentId: "att-1",
      attachmentFingerprint: "9-abc",
    });
    expect(buildUnreadableReceipt({ name: "x.pdf" }, march)).toMatchObject({
      supplier: "Nicht ausgelesen",
      grossAmount: 0,
      source: "upload",
    });
  });

  it("turns an XRechnung into a checked receipt whose rate follows the country's receipt rates", () => {
    const summary = (net: number, vat: number): IncomingEInvoiceSummary => ({
      format: "xrechnung-ubl",
      sellerName: "Lieferant AG",
      invoiceNumber: "R-1",
      invoiceDate: "2026-03-05",
      netAmount: net,
      vatAmount: vat,
      lineCount: 1,
      issues: [],
    });
    const rateOf = (vat: number, rates: number[]) =>
      buildEInvoiceReceipt({ name: "r.xml" }, summary(100, vat), march, rates).receipt;
    expect(rateOf(19, [19, 7, 0])).toMatchObject({ vatRate: 19, status: "checked", grossAmount: 119 });
    // A rate the business does not have is kept as read and holds the receipt open, named.
    const foreign = rateOf(13, [19, 7, 0]);
    expect(foreign).toMatchObject({ vatRate: 13, status: "new" });
    expect(foreign.note).toContain(
      "Steuersatz 13 % gehört nicht zu den Steuersätzen des Unternehmens (19 %, 7 %, 0 %)",
    );
    expect(rateOf(13, [20, 13, 10, 0]).vatRate).toBe(13);
    // A VAT stated in a 0 % breakdown is never stored at 0 %, nor counted before the user confirms it.
    const zeroWithVat = buildEInvoiceReceipt(
      { name: "r.xml" },
      { ...summary(100, 19), taxSubtotals: [{ percent: 0, taxableAmount: 100, taxAmount: 19, category: "S" }] },
      march,
      [19, 7, 0],
    ).receipt;
    expect(zeroWithVat).toMatchObject({ vatRate: 19, vatAmount: 19, status: "new" });
    expect(zeroWithVat.note).toBe(zeroRateWithVatReason);
  });

  describe("incoming e-invoices written for these tests (each passes the XRechnung validator)", () => {
    const sample = (name: string) => readFileSync(new URL(`./einvoice-samples/${name}`, import.meta.url), "utf8");
    const read = (name: string, text = sample(name)) =>
      buildEInvoiceReceipt({ name }, readXRechnung(text), march, [19, 7, 0]);
    const kz66 = (receipts: Receipt[]) => ustvaFieldValues(computeVatSummary("2026-03", [], receipts)).kz66;

    it.each([
      // file, supplier, gross, net, VAT, rate, status, Kz 66, note
      [
        "rechnung-vorauszahlung.xml",
        "Softwarehaus Nord GmbH",
        2048.44,
        1721.38,
        327.06,
        19,
        "checked",
        327.06,
        "Zahlbetrag laut E-Rechnung 0,00 € (bereits gezahlt 2.048,44 €).",
      ],
      [
        "rechnung-rundung.xml",
        "Mustermann GmbH",
        57.06,
        47.95,
        9.11,
        19,
        "checked",
        9.11,
        "Zahlbetrag laut E-Rechnung 57,08 € (Rundung 0,02 €).",
      ],
      ["rechnung-handelsname.xml", "Wärme & Söhne", 499.8, 420, 79.8, 19, "checked", 79.8, ""],
      ["rechnung-mehrere-saetze.xml", "Mustermann GmbH", 529.24, 454.8, 74.44, "mixed", "checked", 74.44, ""],
      [
        "gutschrift.xml",
        "Mustermann GmbH",
        -138.02,
        -115.98,
        -22.04,
        19,
        "checked",
        -22.04,
        "Gutschrift des Lieferanten: Beträge negativ erfasst, die Vorsteuer sinkt um 22,04 €.",
      ],
      ["rechnung-reverse-charge.xml", "Nordlicht Hosting ApS", 1250, 1250, 0, 0, "new", 0, reverseChargeWarning],
      // Other prefixes, a discount and a charge on the whole invoice, an exempt part with its reason.
      [
        "rechnung-rabatt-steuerfrei.xml",
        "Wärme & Söhne",
        859.3,
        770,
        89.3,
        "mixed",
        "checked",
        89.3,
        "Zahlbetrag laut E-Rechnung 759,30 € (bereits gezahlt 100,00 €).",
      ],
    ] as const)("%s", (name, supplier, gross, net, vat, rate, status, inputVat, note) => {
      const { receipt } = read(name);
      expect(receipt).toMatchObject({
        supplier,
        grossAmount: gross,
        netAmount: net,
        vatAmount: vat,
        vatRate: rate,
        status,
      });
      expect(receipt.note.replace(/\u00a0/g, " ")).toBe(note);
      expect(kz66([receipt])).toBe(inputVat);
    });

    it("keeps the 7/19 % split of several rates and lets a credit note lower the month's input VAT", () => {
      expect(read("rechnung-mehrere-saetze.xml").receipt.vatSplit).toEqual({
        gross0: 0,
        net0: 0,
        vat0: 0,
        gross7: 106.79,
        net7: 99.8,
        vat7: 6.99,
        gross19: 422.45,
        net19: 355,
        vat19: 67.45,
      });
      const month = ["rechnung-rundung.xml", "rechnung-handelsname.xml", "gutschrift.xml"].map(
        (name) => read(name).receipt,
      );
      expect(kz66(month)).toBe(66.87);
    });

    it("keeps an invoice open when its sums disagree or the seller names only a contact", () => {
      // Deliberately broken copies of valid samples.
      const wrongTotal = read(
        "x.xml",
        sample("rechnung-handelsname.xml").replace(
          ">499.80</cbc:TaxInclusiveAmount>",
          ">509.80</cbc:TaxInclusiveAmount>",
        ),
      );
      expect(wrongTotal.receipt).toMatchObject({ grossAmount: 509.8, status: "new" });
      expect(wrongTotal.openReasons).toEqual([
        "E-Rechnung unplausibel: Netto plus USt passt nicht zum Brutto.",
        "Zählt nicht zur Vorsteuer, bis die Werte stimmen: Netto 420,00 € + USt 79,80 € ergibt 499,80 €, nicht Brutto 509,80 €.".replace(
          / €/g,
          "\u00a0€",
        ),
      ]);
      const contactOnly = sample("rechnung-handelsname.xml")
        .replace(/<cac:PartyName>[\s\S]*?<\/cac:PartyName>/, "")
        .replace(/<cac:PartyLegalEntity>[\s\S]*?<\/cac:PartyLegalEntity>/, "");
      expect(read("wartung.xml", contactOnly).receipt.supplier).toBe("wartung");
      const undated = read(
        "x.xml",
        sample("rechnung-handelsname.xml").replace(/<cbc:IssueDate>[^<]*<\/cbc:IssueDate>/, ""),
      );
      expect(undated.receipt).toMatchObject({
        status: "new",
        invoiceDate: "2026-03-31",
        note: "Rechnungsdatum wurde nicht gefunden.",
      });
    });

    it.each([
      [
        "in US dollars",
        "rechnung-mehrere-saetze.xml",
        (xml: string) => xml.replace(/>EUR</g, ">USD<").replace(/currencyID="EUR"/g, 'currencyID="USD"'),
        "Rechnung in Fremdwährung USD",
      ],
      [
        "cut off after its totals",
        "rechnung-mehrere-saetze.xml",
        (xml: string) => xml.slice(0, xml.indexOf("<cac:InvoiceLine>")),
        "E-Rechnung ist unvollständig",
      ],
      [
        "a credit note with negative amounts",
        "gutschrift.xml",
        (xml: string) => xml.replace(/(currencyID="EUR">)(\d)/g, "$1-$2"),
        "Gutschrift mit negativen Beträgen",
      ],
      [
        "that the buyer issued as a self-billed invoice",
        "rechnung-handelsname.xml",
        (xml: string) => xml.replace(">380</cbc:InvoiceTypeCode>", ">389</cbc:InvoiceTypeCode>"),
        selfBilledWarning,
      ],
      [
        "dated after the month",
        "rechnung-handelsname.xml",
        (xml: string) => xml.replace(/<cbc:IssueDate>[^<]*</, "<cbc:IssueDate>2026-04-02<"),
        "Rechnungsdatum 02.04.2026 liegt nach dem Monatsende 31.03.2026",
      ],
      [
        "dated years before the month",
        "rechnung-handelsname.xml",
        (xml: string) => xml.replace(/<cbc:IssueDate>[^<]*</, "<cbc:IssueDate>2016-03-10<"),
        "Rechnungsdatum 10.03.2016 liegt mehr als ein Jahr vor dem Monat 03/2026; bitte prüfen.",
      ],
    ])("keeps an e-invoice %s open and out of Kz 66", (_name, file, change, reason) => {
      const { receipt } = read("x.xml", change(sample(file)));
      expect(receipt.status).toBe("new");
      expect(receipt.note).toContain(reason);
      expect(kz66([receipt])).toBe(0);
    });

    it("reads the file as its writer encoded it: UTF-16, a byte-order mark, Latin-1", async () => {
      const xml = sample("rechnung-handelsname.xml");
      const latin1 = xml.replace('encoding="UTF-8"', 'encoding="ISO-8859-1"');
      for (const bytes of [
        Buffer.from(`\ufeff${xml}`, "utf16le"),
        Buffer.from(xml, "utf16le"),
        Buffer.from(`\ufeff${xml}`, "utf8"),
        Buffer.from(latin1, "latin1"),
      ]) {
        const text = await readEInvoiceText(new Blob([bytes]));
        expect(read("x.xml", text).receipt).toMatchObject({
          supplier: "Wärme & Söhne",
          grossAmount: 499.8,
          vatAmount: 79.8,
          status: "checked",
        });
      }
    });

    it("takes a date with a time zone as its day", () => {
      for (const zone of ["Z", "+01:00", "-05:00"]) {
        const xml = sample("rechnung-handelsname.xml").replace(/(<cbc:IssueDate>[^<]*)</, `$1${zone}<`);
        expect(read("x.xml", xml).receipt).toMatchObject({ invoiceDate: "2026-03-10", status: "checked" });
      }
    });

    it("reads no figures from a comment", () => {
      // Old totals left in comments, ahead of the real ones.
      const old =
        "<!-- <cbc:ID>ALT-1</cbc:ID><cac:TaxTotal><cbc:TaxAmount>19.00</cbc:TaxAmount></cac:TaxTotal>" +
        "<cac:LegalMonetaryTotal><cbc:TaxExclusiveAmount>100.00</cbc:TaxExclusiveAmount>" +
        "<cbc:TaxInclusiveAmount>119.00</cbc:TaxInclusiveAmount></cac:LegalMonetaryTotal> -->";
      const xml = sample("rechnung-handelsname.xml").replace("<cbc:ID>", `${old}<cbc:ID>`);
      expect(read("x.xml", xml).receipt).toMatchObject({
        invoiceNumber: "RE-2026-0313",
        grossAmount: 499.8,
        netAmount: 420,
        vatAmount: 79.8,
        status: "checked",
      });
    });

    it.each([
      ["character references", "<cbc:Name>W&#228;rme &#x26; S&#xF6;hne</cbc:Name>"],
      ["a CDATA section", "<cbc:Name><![CDATA[Wärme & Söhne]]></cbc:Name>"],
      ["a CDATA section beside a reference", "<cbc:Name>W&#xE4;rme <![CDATA[& Söhne]]></cbc:Name>"],
    ])("reads a seller written with %s as its name", (_name, element) => {
      const xml = sample("rechnung-handelsname.xml").replace("<cbc:Name>Wärme &amp; Söhne</cbc:Name>", element);
      expect(read("x.xml", xml).receipt).toMatchObject({ supplier: "Wärme & Söhne", status: "checked" });
    });

    it("takes the invoice number from the document, not from an extension before it", () => {
      const extension =
        '<ext:UBLExtensions xmlns:ext="urn:oasis:names:specification:ubl:schema:xsd:CommonExtensionComponents-2">' +
        '<ext:UBLExtension><cbc:ID>1</cbc:ID><ext:ExtensionContent><sig:Signatur xmlns:sig="urn:x"/>' +
        "</ext:ExtensionContent></ext:UBLExtension></ext:UBLExtensions>";
      const xml = sample("rechnung-handelsname.xml").replace(
        "<cbc:CustomizationID>",
        `${extension}<cbc:CustomizationID>`,
      );
      expect(read("x.xml", xml).receipt).toMatchObject({ invoiceNumber: "RE-2026-0313", status: "checked" });
    });

    it("gives a CII file an unreadable receipt whose note says why", () => {
      const cii =
        '<?xml version="1.0"?><rsm:CrossIndustryInvoice xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100"/>';
      const reason = unreadableEInvoiceReason(readXRechnung(cii), rootElementName(cii));
      expect(reason).toMatch(/^Keine UBL-XRechnung oder UBL-Gutschrift erkannt\. Die Datei ist eine CII-E-Rechnung/);
      const receipt = buildUnreadableReceipt({ name: "cii.xml" }, march, "", "", reason);
      expect(receipt).toMatchObject({ status: "new", grossAmount: 0 });
      expect(receipt.note).toBe(`Werte konnten nicht sicher gelesen werden. Grund: ${reason}`);
    });
  });

  it("names the found receipt in the duplicate message", () => {
    const found = receipt({ id: "r1", periodId: "2026-03", grossAmount: 10, invoiceNumber: "", fileName: "scan.pdf" });
    expect(duplicateReceiptMessage({ receipt: found, matchedBy: "file", reason: "identische Originaldatei" })).toBe(
      "Beleg nicht gespeichert: Bereits vorhanden (scan.pdf). Grund: identische Originaldatei.",
    );
  });
});
