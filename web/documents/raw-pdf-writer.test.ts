import { describe, expect, it } from "vitest";
import { pdfRectangles, pdfText, pdfWords, rowsInsideAndAbove, run, writeTemp } from "./document-test-support";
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
    ["Łódź", "\\363dz"],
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
    expect(content).toContain(`(${"x".repeat(33)}\\205) Tj`);
    expect(content).toContain("(Gesamt: 1.237,76\\200) Tj");

    const text = pdfText(bytes);
    expect(text).toContain("Reparatur (Teil A) \\ Service");
    expect(text).toContain("Gesamt: 1.237,76€");
    expect(text).toContain("Fällig bis 14.04.2026.");
    expect(text).toContain("Steuernummer: 30/123/45678 · USt-ID: DE123456789 · Finanzamt: Finanzamt Berlin Mitte");
    expect(text).toContain("rechnung@lindenkamp.example");
    expect(pdfText(writeRawInvoicePdf(invoice, germanCustomer, germanSender))).toMatch(/^\s*Lindenkamp Design GmbH\s+Rechnung\n/);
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

  it("draws eight rows inside the item frame above the totals box, with totals of all items", () => {
    const bytes = writeRawInvoicePdf(invoiceWith(items(9)), germanCustomer, germanSender);
    const words = pdfWords(bytes);
    const rowStarts = words.filter((word) => word.text === "Zeile");
    expect(rowStarts).toHaveLength(8);
    const rowWords = words.filter((word) => rowStarts.some((start) => Math.abs(word.bottom - start.bottom) < 1));
    expect(rowWords.length).toBe(8 * 6);
    const rectangles = pdfRectangles(bytes);
    const frame = rectangles.find((rectangle) => rectangle.width === 487 && rectangle.height > 28);
    const totals = rectangles.find((rectangle) => rectangle.width === 164);
    expect(frame && totals).toBeTruthy();
    expect(rowsInsideAndAbove(rowWords, frame!, totals!)).toEqual([]);
    const text = pdfText(bytes);
    // Nine items of 10 to 90 euros: 450 net, 85.50 VAT.
    expect(text).toContain("Gesamt: 535,50€");
    expect(text).toMatch(/Netto\s+450,00€/);
    expect(text).toMatch(/Brutto\s+535,50€/);
  });
});
