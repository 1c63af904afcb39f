import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { formatDate } from "../accounting/money";
import type { Invoice, Quote } from "../invoicing/records";
import { todayIsoDate } from "../invoicing/today";
import { generatedItems } from "../invoicing/test-fixtures";
import { invoiceTotals } from "../invoicing/totals";
import {
  interFontFiles,
  misplacedWords,
  pdfDrawnText,
  printedForm,
  typedText,
  typedWord,
  pdfPageRectangles,
  pngImage,
  pdfPageWords,
  pdfText,
  pdfWords,
  rowsInsideAndAbove,
  run,
  solidPng,
  uncompressedPdf,
  writeTemp,
  type PdfWord,
} from "./document-test-support";
import { fitText, PdfCharacterError } from "./pdf-painter";
import {
  renderCreditNoteCancellationPdf,
  renderCreditNotePdf,
  renderInvoiceCancellationPdf,
  renderInvoicePdf,
  renderQuotePdf,
} from "./pdf-layouts";
import { wrapText } from "./page-flow";
import { germanCustomer, germanSender, invoiceWith, item } from "./xrechnung-fixtures";
import { quantityText } from "./document-texts";
import { writeRawInvoicePdf } from "./raw-pdf-writer";
import { buildXRechnungInvoice } from "./xrechnung-writer";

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

  it.each([
    ["abc defgh ijklmnopq r", 5, ["abc", "defgh", "ijklm", "nopq", "r"]],
    ["  viel \n\t Raum  ", 20, ["viel Raum"]],
    ["ab cd ef", 5, ["ab cd", "ef"]],
    ["   ", 5, []],
  ])("wraps %j into lines of %d as %j", (text, width, expected) => {
    expect(wrapText(text, byLength, width)).toEqual(expected);
  });
});

type Renderer = (invoice: Invoice) => Promise<Uint8Array>;

const renderers: Array<[string, Renderer]> = [
  [
    "invoice",
    (invoice) => renderInvoicePdf(invoice, germanCustomer, germanSender, { fontFiles, mode: "hybrid-einvoice" }),
  ],
  [
    "quote",
    (invoice) =>
      renderQuotePdf(
        {
          id: "q",
          quoteNumber: "2026-007",
          customerId: "",
          quoteDate: "2026-03-01",
          validUntil: "2026-03-31",
          note: "",
          items: invoice.items,
        },
        germanCustomer,
        germanSender,
        { fontFiles },
      ),
  ],
  [
    "credit note",
    (invoice) =>
      renderCreditNotePdf(invoice, germanCustomer, germanSender, "GS-1", { fontFiles, mode: "hybrid-credit-note" }),
  ],
  [
    "cancellation",
    (invoice) =>
      renderInvoiceCancellationPdf({ ...invoice, cancellationDate: "2026-04-05" }, germanCustomer, germanSender, {
        fontFiles,
      }),
  ],
];

function euroValue(text: string): number {
  return Number(text.replace(/\./g, "").replace(",", "."));
}

/** Line amounts as printed: the bold figure at the right end of each item row. */
function printedLineAmounts(pages: PdfWord[][]): number[] {
  return pages.flatMap((words) =>
    words
      .filter((word) => word.text === "€" && word.right > 515 && word.right < 526)
      .map((euro) => {
        const figure = words.filter(
          (word) => Math.abs(word.bottom - euro.bottom) < 1 && word.right < euro.left && word.right > euro.left - 8,
        );
        return euroValue(figure.at(-1)!.text);
      }),
  );
}

describe("recipient and figures in both PDF writers", () => {
  const longCustomer = {
    ...germanCustomer,
    companyName: "Schreinerei Kaya & Söhne Holzbau und Innenausbau GmbH & Co. KG",
    street: "Industriestraße 123, Gewerbehof Nord, Halle 4",
    country: "Türkei",
  };
  const invoice = invoiceWith([item("a", "Feinschrauben", 0.001, 13.3912, 19), item("b", "Montage", 2.5, 13.39, 7)]);

  it.each([
    [
      "pdf-lib layout",
      (items = invoice.items) => renderInvoicePdf(invoiceWith(items), longCustomer, germanSender, { fontFiles }),
    ],
    ["raw PDF", async (items = invoice.items) => writeRawInvoicePdf(invoiceWith(items), longCustomer, germanSender)],
  ])(
    "%s wraps the recipient's name and address inside the box and prints quantities and prices with their decimals",
    async (_name, render) => {
      const words = pdfWords(await render());
      const box = words.filter(
        (word) => word.left >= 54 && word.right <= 300 && word.top > words.find((w) => w.text === "POSITION")!.top,
      );
      const boxText = box.map((word) => word.text).join(" ");
      for (const part of [longCustomer.companyName, longCustomer.street, "Türkei"]) {
        for (const word of part.split(" ")) expect(boxText).toContain(word);
      }
      expect(boxText).not.toContain("...");
      // Nothing of the address runs into the document box.
      expect(words.filter((word) => word.left < 300 && word.right > 320 && word.top > 560)).toEqual([]);
      const text = pdfText(await render());
      expect(text).toMatch(/0,001\s+13,3912\s?€/);
      expect(text).toMatch(/2,5\s+13,39\s?€/);
      // The largest figures an invoice holds print whole, set smaller where needed.
      const large = pdfText(await render([item("a", "Großauftrag", 99_999.999, 9_999_999.9999, 0)])).replace(/\s/g, "");
      expect(large).not.toContain("...");
      for (const figure of ["99.999,999", "9.999.999,9999€", "999.999.989.990,00€"]) expect(large).toContain(figure);
    },
  );
});

describe("texts the user typed", () => {
  const typedSender = fc.record({
    name: typedText(6),
    ownerName: typedText(4),
    street: typedText(6),
    postalCode: typedWord(8),
    city: typedText(4),
    email: typedWord(40),
    phone: typedText(3),
    taxNumber: typedWord(16),
    vatId: typedWord(16),
    taxOffice: typedText(8),
    bankName: typedText(8),
    iban: typedText(6),
  });
  // Customers and items abroad: Cyrillic and Greek letters among the Latin ones.
  const scripts = ["Ж", "я", "ё", "Ω", "λ", "ά"];
  const typedCustomer = fc.record({
    companyName: typedText(8, 60, scripts),
    contactName: typedText(4, 60, scripts),
    street: typedText(6, 60, scripts),
    postalCode: typedWord(8),
    city: typedText(4, 60, scripts),
    vatId: typedWord(16),
  });
  const typedItems = fc.array(typedText(30, 90, scripts), { minLength: 1, maxLength: 6 });
  const kinds = ["invoice", "cancellation", "credit-note cancellation"] as const;

  it("prints every one whole, never cut, with no word over another or off the page", async () => {
    await fc.assert(
      fc.asyncProperty(
        typedSender,
        typedCustomer,
        typedItems,
        typedWord(24),
        typedText(40, 80),
        fc.constantFrom(...kinds),
        async (senderTexts, customerTexts, descriptions, number, reason, kind) => {
          const sender = { ...germanSender, ...senderTexts };
          const customer = { ...germanCustomer, ...customerTexts };
          const invoice = invoiceWith(
            descriptions.map((description, index) => item(`i${index}`, description, index + 1, 12.5, 19)),
            { invoiceNumber: number, cancellationNumber: `ST-${number}`, cancellationReason: reason },
          );
          const bytes =
            kind === "invoice"
              ? await renderInvoicePdf(invoice, customer, sender, { fontFiles, mode: "hybrid-einvoice" })
              : kind === "cancellation"
                ? await renderInvoiceCancellationPdf(invoice, customer, sender, { fontFiles })
                : await renderCreditNoteCancellationPdf(
                    invoice,
                    customer,
                    sender,
                    `ST-${number}`,
                    `GS-${number}`,
                    "2026-04-01",
                    "2026-04-02",
                    reason,
                    { fontFiles },
                  );
          const drawn = printedForm(pdfDrawnText(bytes));
          const typed = [
            ...Object.values(senderTexts),
            ...Object.values(customerTexts),
            ...descriptions,
            number,
            ...(kind === "invoice" ? [] : [reason]),
          ];
          for (const text of typed) expect(drawn, JSON.stringify(text)).toContain(printedForm(text));
          expect(drawn).not.toContain("...");
          pdfPageWords(bytes).forEach((words, page) => expect(misplacedWords(words), `page ${page + 1}`).toEqual([]));
        },
      ),
      { numRuns: 30, endOnFailure: true },
    );
  }, 180_000);
});

describe("logos", () => {
  const pngUrl = (bytes: Uint8Array) => `data:image/png;base64,${Buffer.from(bytes).toString("base64")}`;
  const logoOf = async (logoDataUrl: string) => {
    const bytes = await renderInvoicePdf(
      invoiceWith([item("a", "Fliesen", 1, 10, 19)]),
      germanCustomer,
      { ...germanSender, logoDataUrl },
      { fontFiles },
    );
    // The logo's image (a transparent one's mask has the same size).
    const image = uncompressedPdf(bytes)
      .split(/\d+ 0 obj/)
      .find((object) => object.includes("/Subtype /Image"));
    return image ? [/\/Width (\d+)/.exec(image)![1], /\/Height (\d+)/.exec(image)![1]].map(Number) : null;
  };

  it.each([
    ["RGBA", { width: 40, height: 20, colourType: 6 }],
    ["16-bit RGB", { width: 40, height: 20, depth: 16 }],
    ["16-bit RGBA", { width: 40, height: 20, depth: 16, colourType: 6 }],
    ["palette with transparency", { width: 40, height: 20, colourType: 3 }],
    ["4-bit palette", { width: 41, height: 7, depth: 4, colourType: 3 }],
    ["1-bit grey", { width: 43, height: 9, depth: 1, colourType: 0 }],
    ["16-bit grey with alpha", { width: 40, height: 20, depth: 16, colourType: 4 }],
    ["interlaced RGBA", { width: 37, height: 19, colourType: 6, interlaced: true }],
    ["interlaced palette", { width: 37, height: 19, colourType: 3, interlaced: true }],
    ["1 × 1", { width: 1, height: 1, colourType: 6 }],
  ])("draws a %s PNG", async (_name, shape) => {
    const size = await logoOf(pngUrl(pngImage(shape)));
    expect(size).toEqual([shape.width, shape.height]);
  });

  it("leaves out a PNG cut off anywhere, and draws the document without it", async () => {
    const shapes = [
      { width: 40, height: 20, colourType: 6 },
      { width: 37, height: 19, colourType: 3, interlaced: true },
      { width: 300, height: 80, depth: 16 },
    ];
    await fc.assert(
      fc.asyncProperty(
        fc.constantFrom(...shapes.map((shape) => pngImage(shape))),
        fc.double({ min: 0, max: 1, maxExcluded: true, noNaN: true }),
        async (png, share) => {
          expect(await logoOf(pngUrl(png.subarray(0, Math.floor(png.length * share))))).toBeNull();
        },
      ),
      { numRuns: 25 },
    );
  });
});

describe("totals box", () => {
  it.each([
    ["pdf-lib layout", (invoice: Invoice) => renderInvoicePdf(invoice, germanCustomer, germanSender, { fontFiles })],
    ["raw PDF", async (invoice: Invoice) => writeRawInvoicePdf(invoice, germanCustomer, germanSender)],
  ])("%s keeps each label whole and clear of its amount, also for nine-digit negatives", async (_name, render) => {
    const large = [item("a", "Halle", 1, 119_326_286.73, 19), item("b", "Dach", 1, 30_804_358.4, 7)];
    for (const items of [large, [large[0]]]) {
      for (const invoice of [
        invoiceWith(items),
        invoiceWith(items.map((entry) => ({ ...entry, unitPrice: -entry.unitPrice }))),
      ]) {
        const pages = pdfPageWords(await render(invoice));
        const words = pages[pages.length - 1];
        const net = words.find((word) => word.text === "Netto")!;
        const gross = words.find((word) => word.text === "Brutto")!;
        // The rows from net down to above the gross, each found by its label's first word at
        // the labels' left edge: each label ends before its amount begins.
        const inBox = words.filter(
          (word) => word.left >= net.left - 1 && word.bottom > gross.top && word.bottom <= net.bottom + 1,
        );
        const anchors = inBox.filter((word) => Math.abs(word.left - net.left) < 1);
        const rows = new Map(
          anchors.map((anchor) => [anchor, inBox.filter((word) => Math.abs(word.bottom - anchor.bottom) < 3)]),
        );
        expect(rows.size).toBe(items.length > 1 ? 3 : 2);
        for (const row of rows.values()) {
          const sorted = row.sort((a, b) => a.left - b.left);
          const text = sorted.map((word) => word.text).join(" ");
          const amount = sorted.findLastIndex((word) => /^-?[\d.]+,\d\d(€)?$/.test(word.text));
          expect(amount, text).toBeGreaterThan(0);
          expect(sorted[amount - 1].right, text).toBeLessThan(sorted[amount].left);
          expect(text).not.toContain("...");
        }
      }
    }
  });
});

describe("cancellation PDF of generated invoices", () => {
  it("prints the exact negative of the invoice, line by line and in every total", async () => {
    const totalsOf = (text: string) =>
      ["Netto", "Brutto"].map((label) => euroValue(new RegExp(`${label}\\s+(-?[\\d.,]+)\\s€`).exec(text)![1]));
    await fc.assert(
      // Amounts up to some ten thousand euros per line print at full size, one word each.
      fc.asyncProperty(generatedItems(10, 100, 500), async (items) => {
        const invoice = invoiceWith(items, { cancellationNumber: "ST-2026-001", cancellationDate: "2026-04-05" });
        const original = await renderInvoicePdf(invoice, germanCustomer, germanSender, { fontFiles });
        const cancellation = await renderInvoiceCancellationPdf(invoice, germanCustomer, germanSender, { fontFiles });
        const lines = printedLineAmounts(pdfPageWords(original));
        expect(lines).toHaveLength(items.length);
        // Quantities and prices print whole, with their decimals.
        const text = pdfText(original);
        for (const entry of items) expect(text).toContain(quantityText(entry.quantity));
        expect(printedLineAmounts(pdfPageWords(cancellation))).toEqual(lines.map((line) => -line || 0));
        const totals = totalsOf(pdfText(original));
        expect(totalsOf(pdfText(cancellation))).toEqual(totals.map((total) => -total || 0));
        expect(totals[1]).toBe(invoiceTotals(items).gross);
      }),
      { numRuns: 12, endOnFailure: true },
    );
  }, 120_000);
});

describe("PDF layouts", () => {
  it.each([
    [13, undefined],
    [30, undefined],
    [30, pngLogo],
  ])(
    "prints all %d items on further pages with the table head, page numbers and totals after the last item",
    async (count, logoDataUrl) => {
      // Net prices from gross entries: line amounts with fractions of a cent.
      const invoice = invoiceWith(
        Array.from({ length: count }, (_, index) => item(`i${index}`, `Zeile ${index + 1}`, 3, 10.07 / 1.19, 19)),
      );
      const bytes = await renderInvoicePdf(invoice, germanCustomer, { ...germanSender, logoDataUrl }, { fontFiles });
      const pages = pdfPageWords(bytes);
      const rectangles = pdfPageRectangles(bytes);
      expect(pages.length).toBeGreaterThan(1);
      const printed: string[] = [];
      pages.forEach((words, index) => {
        expect(words.filter((word) => word.text === "POSITION")).toHaveLength(
          rectangles[index].some((r) => r.width === 487) ? 1 : 0,
        );
        expect(words.map((word) => word.text).join(" ")).toContain(`Seite ${index + 1} von ${pages.length}`);
        const rowStarts = words.filter((word) => word.text === "Zeile");
        const rowWords = words.filter((word) => rowStarts.some((start) => Math.abs(word.bottom - start.bottom) < 1));
        const frame = rectangles[index].find((rectangle) => rectangle.width === 487 && rectangle.height > 28);
        if (rowStarts.length === 0) return;
        // Rows stay inside the frame and above the footer.
        expect(rowsInsideAndAbove(rowWords, frame!, { x: 0, y: 0, width: 595, height: 185 })).toEqual([]);
        // Every page before the last, the first too, is filled down to the footer: no further row would fit.
        if (index < pages.length - 1 && printed.length + rowStarts.length < count)
          expect(rowStarts.at(-1)!.bottom - 22).toBeLessThan(197);
        printed.push(...rowStarts.map((start) => words[words.indexOf(start) + 1].text));
      });
      expect(printed).toEqual(Array.from({ length: count }, (_, index) => String(index + 1)));
      const last = pages.at(-1)!;
      const totals = rectangles.at(-1)!.find((rectangle) => rectangle.width === 164 && rectangle.height === 92)!;
      expect(totals).toBeTruthy();
      const lastRow = last.filter((word) => word.text === "Zeile").at(-1);
      if (lastRow) expect(lastRow.bottom).toBeGreaterThan(totals.y + totals.height);
      // The printed line amounts add up to the printed net.
      const text = pdfText(bytes);
      const net = euroValue(/Netto\s+([\d.,]+) €/.exec(text)![1]);
      const sum = printedLineAmounts(pages).reduce((total, amount) => total + amount, 0);
      expect(printedLineAmounts(pages)).toHaveLength(count);
      expect(Math.round(sum * 100)).toBe(Math.round(net * 100));
      expect(net).toBe(invoiceTotals(invoice.items).net);
      expect(text.match(/Fällig bis 14\.04\.2026\./g)).toHaveLength(1);
    },
  );

  it.each(renderers)("prints every item of a 13-item %s", async (_kind, render) => {
    const invoice = invoiceWith(
      Array.from({ length: 13 }, (_, index) => item(`i${index}`, `Posten ${index + 1}`, 1, 10, index % 2 ? 19 : 7)),
    );
    const pages = pdfPageWords(await render(invoice));
    const numbers = pages.flatMap((words) =>
      words.filter((word) => word.text === "Posten").map((word) => words[words.indexOf(word) + 1].text),
    );
    expect(numbers).toEqual(Array.from({ length: 13 }, (_, index) => String(index + 1)));
    expect(
      pages
        .at(-1)!
        .map((word) => word.text)
        .join(" "),
    ).toContain(`Seite ${pages.length} von ${pages.length}`);
  });

  it("wraps a long description onto further lines of its row instead of cutting it", async () => {
    const long =
      Array.from({ length: 32 }, (_, index) => `Wort${index + 1}`).join(" ") +
      " Edelstahlschienenendkappenset".repeat(3) +
      " Schluss";
    expect(long.length).toBeGreaterThanOrEqual(300);
    const invoice = invoiceWith([item("a", long, 1, 100, 19), item("b", "Nächste Position", 1, 10, 19)]);
    const bytes = await renderInvoicePdf(invoice, germanCustomer, germanSender, { fontFiles, mode: "hybrid-einvoice" });
    const words = pdfWords(bytes);
    const column = words.filter(
      (word) =>
        word.left >= 65 && word.right <= 66 + 180 + 0.5 && word.top < words.find((w) => w.text === "POSITION")!.bottom,
    );
    const next = words.find((word) => word.text === "Nächste")!;
    const description = column.filter((word) => word.bottom > next.top);
    expect(
      description
        .map((word) => word.text)
        .join(" ")
        .replace(/-? /g, " "),
    ).toContain("Wort1 Wort2");
    expect(description.map((word) => word.text).join("")).toBe(long.replace(/ /g, ""));
    expect(description.some((word) => word.text.includes("..."))).toBe(false);
    expect(new Set(description.map((word) => Math.round(word.bottom))).size).toBeGreaterThan(5);
    // The figures stand on the row's first line.
    const firstLine = description[0].bottom;
    expect(words.some((word) => word.text === "100,00" && Math.abs(word.bottom - firstLine) < 1)).toBe(true);
    const text = pdfText(bytes);
    expect(text).toContain("E-Rechnung");
    expect(text).toContain("ZUGFeRD/Factur-X-PDF mit eingebetteter EN16931-XML.");
  });

  it("continues a description taller than a page on the next page", async () => {
    const words = Array.from({ length: 700 }, (_, index) => `w${index + 1}`);
    const bytes = await renderInvoicePdf(
      invoiceWith([item("a", words.join(" "), 1, 10, 19)]),
      germanCustomer,
      germanSender,
      { fontFiles },
    );
    const pages = pdfPageWords(bytes);
    expect(pages.length).toBeGreaterThan(1);
    const printed = pages.flatMap((page) => page.filter((word) => /^w\d+$/.test(word.text)).map((word) => word.text));
    expect(printed).toEqual(words);
  });

  it("names the sender once at the top of page 1 without a logo", async () => {
    const text = pdfText(
      await renderInvoicePdf(invoiceWith([item("a", "Beratung", 1, 100, 19)]), germanCustomer, germanSender, {
        fontFiles,
      }),
    );
    const head = text.slice(0, text.indexOf("Berg & Söhne KG"));
    expect(head.split("Lindenkamp Design GmbH")).toHaveLength(2);
    expect(head).toContain("Selin Arda");
  });

  it("states net and VAT per rate equal to the XML's tax subtotals, and one VAT line for one rate", async () => {
    const mixed = invoiceWith([item("a", "Fliesen verlegen", 50, 63.5, 19), item("b", "Fugenmörtel", 12, 6.65, 7)]);
    const text = pdfText(await renderInvoicePdf(mixed, germanCustomer, germanSender, { fontFiles }));
    expect(text).toMatch(/Netto\s+3\.254,80 €/);
    expect(text).toMatch(/19 % auf 3\.175,00 €:\s+603,25 €/);
    expect(text).toMatch(/7 % auf 79,80 €:\s+5,59 €/);
    expect(text).toMatch(/Brutto\s+3\.863,64 €/);
    expect(text).not.toContain("Umsatzsteuer");
    const xml = buildXRechnungInvoice(mixed, germanCustomer, germanSender).xml;
    const subtotals = [
      ...xml.matchAll(/<cbc:TaxableAmount[^>]*>([\d.]+)<\/cbc:TaxableAmount>\s*<cbc:TaxAmount[^>]*>([\d.]+)</g),
    ].map((match) => [match[1], match[2]]);
    expect(subtotals).toEqual([
      ["3175.00", "603.25"],
      ["79.80", "5.59"],
    ]);
    const single = pdfText(
      await renderInvoicePdf(invoiceWith([item("a", "Fliesen", 1, 100, 19)]), germanCustomer, germanSender, {
        fontFiles,
      }),
    );
    expect(single).toMatch(/Umsatzsteuer\s+19,00 €/);
    expect(single).not.toMatch(/ % auf /);
  });

  it("prints Latin-extended names with the embedded extended faces and keeps Latin-only documents to two fonts", async () => {
    const customer = {
      ...germanCustomer,
      companyName: "Şahin Dvořák Bau",
      contactName: "Łukasz Yılmaz",
      city: "Ærøskøbing",
    };
    const bytes = await renderInvoicePdf(
      invoiceWith([item("a", "Fliesen für Ğül", 1, 10, 19)]),
      customer,
      germanSender,
      { fontFiles },
    );
    const text = pdfText(bytes);
    for (const name of ["Şahin Dvořák Bau", "Łukasz Yılmaz", "Ærøskøbing", "Fliesen für Ğül"])
      expect(text).toContain(name);
    const fonts = run("pdffonts", [writeTemp(bytes, "pdf")])
      .output.split("\n")
      .slice(2)
      .filter(Boolean);
    expect(fonts).toHaveLength(4);
    for (const line of fonts) expect(line).toMatch(/^\S+-(Regular|Bold)\S*\s+CID TrueType\s+Identity-H\s+yes/);
    const latinOnly = await renderInvoicePdf(
      invoiceWith([item("a", "Fliesen", 1, 10, 19)]),
      germanCustomer,
      germanSender,
      { fontFiles },
    );
    expect(
      run("pdffonts", [writeTemp(latinOnly, "pdf")])
        .output.split("\n")
        .slice(2)
        .filter(Boolean),
    ).toHaveLength(2);
  });

  it("prints Cyrillic and Greek names with their scripts' faces", async () => {
    const customer = { ...germanCustomer, companyName: "ООО «Ромашка»", contactName: "Γιώργος Παπαδόπουλος" };
    const bytes = await renderInvoicePdf(
      invoiceWith([item("a", "Übersetzung Ελληνικά – Русский", 1, 10, 19)]),
      customer,
      germanSender,
      { fontFiles },
    );
    const text = pdfText(bytes);
    for (const name of ["ООО «Ромашка»", "Γιώργος Παπαδόπουλος", "Übersetzung Ελληνικά – Русский"])
      expect(text).toContain(name);
    // Every face embedded: the file stays readable as a PDF/A part.
    for (const line of run("pdffonts", [writeTemp(bytes, "pdf")])
      .output.split("\n")
      .slice(2)
      .filter(Boolean))
      expect(line).toMatch(/CID TrueType\s+Identity-H\s+yes/);
  });

  it("prints the signs pasted from office programs with the fallback face, embedded only for them", async () => {
    const typed = [
      "Aufmaß ≤ Angebot, Menge neu berechnen",
      "CO₂-Zuschlag entfällt",
      "Gäste\u2011WC",
      "✓ Abnahme → erledigt •",
      "3 m² ≠ 3 m³ ± 1 ‰",
      "Nut‐Feder ‒ 2 ― x²",
    ];
    const invoice = invoiceWith(
      typed.slice(1).map((text, index) => item(`s${index}`, text, 1, 10, 19)),
      { cancellationNumber: "ST-2026-005", cancellationDate: "2026-04-05", cancellationReason: typed[0] },
    );
    const bytes = await renderInvoiceCancellationPdf(invoice, germanCustomer, germanSender, { fontFiles });
    const text = printedForm(pdfText(bytes));
    for (const entry of typed) expect(text).toContain(printedForm(entry));
    const faces = run("pdffonts", [writeTemp(bytes, "pdf")]).output;
    expect(faces).toMatch(/DejaVuSans-\d+\s+CID TrueType\s+Identity-H\s+yes/);
    // Embedded as a subset of the glyphs drawn: the whole face is three quarters of a megabyte.
    expect(bytes.length).toBeLessThan(150_000);
    const plain = await renderInvoicePdf(
      invoiceWith([item("a", "Beratung – 2 h", 1, 10, 19)]),
      germanCustomer,
      germanSender,
      {
        fontFiles,
      },
    );
    expect(run("pdffonts", [writeTemp(plain, "pdf")]).output).not.toContain("DejaVu");
  });

  it("keeps the sender's name whole in the header and shows a foreign buyer's country", async () => {
    const sender = { ...germanSender, name: "Sanitär- und Heizungstechnik Yılmaz & Söhne GmbH & Co. KG" };
    const customer = {
      ...germanCustomer,
      street: "Leopoldstraße 120",
      postalCode: "1020",
      city: "Wien",
      country: "Österreich",
    };
    const text = pdfText(
      await renderInvoicePdf(invoiceWith([item("a", "Fliesen", 1, 10, 19)]), customer, sender, { fontFiles }),
    );
    const header = text.slice(0, text.indexOf("EMPFÄNGER")).replace(/\s+/g, " ");
    expect(header).toContain("Sanitär- und Heizungstechnik Yılmaz & Söhne GmbH & Co. KG");
    expect(header).not.toContain("...");
    expect(text).toMatch(/1020 Wien\s+[^\n]*\n\s*Österreich/);
    for (const [country, shown] of [
      ["AT", "Österreich"],
      ["Deutschland", undefined],
      ["DE", undefined],
      ["Türkei", "Türkei"],
    ] as const) {
      const page = pdfText(
        await renderInvoicePdf(
          invoiceWith([item("a", "Fliesen", 1, 10, 19)]),
          { ...germanCustomer, country },
          germanSender,
          { fontFiles },
        ),
      );
      const address = page.slice(page.indexOf("EMPFÄNGER"), page.indexOf("POSITION"));
      if (shown) expect(address).toContain(shown);
      else expect(address).not.toMatch(/Deutschland|\bDE\b/);
    }
  });

  it("scales a 400 × 100 logo to 164 × 41 below y 780 and moves the sender block and rule", async () => {
    const bytes = await renderInvoicePdf(
      invoiceWith(tenItems().slice(0, 1)),
      germanCustomer,
      { ...germanSender, logoDataUrl: pngLogo },
      { fontFiles },
    );
    const content = uncompressedPdf(bytes);
    expect(content).toMatch(/1 0 0 1 54 739 cm\n(?:[^\n]*\n){0,4}164 0 0 41 0 0 cm\n/);
    expect(content).toContain("1 0 0 1 54 723 Tm");
    expect(content).toContain("54 660 m\n541 660 l");
    const unreadableLogo = await renderInvoicePdf(
      invoiceWith([]),
      null,
      { ...germanSender, logoDataUrl: "data:image/webp;base64,UklGRg==" },
      { fontFiles },
    );
    // An image the page cannot convert leaves the document without logo.
    expect(uncompressedPdf(unreadableLogo)).toContain("1 0 0 1 54 768 Tm");
  });

  it("falls back to the standard fonts when the font files cannot be loaded", async () => {
    const bytes = await renderInvoicePdf(
      invoiceWith([item("a", "Grüße", 1, 1037.44, 19)]),
      germanCustomer,
      germanSender,
    );
    const fonts = run("pdffonts", [writeTemp(bytes, "pdf")]).output;
    expect(fonts).toMatch(/Helvetica\s+Type 1\s+WinAnsi\s+no/);
    expect(fonts).not.toContain("Inter");
    expect(pdfText(bytes)).toMatch(/Brutto\s+1\.234,55 €/);
  });

  it.each([
    ["Inter", fontFiles, "北京贸易有限公司", "北", "5317"],
    ["Inter", fontFiles, "Blumen 🌷 Eck", "🌷", "1F337"],
    ["Helvetica", null, "Łódź Sp. z o.o.", "Ł", "0141"],
  ])("refuses a character that %s lacks with a German message", async (_label, files, companyName, character, code) => {
    const customer = { ...germanCustomer, companyName };
    const rendering = renderInvoicePdf(invoiceWith(tenItems().slice(0, 1)), customer, germanSender, {
      fontFiles: files,
    });
    await expect(rendering).rejects.toBeInstanceOf(PdfCharacterError);
    await expect(rendering).rejects.toThrow(
      `Das Zeichen „${character}“ (U+${code}) in „${companyName}“ ist in der Schrift des PDF-Dokuments nicht enthalten.`,
    );
  });

  it("prints texts with soft hyphens, joiners and marks that never show, as they read", async () => {
    const items = [
      item("a", "Installations\u00adarbeiten", 1, 10, 19),
      item("b", "Fliesen\u200d\ufeffspiegel \u200eBad", 1, 10, 19),
    ];
    const customer = { ...germanCustomer, companyName: "Müller\u00adBau\u2060 GmbH" };
    const text = pdfText(await renderInvoicePdf(invoiceWith(items), customer, germanSender, { fontFiles }));
    expect(text).toContain("Installationsarbeiten");
    expect(text).toContain("Fliesenspiegel Bad");
    expect(text).toContain("MüllerBau GmbH");
  });

  it("draws cancellations with negative amounts and credit-note cancellations with positive ones", async () => {
    const invoice = invoiceWith([item("a", "Beratung", 2, 50, 19)], {
      cancellationNumber: "ST-RE-2026-001",
      cancellationDate: "2026-04-05",
    });
    const cancellation = pdfText(
      await renderInvoiceCancellationPdf(invoice, germanCustomer, germanSender, { fontFiles }),
    );
    expect(cancellation).toContain("Stornorechnung");
    expect(cancellation).toContain("ST-RE-2026-001");
    expect(cancellation).toMatch(/-50,00 €\s+19%\s+-100,00 €/);
    expect(cancellation).toMatch(/Brutto\s+-119,00 €/);
    expect(cancellation).toContain("Stornodatum: 05.04.2026");
    expect(cancellation).toContain("Zur Rechnung: RE-2026-001");
    expect(cancellation).toContain("Storno zur Rechnung RE-2026-001 vom 31.03.2026. Grund: -");
    expect(cancellation).toContain("ZUGFeRD/Factur-X-E-Stornorechnung mit eingebetteter EN16931-XML.");

    const creditCancellation = pdfText(
      await renderCreditNoteCancellationPdf(
        invoice,
        germanCustomer,
        germanSender,
        "ST-GS-1",
        "GS-1",
        "2026-04-02",
        "2026-04-09",
        "Irrtum",
        {
          fontFiles,
        },
      ),
    );
    expect(creditCancellation).toContain("Storno zur Gutschrift");
    expect(creditCancellation).toContain("Zur E-Gutschrift: GS-1");
    expect(creditCancellation).toMatch(/Brutto\s+119,00 €/);
    expect(creditCancellation).toContain("Storno zur E-Gutschrift GS-1 vom 02.04.2026. Grund: Irrtum");
  });

  it("dates a credit note without issue date today and names its invoice", async () => {
    const invoice = invoiceWith([item("a", "Beratung", 1, 100, 19)]);
    const text = pdfText(
      await renderCreditNotePdf(invoice, germanCustomer, germanSender, undefined, {
        fontFiles,
        mode: "hybrid-credit-note",
      }),
    );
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
    expect(text).toMatch(/1,5\s+1\.000,00 €\s+19%\s+1\.500,00 €/);
    expect(text).toContain("Steuernummer: 30/123/45678 · Finanzamt: Finanzamt Berlin Mitte · Bank: Berliner Bank");
    expect(text).toContain("IBAN: de02 1203 0000 0000 2020 51");
    expect(text).not.toContain("PDF-Druckansicht.");
  });
});
