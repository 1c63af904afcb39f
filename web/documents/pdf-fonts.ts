import fontkit from "@pdf-lib/fontkit";
import { unzlibSync } from "fflate";
import { StandardFonts, type PDFDocument, type PDFFont } from "pdf-lib";
import { fallbackFontUrls } from "./fallback-font";

// The two faces of the PDF documents: Inter embedded as subsets, or the standard fonts
// Helvetica and Helvetica-Bold when the font files cannot be loaded. Each Inter face comes in
// files per script: Latin, then Latin Extended (Ş, Ł, ř, ğ ...), Cyrillic and Greek, and last
// the fallback face DejaVu Sans for the signs Inter lacks (‑ ≤ ‰ ₂ ✓ →); a file beyond Latin is
// embedded only for documents that hold a character only it has, and draws those characters.

type FontData = Uint8Array | ArrayBuffer;

export interface PdfFontFiles {
  regular: FontData;
  bold: FontData;
  regularExtended?: FontData;
  boldExtended?: FontData;
  /** Further faces after Latin Extended, each in both weights, in the order they are asked. */
  scripts?: ReadonlyArray<{ regular: FontData; bold: FontData }>;
}

export const interFontUrls = {
  regular: "/fonts/inter/inter-latin-400-normal.woff",
  bold: "/fonts/inter/inter-latin-700-normal.woff",
  regularExtended: "/fonts/inter/inter-latin-ext-400-normal.woff",
  boldExtended: "/fonts/inter/inter-latin-ext-700-normal.woff",
} as const;

/** The further faces' files, regular and bold: Cyrillic, Greek, then the fallback face. */
export const scriptFontUrls = [
  ["/fonts/inter/inter-cyrillic-400-normal.woff", "/fonts/inter/inter-cyrillic-700-normal.woff"],
  ["/fonts/inter/inter-greek-400-normal.woff", "/fonts/inter/inter-greek-700-normal.woff"],
  [fallbackFontUrls.regular, fallbackFontUrls.bold],
] as const;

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

async function fetchFontFiles(): Promise<PdfFontFiles | null> {
  const [[regular, bold, regularExtended, boldExtended], scripts] = await Promise.all([
    Promise.all(
      [interFontUrls.regular, interFontUrls.bold, interFontUrls.regularExtended, interFontUrls.boldExtended].map(
        fetchBytes,
      ),
    ),
    Promise.all(scriptFontUrls.map((urls) => Promise.all(urls.map(fetchBytes)))),
  ]);
  if (!regular || !bold) return null;
  const loaded = scripts.flatMap(([scriptRegular, scriptBold]) =>
    scriptRegular && scriptBold ? [{ regular: scriptRegular, bold: scriptBold }] : [],
  );
  return {
    regular,
    bold,
    ...(regularExtended && boldExtended ? { regularExtended, boldExtended } : {}),
    ...(loaded.length > 0 ? { scripts: loaded } : {}),
  };
}

// Loaded once per page and kept, so each file is unpacked once; a load without the Latin
// files is tried again by the next document.
let loadedFiles: Promise<PdfFontFiles | null> | null = null;

/**
 * The font files from the page's own origin; null when a Latin one cannot be loaded. A missing
 * file of another face only leaves its characters unprintable.
 */
export function loadDocumentFontFiles(): Promise<PdfFontFiles | null> {
  if (!loadedFiles) {
    const loading = fetchFontFiles();
    loadedFiles = loading;
    void loading.then((files) => {
      if (!files && loadedFiles === loading) loadedFiles = null;
    });
  }
  return loadedFiles;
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

/** The faces a weight draws with: the Latin one first, then those of further scripts. */
type FaceList = readonly [Face, ...Face[]];

/** Both weights' faces, in the order they are asked for a character. */
export interface DocumentFaces {
  regular: FaceList;
  bold: FaceList;
}

export class DocumentFonts {
  private readonly faces = new Map<PDFFont, FaceList>();

  constructor(
    readonly regular: PDFFont,
    readonly bold: PDFFont,
    /** True when both faces are embedded font programs. */
    readonly embedded: boolean,
    faces?: DocumentFaces,
  ) {
    this.faces.set(regular, faces?.regular ?? [plainFace(regular)]);
    this.faces.set(bold, faces?.bold ?? [plainFace(bold)]);
  }

  private facesOf(font: PDFFont): FaceList {
    return this.faces.get(font) ?? [plainFace(font)];
  }

  /** The face that draws a character: the first that has it, else the Latin one. */
  private faceFor(faces: FaceList, code: number): Face {
    return faces.find((face) => face.characters.has(code)) ?? faces[0];
  }

  /** The text split into runs of one font each, every character in the first face that has it. */
  runs(font: PDFFont, text: string): TextRun[] {
    const faces = this.facesOf(font);
    const runs: TextRun[] = [];
    for (const character of text) {
      const face = this.faceFor(faces, character.codePointAt(0) ?? 0);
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
    const faces = this.facesOf(font);
    if (!faces[0].advance) return font.widthOfTextAtSize(text, size);
    let width = 0;
    for (const character of text) {
      const code = character.codePointAt(0) ?? 0;
      width += (this.faceFor(faces, code).advance ?? faces[0].advance)(code);
    }
    return (width * size) / 1000;
  }

  /** The first character of the text that no face of the weight has a glyph for, or undefined. */
  missingCharacter(font: PDFFont, text: string): string | undefined {
    const faces = this.facesOf(font);
    for (const character of text) {
      const code = character.codePointAt(0) ?? 0;
      if (!faces.some((face) => face.characters.has(code))) return character;
    }
    return undefined;
  }
}

function plainFace(font: PDFFont): Face {
  return { font, characters: new Set(font.getCharacterSet()) };
}

// Glyphs are taken one per character: no ligatures, contextual forms or kerning, so the text
// stays literal in the page and in text extraction, and laying out a text stays cheap.
const literalGlyphs = Object.fromEntries(
  ["ccmp", "locl", "rlig", "rclig", "mark", "mkmk", "calt", "clig", "liga", "kern", "ltra", "ltrm"].map((feature) => [
    feature,
    false,
  ]),
);

/**
 * Embeds the faces of the given files, or falls back to the standard fonts without files. The
 * texts are those the document will draw; a further face is embedded only when one of them
 * holds a character that no face before it has.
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
      const scriptFiles = [
        ...(files.regularExtended && files.boldExtended
          ? [{ regular: files.regularExtended, bold: files.boldExtended }]
          : []),
        ...(files.scripts ?? []),
      ];
      const needed = new Set<number>();
      for (const text of texts) {
        for (const character of text) {
          const code = character.codePointAt(0) ?? 0;
          if (!regular.characters.has(code) || !bold.characters.has(code)) needed.add(code);
        }
      }
      const scripts: Array<{ regular: FontProgram; bold: FontProgram }> = [];
      for (const pair of scriptFiles) {
        if (needed.size === 0) break;
        let script: { regular: FontProgram; bold: FontProgram };
        try {
          script = { regular: readProgram(pair.regular), bold: readProgram(pair.bold) };
        } catch {
          // A damaged file of a further face only leaves its characters unprintable.
          continue;
        }
        const serves = [...needed].filter(
          (code) => script.regular.characters.has(code) && script.bold.characters.has(code),
        );
        if (serves.length === 0) continue;
        serves.forEach((code) => needed.delete(code));
        scripts.push(script);
      }
      doc.registerFontkit(fontkit);
      const embed = async (program: FontProgram): Promise<Face> => ({
        font: await doc.embedFont(program.bytes, { subset: true, features: literalGlyphs }),
        characters: program.characters,
        advance: program.advance,
      });
      const regularFaces: [Face, ...Face[]] = [await embed(regular)];
      const boldFaces: [Face, ...Face[]] = [await embed(bold)];
      for (const script of scripts) {
        regularFaces.push(await embed(script.regular));
        boldFaces.push(await embed(script.bold));
      }
      const faces: DocumentFaces = { regular: regularFaces, bold: boldFaces };
      return new DocumentFonts(faces.regular[0].font, faces.bold[0].font, true, faces);
    } catch {
      // Unreadable font files: the standard fonts serve.
    }
  }
  const regular = await doc.embedFont(StandardFonts.Helvetica);
  const bold = await doc.embedFont(StandardFonts.HelveticaBold);
  return new DocumentFonts(regular, bold, false);
}
