import fontkit from "@pdf-lib/fontkit";
import { unzlibSync } from "fflate";
import { StandardFonts, type PDFDocument, type PDFFont } from "pdf-lib";

// The two faces of the PDF documents: Inter embedded as subsets, or the standard fonts
// Helvetica and Helvetica-Bold when the font files cannot be loaded. Each Inter face comes in
// two files, Latin and Latin Extended; the extended one is embedded only for documents that
// hold a character outside the Latin one (Ş, Ł, ř, ğ ...), and draws those characters.

export interface PdfFontFiles {
  regular: Uint8Array | ArrayBuffer;
  bold: Uint8Array | ArrayBuffer;
  regularExtended?: Uint8Array | ArrayBuffer;
  boldExtended?: Uint8Array | ArrayBuffer;
}

export const interFontUrls = {
  regular: "/fonts/inter/inter-latin-400-normal.woff",
  bold: "/fonts/inter/inter-latin-700-normal.woff",
  regularExtended: "/fonts/inter/inter-latin-ext-400-normal.woff",
  boldExtended: "/fonts/inter/inter-latin-ext-700-normal.woff",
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

/**
 * The Inter files from the page's own origin; null when a Latin one cannot be loaded. A missing
 * extended file only leaves its characters unprintable.
 */
export async function loadInterFontFiles(): Promise<PdfFontFiles | null> {
  const [regular, bold, regularExtended, boldExtended] = await Promise.all(
    [interFontUrls.regular, interFontUrls.bold, interFontUrls.regularExtended, interFontUrls.boldExtended].map(
      fetchBytes,
    ),
  );
  if (!regular || !bold) return null;
  return regularExtended && boldExtended ? { regular, bold, regularExtended, boldExtended } : { regular, bold };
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

interface FontProgram {
  bytes: Uint8Array;
  characters: ReadonlySet<number>;
  advance: AdvanceWidths;
}

// Unpacked programs by the file they came from: the same loaded file serves many documents.
const programs = new WeakMap<Uint8Array | ArrayBuffer, FontProgram>();

function readProgram(data: Uint8Array | ArrayBuffer): FontProgram {
  let program = programs.get(data);
  if (!program) {
    program = unpackProgram(data);
    programs.set(data, program);
  }
  return program;
}

function unpackProgram(data: Uint8Array | ArrayBuffer): FontProgram {
  const bytes = woffToSfnt(data);
  const font = fontkit.create(bytes);
  const scale = 1000 / font.unitsPerEm;
  const cache = new Map<number, number>();
  const advance: AdvanceWidths = (codePoint) => {
    let width = cache.get(codePoint);
    if (width === undefined) {
      width = font.glyphForCodePoint(codePoint).advanceWidth * scale;
      cache.set(codePoint, width);
    }
    return width;
  };
  return { bytes, characters: new Set(font.characterSet), advance };
}

/** One face as drawn: the font, the characters it has and, for embedded fonts, their widths. */
interface Face {
  font: PDFFont;
  characters: ReadonlySet<number>;
  advance?: AdvanceWidths;
}

/** A piece of a text drawn with one font. */
export interface TextRun {
  font: PDFFont;
  text: string;
}

export class DocumentFonts {
  private readonly faces = new Map<PDFFont, { primary: Face; extended?: Face }>();

  constructor(
    readonly regular: PDFFont,
    readonly bold: PDFFont,
    /** True when both faces are embedded font programs. */
    readonly embedded: boolean,
    faces?: { regular: Face; bold: Face; regularExtended?: Face; boldExtended?: Face },
  ) {
    const plain = (font: PDFFont): Face => ({ font, characters: new Set(font.getCharacterSet()) });
    this.faces.set(regular, { primary: faces?.regular ?? plain(regular), extended: faces?.regularExtended });
    this.faces.set(bold, { primary: faces?.bold ?? plain(bold), extended: faces?.boldExtended });
  }

  private facesOf(font: PDFFont): { primary: Face; extended?: Face } {
    return this.faces.get(font) ?? { primary: { font, characters: new Set(font.getCharacterSet()) } };
  }

  /** The text split into runs of one font each: the Latin face where it has the glyph, else the extended one. */
  runs(font: PDFFont, text: string): TextRun[] {
    const { primary, extended } = this.facesOf(font);
    const runs: TextRun[] = [];
    for (const character of text) {
      const code = character.codePointAt(0) ?? 0;
      const face = extended && !primary.characters.has(code) && extended.characters.has(code) ? extended : primary;
      const last = runs.at(-1);
      if (last && last.font === face.font) last.text += character;
      else runs.push({ font: face.font, text: character });
    }
    return runs;
  }

  /**
   * The drawn width of a text. Embedded faces draw one glyph per character, so their width is
   * the sum of the advance widths; measuring that way spares a full text layout per call.
   */
  widthOf(font: PDFFont, text: string, size: number): number {
    const { primary, extended } = this.facesOf(font);
    if (!primary.advance) return font.widthOfTextAtSize(text, size);
    let width = 0;
    for (const character of text) {
      const code = character.codePointAt(0) ?? 0;
      const advance =
        extended?.advance && !primary.characters.has(code) && extended.characters.has(code)
          ? extended.advance
          : primary.advance;
      width += advance(code);
    }
    return (width * size) / 1000;
  }

  /** The first character of the text that the face has no glyph for, or undefined. */
  missingCharacter(font: PDFFont, text: string): string | undefined {
    const { primary, extended } = this.facesOf(font);
    for (const character of text) {
      const code = character.codePointAt(0) ?? 0;
      if (!primary.characters.has(code) && !extended?.characters.has(code)) return character;
    }
    return undefined;
  }
}

// Glyphs are taken one per character: no ligatures, contextual forms or kerning, so the text
// stays literal in the page and in text extraction, and laying out a text stays cheap.
const literalGlyphs = Object.fromEntries(
  ["ccmp", "locl", "rlig", "rclig", "mark", "mkmk", "calt", "clig", "liga", "kern", "ltra", "ltrm"].map((feature) => [
    feature,
    false,
  ]),
);

function coversAll(programs: readonly FontProgram[], texts: readonly string[]): boolean {
  return texts.every((text) => {
    for (const character of text) {
      const code = character.codePointAt(0) ?? 0;
      if (!programs.every((program) => program.characters.has(code))) return false;
    }
    return true;
  });
}

/**
 * Embeds Inter from the given files, or falls back to the standard fonts without files. The
 * texts are those the document will draw; the extended faces are embedded only when one of
 * them holds a character the Latin faces lack.
 */
export async function embedDocumentFonts(
  doc: PDFDocument,
  files: PdfFontFiles | null,
  texts: readonly string[] = [],
): Promise<DocumentFonts> {
  if (files) {
    try {
      // Every file is read before any is embedded, so a broken one leaves no stray font.
      const regular = readProgram(files.regular);
      const bold = readProgram(files.bold);
      const extendedFiles = files.regularExtended && files.boldExtended && !coversAll([regular, bold], texts);
      const extended = extendedFiles
        ? { regular: readProgram(files.regularExtended!), bold: readProgram(files.boldExtended!) }
        : undefined;
      doc.registerFontkit(fontkit);
      const embed = async (program: FontProgram): Promise<Face> => ({
        font: await doc.embedFont(program.bytes, { subset: true, features: literalGlyphs }),
        characters: program.characters,
        advance: program.advance,
      });
      const faces = {
        regular: await embed(regular),
        bold: await embed(bold),
        regularExtended: extended ? await embed(extended.regular) : undefined,
        boldExtended: extended ? await embed(extended.bold) : undefined,
      };
      return new DocumentFonts(faces.regular.font, faces.bold.font, true, faces);
    } catch {
      // Unreadable font files: the standard fonts serve.
    }
  }
  const regular = await doc.embedFont(StandardFonts.Helvetica);
  const bold = await doc.embedFont(StandardFonts.HelveticaBold);
  return new DocumentFonts(regular, bold, false);
}
