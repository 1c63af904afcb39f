import fontkit from "@pdf-lib/fontkit";
import { unzlibSync } from "fflate";
import { StandardFonts, type PDFDocument, type PDFFont } from "pdf-lib";

// The two faces of the PDF documents: Inter embedded as subsets, or the standard fonts
// Helvetica and Helvetica-Bold when the font files cannot be loaded.

export interface PdfFontFiles {
  regular: Uint8Array | ArrayBuffer;
  bold: Uint8Array | ArrayBuffer;
}

export const interFontUrls = {
  regular: "/fonts/inter/inter-latin-400-normal.woff",
  bold: "/fonts/inter/inter-latin-700-normal.woff",
} as const;

async function fetchBytes(url: string): Promise<ArrayBuffer | null> {
  try {
    if (typeof fetch !== "function") return null;
    const response = await fetch(url);
    if (!response.ok) return null;
    return await response.arrayBuffer();
  } catch {
    return null;
  }
}

/** Both Inter files from the page's own origin; null when either cannot be loaded. */
export async function loadInterFontFiles(): Promise<PdfFontFiles | null> {
  const [regular, bold] = await Promise.all([fetchBytes(interFontUrls.regular), fetchBytes(interFontUrls.bold)]);
  return regular && bold ? { regular, bold } : null;
}

function toBytes(data: Uint8Array | ArrayBuffer): Uint8Array {
  return data instanceof Uint8Array ? data : new Uint8Array(data);
}

/**
 * The plain TrueType/OpenType file inside a WOFF 1.0 file (other bytes are returned as they
 * are). The font parser would otherwise inflate a compressed table again on every glyph it
 * reads.
 */
export function woffToSfnt(data: Uint8Array | ArrayBuffer): Uint8Array {
  const woff = toBytes(data);
  const view = new DataView(woff.buffer, woff.byteOffset, woff.byteLength);
  if (woff.byteLength < 44 || view.getUint32(0) !== 0x774f4646) return woff;
  const numTables = view.getUint16(12);
  const tables = Array.from({ length: numTables }, (_, index) => {
    const entry = 44 + index * 20;
    const offset = view.getUint32(entry + 4);
    const compLength = view.getUint32(entry + 8);
    const origLength = view.getUint32(entry + 12);
    const stored = woff.subarray(offset, offset + compLength);
    if (stored.length !== compLength) throw new Error("Die Schriftdatei ist unvollständig.");
    const data = compLength < origLength ? unzlibSync(stored) : stored;
    if (data.length !== origLength) throw new Error("Die Schriftdatei ist beschädigt.");
    return { tag: view.getUint32(entry), checksum: view.getUint32(entry + 16), data };
  });
  const headerLength = 12 + numTables * 16;
  const padded = (length: number) => (length + 3) & ~3;
  const total = tables.reduce((sum, table) => sum + padded(table.data.length), headerLength);
  const sfnt = new Uint8Array(total);
  const out = new DataView(sfnt.buffer);
  let power = 1;
  while (power * 2 <= numTables) power *= 2;
  out.setUint32(0, view.getUint32(4));
  out.setUint16(4, numTables);
  out.setUint16(6, power * 16);
  out.setUint16(8, Math.log2(power));
  out.setUint16(10, numTables * 16 - power * 16);
  let offset = headerLength;
  tables.forEach((table, index) => {
    const record = 12 + index * 16;
    out.setUint32(record, table.tag);
    out.setUint32(record + 4, table.checksum);
    out.setUint32(record + 8, offset);
    out.setUint32(record + 12, table.data.length);
    sfnt.set(table.data, offset);
    offset += padded(table.data.length);
  });
  return sfnt;
}

/** Advance widths per character of an embedded face, in thousandths of the font size. */
type AdvanceWidths = (codePoint: number) => number;

function advanceWidthsOf(bytes: Uint8Array): AdvanceWidths {
  const font = fontkit.create(bytes);
  const scale = 1000 / font.unitsPerEm;
  const cache = new Map<number, number>();
  return (codePoint) => {
    let width = cache.get(codePoint);
    if (width === undefined) {
      width = font.glyphForCodePoint(codePoint).advanceWidth * scale;
      cache.set(codePoint, width);
    }
    return width;
  };
}

export class DocumentFonts {
  private readonly coverage = new Map<PDFFont, Set<number>>();
  private readonly advances = new Map<PDFFont, AdvanceWidths>();

  constructor(
    readonly regular: PDFFont,
    readonly bold: PDFFont,
    /** True when both faces are embedded font programs. */
    readonly embedded: boolean,
    advances?: { regular: AdvanceWidths; bold: AdvanceWidths },
  ) {
    if (advances) {
      this.advances.set(regular, advances.regular);
      this.advances.set(bold, advances.bold);
    }
  }

  /**
   * The drawn width of a text. Embedded faces draw one glyph per character, so their width is
   * the sum of the advance widths; measuring that way spares a full text layout per call.
   */
  widthOf(font: PDFFont, text: string, size: number): number {
    const advance = this.advances.get(font);
    if (!advance) return font.widthOfTextAtSize(text, size);
    let width = 0;
    for (const character of text) width += advance(character.codePointAt(0) ?? 0);
    return (width * size) / 1000;
  }

  /** The first character of the text that the font has no glyph for, or undefined. */
  missingCharacter(font: PDFFont, text: string): string | undefined {
    let characters = this.coverage.get(font);
    if (!characters) {
      characters = new Set(font.getCharacterSet());
      this.coverage.set(font, characters);
    }
    for (const character of text) {
      if (!characters.has(character.codePointAt(0) ?? 0)) return character;
    }
    return undefined;
  }
}

// Glyphs are taken one per character: no ligatures, contextual forms or kerning, so the text
// stays literal in the page and in text extraction, and laying out a text stays cheap.
const literalGlyphs = Object.fromEntries(
  ["ccmp", "locl", "rlig", "rclig", "mark", "mkmk", "calt", "clig", "liga", "kern", "ltra", "ltrm"].map((feature) => [feature, false]),
);

/** Embeds Inter from the given files, or falls back to the standard fonts without files. */
export async function embedDocumentFonts(doc: PDFDocument, files: PdfFontFiles | null): Promise<DocumentFonts> {
  if (files) {
    try {
      // Both files are read before either is embedded, so a broken one leaves no stray font.
      const programs = { regular: woffToSfnt(files.regular), bold: woffToSfnt(files.bold) };
      const advances = { regular: advanceWidthsOf(programs.regular), bold: advanceWidthsOf(programs.bold) };
      doc.registerFontkit(fontkit);
      const regular = await doc.embedFont(programs.regular, { subset: true, features: literalGlyphs });
      const bold = await doc.embedFont(programs.bold, { subset: true, features: literalGlyphs });
      return new DocumentFonts(regular, bold, true, advances);
    } catch {
      // Unreadable font files: the standard fonts serve.
    }
  }
  const regular = await doc.embedFont(StandardFonts.Helvetica);
  const bold = await doc.embedFont(StandardFonts.HelveticaBold);
  return new DocumentFonts(regular, bold, false);
}
