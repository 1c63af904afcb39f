import { PDFDocument, StandardFonts } from "pdf-lib";
import { pdfRendererFrom, type PdfRenderer } from "./pdf-renderer";
import type { PageSurface } from "./document-text";

// Small PDFs made in the tests, the renderer's Node build, and drawing surfaces for Node.

const standardFontDataUrl = `${process.cwd()}/node_modules/pdfjs-dist/standard_fonts/`;

export async function nodePdfRenderer(): Promise<PdfRenderer> {
  const pdfjs = await import("pdfjs-dist/legacy/build/pdf.mjs");
  return pdfRendererFrom(pdfjs as never, { standardFontDataUrl, verbosity: 0 });
}

/** One page per entry; each entry lists its lines (an empty list gives an empty page). */
export async function textPdf(pages: string[][], size: [number, number] = [420, 220]): Promise<Uint8Array> {
  const document = await PDFDocument.create();
  const font = await document.embedFont(StandardFonts.Helvetica);
  for (const lines of pages) {
    const page = document.addPage(size);
    lines.forEach((line, index) => page.drawText(line, { x: 24, y: size[1] - 50 - index * 40, size: 18, font }));
  }
  return document.save();
}

/** A PDF whose pages are only images (PNG), as a scanner makes them. */
export async function imagePdf(images: Uint8Array[], size: [number, number] = [420, 220]): Promise<Uint8Array> {
  const document = await PDFDocument.create();
  document.setProducer("Scanner 3000");
  for (const bytes of images) {
    const image = await document.embedPng(bytes);
    const page = document.addPage(size);
    page.drawImage(image, { x: 0, y: 0, width: size[0], height: size[1] });
  }
  return document.save({ useObjectStreams: false });
}

type NapiCanvas = typeof import("@napi-rs/canvas");

export async function loadNodeCanvas(): Promise<NapiCanvas | undefined> {
  try {
    return await import("@napi-rs/canvas");
  } catch {
    return undefined;
  }
}

export function nodeSurface(canvasModule: NapiCanvas): (width: number, height: number) => PageSurface {
  return (width, height) => {
    const canvas = canvasModule.createCanvas(width, height);
    return {
      canvas,
      context: canvas.getContext("2d"),
      toPng: async () => new Blob([new Uint8Array(canvas.toBuffer("image/png"))], { type: "image/png" }),
    };
  };
}

/** Page 1 of a PDF drawn at the given scale, as PNG bytes. */
export async function renderFirstPage(canvasModule: NapiCanvas, pdf: Uint8Array, scale = 2): Promise<Uint8Array> {
  const renderer = await nodePdfRenderer();
  const document = await renderer.open(pdf);
  const page = await document.getPage(1);
  const viewport = page.getViewport({ scale });
  const canvas = canvasModule.createCanvas(Math.ceil(viewport.width), Math.ceil(viewport.height));
  const context = canvas.getContext("2d");
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, canvas.width, canvas.height);
  await page.render({ canvasContext: context, canvas, viewport }).promise;
  await document.destroy?.();
  return new Uint8Array(canvas.toBuffer("image/png"));
}

/** A renderer of one text page whose items are the lines of `text`, top to bottom, without a PDF. */
export function textLayerRenderer(text: string): PdfRenderer {
  const items = text
    .split("\n")
    .map((str, index) => ({ str, transform: [1, 0, 0, 1, 40, 800 - 14 * index], hasEOL: true }));
  const page = {
    getTextContent: async () => ({ items }),
    getViewport: ({ scale }: { scale: number }) => ({ width: 595 * scale, height: 842 * scale }),
    render: () => ({ promise: Promise.resolve() }),
  };
  return { open: async () => ({ numPages: 1, getPage: async () => page }) };
}
