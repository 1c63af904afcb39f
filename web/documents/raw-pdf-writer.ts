import { StandardFontEmbedder, StandardFonts } from "pdf-lib";
import { formatDate, formatEuro } from "../accounting/money";
import type { Customer, Invoice } from "../invoicing/records";
import { invoiceAmounts } from "../invoicing/totals";
import {
  dueDateText,
  foreignCountryLine,
  germanNumber,
  invoiceBankLine,
  invoiceTaxLine,
  joinPresent,
  postalCity,
  quantityText,
  unitPriceText,
  textOf,
  totalsLines,
  type DocumentMode,
} from "./document-texts";
import { collapseWhiteSpace, flowRows, wrapText } from "./page-flow";
import { defaultSenderProfile, type SenderProfile } from "./sender-profile";

// A minimal PDF 1.4 of an invoice, written as text without a PDF writer: the standard fonts
// Helvetica (F1) and Helvetica-Bold (F2) in Windows ANSI encoding, and, for Latin-extended
// letters the two faces carry beyond it (Ł, Ş, ř ...), the same faces with a second encoding
// (F3, F4). Items that do not fit on the first page continue on further pages. Only the
// standard fonts' published widths are taken from the PDF library, to wrap descriptions.

export interface RawInvoicePdfOptions {
  mode?: DocumentMode;
}

type Font = "F1" | "F2";
type ExtendedFont = "F3" | "F4";

const extendedFontOf: Readonly<Record<Font, ExtendedFont>> = { F1: "F3", F2: "F4" };

const colours = {
  dark: "0.02 0.08 0.15",
  text: "0.18 0.24 0.32",
  accent: "0.00 0.55 0.48",
  border: "0.83 0.86 0.88",
  footer: "0.35 0.40 0.48",
  rowRule: "0.90 0.92 0.93",
  page: "0.985 0.985 0.975",
  headerBar: "0.94 0.97 0.96",
  totals: "0.97 0.98 0.97",
} as const;

// Windows-1252 codes 128 to 159 that stand for characters outside Latin-1.
const windows1252High: Readonly<Record<number, number>> = {
  0x20ac: 0x80,
  0x201a: 0x82,
  0x0192: 0x83,
  0x201e: 0x84,
  0x2026: 0x85,
  0x2020: 0x86,
  0x2021: 0x87,
  0x02c6: 0x88,
  0x2030: 0x89,
  0x0160: 0x8a,
  0x2039: 0x8b,
  0x0152: 0x8c,
  0x017d: 0x8e,
  0x2018: 0x91,
  0x2019: 0x92,
  0x201c: 0x93,
  0x201d: 0x94,
  0x2022: 0x95,
  0x2013: 0x96,
  0x2014: 0x97,
  0x02dc: 0x98,
  0x2122: 0x99,
  0x0161: 0x9a,
  0x203a: 0x9b,
  0x0153: 0x9c,
  0x017e: 0x9e,
  0x0178: 0x9f,
};

/** The Windows ANSI code of a character, or undefined when it has none (no-break space and soft hyphen included). */
function windowsAnsiCode(codePoint: number): number | undefined {
  if (codePoint >= 32 && codePoint <= 126) return codePoint;
  if (codePoint >= 161 && codePoint <= 255 && codePoint !== 173) return codePoint;
  return windows1252High[codePoint];
}

function escapeCode(code: number): string {
  if (code === 0x28) return "\\(";
  if (code === 0x29) return "\\)";
  if (code === 0x5c) return "\\\\";
  if (code < 32 || code > 126) return `\\${code.toString(8).padStart(3, "0")}`;
  return String.fromCharCode(code);
}

// Latin Extended-A letters of the standard Helvetica faces, by glyph name. In the second
// encoding a letter has the code 128 plus its place in this list.
const extendedGlyphNames: ReadonlyArray<readonly [number, string]> = (
  [
    [0x0100, "Amacron"],
    [0x0101, "amacron"],
    [0x0102, "Abreve"],
    [0x0103, "abreve"],
    [0x0104, "Aogonek"],
    [0x0105, "aogonek"],
    [0x0106, "Cacute"],
    [0x0107, "cacute"],
    [0x010c, "Ccaron"],
    [0x010d, "ccaron"],
    [0x010e, "Dcaron"],
    [0x010f, "dcaron"],
    [0x0110, "Dcroat"],
    [0x0111, "dcroat"],
    [0x0112, "Emacron"],
    [0x0113, "emacron"],
    [0x0116, "Edotaccent"],
    [0x0117, "edotaccent"],
    [0x0118, "Eogonek"],
    [0x0119, "eogonek"],
    [0x011a, "Ecaron"],
    [0x011b, "ecaron"],
    [0x011e, "Gbreve"],
    [0x011f, "gbreve"],
    [0x0122, "Gcommaaccent"],
    [0x0123, "gcommaaccent"],
    [0x012a, "Imacron"],
    [0x012b, "imacron"],
    [0x012e, "Iogonek"],
    [0x012f, "iogonek"],
    [0x0130, "Idotaccent"],
    [0x0131, "dotlessi"],
    [0x0136, "Kcommaaccent"],
    [0x0137, "kcommaaccent"],
    [0x0139, "Lacute"],
    [0x013a, "lacute"],
    [0x013b, "Lcommaaccent"],
    [0x013c, "lcommaaccent"],
    [0x013d, "Lcaron"],
    [0x013e, "lcaron"],
    [0x0141, "Lslash"],
    [0x0142, "lslash"],
    [0x0143, "Nacute"],
    [0x0144, "nacute"],
    [0x0145, "Ncommaaccent"],
    [0x0146, "ncommaaccent"],
    [0x0147, "Ncaron"],
    [0x0148, "ncaron"],
    [0x014c, "Omacron"],
    [0x014d, "omacron"],
    [0x0150, "Ohungarumlaut"],
    [0x0151, "ohungarumlaut"],
    [0x0154, "Racute"],
    [0x0155, "racute"],
    [0x0156, "Rcommaaccent"],
    [0x0157, "rcommaaccent"],
    [0x0158, "Rcaron"],
    [0x0159, "rcaron"],
    [0x015a, "Sacute"],
    [0x015b, "sacute"],
    [0x015e, "Scedilla"],
    [0x015f, "scedilla"],
    [0x0162, "Tcommaaccent"],
    [0x0163, "tcommaaccent"],
    [0x0164, "Tcaron"],
    [0x0165, "tcaron"],
    [0x016a, "Umacron"],
    [0x016b, "umacron"],
    [0x016e, "Uring"],
    [0x016f, "uring"],
    [0x0170, "Uhungarumlaut"],
    [0x0171, "uhungarumlaut"],
    [0x0172, "Uogonek"],
    [0x0173, "uogonek"],
    [0x0179, "Zacute"],
    [0x017a, "zacute"],
    [0x017b, "Zdotaccent"],
    [0x017c, "zdotaccent"],
    [0x0218, "Scommaaccent"],
    [0x0219, "scommaaccent"],
    [0x021a, "Tcommaaccent"],
    [0x021b, "tcommaaccent"],
  ] as const
).map(([codePoint, name]) => [codePoint, name] as const);

const extendedCodes = new Map<number, number>();
extendedGlyphNames.forEach(([codePoint], index) => {
  if (!extendedCodes.has(codePoint)) extendedCodes.set(codePoint, 128 + index);
});

/** The second encoding: Windows ANSI with the codes from 128 on naming the extended letters. */
const extendedEncoding = `<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [128 ${extendedGlyphNames.map(([, name]) => `/${name}`).join(" ")}] >>`;

/**
 * The text the second encoding's codes stand for, for copying and searching: glyph names such
 * as Tcommaaccent would otherwise read as the letter with a cedilla.
 */
const extendedToUnicode = [
  "/CIDInit /ProcSet findresource begin",
  "12 dict begin",
  "begincmap",
  "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def",
  "/CMapName /Adobe-Identity-UCS def",
  "/CMapType 2 def",
  "1 begincodespacerange",
  "<00> <FF>",
  "endcodespacerange",
  `${extendedGlyphNames.length} beginbfchar`,
  ...extendedGlyphNames.map(
    ([codePoint], index) =>
      `<${(128 + index).toString(16).toUpperCase()}> <${codePoint.toString(16).toUpperCase().padStart(4, "0")}>`,
  ),
  "endbfchar",
  "endcmap",
  "CMapName currentdict /CMap defineresource pop",
  "end",
  "end",
].join("\n");

/** A piece of text in one of the two encodings, as character codes. */
interface EncodedRun {
  extended: boolean;
  codes: number[];
}

/**
 * The text as runs of codes: Windows ANSI where a character has a code there, the second
 * encoding for the extended letters; any other character loses its accents, and what is not
 * ASCII then is dropped. Characters not written as themselves go into `altered`.
 */
function encodeRuns(value: string, altered?: Set<string>): EncodedRun[] {
  const runs: EncodedRun[] = [];
  const add = (extended: boolean, code: number) => {
    const last = runs.at(-1);
    if (last && last.extended === extended) last.codes.push(code);
    else runs.push({ extended, codes: [code] });
  };
  for (const character of value.normalize("NFC")) {
    const codePoint = character.codePointAt(0) ?? 0;
    const code = windowsAnsiCode(codePoint);
    if (code !== undefined) {
      add(false, code);
      continue;
    }
    const extended = extendedCodes.get(codePoint);
    if (extended !== undefined) {
      add(true, extended);
      continue;
    }
    // The no-break space of the euro amounts is left out by rule; typed texts have none left.
    if (codePoint !== 0xa0) altered?.add(character);
    for (const part of character.normalize("NFD").replace(/[\u0300-\u036f]/g, "")) {
      const partCode = part.codePointAt(0) ?? 0;
      if (partCode >= 32 && partCode <= 126) add(false, partCode);
    }
  }
  return runs;
}

function escapeCodes(codes: readonly number[]): string {
  return codes.map(escapeCode).join("");
}

/**
 * A text as the content of a PDF string in Windows ANSI encoding, with octal escapes; letters
 * of the second encoding are not part of it.
 */
export function encodePdfText(value: string): string {
  return escapeCodes(encodeRuns(value).flatMap((run) => (run.extended ? [] : run.codes)));
}

type StandardFontName = Parameters<typeof StandardFontEmbedder.for>[0];

const metrics = {
  F1: StandardFontEmbedder.for(StandardFonts.Helvetica as unknown as StandardFontName),
  F2: StandardFontEmbedder.for(StandardFonts.HelveticaBold as unknown as StandardFontName),
};

/** The character each Windows ANSI code stands for. */
const windowsAnsiCharacters = new Map<number, number>(
  Object.entries(windows1252High).map(([codePoint, code]) => [code, Number(codePoint)]),
);
const windowsAnsiGlyphNames = new Map<number, string>();

/** The drawn width of a text at a size, from the standard fonts' widths. */
function textWidth(value: string, font: Font, size: number): number {
  const embedder = metrics[font];
  let width = 0;
  for (const run of encodeRuns(value)) {
    for (const code of run.codes) {
      let name: string | undefined;
      if (run.extended) name = extendedGlyphNames[code - 128][1];
      else {
        name = windowsAnsiGlyphNames.get(code);
        if (name === undefined) {
          name = embedder.encoding.encodeUnicodeCodePoint(windowsAnsiCharacters.get(code) ?? code).name;
          windowsAnsiGlyphNames.set(code, name);
        }
      }
      width += embedder.font.getWidthOfGlyph(name) ?? 556;
    }
  }
  return (width * size) / 1000;
}

/** The size, from the given one down to 5 pt, at which a text in the font fits the room. */
function sizeWithin(text: string, size: number, room: number, font: Font = "F2"): number {
  let fitting = size;
  while (fitting > 5 && textWidth(text, font, fitting) > room) fitting -= 0.5;
  return fitting;
}

function num(value: number): string {
  return String(value);
}

class Content {
  readonly operations: string[] = [];
  /** True once a text needed the second encoding. */
  extended = false;

  /** Characters of the drawn texts the two faces cannot show, shared by the pages of a file. */
  constructor(readonly altered: Set<string>) {}

  text(value: string, x: number, y: number, size: number, font: Font, colour: string): void {
    if (value.trim() === "") return;
    const runs = encodeRuns(value, this.altered);
    const shown: string[] = [];
    let current: Font | ExtendedFont = font;
    runs.forEach((run, index) => {
      const runFont = run.extended ? extendedFontOf[font] : font;
      if (runFont !== current || (index === 0 && runFont !== font)) shown.push(`/${runFont} ${num(size)} Tf`);
      current = runFont;
      shown.push(`(${escapeCodes(run.codes)}) Tj`);
      if (run.extended) this.extended = true;
    });
    if (shown.length === 0) shown.push("() Tj");
    this.operations.push(
      ["BT", `${colour} rg`, `/${font} ${num(size)} Tf`, `1 0 0 1 ${num(x)} ${num(y)} Tm`, ...shown, "ET"].join("\n"),
    );
  }

  /** A text whose right end lies at x. */
  right(value: string, x: number, y: number, size: number, font: Font, colour: string): void {
    this.text(value, x - textWidth(value, font, size), y, size, font, colour);
  }

  line(x1: number, y1: number, x2: number, y2: number, width: number, colour: string): void {
    this.operations.push(
      ["q", `${colour} RG`, `${num(width)} w`, `${num(x1)} ${num(y1)} m`, `${num(x2)} ${num(y2)} l`, "S", "Q"].join(
        "\n",
      ),
    );
  }

  outline(x: number, y: number, w: number, h: number, width: number, colour: string): void {
    this.operations.push(
      ["q", `${colour} RG`, `${num(width)} w`, `${num(x)} ${num(y)} ${num(w)} ${num(h)} re`, "S", "Q"].join("\n"),
    );
  }

  fill(x: number, y: number, w: number, h: number, colour: string): void {
    this.operations.push(["q", `${colour} rg`, `${num(x)} ${num(y)} ${num(w)} ${num(h)} re`, "f", "Q"].join("\n"));
  }
}

const rowPitch = 22;
const descriptionLeading = 11;
const descriptionWidth = 200;
/** Room of the sender's name left of the title. */
const senderNameWidth = 368;
/** Width of the recipient's lines in their box. */
const recipientWidth = 210;
/** Room of the invoice number right of x 433, within the page's margin. */
const numberWidth = 108;
/** The sender's address and e-mail end above this line; the heading rule lies beneath. */
const senderFloor = 714;
/** Width of the footer lines and of the notice of characters left out. */
const footerWidth = 487;

/** The lines of a text wrapped to a width at a size. */
function wrapped(value: unknown, font: Font, size: number, width: number): string[] {
  return wrapText(value, (text) => textWidth(text, font, size), width);
}

/** "U+041C, U+043E und 3 weitere": the characters by their code, at most eight named. */
function characterCodes(characters: ReadonlySet<string>): string {
  const codes = [...characters].map(
    (character) => `U+${(character.codePointAt(0) ?? 0).toString(16).toUpperCase().padStart(4, "0")}`,
  );
  const named = codes.slice(0, 8).join(", ");
  return codes.length > 8 ? `${named} und ${codes.length - 8} weitere` : named;
}

function invoicePages(
  invoice: Invoice,
  customer: Customer | null | undefined,
  sender: SenderProfile,
  mode: DocumentMode | undefined,
): Content[] {
  const items = invoice.items ?? [];
  const totals = invoiceAmounts(items);
  const gross = formatEuro(totals.gross);
  const title = mode === "hybrid-einvoice" ? "E-Rechnung" : "Rechnung";
  const pages: Content[] = [];
  const altered = new Set<string>();
  const newPage = () => {
    const c = new Content(altered);
    c.fill(0, 0, 595, 842, colours.page);
    pages.push(c);
    return c;
  };

  let c = newPage();
  // The sender's name stays whole and clear of the title: it shrinks, down to 10 pt, then wraps.
  const senderName = collapseWhiteSpace(sender.name);
  let nameSize = 17;
  while (nameSize > 10 && textWidth(senderName, "F2", nameSize) > senderNameWidth) nameSize -= 0.5;
  const nameLines =
    nameSize > 10 ? [senderName] : wrapText(senderName, (text) => textWidth(text, "F2", 10), senderNameWidth);
  const nameTop = nameLines.length > 1 ? 776 : 768;
  nameLines.forEach((line, index) => c.text(line, 54, nameTop - 12 * index, nameSize, "F2", colours.dark));
  const senderY = Math.min(747, nameTop - 12 * (nameLines.length - 1) - 14);
  // Address and e-mail wrap left of the title, set smaller when they would reach the rule.
  const details = [joinPresent([sender.street, postalCity(sender.postalCode, sender.city)], ", "), sender.email];
  const placeDetails = (size: number, leading: number, gap: number) => {
    const placed: Array<[string, number]> = [];
    let y = senderY;
    for (const detail of details) {
      const lines = wrapped(detail, "F1", size, senderNameWidth);
      lines.forEach((line, index) => placed.push([line, y - leading * index]));
      y -= leading * Math.max(lines.length - 1, 0) + gap;
    }
    return { size, placed, lowest: y + gap };
  };
  const candidates = [placeDetails(9, 11, 14), placeDetails(8, 9.5, 11), placeDetails(7, 8, 9)];
  const detailLayout = candidates.find((candidate) => candidate.lowest >= senderFloor) ?? candidates[2];
  for (const [line, y] of detailLayout.placed) c.text(line, 54, y, detailLayout.size, "F1", colours.text);
  c.text(title, 432, 768, 24, "F2", colours.dark);
  // The number stays whole: smaller down to 5 pt, then wrapped.
  const number = collapseWhiteSpace(invoice.invoiceNumber);
  const numberSize = sizeWithin(number, 10, numberWidth);
  const numberLines =
    textWidth(number, "F2", numberSize) <= numberWidth ? [number] : wrapped(number, "F2", 5, numberWidth);
  numberLines.forEach((line, index) => c.text(line, 433, 746 - 6 * index, numberSize, "F2", colours.accent));
  c.line(54, 706, 541, 706, 1.2, colours.dark);

  c.text("EMPFÄNGER", 62, 671, 8, "F2", colours.accent);
  const companyName = collapseWhiteSpace(customer?.companyName);
  const recipient = companyName.trim() ? companyName : "Empfänger offen";
  const country = customer ? foreignCountryLine(customer.country, sender.country) : "";
  const address = customer
    ? [customer.contactName, customer.street, postalCity(customer.postalCode, customer.city), country].map(
        collapseWhiteSpace,
      )
    : [];
  const fitsOnLine = (text: string, font: Font, size: number) => textWidth(text, font, size) <= recipientWidth;
  // How far the two boxes and the table below them move down for a recipient taller than the box.
  let drop = 0;
  if (fitsOnLine(recipient, "F2", 10) && address.every((line) => fitsOnLine(line, "F1", 9))) {
    c.text(recipient, 66, 642, 10, "F2", colours.dark);
    // A foreign address takes a fourth line, the country; the lines move closer for it.
    const y = country ? [628, 615, 602, 589] : [625, 609, 593];
    address.forEach((line, index) => {
      if (index < y.length) c.text(line, 66, y[index], 9, "F1", colours.text);
    });
  } else {
    // The name and the address wrap, never cut; smaller when the box would not hold them.
    const flow = (nameSize: number, size: number, leading: number) => {
      const lines: Array<[string, Font, number]> = [];
      for (const line of wrapText(recipient, (text) => textWidth(text, "F2", nameSize), recipientWidth))
        lines.push([line, "F2", nameSize]);
      for (const part of address)
        for (const line of wrapText(part, (text) => textWidth(text, "F1", size), recipientWidth))
          lines.push([line, "F1", size]);
      return { lines, leading, fits: 642 - leading * (lines.length - 1) >= 589 };
    };
    // When even the smallest does not fit, the box grows downwards at the smallest size.
    const chosen =
      [flow(10, 9, 12), flow(9, 8, 10), flow(8, 7, 8.5)].find((candidate) => candidate.fits) ?? flow(8, 7, 8.5);
    chosen.lines.forEach(([line, font, size], index) =>
      c.text(line, 66, 642 - chosen.leading * index, size, font, font === "F2" ? colours.dark : colours.text),
    );
    drop = Math.max(0, 589 - (642 - chosen.leading * (chosen.lines.length - 1)));
  }
  c.outline(54, 585 - drop, 230, 98 + drop, 0.8, colours.border);
  c.text("DOKUMENT", 332, 671, 8, "F2", colours.accent);
  c.outline(324, 585 - drop, 190, 98 + drop, 0.8, colours.border);
  c.text(`Rechnungsdatum: ${formatDate(invoice.invoiceDate)}`, 337, 642, 9, "F1", colours.text);
  c.text(`Leistungsdatum: ${formatDate(invoice.serviceDate)}`, 337, 622, 9, "F1", colours.text);
  c.text(`Gesamt: ${gross}`, 337, 602, 9, "F2", colours.dark);

  const tableHead = (page: Content, top: number) => {
    page.fill(54, top - 28, 487, 28, colours.headerBar);
    page.text("POSITION", 66, top - 18, 8, "F2", colours.text);
    page.text("MENGE", 268, top - 18, 8, "F2", colours.text);
    page.text("EINZELPREIS", 328, top - 18, 8, "F2", colours.text);
    page.text("UST", 422, top - 18, 8, "F2", colours.text);
    page.text("GESAMT", 478, top - 18, 8, "F2", colours.text);
  };
  // The footer, bottom up: the bank line at 118, the tax line above it, each wrapped; the due
  // date above them, and the rows above that.
  const bankLines = wrapped(invoiceBankLine(sender), "F1", 8, footerWidth);
  const taxLines = wrapped(invoiceTaxLine(sender), "F1", 8, footerWidth);
  const bankTop = 118 + 10 * Math.max(bankLines.length - 1, 0);
  const taxTop = bankTop + 14 + 10 * Math.max(taxLines.length - 1, 0);
  const dueY = Math.max(170, taxTop + 38);
  const rowFloor = dueY + 20;

  const continuationHeader = (page: Content) => {
    const heading = collapseWhiteSpace(joinPresent([title, invoice.invoiceNumber], " "));
    const headingSize = sizeWithin(heading, 10, 240);
    page.right(heading, 541, 790, headingSize, "F2", colours.dark);
    // The name keeps to the room left of the heading: smaller, then wrapped.
    const room = 487 - textWidth(heading, "F2", headingSize) - 12;
    const nameSize = sizeWithin(senderName, 10, room);
    const lines = textWidth(senderName, "F2", nameSize) <= room ? [senderName] : wrapped(senderName, "F2", 5, room);
    lines.forEach((line, index) => page.text(line, 54, 790 - 6 * index, nameSize, "F2", colours.dark));
    page.line(54, 776, 541, 776, 1.2, colours.dark);
  };

  const descriptions = items.map((item) =>
    wrapText(item.description, (text) => textWidth(text, "F1", 9), descriptionWidth),
  );
  const rowPages = flowRows(descriptions, {
    firstBaseline: 513 - drop,
    nextBaseline: 713,
    floor: rowFloor,
    leading: descriptionLeading,
    pitch: rowPitch,
  });
  let frameBottom = 352;
  rowPages.forEach((rows, pageIndex) => {
    if (pageIndex > 0) {
      c = newPage();
      continuationHeader(c);
    }
    const top = pageIndex === 0 ? 558 - drop : 758;
    tableHead(c, top);
    let y = top - 45;
    rows.forEach((row, position) => {
      if (position > 0) c.line(64, y + 10, 531, y + 10, 0.5, colours.rowRule);
      row.lines.forEach((line, index) => c.text(line, 66, y - descriptionLeading * index, 9, "F1", colours.dark));
      if (row.first) {
        const item = items[row.index];
        // Figures are never cut: a long one is set smaller to fit its column.
        const figure = (text: string, x: number, room: number, font: Font) =>
          c.text(text, x, y, sizeWithin(text, 9, room, font), font, colours.dark);
        figure(quantityText(Number(item.quantity) || 0), 273, 52, "F1");
        figure(unitPriceText(item), 328, 90, "F1");
        c.text(`${germanNumber(Number(item.vatRate) || 0)}%`, 424, y, 9, "F1", colours.dark);
        figure(formatEuro(totals.lines[row.index]), 478, 60, "F2");
      }
      y -= descriptionLeading * (row.lines.length - 1) + rowPitch;
    });
    // The frame of the one-page layout holds eight rows; a longer table reaches lower.
    frameBottom = Math.min(pageIndex === 0 ? 352 - drop : top - 206, y + rowPitch - 7);
    c.outline(54, frameBottom, 487, top - frameBottom, 0.8, colours.border);
  });

  // Net and VAT (per rate when there are several), then the gross; several rates widen the box.
  const lines = totalsLines(items);
  const height = 44 + 24 * lines.length;
  const boxX = lines.length > 2 ? 272 : 352;
  const labelX = boxX + 18;
  let t = frameBottom - 10 - height;
  if (t < rowFloor - 10) {
    c = newPage();
    continuationHeader(c);
    t = 742 - height;
  }
  c.fill(boxX, t, 516 - boxX, height, colours.totals);
  c.outline(boxX, t, 516 - boxX, height, 0.8, colours.border);
  lines.forEach((line, index) => {
    const y = t + 42 + 24 * (lines.length - 1 - index);
    c.text(line.label, labelX, y, 10, "F1", colours.text);
    c.text(formatEuro(line.amount), 452, y, sizeWithin(formatEuro(line.amount), 10, 60), "F2", colours.dark);
  });
  c.line(labelX, t + 26, 500, t + 26, 0.8, colours.border);
  c.text("Brutto", labelX, t + 7, 12, "F2", colours.dark);
  c.text(gross, 452, t + 7, sizeWithin(gross, 12, 60), "F2", colours.dark);

  c.text(`Fällig bis ${dueDateText(invoice)}.`, 54, dueY, 9, "F1", colours.text);
  pages.forEach((page, index) => {
    taxLines.forEach((line, row) => page.text(line, 54, taxTop - 10 * row, 8, "F1", colours.footer));
    bankLines.forEach((line, row) => page.text(line, 54, bankTop - 10 * row, 8, "F1", colours.footer));
    if (pages.length > 1) page.right(`Seite ${index + 1} von ${pages.length}`, 541, 86, 8, "F1", colours.footer);
  });
  // The two faces know no Greek, Cyrillic or emoji: what they cannot show is named, never dropped unsaid.
  if (altered.size > 0) {
    const notice = `Hinweis: Zeichen, die die Schrift dieses PDFs nicht darstellen kann, fehlen oder stehen ohne Akzent: ${characterCodes(altered)}.`;
    wrapped(notice, "F1", 7, footerWidth).forEach((line, row) =>
      pages[0].text(line, 54, 104 - 8 * row, 7, "F1", colours.footer),
    );
  }
  return pages;
}

/** Bytes of an ASCII text. */
function asciiBytes(text: string): Uint8Array {
  const bytes = new Uint8Array(text.length);
  for (let index = 0; index < text.length; index += 1) bytes[index] = text.charCodeAt(index) & 0x7f;
  return bytes;
}

/**
 * The file around the pages' content streams: catalog, page tree, the first page, the fonts
 * F1 and F2 and the first content stream as objects 1 to 6, then a page and a content stream
 * for every further page, then F3 and F4 with their ToUnicode map when a page uses the second
 * encoding; cross-reference
 * table and trailer.
 */
export function assembleRawPdf(content: string | readonly string[], extended = false): Uint8Array {
  const contents = typeof content === "string" ? [content] : content;
  const pageRefs = contents.map((_, index) => (index === 0 ? 3 : 7 + 2 * (index - 1)));
  const contentRefs = contents.map((_, index) => (index === 0 ? 6 : 8 + 2 * (index - 1)));
  const extendedRef = 7 + 2 * (contents.length - 1);
  const fonts = extended
    ? `/F1 4 0 R /F2 5 0 R /F3 ${extendedRef} 0 R /F4 ${extendedRef + 1} 0 R`
    : "/F1 4 0 R /F2 5 0 R";
  const page = (index: number) =>
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << ${fonts} >> >> /Contents ${contentRefs[index]} 0 R >>`;
  const stream = (text: string) => `<< /Length ${text.length} >>\nstream\n${text}\nendstream`;
  const bodies = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    `<< /Type /Pages /Kids [${pageRefs.map((ref) => `${ref} 0 R`).join(" ")}] /Count ${contents.length} >>`,
    page(0),
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
    stream(contents[0]),
    ...contents.slice(1).flatMap((text, index) => [page(index + 1), stream(text)]),
    ...(extended
      ? [
          `<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding ${extendedEncoding} /ToUnicode ${extendedRef + 2} 0 R >>`,
          `<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding ${extendedEncoding} /ToUnicode ${extendedRef + 2} 0 R >>`,
          stream(extendedToUnicode),
        ]
      : []),
  ];
  let file = "%PDF-1.4\n";
  const offsets: number[] = [];
  bodies.forEach((body, index) => {
    offsets.push(file.length);
    file += `${index + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = file.length;
  file += `xref\n0 ${bodies.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) file += `${String(offset).padStart(10, "0")} 00000 n \n`;
  file += `trailer\n<< /Size ${bodies.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF`;
  return asciiBytes(file);
}

export function writeRawInvoicePdf(
  invoice: Invoice,
  customer?: Customer | null,
  sender: SenderProfile = defaultSenderProfile,
  options: RawInvoicePdfOptions = {},
): Uint8Array {
  const pages = invoicePages(invoice, customer, sender ?? defaultSenderProfile, options.mode);
  return assembleRawPdf(
    pages.map((page) => page.operations.join("\n")),
    pages.some((page) => page.extended),
  );
}
