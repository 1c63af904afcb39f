import { formatDate, formatEuro } from "../accounting/money";
import type { Customer, Invoice } from "../invoicing/records";
import { invoiceTotals } from "../invoicing/totals";
import {
  dueDateText,
  germanNumber,
  invoiceBankLine,
  invoiceTaxLine,
  joinPresent,
  postalCity,
  quantityText,
  textOf,
  type DocumentMode,
} from "./document-texts";
import { defaultSenderProfile, type SenderProfile } from "./sender-profile";

// A minimal one-page PDF 1.4 of an invoice, written as text without a PDF library: the
// standard fonts Helvetica (F1) and Helvetica-Bold (F2) in Windows ANSI encoding.

export interface RawInvoicePdfOptions {
  mode?: DocumentMode;
}

type Font = "F1" | "F2";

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
  0x20ac: 0x80, 0x201a: 0x82, 0x0192: 0x83, 0x201e: 0x84, 0x2026: 0x85, 0x2020: 0x86, 0x2021: 0x87,
  0x02c6: 0x88, 0x2030: 0x89, 0x0160: 0x8a, 0x2039: 0x8b, 0x0152: 0x8c, 0x017d: 0x8e, 0x2018: 0x91,
  0x2019: 0x92, 0x201c: 0x93, 0x201d: 0x94, 0x2022: 0x95, 0x2013: 0x96, 0x2014: 0x97, 0x02dc: 0x98,
  0x2122: 0x99, 0x0161: 0x9a, 0x203a: 0x9b, 0x0153: 0x9c, 0x017e: 0x9e, 0x0178: 0x9f,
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

/** A text as the content of a PDF string in Windows ANSI encoding, with octal escapes. */
export function encodePdfText(value: string): string {
  let encoded = "";
  for (const character of value.normalize("NFC")) {
    const code = windowsAnsiCode(character.codePointAt(0) ?? 0);
    if (code !== undefined) {
      encoded += escapeCode(code);
      continue;
    }
    for (const part of character.normalize("NFD").replace(/[\u0300-\u036f]/g, "")) {
      const partCode = part.codePointAt(0) ?? 0;
      if (partCode >= 32 && partCode <= 126) encoded += escapeCode(partCode);
    }
  }
  return encoded;
}

function num(value: number): string {
  return String(value);
}

class Content {
  readonly operations: string[] = [];

  text(value: string, x: number, y: number, size: number, font: Font, colour: string): void {
    if (value.trim() === "") return;
    this.operations.push(
      ["BT", `${colour} rg`, `/${font} ${num(size)} Tf`, `1 0 0 1 ${num(x)} ${num(y)} Tm`, `(${encodePdfText(value)}) Tj`, "ET"].join("\n"),
    );
  }

  line(x1: number, y1: number, x2: number, y2: number, width: number, colour: string): void {
    this.operations.push(
      ["q", `${colour} RG`, `${num(width)} w`, `${num(x1)} ${num(y1)} m`, `${num(x2)} ${num(y2)} l`, "S", "Q"].join("\n"),
    );
  }

  outline(x: number, y: number, w: number, h: number, width: number, colour: string): void {
    this.operations.push(["q", `${colour} RG`, `${num(width)} w`, `${num(x)} ${num(y)} ${num(w)} ${num(h)} re`, "S", "Q"].join("\n"));
  }

  fill(x: number, y: number, w: number, h: number, colour: string): void {
    this.operations.push(["q", `${colour} rg`, `${num(x)} ${num(y)} ${num(w)} ${num(h)} re`, "f", "Q"].join("\n"));
  }
}

/** White space collapsed and trimmed; beyond 34 characters the first 33 and "…". */
function rowDescription(value: unknown): string {
  const text = textOf(value).replace(/\s+/g, " ").trim();
  const characters = Array.from(text);
  return characters.length > 34 ? `${characters.slice(0, 33).join("")}…` : text;
}

export const maxRawItemRows = 8;

function invoiceContent(invoice: Invoice, customer: Customer | null | undefined, sender: SenderProfile, mode: DocumentMode | undefined): string {
  const c = new Content();
  const items = invoice.items ?? [];
  const totals = invoiceTotals(items);
  const gross = formatEuro(totals.gross);

  c.fill(0, 0, 595, 842, colours.page);
  c.text(textOf(sender.name), 54, 768, 17, "F2", colours.dark);
  c.text(joinPresent([sender.street, postalCity(sender.postalCode, sender.city)], ", "), 54, 747, 9, "F1", colours.text);
  c.text(textOf(sender.email), 54, 733, 9, "F1", colours.text);
  c.text(mode === "hybrid-einvoice" ? "E-Rechnung" : "Rechnung", 432, 768, 24, "F2", colours.dark);
  c.text(textOf(invoice.invoiceNumber), 433, 746, 10, "F2", colours.accent);
  c.line(54, 706, 541, 706, 1.2, colours.dark);

  c.text("EMPFÄNGER", 62, 671, 8, "F2", colours.accent);
  c.outline(54, 585, 230, 98, 0.8, colours.border);
  const companyName = textOf(customer?.companyName);
  c.text(companyName.trim() ? companyName : "Empfänger offen", 66, 642, 10, "F2", colours.dark);
  if (customer) {
    c.text(textOf(customer.contactName), 66, 625, 9, "F1", colours.text);
    c.text(textOf(customer.street), 66, 609, 9, "F1", colours.text);
    c.text(postalCity(customer.postalCode, customer.city), 66, 593, 9, "F1", colours.text);
  }
  c.text("DOKUMENT", 332, 671, 8, "F2", colours.accent);
  c.outline(324, 585, 190, 98, 0.8, colours.border);
  c.text(`Rechnungsdatum: ${formatDate(invoice.invoiceDate)}`, 337, 642, 9, "F1", colours.text);
  c.text(`Leistungsdatum: ${formatDate(invoice.serviceDate)}`, 337, 622, 9, "F1", colours.text);
  c.text(`Gesamt: ${gross}`, 337, 602, 9, "F2", colours.dark);

  // The frame reaches below the eighth row; the totals box stands under the frame.
  c.fill(54, 530, 487, 28, colours.headerBar);
  c.outline(54, 352, 487, 206, 0.8, colours.border);
  c.text("POSITION", 66, 540, 8, "F2", colours.text);
  c.text("MENGE", 268, 540, 8, "F2", colours.text);
  c.text("EINZELPREIS", 328, 540, 8, "F2", colours.text);
  c.text("UST", 422, 540, 8, "F2", colours.text);
  c.text("GESAMT", 478, 540, 8, "F2", colours.text);

  items.slice(0, maxRawItemRows).forEach((item, index) => {
    const y = 513 - 22 * index;
    if (index > 0) c.line(64, y + 10, 531, y + 10, 0.5, colours.rowRule);
    c.text(rowDescription(item.description), 66, y, 9, "F1", colours.dark);
    c.text(quantityText(Number(item.quantity) || 0), 273, y, 9, "F1", colours.dark);
    c.text(formatEuro(Number(item.unitPrice) || 0), 328, y, 9, "F1", colours.dark);
    c.text(`${germanNumber(Number(item.vatRate) || 0)}%`, 424, y, 9, "F1", colours.dark);
    c.text(formatEuro(invoiceTotals([item]).gross), 478, y, 9, "F2", colours.dark);
  });

  c.fill(352, 250, 164, 92, colours.totals);
  c.outline(352, 250, 164, 92, 0.8, colours.border);
  c.text("Netto", 370, 316, 10, "F1", colours.text);
  c.text(formatEuro(totals.net), 452, 316, 10, "F2", colours.dark);
  c.text("Umsatzsteuer", 370, 292, 10, "F1", colours.text);
  c.text(formatEuro(totals.vat), 452, 292, 10, "F2", colours.dark);
  c.line(370, 276, 500, 276, 0.8, colours.border);
  c.text("Brutto", 370, 257, 12, "F2", colours.dark);
  c.text(gross, 452, 257, 12, "F2", colours.dark);

  c.text(`Fällig bis ${dueDateText(invoice)}.`, 54, 170, 9, "F1", colours.text);
  c.text(invoiceTaxLine(sender), 54, 132, 8, "F1", colours.footer);
  c.text(invoiceBankLine(sender), 54, 118, 8, "F1", colours.footer);
  return c.operations.join("\n");
}

/** Bytes of an ASCII text. */
function asciiBytes(text: string): Uint8Array {
  const bytes = new Uint8Array(text.length);
  for (let index = 0; index < text.length; index += 1) bytes[index] = text.charCodeAt(index) & 0x7f;
  return bytes;
}

/** The file around a content stream: six objects, cross-reference table and trailer. */
export function assembleRawPdf(content: string): Uint8Array {
  const bodies = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R /F2 5 0 R >> >> /Contents 6 0 R >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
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
  return assembleRawPdf(invoiceContent(invoice, customer, sender ?? defaultSenderProfile, options.mode));
}
