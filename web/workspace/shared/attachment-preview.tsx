import { useEffect, useState } from "react";
import { loadPageRenderer } from "../../extraction/pdf-renderer";
import type { LocalVaultFile } from "../../store/types";
import { isImageAttachment, isPdfAttachment } from "./attachment-kind";

// One stored document inside a view: images directly, a PDF page rendered to an image (the PDF
// itself embedded when that fails), anything else as a download link.

export { isImageAttachment, isPdfAttachment };

export function fileSizeText(size: number): string {
  const bytes = Number.isFinite(size) && size > 0 ? size : 0;
  if (bytes < 1048576) return `${Math.max(1, Math.round(bytes / 1024))} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

export function clampPage(page: number, pageCount: number): number {
  const wanted = Number.isFinite(page) ? Math.trunc(page) : 1;
  return Math.min(Math.max(1, wanted), Math.max(1, pageCount));
}

export async function renderPdfPageImage(file: Pick<LocalVaultFile, "dataUrl">, pageNumber: number): Promise<string> {
  if (typeof window === "undefined" || typeof window.document === "undefined") return "";
  const renderer = await loadPageRenderer();
  const response = await fetch(file.dataUrl);
  const bytes = new Uint8Array(await response.arrayBuffer());
  const pdf = await renderer.open(bytes.slice());
  try {
    const page = await pdf.getPage(clampPage(pageNumber, pdf.numPages));
    const viewport = page.getViewport({ scale: 1.6 });
    const canvas = window.document.createElement("canvas");
    canvas.width = Math.ceil(viewport.width);
    canvas.height = Math.ceil(viewport.height);
    const context = canvas.getContext("2d");
    if (!context) return "";
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, canvas.width, canvas.height);
    await page.render({ canvasContext: context, canvas, viewport }).promise;
    return canvas.toDataURL("image/png");
  } finally {
    await pdf.destroy?.();
  }
}

export function AttachmentPreview({
  title,
  file,
  page = 1,
}: {
  title: string;
  file?: LocalVaultFile | null;
  page?: number;
}) {
  const pageNumber = Math.max(1, Math.trunc(page) || 1);
  const pdf = isPdfAttachment(file);
  const [image, setImage] = useState("");
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    if (!file || !pdf) return;
    let current = true;
    setImage("");
    setFailed(false);
    renderPdfPageImage(file, pageNumber)
      .then((url) => {
        if (!current) return;
        if (url) setImage(url);
        else setFailed(true);
      })
      .catch(() => {
        if (current) setFailed(true);
      });
    return () => {
      current = false;
    };
  }, [file, pdf, pageNumber]);

  if (!file) {
    return (
      <div
        data-filing-render-state="missing"
        className="rounded-2xl border border-dashed border-slate-300 p-4 text-sm text-slate-500 print:hidden"
      >
        <p className="font-medium text-slate-700">{title}</p>
        <p>Keine Originaldatei in diesem Browser gespeichert.</p>
      </div>
    );
  }
  const state = isImageAttachment(file)
    ? "ready"
    : pdf
      ? image
        ? "ready"
        : failed
          ? "fallback"
          : "pending"
      : "unsupported";
  const pageUrl = `${file.dataUrl}#page=${pageNumber}`;
  return (
    <div data-filing-render-state={state} className="rounded-2xl border border-slate-200 p-3">
      <div className="mb-2 flex flex-wrap justify-between gap-2 text-sm print:hidden">
        <span className="font-medium text-slate-800">{title}</span>
        <span className="text-slate-500">
          {file.fileName} · {fileSizeText(file.size)}
        </span>
      </div>
      {isImageAttachment(file) ? (
        <img
          data-print-asset="true"
          src={file.dataUrl}
          alt={file.fileName}
          className="max-h-[70vh] w-full object-contain"
        />
      ) : pdf ? (
        image ? (
          <img data-print-asset="true" src={image} alt={`${file.fileName} Seite ${pageNumber}`} className="w-full" />
        ) : failed ? (
          <>
            <p className="mb-2 text-sm text-amber-800 print:hidden">
              PDF-Seite konnte nicht als Bild vorbereitet werden. Die Original-PDF wird als Fallback eingebettet.
            </p>
            <iframe
              data-print-asset="true"
              src={pageUrl}
              title={`${file.fileName} Seite ${pageNumber}`}
              className="h-[70vh] w-full"
            />
          </>
        ) : (
          <p className="text-sm text-slate-600 print:hidden">
            PDF-Seite wird für die Druckmappe vorbereitet. Falls sie nicht erscheint, Originaldatei direkt öffnen:{" "}
            <a href={pageUrl} target="_blank" rel="noreferrer" className="underline">
              PDF öffnen
            </a>
          </p>
        )
      ) : (
        <a href={file.dataUrl} download={file.fileName} className="text-sm underline print:hidden">
          Originaldatei herunterladen
        </a>
      )}
    </div>
  );
}
