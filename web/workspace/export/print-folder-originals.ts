// The documents behind the print folder's bookings: PDF pages and images fitted onto A4, CSV
// statements as tables, e-invoices as a readable summary, a placeholder for what cannot be added.

import type { PDFDocument, PDFEmbeddedPage, PDFPage } from "pdf-lib";
import { formatDate } from "../../accounting/money";
import type { BankTransaction } from "../../accounting/records";
import { isCompletePng } from "../../documents/pdf-logo";
import { readXRechnung } from "../../documents/xrechnung-reader";
import { decodeTextBytes } from "../../extraction/text-decoding";
import type { LocalVaultFile } from "../../store/types";
import { isImageAttachment, isPdfAttachment } from "../shared/attachment-kind";
import { formatMoney } from "../shared/labels";
import { readEInvoiceAllowanceCharges, readEInvoiceLines } from "./einvoice-page";
import {
  addPlaceholderPage,
  colors,
  draw,
  drawHeader,
  drawRight,
  drawRule,
  fitBox,
  letWindowDraw,
  newPage,
  pageWidth,
  pdf,
  startTextPage,
  type Fonts,
} from "./print-folder-drawing";
import { fitText, type PrintFolderServices } from "./print-folder-plan";
import { errorText } from "../../base/error-text";

export function failureMessage(error: unknown): string {
  return errorText(error, "Unbekannter Fehler");
}

export const unsupportedImageMessage = "Bildformat wird für PDF-Export nicht unterstützt.";
export const unsupportedFileMessage = "Dateityp wird in der PDF-Druckmappe nicht unterstützt.";
export const insertFailedPrefix = "Originaldatei konnte nicht eingefügt werden: ";

export type DocumentSource = { file: LocalVaultFile } | { bytes: Uint8Array; fileName: string } | null;

function imageKind(file: Pick<LocalVaultFile, "mimeType" | "fileName">): "png" | "jpeg" | null {
  const type = String(file.mimeType ?? "").toLowerCase();
  const name = String(file.fileName ?? "").toLowerCase();
  if (type.includes("png") || name.endsWith(".png")) return "png";
  if (type.includes("jpeg") || type.includes("jpg") || name.endsWith(".jpg") || name.endsWith(".jpeg")) return "jpeg";
  return null;
}

type Box = { left: number; bottom: number; right: number; top: number };

function boxOf(rectangle: { x: number; y: number; width: number; height: number }): Box {
  const { x, y, width, height } = rectangle;
  return {
    left: Math.min(x, x + width),
    bottom: Math.min(y, y + height),
    right: Math.max(x, x + width),
    top: Math.max(y, y + height),
  };
}

function readBox(read: () => { x: number; y: number; width: number; height: number }): Box | undefined {
  try {
    const box = boxOf(read());
    return Object.values(box).every(Number.isFinite) ? box : undefined;
  } catch {
    return undefined;
  }
}

/**
 * What a viewer shows of a page: its crop box within its media box (their real corners, which
 * need not start at 0, 0), and its turn clockwise in quarter turns.
 */
export function visiblePageArea(page: PDFPage): { box: Box; quarterTurns: number } {
  // A page without a readable media box is shown on A4, as viewers do.
  const media = readBox(() => page.getMediaBox()) ?? { left: 0, bottom: 0, right: 595.28, top: 841.89 };
  const crop = readBox(() => page.getCropBox()) ?? media;
  const box = {
    left: Math.max(media.left, crop.left),
    bottom: Math.max(media.bottom, crop.bottom),
    right: Math.min(media.right, crop.right),
    top: Math.min(media.top, crop.top),
  };
  const shown = box.right > box.left && box.top > box.bottom ? box : media;
  if (!(shown.right - shown.left > 0 && shown.top - shown.bottom > 0))
    throw new Error("Die PDF-Seite hat keine gültige Seitengröße.");
  const angle = page.getRotation().angle;
  const quarterTurns = angle % 90 === 0 ? (((angle / 90) % 4) + 4) % 4 : 0;
  return { box: shown, quarterTurns };
}

/**
 * Where a page or an image of the given size goes, turned clockwise by quarter turns, fitted into
 * the box and centred: the drawing origin is the corner that lands bottom left after the turn.
 */
function turnedPlacement(
  width: number,
  height: number,
  quarterTurns: number,
  box: { width: number; height: number; top: number },
) {
  const sideways = quarterTurns % 2 === 1;
  const shownWidth = sideways ? height : width;
  const shownHeight = sideways ? width : height;
  const scale = Math.min(box.width / shownWidth, box.height / shownHeight);
  const left = (pageWidth - shownWidth * scale) / 2;
  const bottom = (box.top - shownHeight * scale) / 2;
  const right = left + shownWidth * scale;
  const top = bottom + shownHeight * scale;
  const origin = [
    { x: left, y: bottom },
    { x: left, y: top },
    { x: right, y: top },
    { x: right, y: bottom },
  ][quarterTurns];
  return {
    ...origin,
    xScale: scale,
    yScale: scale,
    width: width * scale,
    height: height * scale,
    rotate: pdf.degrees(-90 * quarterTurns),
  };
}

/** What the bytes are, whatever the file's name or type says; null when they tell nothing. */
export function contentKind(bytes: Uint8Array): "pdf" | "png" | "jpeg" | "image" | null {
  const head = String.fromCharCode(...bytes.subarray(0, 1024));
  const starts = (text: string, at = 0) => head.startsWith(text, at);
  if (starts("\x89PNG\r\n\x1a\n")) return "png";
  if (starts("\xff\xd8\xff")) return "jpeg";
  // GIF, TIFF, BMP, WebP, HEIC/AVIF: images the folder cannot embed.
  if (starts("GIF8") || starts("II*\0") || starts("MM\0*") || starts("BM") || (starts("RIFF") && starts("WEBP", 8)))
    return "image";
  if (starts("ftyp", 4) && /^(heic|heix|hevc|mif1|msf1|avif)/.test(head.slice(8, 12))) return "image";
  // Readers accept a PDF header after leading bytes (a mail or scanner prefix).
  if (head.includes("%PDF-")) return "pdf";
  return null;
}

/**
 * A JPEG's EXIF orientation as clockwise quarter turns to show it upright (orientations 3, 6 and 8;
 * mirrored ones are shown by their turn alone). 0 without one.
 */
export function jpegQuarterTurns(bytes: Uint8Array): number {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 2;
  while (at + 4 <= bytes.length && bytes[at] === 0xff) {
    const marker = bytes[at + 1];
    const length = view.getUint16(at + 2);
    if (marker === 0xda || marker === 0xd9 || length < 2) break;
    if (marker === 0xe1 && String.fromCharCode(...bytes.subarray(at + 4, at + 10)) === "Exif\0\0") {
      const tiff = at + 10;
      const end = Math.min(bytes.length, at + 2 + length);
      if (tiff + 8 > end) return 0;
      const little = bytes[tiff] === 0x49;
      const short = (offset: number) => view.getUint16(offset, little);
      const firstIfd = tiff + view.getUint32(tiff + 4, little);
      if (firstIfd + 2 > end) return 0;
      const entries = short(firstIfd);
      for (let index = 0; index < entries; index += 1) {
        const entry = firstIfd + 2 + index * 12;
        if (entry + 12 > end) return 0;
        if (short(entry) !== 0x0112) continue;
        const orientation = short(entry + 8);
        return { 3: 2, 4: 2, 5: 1, 6: 1, 7: 3, 8: 3 }[orientation] ?? 0;
      }
      return 0;
    }
    at += 2 + length;
  }
  return 0;
}

/** Why pdf-lib could not open a stored PDF, in the user's words. */
function unreadablePdfError(error: unknown): Error {
  const message = failureMessage(error);
  if (/No PDF header found/i.test(message)) return new Error("Die Datei ist kein PDF (kein PDF-Kopf gefunden).");
  return new Error("Die PDF-Datei ist beschädigt oder unvollständig und kann nicht gelesen werden.");
}

/** Where the last complete object of the bytes ends ("endobj"), or -1. */
function lastObjectEnd(bytes: Uint8Array): number {
  const word = [0x65, 0x6e, 0x64, 0x6f, 0x62, 0x6a];
  for (let at = bytes.length - word.length; at >= 0; at -= 1)
    if (word.every((code, index) => bytes[at + index] === code)) return at + word.length;
  return -1;
}

/**
 * The stored PDF opened; one cut short (a download or copy that stopped, "%%EOF" or the cross
 * reference missing) is opened from its complete objects, and says so.
 */
async function openPdf(bytes: Uint8Array): Promise<{ source: PDFDocument; cut: boolean }> {
  // A document without its catalog loads, but fails when asked for its pages.
  const open = async (part: Uint8Array) => {
    const source = await pdf.PDFDocument.load(part, { ignoreEncryption: true });
    if (!source.isEncrypted) source.getPageCount();
    return source;
  };
  try {
    return { source: await open(bytes), cut: false };
  } catch (error) {
    const end = lastObjectEnd(bytes);
    if (end > 0) {
      try {
        const source = await open(bytes.subarray(0, end));
        if (source.getPageCount() > 0) return { source, cut: true };
      } catch {
        // Not even its complete objects make a document: named as unreadable below.
      }
    }
    throw unreadablePdfError(error);
  }
}

/**
 * A page of another document embedded now, so a broken page fails here and becomes a placeholder.
 * Not through pdf-lib's embedPages: it keeps every page it was given and embeds a failed one again
 * at the final save, where it would stop the whole folder.
 */
async function embedPage(doc: PDFDocument, page: PDFPage, box: Box): Promise<PDFEmbeddedPage> {
  const copied = pdf.PDFObjectCopier.for(page.node.context, doc.context).copy(page.node);
  const embedder = await pdf.PDFPageEmbedder.for(copied, box);
  const ref = doc.context.nextRef();
  await embedder.embedIntoContext(doc.context, ref);
  return pdf.PDFEmbeddedPage.of(ref, doc, embedder);
}

export const cutPdfMessage = "Die PDF-Datei ist unvollständig (abgeschnitten)";

async function addPdfPages(
  doc: PDFDocument,
  fonts: Fonts,
  bytes: Uint8Array,
  title: string,
  page?: number,
  header?: string,
): Promise<number> {
  const { source, cut } = await openPdf(bytes);
  // pdf-lib cannot decrypt: copied pages of an encrypted file would stay empty or garbled.
  if (source.isEncrypted)
    throw new Error("Die PDF-Datei ist verschlüsselt (Kennwortschutz) und kann nicht übernommen werden.");
  const count = source.getPageCount();
  if (count === 0) throw new Error("PDF enthält keine Seiten.");
  if (cut && page !== undefined && page > count) throw new Error(`${cutPdfMessage}; Seite ${page} fehlt darin.`);
  const indices =
    page === undefined
      ? Array.from({ length: count }, (_, index) => index)
      : [Math.min(count, Math.max(1, Math.floor(page))) - 1];
  const areas = indices.map((index) => visiblePageArea(source.getPage(index)));
  const embedded: PDFEmbeddedPage[] = [];
  for (const [at, index] of indices.entries()) {
    try {
      embedded.push(await embedPage(doc, source.getPage(index), areas[at].box));
    } catch {
      throw new Error(
        cut
          ? `${cutPdfMessage}; Seite ${index + 1} ist darin nicht vollständig.`
          : `Seite ${index + 1} der PDF-Datei ist beschädigt und kann nicht übernommen werden.`,
      );
    }
  }
  embedded.forEach((item, index) => {
    const target = newPage(doc);
    target.drawPage(item, turnedPlacement(item.width, item.height, areas[index].quarterTurns, fitBox(header)));
    drawHeader(target, fonts, header);
  });
  if (cut && page === undefined) {
    const kept = count === 1 ? "ist ihre eine lesbare Seite" : `sind ihre ${count} lesbaren Seiten`;
    addPlaceholderPage(doc, fonts, header ?? title, `${cutPdfMessage}; übernommen ${kept}.`);
    return embedded.length + 1;
  }
  return embedded.length;
}

async function addImagePage(
  doc: PDFDocument,
  fonts: Fonts,
  bytes: Uint8Array,
  kind: "png" | "jpeg",
  header?: string,
): Promise<number> {
  let image: Awaited<ReturnType<PDFDocument["embedPng"]>>;
  try {
    // pdf-lib's PNG decoder never returns from a file cut off in its image data.
    if (kind === "png" && !isCompletePng(bytes)) throw new Error("unvollständige PNG-Datei");
    image = kind === "png" ? await doc.embedPng(bytes) : await doc.embedJpg(bytes);
    await image.embed();
  } catch {
    throw new Error(`Die ${kind === "png" ? "PNG" : "JPEG"}-Bilddatei ist beschädigt und kann nicht gelesen werden.`);
  }
  const turns = kind === "jpeg" ? jpegQuarterTurns(bytes) : 0;
  const target = newPage(doc);
  target.drawImage(image, turnedPlacement(image.width, image.height, turns, fitBox(header)));
  drawHeader(target, fonts, header);
  return 1;
}

export function isCsvAttachment(file: Pick<LocalVaultFile, "mimeType" | "fileName">): boolean {
  return (
    String(file.mimeType ?? "")
      .toLowerCase()
      .includes("csv") ||
    String(file.fileName ?? "")
      .toLowerCase()
      .endsWith(".csv")
  );
}

export function isXmlAttachment(file: Pick<LocalVaultFile, "mimeType" | "fileName">): boolean {
  return (
    String(file.mimeType ?? "")
      .toLowerCase()
      .includes("xml") ||
    String(file.fileName ?? "")
      .toLowerCase()
      .endsWith(".xml")
  );
}

const tableBottom = 64;

/** A statement imported from a CSV file: its bookings as a table (date, partner, purpose, amount). */
export async function addStatementTablePages(
  doc: PDFDocument,
  fonts: Fonts,
  title: string,
  bookings: readonly BankTransaction[],
): Promise<number> {
  let pages = 1;
  let { page, y } = startTextPage(doc, fonts, title, "Kontoauszug aus CSV-Import: die Buchungen dieser Seite");
  const header = () => {
    draw(page, fonts, "Datum", 48, y, 9, true, colors.muted);
    draw(page, fonts, "Zahlungspartner", 108, y, 9, true, colors.muted);
    draw(page, fonts, "Verwendungszweck", 262, y, 9, true, colors.muted);
    drawRight(page, fonts, "Betrag", pageWidth - 48, y, 9, true, colors.muted);
    drawRule(page, { x: 48, y: y - 5 }, { x: pageWidth - 48, y: y - 5 }, 0.7, colors.rule);
    y -= 18;
  };
  header();
  if (bookings.length === 0) draw(page, fonts, "Keine Buchungen auf dieser Seite.", 48, y, 9, false, colors.muted);
  for (const booking of bookings) {
    await letWindowDraw();
    if (y < tableBottom) {
      ({ page, y } = startTextPage(doc, fonts, `${title} (Fortsetzung)`, "Kontoauszug aus CSV-Import"));
      pages += 1;
      header();
    }
    draw(page, fonts, formatDate(booking.date), 48, y, 9, false);
    draw(page, fonts, fitText(booking.partner || "-", 28), 108, y, 9, false);
    draw(
      page,
      fonts,
      fitText([booking.bookingText, booking.reference].filter(Boolean).join(" · ") || "-", 44),
      262,
      y,
      9,
      false,
    );
    drawRight(page, fonts, formatMoney(booking.amount), pageWidth - 48, y, 9, true);
    y -= 15;
  }
  return pages;
}

/** An incoming e-invoice (UBL): supplier, number, date, its lines, allowances and charges, and the totals per rate. */
function addEInvoicePages(doc: PDFDocument, fonts: Fonts, xml: string, header?: string): number {
  const summary = readXRechnung(xml);
  if (summary.format === "unknown")
    throw new Error("E-Rechnung konnte nicht gelesen werden (keine UBL-Rechnung oder -Gutschrift).");
  const kind = summary.format === "xrechnung-credit-note-ubl" ? "E-Gutschrift" : "E-Rechnung";
  let pages = 1;
  let { page, y } = startTextPage(
    doc,
    fonts,
    `${kind} ${summary.invoiceNumber ?? ""}`.trim(),
    "Lesbare Zusammenfassung der XML-Datei",
    header,
  );
  const fact = (label: string, value: string | undefined) => {
    if (!value) return;
    draw(page, fonts, label, 48, y, 10, false, colors.muted);
    draw(page, fonts, fitText(value, 70), 160, y, 10, true);
    y -= 16;
  };
  fact("Lieferant", summary.sellerName);
  fact("Empfänger", summary.buyerName);
  fact("Nummer", summary.invoiceNumber);
  fact("Datum", summary.invoiceDate ? formatDate(summary.invoiceDate) : undefined);
  y -= 12;
  const lineHeader = () => {
    draw(page, fonts, "Position", 48, y, 9, true, colors.muted);
    drawRight(page, fonts, "Menge", 380, y, 9, true, colors.muted);
    drawRight(page, fonts, "Satz", 440, y, 9, true, colors.muted);
    drawRight(page, fonts, "Netto", pageWidth - 48, y, 9, true, colors.muted);
    drawRule(page, { x: 48, y: y - 5 }, { x: pageWidth - 48, y: y - 5 }, 0.7, colors.rule);
    y -= 18;
  };
  lineHeader();
  for (const line of [...readEInvoiceLines(xml), ...readEInvoiceAllowanceCharges(xml)]) {
    if (y < tableBottom + 90) {
      ({ page, y } = startTextPage(
        doc,
        fonts,
        `${kind} ${summary.invoiceNumber ?? ""} (Fortsetzung)`,
        "Lesbare Zusammenfassung der XML-Datei",
        header,
      ));
      pages += 1;
      lineHeader();
    }
    draw(page, fonts, fitText(line.name, 52), 48, y, 9, false);
    drawRight(
      page,
      fonts,
      line.quantity === undefined ? "" : String(line.quantity).replace(".", ","),
      380,
      y,
      9,
      false,
    );
    drawRight(
      page,
      fonts,
      line.percent === undefined ? "" : `${String(line.percent).replace(".", ",")} %`,
      440,
      y,
      9,
      false,
    );
    drawRight(page, fonts, line.net === undefined ? "" : formatMoney(line.net), pageWidth - 48, y, 9, false);
    y -= 15;
  }
  y -= 14;
  draw(page, fonts, "Summen je Steuersatz", 48, y, 11, true);
  y -= 18;
  for (const subtotal of summary.taxSubtotals ?? []) {
    const rate =
      subtotal.percent === undefined ? (subtotal.category ?? "-") : `${String(subtotal.percent).replace(".", ",")} %`;
    draw(
      page,
      fonts,
      `${rate}: netto ${formatMoney(subtotal.taxableAmount ?? 0)}, USt ${formatMoney(subtotal.taxAmount ?? 0)}`,
      48,
      y,
      10,
      false,
    );
    y -= 15;
  }
  y -= 6;
  draw(
    page,
    fonts,
    `Netto ${formatMoney(summary.netAmount ?? 0)} · USt ${formatMoney(summary.vatAmount ?? 0)} · Brutto ${formatMoney(summary.grossAmount ?? 0)}`,
    48,
    y,
    10,
    true,
  );
  return pages;
}

/** Adds a document file (or one page of it); answers the number of pages added. */
export async function addOriginalFile(
  doc: PDFDocument,
  fonts: Fonts,
  services: PrintFolderServices,
  source: DocumentSource,
  title: string,
  page?: number,
  header?: string,
): Promise<number> {
  if (!source) return 0;
  await letWindowDraw();
  const described =
    "file" in source ? source.file : { fileName: source.fileName, mimeType: "application/pdf", dataUrl: "" };
  try {
    const bytes = "file" in source ? await services.loadFileBytes(source.file) : source.bytes;
    if (bytes.length === 0) throw new Error("Die Datei ist leer (0 Byte).");
    // The bytes decide before the name: a photo saved as .pdf, a PDF saved as .jpg.
    const kind = contentKind(bytes);
    if (kind === "pdf") return await addPdfPages(doc, fonts, bytes, title, page, header);
    if (kind === "png" || kind === "jpeg") return await addImagePage(doc, fonts, bytes, kind, header);
    if (kind === "image") throw new Error(unsupportedImageMessage);
    if (isPdfAttachment(described)) return await addPdfPages(doc, fonts, bytes, title, page, header);
    if (isImageAttachment(described)) {
      const kind = imageKind(described);
      if (!kind) throw new Error(unsupportedImageMessage);
      return await addImagePage(doc, fonts, bytes, kind, header);
    }
    if (isXmlAttachment(described)) return addEInvoicePages(doc, fonts, decodeTextBytes(bytes), header ?? title);
    addPlaceholderPage(doc, fonts, header ?? title, unsupportedFileMessage);
    return 1;
  } catch (error) {
    addPlaceholderPage(doc, fonts, header ?? title, `${insertFailedPrefix}${failureMessage(error)}`);
    return 1;
  }
}

export function storedFile(files: Readonly<Record<string, LocalVaultFile>>, id: string | undefined): DocumentSource {
  const file = id ? files[id] : undefined;
  return file ? { file } : null;
}

/** The text for a record that names a stored file the store no longer holds. */
export function missingFileMessage(fileName: string | undefined): string {
  // Short enough that the whole text fits the placeholder's 140 characters.
  const name = fitText(fileName ?? "", 40);
  return `${insertFailedPrefix}Die gespeicherte Datei${name ? ` „${name}“` : ""} fehlt im Dateispeicher.`;
}

/**
 * A record's document file: added as it is, or, when the record names a stored file the store no
 * longer holds, a placeholder page saying so (a document never left out without a word). Without
 * a file id nothing is added; answers the number of pages added.
 */
export async function addStoredDocument(
  doc: PDFDocument,
  fonts: Fonts,
  services: PrintFolderServices,
  files: Readonly<Record<string, LocalVaultFile>>,
  document: { id: string | undefined; fileName: string | undefined },
  title: string,
  header?: string,
): Promise<number> {
  const source = storedFile(files, document.id);
  if (source || !document.id) return addOriginalFile(doc, fonts, services, source, title, undefined, header);
  addPlaceholderPage(doc, fonts, header ?? title, missingFileMessage(document.fileName));
  return 1;
}
