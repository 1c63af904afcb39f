// Drawing the print folder's own pages with pdf-lib: the covers, the check list, the openings of
// the receipt sections, placeholders and the head line above a document page.

import { endSentence } from "../../base/sentence";
import { nextTask } from "../../base/tasks";
import type { PDFDocument, PDFFont, PDFPage, RGB } from "pdf-lib";
import { roundToCents } from "../../accounting/money";
import type { Receipt } from "../../accounting/records";
import { formatMoney } from "../shared/labels";
import { companyFacts, type FactItem } from "./month-exports";
import {
  businessFigureLines,
  businessFiguresTitle,
  figureCellText,
  formFigureNote,
  summaryFigureRows,
} from "../shared/summary-figures";
import {
  fitText,
  folderOwnerName,
  grossOf,
  type CheckList,
  type CheckListRow,
  type CountryFigures,
  type PrintFolderInput,
} from "./print-folder-plan";

export const pageWidth = 595.2;
export const pageHeight = 841.8;

// pdf-lib is loaded with the first print folder, not with every view that imports this module.
export let pdf: typeof import("pdf-lib");
export let colors: Record<"ink" | "muted" | "rule" | "boxFill" | "accent", RGB>;

export async function loadPdfLib(): Promise<void> {
  if (pdf) return;
  const lib = await import("pdf-lib");
  const { rgb } = lib;
  colors = {
    ink: rgb(0.04, 0.1, 0.18),
    muted: rgb(0.28, 0.33, 0.4),
    rule: rgb(0.85, 0.89, 0.93),
    boxFill: rgb(0.96, 0.98, 0.99),
    accent: rgb(0.06, 0.66, 0.6),
  };
  pdf = lib;
}

export interface Fonts {
  regular: PDFFont;
  bold: PDFFont;
  characters: Set<number>;
}

/**
 * The text as the standard fonts can show it: characters outside their Western set lose their
 * accents (a combining mark they cannot show is left out), or become "?" when nothing of them is
 * left, so a name never stops the folder.
 */
export function standardFontText(text: string, characters: ReadonlySet<number>): string {
  let result = "";
  for (const character of text.normalize("NFC")) {
    const code = character.codePointAt(0) ?? 0;
    if (characters.has(code)) {
      result += character;
      continue;
    }
    // A mark left over after NFC found no letter to join: the letter before it stands alone.
    if (/\p{M}/u.test(character)) continue;
    if (/\s/.test(character)) {
      result += " ";
      continue;
    }
    const base = character.normalize("NFD").replace(/[\u0300-\u036f]/g, "");
    const kept = [...base].filter((part) => characters.has(part.codePointAt(0) ?? 0)).join("");
    result += kept || "?";
  }
  return result;
}

/**
 * The folder's own drawing on a page, as PDF operators in text: the same operators pdf-lib's
 * drawText, drawLine and drawRectangle write, without an object per operator and a font entry
 * per text. A page's drawing becomes one content stream of it when the next page starts, after
 * what pdf-lib drew on it (an embedded page or image); the last pages' streams are written by
 * `finishPages` before the folder is saved.
 */
interface PageCanvas {
  page: PDFPage;
  operators: string[];
  fontKeys: Map<PDFFont, string>;
}

const canvases = new WeakMap<PDFPage, PageCanvas>();
const unwritten = new WeakMap<PDFDocument, PageCanvas[]>();

function canvasOf(page: PDFPage): PageCanvas {
  let canvas = canvases.get(page);
  if (!canvas) {
    canvas = { page, operators: [], fontKeys: new Map() };
    canvases.set(page, canvas);
    const pending = unwritten.get(page.doc);
    if (pending) pending.push(canvas);
    else unwritten.set(page.doc, [canvas]);
  }
  return canvas;
}

/** Gives the pages drawn on since the last call their deflated content stream. */
function writePages(doc: PDFDocument) {
  const pending = unwritten.get(doc);
  if (!pending) return;
  unwritten.delete(doc);
  for (const canvas of pending) {
    canvases.delete(canvas.page);
    if (canvas.operators.length === 0) continue;
    const ref = doc.context.nextRef();
    canvas.page.node.addContentStream(ref);
    doc.context.assign(ref, doc.context.flateStream(canvas.operators.join("")));
  }
}

/** Writes every page's drawing; the document can be saved after it. */
export function finishPages(doc: PDFDocument): void {
  writePages(doc);
}

/** As pdf-lib's numberToString, which differs from String only outside 1e-6 to 1e21. */
function number(value: number): string {
  const size = Math.abs(value);
  return size === 0 || (size >= 1e-6 && size < 1e21) ? String(value) : pdf.numberToString(value);
}

const colorTexts = new WeakMap<RGB, string>();

function colorOperands(color: RGB): string {
  let text = colorTexts.get(color);
  if (text === undefined) {
    text = `${number(color.red)} ${number(color.green)} ${number(color.blue)}`;
    colorTexts.set(color, text);
  }
  return text;
}

function fontKey(canvas: PageCanvas, font: PDFFont): string {
  let key = canvas.fontKeys.get(font);
  if (key === undefined) {
    key = canvas.page.node.newFontDictionary(font.name, font.ref).toString();
    canvas.fontKeys.set(font, key);
  }
  return key;
}

/** Each character's code in the font's encoding as hex, as its encodeText writes it (standard fonts: one byte each). */
const characterCodes = new WeakMap<PDFFont, Map<string, string>>();

function hexText(font: PDFFont, shown: string): string {
  let codes = characterCodes.get(font);
  if (!codes) {
    codes = new Map();
    characterCodes.set(font, codes);
  }
  let hex = "<";
  for (const character of shown) {
    let code = codes.get(character);
    if (code === undefined) {
      code = font.encodeText(character).toString().slice(1, -1);
      codes.set(character, code);
    }
    hex += code;
  }
  return `${hex}>`;
}

/** Text the font can show (see standardFontText: one line), as pdf-lib's drawText with its lineHeight 24. */
function drawShown(page: PDFPage, font: PDFFont, shown: string, x: number, y: number, size: number, color: RGB) {
  const canvas = canvasOf(page);
  canvas.operators.push(
    `q\nBT\n${colorOperands(color)} rg\n${fontKey(canvas, font)} ${number(size)} Tf\n24 TL\n` +
      `1 0 0 1 ${number(x)} ${number(y)} Tm\n${hexText(font, shown)} Tj\nT*\nET\nQ\n`,
  );
}

export function draw(
  page: PDFPage,
  fonts: Fonts,
  text: string,
  x: number,
  y: number,
  size: number,
  bold: boolean,
  color = colors.ink,
) {
  drawShown(page, bold ? fonts.bold : fonts.regular, standardFontText(text, fonts.characters), x, y, size, color);
}

/**
 * "<whose folder> - <month>" (the name alone without a month) in one line across the page: a
 * name too wide for it is cut with "...", so the month stays on the page.
 */
function ownerAndMonth(fonts: Fonts, input: PrintFolderInput, month: string | undefined, size: number): string {
  const tail = month ? ` - ${month}` : "";
  const fits = (text: string) =>
    fonts.regular.widthOfTextAtSize(standardFontText(text, fonts.characters), size) <= pageWidth - 96;
  const owner = fitText(folderOwnerName(input));
  if (fits(owner + tail)) return owner + tail;
  const kept = [...owner];
  while (kept.length > 0 && !fits(`${kept.join("").trimEnd()}...${tail}`)) kept.pop();
  return `${kept.join("").trimEnd()}...${tail}`;
}

/** A straight line, as pdf-lib's drawLine. */
export function drawRule(
  page: PDFPage,
  start: { x: number; y: number },
  end: { x: number; y: number },
  thickness: number,
  color: RGB,
) {
  const from = `${number(start.x)} ${number(start.y)} m\n`;
  canvasOf(page).operators.push(
    `q\n${colorOperands(color)} RG\n${number(thickness)} w\n[] 0 d\n${from}${from}${number(end.x)} ${number(end.y)} l\nS\nQ\n`,
  );
}

/** A filled rectangle with a border, as pdf-lib's drawRectangle. */
export function drawBox(
  page: PDFPage,
  box: { x: number; y: number; width: number; height: number },
  fill: RGB,
  border: RGB,
  borderWidth: number,
) {
  const { x, y, width, height } = box;
  canvasOf(page).operators.push(
    `q\n${colorOperands(fill)} rg\n${colorOperands(border)} RG\n${number(borderWidth)} w\n[] 0 d\n` +
      `1 0 0 1 ${number(x)} ${number(y)} cm\n1 0 0 1 0 0 cm\n1 0 0 1 0 0 cm\n` +
      `0 0 m\n0 ${number(height)} l\n${number(width)} ${number(height)} l\n${number(width)} 0 l\nh\nB\nQ\n`,
  );
}

export function newPage(doc: PDFDocument): PDFPage {
  writePages(doc);
  return doc.addPage([pageWidth, pageHeight]);
}

/** The company block of a cover: the business's facts, or in the combined view the country's businesses. */
function coverFacts(input: PrintFolderInput, country: CountryFigures): FactItem[] {
  if (!input.combined) return companyFacts(input.business ?? input.company, input.monthLabel);
  const items: FactItem[] = [{ label: "Zeitraum", value: input.monthLabel }];
  for (const business of country.businesses) {
    const number = [business.taxNumber, business.vatId].map((value) => String(value ?? "").trim()).find(Boolean);
    items.push({
      label: String(business.name ?? "").trim() || "Betrieb",
      value: number ? `St.-Nr. ${number}` : "ohne Steuernummer",
    });
  }
  return items;
}

/** Room for a fact's value in its column of the cover's box, in points. */
const factValueWidth = 249.6 - 92 - 8;

/** The cover of one country: its own figures and form wording; the combined view has one per country. */
export function addCoverPage(
  doc: PDFDocument,
  fonts: Fonts,
  input: PrintFolderInput,
  country: CountryFigures,
  stage: string,
) {
  const page = newPage(doc);
  const profile = country.profile;
  draw(page, fonts, "ZANTOR Druckmappe", 48, 780, 14, true, colors.accent);
  const heading = input.combined
    ? `${profile.reportName}-Zusammenfassung ${profile.countryLabel}`
    : `${profile.reportName}-Zusammenfassung`;
  draw(page, fonts, heading, 48, 735, 24, true);
  draw(
    page,
    fonts,
    ownerAndMonth(fonts, input, fitText(input.monthLabel || "Zeitraum"), 12),
    48,
    708,
    12,
    false,
    colors.muted,
  );
  drawBox(page, { x: 48, y: 545, width: pageWidth - 96, height: 135 }, colors.boxFill, colors.rule, 1);
  coverFacts(input, country)
    .slice(0, 10)
    .forEach((item, index) => {
      const column = index % 2;
      const x = 62 + 249.6 * column;
      const y = 654 - 24 * Math.floor(index / 2);
      draw(page, fonts, fitText(item.label, 18), x, y, 9, false, colors.muted);
      // A long value (an address) wraps onto a second line below it, between the rows.
      const shown = standardFontText(fitText(item.value, 120), fonts.characters);
      const lines = wrapLines(fonts.bold, shown, 9, factValueWidth);
      const second = lines.length > 2 ? fitText(lines.slice(1).join(" "), 28) : lines[1];
      draw(page, fonts, lines[0] ?? "", x + 92, y, 9, true);
      if (second) draw(page, fonts, second, x + 92, y - 10, 9, true);
    });
  const rows = summaryFigureRows(profile, country.summary, country.kennzahlen);
  rows.forEach((cells, row) => {
    const y = 498 - 30 * row;
    cells.forEach((cell, column) => {
      if (!cell) return;
      const x = column === 0 ? 48 : 308;
      drawRule(page, { x, y: y - 8 }, { x: x + 236, y: y - 8 }, 0.7, colors.rule);
      draw(page, fonts, fitText(cell.label, 34), x, y, 10, false, colors.muted);
      draw(page, fonts, fitText(figureCellText(cell), 20), x + 144, y, 10, true);
    });
  });
  let y = 498 - 30 * rows.length + 4;
  const note = formFigureNote(profile, country.summary);
  if (note) {
    for (const line of wrapLines(fonts.regular, note, 9, pageWidth - 96)) {
      draw(page, fonts, line, 48, y, 9, false, colors.muted);
      y -= 14;
    }
  }
  if (input.combined) {
    // Wrapped, not cut; a name ending in its own full stop ("e.U.") ends the sentence.
    const sum = endSentence(`Summe von ${country.businesses.map((business) => business.name).join(", ")}`);
    const text = `${sum} Nur für ${profile.filingPortal}; Betriebe anderer Länder haben ihr eigenes Deckblatt.`;
    wrapLines(fonts.regular, standardFontText(text, fonts.characters), 9, pageWidth - 96).forEach((line, index) => {
      if (index > 0) y -= 12;
      draw(page, fonts, line, 48, y, 9, false, colors.muted);
    });
    const lines = businessFigureLines(profile, country.businessSummaries);
    if (lines.length > 0) {
      y -= 20;
      draw(page, fonts, businessFiguresTitle, 48, y, 9, true);
      for (const line of lines) {
        y -= 14;
        draw(page, fonts, fitText(line, 120), 48, y, 9, false);
      }
    }
  }
  draw(page, fonts, `Stand: ${fitText(stage, 100)}`, 48, 112, 10, true);
  draw(
    page,
    fonts,
    `${input.combined ? "Nach den Deckblättern der Länder" : "Auf der nächsten Seite"} folgt die Prüfliste mit Monatsstatus und offenen Punkten,`,
    48,
    96,
    10,
    false,
    colors.muted,
  );
  draw(
    page,
    fonts,
    "danach folgen Kontoauszüge und Belege in der gewohnten Ablagereihenfolge.",
    48,
    82,
    10,
    false,
    colors.muted,
  );
  draw(
    page,
    fonts,
    "Dieses Deckblatt dient als schnelle Monatsübersicht für Ablage, Prüfung und Steuerberater.",
    48,
    64,
    10,
    false,
    colors.muted,
  );
}

export function drawRight(
  page: PDFPage,
  fonts: Fonts,
  text: string,
  right: number,
  y: number,
  size: number,
  bold: boolean,
  color = colors.ink,
) {
  const shown = standardFontText(text, fonts.characters);
  const font = bold ? fonts.bold : fonts.regular;
  drawShown(page, font, shown, right - font.widthOfTextAtSize(shown, size), y, size, color);
}

const checkListBottom = 64;

/** The check list page (and its continuation pages when the open points do not fit on one). */
export async function addCheckListPages(doc: PDFDocument, fonts: Fonts, input: PrintFolderInput, list: CheckList) {
  let page = newPage(doc);
  draw(page, fonts, "ZANTOR Druckmappe", 48, 780, 14, true, colors.accent);
  draw(page, fonts, "Prüfliste", 48, 735, 24, true);
  draw(
    page,
    fonts,
    ownerAndMonth(fonts, input, fitText(input.monthLabel || "Zeitraum"), 12),
    48,
    708,
    12,
    false,
    colors.muted,
  );
  let y = 672;
  for (const line of list.statusLines) {
    draw(page, fonts, fitText(line, 90), 48, y, 11, true);
    y -= 17;
  }
  draw(page, fonts, fitText(list.stage, 100), 48, y, 11, false);
  y -= 34;
  if (list.receipts.length === 0 && list.bookings.length === 0) {
    draw(page, fonts, "Keine offenen Punkte.", 48, y, 12, true);
    y -= 34;
  }
  const room = (needed: number) => {
    if (y - needed >= checkListBottom) return;
    page = newPage(doc);
    draw(page, fonts, "Prüfliste (Fortsetzung)", 48, 780, 14, true, colors.accent);
    y = 740;
  };
  const section = async (
    title: string,
    headers: readonly string[],
    rows: readonly CheckListRow[],
    withRest: boolean,
  ) => {
    if (rows.length === 0) return;
    room(60);
    draw(page, fonts, `${title} (${rows.length})`, 48, y, 13, true);
    y -= 22;
    const header = () => {
      draw(page, fonts, headers[0], 48, y, 9, true, colors.muted);
      draw(page, fonts, headers[1], 112, y, 9, true, colors.muted);
      drawRight(page, fonts, headers[2], withRest ? 396 : 446, y, 9, true, colors.muted);
      if (withRest) drawRight(page, fonts, headers[3], 458, y, 9, true, colors.muted);
      draw(page, fonts, headers[headers.length - 1], 468, y, 9, true, colors.muted);
      drawRule(page, { x: 48, y: y - 5 }, { x: pageWidth - 48, y: y - 5 }, 0.7, colors.rule);
      y -= 18;
    };
    header();
    for (const row of rows) {
      await letWindowDraw();
      const before = page;
      room(15);
      if (page !== before) header();
      draw(page, fonts, row.date, 48, y, 9, false);
      draw(page, fonts, fitText(row.text, withRest ? 50 : 60), 112, y, 9, false);
      drawRight(page, fonts, row.amount, withRest ? 396 : 446, y, 9, true);
      if (withRest) drawRight(page, fonts, row.rest ?? "", 458, y, 9, false);
      draw(page, fonts, fitText(row.status, 24), 468, y, 9, false, colors.muted);
      y -= 15;
    }
    y -= 20;
  };
  await section("Offene Belege", ["Datum", "Beleg", "Brutto", "Status"], list.receipts, false);
  await section(
    "Bankbuchungen ohne vollständigen Beleg",
    ["Datum", "Buchung", "Betrag", "Rest", "Status"],
    list.bookings,
    true,
  );
  await section(withoutBankTitle, ["Datum", "Beleg", "Brutto", "Status"], list.withoutBank, false);
  await section(manualInputVatTitle, ["Datum", "Buchung", "Betrag", "Vorsteuer", "Hinweis"], list.manualInputVat, true);
}

export const manualInputVatTitle = "Vorsteuer ohne Beleg (manuell gebucht)";

export const withoutBankTitle = "Belege ohne Bankbuchung";

const manualMethods = ["Barzahlung", "Kreditkarte", "Sonstiges"] as const;

/** The opening page of a receipt section: title, whose folder, two lines of explanation, count and total. */
function addReceiptSectionPage(
  doc: PDFDocument,
  fonts: Fonts,
  input: PrintFolderInput,
  title: string,
  explanation: readonly [string, string],
  receipts: readonly Receipt[],
  totalLine: (total: number) => string,
): PDFPage {
  const page = newPage(doc);
  draw(page, fonts, "ZANTOR Druckmappe", 48, 780, 18, true);
  draw(page, fonts, title, 48, 725, 20, true);
  draw(page, fonts, ownerAndMonth(fonts, input, input.monthLabel, 11), 48, 695, 11, false, colors.muted);
  draw(page, fonts, explanation[0], 48, 655, 11, false, colors.muted);
  draw(page, fonts, explanation[1], 48, 637, 11, false, colors.muted);
  const total = receipts.reduce((sum, receipt) => roundToCents(sum + grossOf(receipt)), 0);
  draw(page, fonts, `${receipts.length} Beleg(e)`, 48, 585, 14, true);
  draw(page, fonts, totalLine(total), 48, 562, 12, true);
  return page;
}

export function addManualPaymentsPage(
  doc: PDFDocument,
  fonts: Fonts,
  input: PrintFolderInput,
  receipts: readonly Receipt[],
) {
  const page = addReceiptSectionPage(
    doc,
    fonts,
    input,
    "Barzahlungen / Kreditkartenzahlungen",
    [
      "Ab hier folgen Belege, die ohne Kontoauszugsbezug manuell gebucht wurden.",
      "Diese Belege sind zum Beispiel Barzahlungen, Firmenkarten- oder sonstige manuelle Zahlungen.",
    ],
    receipts,
    (total) => `Gesamtbetrag: ${formatMoney(total)}`,
  );
  let line = 0;
  for (const method of manualMethods) {
    const ofMethod = receipts.filter((receipt) => receipt.manualPaymentMethod === method);
    if (ofMethod.length === 0) continue;
    const sum = ofMethod.reduce((value, receipt) => roundToCents(value + grossOf(receipt)), 0);
    draw(
      page,
      fonts,
      `${method}: ${ofMethod.length} Beleg(e) - ${formatMoney(sum)}`,
      48,
      525 - 22 * line,
      11,
      false,
      colors.muted,
    );
    line += 1;
  }
}

export function addWithoutBankPage(
  doc: PDFDocument,
  fonts: Fonts,
  input: PrintFolderInput,
  receipts: readonly Receipt[],
) {
  const vat = receipts.reduce(
    (sum, receipt) => roundToCents(sum + (Number.isFinite(receipt.vatAmount) ? receipt.vatAmount : 0)),
    0,
  );
  addReceiptSectionPage(
    doc,
    fonts,
    input,
    withoutBankTitle,
    [
      "Geprüfte Belege, die in der Vorsteuer zählen, aber keiner Kontoauszugsbuchung zugeordnet",
      "und nicht bar oder mit Karte bezahlt sind, zum Beispiel Gutschriften von Lieferanten.",
    ],
    receipts,
    (total) => `Gesamtbetrag: ${formatMoney(total)} · Vorsteuer: ${formatMoney(vat)}`,
  );
}

export function addPlaceholderPage(doc: PDFDocument, fonts: Fonts, title: string, message: string) {
  const page = newPage(doc);
  draw(page, fonts, "ZANTOR Druckmappe", 48, 780, 18, true);
  // Title and message in lines within the page, the message below the title's last line.
  const width = pageWidth - 96;
  const titleLines = wrapLines(fonts.bold, standardFontText(title.slice(0, 90), fonts.characters), 12, width);
  titleLines.forEach((line, index) => drawShown(page, fonts.bold, line, 48, 735 - 16 * index, 12, colors.ink));
  const top = 710 - 16 * Math.max(0, titleLines.length - 1);
  wrapLines(fonts.regular, standardFontText(message.slice(0, 140), fonts.characters), 10, width).forEach(
    (line, index) => drawShown(page, fonts.regular, line, 48, top - 14 * index, 10, colors.muted),
  );
}

/** The text in lines no wider than the width, broken at blanks (a longer word on a line of its own, cut). */
export function wrapLines(font: PDFFont, text: string, size: number, width: number): string[] {
  const fits = (line: string) => font.widthOfTextAtSize(line, size) <= width;
  const lines: string[] = [];
  let line = "";
  for (const word of text.split(" ").filter(Boolean)) {
    const joined = line ? `${line} ${word}` : word;
    if (fits(joined)) {
      line = joined;
      continue;
    }
    if (line) lines.push(line);
    line = word;
    while (!fits(line)) {
      let end = line.length - 1;
      while (end > 1 && !fits(line.slice(0, end))) end -= 1;
      lines.push(line.slice(0, end));
      line = line.slice(end);
    }
  }
  if (line) lines.push(line);
  return lines;
}

/** Room at the top of a document page for the line that names the booking it belongs to. */
const headerRoom = 22;

/** The area a document page is fitted into, and the header line above it. */
export function fitBox(header: string | undefined): { width: number; height: number; top: number } {
  return header
    ? { width: pageWidth - 24, height: pageHeight - 24 - headerRoom, top: pageHeight - headerRoom }
    : { width: pageWidth - 24, height: pageHeight - 24, top: pageHeight };
}

export function drawHeader(page: PDFPage, fonts: Fonts, header: string | undefined) {
  if (!header) return;
  draw(page, fonts, fitText(header, 110), 24, pageHeight - 16, 9, true);
  drawRule(
    page,
    { x: 24, y: pageHeight - headerRoom },
    { x: pageWidth - 24, y: pageHeight - headerRoom },
    0.7,
    colors.rule,
  );
}

/** A generated page with the folder's head, a title and a muted line; answers where the content starts. */
export function startTextPage(
  doc: PDFDocument,
  fonts: Fonts,
  title: string,
  subtitle: string,
  header?: string,
): { page: PDFPage; y: number } {
  const page = newPage(doc);
  drawHeader(page, fonts, header);
  draw(page, fonts, "ZANTOR Druckmappe", 48, 780, 14, true, colors.accent);
  draw(page, fonts, fitText(title, 60), 48, 752, 16, true);
  draw(page, fonts, fitText(subtitle, 100), 48, 734, 10, false, colors.muted);
  return { page, y: 704 };
}

/**
 * Lets the window draw between the pieces of a long folder: once 30 ms of work have passed since
 * the last pause, the build waits for one task (a message, which a hidden window does not slow
 * down as it does timers). Cheap enough to be called for each row.
 */
let workingSince = 0;
export async function letWindowDraw(): Promise<void> {
  if (performance.now() - workingSince < 30) return;
  await nextTask();
  workingSince = performance.now();
}
