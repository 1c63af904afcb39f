import fontkit from "@pdf-lib/fontkit";
import { PDFDocument } from "pdf-lib";
import { describe, expect, it } from "vitest";
import { interFontFiles } from "./document-test-support";
import { embedDocumentFonts, woffToSfnt } from "./pdf-fonts";

const files = interFontFiles();

describe("PDF fonts", () => {
  it("unpacks WOFF into a font file with the same glyphs and metrics", () => {
    const woff = new Uint8Array(files.regular as Uint8Array);
    const sfnt = woffToSfnt(woff);
    expect(new DataView(sfnt.buffer).getUint32(0)).toBe(0x00010000);
    const original = fontkit.create(woff);
    const unpacked = fontkit.create(sfnt);
    expect(unpacked.numGlyphs).toBe(original.numGlyphs);
    expect(unpacked.postscriptName).toBe(original.postscriptName);
    for (const character of "Aä€ß1,") {
      const code = character.codePointAt(0)!;
      expect(unpacked.glyphForCodePoint(code).advanceWidth).toBe(original.glyphForCodePoint(code).advanceWidth);
    }
    expect(woffToSfnt(sfnt)).toBe(sfnt);
  });

  it("measures embedded texts exactly as the PDF writer draws them", async () => {
    const fonts = await embedDocumentFonts(await PDFDocument.create(), files);
    expect(fonts.embedded).toBe(true);
    for (const text of ["Rechnung RE-2026-001", "fi ffl -> 1/2 Tour 1.234,56\u00a0€"]) {
      expect(fonts.widthOf(fonts.bold, text, 12)).toBeCloseTo(fonts.bold.widthOfTextAtSize(text, 12), 6);
    }
  });

  it("falls back to the standard fonts for a damaged font file", async () => {
    const damaged = new Uint8Array(400).fill(7);
    const doc = await PDFDocument.create();
    const fonts = await embedDocumentFonts(doc, { regular: files.regular, bold: damaged });
    expect(fonts.embedded).toBe(false);
    doc.addPage().drawText("Hallo", { font: fonts.regular });
    const saved = await PDFDocument.load(await doc.save());
    expect(saved.context.enumerateIndirectObjects().some(([, object]) => String(object).includes("Inter"))).toBe(false);
    expect(fonts.regular.name).toBe("Helvetica");
    expect(fonts.bold.name).toBe("Helvetica-Bold");
  });
});
