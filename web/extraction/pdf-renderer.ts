// The page's PDF renderer and text-layer reader, loaded on first use with its worker from the
// build. The shapes below are the part of it that the document text reader uses.
import { installStreamIteration } from "./stream-iteration";

export interface PdfTextContentLike {
  items: unknown[];
}

export interface PdfViewportLike {
  width: number;
  height: number;
}

export interface PdfPageLike {
  getTextContent(): Promise<PdfTextContentLike>;
  getViewport(options: { scale: number }): PdfViewportLike;
  render(parameters: { canvasContext: unknown; canvas: unknown; viewport: PdfViewportLike }): {
    promise: Promise<unknown>;
  };
  cleanup?(): unknown;
}

export interface PdfDocumentLike {
  numPages: number;
  getPage(pageNumber: number): Promise<PdfPageLike>;
  destroy?(): Promise<unknown> | unknown;
}

export interface PdfRenderer {
  /** Opens a copy of the bytes (the renderer takes its input over). */
  open(bytes: Uint8Array): Promise<PdfDocumentLike>;
}

interface PdfjsModule {
  getDocument(source: Record<string, unknown>): { promise: Promise<unknown> };
}

/** Wraps a loaded PDF renderer module; scripts embedded in documents are never evaluated. */
export function pdfRendererFrom(pdfjs: PdfjsModule, options: Record<string, unknown> = {}): PdfRenderer {
  return {
    async open(bytes) {
      const task = pdfjs.getDocument({ data: bytes.slice(), isEvalSupported: false, ...options });
      return (await task.promise) as PdfDocumentLike;
    },
  };
}

let loading: Promise<PdfRenderer> | null = null;

/** The page's renderer: the broadly compatible build, its worker served from the build. */
export function loadPageRenderer(): Promise<PdfRenderer> {
  if (!loading) {
    loading = (async () => {
      // Text content arrives as a stream the renderer iterates.
      installStreamIteration();
      const [pdfjs, worker] = await Promise.all([
        import("pdfjs-dist/legacy/build/pdf.mjs"),
        import("pdfjs-dist/legacy/build/pdf.worker.min.mjs?url"),
      ]);
      pdfjs.GlobalWorkerOptions.workerSrc = worker.default;
      return pdfRendererFrom(pdfjs as unknown as PdfjsModule);
    })();
    loading.catch(() => {
      loading = null;
    });
  }
  return loading;
}
