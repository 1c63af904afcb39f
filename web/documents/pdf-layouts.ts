import { PDFDocument, type PDFFont, type RGB, rgb } from "pdf-lib";
import { formatDate, formatEuro } from "../accounting/money";
import type { Customer, Invoice, InvoiceItem, Quote } from "../invoicing/records";
import { todayIsoDate } from "../invoicing/today";
import { invoiceAmounts } from "../invoicing/totals";
import {
  type DocumentMode,
  cancellationItems,
  cancellationModeLine,
  dueDateText,
  foreignCountryLine,
  germanNumber,
  hybridModeLine,
  invoiceBankLine,
  invoiceNumberOrId,
  invoiceTaxLine,
  joinPresent,
  postalCity,
  printModeLine,
  quantityText,
  senderAddressLine,
  senderContactLine,
  textOf,
  totalsLines,
  unitPriceText,
} from "./document-texts";
import { type RowPiece, flowRows } from "./page-flow";
import { type PdfFontFiles, embedDocumentFonts, loadDocumentFontFiles } from "./pdf-fonts";
import { embedLogo } from "./pdf-logo";
import { Painter, collapseWhiteSpace, type TextStyle } from "./pdf-painter";
import { type SenderProfile, defaultSenderProfile } from "./sender-profile";

// A4 documents drawn with pdf-lib: quotes, invoices, credit notes and cancellations. Items
// that do not fit on the first page continue on further pages under a repeated table head.
// Coordinates are PDF points from the bottom-left corner of the 595 × 842 page.

export interface PdfRenderOptions {
  /** Font files to embed; absent: the page's font files are loaded; null: the standard fonts. */
  fontFiles?: PdfFontFiles | null;
}

export interface InvoicePdfOptions extends PdfRenderOptions {
  mode?: DocumentMode;
}

export interface CancellationReference {
  documentLabel: string;
  documentNumber: string;
  documentDate?: string;
  reason?: string;
}

export interface CreditNotePdfOptions extends PdfRenderOptions {
  mode?: DocumentMode;
  issueDate?: string;
  cancellationReference?: CancellationReference;
}

const colour = {
  page: rgb(0.985, 0.985, 0.975),
  ink: rgb(0.027, 0.094, 0.184),
  accent: rgb(0.082, 0.608, 0.545),
  muted: rgb(0.322, 0.388, 0.435),
  line: rgb(0.851, 0.886, 0.898),
  paper: rgb(0.965, 0.98, 0.976),
  headerBar: rgb(0.94, 0.97, 0.96),
  rowRule: rgb(0.9, 0.92, 0.93),
  totals: rgb(0.97, 0.98, 0.97),
  white: rgb(1, 1, 1),
};

const rowPitch = 22;
/** Distance between the lines of a wrapped description. */
const descriptionLeading = 11;
const descriptionWidth = 180;
// A short table keeps the frame of the one-page layout; the totals box sits 12 below the frame.
const minFrameDepth = 178;
const totalsGap = 12;
/** Leading of the wrapped lines of the sender block, the document box and the footer. */
const detailLeading = 11;
const footerLeading = 10;
/** A note taller than this runs on pages of its own after the totals instead of in the footer. */
const highestFloor = 420;
/** Top of the item table's header bar on the pages after the first. */
const continuationTableTop = 738;

interface Layout {
  title: string;
  titleRight: number;
  titleMaxWidth: number;
  titleSize: number;
  number: string;
  numberRight: number;
  numberMaxWidth: number;
  firstDateLine: string;
  secondLine: string;
  noteLine: string;
  taxLine: string;
  bankLine: string;
  modeLine?: string;
  customer?: Customer | null;
  sender: SenderProfile;
  items: readonly InvoiceItem[];
}

/** Every text a layout may draw from its data, to choose the faces before drawing. */
function layoutTexts(layout: Layout): string[] {
  const fields = (record: object | null | undefined) =>
    Object.values(record ?? {}).filter((value): value is string => typeof value === "string");
  return [
    layout.title,
    layout.number,
    layout.firstDateLine,
    layout.secondLine,
    layout.noteLine,
    layout.taxLine,
    layout.bankLine,
    textOf(layout.modeLine),
    ...fields(layout.sender),
    ...fields(layout.customer),
    ...layout.items.map((item) => textOf(item.description)),
  ];
}

async function renderLayout(layout: Layout, options: PdfRenderOptions): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const files = options.fontFiles === undefined ? await loadDocumentFontFiles() : options.fontFiles;
  const fonts = await embedDocumentFonts(doc, files, layoutTexts(layout));
  const logo = await embedLogo(doc, layout.sender.logoDataUrl);
  const paint = new Painter(fonts);
  const { regular, bold } = fonts;
  const style = (font: PDFFont, size: number, color: RGB, maxWidth: number): TextStyle => ({
    font,
    size,
    color,
    maxWidth,
  });
  const sender = layout.sender;
  const customer = layout.customer;

  const addPage = () => {
    paint.page = doc.addPage([595, 842]);
    paint.box(0, 0, 595, 842, colour.page);
  };
  addPage();

  let senderTop: number;
  let defaultRule: number;
  if (logo) {
    const scale = Math.min(164 / logo.width, 42 / logo.height, 1);
    const width = logo.width * scale;
    const height = logo.height * scale;
    paint.page.drawImage(logo, { x: 54, y: 780 - height, width, height });
    senderTop = 780 - height - 16;
    defaultRule = 660;
  } else {
    // The name is never cut: it shrinks, and when even 12 pt is too wide it wraps.
    const brand = style(bold, 24, colour.ink, 220);
    const wraps = !paint.shrunk(sender.name, brand, 12);
    const last = paint.whole(sender.name, 54, wraps ? 776 : 768, brand, 12, 14);
    senderTop = last - 21;
    defaultRule = 690;
  }
  // Below a logo the block begins with the name; without one the name stands once, above.
  let detailY = logo
    ? paint.whole(sender.name, 54, senderTop, style(bold, 10, colour.ink, 230), 8, 10) - 15
    : senderTop;
  // Owner, address and contact wrap within the block, never cut; each keeps its 15 pt slot.
  for (const detail of [sender.ownerName, senderAddressLine(sender), senderContactLine(sender)]) {
    detailY = paint.block(detail, 54, detailY, style(regular, 9, colour.muted, 230), detailLeading) - 15;
  }
  const ruleY = Math.min(defaultRule, detailY + 15 - 12);

  paint.right(layout.title, layout.titleRight, 760, style(bold, layout.titleSize, colour.ink, layout.titleMaxWidth));
  paint.rightWhole(layout.number, layout.numberRight, 735, style(bold, 12, colour.accent, layout.numberMaxWidth), 7, 8);
  paint.rule(54, ruleY, 541, ruleY, 1.4, colour.ink);

  // The recipient's name and address wrap, never cut: the two boxes grow downwards for them.
  const nameStyle = style(bold, 12, colour.ink, 195);
  const lineStyle = style(regular, 10, colour.ink, 195);
  const recipientName = customer ? customer.companyName : "Empfänger offen";
  const nameFit = paint.shrunk(recipientName, nameStyle, 10);
  const nameLines = nameFit
    ? [collapseWhiteSpace(recipientName)]
    : paint.wrap(recipientName, { ...nameStyle, size: 11 });
  const country = customer ? foreignCountryLine(customer.country, sender.country) : "";
  const addressLines = customer
    ? [customer.contactName, customer.street, postalCity(customer.postalCode, customer.city), country]
        .filter((line, index) => index < 3 || line !== "")
        .map((line) => paint.wrap(line, lineStyle))
    : [];
  const wrapped = nameLines.length > 1 || addressLines.some((lines) => lines.length > 1);
  const boxTop = ruleY - 23;
  // Baselines below the box top: the one-line layouts as before, else a flow at fixed leading.
  let nameOffsets: number[];
  let addressOffsets: number[][];
  let recipientHeight = 113;
  if (!wrapped) {
    const y = addressLines.length > 3 ? [66, 50, 36, 22, 8] : [64, 44, 25, 7];
    nameOffsets = [recipientHeight - y[0]];
    addressOffsets = addressLines.map((_, index) => [recipientHeight - y[index + 1]]);
  } else {
    let offset = 49;
    nameOffsets = nameLines.map((_, index) => offset + 13 * index);
    offset += 13 * (nameLines.length - 1) + 15;
    addressOffsets = addressLines.map((lines) => {
      const offsets = lines.map((_, index) => offset + 12 * index);
      offset += 12 * Math.max(lines.length, 1) + 2;
      return offsets;
    });
    recipientHeight = Math.max(113, offset - 14 + 8);
  }
  // The document box's lines wrap too; both boxes take the height of the taller one.
  const customerVatId = textOf(customer?.vatId).trim();
  const documentLines: Array<[string[], TextStyle]> = [
    [layout.number, style(bold, 10, colour.ink, 150)],
    [layout.firstDateLine, style(regular, 9, colour.ink, 150)],
    [layout.secondLine, style(regular, 9, colour.ink, 150)],
    [customerVatId ? `USt-ID: ${customerVatId}` : "", style(regular, 9, colour.ink, 150)],
  ].map(([text, lineStyle]) => [paint.wrap(text, lineStyle as TextStyle), lineStyle as TextStyle]);
  let documentOffsets = [49, 69, 88, 106].map((offset) => [offset]);
  if (documentLines.some(([lines]) => lines.length > 1)) {
    let offset = 49;
    documentOffsets = documentLines.map(([lines]) => {
      const offsets = lines.map((_, index) => offset + detailLeading * index);
      offset += detailLeading * Math.max(lines.length - 1, 0) + 19;
      return offsets;
    });
    recipientHeight = Math.max(recipientHeight, offset - 19 + 7);
  }
  const b = boxTop - recipientHeight;
  paint.box(54, b, 230, recipientHeight, colour.paper, colour.line);
  paint.left("EMPFÄNGER", 66, boxTop - 25, style(bold, 8, colour.accent, 210));
  const shownName = nameFit ?? { ...nameStyle, size: 11 };
  nameLines.forEach((line, index) => paint.left(line, 66, boxTop - nameOffsets[index], shownName));
  addressLines.forEach((lines, index) =>
    lines.forEach((line, row) => paint.left(line, 66, boxTop - addressOffsets[index][row], lineStyle)),
  );
  paint.box(324, b, 190, recipientHeight, colour.paper, colour.line);
  paint.left("DOKUMENT", 337, boxTop - 25, style(bold, 8, colour.accent, 160));
  documentLines.forEach(([lines, lineStyle], index) =>
    lines.forEach((line, row) => paint.left(line, 337, boxTop - documentOffsets[index][row], lineStyle)),
  );

  // The footer: tax, bank and mode line on every page, bottom up from y 104, each wrapped; the
  // note line above them on the last page. Rows and the totals box stay above it.
  const footerStyle = style(regular, 8, colour.muted, 480);
  const noteStyle = style(regular, 9, colour.muted, 480);
  const footerBlocks = [layout.taxLine, layout.bankLine, textOf(layout.modeLine)].map((text) =>
    paint.wrap(text, footerStyle),
  );
  const footerTops: number[] = [];
  let footerY = 104;
  for (let index = footerBlocks.length - 1; index >= 0; index -= 1) {
    footerTops[index] = footerY + footerLeading * Math.max(footerBlocks[index].length - 1, 0);
    footerY = footerTops[index] + 14;
  }
  const noteLines = paint.wrap(layout.noteLine, noteStyle);
  const noteBottom = footerTops[0] + 38;
  const noteTop = noteBottom + detailLeading * Math.max(noteLines.length - 1, 0);
  const noteInFooter = noteTop + 20 <= highestFloor;
  const contentFloor = noteInFooter ? noteTop + 20 : noteBottom + 20;

  const cell = (maxWidth: number) => style(regular, 9, colour.ink, maxWidth);
  const items = layout.items;
  const descriptions = items.map((item) => paint.wrap(item.description, cell(descriptionWidth)));
  const firstTableTop = b - 55;
  const tablePages = flowRows(descriptions, {
    firstBaseline: firstTableTop - 17,
    nextBaseline: continuationTableTop - 17,
    floor: contentFloor,
    leading: descriptionLeading,
    pitch: rowPitch,
  });
  const totals = invoiceAmounts(items);
  const lines = totalsLines(items);
  const boxHeight = 44 + 24 * lines.length;
  // Several rates need room for "19 % auf 3.175,00 €:"; the box then grows to the left.
  const wide = lines.length > 2;
  const boxX = wide ? 272 : 352;
  const labelX = wide ? 290 : 370;
  const labelWidth = wide ? 140 : 82;

  const drawTable = (rows: RowPiece[], pageIndex: number) => {
    const h = pageIndex === 0 ? firstTableTop : continuationTableTop;
    paint.box(54, h, 487, 28, colour.headerBar);
    const head = (text: string, x: number, maxWidth: number) =>
      paint.left(text, x, h + 10, style(bold, 8, colour.muted, maxWidth));
    head("POSITION", 66, 160);
    head("MENGE", 275, 50);
    head("EINZELPREIS", 330, 76);
    head("UST", 424, 44);
    head("GESAMT", 482, 58);
    let baseline = h - 17;
    rows.forEach((row, position) => {
      if (position > 0) paint.rule(64, baseline + 10, 531, baseline + 10, 0.5, colour.rowRule);
      row.lines.forEach((line, index) =>
        paint.left(line, 66, baseline - descriptionLeading * index, cell(descriptionWidth)),
      );
      if (row.first) {
        const item = items[row.index];
        // Figures are never cut: a long one is set smaller to fit its column.
        paint.figure(quantityText(Number(item.quantity) || 0), 310, baseline, cell(58), 5);
        paint.figure(unitPriceText(item), 395, baseline, cell(80), 5);
        paint.right(`${germanNumber(Number(item.vatRate) || 0)}%`, 452, baseline, cell(38));
        paint.figure(formatEuro(totals.lines[row.index]), 525, baseline, style(bold, 9, colour.ink, 68), 5);
      }
      baseline -= descriptionLeading * (row.lines.length - 1) + rowPitch;
    });
    const rowsBottom = baseline + rowPitch - 7;
    // A short table keeps the one-page frame unless the totals box would then not fit below it.
    const roomy = Math.min(h - minFrameDepth, rowsBottom);
    const frameBottom =
      pageIndex === tablePages.length - 1 && roomy - totalsGap - boxHeight < contentFloor ? rowsBottom : roomy;
    paint.box(54, frameBottom, 487, h + 28 - frameBottom, undefined, colour.line);
    return frameBottom;
  };

  const drawContinuationHeader = () => {
    paint.whole(sender.name, 54, 790, style(bold, 10, colour.ink, 300), 7, 8);
    paint.rightWhole(joinPresent([layout.title, layout.number], " "), 541, 790, style(bold, 10, colour.ink, 180), 7, 8);
    paint.rule(54, 776, 541, 776, 1.4, colour.ink);
  };

  let frameBottom = 0;
  tablePages.forEach((rows, index) => {
    if (index > 0) {
      addPage();
      drawContinuationHeader();
    }
    frameBottom = drawTable(rows, index);
  });

  let t = frameBottom - totalsGap - boxHeight;
  if (t < contentFloor) {
    // The totals box follows the last item on a page of its own.
    addPage();
    drawContinuationHeader();
    t = 750 - boxHeight;
  }
  paint.box(boxX, t, 516 - boxX, boxHeight, colour.totals, colour.line);
  lines.forEach((line, index) => {
    const y = t + 42 + 24 * (lines.length - 1 - index);
    // The label ("19 % auf 3.175,00 €:") holds a figure too: kept whole, left of the amount.
    const amountWidth = paint.figure(formatEuro(line.amount), 500, y, style(bold, 10, colour.ink, 82), 6);
    const room = Math.min(index === 0 ? 65 : labelWidth, 500 - amountWidth - 6 - labelX);
    paint.leftWhole(line.label, labelX, y, style(regular, 10, colour.ink, room), 5);
  });
  paint.box(boxX, t, 516 - boxX, 34, colour.ink);
  paint.left("Brutto", labelX, t + 12, style(bold, 12, colour.white, 60));
  paint.figure(formatEuro(totals.gross), 500, t + 12, style(bold, 12, colour.white, 86), 6);

  if (noteInFooter) {
    noteLines.forEach((line, index) => paint.left(line, 54, noteTop - detailLeading * index, noteStyle));
  } else {
    // A note too tall for the footer follows the totals on pages of its own, line by line.
    let y = 0;
    for (const line of noteLines) {
      if (y < noteBottom) {
        addPage();
        drawContinuationHeader();
        y = 750;
      }
      paint.left(line, 54, y, noteStyle);
      y -= detailLeading;
    }
  }
  const pages = doc.getPages();
  pages.forEach((page, index) => {
    paint.page = page;
    footerBlocks.forEach((lines, block) =>
      lines.forEach((line, row) => paint.left(line, 54, footerTops[block] - footerLeading * row, footerStyle)),
    );
    if (pages.length > 1)
      paint.right(`Seite ${index + 1} von ${pages.length}`, 541, 86, style(regular, 8, colour.muted, 120));
  });

  doc.setTitle(joinPresent([layout.title, layout.number], " "));
  doc.setAuthor(textOf(sender.name));
  doc.setCreator("ZANTOR");
  doc.setProducer("ZANTOR / pdf-lib");
  doc.setLanguage("de-DE");
  return doc.save();
}

export async function renderQuotePdf(
  quote: Quote,
  customer?: Customer | null,
  sender: SenderProfile = defaultSenderProfile,
  options: PdfRenderOptions = {},
): Promise<Uint8Array> {
  const iban = textOf(sender.iban).trim();
  return renderLayout(
    {
      title: "Angebot",
      titleRight: 500,
      titleMaxWidth: 165,
      titleSize: 30,
      number: textOf(quote.quoteNumber),
      numberRight: 500,
      numberMaxWidth: 125,
      firstDateLine: `Angebotsdatum: ${formatDate(quote.quoteDate)}`,
      secondLine: `Gültig bis: ${formatDate(quote.validUntil)}`,
      noteLine: "Dieses Angebot ist freibleibend bis zur schriftlichen Annahme.",
      taxLine: joinPresent(
        [
          textOf(sender.taxNumber).trim() && `Steuernummer: ${textOf(sender.taxNumber).trim()}`,
          textOf(sender.taxOffice).trim() && `Finanzamt: ${textOf(sender.taxOffice).trim()}`,
          textOf(sender.bankName).trim() && `Bank: ${textOf(sender.bankName).trim()}`,
        ],
        " · ",
      ),
      bankLine: iban ? `IBAN: ${iban}` : "",
      customer,
      sender,
      items: quote.items ?? [],
    },
    options,
  );
}

export async function renderInvoicePdf(
  invoice: Invoice,
  customer?: Customer | null,
  sender: SenderProfile = defaultSenderProfile,
  options: InvoicePdfOptions = {},
): Promise<Uint8Array> {
  const hybrid = options.mode === "hybrid-einvoice";
  return renderLayout(
    {
      title: hybrid ? "E-Rechnung" : "Rechnung",
      titleRight: 520,
      titleMaxWidth: 215,
      titleSize: 30,
      number: textOf(invoice.invoiceNumber),
      numberRight: 520,
      numberMaxWidth: 150,
      firstDateLine: `Rechnungsdatum: ${formatDate(invoice.invoiceDate)}`,
      secondLine: `Leistungsdatum: ${formatDate(invoice.serviceDate)}`,
      noteLine: `Fällig bis ${dueDateText(invoice)}.`,
      taxLine: invoiceTaxLine(sender),
      bankLine: invoiceBankLine(sender),
      modeLine: hybrid ? hybridModeLine : printModeLine,
      customer,
      sender,
      items: invoice.items ?? [],
    },
    options,
  );
}

function creditNoteTitle(mode: DocumentMode | undefined, reference: CancellationReference | undefined): string {
  if (mode === "cancellation")
    return reference?.documentLabel === "E-Gutschrift" ? "Storno zur Gutschrift" : "Stornorechnung";
  return mode === "hybrid-credit-note" ? "E-Gutschrift" : "Gutschrift";
}

function creditNoteNoteLine(
  invoice: Invoice,
  mode: DocumentMode | undefined,
  reference: CancellationReference | undefined,
): string {
  const invoiceNumber = textOf(invoice.invoiceNumber);
  if (mode === "cancellation" && reference) {
    const reason = textOf(reference.reason).trim() || "-";
    return `Storno zur ${reference.documentLabel} ${reference.documentNumber} vom ${formatDate(reference.documentDate)}. Grund: ${reason}`;
  }
  if (mode === "cancellation") {
    const reason = textOf(invoice.cancellationReason).trim() || "-";
    return `Storno zur Rechnung ${invoiceNumber} vom ${formatDate(invoice.invoiceDate)}. Grund: ${reason}`;
  }
  return `Gutschrift zur Rechnung ${invoiceNumber} vom ${formatDate(invoice.invoiceDate)}.`;
}

function creditNoteModeLine(mode: DocumentMode | undefined): string {
  if (mode === "hybrid-credit-note") return hybridModeLine;
  if (mode === "cancellation") return cancellationModeLine;
  return printModeLine;
}

export async function renderCreditNotePdf(
  invoice: Invoice,
  customer?: Customer | null,
  sender: SenderProfile = defaultSenderProfile,
  creditNoteNumber?: string,
  options: CreditNotePdfOptions = {},
): Promise<Uint8Array> {
  const { mode, cancellationReference: reference } = options;
  const issueDate = options.issueDate || todayIsoDate();
  const dateLabel = mode === "cancellation" ? "Stornodatum" : "Gutschriftdatum";
  return renderLayout(
    {
      title: creditNoteTitle(mode, reference),
      titleRight: 520,
      titleMaxWidth: 250,
      titleSize: mode === "cancellation" ? 23 : 30,
      number: creditNoteNumber || `GS-${invoiceNumberOrId(invoice)}`,
      numberRight: 520,
      numberMaxWidth: 150,
      firstDateLine: `${dateLabel}: ${formatDate(issueDate)}`,
      secondLine: reference
        ? `Zur ${reference.documentLabel}: ${reference.documentNumber}`
        : `Zur Rechnung: ${textOf(invoice.invoiceNumber)}`,
      noteLine: creditNoteNoteLine(invoice, mode, reference),
      taxLine: invoiceTaxLine(sender),
      bankLine: invoiceBankLine(sender),
      modeLine: creditNoteModeLine(mode),
      customer,
      sender,
      items: invoice.items ?? [],
    },
    options,
  );
}

export async function renderInvoiceCancellationPdf(
  invoice: Invoice,
  customer?: Customer | null,
  sender: SenderProfile = defaultSenderProfile,
  options: PdfRenderOptions = {},
): Promise<Uint8Array> {
  const cancelled: Invoice = { ...invoice, items: cancellationItems(invoice.items ?? []) };
  return renderCreditNotePdf(
    cancelled,
    customer,
    sender,
    textOf(invoice.cancellationNumber) || `ST-${textOf(invoice.invoiceNumber)}`,
    {
      ...options,
      mode: "cancellation",
      issueDate: invoice.cancellationDate,
    },
  );
}

export async function renderCreditNoteCancellationPdf(
  invoice: Invoice,
  customer: Customer | null | undefined,
  sender: SenderProfile = defaultSenderProfile,
  number: string,
  creditNoteNumber: string,
  creditNoteDate: string,
  date: string,
  reason: string,
  options: PdfRenderOptions = {},
): Promise<Uint8Array> {
  return renderCreditNotePdf(invoice, customer, sender, number, {
    ...options,
    mode: "cancellation",
    issueDate: date,
    cancellationReference: {
      documentLabel: "E-Gutschrift",
      documentNumber: creditNoteNumber,
      documentDate: creditNoteDate,
      reason,
    },
  });
}
