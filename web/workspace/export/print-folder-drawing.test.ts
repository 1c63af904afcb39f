import { inflateSync } from "node:zlib";
import { PDFDocument, PDFRawStream, PDFContentStream, StandardFonts, rgb, type PDFPage } from "pdf-lib";
import { describe, expect, it } from "vitest";
import {
  colors,
  draw,
  drawBox,
  drawRight,
  drawRule,
  loadPdfLib,
  standardFontText,
  finishPages,
  type Fonts,
} from "./print-folder-drawing";

/** The page's content streams as text, font names without their random suffix. */
function contents(page: PDFPage): string {
  const streams = page.node.normalizedEntries().Contents;
  let text = "";
  for (let index = 0; index < (streams?.size() ?? 0); index += 1) {
    const stream = page.doc.context.lookup(streams!.get(index));
    if (stream instanceof PDFContentStream) text += stream.getContentsString();
    else if (stream instanceof PDFRawStream) text += inflateSync(stream.contents).toString("latin1");
  }
  return text.replace(/\/(Helvetica(?:-Bold)?)-\d+/g, "/$1");
}

describe("page canvas", () => {
  it("writes the operators of pdf-lib's drawText, drawLine and drawRectangle", async () => {
    await loadPdfLib();
    const doc = await PDFDocument.create();
    const regular = await doc.embedFont(StandardFonts.Helvetica);
    const bold = await doc.embedFont(StandardFonts.HelveticaBold);
    const fonts: Fonts = { regular, bold, characters: new Set(regular.getCharacterSet()) };
    const color = rgb(0.28, 0.33, 0.4);
    const texts = ["Prüfliste · 1.234,56 €", "Beleg\tmit Tab\nund Zeile", "Łódź (Straße) \\ <x>"];

    const expected = doc.addPage([595.2, 841.8]);
    expected.drawRectangle({
      x: 48,
      y: 545,
      width: 499.2,
      height: 135,
      color: colors.boxFill,
      borderColor: colors.rule,
      borderWidth: 1,
    });
    for (const text of texts.map((entry) => standardFontText(entry, fonts.characters))) {
      expected.drawText(text, { x: 48, y: 700.5, size: 9, font: regular, color });
      const width = bold.widthOfTextAtSize(text, 10);
      expected.drawText(text, { x: 396 - width, y: 12, size: 10, font: bold, color: colors.ink });
    }
    expected.drawLine({ start: { x: 48, y: 695 }, end: { x: 547.2, y: 695 }, thickness: 0.7, color: colors.rule });

    const actual = doc.addPage([595.2, 841.8]);
    drawBox(actual, { x: 48, y: 545, width: 499.2, height: 135 }, colors.boxFill, colors.rule, 1);
    for (const text of texts) {
      draw(actual, fonts, text, 48, 700.5, 9, false, color);
      drawRight(actual, fonts, text, 396, 12, 10, true);
    }
    drawRule(actual, { x: 48, y: 695 }, { x: 547.2, y: 695 }, 0.7, colors.rule);
    expect(contents(actual)).toBe("");
    finishPages(doc);

    expect(contents(actual)).toBe(contents(expected));
    // Each font once in the page's resources, not once per text.
    expect(actual.node.normalizedEntries().Font.keys()).toHaveLength(2);
  });
});
