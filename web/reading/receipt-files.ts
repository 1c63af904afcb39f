// Which files are taken as receipts (PDF and raster photos, never markup), and the consent to
// send them to the provider.

import { isActiveContentType } from "../files/file-repository";
import { readingEnvironment, type ReceiptReadingEnvironment } from "./reading-environment";

export type ConsentKind = "Beleg" | "Rechnung" | "Kontoauszug";

function lowerName(file: { name?: string }): string {
  return String(file.name ?? "").toLowerCase();
}

/** The file picker's filter for receipts: PDF and raster photos, never SVG. */
export const receiptFileAccept =
  ".pdf,.png,.jpg,.jpeg,.webp,.heic,.heif,application/pdf,image/png,image/jpeg,image/webp,image/heic,image/heif";
const receiptTypes = new Set(["application/pdf", "image/png", "image/jpeg", "image/webp", "image/heic", "image/heif"]);
const receiptNames = /\.(pdf|png|jpe?g|webp|heic|heif)$/;

export function receiptFileRefusedMessage(name: string): string {
  return `${name}: Als Beleg werden nur PDF und Fotos (JPG, PNG, WEBP, HEIC) angenommen.`;
}

/** A PDF or a raster photo: by its type, or by its name when it has no specific type. */
export function isPdfOrImageFile(file: { name?: string; type?: string }): boolean {
  const type = String(file.type ?? "").toLowerCase();
  if (receiptTypes.has(type)) return true;
  if (type && type !== "application/octet-stream") return false;
  return receiptNames.test(lowerName(file));
}

export function isPdfFile(file: { name?: string; type?: string }): boolean {
  return String(file.type ?? "").toLowerCase() === "application/pdf" || lowerName(file).endsWith(".pdf");
}

/** The refusal of a file that claims to be a PDF or photo but holds markup (HTML, SVG, XML). */
export function markupFileRefusedMessage(name: string): string {
  return `${name}: Die Datei enthält HTML/SVG-Code statt eines PDF oder Fotos und wird weder gespeichert noch ausgelesen.`;
}

/** Whether a file is SVG or HTML by type or name, or claims to be a PDF or photo while its bytes begin with markup. */
export async function isMarkupFile(file: File): Promise<boolean> {
  if (isActiveContentType(file)) return true;
  if (!isPdfOrImageFile(file)) return false;
  try {
    const head = new TextDecoder("latin1").decode(new Uint8Array(await file.slice(0, 256).arrayBuffer()));
    return /^[\s\ufeff\u00ef\u00bb\u00bf]*</.test(head);
  } catch {
    return false;
  }
}

/** Whether one file may go to the provider. */
export function askReceiptConsent(kind: ConsentKind, file: File, env?: Partial<ReceiptReadingEnvironment>): boolean {
  const e = readingEnvironment(env);
  if (!isPdfOrImageFile(file)) return false;
  if (e.isDesktop() && kind !== "Kontoauszug") return e.isProviderConfigured();
  return e.confirm(
    `${kind} "${file.name}" extern analysieren?\n\n` +
      "Die Datei wird zur Erkennung an den konfigurierten Anbieter gesendet, aktuell OpenAI/Azure wenn eingerichtet. Bitte keine Datei hochladen, wenn du damit nicht einverstanden bist.\n\n" +
      "OK = extern analysieren, Abbrechen = nur lokale Text-/OCR-Auslese versuchen.",
  );
}

/** Whether all files of one batch may go to the provider. */
export function askBatchConsent(count: number, env?: Partial<ReceiptReadingEnvironment>): boolean {
  const e = readingEnvironment(env);
  if (e.isDesktop()) return e.isProviderConfigured();
  return e.confirm(
    `${count} Rechnung(en) analysieren?\n\n` +
      "PDFs und Fotos können per OpenAI/Azure ausgelesen werden, wenn eingerichtet. OK = externe Analyse nutzen, Abbrechen = nur lokale Text-/OCR-Auslese versuchen.",
  );
}

export function isEInvoicePdf(file: { name?: string; type?: string }): boolean {
  return isPdfFile(file);
}
