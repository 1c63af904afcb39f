import { PDFDocument, rgb, type PDFFont, type PDFPage, type RGB } from "pdf-lib";
import { formatDate, formatEuro } from "../accounting/money";
import type { Customer, Invoice, InvoiceItem, Quote } from "../invoicing/records";
import { invoiceTotals } from "../invoicing/totals";
import { todayIsoDate } from "../invoicing/today";
import {
  cancellationItems,
  cancellationModeLine,
  dueDateText,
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
  type DocumentMode,
} from "./document-texts";
import { embedDocumentFonts, loadInterFontFiles, type DocumentFonts, type PdfFontFiles } from "./pdf-fonts";
import { embedLogo } from "./pdf-logo";
import { defaultSenderProfile, type SenderProfile } from "./sender-profile";

// One-page A4 documents drawn with pdf-lib: quotes, invoices, credit notes and cancellations.
// Coordinates are PDF points from the bottom-left corner of the 595 × 842 page.

export interface PdfRenderOptions {
  /** Font files to embed; absent: the Inter files are fetched; null: the standard fonts. */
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

/** A text the embedded or standard font cannot show; the document is not written. */
export class PdfCharacterError extends Error {
  constructor(readonly character: string) {
    const code = (character.codePointAt(0) ?? 0).toString(16).toUpperCase().padStart(4, "0");
    super(`Das Zeichen „${character}“ (U+${code}) ist in der Schrift des PDF-Dokuments nicht enthalten.`);
    this.name = "PdfCharacterError";
  }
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

/** Item rows drawn in the table; the totals always cover every item. */
export const maxPdfItemRows = 8;
const rowPitch = 22;
// The item frame is tall enough for every drawn row, and the totals box sits below it.
const frameDepth = 178;
const totalsOffset = 282;

function collapseWhiteSpace(value: unknown): string {
  return textOf(value).normalize("NFC").replace(/\s+/g, " ").trim();
}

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

interface TextStyle {
  font: PDFFont;
  size: number;
  color: RGB;
  maxWidth: number;
}

class Painter {
  constructor(
    readonly page: PDFPage,
    readonly fonts: DocumentFonts,
  ) {}

  fit(value: unknown, style: TextStyle): string {
    const text = collapseWhiteSpace(value);
    const missing = this.fonts.missingCharacter(style.font, text);
    if (missing !== undefined) throw new PdfCharacterError(missing);
    return fitText(text, (candidate) => this.fonts.widthOf(style.font, candidate, style.size), style.maxWidth);
  }

  left(value: unknown, x: number, y: number, style: TextStyle): void {
    const text = this.fit(value, style);
    if (text) this.page.drawText(text, { x, y, size: style.size, font: style.font, color: style.color });
  }

  right(value: unknown, x: number, y: number, style: TextStyle): void {
    const text = this.fit(value, style);
    if (!text) return;
    const width = this.fonts.widthOf(style.font, text, style.size);
    this.page.drawText(text, { x: x - width, y, size: style.size, font: style.font, color: style.color });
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

async function renderLayout(layout: Layout, options: PdfRenderOptions): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const files = options.fontFiles === undefined ? await loadInterFontFiles() : options.fontFiles;
  const fonts = await embedDocumentFonts(doc, files);
  const logo = await embedLogo(doc, layout.sender.logoDataUrl);
  const page = doc.addPage([595, 842]);
  const paint = new Painter(page, fonts);
  const { regular, bold } = fonts;
  const style = (font: PDFFont, size: number, color: RGB, maxWidth: number): TextStyle => ({ font, size, color, maxWidth });
  const sender = layout.sender;

  paint.box(0, 0, 595, 842, colour.page);

  let senderTop: number;
  let ruleY: number;
  if (logo) {
    const scale = Math.min(164 / logo.width, 42 / logo.height, 1);
    const width = logo.width * scale;
    const height = logo.height * scale;
    page.drawImage(logo, { x: 54, y: 780 - height, width, height });
    senderTop = 780 - height - 16;
    ruleY = 660;
  } else {
    paint.left(sender.name, 54, 768, style(bold, 24, colour.ink, 220));
    senderTop = 747;
    ruleY = 690;
  }
  paint.left(sender.name, 54, senderTop, style(bold, 10, colour.ink, 230));
  paint.left(sender.ownerName, 54, senderTop - 15, style(regular, 9, colour.muted, 230));
  paint.left(senderAddressLine(sender), 54, senderTop - 30, style(regular, 9, colour.muted, 230));
  paint.left(senderContactLine(sender), 54, senderTop - 45, style(regular, 9, colour.muted, 230));

  paint.right(layout.title, layout.titleRight, 760, style(bold, layout.titleSize, colour.ink, layout.titleMaxWidth));
  paint.right(layout.number, layout.numberRight, 735, style(bold, 12, colour.accent, layout.numberMaxWidth));
  paint.rule(54, ruleY, 541, ruleY, 1.4, colour.ink);

  const b = ruleY - 136;
  const customer = layout.customer;
  paint.box(54, b, 230, 113, colour.paper, colour.line);
  paint.left("EMPFÄNGER", 66, b + 88, style(bold, 8, colour.accent, 210));
  paint.left(customer ? customer.companyName : "Empfänger offen", 66, b + 64, style(bold, 12, colour.ink, 195));
  if (customer) {
    paint.left(customer.contactName, 66, b + 44, style(regular, 10, colour.ink, 195));
    paint.left(customer.street, 66, b + 25, style(regular, 10, colour.ink, 195));
    paint.left(postalCity(customer.postalCode, customer.city), 66, b + 7, style(regular, 10, colour.ink, 195));
  }
  paint.box(324, b, 190, 113, colour.paper, colour.line);
  paint.left("DOKUMENT", 337, b + 88, style(bold, 8, colour.accent, 160));
  paint.left(layout.number, 337, b + 64, style(bold, 10, colour.ink, 150));
  paint.left(layout.firstDateLine, 337, b + 44, style(regular, 9, colour.ink, 150));
  paint.left(layout.secondLine, 337, b + 25, style(regular, 9, colour.ink, 150));
  const customerVatId = textOf(customer?.vatId).trim();
  if (customerVatId) paint.left(`USt-ID: ${customerVatId}`, 337, b + 7, style(regular, 9, colour.ink, 150));

  const h = b - 55;
  paint.box(54, h, 487, 28, colour.headerBar);
  paint.box(54, h - frameDepth, 487, frameDepth + 28, undefined, colour.line);
  const head = (text: string, x: number, maxWidth: number) => paint.left(text, x, h + 10, style(bold, 8, colour.muted, maxWidth));
  head("POSITION", 66, 160);
  head("MENGE", 275, 50);
  head("EINZELPREIS", 330, 76);
  head("UST", 424, 44);
  head("GESAMT", 482, 58);

  layout.items.slice(0, maxPdfItemRows).forEach((item, index) => {
    const y = h - 17 - rowPitch * index;
    if (index > 0) paint.rule(64, y + 10, 531, y + 10, 0.5, colour.rowRule);
    const cell = (maxWidth: number) => style(regular, 9, colour.ink, maxWidth);
    paint.left(item.description, 66, y, cell(180));
    paint.right(quantityText(Number(item.quantity) || 0), 310, y, cell(42));
    paint.right(formatEuro(Number(item.unitPrice) || 0), 395, y, cell(70));
    paint.right(`${germanNumber(Number(item.vatRate) || 0)}%`, 452, y, cell(38));
    paint.right(formatEuro(invoiceTotals([item]).gross), 525, y, style(bold, 9, colour.ink, 68));
  });

  const totals = invoiceTotals(layout.items);
  const t = h - totalsOffset;
  paint.box(352, t, 164, 92, colour.totals, colour.line);
  paint.left("Netto", 370, t + 66, style(regular, 10, colour.ink, 65));
  paint.right(formatEuro(totals.net), 500, t + 66, style(bold, 10, colour.ink, 82));
  paint.left("Umsatzsteuer", 370, t + 42, style(regular, 10, colour.ink, 82));
  paint.right(formatEuro(totals.vat), 500, t + 42, style(bold, 10, colour.ink, 82));
  paint.box(352, t, 164, 34, colour.ink);
  paint.left("Brutto", 370, t + 12, style(bold, 12, colour.white, 60));
  paint.right(formatEuro(totals.gross), 500, t + 12, style(bold, 12, colour.white, 86));

  paint.left(layout.noteLine, 54, 170, style(regular, 9, colour.muted, 480));
  paint.left(layout.taxLine, 54, 132, style(regular, 8, colour.muted, 480));
  paint.left(layout.bankLine, 54, 118, style(regular, 8, colour.muted, 480));
  if (layout.modeLine) paint.left(layout.modeLine, 54, 104, style(regular, 8, colour.muted, 480));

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
  if (mode === "cancellation") return reference?.documentLabel === "E-Gutschrift" ? "Storno zur Gutschrift" : "Stornorechnung";
  return mode === "hybrid-credit-note" ? "E-Gutschrift" : "Gutschrift";
}

function creditNoteNoteLine(invoice: Invoice, mode: DocumentMode | undefined, reference: CancellationReference | undefined): string {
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
  return renderCreditNotePdf(cancelled, customer, sender, textOf(invoice.cancellationNumber) || `ST-${textOf(invoice.invoiceNumber)}`, {
    ...options,
    mode: "cancellation",
    issueDate: invoice.cancellationDate,
  });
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
