// What the reading of a receipt file uses of the page (confirmation, provider request, local
// text reading, drawing a PDF page), with the page's own environment; tests replace parts of it.
// Also the shapes of a reading and of a provider's failure.

import type { PdfPageLike, PdfRenderer, PdfViewportLike } from "../extraction/pdf-renderer";
import { loadPageRenderer } from "../extraction/pdf-renderer";
import { readDocumentText } from "../extraction/document-text";
import { isProviderConfigured, requestReceiptExtraction } from "../extraction/provider-client";
import { germanReceiptRates, type ReceiptExtraction } from "../extraction/receipt-text-parser";
import { isDesktopApp } from "../files/file-repository";

export interface ReceiptReadResult {
  extracted: ReceiptExtraction;
  warnings: string[];
  provider: string;
}

const imageEncodingFailedMessage = "Beleg-PDF konnte nicht in ein Bild umgewandelt werden.";

export interface ProviderAnswer {
  ok: boolean;
  status?: number;
  json(): Promise<unknown>;
}

/** Why the provider gave no reading: not reached at all, or its own answer said why. */
export interface ProviderFailure {
  failed: true;
  reached: boolean;
  /** German text for the user; the provider's own message where it sent one. */
  message: string;
}

export interface ReceiptReadingEnvironment {
  isDesktop(): boolean;
  isProviderConfigured(): boolean;
  confirm(message: string): boolean;
  requestReceiptExtraction(form: FormData): Promise<ProviderAnswer>;
  readDocumentText(file: File): Promise<{ text: string; warnings: string[] }>;
  /** False where the page has no document to draw on. */
  canDraw(): boolean;
  loadRenderer(): Promise<PdfRenderer>;
  /** Draws the page onto a white canvas of the viewport's size and encodes it as JPEG; null without a drawing context. */
  drawPageAsJpeg(page: PdfPageLike, viewport: PdfViewportLike): Promise<Blob | null>;
  /** The receipt rates of the business the receipt belongs to. */
  receiptRates: readonly number[];
}

async function drawPageAsJpeg(page: PdfPageLike, viewport: PdfViewportLike): Promise<Blob | null> {
  const canvas = window.document.createElement("canvas");
  canvas.width = Math.ceil(viewport.width);
  canvas.height = Math.ceil(viewport.height);
  const context = canvas.getContext("2d");
  if (!context) return null;
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, canvas.width, canvas.height);
  await page.render({ canvasContext: context, canvas, viewport }).promise;
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", 0.9));
  if (!blob) throw new Error(imageEncodingFailedMessage);
  return blob;
}

export const pageReadingEnvironment: ReceiptReadingEnvironment = {
  isDesktop: () => isDesktopApp(),
  isProviderConfigured: () => isProviderConfigured(),
  confirm: (message) =>
    typeof window !== "undefined" && typeof window.confirm === "function" ? window.confirm(message) : false,
  requestReceiptExtraction: (form) => requestReceiptExtraction(form),
  readDocumentText: (file) => readDocumentText(file),
  canDraw: () => typeof window !== "undefined" && typeof window.document !== "undefined",
  loadRenderer: () => loadPageRenderer(),
  drawPageAsJpeg,
  receiptRates: germanReceiptRates,
};

export function readingEnvironment(overrides?: Partial<ReceiptReadingEnvironment>): ReceiptReadingEnvironment {
  return overrides ? { ...pageReadingEnvironment, ...overrides } : pageReadingEnvironment;
}
