import fontkit from "@pdf-lib/fontkit";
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

export class DocumentFonts {
  private readonly coverage = new Map<PDFFont, Set<number>>();

  constructor(
    readonly regular: PDFFont,
    readonly bold: PDFFont,
    /** True when both faces are embedded font programs. */
    readonly embedded: boolean,
  ) {}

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

/** Embeds Inter from the given files, or falls back to the standard fonts without files. */
export async function embedDocumentFonts(doc: PDFDocument, files: PdfFontFiles | null): Promise<DocumentFonts> {
  if (files) {
    try {
      doc.registerFontkit(fontkit);
      const regular = await doc.embedFont(files.regular, { subset: true });
      const bold = await doc.embedFont(files.bold, { subset: true });
      return new DocumentFonts(regular, bold, true);
    } catch {
      // Unreadable font files: the standard fonts serve.
    }
  }
  const regular = await doc.embedFont(StandardFonts.Helvetica);
  const bold = await doc.embedFont(StandardFonts.HelveticaBold);
  return new DocumentFonts(regular, bold, false);
}
