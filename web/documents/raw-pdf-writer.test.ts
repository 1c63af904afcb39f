import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { formatEuro } from "../accounting/money";
import {
  foreignCharacters,
  foreignUnits,
  misplacedWords,
  pdfDrawnText,
  pdfPageRectangles,
  pdfPageWords,
  pdfText,
  printedForm,
  rowsInsideAndAbove,
  run,
  typedText,
  typedWord,
  writeTemp,
} from "./document-test-support";
import { encodePdfText, writeRawInvoicePdf } from "./raw-pdf-writer";
import { germanCustomer, germanSender, invoiceWith, item } from "./xrechnung-fixtures";

const ascii = (bytes: Uint8Array) => new TextDecoder("latin1").decode(bytes);

function contentOf(file: string): string {
  const match = /stream\n([\s\S]*)\nendstream/.exec(file);
  if (!match) throw new Error("no content stream");
  return match[1];
}

function items(count: number) {
  return Array.from({ length: count }, (_, index) => item(`i${index}`, `Zeile ${index + 1}`, 1, 10 * (index + 1), 19));
}

describe("raw PDF writer", () => {
  it("writes a PDF 1.4 file whose offsets, length and trailer are exact", () => {
    const bytes = writeRawInvoicePdf(invoiceWith(items(3)), germanCustomer, germanSender, { mode: "hybrid-einvoice" });
    const file = ascii(bytes);
    expect(file.startsWith("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n")).toBe(true);
    expect(file.endsWith("\n%%EOF")).toBe(true);

    const startxref = Number(/startxref\n(\d+)\n%%EOF$/.exec(file)?.[1]);
    expect(file.slice(startxref, startxref + 9)).toBe("xref\n0 7\n");
    const entries = file.slice(startxref).split("\n").slice(2, 9);
    expect(entries[0]).toBe("0000000000 65535 f ");
    entries.slice(1).forEach((entry, index) => {
      expect(entry).toMatch(/^\d{10} 00000 n $/);
      const offset = Number(entry.slice(0, 10));
      expect(file.slice(offset, offset + 8)).toBe(`${index + 1} 0 obj\n`);
    });
    expect(file).toContain("trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n");

    const content = contentOf(file);
    expect(file).toContain(`<< /Length ${content.length} >>\nstream\n`);
    expect(bytes.every((byte) => byte < 128)).toBe(true);
    const check = run("qpdf", ["--check", writeTemp(bytes, "pdf")]);
    expect(check.output).toContain("No syntax or stream encoding errors");
    expect(check.status).toBe(0);
  });

  it.each([
    ["1.234,56\u00a0€", "1.234,56\\200"],
    ["Ȁrȍ ódz", "Aro \\363dz"],
    ["Grüße – bis…", "Gr\\374\\337e \\226 bis\\205"],
    ["(Muster) \\ Test", "\\(Muster\\) \\\\ Test"],
    ["Soft\u00adhyphen\ttab", "Softhyphentab"],
    ["Entwurf\u0308", "Entwurf"],
    ["a\u0308", "\\344"],
  ])("encodes %j as %j", (text, encoded) => {
    expect(encodePdfText(text)).toBe(encoded);
  });

  it("draws the layout texts in the page", () => {
    const invoice = invoiceWith(
      [item("a", "Reparatur (Teil A) \\ Service", 1, 1037.44, 19), item("b", "x".repeat(40), 2, 1.5, 7)],
      { invoiceNumber: "RE-2026-042" },
    );
    const bytes = writeRawInvoicePdf(invoice, germanCustomer, germanSender, { mode: "hybrid-einvoice" });
    const content = contentOf(ascii(bytes));
    expect(content).toContain(`BT\n0.02 0.08 0.15 rg\n/F2 24 Tf\n1 0 0 1 432 768 Tm\n(E-Rechnung) Tj\nET`);
    expect(content).toContain(`q\n0.02 0.08 0.15 RG\n1.2 w\n54 706 m\n541 706 l\nS\nQ`);
    // A description wider than its column wraps onto a second line of its row, nothing cut.
    expect(content).toMatch(new RegExp(`\\(${"x".repeat(30)}x*\\) Tj`));
    expect(content).not.toContain("\\205");
    expect(content).toContain("(Gesamt: 1.237,76\\200) Tj");

    const text = pdfText(bytes);
    expect(text).toContain("Reparatur (Teil A) \\ Service");
    expect(text).toContain("Gesamt: 1.237,76€");
    expect(text).toContain("Fällig bis 14.04.2026.");
    expect(text).toContain("Steuernummer: 30/123/45678 · USt-ID: DE123456789 · Finanzamt: Finanzamt Berlin Mitte");
    expect(text).toContain("rechnung@lindenkamp.example");
    expect(pdfText(writeRawInvoicePdf(invoice, germanCustomer, germanSender))).toMatch(
      /^\s*Lindenkamp Design GmbH\s+Rechnung\n/,
    );
  });

  it("shows the recipient placeholder and leaves out absent sender lines", () => {
    const invoice = invoiceWith(items(1));
    const sender = { ...germanSender, email: undefined };
    for (const customer of [null, { ...germanCustomer, companyName: " " }]) {
      const text = pdfText(writeRawInvoicePdf(invoice, customer, sender));
      expect(text).toContain("Empfänger offen");
      expect(text).not.toContain("@");
    }
  });

  it.each([9, 30])(
    "draws all %d rows inside the item frames above the totals box, on further pages as needed",
    (count) => {
      const bytes = writeRawInvoicePdf(invoiceWith(items(count)), germanCustomer, germanSender);
      const pages = pdfPageWords(bytes);
      const rectangles = pdfPageRectangles(bytes);
      const printed: string[] = [];
      pages.forEach((words, index) => {
        const rowStarts = words.filter((word) => word.text === "Zeile");
        printed.push(...rowStarts.map((start) => words[words.indexOf(start) + 1].text));
        const rowWords = words.filter((word) => rowStarts.some((start) => Math.abs(word.bottom - start.bottom) < 1));
        expect(rowWords.length).toBe(rowStarts.length * 6);
        const frame = rectangles[index].find((rectangle) => rectangle.width === 487 && rectangle.height > 28);
        const totals = rectangles[index].find((rectangle) => rectangle.width === 164) ?? {
          x: 0,
          y: 0,
          width: 595,
          height: 185,
        };
        if (rowStarts.length > 0) expect(rowsInsideAndAbove(rowWords, frame!, totals)).toEqual([]);
        if (pages.length > 1)
          expect(words.map((word) => word.text).join(" ")).toContain(`Seite ${index + 1} von ${pages.length}`);
      });
      expect(printed).toEqual(Array.from({ length: count }, (_, index) => String(index + 1)));
      expect(pages.length > 1).toBe(count > 9);
      const check = run("qpdf", ["--check", writeTemp(bytes, "pdf")]);
      expect(check.status).toBe(0);
      const text = pdfText(bytes);
      const net = (count * (count + 1) * 10) / 2;
      const gross = formatEuro(net * 1.19).replace("\u00a0", "");
      expect(text).toContain(`Gesamt: ${gross}`);
      expect(text).toMatch(new RegExp(`Brutto\\s+${gross.replace(".", "\\.")}`));
    },
  );

  it("prints Latin-extended names with the standard faces' second encoding, a foreign buyer's country and VAT per rate", () => {
    const customer = {
      ...germanCustomer,
      companyName: "Şahin Dvořák Bau",
      contactName: "Łukasz Yılmaz",
      country: "Österreich",
    };
    const bytes = writeRawInvoicePdf(invoiceWith(items(1)), customer, { ...germanSender, name: "Fliesen Ærø Łódź" });
    // A long name shrinks and wraps; it stays whole and left of the title.
    const long = "Sanitär- und Heizungstechnik Yılmaz & Söhne GmbH & Co. KG, Meisterbetrieb seit 1987";
    const words = pdfPageWords(writeRawInvoicePdf(invoiceWith(items(1)), customer, { ...germanSender, name: long }))[0];
    const title = words.find((word) => word.text === "Rechnung")!;
    const nameWords = words.filter((word) => word.bottom > 755 && word.right < title.left);
    expect(nameWords.map((word) => word.text).join(" ")).toBe(long);
    const file = ascii(bytes);
    expect(file).toContain(
      "/BaseFont /Helvetica /Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [128 /Amacron",
    );
    expect(run("qpdf", ["--check", writeTemp(bytes, "pdf")]).status).toBe(0);
    const text = pdfText(bytes);
    for (const name of ["Şahin Dvořák Bau", "Łukasz Yılmaz", "Fliesen Ærø Łódź", "Österreich"])
      expect(text).toContain(name);
    const mixed = pdfText(
      writeRawInvoicePdf(
        invoiceWith([item("a", "Fliesen", 50, 63.5, 19), item("b", "Mörtel", 12, 6.65, 7)]),
        customer,
        germanSender,
      ),
    );
    expect(mixed).toMatch(/19 % auf 3\.175,00€:\s+603,25€/);
    expect(mixed).toMatch(/7 % auf 79,80€:\s+5,59€/);
    // Latin-only documents keep the six objects of the plain file.
    expect(ascii(writeRawInvoicePdf(invoiceWith(items(1)), germanCustomer, germanSender))).toContain("xref\n0 7\n");
  });

  it("grows the recipient box for a twelve-line address and moves the table below it", () => {
    const street = Array.from({ length: 12 }, (_, index) => `Adresszeile ${index + 1} Gebäude Hof`).join("\n");
    const customer = { ...germanCustomer, companyName: "Arbeitsgemeinschaft Sanierung Hauptbahnhof Nord", street };
    const bytes = writeRawInvoicePdf(invoiceWith(items(2)), customer, germanSender);
    const words = pdfPageWords(bytes)[0];
    const rectangles = pdfPageRectangles(bytes)[0];
    const box = rectangles.find((rectangle) => rectangle.x === 54 && rectangle.width === 230)!;
    const headerBar = rectangles.find((rectangle) => rectangle.width === 487 && rectangle.height === 28)!;
    const recipient = words.filter((word) =>
      ["Arbeitsgemeinschaft", "Adresszeile", "Hof", "20457", "Hamburg"].includes(word.text),
    );
    expect(recipient.filter((word) => word.text === "Adresszeile")).toHaveLength(12);
    expect(rowsInsideAndAbove(recipient, box, headerBar)).toEqual([]);
    expect(words.filter((word) => word.text === "Zeile").every((word) => word.top < headerBar.y)).toBe(true);
  });

  it("keeps typed blanks between words and names a Cyrillic name it cannot print", () => {
    const customer = { ...germanCustomer, companyName: "Müller\u00a0GmbH\tund\u00a0Co", contactName: "Ольга Петрова" };
    const text = pdfText(writeRawInvoicePdf(invoiceWith(items(1)), customer, germanSender)).replace(/\s+/g, " ");
    expect(text).toContain("Müller GmbH und Co");
    expect(text).toContain(
      "Hinweis: Zeichen, die die Schrift dieses PDFs nicht darstellen kann, fehlen oder stehen ohne Akzent: U+041E, U+043B, U+044C, U+0433, U+0430, U+041F, U+0435, U+0442 und 3 weitere.",
    );
    expect(pdfText(writeRawInvoicePdf(invoiceWith(items(1)), germanCustomer, germanSender))).not.toContain("Hinweis");
  });

  it("prints every typed text whole within the page, naming each character its faces cannot show", () => {
    const text = (words: number, long = 60) => typedText(words, long, foreignUnits);
    const word = (length: number) => typedWord(length, foreignUnits);
    fc.assert(
      fc.property(
        fc.record({
          name: text(6),
          street: text(6),
          postalCode: word(8),
          city: text(4),
          email: word(40),
          taxNumber: word(16),
          vatId: word(16),
          taxOffice: text(8),
          bankName: text(8),
          iban: text(6),
        }),
        fc.record({ companyName: text(8), contactName: text(4), street: text(6), postalCode: word(8), city: text(4) }),
        fc.array(text(30, 90), { minLength: 1, maxLength: 12 }),
        word(24),
        (senderTexts, customerTexts, descriptions, number) => {
          const invoice = invoiceWith(
            descriptions.map((description, index) => item(`i${index}`, description, index + 1, 12.5, 19)),
            { invoiceNumber: number },
          );
          const bytes = writeRawInvoicePdf(
            invoice,
            { ...germanCustomer, ...customerTexts },
            { ...germanSender, ...senderTexts },
            { mode: "hybrid-einvoice" },
          );
          const typed = [...Object.values(senderTexts), ...Object.values(customerTexts), ...descriptions, number];
          const drawn = pdfDrawnText(bytes);
          const shown = printedForm(drawn);
          const asShown = (value: string) =>
            printedForm(
              foreignCharacters.reduce((rest, foreign) => rest.split(foreign.unit).join(foreign.shown), value),
            );
          for (const value of typed) expect(shown, JSON.stringify(value)).toContain(asShown(value));
          const missing = foreignCharacters.filter((foreign) => typed.some((value) => value.includes(foreign.unit)));
          const notice = /Hinweis: Zeichen[^\n]*(?:\n[^\n]*)?/.exec(drawn)?.[0].replace(/\s+/g, " ") ?? "";
          if (missing.length === 0) expect(notice).toBe("");
          for (const { missing: character } of missing) {
            const code = (character.codePointAt(0) ?? 0).toString(16).toUpperCase().padStart(4, "0");
            expect(notice).toContain(`U+${code}`);
          }
          pdfPageWords(bytes).forEach((words, page) =>
            expect(misplacedWords(words, 580), `page ${page + 1}`).toEqual([]),
          );
        },
      ),
      { numRuns: 40, endOnFailure: true },
    );
  }, 120_000);
});
