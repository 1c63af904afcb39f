import type { PDFFont, PDFPage, RGB } from "pdf-lib";
import { collapseWhiteSpace, wrapText } from "./page-flow";
import type { DocumentFonts } from "./pdf-fonts";

// Drawing on a pdf-lib page: texts fitted to a width in the chosen face, rectangles and lines.

/** The sentence for a character the document's fonts lack; `place` says where it stands. */
export function missingCharacterText(character: string, place: string): string {
  const code = (character.codePointAt(0) ?? 0).toString(16).toUpperCase().padStart(4, "0");
  return `Das Zeichen „${character}“ (U+${code})${place} ist in der Schrift des PDF-Dokuments nicht enthalten.`;
}

/**
 * A text the embedded or standard font cannot show; the document is not written. The message
 * names the character and the text it stands in (its first 60 characters), to find it by.
 */
export class PdfCharacterError extends Error {
  constructor(
    readonly character: string,
    readonly text = "",
  ) {
    const characters = Array.from(text);
    const shown = characters.length > 60 ? `${characters.slice(0, 60).join("")}…` : text;
    super(missingCharacterText(character, shown ? ` in „${shown}“` : ""));
    this.name = "PdfCharacterError";
  }
}

export { collapseWhiteSpace };

/**
 * The text as drawn within a width: white-space runs collapsed, then, while too wide and
 * longer than 4 characters, its last 4 characters replaced by "..."; empty when it still
 * does not fit.
 */
export function fitText(value: unknown, width: (text: string) => number, maxWidth: number): string {
  let text = collapseWhiteSpace(value);
  if (text === "") return "";
  let characters = Array.from(text);
  while (width(text) > maxWidth && characters.length > 4) {
    text = `${characters.slice(0, -4).join("").trimEnd()}...`;
    characters = Array.from(text);
  }
  return width(text) <= maxWidth ? text : "";
}

export interface TextStyle {
  font: PDFFont;
  size: number;
  color: RGB;
  maxWidth: number;
}

export class Painter {
  page!: PDFPage;

  constructor(readonly fonts: DocumentFonts) {}

  private checked(value: unknown, font: PDFFont): string {
    const text = collapseWhiteSpace(value);
    const missing = this.fonts.missingCharacter(font, text);
    if (missing !== undefined) throw new PdfCharacterError(missing, text);
    return text;
  }

  width(text: string, font: PDFFont, size: number): number {
    return this.fonts.widthOf(font, text, size);
  }

  fit(value: unknown, style: TextStyle): string {
    const text = this.checked(value, style.font);
    return fitText(text, (candidate) => this.width(candidate, style.font, style.size), style.maxWidth);
  }

  wrap(value: unknown, style: TextStyle): string[] {
    const text = this.checked(value, style.font);
    return wrapText(text, (candidate) => this.width(candidate, style.font, style.size), style.maxWidth);
  }

  /**
   * The style at the largest size down to the smallest at which the text fits on one line,
   * or undefined when it is too wide even then.
   */
  shrunk(value: unknown, style: TextStyle, smallest: number): TextStyle | undefined {
    const text = this.checked(value, style.font);
    for (let size = style.size; size >= smallest; size -= 0.5) {
      if (this.width(text, style.font, size) <= style.maxWidth) return { ...style, size };
    }
    return undefined;
  }

  private draw(text: string, x: number, y: number, style: TextStyle): void {
    let cursor = x;
    for (const run of this.fonts.runs(style.font, text)) {
      this.page.drawText(run.text, { x: cursor, y, size: style.size, font: run.font, color: style.color });
      cursor += this.width(run.text, style.font, style.size);
    }
  }

  left(value: unknown, x: number, y: number, style: TextStyle): void {
    const text = this.fit(value, style);
    if (text) this.draw(text, x, y, style);
  }

  right(value: unknown, x: number, y: number, style: TextStyle): void {
    const text = this.fit(value, style);
    if (text) this.draw(text, x - this.width(text, style.font, style.size), y, style);
  }

  /**
   * A figure right-aligned at x, whole: shrunk down to the smallest size, drawn whole even
   * then. Returns the width it takes.
   */
  figure(value: unknown, x: number, y: number, style: TextStyle, smallest: number): number {
    const fitting = this.shrunk(value, style, smallest);
    const shown = fitting ?? { ...style, size: smallest };
    const text = this.checked(value, shown.font);
    if (!text) return 0;
    const width = this.width(text, shown.font, shown.size);
    this.draw(text, x - width, y, shown);
    return width;
  }

  /** A text left-aligned at x on one line, whole: shrunk down to the smallest size, drawn whole even then. */
  leftWhole(value: unknown, x: number, y: number, style: TextStyle, smallest: number): void {
    const shown = this.shrunk(value, style, smallest) ?? { ...style, size: smallest };
    const text = this.checked(value, shown.font);
    if (text) this.draw(text, x, y, shown);
  }

  /**
   * A text broken into lines at the style's size, the first baseline at y and the next ones
   * the leading below. Returns the baseline of its last line (y when there is nothing to draw).
   */
  block(value: unknown, x: number, y: number, style: TextStyle, leading: number): number {
    const lines = this.wrap(value, style);
    lines.forEach((line, index) => this.draw(line, x, y - leading * index, style));
    return y - leading * Math.max(lines.length - 1, 0);
  }

  /**
   * A text right-aligned at x and kept whole: shrunk down to the smallest size, else broken
   * into right-aligned lines at that size. Returns the baseline of its last line.
   */
  rightWhole(value: unknown, x: number, y: number, style: TextStyle, smallest: number, leading: number): number {
    const single = this.shrunk(value, style, smallest);
    if (single) {
      this.right(value, x, y, single);
      return y;
    }
    const small = { ...style, size: smallest };
    const lines = this.wrap(value, small);
    lines.forEach((line, index) =>
      this.draw(line, x - this.width(line, small.font, small.size), y - leading * index, small),
    );
    return y - leading * Math.max(lines.length - 1, 0);
  }

  /**
   * A text kept whole: on one line, shrunk down to the smallest size when needed, else broken
   * into lines at that size. Returns the baseline of its last line.
   */
  whole(value: unknown, x: number, y: number, style: TextStyle, smallest: number, leading: number): number {
    const single = this.shrunk(value, style, smallest);
    if (single) {
      this.left(value, x, y, single);
      return y;
    }
    const small = { ...style, size: smallest };
    const lines = this.wrap(value, small);
    lines.forEach((line, index) => this.draw(line, x, y - leading * index, small));
    return y - leading * Math.max(lines.length - 1, 0);
  }

  box(x: number, y: number, width: number, height: number, fill?: RGB, border?: RGB): void {
    this.page.drawRectangle({
      x,
      y,
      width,
      height,
      color: fill,
      borderColor: border,
      borderWidth: border ? 0.8 : undefined,
    });
  }

  rule(x1: number, y1: number, x2: number, y2: number, thickness: number, color: RGB): void {
    this.page.drawLine({ start: { x: x1, y: y1 }, end: { x: x2, y: y2 }, thickness, color });
  }
}
