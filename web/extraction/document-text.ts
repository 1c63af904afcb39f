import { isDesktopShell, passDesktopCommand } from "../store/desktop-bridge";
import type { OcrEngine } from "./ocr";
import type { PdfPageLike, PdfRenderer } from "./pdf-renderer";
import { decodeTextBytes } from "./text-decoding";

// Turns one document file into plain text with German warnings, without any remote service:
// text files as they are; PDFs through the native text command (desktop), the page's text layer,
// a raw scan of the content streams and finally OCR of the first pages; photos through the
// engine's text detector or OCR. Never rejects: every failed step becomes a warning.

export interface DocumentText {
  text: string;
  warnings: string[];
}

export interface DocumentTextOptions {
  /** Whether a PDF without readable text is read by OCR (default true). */
  ocrScannedPdf?: boolean;
}

export const documentTextWarnings = {
  unsupportedType: "Dateityp wird noch nicht unterstützt. Bitte CSV, TXT, textbasiertes PDF oder ein Foto verwenden.",
  nativeNotStarted: "Lokale PDF-Textauslesung der Desktop-App konnte nicht gestartet werden.",
  inflateFailed: "Komprimierter PDF-Text konnte nicht entpackt werden.",
  noPdfText: "Aus dem PDF konnte kein Text gelesen werden. Wahrscheinlich ist es ein Scan ohne Textschicht.",
  noPageContext: "PDF-zu-Bild-Rendering ist nur im Browser verfügbar.",
  scanWithoutText: "OCR konnte aus dem gescannten PDF keinen verwertbaren Text lesen.",
  scanOcrFailed: "Gescannter PDF-Kontoauszug konnte nicht per OCR gelesen werden.",
  detectorEmpty: "Browser-OCR hat im Foto keinen Text erkannt.",
  detectorFailed: "Browser-OCR konnte das Foto nicht lesen.",
  photoWithoutText: "OCR konnte im Foto keinen verwertbaren Text finden.",
  photoOcrFailed: "Foto-OCR konnte nicht gestartet werden. Bitte Belegdaten manuell eingeben.",
} as const;

/** A PDF whose reading took too long: no other reader tries it, the job goes on with the next file. */
export function pdfSkippedWarning(fileName: string): string {
  return `„${fileName || "PDF"}“ wurde übersprungen: Das Lesen des PDF dauerte zu lange.`;
}

// The native command's refusal for a file that kept its reader busy past the limit.
const nativeTimeRefusal = "dauerte länger als";

export function pageNotRenderedWarning(pageNumber: number): string {
  return `PDF-Seite ${pageNumber} konnte nicht gerendert werden.`;
}

/** A drawing surface for one page; `context` is null when no 2D context could be had. */
export interface PageSurface {
  canvas: unknown;
  context: unknown;
  toPng(): Promise<Blob>;
  release?(): void;
}

interface DetectedText {
  rawValue?: string;
}

export interface TextDetectorLike {
  detect(image: unknown): Promise<DetectedText[]>;
}

/** The page facilities the reader uses; tests replace them. */
export interface DocumentTextEnvironment {
  isDesktop(): boolean;
  callCommand(command: string, args: Record<string, unknown>): Promise<unknown>;
  loadPdfRenderer(): Promise<PdfRenderer>;
  ocrEngine(): Promise<OcrEngine>;
  /** The engine's text detector together with its image decoding, where it offers both. */
  textDetector(): { detector: TextDetectorLike; decode(image: Blob): Promise<unknown> } | undefined;
  /** False without a document to draw in. */
  hasPageContext(): boolean;
  createSurface(width: number, height: number): PageSurface;
  inflate(bytes: Uint8Array): Promise<Uint8Array | undefined>;
  /** How long the native PDF text command may take before the file is skipped. */
  nativeTimeoutMs: number;
}

// ---------------------------------------------------------------------------------------
// Text helpers

/** CR to LF, runs of blanks and tabs to one blank, three or more line feeds to two, trimmed. */
export function cleanDocumentText(text: string): string {
  return text
    .replace(/\r/g, "\n")
    .replace(/[ \t]+/g, " ")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

/**
 * The same for text laid out in columns (the desktop's PDF text): blanks inside a line are kept,
 * as a figure's column may be its sign; blanks at a line's end and empty lines at the ends go.
 */
export function cleanLayoutText(text: string): string {
  return text
    .replace(/\r/g, "\n")
    .replace(/\t/g, " ")
    .split("\n")
    .map((line) => line.trimEnd())
    .join("\n")
    .replace(/\n{3,}/g, "\n\n")
    .replace(/^\n+/, "")
    .trimEnd();
}

/** One character per byte, converted in slices of 8192 bytes. */
export function bytesToLatin1(bytes: Uint8Array): string {
  const parts: string[] = [];
  for (let start = 0; start < bytes.length; start += 8192) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(start, start + 8192) as unknown as number[]));
  }
  return parts.join("");
}

export function hasReadableText(text: string): boolean {
  return /[A-Za-zÄÖÜäöüß0-9]/.test(text) && text.trim().length > 1;
}

// ---------------------------------------------------------------------------------------
// Raw content-stream scan

const literalEscapes: Record<string, string> = {
  n: "\n",
  r: "\r",
  t: "\t",
  b: "\b",
  f: "\f",
  "(": "(",
  ")": ")",
  "\\": "\\",
};

function unescapeLiteral(text: string): string {
  return text.replace(/\\([0-7]{1,3}|[nrtbf()\\])/g, (whole, code: string) =>
    /^[0-7]/.test(code) ? String.fromCharCode(parseInt(code, 8)) : (literalEscapes[code] ?? whole),
  );
}

function decodeHexString(digits: string): string {
  const clean = digits.replace(/\s+/g, "");
  const padded = clean.length % 2 === 1 ? `${clean}0` : clean;
  const bytes = new Uint8Array(padded.length / 2);
  for (let index = 0; index < bytes.length; index += 1)
    bytes[index] = parseInt(padded.slice(index * 2, index * 2 + 2), 16);
  return new TextDecoder("utf-8").decode(bytes).replace(/\u0000/g, "");
}

/** The readable literal and hex strings of PDF content text: literals first, then hex strings. */
export function scanPdfTextOperators(text: string): string {
  const literals: string[] = [];
  for (const match of text.matchAll(/\((?:\\[\s\S]|[^\\)])*\)(?:\s*(?:Tj|TJ|'|"))?/g)) {
    const whole = match[0];
    const inner = whole.slice(whole.indexOf("(") + 1, whole.lastIndexOf(")"));
    const value = unescapeLiteral(inner);
    if (hasReadableText(value)) literals.push(value);
  }
  const hexes: string[] = [];
  for (const match of text.matchAll(/<([0-9A-Fa-f\s]+)>(?:\s*(?:Tj|TJ))?/g)) {
    if (match[1].replace(/\s+/g, "") === "") continue;
    const value = decodeHexString(match[1]);
    if (hasReadableText(value)) hexes.push(value);
  }
  return [...literals, ...hexes].join("\n");
}

/** Filters of image data, whose bytes are never text. */
const imageStreamPattern = /\/Subtype\s*\/Image|\/(?:DCTDecode|JPXDecode|CCITTFaxDecode|JBIG2Decode)\b/;

/**
 * The text objects (BT ... ET) of content text. Strings elsewhere are metadata (producer,
 * dates), font or image bytes, never the document's text.
 */
export function pdfTextObjects(text: string): string {
  const objects: string[] = [];
  for (const match of text.matchAll(/(?<![A-Za-z0-9])BT(?![A-Za-z0-9])[\s\S]*?(?<![A-Za-z0-9])ET(?![A-Za-z0-9])/g)) {
    objects.push(match[0]);
  }
  return objects.join("\n");
}

async function scanRawPdfStreams(bytes: Uint8Array, env: DocumentTextEnvironment, warnings: string[]): Promise<string> {
  const text = bytesToLatin1(bytes);
  const results: string[] = [];
  // The file's text without the contents of image streams, for the whole-file scan.
  const withoutImages: string[] = [];
  let copiedUpTo = 0;
  for (const match of text.matchAll(/stream\r?\n([\s\S]*?)\r?\nendstream/g)) {
    const spanStart = match.index ?? 0;
    const contentStart = spanStart + match[0].indexOf("\n") + 1;
    const contentEnd = contentStart + match[1].length;
    const before = text.slice(Math.max(0, spanStart - 700), spanStart);
    // This stream's own dictionary: what follows the previous "endstream" or "endobj".
    const dictionary = before.slice(Math.max(before.lastIndexOf("endstream"), before.lastIndexOf("endobj")) + 1);
    if (imageStreamPattern.test(dictionary)) {
      withoutImages.push(text.slice(copiedUpTo, contentStart));
      copiedUpTo = contentEnd;
      continue;
    }
    let scanned = match[1];
    if (before.includes("/FlateDecode")) {
      const inflated = await env.inflate(bytes.subarray(contentStart, contentEnd)).catch(() => undefined);
      if (inflated) scanned = bytesToLatin1(inflated);
      else warnings.push(documentTextWarnings.inflateFailed);
    }
    const found = scanPdfTextOperators(pdfTextObjects(scanned));
    if (found.trim() !== "") results.push(found);
  }
  if (results.length > 0) return cleanDocumentText(results.join("\n"));
  withoutImages.push(text.slice(copiedUpTo));
  return cleanDocumentText(scanPdfTextOperators(pdfTextObjects(withoutImages.join(""))));
}

// ---------------------------------------------------------------------------------------
// Page text layer

interface PlacedItem {
  text: string;
  x: number;
  y?: number;
  endOfLine: boolean;
}

interface RawItem {
  str?: unknown;
  transform?: unknown;
  hasEOL?: unknown;
}

function numberAt(list: unknown[], index: number): number | undefined {
  const value = list[index];
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

/** A page's text from its items: rows by baseline (within 2 units), left to right. */
export function pageTextFromItems(items: readonly unknown[]): string {
  const raw = items.filter((item): item is RawItem => typeof item === "object" && item !== null) as RawItem[];
  const placed: PlacedItem[] = [];
  raw.forEach((item, position) => {
    const text = typeof item.str === "string" ? item.str.trim() : "";
    if (!text) return;
    const matrix =
      Array.isArray(item.transform) && item.transform.length >= 6 ? (item.transform as unknown[]) : undefined;
    placed.push({
      text,
      x: matrix ? (numberAt(matrix, 4) ?? position) : position,
      y: matrix ? (numberAt(matrix, 5) ?? 0) : undefined,
      endOfLine: item.hasEOL === true,
    });
  });
  if (placed.length === 0) return "";

  if (placed.every((item) => item.y === undefined)) {
    const lines: string[] = [];
    let line: string[] = [];
    for (const item of placed) {
      line.push(item.text);
      if (item.endOfLine) {
        lines.push(line.join(" "));
        line = [];
      }
    }
    if (line.length > 0) lines.push(line.join(" "));
    return lines.join("\n");
  }

  const yOf = (item: PlacedItem) => item.y ?? 0;
  const sorted = [...placed].sort((a, b) => (Math.abs(yOf(a) - yOf(b)) > 2 ? yOf(b) - yOf(a) : a.x - b.x));
  const rows: { y: number; items: PlacedItem[] }[] = [];
  for (const item of sorted) {
    const row = rows.find((candidate) => Math.abs(candidate.y - yOf(item)) <= 2);
    if (row) row.items.push(item);
    else rows.push({ y: yOf(item), items: [item] });
  }
  return rows
    .sort((a, b) => b.y - a.y)
    .map((row) =>
      [...row.items]
        .sort((a, b) => a.x - b.x)
        .map((item) => item.text)
        .join(" ")
        .replace(/\s+/g, " ")
        .trim(),
    )
    .filter((row) => row !== "")
    .join("\n");
}

async function closeDocument(document: { destroy?(): unknown } | undefined): Promise<void> {
  try {
    await document?.destroy?.();
  } catch {
    // Nothing left to free.
  }
}

async function readPdfTextLayer(bytes: Uint8Array, env: DocumentTextEnvironment): Promise<string> {
  let renderer: PdfRenderer;
  try {
    renderer = await env.loadPdfRenderer();
  } catch {
    return "";
  }
  let document;
  try {
    document = await renderer.open(bytes);
    const blocks: string[] = [];
    for (let pageNumber = 1; pageNumber <= document.numPages; pageNumber += 1) {
      const page = await document.getPage(pageNumber);
      const content = await page.getTextContent();
      const text = pageTextFromItems(Array.isArray(content?.items) ? content.items : []);
      if (text.trim() !== "") blocks.push(`--- Seite ${pageNumber} ---\n${text}`);
      page.cleanup?.();
    }
    return cleanDocumentText(blocks.join("\n"));
  } catch {
    return "";
  } finally {
    await closeDocument(document);
  }
}

// ---------------------------------------------------------------------------------------
// Native text command

/** The native text; "skipped" when the command took too long or refused the file for that. */
async function readNativePdfText(bytes: Uint8Array, env: DocumentTextEnvironment): Promise<DocumentText | "skipped"> {
  if (!env.isDesktop()) return { text: "", warnings: [] };
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<"late">((resolve) => {
    timer = setTimeout(() => resolve("late"), env.nativeTimeoutMs);
  });
  try {
    const result = (await Promise.race([env.callCommand("extract_pdf_text", { bytes }), late])) as
      { text?: unknown; warnings?: unknown } | "late" | null;
    if (result === "late") return "skipped";
    if (!result || typeof result !== "object" || typeof result.text !== "string") {
      throw new Error("Antwort ohne Text");
    }
    const warnings = Array.isArray(result.warnings)
      ? result.warnings.filter((item): item is string => typeof item === "string")
      : [];
    return { text: cleanLayoutText(result.text), warnings };
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    if (message.includes(nativeTimeRefusal)) return "skipped";
    console.warn("Desktop-Befehl extract_pdf_text fehlgeschlagen:", message);
    return { text: "", warnings: [documentTextWarnings.nativeNotStarted] };
  } finally {
    clearTimeout(timer);
  }
}

// ---------------------------------------------------------------------------------------
// OCR

async function renderPageSurface(page: PdfPageLike, env: DocumentTextEnvironment): Promise<PageSurface> {
  const viewport = page.getViewport({ scale: 2 });
  return env.createSurface(Math.ceil(viewport.width), Math.ceil(viewport.height));
}

export async function ocrPdfPages(bytes: Uint8Array, env: DocumentTextEnvironment): Promise<DocumentText> {
  if (!env.hasPageContext()) return { text: "", warnings: [documentTextWarnings.noPageContext] };
  let document;
  try {
    const renderer = await env.loadPdfRenderer();
    document = await renderer.open(bytes);
    const pageCount = Math.min(document.numPages, 3);
    const texts: string[] = [];
    const warnings: string[] = [];
    for (let pageNumber = 1; pageNumber <= pageCount; pageNumber += 1) {
      const page = await document.getPage(pageNumber);
      const surface = await renderPageSurface(page, env);
      try {
        if (!surface.context) {
          warnings.push(pageNotRenderedWarning(pageNumber));
          continue;
        }
        const viewport = page.getViewport({ scale: 2 });
        await page.render({ canvasContext: surface.context, canvas: surface.canvas, viewport }).promise;
        const png = await surface.toPng();
        const image = new File([png], `pdf-page-${pageNumber}.png`, { type: "image/png" });
        const read = await readImageText(image, env);
        if (read.text) texts.push(read.text);
        warnings.push(...read.warnings.map((warning) => `Seite ${pageNumber}: ${warning}`));
      } finally {
        surface.release?.();
        page.cleanup?.();
      }
    }
    const text = cleanDocumentText(texts.join("\n"));
    if (!text) warnings.push(documentTextWarnings.scanWithoutText);
    return { text, warnings };
  } catch {
    return { text: "", warnings: [documentTextWarnings.scanOcrFailed] };
  } finally {
    await closeDocument(document);
  }
}

/** A photo's text: the engine's text detector first, then OCR (German and English). */
export async function readImageText(image: Blob, env: DocumentTextEnvironment): Promise<DocumentText> {
  const warnings: string[] = [];
  const detection = env.textDetector();
  if (detection) {
    try {
      const bitmap = await detection.decode(image);
      const found = await detection.detector.detect(bitmap);
      const text = cleanDocumentText(
        (Array.isArray(found) ? found : [])
          .map((entry) => (typeof entry?.rawValue === "string" ? entry.rawValue : ""))
          .join("\n"),
      );
      if (text) return { text, warnings };
      warnings.push(documentTextWarnings.detectorEmpty);
    } catch {
      warnings.push(documentTextWarnings.detectorFailed);
    }
  }
  try {
    const engine = await env.ocrEngine();
    const text = cleanDocumentText(await engine.recognize(image));
    if (!text) warnings.push(documentTextWarnings.photoWithoutText);
    return { text, warnings };
  } catch (error) {
    console.warn("OCR fehlgeschlagen:", error instanceof Error ? error.message : String(error));
    return { text: "", warnings: [...warnings, documentTextWarnings.photoOcrFailed] };
  }
}

// ---------------------------------------------------------------------------------------
// The reader

async function readPdfText(
  bytes: Uint8Array,
  fileName: string,
  options: DocumentTextOptions,
  env: DocumentTextEnvironment,
): Promise<DocumentText> {
  const warnings: string[] = [];
  const native = await readNativePdfText(bytes, env);
  if (native === "skipped") return { text: "", warnings: [pdfSkippedWarning(fileName)] };
  if (native.text) return native;
  warnings.push(...native.warnings);

  const layer = await readPdfTextLayer(bytes, env);
  if (layer) return { text: layer, warnings };

  const scanned = await scanRawPdfStreams(bytes, env, warnings);
  if (scanned) return { text: scanned, warnings };

  warnings.push(documentTextWarnings.noPdfText);
  if (options.ocrScannedPdf === false) return { text: "", warnings };
  const ocr = await ocrPdfPages(bytes, env);
  return { text: ocr.text, warnings: [...warnings, ...ocr.warnings] };
}

interface DocumentFile {
  name?: string;
  type?: string;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export async function readDocumentText(
  file: DocumentFile,
  options: DocumentTextOptions = {},
  environment: Partial<DocumentTextEnvironment> = {},
): Promise<DocumentText> {
  const env: DocumentTextEnvironment = { ...pageEnvironment, ...environment };
  try {
    const type = String(file.type ?? "").toLowerCase();
    const name = String(file.name ?? "").toLowerCase();
    if (type.startsWith("text/") || name.endsWith(".csv") || name.endsWith(".txt")) {
      return { text: decodeTextBytes(new Uint8Array(await file.arrayBuffer())), warnings: [] };
    }
    if (type === "application/pdf" || name.endsWith(".pdf")) {
      return await readPdfText(new Uint8Array(await file.arrayBuffer()), String(file.name ?? ""), options, env);
    }
    if (type.startsWith("image/")) {
      const image = file instanceof Blob ? file : new Blob([await file.arrayBuffer()], { type });
      return await readImageText(image, env);
    }
    return { text: "", warnings: [documentTextWarnings.unsupportedType] };
  } catch (error) {
    // Only reading the file itself can get here.
    console.warn("Datei konnte nicht gelesen werden:", error instanceof Error ? error.message : String(error));
    return { text: "", warnings: ["Datei konnte nicht gelesen werden."] };
  }
}

// ---------------------------------------------------------------------------------------
// Page facilities

async function inflateWithStream(bytes: Uint8Array): Promise<Uint8Array | undefined> {
  if (typeof DecompressionStream === "undefined") return undefined;
  try {
    const stream = new Blob([bytes.slice()]).stream().pipeThrough(new DecompressionStream("deflate"));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  } catch {
    return undefined;
  }
}

function browserSurface(width: number, height: number): PageSurface {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  return {
    canvas,
    context,
    toPng: () =>
      new Promise<Blob>((resolve, reject) =>
        canvas.toBlob(
          (blob) => (blob ? resolve(blob) : reject(new Error("Seite konnte nicht als Bild gespeichert werden."))),
          "image/png",
        ),
      ),
    release: () => {
      canvas.width = 0;
      canvas.height = 0;
    },
  };
}

interface TextDetectorConstructor {
  new (): TextDetectorLike;
}

const pageEnvironment: DocumentTextEnvironment = {
  isDesktop: isDesktopShell,
  callCommand: passDesktopCommand,
  loadPdfRenderer: async () => (await import("./pdf-renderer")).loadPageRenderer(),
  ocrEngine: async () => (await import("./ocr")).pageOcrEngine(),
  textDetector() {
    const Detector = (globalThis as { TextDetector?: TextDetectorConstructor }).TextDetector;
    if (typeof Detector !== "function" || typeof createImageBitmap !== "function") return undefined;
    try {
      return { detector: new Detector(), decode: (image: Blob) => createImageBitmap(image) };
    } catch {
      return undefined;
    }
  },
  hasPageContext: () => typeof document !== "undefined" && typeof document.createElement === "function",
  createSurface: browserSurface,
  inflate: inflateWithStream,
  // Beyond the native command's own limit (20 s) and the file's way to it.
  nativeTimeoutMs: 45_000,
};
