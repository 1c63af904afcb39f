import fc from "fast-check";
import { PDFDocument, StandardFonts } from "pdf-lib";
import { describe, expect, it } from "vitest";
import { pngImage } from "../../documents/document-test-support";
import { loadPdfLib, type Fonts } from "./print-folder-drawing";
import { addOriginalFile } from "./print-folder-originals";

describe("print folder images", () => {
  it("names a PNG cut off anywhere on a page of its own and goes on", async () => {
    await loadPdfLib();
    const png = pngImage({ width: 120, height: 40, colourType: 6 });
    await fc.assert(
      fc.asyncProperty(fc.integer({ min: 8, max: png.length - 1 }), async (length) => {
        const doc = await PDFDocument.create();
        const regular = await doc.embedFont(StandardFonts.Helvetica);
        const fonts: Fonts = { regular, bold: await doc.embedFont(StandardFonts.HelveticaBold), characters: new Set() };
        const services = { loadFileBytes: async () => png, pdfPageTexts: async () => ({ count: 1, texts: [] }) };
        const source = { bytes: png.subarray(0, length), fileName: "kassenbon.png" };
        expect(await addOriginalFile(doc, fonts, services as never, source, "Beleg")).toBe(1);
        expect(doc.getPageCount()).toBe(1);
        await doc.save();
      }),
      { numRuns: 40 },
    );
    const doc = await PDFDocument.create();
    const fonts: Fonts = {
      regular: await doc.embedFont(StandardFonts.Helvetica),
      bold: await doc.embedFont(StandardFonts.HelveticaBold),
      characters: new Set(),
    };
    await addOriginalFile(doc, fonts, {} as never, { bytes: png, fileName: "kassenbon.png" }, "Beleg");
    expect(doc.getPage(0).node.Resources()?.toString()).toContain("/XObject");
  });
});
